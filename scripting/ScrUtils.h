#pragma once
// The script class "LogFile": a text file read and written line by line, with
// a field delimiter and a line end of the script's choice.
//
// Methods (arguments popped in this order; a script pushes them in reverse):
//   0 "Open"            mode, file name   0 read an existing file, 1 create it
//                                         anew, 2 append to an existing file;
//                                         "TLogFileScriptObject.Open: wrong mode %d"
//   1 "Close"
//   2 "WriteString"     text
//   3 "WriteReal"       number            15 significant digits, "." separator
//   4 "WriteInt"        integer
//   5 "WriteLine"                         CR LF for the line end LF, else the line end
//   6 "WriteDelimiter"
//   7 "SetDelimiter"    text              its first character
//   8 "GetDelimiter"                   -> one-character string
//   9 "ReadLine"                       -> up to the line end (dropped; with
//                                         line end LF a CR before it too)
//  10 "Eof"                            -> the end of the file is reached
//  11 "SetLineEnd"      text              its first character
//  12 "GetLineEnd"                     -> one-character string
//  13 "ReadChars"       count          -> the next count bytes (fewer at the end)
// The delimiter starts as character 0 (scripts that read their logs back
// split on it; one that wants a plain text file chooses its own with
// "SetDelimiter"), the line end as LF. An empty text for "SetDelimiter" or
// "SetLineEnd" is refused.
//
// A log is a stream: mode 1 deletes an old file and creates the new one
// under its name, and every text that ends a line (the line end written) is
// in the file when its method returns, so a reader can follow the log and a
// killed run leaves what it wrote up to its last line end. A write that fails
// raises there (and again at "Close"). A file the script leaves open is
// closed when its run ends (or when the object goes, if that is sooner), and
// a failure then (an unfinished last line that does not fit) fails the run.
// A file opened outside any run is closed when the object goes; a failure
// then is logged and told as failed work of a script.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/AnsiString.h"
#include "platform/Exception.h"
#include "storagelib/RefObj.h"
#include "storagelib/SL20Cla.h"

namespace vo {

class TSLCharFile;
class TScriptTaskInterface;

class TLogFileScriptObject {
public:
    static const char* ClassName() noexcept { return "TLogFileScriptObject"; }
    TLogFileScriptObject();
    ~TLogFileScriptObject();
    TLogFileScriptObject(const TLogFileScriptObject&) = delete;
    TLogFileScriptObject& operator=(const TLogFileScriptObject&) = delete;

    void Execute(int32_t Id, TContextInterface& Ctx);

    // Opens for the run Run (nil: none), which closes it at its end.
    void Open(const MyAnsiString& FileName, int64_t Mode, TScriptTaskInterface* Run = nullptr);
    void Close();
    // The close at the end of the run: a failure the script heard at its
    // write is not raised again.
    void CloseAtRunEnd();
    void Write(const MyAnsiString& Text);
    void WriteLine();
    MyAnsiString ReadLine();
    MyAnsiString ReadChars(int64_t Count);
    bool Eof();

private:
    // What the object and the end of the run that opened its file share:
    // the run closes the file when the object is still there; a failure of
    // the close of an object that went before waits for the run's end.
    struct TRunShare {
        TLogFileScriptObject* Object = nullptr;
        std::optional<Exception> Failure;
        bool Ended = false;
    };

    TRef<TSLCharFile> FLogFile;
    std::shared_ptr<TRunShare> FRun;
    char FDelimiter = '\0';
    char FLineEnd = '\n';
};

class TLogFileScriptClass final : public TNativeScriptClass<TLogFileScriptObject> {
public:
    TLogFileScriptClass() : TNativeScriptClass("LogFile") {}
    MyAnsiString GetMethodName(int32_t Id) override;

protected:
    std::unique_ptr<TLogFileScriptObject> NewObject(TContextInterface&) override {
        return std::make_unique<TLogFileScriptObject>();
    }
    void Execute(TLogFileScriptObject& Obj, int32_t Id, TContextInterface& Ctx) override { Obj.Execute(Id, Ctx); }
};

TLogFileScriptClass& LogFileScriptClass();

} // namespace vo
