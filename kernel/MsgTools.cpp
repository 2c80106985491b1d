/*
 * Writes and reads message bodies made of TAB and CR separated text fields. The writer checks each
 * text before it touches the message, so a rejected call leaves the body as it was; the reader
 * walks the same bytes with a cursor that runs over the buffer's segments. The scalar helpers sit
 * on top of both and keep no state. A writer needs a message and then a command before parameters;
 * a reader needs GetCommand before GetParameter yields anything. Fields carry no type, so they
 * must be read in the order they were written.
 */
#include "kernel/MsgTools.h"


#include "kernel/HexBytes.h"
#include "kernel/functions.h"

namespace vo {

namespace {
constexpr std::uint8_t TAB = 0x09;
constexpr std::uint8_t CR = 0x0D;

// The format has no escape for its separators: a TAB or CR inside a text would come back as a
// field border.
bool HasSeparator(const MyAnsiString& s) {
    return s.find(static_cast<char>(TAB)) != MyAnsiString::npos || s.find(static_cast<char>(CR)) != MyAnsiString::npos;
}
} // namespace

// ---------------------------------------------------------------- writer

TMxMessage* TMessageWriter::Message(const char* Operation) const {
    if (!FMessage) throw Exception(std::string("TMessageWriter.") + Operation + ": no message");
    return FMessage;
}

// Overwrites the pointer without freeing the message held before, which must already have been
// sent or freed.
void TMessageWriter::CreateMessage() { FMessage = TMxMessage::Create(); }

// A null Msg detaches the writer; the next Put call then raises the "no message" error.
void TMessageWriter::SetItem(TMxMessage* Msg) {
    FMessage = Msg;
    if (Msg) Msg->Clear();
}

void TMessageWriter::PutCommand(const MyAnsiString& Data) {
    if (Data.empty()) throw Exception("PutCommand: Empty Data");
    if (HasSeparator(Data)) throw Exception("TMessageWriter.PutCommand: TAB or CR in Data");
    TMxMessage* m = Message("PutCommand");
    // Only later commands get the CR, so "A" then "B" gives A CR B. Size test and appends lock the
    // message separately, so one thread at a time may build a body.
    if (m->GetSize() > 0) m->AddByte(CR);
    m->AddText(Data);
}

void TMessageWriter::PutParameter(const MyAnsiString& Data) {
    if (Data.empty()) throw Exception("TMessageWriter.PutParameter: Empty Data");
    if (HasSeparator(Data)) throw Exception("TMessageWriter.PutParameter: TAB or CR in Data");
    TMxMessage* m = Message("PutParameter");
    // On an empty body the TAB would become byte 0, and GetCommand would then meet an empty
    // command field.
    if (m->GetSize() == 0) throw Exception("TMessageWriter.PutParameter: need a PutCommand first");
    m->AddByte(TAB);
    m->AddText(Data);
}

void TMessageWriter::PutParameters(const MyAnsiString& Fields) {
    // Non-empty fields between single TABs, and no CR.
    bool ok = !Fields.empty() && Fields.front() != static_cast<char>(TAB) && Fields.back() != static_cast<char>(TAB) &&
        Fields.find(static_cast<char>(CR)) == MyAnsiString::npos;
    // Starts at 1 because each step looks back one byte; the front() test has covered index 0.
    // "1", TAB, TAB, "2" fails at i = 2.
    for (std::size_t i = 1; ok && i < Fields.size(); ++i)
        if (Fields[i] == static_cast<char>(TAB) && Fields[i - 1] == static_cast<char>(TAB)) ok = false;
    if (!ok) throw Exception("TMessageWriter.PutParameters: empty field or CR in Fields");
    TMxMessage* m = Message("PutParameters");
    if (m->GetSize() == 0) throw Exception("TMessageWriter.PutParameters: need a PutCommand first");
    m->AddByte(TAB);
    m->AddText(Fields);
}

// ---------------------------------------------------------------- reader

void TMessageReader::SetItem(TMxMessage* Msg) {
    // The message held before is not freed. The cursor points into the buffer of Msg, so its body
    // must not be cleared while it is being read.
    FMessage = Msg;
    FStarted = false;
    if (Msg)
        BufferPointer.AssignBuffer(&Msg->Buffer());
    else
        BufferPointer.AssignBuffer(nullptr);
}

void TMessageReader::DestroyMessage() {
    // Free gets a copy of the pointer, so the field has to be nulled here. The cursor is detached
    // too, because the segments may already serve another buffer.
    TMxMessage::Free(FMessage);
    FMessage = nullptr;
    FStarted = false;
    BufferPointer.AssignBuffer(nullptr);
}

// The null test must come first: EndOfBuffer raises when no buffer is assigned.
bool TMessageReader::AtEnd() const { return !FMessage || BufferPointer.EndOfBuffer(); }

std::uint8_t TMessageReader::Current() { return BufferPointer.GetByte(); }

// Stops in front of the separator without consuming it, so that GetParameter can find its TAB and
// GetCommand its CR. If the cursor already stands on a separator the result is empty, which both
// callers turn into a format error.
MyAnsiString TMessageReader::ReadField() {
    MyAnsiString r;
    if (!FMessage) return r;
    // A segment's bytes at a time: byte strings come as thousands of fields.
    for (std::string_view run = BufferPointer.Run(); !run.empty(); run = BufferPointer.Run()) {
        std::size_t n = 0;
        while (n < run.size() && run[n] != static_cast<char>(TAB) && run[n] != static_cast<char>(CR)) ++n;
        r.append(run.data(), n);
        // The cursor moves before the end test, so a fully used run makes the next Run start in
        // the following segment. A 200-byte field from byte 100 comes as runs of 28, 128 and 44
        // bytes.
        BufferPointer.Skip(static_cast<int>(n));
        if (n < run.size()) break;
    }
    return r;
}

MyAnsiString TMessageReader::GetCommand() {
    if (AtEnd()) return {};
    // The first command starts at byte 0 with no CR before it; later calls must first find one.
    if (FStarted) {
        while (!AtEnd() && Current() != CR) BufferPointer.Increment();
        // No CR left means a regular end of the body. A CR as the very last byte is different: it
        // passes this test and raises the empty command error below.
        if (AtEnd()) return {};
        BufferPointer.Increment(); // past the CR
    }
    FStarted = true;
    MyAnsiString r = ReadField();
    if (r.empty())
        throw EMessageFormatError("TMessageReader.GetCommand: empty command field at byte " +
                                  std::to_string(BufferPointer.Position()));
    return r;
}

MyAnsiString TMessageReader::GetParameter() {
    // The cursor stays put when the next byte is a CR, so repeated calls keep returning empty and
    // do not run into the next command.
    if (!FStarted || AtEnd() || Current() != TAB) return {};
    BufferPointer.Increment();
    MyAnsiString r = ReadField();
    if (r.empty())
        throw EMessageFormatError("TMessageReader.GetParameter: empty parameter field at byte " +
                                  std::to_string(BufferPointer.Position()));
    return r;
}

// ---------------------------------------------------------------- scalars

namespace {
// Appends Value as upper-case hex digits without leading zeros; a byte string
// is sent as thousands of these, so no formatting library is involved.
void AppendHex(MyAnsiString& Out, std::uint32_t Value) {
    // A 32-bit value has at most eight hex digits, so the array cannot overflow.
    char buf[8];
    int n = 0;
    // Digits come out lowest first and are then copied from the back: 26 stores A, then 1, and
    // yields "1A". Testing at the bottom gives 0 its single "0".
    do {
        buf[n++] = HexFigures[Value & 0x0F];
        Value >>= 4;
    } while (Value != 0);
    while (n > 0) Out.push_back(buf[--n]);
}

} // namespace

MyAnsiString MsgIntToText(std::int32_t Value) {
    MyAnsiString r;
    // The unsigned cast makes the right shift fill with zeros, so the digit loop ends for negative
    // values too.
    AppendHex(r, static_cast<std::uint32_t>(Value));
    return r;
}

std::int32_t MsgTextToInt(const MyAnsiString& Text) {
    // With at most eight digits no bit is shifted out of v; a bad digit only clears ok, and v is
    // then discarded.
    bool ok = !Text.empty() && Text.size() <= 8;
    std::uint32_t v = 0;
    for (char c : Text) {
        const int d = HexDigitValue(c);
        if (d < 0) ok = false;
        v = v << 4 | static_cast<std::uint32_t>(d & 0x0F);
    }
    if (!ok) throw EConvertError("'$" + Text + "' is not a valid integer value");
    return static_cast<std::int32_t>(v);
}

void MsgPutInt(TMessageWriter& Writer, std::int32_t Value) { Writer.PutParameter(MsgIntToText(Value)); }

// A missing parameter arrives as an empty text, which the conversion rejects like a malformed one.
std::int32_t MsgGetInt(TMessageReader& Reader) { return MsgTextToInt(Reader.GetParameter()); }

void MsgPutStr(TMessageWriter& Writer, const MyAnsiString& Data) {
    // The length and the bytes as one run of parameters: one append to the
    // message instead of one (and its lock) per byte.
    MyAnsiString fields;
    // Room for the worst case: up to 8 digits of length, then a TAB and two digits per byte. The
    // bytes 41 and 42 become "2", TAB, "41", TAB, "42".
    fields.reserve(9 + Data.size() * 3);
    AppendHex(fields, static_cast<std::uint32_t>(Data.size()));
    for (char c : Data) {
        fields.push_back(static_cast<char>(TAB));
        // Without the cast to an unsigned byte a negative char would be sign-extended: E9 would be
        // sent as FFFFFFE9.
        AppendHex(fields, static_cast<std::uint8_t>(c));
    }
    // An empty Data still gives the field "0", so PutParameters does not see an empty text.
    Writer.PutParameters(fields);
}

MyAnsiString MsgGetStr(TMessageReader& Reader) {
    const std::int32_t n = MsgGetInt(Reader);
    if (n < 0) throw EMessageFormatError("MsgGetStr: negative length " + std::to_string(n));
    // Grows with the bytes really read instead of reserving n, so an excessive length ends in the
    // missing byte error and not in a huge allocation.
    MyAnsiString r;
    for (std::int32_t i = 0; i < n; ++i) {
        // Read as text first, to tell a missing byte from one that is no number.
        MyAnsiString p = Reader.GetParameter();
        if (p.empty())
            throw EMessageFormatError("MsgGetStr: byte " + std::to_string(i) + " of " + std::to_string(n) +
                                      " missing");
        std::int32_t b = MsgTextToInt(p);
        if (b < 0 || b > 0xFF) throw EMessageFormatError("MsgGetStr: byte value " + p + " out of range");
        r.push_back(static_cast<char>(b));
    }
    return r;
}

// Unlike MsgPutStr this cannot carry arbitrary bytes: an empty name, or one with a TAB or CR, is
// refused by PutParameter.
void MsgPutName(TMessageWriter& Writer, const MyAnsiString& Name) { Writer.PutParameter(Name); }

} // namespace vo
