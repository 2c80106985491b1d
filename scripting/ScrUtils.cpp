#include "scripting/ScrUtils.h"

#include <string>

#include "platform/Cp1252.h"
#include "platform/Exception.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Fil.h"

namespace vo {

TLogFileScriptObject::TLogFileScriptObject() : FLogFile(MakeRef<TSLCharFile>()) {}

TLogFileScriptObject::~TLogFileScriptObject() {
    try {
        if (FLogFile->IsOpen()) FLogFile->Close();
    } catch (...) {
        // nobody to tell at destruction
    }
}

void TLogFileScriptObject::Open(const MyAnsiString& FileName, int64_t Mode) {
    if (Mode < 0 || Mode > 2)
        throw Exception(std::string(ClassName()) + ".Open: wrong mode " + std::to_string(Mode));
    FLogFile->Close();
    FLogFile->AssignFile(FileName);
    switch (Mode) {
    case 0: FLogFile->Reset(saRead); break;
    case 1: FLogFile->Rewrite(); break;
    default:
        FLogFile->Reset(saReadWrite);
        FLogFile->Seek(FLogFile->GetFilesize());
        break;
    }
}

void TLogFileScriptObject::Write(const MyAnsiString& Text) {
    FLogFile->WriteBlock(reinterpret_cast<const uint8_t*>(Text.data()), static_cast<int32_t>(Text.size()));
}

void TLogFileScriptObject::WriteLine() {
    if (FLineEnd == '\n')
        Write("\r\n");
    else
        Write(MyAnsiString(1, FLineEnd));
}

bool TLogFileScriptObject::Eof() {
    if (!FLogFile->IsOpen()) return true;
    return FLogFile->Eof() || FLogFile->StreamPos() >= FLogFile->GetFilesize();
}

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
    if (!FLogFile->IsOpen()) FLogFile->Read();
    while (Count-- > 0 && !Eof()) text += static_cast<char>(FLogFile->Read());
    return text;
}

void TLogFileScriptObject::Execute(int32_t Id, TContextInterface& Ctx) {
    switch (Id) {
    case 0: { // Open
        const int64_t mode = Ctx.PopLongint();
        const MyAnsiString name = Ctx.PopKeptString();
        Open(name, mode);
        return;
    }
    case 1: FLogFile->Close(); return;
    // The file holds code page 1252: a character it lacks is written as "?".
    case 2: Write(Ctx.PopString()); return;
    case 3: // WriteReal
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
        FLineEnd = text[0];
        return;
    }
    case 12: Ctx.PushString(MyAnsiString(1, FLineEnd)); return;
    case 13: Ctx.PushString(ReadChars(Ctx.PopLongint())); return;
    default: return;
    }
}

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
