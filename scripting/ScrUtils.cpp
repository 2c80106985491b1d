/*
 * Gives scripts a text file they can open, read and write, with Execute mapping method numbers to
 * the C++ methods. One TSLCharFile does the input and output. A file opened during a script run is
 * also tied to that run through a shared record, FRun, held by both the object and the work queued
 * for the run's end. Whichever of destruction, Close or the run's end comes first cuts the tie, so
 * the queued work never touches a destroyed object or a file opened later.
 */
#include "scripting/ScrUtils.h"

#include <string>
#include <utility>

#include "kernel/Debug.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "platform/Cp1252.h"
#include "platform/Exception.h"
#include "scripting/ScrTaImp.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Exe.h"
#include "storagelib/SL20Fil.h"

namespace vo {

TLogFileScriptObject::TLogFileScriptObject() : FLogFile(MakeRef<TSLCharFile>()) {}

TLogFileScriptObject::~TLogFileScriptObject() {
    // Taken out before Close, which drops FRun: the local copy is still needed to hand a failure
    // to the run, as no exception may leave a destructor.
    const std::shared_ptr<TRunShare> run = std::exchange(FRun, nullptr);
    if (run) run->Object = nullptr;
    try {
        Close();
    } catch (const std::exception& e) {
        const auto* explained = dynamic_cast<const Exception*>(&e);
        if (run && !run->Ended) {
            // The run goes on: it fails with this at its end.
            run->Failure = explained ? *explained : Exception(e.what());
            return;
        }
        // No run is left to fail: told as failed work of a script.
        const MyAnsiString text = "A LogFile left open could not be written to its end: " + ExplainedText(e);
        LogError(text);
        if (NoUserAtScreen())
            WriteMessageLine("velkor-ovra: " + text);
        ShellServices().ScriptWorkFailed();
    }
}

void TLogFileScriptObject::Open(const MyAnsiString& FileName, int64_t Mode, TScriptTaskInterface* Run) {
    if (Mode < 0 || Mode > 2)
        throw Exception(std::string(ClassName()) + ".Open: wrong mode " + std::to_string(Mode));
    // The mode is checked first, so a wrong mode leaves the file that is already open untouched.
    Close();
    FLogFile->AssignFile(FileName);
    switch (Mode) {
    case 0: FLogFile->Reset(saRead); break;
    case 1: FLogFile->RewriteInPlace(); break;
    default:
        FLogFile->Reset(saReadWrite);
        // Mode 2 appends: with 120 bytes in the file, writing begins at offset 120.
        FLogFile->Seek(FLogFile->GetFilesize());
        break;
    }
    if (!Run) return;
    FRun = std::make_shared<TRunShare>();
    FRun->Object = this;
    // The work captures the shared record and not this object, which may be gone by then. It is
    // queued only after the file has opened, so a failed Open leaves nothing behind.
    Run->AtRunEnd([run = FRun] {
        run->Ended = true;
        if (run->Failure) throw *run->Failure;
        if (run->Object) run->Object->CloseAtRunEnd();
    });
}

void TLogFileScriptObject::CloseAtRunEnd() {
    FRun.reset();
    // What is still to write (a line left unfinished) fails here or not;
    // a failure the script was told at its write is not told again.
    const bool told = FLogFile->HadWriteFailure();
    try {
        FLogFile->Flush();
    } catch (...) {
        FLogFile->Abandon();
        throw;
    }
    if (told)
        FLogFile->Abandon();
    else
        FLogFile->Close();
}

void TLogFileScriptObject::Close() {
    // A run that opened the file has nothing left to close.
    if (FRun) FRun->Object = nullptr;
    FRun.reset();
    FLogFile->Close();
}

void TLogFileScriptObject::Write(const MyAnsiString& Text) {
    FLogFile->WriteBlock(reinterpret_cast<const uint8_t*>(Text.data()), static_cast<int32_t>(Text.size()));
    // A line is in the file once its end is written.
    if (Text.find(FLineEnd) != MyAnsiString::npos) FLogFile->Flush();
}

void TLogFileScriptObject::WriteLine() {
    // ReadLine undoes this pair by dropping the carriage return before the line feed.
    if (FLineEnd == '\n')
        Write("\r\n");
    else
        Write(MyAnsiString(1, FLineEnd));
}

bool TLogFileScriptObject::Eof() {
    if (!FLogFile->IsOpen()) return true;
    return FLogFile->Eof() || FLogFile->StreamPos() >= FLogFile->GetFilesize();
}

// The line end is consumed but not returned, and a last line without one is returned as it is. An
// empty line and the end of the file both give an empty string, so callers tell them apart with
// Eof.
MyAnsiString TLogFileScriptObject::ReadLine() {
    MyAnsiString line;
    if (!FLogFile->IsOpen()) FLogFile->Read(); // the file's own error
    while (!Eof()) {
        const char c = static_cast<char>(FLogFile->Read());
        if (c == FLineEnd) break;
        line += c;
    }
    if (FLineEnd == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

MyAnsiString TLogFileScriptObject::ReadChars(int64_t Count) {
    MyAnsiString text;
    // Eof is true for a closed file, so without this read the loop would just return an empty
    // text.
    if (!FLogFile->IsOpen()) FLogFile->Read();
    while (Count-- > 0 && !Eof()) text += static_cast<char>(FLogFile->Read());
    return text;
}

void TLogFileScriptObject::Execute(int32_t Id, TContextInterface& Ctx) {
    switch (Id) {
    case 0: { // Open
        // Arguments come off the stack last first, so the mode precedes the name.
        const int64_t mode = Ctx.PopLongint();
        const MyAnsiString name = Ctx.PopKeptString();
        const auto* impl = dynamic_cast<TContextInterfaceImplementation*>(&Ctx);
        Open(name, mode, impl ? impl->Context()->ScriptTask() : nullptr);
        return;
    }
    case 1: Close(); return;
    // The file holds code page 1252: a character it lacks is written as "?".
    case 2: Write(Ctx.PopString()); return;
    case 3: // WriteReal
        // An integer is written with all its digits, not converted to floating point.
        if (Ctx.CheckLongint())
            Write(std::to_string(Ctx.PopLongint()));
        else
            Write(SLFloatToStrGeneral(Ctx.PopDouble()));
        return;
    case 4: Write(std::to_string(Ctx.PopLongint())); return;
    case 5: WriteLine(); return;
    case 6: Write(MyAnsiString(1, FDelimiter)); return;
    case 7: { // SetDelimiter
        const MyAnsiString text = Ctx.PopString();
        if (text.empty()) throw Exception("LogFile.SetDelimiter: the delimiter is missing (empty string)");
        FDelimiter = text[0];
        return;
    }
    case 8: Ctx.PushString(MyAnsiString(1, FDelimiter)); return;
    case 9: Ctx.PushString(ReadLine()); return;
    case 10: Ctx.PushBoolean(Eof()); return;
    case 11: { // SetLineEnd
        const MyAnsiString text = Ctx.PopString();
        if (text.empty()) throw Exception("LogFile.SetLineEnd: the line end is missing (empty string)");
        // Only the first character counts.
        FLineEnd = text[0];
        return;
    }
    case 12: Ctx.PushString(MyAnsiString(1, FLineEnd)); return;
    case 13: Ctx.PushString(ReadChars(Ctx.PopLongint())); return;
    default: return;
    }
}

// A name's position is the number Execute switches on, so both must change together.
MyAnsiString TLogFileScriptClass::GetMethodName(int32_t Id) {
    static const char* const names[] = {"Open", "Close", "WriteString", "WriteReal", "WriteInt",
                                        "WriteLine", "WriteDelimiter", "SetDelimiter", "GetDelimiter",
                                        "ReadLine", "Eof", "SetLineEnd", "GetLineEnd", "ReadChars"};
    if (Id < 0 || Id >= static_cast<int32_t>(std::size(names))) return {};
    return names[Id];
}

TLogFileScriptClass& LogFileScriptClass() {
    static TLogFileScriptClass cls;
    return cls;
}

} // namespace vo
