#pragma once
// The drive's error log ("ErrorsService"), the twin of the message log
// (diagnostics/msMsgSrv.h) on the same telegrams and reader script: its
// sources are the module descriptions' "MessageSources" too, its list holds
// the errors of the last read, newest first (each read replaces it, and
// only when the read converted), and the data interface is "Errors".
//
// Init looks up the text of an error code of a source (the control panel
// shows the drive's current error with it); CreateHtmlErrorListDoc writes
// the "Error Object Reference Documentation" of one or more firmware layers.
#include "diagnostics/msLogSrv.h"
#include "diagnostics/msMsgDef.h"
#include "kernel/Object.h"
#include "kernel/PropList.h"
#include "storagelib/RefObj.h"

#include <memory>
#include <vector>
#include <utility>

namespace vo {

class TApplicationViewFactory;
struct TErrSrvCollection;
class TSLArray;
class TSLDictionary;

// One entry of a module description's "MessageSources" seen as errors.
struct TErrorSource : public TObject {
    explicit TErrorSource(const TSLDictionary& Dict);
    ~TErrorSource() override;
    virtual const char* ClassName() const { return "TErrorSource"; }

    int Count() const;
    // Raises "<class>.Messages: Index out of bound.".
    TSLDictionary& Errors(int Index) const;

    MyAnsiString FName;
    MyAnsiString FCaption;
    std::int32_t FSourceID = 0;
    TRef<TSLArray> FErrArr;
};

struct TError : public TObject {
    TError();
    ~TError() override;
    virtual const char* ClassName() const { return "TError"; }

    // Ident 1 the text, 2 the source caption, 3 the code as "%4.4X" + "h"
    // ("00A3h"), else "".
    MyAnsiString GetStrVarProp(int AIdent) const;
    // Replaces the help texts by the non-empty ones of Conf's
    // "HelpTextDict" (nil: none), markers as they stand.
    void SetInfoStrings(const TSLDictionary* Conf);
    // The code as the lists show it: "00A3h".
    static MyAnsiString CodeText(std::int64_t Code);

    MyAnsiString FSourceCaption;
    MyAnsiString FErrTime;
    MyAnsiString FErrCaption;
    std::int32_t FErrorCode = 0;
    std::int32_t FSourceID = 0;
    TPropertyList FPropList;
};

class TErrorDataIntf : public TLogDataIntf {
public:
    explicit TErrorDataIntf(TLogService& AOwner) : TLogDataIntf(AOwner, "Errors", "Errors List", 107) {}
    const char* ClassName() const override { return "TErrorDataIntf"; }
};

class TErrorsService : public TLogService {
public:
    TErrorsService(TDevice& AOwner, TSLDictionary* AProfDict);
    ~TErrorsService() override;
    const char* ClassName() const override { return "TErrorsService"; }

    void ReadErrors() { ReadLog(); }
    // Only while no cycle runs: frees every error (nothing is sent).
    void ClearErrorsList();

    int SourceCount() const { return static_cast<int>(ErrSourceList.size()); }
    // Raises "<class>.SourceAtIndex: Index out of bound.".
    TErrorSource& SourceAtIndex(int Index) const;
    int ErrCount() const { return static_cast<int>(ErrList.size()); }
    // Raises "<class>.ErrAtIndex: Index out of bound.".
    TError& ErrAtIndex(int Index) const;

    // Fills AError for a code of a source: code, source ID and time as
    // given; caption, source caption and help texts of the first record
    // with the code in the source's definitions of type 13, empty when
    // there is none; the help texts' "<UPID>" markers replaced.
    void Init(TError& AError, std::int32_t AErrorCode, std::int32_t ASourceID, const MyAnsiString& ATimeStr) const;
    void ReplaceMasterUPID(TError& Error) const;

    // Writes the HTML error reference into FileName (a stored name): the
    // head and title, and per layer bit of FirmwareLayers (2, 4, 8) a
    // section with the codes of that layer when AParameterService is given.
    // A file that cannot be written raises.
    void CreateHtmlErrorListDoc(const MyAnsiString& FileName, TParameterService* AParameterService,
                                std::int32_t FirmwareLayers) const;
    // The same document as text (lines ending in CR LF).
    MyAnsiString HtmlErrorListDoc(TParameterService* AParameterService, std::int32_t FirmwareLayers) const;

    // The entries of a read (oldest first) from index Skip on, newest first;
    // the list is replaced only when the conversion succeeded.
    void ConvertErr(TSLArray& MsgArray, int Skip);
    // {"ErrArray": [{"Time", "Source", "Caption", "ErrorCode", "SourceID"}]}.
    void ExportToDict(TSLDictionary& Dict) const override;
    // Replaces the list by the item's "Data" "ErrArray" (in file order).
    void ImportFromDict(TSLDictionary& Dict) override;

protected:
    bool FindServices() override;
    void Starting() override;
    bool ServicesStarted() const override;
    TCustomPattern* Pattern() const override;
    void BuildSources() override;
    void TakeRamInfo(const MyAnsiString& R, int AddrFieldSize) override;
    bool ErrorLog() const override { return true; }
    void ConvertEntries(TSLArray& Arr, int Skip) override { ConvertErr(Arr, Skip); }
    void ClearList() override;
    TLogDataIntf& DataIntf() const override { return *FDataInterface; }

private:
    const TSLDictionary* GetErrRecFromErr(const TError& E) const;
    void AddErrorTable(MyAnsiString& Out, int First, int Last) const;

    std::vector<std::unique_ptr<TErrorSource>> ErrSourceList;
    std::vector<std::unique_ptr<TError>> ErrList;
    std::unique_ptr<TErrSrvCollection> FErrSrvCollection;
    std::unique_ptr<TErrorDataIntf> FDataInterface;
};

// The program's error part: the view factory of the error list window
// (null until the window is installed).
class TErrorsManager {
public:
    TApplicationViewFactory* ModelView() const { return FModelView; }
    void SetModelView(TApplicationViewFactory* Value) { FModelView = Value; }

private:
    TApplicationViewFactory* FModelView = nullptr;
};

TErrorsManager& ErrorsManager();

} // namespace vo
