/*
 * Reads semicolon-separated motion command lists into commands with typed parameters and sorts
 * them into two sets of categories; the rest turns parameter values into text or little-endian
 * bytes and back. InitCmdList drives the loading: each file goes through AddCmdsToList to
 * AddCmdsFromText, whose header line must fill the category and language lists before a command
 * line can be split into columns. The custom command and the removal of empty categories come
 * after the last file. The catalogue owns the commands, while categories hold plain pointers to
 * them. Line splitting rests throughout on GetNextCSVItem, which shortens the string it is given.
 */
#include "motion/ControlPanelMan.h"

#include "diagnostics/msMsgDef.h"
#include "kernel/AnsiText.h"
#include "kernel/HexBytes.h"
#include "kernel/PropItms.h"
#include "kernel/UserPrompt.h"
#include "kernel/functions.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"
#include "parameters/varItem.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vo {

namespace {
using ansi::SameText;

MyAnsiString Fmt(const char* F, long long V) {
    char buf[64];
    std::snprintf(buf, sizeof buf, F, V);
    return buf;
}

bool IsX(const MyAnsiString& S) { return SameText(S, "X"); }

// A string of blanks alone gives i == size, which substr accepts and answers with an empty string.
// InitWithTextLine relies on that to see a blank caption as the end of the parameters.
MyAnsiString TrimLeftBlanksTabs(const MyAnsiString& S) {
    std::size_t i = 0;
    while (i < S.size() && (S[i] == ' ' || S[i] == '\t')) ++i;
    return S.substr(i);
}

} // namespace

// ------------------------------------------------------------------ items

MyAnsiString GetNextCSVItem(MyAnsiString& SearchStr, const TMotionCmdUPIDLookup& Lookup) {
    MyAnsiString item;
    const std::size_t semi = SearchStr.find(';');
    if (semi == MyAnsiString::npos) {
        item = SearchStr;
        SearchStr.clear();
    } else {
        item = SearchStr.substr(0, semi);
        SearchStr.erase(0, semi + 1);
    }
    // An empty item may be an empty column or the end of the line; callers cannot tell the two
    // apart by the result.
    if (item.empty()) return item;
    for (std::size_t at = item.find("\\c"); at != MyAnsiString::npos; at = item.find("\\c", at + 1))
        item.replace(at, 2, ",");
    // Done after the split and the "\c" step, so a ";" or "\c" in the text put in for a marker
    // stays as it is and cannot shift the columns.
    if (item.find("<UPID>") != MyAnsiString::npos) item = LogReplaceUPIDMarkers(item, Lookup);
    return item;
}

// ------------------------------------------------------------------ parameter

MyAnsiString TMotionCmdPar::GetParTypeStr() const {
    switch (FParType) {
    case TParType::SInt32: return "SInt32";
    case TParType::UInt32: return "UInt32";
    case TParType::SInt16: return "SInt16";
    case TParType::Uint16: return "UInt16";
    }
    return "-";
}

// Zero and negative IDs are settled before the unit service is asked, so they need no service. The
// unit system is read on each call and not stored, so the text follows a later change of it.
MyAnsiString TMotionCmdPar::GetIncUnitStr(TUnitService* AUnitService) const {
    if (FUUID == 0) return "1";
    if (FUUID < 0) return "Scaled";
    const TDeviceUnit* unit = AUnitService ? AUnitService->GetUnitWithUUID(FUUID) : nullptr;
    if (!unit) return "1";
    const TUnitSystem us = UnitManager().GetUnitSystem();
    return unit->IntToValStr(us, 1) + " " + unit->GetUnitCaption(us);
}

// ------------------------------------------------------------------ command

TMotionCmd::TMotionCmd() {
    FPropList.SetObjType("Motion Command");
    // The lambda captures nothing and gets its command as an argument. An object of another class
    // makes the cast give null, and the property then reads as empty text.
    auto getter = [](TObject* AObj, int AId) {
        auto* c = dynamic_cast<TMotionCmd*>(AObj);
        return c ? c->GetStrVarProp(AId) : MyAnsiString();
    };
    // The last argument is the number that comes back as AId; the four numbers must match the
    // cases in GetStrVarProp.
    FPropList.Add<TStringProperty>("Name").Setup(getter, nullptr, 1);
    FPropList.Add<TStringProperty>("Master ID").Setup(getter, nullptr, 2);
    FPropList.Add<TStringProperty>("Sub ID").Setup(getter, nullptr, 3);
    FPropList.Add<TStringProperty>("Parameters").Setup(getter, nullptr, 4);
}

TMotionCmd::~TMotionCmd() = default;

// Works on its own copy of the line and eats it from the left, so the order of the reads below is
// the column order of the file. Changing one read shifts the meaning of all columns after it.
void TMotionCmd::InitWithTextLine(MyAnsiString LineStr, const TLanguageList& ALanguageList, int NoOfCategories,
                                  const TMotionCmdUPIDLookup& Lookup) {
    // The untouched line is needed again at the end, where descriptions are found by absolute
    // column.
    const MyAnsiString whole = LineStr;
    // Skips the category columns and the two flags after them, which AddCmdsFromText evaluates
    // itself. With 3 categories, 5 items are dropped and the sixth is the sequence entry flag.
    for (int i = 0; i < NoOfCategories + 2; ++i) GetNextCSVItem(LineStr, Lookup);
    FDisableSeqEntry = IsX(GetNextCSVItem(LineStr, Lookup));
    FMasterID = StrToInt(GetNextCSVItem(LineStr, Lookup));
    FSubID = StrToInt(GetNextCSVItem(LineStr, Lookup));
    FCaption = GetNextCSVItem(LineStr, Lookup);
    FParList.clear();
    // Up to six parameter groups of eight columns each. The first blank caption ends the list,
    // even if later groups are filled.
    for (int g = 0; g < 6; ++g) {
        const MyAnsiString caption = TrimLeftBlanksTabs(GetNextCSVItem(LineStr, Lookup));
        if (caption.empty()) break;
        auto p = std::make_unique<TMotionCmdPar>();
        p->FCaption = caption;
        p->FShortCaption = GetNextCSVItem(LineStr, Lookup);
        p->FUUID = StrToInt(GetNextCSVItem(LineStr, Lookup));
        p->FByteOffset = StrToInt(GetNextCSVItem(LineStr, Lookup));
        const MyAnsiString type = GetNextCSVItem(LineStr, Lookup);
        // A type text that matches none of the three names, an empty one included, is taken as
        // UInt32, which also decides the size of 4 bytes.
        p->FParType = SameText(type, "SINT16") ? TParType::SInt16
            : SameText(type, "UINT16")         ? TParType::Uint16
            : SameText(type, "SINT32")         ? TParType::SInt32
                                               : TParType::UInt32;
        p->FDefaultValueStr = GetNextCSVItem(LineStr, Lookup);
        const MyAnsiString mode = GetNextCSVItem(LineStr, Lookup);
        // Likewise, a text other than HEX or DEC gives SCALED.
        p->FDefaultDispMode = SameText(mode, "HEX") ? TDispMode::HEX
            : SameText(mode, "DEC")                 ? TDispMode::DEC
                                                    : TDispMode::SCALED;
        // The two RAM kinds also set FIsUPID, so code that tests just that flag covers all three
        // UPID kinds. An unknown kind leaves all flags false and is not an error.
        const MyAnsiString kind = GetNextCSVItem(LineStr, Lookup);
        if (SameText(kind, "UPID")) {
            p->FIsUPID = true;
        } else if (SameText(kind, "RAMWRITEUPID")) {
            p->FIsUPID = p->FIsRamWriteUPID = true;
        } else if (SameText(kind, "RAMREADUPID")) {
            p->FIsUPID = p->FIsRamReadUPID = true;
        } else if (SameText(kind, "ENTRYID")) {
            p->FIsEntryID = true;
        } else if (kind.rfind("UPIDScale:Par", 0) == 0) {
            p->FIsUPIDParScaled = true;
            // The prefix "UPIDScale:Par" has 13 characters, so "UPIDScale:Par2" gives 2. A rest
            // that is no number raises like the other numeric columns.
            p->FUPIDScaleMasterPar = StrToInt(kind.substr(13));
        }
        // Stored after its last column has been read, so a conversion error never leaves a
        // half-filled parameter in the list.
        FParList.push_back(std::move(p));
    }
    FPropList.ClearInfoStringList();
    for (const TDescriptionLanguage& lang : ALanguageList) {
        MyAnsiString rest = whole;
        MyAnsiString item;
        // ColIndex counts from 0, hence the "<=": for index 4 five items are taken and the fifth
        // is kept. Each language starts again from the whole line, so the order of the languages
        // does not matter.
        for (int i = 0; i <= lang.ColIndex; ++i) item = GetNextCSVItem(rest, Lookup);
        FPropList.AddInfoStringListItem(lang.Language, item);
    }
}

MyAnsiString TMotionCmd::GetParListString() const {
    if (FParList.empty()) return "---";
    MyAnsiString s;
    for (const auto& p : FParList) {
        if (!s.empty()) s += ", ";
        s += p->FCaption;
    }
    return s;
}

// Looks at the last list entry, not at the highest offset, so the parameters must be stored in
// ascending offset order. A 4-byte parameter at offset 30, as at the end of the custom command,
// gives 34.
int TMotionCmd::GetByteSize() const {
    if (FParList.empty()) return 2;
    const TMotionCmdPar& last = *FParList.back();
    return last.FByteOffset + last.ByteSize();
}

MyAnsiString TMotionCmd::GetStrVarProp(int AIdent) const {
    switch (AIdent) {
    case 1: return FCaption;
    case 2: return Fmt("%2.2X", FMasterID) + "h";
    case 3: return Fmt("%1.1X", FSubID) + "h";
    case 4: return GetParListString();
    default: return {};
    }
}

// ------------------------------------------------------------------ catalogue

std::optional<TMotionCmdHeaderLayout> TMotionCmdHeaderLayout::ForVersion(int Version) {
    // Master ID in bits 8 to 15, sub ID in bits 4 to 7, toggle in bits 0 to 3. ToggleMask is then
    // 000Fh and IDMask FFF0h.
    if (Version == 7) return TMotionCmdHeaderLayout{16, 8, 8, 4, 4, 0, 4};
    // Master ID in bits 24 to 31, sub ID in bits 16 to 23, toggle in bits 0 to 7; bits 8 to 15
    // belong to no field. ToggleMask is then FFh and IDMask FFFF0000h.
    if (Version == 8) return TMotionCmdHeaderLayout{32, 24, 8, 16, 8, 0, 8};
    return std::nullopt;
}

TMotionCmdCatalogue::TMotionCmdCatalogue() = default;
TMotionCmdCatalogue::~TMotionCmdCatalogue() = default;

bool TMotionCmdCatalogue::InitCmdList(const MyAnsiString& Dir, const std::vector<MyAnsiString>& FileNames,
                                      const TMotionCmdUPIDLookup& Lookup, std::vector<MyAnsiString>* FileErrors) {
    try {
        const std::vector<MyAnsiString> files =
            FileNames.empty() ? std::vector<MyAnsiString>{"MotionCmdList.csv"} : FileNames;
        for (const MyAnsiString& f : files) {
            // The inner try keeps one unreadable file from stopping the others; the outer one
            // catches what fails outside the files.
            try {
                AddCmdsToList(Dir + f, Lookup);
            } catch (const std::exception& e) {
                if (!FileErrors) {
                    ShowErrorMessage(ExplainedText(e));
                    continue;
                }
                const MyAnsiString name = DisplayPath(Dir + f);
                // A message that already holds the stored name gets it swapped for the display
                // path; one without it, such as "Wrong File Format", gets the path put in front.
                MyAnsiString text = e.what();
                // Every collected error names its file, by its real path.
                if (const std::size_t at = text.find(Dir + f); at != MyAnsiString::npos)
                    text.replace(at, (Dir + f).size(), name);
                else
                    text = name + ": " + text;
                FileErrors->push_back(text);
            }
        }
        // Must follow the files, because the custom command gets one description entry for each
        // language found in them. Its own category holds that command and so survives the removal
        // below.
        AddCustomCommand();
        RemoveEmptyCategories();
        return true;
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
        return false;
    }
}

void TMotionCmdCatalogue::AddCmdsToList(const MyAnsiString& FileName, const TMotionCmdUPIDLookup& Lookup) {
    // The real path serves for disk access alone. Errors carry the stored name, which is what
    // InitCmdList searches for in the message.
    const std::filesystem::path real = StoredPathToRealPath(FileName);
    // With the error code argument a failing file system query gives false instead of throwing, so
    // it ends in the same message as a missing file.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(real, ec)) throw Exception(FileName + " does not exist!");
    std::ifstream in(real, std::ios::binary);
    if (!in) throw Exception("File: " + FileName + " could not be opened.");
    // The whole file is read at once, because the check for a cut file needs its last character
    // before the first line is handled.
    std::stringstream text;
    text << in.rdbuf();
    AddCmdsFromText(FileName, text.str(), Lookup);
}

void TMotionCmdCatalogue::AddCmdsFromText(const MyAnsiString& FileName, const std::string& Text,
                                          const TMotionCmdUPIDLookup& Lookup) {
    std::istringstream in(Text);
    std::string line;
    int lineNo = 0;
    int headerLine = 0;
    // A file cut short ends inside its last line: that line is not taken
    // for a whole command (the lines before it are).
    const bool cut = !Text.empty() && Text.back() != '\n' && Text.back() != '\r';
    while (std::getline(in, line)) {
        ++lineNo;
        if (cut && in.eof() && lineNo > 2)
            throw Exception(FileName + ", line " + std::to_string(lineNo) +
                            ": the file ends inside this line (it is cut short); the commands before it are read");
        if (!line.empty() && line.back() == '\r') line.pop_back();
        MyAnsiString rest = line;
        if (lineNo == 1) {
            const MyAnsiString a = GetNextCSVItem(rest, Lookup);
            const MyAnsiString b = GetNextCSVItem(rest, Lookup);
            if (!SameText(a, "FILETYPE") || !SameText(b, "MOTIONCMDLIST")) throw Exception("Wrong File Format");
        } else if (lineNo == 2) {
            if (!SameText(GetNextCSVItem(rest, Lookup), "FORMATVERSION")) throw Exception("Wrong File Format");
            const int version = StrToInt(GetNextCSVItem(rest, Lookup));
            const auto layout = TMotionCmdHeaderLayout::ForVersion(version);
            // The commands of earlier files keep the layout they were read with.
            if (!layout) throw Exception("Incompatible File Format Version");
            // One version and one layout serve the whole catalogue: the last file with an accepted
            // version sets them, also for GetHeaderValStr.
            FActualVersion = version;
            FLayout = *layout;
            headerLine = version == 7 ? 4 : 11;
        } else if (lineNo < headerLine) {
            // Lines between the version and the header line are not read.
        } else if (lineNo == headerLine) {
            InitCategoryLists(line, Lookup);
            InitLanguageList(line, Lookup);
        } else {
            // The category columns come first in a command line, one for each list entry, so
            // column i belongs to category i in both lists.
            const int n = GetNoOfCPCategories();
            std::vector<bool> member(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) member[static_cast<std::size_t>(i)] = IsX(GetNextCSVItem(rest, Lookup));
            // These two columns choose the list: a command enters a CP or CT category when both
            // the category column and the matching flag hold an X.
            const bool cp = IsX(GetNextCSVItem(rest, Lookup));
            const bool ct = IsX(GetNextCSVItem(rest, Lookup));
            auto cmd = std::make_unique<TMotionCmd>();
            try {
                // Gets the full line, not the rest, because it counts its columns from the start.
                // If it throws, the command is released without having been listed, and the lines
                // after it are not read.
                cmd->InitWithTextLine(line, FLanguageList, n, Lookup);
            } catch (const std::exception& e) {
                throw Exception(FileName + ", line " + std::to_string(lineNo) + ": " + e.what());
            }
            // Taken before the move empties cmd. The pointer stays good while the list grows,
            // since only the owning pointers are moved and not the commands.
            TMotionCmd* c = cmd.get();
            FMotionCmdList.push_back(std::move(cmd));
            for (int i = 0; i < n; ++i) {
                if (!member[static_cast<std::size_t>(i)]) continue;
                if (cp) FCPCategoryList[static_cast<std::size_t>(i)].Cmds.push_back(c);
                if (ct) FCTCategoryList[static_cast<std::size_t>(i)].Cmds.push_back(c);
            }
        }
    }
    // Reached with an empty text or a single line; headerLine is still 0 then, so the next check
    // would not catch it.
    if (lineNo < 2) throw Exception("Wrong File Format");
    if (lineNo < headerLine)
        throw Exception(FileName + ": the file ends at line " + std::to_string(lineNo) + ", before its header line " +
                        std::to_string(headerLine) + " (it is cut short)");
}

void TMotionCmdCatalogue::InitCategoryLists(MyAnsiString Line, const TMotionCmdUPIDLookup& Lookup) {
    static constexpr std::string_view Prefix = "Category:";
    while (!Line.empty()) {
        const MyAnsiString item = GetNextCSVItem(Line, Lookup);
        // Category columns have to stand together at the start of the header line; the first other
        // item ends the search.
        if (item.rfind(Prefix, 0) != 0) break;
        const MyAnsiString caption = item.substr(Prefix.size());
        bool found = false;
        // A caption known from an earlier file is not added twice, so its commands join the
        // existing category.
        for (const TMotionCmdCategory& c : FCPCategoryList) found = found || SameText(c.Caption, caption);
        if (found) continue;
        // Both lists grow in step, which AddCmdsFromText needs to use one index for the two.
        FCPCategoryList.push_back({caption, {}});
        FCTCategoryList.push_back({caption, {}});
    }
}

void TMotionCmdCatalogue::InitLanguageList(MyAnsiString Line, const TMotionCmdUPIDLookup& Lookup) {
    static constexpr std::string_view Marker = "Description:";
    // Counts every column, the categories included, because InitWithTextLine uses the position
    // from the start of a command line. For "Category:A;Name;Description:English" the language
    // English gets position 2.
    for (int pos = 0; !Line.empty(); ++pos) {
        const MyAnsiString item = GetNextCSVItem(Line, Lookup);
        // An empty column ends the scan, so a description column after a gap in the header is not
        // found.
        if (item.empty()) break;
        const std::size_t at = item.find(Marker);
        if (at == MyAnsiString::npos) continue;
        const MyAnsiString language = item.substr(at + Marker.size());
        if (!LanguageAlreadyInList(language)) FLanguageList.emplace_back(language, pos);
    }
}

bool TMotionCmdCatalogue::LanguageAlreadyInList(const MyAnsiString& Language) const {
    for (const TDescriptionLanguage& l : FLanguageList)
        if (l.Language == Language) return true;
    return false;
}

// The command offers eight 4-byte values for free input. It is kept apart from FMotionCmdList, so
// searches by ID do not go through it, and it is listed under a CT category alone.
void TMotionCmdCatalogue::AddCustomCommand() {
    auto cmd = std::make_unique<TMotionCmd>();
    cmd->SetMasterID(-1);
    cmd->SetSubID(-1);
    cmd->SetCaption("Custom");
    for (int k = 1; k <= 8; ++k) {
        auto p = std::make_unique<TMotionCmdPar>();
        // The caption counts parameter bytes from 0, while the offset lies 2 higher: k = 1 gives
        // "Par Byte 3..0" at offset 2, k = 8 gives "Par Byte 31..28" at offset 30.
        p->FCaption = "Par Byte " + std::to_string(4 * k - 1) + ".." + std::to_string(4 * k - 4);
        p->FByteOffset = 4 * k - 2;
        p->FParType = TParType::SInt32;
        p->FDefaultValueStr = "0";
        p->FDefaultDispMode = TDispMode::HEX;
        cmd->AddPar(std::move(p));
    }
    for (const TDescriptionLanguage& l : FLanguageList) cmd->AddInfoString(l.Language, "");
    FCustomMotionCmd = std::move(cmd);
    FCTCategoryList.push_back({"Custom", {FCustomMotionCmd.get()}});
}

// Each list drops its own empty entries, so from here on the same index may mean different
// categories in the two lists. It therefore has to wait until all command lines have been sorted
// in.
void TMotionCmdCatalogue::RemoveEmptyCategories() {
    const auto empty = [](const TMotionCmdCategory& C) { return C.Cmds.empty(); };
    std::erase_if(FCPCategoryList, empty);
    std::erase_if(FCTCategoryList, empty);
}

// The result points into the category list itself and is valid until that list is changed.
const std::vector<TMotionCmd*>* TMotionCmdCatalogue::GetMotionCmdListOfCPCategory(int Index) const {
    if (Index < 0 || Index >= GetNoOfCPCategories()) return nullptr;
    return &FCPCategoryList[static_cast<std::size_t>(Index)].Cmds;
}

const std::vector<TMotionCmd*>* TMotionCmdCatalogue::GetMotionCmdListOfCTCategory(int Index) const {
    if (Index < 0 || Index >= GetNoOfCTCategories()) return nullptr;
    return &FCTCategoryList[static_cast<std::size_t>(Index)].Cmds;
}

MyAnsiString TMotionCmdCatalogue::GetCPCategoryCaption(int Index) const {
    if (Index < 0 || Index >= GetNoOfCPCategories()) return {};
    return FCPCategoryList[static_cast<std::size_t>(Index)].Caption;
}

MyAnsiString TMotionCmdCatalogue::GetCTCategoryCaption(int Index) const {
    if (Index < 0 || Index >= GetNoOfCTCategories()) return {};
    return FCTCategoryList[static_cast<std::size_t>(Index)].Caption;
}

// Searches in reading order, so of several commands with the same IDs the first one read is
// returned. The catalogue keeps ownership.
TMotionCmd* TMotionCmdCatalogue::GetMotionCmdWithID(std::int32_t MasterID, std::int32_t SubID) const {
    for (const auto& c : FMotionCmdList)
        if (c->MasterID() == MasterID && c->SubID() == SubID) return c.get();
    return nullptr;
}

// The "x" digits stand where the toggle bits lie: one digit for 4 bits in version 7, two for 8
// bits in version 8. The "00" there covers the bits 8 to 15 that no field uses.
MyAnsiString TMotionCmdCatalogue::GetHeaderValStr(const TMotionCmd& MotCmd) const {
    if (FActualVersion == 7) return Fmt("%2.2X", MotCmd.MasterID()) + Fmt("%1.1X", MotCmd.SubID()) + "xh";
    if (FActualVersion == 8) return Fmt("%2.2X", MotCmd.MasterID()) + Fmt("%2.2X", MotCmd.SubID()) + "00xxh";
    return {};
}

// ------------------------------------------------------------------ warning

TWarning::TWarning() {
    FPropList.SetObjType("Warning");
    auto getter = [](TObject* AObj, int AId) {
        auto* w = dynamic_cast<TWarning*>(AObj);
        return w ? w->GetStrVarProp(AId) : MyAnsiString();
    };
    // As in TMotionCmd, the numbers 1 and 2 must match those tested in GetStrVarProp.
    FPropList.Add<TStringProperty>("Name").Setup(getter, nullptr, 1);
    FPropList.Add<TStringProperty>("Bit in Warn Word").Setup(getter, nullptr, 2);
}

TWarning::~TWarning() = default;

void TWarning::Init(const TVarItem* AWarnFlagVar, int AWarnFlagNo) {
    FWarnFlagNo = AWarnFlagNo;
    // Cleared before the null check, so a warning that becomes "Reserved" does not keep the
    // descriptions of its former variable.
    FPropList.ClearInfoStringList();
    if (!AWarnFlagVar) {
        FWarnCaption = "Reserved";
        return;
    }
    FWarnCaption = AWarnFlagVar->Caption();
    FPropList.SetInfoStr(AWarnFlagVar->PropList());
}

MyAnsiString TWarning::GetStrVarProp(int AIdent) const {
    if (AIdent == 1) return FWarnCaption;
    if (AIdent == 2) return std::to_string(FWarnFlagNo);
    return {};
}

// ------------------------------------------------------------------ manager

MyAnsiString TControlPanelManager::GetOpStateString(std::int32_t OpStateWord) {
    // The position in the table is the state number, so entries must not be moved; the null at 7
    // holds the place of a number without text.
    static const char* const Texts[] = {"Not Ready to Switch On",
                                        "Switch On Disabled",
                                        "Ready to Switch On",
                                        "Setup Error",
                                        "Error",
                                        "HW Tests",
                                        "Ready to Operate",
                                        nullptr,
                                        "Operation Enabled",
                                        "Homing",
                                        "Clearance Check",
                                        "Going To Initial Position",
                                        "Aborting",
                                        "Freezing",
                                        "Quick Stop(Error Behavior)",
                                        "Going To Position",
                                        "Jogging +",
                                        "Jogging -",
                                        "Linearization",
                                        "Phase Search",
                                        "Special Mode"};
    // The mask after the shift also makes the result non-negative for a negative word. 0800h gives
    // 8, "Operation Enabled"; 0700h and 1500h have no text and give "7" and "21".
    const std::int32_t n = (OpStateWord >> 8) & 0xFFFF;
    if (n >= 0 && n < static_cast<std::int32_t>(std::size(Texts)) && Texts[n]) return Texts[n];
    return std::to_string(n);
}

MyAnsiString TControlPanelManager::GetHexString(TParType DataType, std::int64_t IntValue) {
    int w = 0;
    if (DataType == TParType::SInt32 || DataType == TParType::UInt32) w = 4;
    if (DataType == TParType::SInt16 || DataType == TParType::Uint16) w = 2;
    MyAnsiString s = HexText(static_cast<std::uint64_t>(IntValue));
    const std::size_t digits = static_cast<std::size_t>(2 * w);
    // Cutting from the left keeps the low digits, which turns a sign-extended negative into the
    // width of the type: -1 as SInt16 gives "FFFFh". Short texts are padded, so 10 as UInt16 gives
    // "000Ah".
    if (s.size() > digits) s = s.substr(s.size() - digits);
    if (s.size() < digits) s.insert(0, digits - s.size(), '0');
    return s + "h";
}

// The type has no influence: a number outside its range is returned as it is.
std::int64_t TControlPanelManager::DecStrToInt64(TParType, const MyAnsiString& S) { return StrToInt64(S); }

std::int64_t TControlPanelManager::HexStrToInt64(TParType DataType, const MyAnsiString& S) {
    std::int64_t v = StrToInt64(S);
    // Only a value of the type's width has a sign bit: a wider one stays as
    // it is (and fails the range check) instead of wrapping into the range.
    if (DataType == TParType::SInt32 && v >= 0x80000000LL && v <= 0xFFFFFFFFLL) v -= 0x100000000LL;
    // As SInt16, "$FFFE" is 65534 and becomes -2, "$7FFF" stays 32767, and "$1FFFF" stays 131071.
    // The unsigned types pass through both lines unchanged.
    if (DataType == TParType::SInt16 && v >= 0x8000LL && v <= 0xFFFFLL) v -= 0x10000LL;
    return v;
}

MyAnsiString TControlPanelManager::CreateMotionCmdParRawDataStr(const TMotionCmdParValueList& AList, int ALength) {
    // Gaps between parameters keep the blank, not a zero byte. A negative length gives an empty
    // string.
    MyAnsiString s(static_cast<std::size_t>(std::max(ALength, 0)), ' ');
    if (AList.empty()) return s;
    // Positions are relative to the first list entry, so with offsets 2 and 6 the values start at
    // index 0 and 4. An entry with a lower offset than the first gets a negative position, and its
    // bytes before index 0 are dropped.
    const std::int32_t first = AList.front().FMotionCmdPar->FByteOffset;
    for (const TMotionCmdParValue& v : AList) {
        const std::int64_t pos = static_cast<std::int64_t>(v.FMotionCmdPar->FByteOffset) - first;
        const int size = v.FMotionCmdPar->ByteSize();
        for (int b = 0; b < size; ++b) {
            const std::int64_t at = pos + b;
            if (at < 0 || at >= ALength) continue; // never beyond the result
            // Lowest byte first: 12345678h is stored as 78 56 34 12. The cast to unsigned makes
            // the shift take the plain bit pattern, so -2 as SInt16 becomes FE FF.
            s[static_cast<std::size_t>(at)] = static_cast<char>((static_cast<std::uint64_t>(v.FActInt64Value) >> (8 * b)) & 0xFF);
        }
    }
    return s;
}

namespace {
using ansi::SameText;
std::uint64_t ReadLE(const MyAnsiString& S, int Pos, int Count) {
    std::uint64_t v = 0;
    for (int b = 0; b < Count; ++b) {
        // Turns the position counted from 1 into an index, in 64 bits so that an extreme Pos
        // cannot overflow.
        const std::int64_t at = static_cast<std::int64_t>(Pos) - 1 + b;
        const std::uint64_t byte =
            at >= 0 && at < static_cast<std::int64_t>(S.size()) ? static_cast<unsigned char>(S[static_cast<std::size_t>(at)]) : 0;
        v |= byte << (8 * b);
    }
    return v;
}
} // namespace

std::int64_t TControlPanelManager::RawDataStrToSInt16Val(const MyAnsiString& S, int Pos) {
    // The narrowing cast brings back the sign: the bytes FE FF read as FFFEh and give -2, whereas
    // the unsigned reader below gives 65534.
    return static_cast<std::int16_t>(ReadLE(S, Pos, 2));
}
std::int64_t TControlPanelManager::RawDataStrToUInt16Val(const MyAnsiString& S, int Pos) {
    return static_cast<std::int64_t>(ReadLE(S, Pos, 2));
}
std::int64_t TControlPanelManager::RawDataStrToSInt32Val(const MyAnsiString& S, int Pos) {
    // The same with four bytes: FE FF FF FF gives -2 here and 4294967294 in the unsigned reader,
    // which the 64-bit result can hold.
    return static_cast<std::int32_t>(ReadLE(S, Pos, 4));
}
std::int64_t TControlPanelManager::RawDataStrToUInt32Val(const MyAnsiString& S, int Pos) {
    return static_cast<std::int64_t>(ReadLE(S, Pos, 4));
}

// Reverses CreateMotionCmdParRawDataStr for one value; an index in that string needs 1 added to
// serve as Pos. A type outside the four gives 0.
std::int64_t TControlPanelManager::RawDataStrToVal(TParType DataType, const MyAnsiString& S, int Pos) {
    switch (DataType) {
    case TParType::SInt32: return RawDataStrToSInt32Val(S, Pos);
    case TParType::UInt32: return RawDataStrToUInt32Val(S, Pos);
    case TParType::SInt16: return RawDataStrToSInt16Val(S, Pos);
    case TParType::Uint16: return RawDataStrToUInt16Val(S, Pos);
    }
    return 0;
}

TControlPanelManager& ControlPanelManager() {
    // Created on the first call and shared by all callers until the program ends.
    static TControlPanelManager m;
    return m;
}

} // namespace vo
