#pragma once
// The drive's message log ("MessagesService"): the sources of the module
// descriptions' "MessageSources", and the messages read from the drive's
// log (or loaded from a configuration file), kept sorted by drive time.
// Every read adds to the list; a message already listed (same time, source
// and text) is not added again. The work of the read cycle, the
// operating-hour counter and the data interface "Messages" are
// TLogService's.
//
// A message's text comes from the enumeration records of its source whose
// "Value" equals the entry's value, in the source's definitions of type 13
// (the first definition of another type ends them): each record adds its
// caption (with placeholders filled, joined by ", ") and its help texts.
// An entry that does not convert (a missing key, a bad placeholder, a bad
// "<UPID>" marker) is skipped with a warning; the others still convert.
#include "diagnostics/msLogSrv.h"
#include "diagnostics/msMsgDef.h"
#include "kernel/Object.h"
#include "kernel/PropList.h"
#include "storagelib/RefObj.h"

#include <functional>
#include <memory>
#include <vector>
#include <utility>

namespace vo {

class TApplicationViewFactory;
struct TMsgSrvCollection;
class TSLArray;
class TSLDictionary;

// One entry of a module description's "MessageSources".
struct TMessageSource : public TObject {
    // "Name", "Caption" (empty when absent), "SourceID" (0), a copy of
    // "MsgArr" (none: no definitions).
    explicit TMessageSource(const TSLDictionary& Dict);
    ~TMessageSource() override;
    virtual const char* ClassName() const { return "TMessageSource"; }

    int Count() const;
    // Raises "<class>.Messages: Index out of bound.".
    TSLDictionary& Messages(int Index) const;

    MyAnsiString FName;
    MyAnsiString FCaption;
    std::int32_t FSourceID = 0;
    TRef<TSLArray> FMsgArr;
};

// Looks a master UPID up for the "<UPID>" markers of help texts: the
// parameter's UPID text (property 2) and " (caption)", else the variable
// named by the number (property 14 and its caption), else nothing.
TUPIDMarkerLookup MasterUPIDLookup(TParameterService* Parameters, TVariableService* Variables);

// Calls Visit with every enumeration record of the definitions of type 13
// at the start of MsgArr (nil: none), definitions and records in order;
// Visit returns false to stop.
void ForEachEnumRecord(const TSLArray* MsgArr, const std::function<bool(const TSLDictionary& Rec)>& Visit);

struct TMessage : public TObject {
    TMessage();
    ~TMessage() override;
    virtual const char* ClassName() const { return "TMessage"; }

    // Ident 1 the text, 2 the source caption, else "".
    MyAnsiString GetStrVarProp(int AIdent) const;
    // Adds the non-empty help texts of Conf's "HelpTextDict" with their
    // "<UPID>" markers replaced; earlier texts stay.
    void SetInfoStrings(const TSLDictionary* Conf, const TUPIDMarkerLookup& Lookup);

    MyAnsiString FSourceCaption;
    MyAnsiString FMsgTime;
    MyAnsiString FMsgRealTime;
    MyAnsiString FMsgCaption;
    TPropertyList FPropList;
};

class TMessageDataIntf : public TLogDataIntf {
public:
    explicit TMessageDataIntf(TLogService& AOwner) : TLogDataIntf(AOwner, "Messages", "Messages List", 58) {}
    const char* ClassName() const override { return "TMessageDataIntf"; }
};

class TMessagesService : public TLogService {
public:
    TMessagesService(TDevice& AOwner, TSLDictionary* AProfDict);
    ~TMessagesService() override;
    const char* ClassName() const override { return "TMessagesService"; }

    void ReadMessages() { ReadLog(); }
    // Only while no cycle runs: frees every message (nothing is sent).
    void ClearMessagesList();

    int SourceCount() const { return static_cast<int>(MsgSourceList.size()); }
    // Raises "<class>.SourceAtIndex: Index out of bound.".
    TMessageSource& SourceAtIndex(int Index) const;
    int MsgCount() const { return static_cast<int>(MsgList.size()); }
    // Raises "<class>.MsgAtIndex: Index out of bound.".
    TMessage& MsgAtIndex(int Index) const;

    // The entries of a read (oldest first) from index Skip on, newest first
    // into the list; exposed for tests and the fuzz target.
    void ConvertMsg(TSLArray& MsgArray, int Skip);
    // {"MsgArray": [{"Time", "Source", "Caption"} ...]} in list order.
    void ExportToDict(TSLDictionary& Dict) const override;
    // Replaces the list by the item's "Data" "MsgArray".
    void ImportFromDict(TSLDictionary& Dict) override;

protected:
    bool FindServices() override;
    bool ServicesStarted() const override;
    TCustomPattern* Pattern() const override;
    void CreatePatterns() override;
    void BuildSources() override;
    void TakeRamInfo(const MyAnsiString& R, int AddrFieldSize) override;
    bool ErrorLog() const override { return false; }
    void ConvertEntries(TSLArray& Arr, int Skip) override { ConvertMsg(Arr, Skip); }
    void ClearList() override;
    TLogDataIntf& DataIntf() const override { return *FDataInterface; }

private:
    bool MsgAlreadyExists(const TMessage& M) const;
    void Insert(std::unique_ptr<TMessage> M);
    // The record whose caption is the message's text (the last match of the
    // scanned definitions), for the help texts of a loaded message.
    const TSLDictionary* GetMsgRecFromMsg(const TMessage& M) const;

    std::vector<std::unique_ptr<TMessageSource>> MsgSourceList;
    std::vector<std::unique_ptr<TMessage>> MsgList;
    std::unique_ptr<TMsgSrvCollection> FMsgSrvCollection;
    std::unique_ptr<TMessageDataIntf> FDataInterface;
};

// The program's message part: the view factory of the message list window
// (null until the window is installed).
class TMessagesManager {
public:
    TApplicationViewFactory* ModelView() const { return FModelView; }
    void SetModelView(TApplicationViewFactory* Value) { FModelView = Value; }

private:
    TApplicationViewFactory* FModelView = nullptr;
};

TMessagesManager& MessagesManager();

} // namespace vo
