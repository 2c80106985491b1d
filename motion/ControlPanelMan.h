#pragma once
// The motion-command catalogue and its helpers: the commands a drive knows
// (TMotionCmd with its parameter descriptions TMotionCmdPar), the values of
// a command being edited (TMotionCmdParValue), the description languages
// and warn-word bits (TDescriptionLanguage, TWarning), the reader of the
// catalogue files "MCData\*.csv" (TMotionCmdCatalogue: commands, control
// panel and command table categories, the custom command, the header layout
// of the file's format version), and the program-wide TControlPanelManager
// (operation-state and hexadecimal texts, text to integer, packing and
// unpacking of the parameter bytes of a motion command).
#include "kernel/Object.h"
#include "kernel/PropList.h"
#include "platform/AnsiString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <utility>

namespace vo {

class TApplicationViewFactory;
class TUnitService;
class TVarItem;

enum class TParType : std::int32_t { SInt32,
                                     UInt32,
                                     SInt16,
                                     Uint16 };
enum class TDispMode : std::int32_t { SCALED,
                                      DEC,
                                      HEX };

struct TMotionCmdPar : public TObject {
    // "SInt32", "UInt32", "SInt16", "UInt16" ("-" for any other value).
    MyAnsiString GetParTypeStr() const;
    // Size of one raw increment: "1" without unit, "Scaled" for the 16-bit
    // scaled kinds, else the physical value of the raw 1 and the unit
    // caption in the current unit system ("1" without a unit service or
    // when the device has no such unit).
    MyAnsiString GetIncUnitStr(TUnitService* AUnitService) const;
    // Bytes the value takes: 4 or 2.
    int ByteSize() const { return FParType == TParType::SInt16 || FParType == TParType::Uint16 ? 2 : 4; }

    MyAnsiString FCaption;
    MyAnsiString FShortCaption;
    std::int32_t FUUID = 0;
    std::int32_t FByteOffset = 0;
    TParType FParType = TParType::SInt32;
    MyAnsiString FDefaultValueStr;
    TDispMode FDefaultDispMode = TDispMode::SCALED;
    bool FIsUPID = false;
    bool FIsRamWriteUPID = false;
    bool FIsRamReadUPID = false;
    bool FIsUPIDParScaled = false;
    std::int32_t FUPIDScaleMasterPar = 0;
    bool FIsEntryID = false;
};

// The raw value of one parameter of a command being edited or read back.
struct TMotionCmdParValue : public TObject {
    explicit TMotionCmdParValue(const TMotionCmdPar* APar, std::int64_t AValue = 0)
        : FMotionCmdPar(APar), FActInt64Value(AValue) {}
    const TMotionCmdPar* FMotionCmdPar; // not owned
    std::int64_t FActInt64Value;
};
using TMotionCmdParValueList = std::vector<TMotionCmdParValue>;

class TDescriptionLanguage : public TObject {
public:
    TDescriptionLanguage(const MyAnsiString& ALanguage, std::int32_t AColIndex)
        : Language(ALanguage), ColIndex(AColIndex) {}
    MyAnsiString Language;
    std::int32_t ColIndex;
};
using TLanguageList = std::vector<TDescriptionLanguage>;

// Replaces a "<UPID>" key (the five characters after it, read as a master
// UPID) by the UPID text and " (caption)"; nothing found: the key stays.
using TMotionCmdUPIDLookup = std::function<std::optional<MyAnsiString>(std::int32_t MasterUPID)>;

// Takes the next item off a catalogue line: the text before the first ";"
// (the whole rest without one); "\c" becomes ","; "<UPID>" keys replaced.
// A key that is no number raises.
MyAnsiString GetNextCSVItem(MyAnsiString& SearchStr, const TMotionCmdUPIDLookup& Lookup);

class TMotionCmd : public TObject {
public:
    TMotionCmd();
    ~TMotionCmd() override;
    TMotionCmd(const TMotionCmd&) = delete;
    TMotionCmd& operator=(const TMotionCmd&) = delete;

    // Fills the command from a command line with NoOfCategories category
    // columns; conversion errors raise (the command is then not usable).
    void InitWithTextLine(MyAnsiString LineStr, const TLanguageList& ALanguageList, int NoOfCategories,
                          const TMotionCmdUPIDLookup& Lookup);
    // Parameter captions joined by ", ", "---" without parameters.
    MyAnsiString GetParListString() const;
    // 2 without parameters, else the last parameter's offset plus its size.
    int GetByteSize() const;
    // 1 caption, 2 master ID "%2.2x" + "h", 3 sub ID "%1.1x" + "h",
    // 4 GetParListString, else "".
    MyAnsiString GetStrVarProp(int AIdent) const;
    int ParCount() const { return static_cast<int>(FParList.size()); }
    const TMotionCmdPar& Par(int Index) const { return *FParList.at(static_cast<std::size_t>(Index)); }
    const TPropertyList& PropList() const { return FPropList; }

    std::int32_t MasterID() const { return FMasterID; }
    void SetMasterID(std::int32_t Value) { FMasterID = Value; }
    std::int32_t SubID() const { return FSubID; }
    void SetSubID(std::int32_t Value) { FSubID = Value; }
    const MyAnsiString& Caption() const { return FCaption; }
    void SetCaption(MyAnsiString Value) { FCaption = std::move(Value); }
    bool DisableSeqEntry() const { return FDisableSeqEntry; }
    void SetDisableSeqEntry(bool Value) { FDisableSeqEntry = Value; }
    const std::vector<std::unique_ptr<TMotionCmdPar>>& ParList() const { return FParList; }
    void SetParList(std::vector<std::unique_ptr<TMotionCmdPar>> Value) { FParList = std::move(Value); }
    void AddPar(std::unique_ptr<TMotionCmdPar> Par) { FParList.push_back(std::move(Par)); }
    // The command's description in a language.
    void AddInfoString(const MyAnsiString& Language, const MyAnsiString& Info) { FPropList.AddInfoStringListItem(Language, Info); }

private:
    std::int32_t FMasterID = 0;
    std::int32_t FSubID = 0;
    MyAnsiString FCaption;
    bool FDisableSeqEntry = false;
    std::vector<std::unique_ptr<TMotionCmdPar>> FParList;
    TPropertyList FPropList;
};

// One category: its caption and the commands it offers (not owned).
struct TMotionCmdCategory {
    MyAnsiString Caption;
    std::vector<TMotionCmd*> Cmds;
};

// Header layout of a catalogue format version, in bits.
struct TMotionCmdHeaderLayout {
    std::int32_t HeaderSize = 0;
    std::int32_t MasterIDOffset = 0;
    std::int32_t MasterIDSize = 0;
    std::int32_t SubIDOffset = 0;
    std::int32_t SubIDSize = 0;
    std::int32_t ToggleOffset = 0;
    std::int32_t ToggleSize = 0;
    // Toggle mask T and ID mask I.
    std::uint32_t ToggleMask() const { return static_cast<std::uint32_t>((1ULL << ToggleSize) - 1); }
    std::uint32_t IDMask() const {
        return static_cast<std::uint32_t>(((1ULL << HeaderSize) - 1) - ((1ULL << SubIDOffset) - 1));
    }
    // 7 and 8 give their layouts; anything else nothing.
    static std::optional<TMotionCmdHeaderLayout> ForVersion(int Version);
};

// A device's motion-command catalogue.
class TMotionCmdCatalogue {
public:
    TMotionCmdCatalogue();
    ~TMotionCmdCatalogue();
    TMotionCmdCatalogue(const TMotionCmdCatalogue&) = delete;
    TMotionCmdCatalogue& operator=(const TMotionCmdCatalogue&) = delete;

    // Reads the files (stored names relative to Dir; none: the one file
    // "MotionCmdList.csv"), adds the custom command and drops empty
    // categories. A file's error is shown in a message box and ends only
    // that file (what was read before it stays); with FileErrors the errors
    // are collected there instead, each naming its file. True unless
    // something outside the file reader failed.
    bool InitCmdList(const MyAnsiString& Dir, const std::vector<MyAnsiString>& FileNames,
                     const TMotionCmdUPIDLookup& Lookup, std::vector<MyAnsiString>* FileErrors = nullptr);
    // Reads one file (a stored name); errors raise with the text shown.
    void AddCmdsToList(const MyAnsiString& FileName, const TMotionCmdUPIDLookup& Lookup);
    // The same for the text of a file (FileName only names it in errors).
    void AddCmdsFromText(const MyAnsiString& FileName, const std::string& Text, const TMotionCmdUPIDLookup& Lookup);
    void InitCategoryLists(MyAnsiString Line, const TMotionCmdUPIDLookup& Lookup);
    void InitLanguageList(MyAnsiString Line, const TMotionCmdUPIDLookup& Lookup);
    void AddCustomCommand();
    void RemoveEmptyCategories();

    int GetNoOfCPCategories() const { return static_cast<int>(FCPCategoryList.size()); }
    int GetNoOfCTCategories() const { return static_cast<int>(FCTCategoryList.size()); }
    // Null / empty when Index is outside the list.
    const std::vector<TMotionCmd*>* GetMotionCmdListOfCPCategory(int Index) const;
    const std::vector<TMotionCmd*>* GetMotionCmdListOfCTCategory(int Index) const;
    MyAnsiString GetCPCategoryCaption(int Index) const;
    MyAnsiString GetCTCategoryCaption(int Index) const;
    TMotionCmd* GetMotionCmdWithID(std::int32_t MasterID, std::int32_t SubID) const;
    // "0A1xh" (version 7), "120300xxh" (version 8), else "".
    MyAnsiString GetHeaderValStr(const TMotionCmd& MotCmd) const;

    const std::vector<std::unique_ptr<TMotionCmd>>& MotionCmdList() const { return FMotionCmdList; }
    const TLanguageList& LanguageList() const { return FLanguageList; }
    TMotionCmd* CustomMotionCmd() const { return FCustomMotionCmd.get(); }
    const TMotionCmdHeaderLayout& Layout() const { return FLayout; }
    int ActualVersion() const { return FActualVersion; }

private:
    bool LanguageAlreadyInList(const MyAnsiString& Language) const;

    std::unique_ptr<TMotionCmd> FCustomMotionCmd;
    std::vector<std::unique_ptr<TMotionCmd>> FMotionCmdList;
    TLanguageList FLanguageList;
    int FActualVersion = 0;
    TMotionCmdHeaderLayout FLayout;
    std::vector<TMotionCmdCategory> FCPCategoryList;
    std::vector<TMotionCmdCategory> FCTCategoryList;
};

// One bit of the drive's warn word.
class TWarning : public TObject {
public:
    TWarning();
    ~TWarning() override;
    // The caption and descriptions of the bit's variable; "Reserved" without.
    void Init(const TVarItem* AWarnFlagVar, int AWarnFlagNo);
    // 1 the caption, 2 the bit number in decimal, else "".
    MyAnsiString GetStrVarProp(int AIdent) const;

    int WarnFlagNo() const { return FWarnFlagNo; }
    void SetWarnFlagNo(int Value) { FWarnFlagNo = Value; }
    const MyAnsiString& WarnCaption() const { return FWarnCaption; }
    const TPropertyList& PropList() const { return FPropList; }
    void SetWarnCaption(MyAnsiString Value) { FWarnCaption = std::move(Value); }

private:
    int FWarnFlagNo = 0;
    MyAnsiString FWarnCaption = "Reserved";
    TPropertyList FPropList;
};

class TControlPanelManager : public TObject {
public:
    // Operation-state text of the state number (word shr 8) and FFFFh.
    static MyAnsiString GetOpStateString(std::int32_t OpStateWord);
    // Upper-case hexadecimal with 2w digits (w = 4 or 2 by type) and "h".
    static MyAnsiString GetHexString(TParType DataType, std::int64_t IntValue);
    static std::int64_t DecStrToInt64(TParType DataType, const MyAnsiString& S);
    // S is "$" + hexadecimal digits; a value of the type's width is
    // sign-extended by type, a wider one is returned unchanged.
    static std::int64_t HexStrToInt64(TParType DataType, const MyAnsiString& S);
    // ALength bytes of 20h with each value stored little-endian at its
    // offset from the first parameter's; bytes beyond ALength are dropped.
    static MyAnsiString CreateMotionCmdParRawDataStr(const TMotionCmdParValueList& AList, int ALength);
    // Pos counts from 1; bytes beyond S read as 0.
    static std::int64_t RawDataStrToSInt16Val(const MyAnsiString& S, int Pos);
    static std::int64_t RawDataStrToUInt16Val(const MyAnsiString& S, int Pos);
    static std::int64_t RawDataStrToSInt32Val(const MyAnsiString& S, int Pos);
    static std::int64_t RawDataStrToUInt32Val(const MyAnsiString& S, int Pos);
    // The unpacking operation of the type.
    static std::int64_t RawDataStrToVal(TParType DataType, const MyAnsiString& S, int Pos);

    TApplicationViewFactory* ModelView() const { return FModelView; }
    void SetModelView(TApplicationViewFactory* Value) { FModelView = Value; }

private:
    TApplicationViewFactory* FModelView = nullptr;
};

// The program-wide manager.
TControlPanelManager& ControlPanelManager();

} // namespace vo
