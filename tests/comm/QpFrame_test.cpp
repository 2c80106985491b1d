// Telegram patterns, all 19 kinds: the request bytes for address sizes 3 and
// 4 and several data sizes, and the decoded answer for success, drive
// statuses below 0x80, 0xA4 with data, errors with bit 7 set and answers too
// short for their fields. Records go the client's way: the request frame is
// read back out of the request message, the answer is handed in as a reply
// message record, so what is checked is what the server would see and give.
// Also: GetMaxSize, Put limits, and the record-header checks of the getters.
#include "comm/QpBytePar.h"
#include "comm/QpCopyBlock.h"
#include "comm/QpCurve.h"
#include "comm/QpCustom.h"
#include "comm/QpEraseMem.h"
#include "comm/QpFndInf.h"
#include "comm/QpGetBlk.h"
#include "comm/QpGetFirstEmpty.h"
#include "comm/QpGetStat.h"
#include "comm/QpGetStr.h"
#include "comm/QpGetWrd.h"
#include "comm/QpInstance.h"
#include "comm/QpLogin.h"
#include "comm/QpOneAdr.h"
#include "comm/QpRegister.h"
#include "comm/QpSetBit.h"
#include "comm/QpSetBlk.h"
#include "comm/QpSetStr.h"
#include "comm/QpSetWrd.h"
#include "comm/QpSimple.h"
#include "tests/support/RecordActor.h"
#include "kernel/MsgTools.h"
#include "kernel/MxMLib20.h"
#include "tests/support/ExpectError.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vo;

namespace {

// Bytes from "10 34 12 00".
MyAnsiString Hex(const std::string& Text) {
    // The spaces are dropped first and the digits then read in pairs, so "10 34" becomes "1034"
    // and gives the bytes 0x10 and 0x34. Grouping is free, since only the order of the digits
    // counts.
    MyAnsiString out;
    std::string digits;
    for (char c : Text)
        if (c != ' ')
            digits.push_back(c);
    // The test i + 1 < size() keeps an empty text from entering the loop and leaves a single last
    // digit unread.
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Writes bytes the way the tables below spell them: upper case, one space between bytes, none at
// the ends, and "" for no bytes. Expected texts must keep to that form, because they are compared
// as strings.
std::string ToHex(const MyAnsiString& Bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The loop variable is unsigned so that c >> 4 stays within 0..15. With a signed char, 0x89
    // would be negative and index in front of the table.
    for (unsigned char c : Bytes) {
        if (!out.empty())
            out.push_back(' ');
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

using vo::test::TRecordActor;

// A test puts a record into Actor through a pattern, takes the frame from Request(), hands a reply
// to Answer() and then asks the pattern's getters about the same record. Each test starts with a
// fresh client, service and actor.
class PatternTest : public ::testing::Test {
protected:
    void SetUp() override {
        MxEnsureMessaging();
        // The patterns need their ids before any record is put, as Request() and Answer() use the
        // id as the message's command. A second registration on the same client throws, so a test
        // must not repeat this.
        RegisterOvraPatterns(*Client);
        Service.SetPortHandle(3);
        // Default widths: addresses of 4 bytes and data words of 2. Tests that depend on other
        // widths call SetFacts again before they put a record.
        SetFacts(4, 2);
    }

    // Stands in for a login: it gives the service the widths and buffer size and marks the device
    // online. The online flag matters to GetMaxSize, which throws without it even when the facts
    // are set.
    void SetFacts(uint8_t A, uint8_t D, uint8_t MaxBuffer = 255, uint8_t Increment = 1) {
        TOvraLoginFacts f;
        f.ProtocolVersion = 0x41;
        f.AddrFieldSize = A;
        f.DataFieldSize = D;
        f.AddrIncrement = Increment;
        f.MaxBufferSize = MaxBuffer;
        Service.SetLoginFacts(f);
        Service.SetDeviceOnline(true);
    }

    // The frame the server would send for the current record (command byte
    // first), read back out of the request message.
    MyAnsiString Request() {
        // The message is read in the order it was written: the pattern id as the command text, the
        // port handle, then the frame as a string. Reading in another order would take one field
        // for another.
        TMessageWriter w;
        w.CreateMessage();
        Client->PutRequestData(Actor, w);
        TMxMessagePtr m(w.GetItem());
        TMessageReader r;
        r.SetItem(m.get());
        EXPECT_EQ(MsgTextToInt(r.GetCommand()), Actor.GetHeader().OvraPat);
        EXPECT_EQ(MsgGetInt(r), Service.PortHandle());
        MyAnsiString frame = MsgGetStr(r);
        // The message belongs to m and the reader only borrowed it through m.get(), so the reader
        // lets go of it before both leave scope.
        r.SetItem(nullptr);
        return frame;
    }

    // Hands Answer to the current record as the server's reply record does:
    // the result is the answer's second byte (or Result when given), and the
    // frame comes along for results below 0x80 and for 0xA4. Returns the
    // record's result.
    uint8_t Answer(const MyAnsiString& Frame, int Result = -1) {
        // With no Result given, "10 C3" yields 0xC3, and a frame too short to have a second byte
        // yields 0. Passing Result explicitly lets a test pair a result with a frame that does not
        // carry it, such as 0xB2 with an empty frame.
        if (Result < 0)
            Result = Frame.size() >= 2 ? static_cast<uint8_t>(Frame[1]) : 0;
        TMessageWriter w;
        w.CreateMessage();
        w.PutCommand(MsgIntToText(Actor.GetHeader().OvraPat));
        MsgPutInt(w, Result);
        // For a result such as 0xC3 the record ends after the number, and the bytes in Frame never
        // reach the client.
        if (Result < 0x80 || Result == 0xA4)
            MsgPutStr(w, Frame);
        TMxMessagePtr m(w.GetItem());
        TMessageReader r;
        r.SetItem(m.get());
        Client->GetResponseData(r, Actor);
        r.SetItem(nullptr);
        // This may differ from the Result sent: a pattern that finds the frame too short for its
        // fields turns a 0 into OvraResBadReply.
        return Actor.GetResult();
    }

    // Client is declared before Actor because Actor is constructed from *Client, and members are
    // built in order of declaration and destroyed in reverse.
    std::unique_ptr<TOvraClient> Client = std::make_unique<TOvraClient>();
    TOvraService Service;
    TRecordActor Actor{*Client};
};

// ------------------------------------------------------------------ words

TEST_F(PatternTest, GetWordRequestAndAnswer) {
    // Addresses go out low byte first in A bytes, so 0x1234 is "34 12 00" for 3 and "34 12 00 00"
    // for 4. Data comes back low byte first in D bytes and is widened without a sign: "FF FF"
    // gives 0xFFFF, not -1.
    struct {
        uint8_t A, D;
        int32_t Address;
        const char* Request;
        const char* Answer;
        uint8_t Result;
        int32_t Data; // after the answer (0 = as put)
    } cases[] = {
        {3, 2, 0x1234, "10 34 12 00", "10 00 78 56", 0, 0x5678},
        {4, 2, 0x1234, "10 34 12 00 00", "10 00 78 56", 0, 0x5678},
        {4, 2, static_cast<int32_t>(0x89ABCDEF), "10 EF CD AB 89", "10 00 FF FF", 0, 0xFFFF},
        {3, 4, 0x00ABCDEF, "10 EF CD AB", "10 00 01 02 03 04", 0, 0x04030201},
        {4, 1, 7, "10 07 00 00 00", "10 00 9A", 0, 0x9A},
        {3, 2, 0x10, "10 10 00 00", "10 05 78 56", 0x05, 0}, // drive status: no data taken
        {3, 2, 0x10, "10 10 00 00", "10 A4 78 56", 0xA4, 0}, // 0xA4: only the custom kind takes data
        {3, 2, 0x10, "10 10 00 00", "10 C3", 0xC3, 0}, // error, no frame
        {3, 2, 0x10, "10 10 00 00", "10 00 78", OvraResBadReply, 0}, // one byte of a word
        {4, 4, 0x10, "10 10 00 00 00", "10 00 01 02 03", OvraResBadReply, 0},
        {3, 2, 0x10, "10 10 00 00", "10 00", OvraResBadReply, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Request) + " / " + c.Answer);
        SetFacts(c.A, c.D);
        TGetWordPattern p(&Service, 0x10);
        // Put adds a record instead of replacing the last one, so the actor is emptied before each
        // round.
        Actor.Clear();
        // The user value 77 appears nowhere in the request bytes. It stays in the record and is
        // read back after the answer.
        p.Put(Actor, c.Address, 77);
        EXPECT_EQ(ToHex(Request()), c.Request);
        EXPECT_EQ(Answer(Hex(c.Answer)), c.Result);
        EXPECT_EQ(p.GetData(Actor), c.Data);
        // The address must still be the one put, whether the answer was taken, refused or an
        // error.
        EXPECT_EQ(p.GetAddress(Actor), c.Address);
        EXPECT_EQ(Actor.GetUser(), 77);
    }
}

TEST_F(PatternTest, SetWordAndSetBitRequests) {
    // On the wire the mask stands before the data, although Put takes the data first. With widths
    // 4 and 2 the second text splits into 13, address "00 01 00 00", mask "03 00" and data "01
    // 00". Mask and data both take D bytes.
    struct {
        uint8_t A, D;
        const char* SetWord; // address 0x100, data 0x0001
        const char* SetBit; // address 0x100, data 0x0001, mask 0x0003
    } cases[] = {
        {4, 2, "11 00 01 00 00 01 00", "13 00 01 00 00 03 00 01 00"},
        {3, 2, "11 00 01 00 01 00", "13 00 01 00 03 00 01 00"},
        {3, 4, "11 00 01 00 01 00 00 00", "13 00 01 00 03 00 00 00 01 00 00 00"},
        {4, 1, "11 00 01 00 00 01", "13 00 01 00 00 03 01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.SetWord);
        SetFacts(c.A, c.D);
        TSetWordPattern w(&Service, 0x11);
        TSetBitPattern b(&Service, 0x13);
        Actor.Clear();
        w.Put(Actor, 0x100, 0x0001, 0);
        EXPECT_EQ(ToHex(Request()), c.SetWord);
        EXPECT_EQ(Answer(Hex("11 00")), 0);
        EXPECT_EQ(w.GetData(Actor), 1);
        Actor.Clear();
        b.Put(Actor, 0x100, 0x0001, 0x0003, 0);
        EXPECT_EQ(ToHex(Request()), c.SetBit);
        // After the error 0xC3 the mask, data and address must read back as they were put.
        EXPECT_EQ(Answer(Hex("13 C3")), 0xC3);
        EXPECT_EQ(b.GetMask(Actor), 3);
        EXPECT_EQ(b.GetData(Actor), 1);
        EXPECT_EQ(b.GetAddress(Actor), 0x100);
    }
    // A word wider than D is sent as its low D bytes; a status below 0x80
    // comes back as the result.
    SetFacts(3, 2);
    TSetWordPattern flash(&Service, 0x12);
    Actor.Clear();
    // With D = 2 only 0x5678 of 0x12345678 is sent, as "78 56", after the three address bytes "00
    // 02 00".
    flash.Put(Actor, 0x200, 0x12345678, 0);
    EXPECT_EQ(ToHex(Request()), "12 00 02 00 78 56");
    EXPECT_EQ(Answer(Hex("12 04")), 0x04);
    // A status answer without its result byte is refused.
    EXPECT_EQ(Answer(Hex("12"), 0), OvraResBadReply);
}

// ------------------------------------------------------------------ blocks

TEST_F(PatternTest, GetBlockTakesExactlyItsSize) {
    // The request ends with the size as one byte after the address. The answer must hold exactly
    // that many bytes behind its command and result bytes, so a size of 0 is satisfied by "30 00"
    // alone. For any result other than 0 the data reads back empty.
    struct {
        uint8_t A;
        uint8_t Size;
        const char* Request;
        const char* Answer;
        uint8_t Result;
        const char* Data;
    } cases[] = {
        {3, 4, "30 00 20 00 04", "30 00 01 02 03 04", 0, "01 02 03 04"},
        {4, 4, "30 00 20 00 00 04", "30 00 01 02 03 04", 0, "01 02 03 04"},
        {4, 0, "30 00 20 00 00 00", "30 00", 0, ""},
        {3, 4, "30 00 20 00 04", "30 00 01 02 03", OvraResBadReply, ""}, // a short block is no block
        {3, 4, "30 00 20 00 04", "30 05 01 02 03 04", 0x05, ""},
        {3, 4, "30 00 20 00 04", "30 A4 01 02 03 04", 0xA4, ""},
        {3, 4, "30 00 20 00 04", "30 C2", 0xC2, ""},
        // A longer answer answers another request: no first bytes of it.
        {3, 2, "30 00 20 00 02", "30 00 01 02 03 04", OvraResBadReply, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Request) + " / " + c.Answer);
        SetFacts(c.A, 2);
        TGetBlockPattern p(&Service, 0x30);
        Actor.Clear();
        p.Put(Actor, 0x2000, c.Size, 0);
        EXPECT_EQ(ToHex(Request()), c.Request);
        EXPECT_EQ(Answer(Hex(c.Answer)), c.Result);
        EXPECT_EQ(ToHex(p.GetData(Actor)), c.Data);
        // The size is the one asked for, not the number of bytes that came, so it holds after a
        // refused answer too.
        EXPECT_EQ(p.GetSize(Actor), c.Size);
    }
    // 252 bytes, the largest block of a 255-byte buffer.
    SetFacts(4, 2);
    TGetBlockPattern p(&Service, 0x36);
    MyAnsiString big;
    // Multiplying by 7 and keeping the low byte gives 252 different values, as 7 is odd. A lost,
    // doubled or shifted byte therefore shows in the comparison.
    for (int i = 0; i < 252; ++i)
        big.push_back(static_cast<char>(i * 7));
    Actor.Clear();
    p.Put(Actor, 0x01000000, 252, 0);
    // The size 252 is the last byte, FC. The answer to it is 254 bytes long with its command and
    // result bytes.
    EXPECT_EQ(ToHex(Request()), "36 00 00 00 01 FC");
    EXPECT_EQ(Answer(Hex("36 00") + big), 0);
    EXPECT_EQ(p.GetData(Actor), big);
}

// Unlike the block read, the request has no size byte: whatever follows the address is data. The
// 0x00 inside the data checks that the bytes are counted and not taken as a terminated text.
TEST_F(PatternTest, SetBlockSendsTheBytesAfterTheAddress) {
    SetFacts(3, 2);
    TSetBlockPattern p(&Service, 0x31);
    p.Put(Actor, 0x123456, Hex("AA BB 00 CC"), 5);
    EXPECT_EQ(ToHex(Request()), "31 56 34 12 AA BB 00 CC");
    EXPECT_EQ(p.GetSize(Actor), 4);
    EXPECT_EQ(Answer(Hex("31 00")), 0);
    EXPECT_EQ(ToHex(p.GetData(Actor)), "AA BB 00 CC");

    SetFacts(4, 2);
    TSetBlockPattern enc(&Service, 0x37);
    Actor.Clear();
    enc.Put(Actor, 0x01000010, Hex("01 02"), 0);
    EXPECT_EQ(ToHex(Request()), "37 10 00 00 01 01 02");
    EXPECT_EQ(Answer(Hex("37 C4")), 0xC4);

    // 255 bytes are a short string; 256 are refused, nothing is cut off.
    Actor.Clear();
    enc.Put(Actor, 0, MyAnsiString(255, 'x'), 0);
    // Only the stored size is looked at here; no frame is built from the 255 bytes.
    EXPECT_EQ(enc.GetSize(Actor), 255);
    test::ExpectError([&] { enc.Put(Actor, 0, MyAnsiString(256, 'x'), 0); }, "TSetBlockPattern.Put: data of 256 bytes is longer than 255 bytes");
    // The refused Put left no record behind, so the one with 255 bytes is still alone.
    EXPECT_EQ(Actor.GetCount(), 1);
}

// The values follow from the buffer size less the overhead, rounded down to whole data words. A
// read loses 2 bytes for command and result; a write loses 1 for the command plus A for the
// address. For 255, 3, 4 the read has 253 left, giving 252, and the write has 251, giving 248.
// Where nothing is left, or D is 0, the result is 0 and not a negative number or a division by
// zero.
TEST_F(PatternTest, GetMaxSizeFromTheLoginFacts) {
    struct {
        uint8_t MaxBuffer, A, D;
        int32_t Get, Set;
    } cases[] = {
        {64, 3, 2, 62, 60},
        {64, 3, 4, 60, 60},
        {255, 3, 2, 252, 250},
        {255, 4, 2, 252, 250},
        {255, 4, 4, 252, 248},
        {255, 3, 4, 252, 248},
        {255, 3, 1, 253, 251},
        {128, 3, 2, 126, 124},
        {255, 4, 0, 0, 0}, // a data size of 0 from a malformed login answer
        {0, 4, 2, 0, 0},
        {2, 4, 2, 0, 0},
        {5, 4, 2, 2, 0},
        {6, 4, 2, 4, 0},
    };
    // Both patterns are built once, ahead of the loop, so the table also checks that the sizes are
    // worked out from the service's facts at each call and not kept from construction.
    TGetBlockPattern get(&Service, 0x30);
    TSetBlockPattern set(&Service, 0x31);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.MaxBuffer) + " " + std::to_string(c.A) + " " + std::to_string(c.D));
        SetFacts(c.A, c.D, c.MaxBuffer);
        EXPECT_EQ(get.GetMaxSize(), c.Get);
        EXPECT_EQ(set.GetMaxSize(), c.Set);
    }
    // The facts of the last case are still set; being offline alone is enough to make the call
    // throw. A pattern without a service throws as well.
    Service.SetDeviceOnline(false);
    test::ExpectError([&] { get.GetMaxSize(); }, "TGetBlockPattern.GetMaxSize: service is not online");
    EXPECT_THROW(set.GetMaxSize(), Exception);
    TSetBlockPattern orphan(nullptr, 0x31);
    EXPECT_THROW(orphan.GetMaxSize(), Exception);
}

TEST_F(PatternTest, CopyBlockAndFirstEmpty) {
    // The copy request holds two addresses of A bytes and a size that takes two bytes at either
    // width: 300 is 0x012C, sent as "2C 01". With A = 3 the top byte of an address is not sent, so
    // 0x01000200 goes out as "00 02 00" and the answer's address comes back as 0x000800.
    struct {
        uint8_t A;
        const char* Copy; // RAM 0x1000, flash 0x01000200, 300 bytes
        const char* FirstEmpty; // 0x01000000 .. 0x01040000
        const char* Answer;
        int32_t Data;
    } cases[] = {
        {4, "33 00 10 00 00 00 02 00 01 2C 01", "26 00 00 00 01 00 00 04 01", "26 00 00 08 00 01", 0x01000800},
        {3, "33 00 10 00 00 02 00 2C 01", "26 00 00 00 00 00 04", "26 00 00 08 00", 0x000800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Copy);
        SetFacts(c.A, 2);
        TCopyBlockPattern copy(&Service, 0x33);
        TGetFirstEmptyPattern first(&Service, 0x26);
        Actor.Clear();
        copy.Put(Actor, 0x1000, 0x01000200, 300, 0);
        EXPECT_EQ(ToHex(Request()), c.Copy);
        EXPECT_EQ(Answer(Hex("33 00")), 0);
        EXPECT_EQ(copy.GetSize(Actor), 300);
        Actor.Clear();
        first.Put(Actor, 0x01000000, 0x01040000, 0);
        EXPECT_EQ(ToHex(Request()), c.FirstEmpty);
        EXPECT_EQ(Answer(Hex(c.Answer)), 0);
        EXPECT_EQ(first.GetData(Actor), c.Data);
        // The record keeps the full end address even when only its low three bytes were sent.
        EXPECT_EQ(first.GetEndAddr(Actor), 0x01040000);
        // Answers too short for the address, and an error.
        EXPECT_EQ(Answer(Hex("26 00 00 08")), OvraResBadReply);
        // An answer that is too short must leave the address decoded from the earlier one in
        // place.
        EXPECT_EQ(first.GetData(Actor), c.Data);
        EXPECT_EQ(Answer(Hex("26 C3")), 0xC3);
    }
    // Sizes that two bytes cannot carry are refused.
    TCopyBlockPattern copy(&Service, 0x33);
    // The limits are tried from both sides: 0x10000 and -1 throw without adding a record, while
    // 0xFFFF, the largest two-byte value, passes and is the single record counted at the end.
    Actor.Clear();
    EXPECT_THROW(copy.Put(Actor, 0, 0, 0x10000, 0), Exception);
    EXPECT_THROW(copy.Put(Actor, 0, 0, -1, 0), Exception);
    copy.Put(Actor, 0, 0, 0xFFFF, 0);
    EXPECT_EQ(Actor.GetCount(), 1);
}

// ------------------------------------------------------------------ strings

TEST_F(PatternTest, GetStringTakesMaxSizeBytesAsTheyCome) {
    // The request ends with the maximum size in one byte, 32 being 0x20. The answer is expected to
    // fill that size completely; the string is not shortened to its text.
    SetFacts(3, 2);
    TGetStringPattern p(&Service, 0x34);
    p.Put(Actor, 0x2000, 32, 0);
    EXPECT_EQ(ToHex(Request()), "34 00 20 00 00 20");
    EXPECT_EQ(p.GetMaxSize(Actor), 32);
    // The length 5 is given explicitly because the literal has a zero inside and would otherwise
    // end after "AB". With the 27 zeros the answer reaches the 32 bytes asked for.
    const MyAnsiString text = MyAnsiString("AB\0CD", 5) + MyAnsiString(27, '\0');
    EXPECT_EQ(Answer(Hex("34 00") + text), 0);
    EXPECT_EQ(p.GetData(Actor), text); // no cut at the 0x00 byte

    SetFacts(4, 2);
    Actor.Clear();
    p.Put(Actor, 0x2000, 4, 0);
    EXPECT_EQ(ToHex(Request()), "34 00 20 00 00 00 04");
    // Three bytes for a maximum of four are refused, and no part of them may show up as data. The
    // same goes for the four bytes that come with 0xA4.
    EXPECT_EQ(Answer(Hex("34 00 41 42 43")), OvraResBadReply);
    EXPECT_EQ(p.GetData(Actor), "");
    EXPECT_EQ(Answer(Hex("34 A4 41 42 43 44")), 0xA4);
    EXPECT_EQ(p.GetData(Actor), "");
}

TEST_F(PatternTest, SetStringCutsToMaxSizeAndTerminates) {
    // The text is cut to MaxSize first and one 0x00 is added after it, so up to MaxSize + 1 bytes
    // follow the address: "abcdef" with 4 gives "61 62 63 64 00". With a MaxSize of 0, or an empty
    // text, only the 0x00 is left.
    struct {
        uint8_t A, MaxSize;
        const char* Data;
        const char* Request;
    } cases[] = {
        {3, 4, "abcdef", "35 00 20 00 61 62 63 64 00"},
        {4, 4, "abcdef", "35 00 20 00 00 61 62 63 64 00"},
        {4, 10, "ab", "35 00 20 00 00 61 62 00"},
        {3, 0, "ab", "35 00 20 00 00"},
        {3, 8, "", "35 00 20 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Request);
        SetFacts(c.A, 2);
        TSetStringPattern p(&Service, 0x35);
        Actor.Clear();
        p.Put(Actor, 0x2000, c.MaxSize, c.Data, 0);
        EXPECT_EQ(ToHex(Request()), c.Request);
        EXPECT_EQ(p.GetMaxSize(Actor), c.MaxSize);
        EXPECT_EQ(Answer(Hex("35 00")), 0);
    }
}

// ------------------------------------------------------------------ custom

TEST_F(PatternTest, CustomKeepsTheAnswerForStatusesAndA4) {
    // The response is the answer without its command and result bytes, so "88 A4 10 00 20" leaves
    // "10 00 20". An answer with nothing after the result byte is valid and gives an empty
    // response.
    struct {
        const char* Answer;
        int Result; // -1: the answer's second byte
        uint8_t Expected;
        const char* Response;
    } cases[] = {
        {"88 00 10 00", -1, 0, "10 00"},
        {"88 00", -1, 0, ""},
        {"88 05 01 02", -1, 0x05, "01 02"}, // a drive status keeps its data
        {"88 A4 10 00 20", -1, 0xA4, "10 00 20"},
        {"88 C0", -1, 0xC0, ""},
        {"", 0xB2, 0xB2, ""}, // no answer: the response stays empty
        {"88", 0, OvraResBadReply, ""}, // no result byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Answer);
        TCustomPattern p(&Service, 0x88);
        Actor.Clear();
        p.Put(Actor, Hex("00 00 10"), 0);
        EXPECT_EQ(ToHex(Request()), "88 00 00 10");
        EXPECT_EQ(Answer(Hex(c.Answer), c.Result), c.Expected);
        EXPECT_EQ(ToHex(p.GetResponse(Actor)), c.Response);
        // The stored request is the caller's bytes without the command byte, and the answer does
        // not change it.
        EXPECT_EQ(ToHex(p.GetRequest(Actor)), "00 00 10");
    }
    // The address sizes do not matter; 255 request bytes pass, 256 are refused.
    SetFacts(3, 4);
    TCustomPattern blink(&Service, 0x05);
    Actor.Clear();
    blink.Put(Actor, Hex("FF FF 01"), 0);
    EXPECT_EQ(ToHex(Request()), "05 FF FF 01");
    blink.Put(Actor, MyAnsiString(255, 'r'), 0);
    // The limit of 255 applies to the caller's bytes; the command byte in front makes the frame
    // 256 long. This also shows that the latest Put is the current record, as the actor was not
    // cleared in between.
    EXPECT_EQ(Request().size(), 256u);
    EXPECT_THROW(blink.Put(Actor, MyAnsiString(256, 'r'), 0), Exception);
    // Two Puts were accepted and the third threw before adding anything.
    EXPECT_EQ(Actor.GetCount(), 2);
}

// ------------------------------------------------------------------ info, status

TEST_F(PatternTest, FindInfoReadsNodeAddressTypeAndSize) {
    // Behind the result byte the answer holds the node address in A bytes, the type in one and the
    // size in two, low byte first: "80 80 00 05 34 12" is 0x8080, 5 and 0x1234 for A = 3. That
    // takes 8 bytes in all for A = 3 and 9 for A = 4. On an error or a short answer the address
    // stays the 0x8000 put, and type and size stay 0.
    struct {
        uint8_t A;
        const char* Request;
        const char* Answer;
        uint8_t Result;
        int32_t NodeAddr;
        uint8_t NodeType;
        uint16_t NodeSize;
    } cases[] = {
        {4, "25 00 80 00 00 00", "25 00 80 80 00 00 00 9E 00", 0, 0x8080, 0, 0x9E},
        {3, "25 00 80 00 00", "25 00 80 80 00 05 34 12", 0, 0x8080, 5, 0x1234},
        {4, "25 00 80 00 00 00", "25 C7", 0xC7, 0x8000, 0, 0},
        {4, "25 00 80 00 00 00", "25 00 80 80 00 00 00 9E", OvraResBadReply, 0x8000, 0, 0},
        {3, "25 00 80 00 00", "25 00 80 80 00 05", OvraResBadReply, 0x8000, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Answer);
        SetFacts(c.A, 2);
        TFindInfoPattern p(&Service, 0x25);
        Actor.Clear();
        p.Put(Actor, 0x8000, 0, 0);
        EXPECT_EQ(ToHex(Request()), c.Request);
        EXPECT_EQ(Answer(Hex(c.Answer)), c.Result);
        EXPECT_EQ(p.GetNodeAddr(Actor), c.NodeAddr);
        EXPECT_EQ(p.GetNodeType(Actor), c.NodeType);
        EXPECT_EQ(p.GetNodeSize(Actor), c.NodeSize);
    }
}

TEST_F(PatternTest, GetStatusReadsFourWords) {
    // Neither request nor answer depends on the address size. The answer is four two-byte words,
    // low byte first: "38 C0" is 0xC038 and "39 30" is 0x3039.
    for (uint8_t a : {3, 4}) {
        SetFacts(a, 2);
        TGetStatusPattern p(&Service, 0x03);
        Actor.Clear();
        p.Put(Actor, 0x01, 0);
        EXPECT_EQ(ToHex(Request()), "03 01");
        EXPECT_EQ(Answer(Hex("03 00 38 C0 39 30 01 00 41 10")), 0);
        EXPECT_EQ(p.GetStatus(Actor), 0xC038);
        EXPECT_EQ(p.GetSerNbrLow(Actor), 0x3039);
        EXPECT_EQ(p.GetSerNbrHigh(Actor), 0x0001);
        EXPECT_EQ(p.GetPartNbr(Actor), 0x1041);
        EXPECT_EQ(p.GetIdent(Actor), 1);
    }
    TGetStatusPattern p(&Service, 0x03);
    Actor.Clear();
    p.Put(Actor, 0x01, 0);
    EXPECT_EQ(Answer(Hex("03 00 38 C0 39 30 01 00 41")), OvraResBadReply);
    // The answer lacks just its last byte. The status word in it is complete, yet it must not be
    // taken: a refused answer fills no field.
    EXPECT_EQ(p.GetStatus(Actor), 0);
    EXPECT_EQ(Answer(Hex("03 B3")), 0xB3);
}

// ------------------------------------------------------------------ actions

TEST_F(PatternTest, ActionsWithoutAnswerFields) {
    // The three requests differ in what follows the command byte: nothing, an address of A bytes,
    // or a single option byte. The command and option bytes must come out the same for both
    // address sizes.
    for (uint8_t a : {3, 4}) {
        SCOPED_TRACE(int(a));
        SetFacts(a, 2);
        TSimplePattern start(&Service, 0x20);
        TAddrActionPattern erase(&Service, 0x23);
        TByteActionPattern reboot(&Service, 0x22);
        Actor.Clear();
        start.Put(Actor, 1);
        EXPECT_EQ(ToHex(Request()), "20");
        EXPECT_EQ(Answer(Hex("20 00")), 0);
        // One record can be answered more than once; the later result replaces the earlier one.
        EXPECT_EQ(Answer(Hex("20 C6")), 0xC6);
        Actor.Clear();
        erase.Put(Actor, 0x01001000, 2);
        EXPECT_EQ(ToHex(Request()), a == 4 ? "23 00 10 00 01" : "23 00 10 00");
        EXPECT_EQ(Answer(Hex("23 00")), 0);
        // With A = 3 the top byte of 0x01001000 was not sent, but the record still holds the whole
        // address.
        EXPECT_EQ(erase.GetAddress(Actor), 0x01001000);
        Actor.Clear();
        reboot.Put(Actor, 0x5A, 3);
        EXPECT_EQ(ToHex(Request()), "22 5A");
        // A status of 1 with a further byte behind it is still passed on as the result; the extra
        // byte does not make the answer bad.
        EXPECT_EQ(Answer(Hex("22 01 03"), 0x01), 0x01);
        EXPECT_EQ(reboot.GetOption(Actor), 0x5A);
        EXPECT_EQ(Actor.GetUser(), 3);
    }
}

TEST_F(PatternTest, SubCommandsReadACountedAnswer) {
    // The last constructor argument is a sub-command that goes out right after the command byte,
    // and an instance pattern adds its instance byte: "88 10 01". Answers carry a count after the
    // result byte and then the data, so "88 00 03 61 62 63" is three bytes, "abc".
    TInstancePattern treeName(&Service, 0x88, 0x10);
    TInstancePattern clear(&Service, 0x89, 0x06);
    TEraseMemPattern eraseMem(&Service, 0x89, 0x0A);
    TCurvePattern curveSave(&Service, 0x90, 0x0D);
    TCurvePattern tableSave(&Service, 0x94, 0x08);

    treeName.Put(Actor, 1, 0);
    EXPECT_EQ(ToHex(Request()), "88 10 01");
    EXPECT_EQ(Answer(Hex("88 00 03 61 62 63")), 0);
    EXPECT_EQ(treeName.GetData(Actor), "abc");
    EXPECT_EQ(treeName.GetSubID(Actor), 0x10);
    EXPECT_EQ(treeName.GetInstance(Actor), 1);
    // More bytes than counted are not data; fewer are refused.
    EXPECT_EQ(Answer(Hex("88 00 02 61 62 63")), 0);
    EXPECT_EQ(treeName.GetData(Actor), "ab");
    EXPECT_EQ(Answer(Hex("88 00 04 61 62 63")), OvraResBadReply);
    // The count of 4 promised more than came, so the answer is refused and the "ab" of the one
    // before stays.
    EXPECT_EQ(treeName.GetData(Actor), "ab");
    EXPECT_EQ(Answer(Hex("88 00")), OvraResBadReply);
    // A status without a count byte is a status.
    EXPECT_EQ(Answer(Hex("88 05")), 0x05);
    EXPECT_EQ(Answer(Hex("88 C2")), 0xC2);

    // The Put calls take different arguments, as only the instance pattern has an instance number,
    // so each case wraps its own in a function. The lambdas hold references to the patterns and to
    // this fixture.
    struct {
        std::function<void()> Put;
        const char* Request;
        const char* Answer;
    } cases[] = {
        {[&] { clear.Put(Actor, 2, 0); }, "89 06 02", "89 00 00"},
        {[&] { eraseMem.Put(Actor, 0); }, "89 0A", "89 00 00"},
        {[&] { curveSave.Put(Actor, 0); }, "90 0D", "90 00 01 07"},
        {[&] { tableSave.Put(Actor, 0); }, "94 08", "94 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Request);
        for (uint8_t a : {3, 4}) {
            SetFacts(a, 2);
            Actor.Clear();
            c.Put();
            EXPECT_EQ(ToHex(Request()), c.Request);
            EXPECT_EQ(Answer(Hex(c.Answer)), 0);
        }
    }
    // The actor still holds the record of the last case, so these two checks depend on the
    // tableSave entry standing last in the table. Its answer counts zero bytes, hence the empty
    // data.
    EXPECT_EQ(ToHex(tableSave.GetData(Actor)), "");
    EXPECT_EQ(tableSave.GetSubID(Actor), 0x08);
}

// ------------------------------------------------------------------ login

MyAnsiString LoginAnswer(uint8_t A, uint8_t D, uint8_t MaxBuffer, uint32_t FlashBase, const MyAnsiString& Name) {
    // Builds an answer from the command and result bytes, the version 0x41, both widths, an
    // increment of 1, the buffer size, eight fixed bytes, the flash base in A bytes and a 16-byte
    // name. The widths are not checked here, so callers can ask for malformed ones.
    MyAnsiString f = Hex("01 00 41");
    f.push_back(static_cast<char>(A));
    f.push_back(static_cast<char>(D));
    f.push_back(1);
    f.push_back(static_cast<char>(MaxBuffer));
    // The login test reads these back low byte first as 0x21, 0x0410, 0x0102 and 3.
    f += Hex("21 00 10 04 02 01 03 00");
    // An A of 5 is used by the malformed cases; the test i < 4 then sends 0 for the fifth byte,
    // because shifting a 32-bit value by 32 is undefined. With A = 3 the top byte is left out:
    // 0x01020304 becomes "04 03 02".
    for (int i = 0; i < A; ++i)
        f.push_back(static_cast<char>(i < 4 ? (FlashBase >> (8 * i)) & 0xFF : 0));
    MyAnsiString name = Name;
    // The field is 16 bytes whatever the name: shorter names are filled with zeros and longer ones
    // cut.
    name.resize(16, '\0');
    return f + name;
}

TEST_F(PatternTest, LoginAnswerFollowsItsOwnAddressSize) {
    for (uint8_t a : {3, 4}) {
        SCOPED_TRACE(int(a));
        Service.SetDeviceOnline(false);
        // SetUp left the widths 4 and 2 in the service. Unless they are cleared, the round with 4
        // would also pass for a decoder that took the width from there instead of from the answer.
        Service.SetLoginFacts({}); // before the first login: no widths yet
        TLoginPattern p(&Service, 0x01);
        Actor.Clear();
        p.Put(Actor, "secret", 0);
        // The password follows the command byte directly, with neither a length nor a terminator.
        EXPECT_EQ(Request(), "\x01secret");
        const MyAnsiString answer = LoginAnswer(a, 2, 128, 0x01020304, "VX-SIM");
        // The sum is 34 bytes for A = 3 and 35 for A = 4.
        EXPECT_EQ(answer.size(), 2u + 5 + 8 + a + 16);
        EXPECT_EQ(Answer(answer), 0);
        const TLoginData d = p.Get(Actor);
        EXPECT_EQ(d.ProtocolVersion, 0x41);
        EXPECT_EQ(d.AddrFieldSize, a);
        EXPECT_EQ(d.DataFieldSize, 2);
        EXPECT_EQ(d.AddrIncrement, 1);
        EXPECT_EQ(d.MaxBufferSize, 128);
        EXPECT_EQ(d.ProcessorType, 0x21);
        EXPECT_EQ(d.DeviceType, 0x0410);
        EXPECT_EQ(d.DeviceVersion, 0x0102);
        EXPECT_EQ(d.FlashType, 3);
        EXPECT_EQ(d.FlashBaseAddr, a == 4 ? 0x01020304 : 0x020304);
        EXPECT_EQ(d.DeviceString, MyAnsiString("VX-SIM") + MyAnsiString(10, '\0')); // all 16 bytes
        const TOvraLoginFacts f = TLoginPattern::ToLoginFacts(d);
        EXPECT_EQ(f.AddrFieldSize, a);
        EXPECT_EQ(f.MaxBufferSize, 128);
        // One byte of the device string missing.
        EXPECT_EQ(Answer(answer.substr(0, answer.size() - 1)), OvraResBadReply);
    }
}

TEST_F(PatternTest, LoginPasswordAndMalformedAnswers) {
    TLoginPattern p(&Service, 0x01);
    p.Put(Actor, "", 0);
    EXPECT_EQ(ToHex(Request()), "01");
    Actor.Clear();
    p.Put(Actor, "0123456789abcdefXYZ", 0); // 19 bytes: the first 16 are kept
    // The literal is split after "\x01" because a hex escape takes in every hex digit that
    // follows, and here the password starts with such digits.
    EXPECT_EQ(Request(), "\x01"
                         "0123456789abcdef");

    // In the three built answers only a width is wrong: a data size of 0, or an address size of 0
    // or 5. They are as long as their own widths demand, so the refusal comes from the width
    // itself.
    struct {
        MyAnsiString Answer;
        uint8_t Result;
    } cases[] = {
        {LoginAnswer(4, 0, 255, 0, "X"), OvraResBadReply}, // no data width: no block size
        {LoginAnswer(0, 2, 255, 0, "X"), OvraResBadReply},
        {LoginAnswer(5, 2, 255, 0, "X"), OvraResBadReply},
        {Hex("01 00 41 04 02"), OvraResBadReply},
        {Hex("01 B3"), 0xB3},
        {Hex("01 C2"), 0xC2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToHex(c.Answer));
        EXPECT_EQ(Answer(c.Answer), c.Result);
        // The buffer size of 255 in a refused answer must not reach the record either; both fields
        // stay 0 through all the cases, which share one record.
        EXPECT_EQ(p.GetDataFieldSize(Actor), 0);
        EXPECT_EQ(p.GetMaxBufferSize(Actor), 0);
    }
}

// ------------------------------------------------------------------ records

TEST_F(PatternTest, GettersRefuseRecordsOfOtherPatternsCommandsAndDrives) {
    // Each pattern here differs from the record's own in one respect: flash in the command byte,
    // otherDrive in the service, get in the class, and updateList further down only in the
    // sub-command. Any one difference must be enough for a getter to refuse the record.
    TSetWordPattern memory(&Service, 0x11);
    TSetWordPattern flash(&Service, 0x12);
    TGetWordPattern get(&Service, 0x10);
    TOvraService other;
    TSetWordPattern otherDrive(&other, 0x11);
    TInstancePattern clearPar(&Service, 0x89, 0x06);
    TInstancePattern updateList(&Service, 0x89, 0x07);

    memory.Put(Actor, 1, 2, 0);
    EXPECT_EQ(memory.GetData(Actor), 2);
    auto expectHeaderError = [](const std::function<void()>& F, const char* Text) {
        test::ExpectError([&] { F(); }, Text);
    };
    expectHeaderError([&] { flash.GetData(Actor); }, "TSetWordPattern.Get: error in record header");
    expectHeaderError([&] { otherDrive.GetAddress(Actor); }, "TSetWordPattern.Get: error in record header");
    EXPECT_THROW(get.GetData(Actor), Exception); // a record of another kind

    Actor.Clear();
    clearPar.Put(Actor, 1, 0);
    EXPECT_EQ(clearPar.GetInstance(Actor), 1);
    expectHeaderError([&] { updateList.GetData(Actor); }, "TInstancePattern.Get: error in record header");
}

TEST_F(PatternTest, RegistrationGivesTheFixedIds) {
    // The position in this list is the id less one. The id is the command of the request and reply
    // messages, so a changed registration order would change what the messages say.
    const char* names[] = {"TLoginPattern", "TGetWordPattern", "TSetWordPattern", "TGetBlockPattern",
                           "TSetBlockPattern", "TSimplePattern", "TAddrActionPattern", "TGetStringPattern",
                           "TSetStringPattern", "TCustomPattern", "TFindInfoPattern", "TGetStatusPattern",
                           "TSetBitPattern", "TInstancePattern", "TCopyBlockPattern", "TGetFirstEmptyPattern",
                           "TEraseMemPattern", "TCurvePattern", "TByteActionPattern"};
    ASSERT_EQ(Client->PatternCount(), 19);
    for (uint8_t id = 1; id <= 19; ++id) {
        EXPECT_EQ(Client->GetOvraPattern(id).ClassName(), names[id - 1]);
        EXPECT_EQ(Client->GetOvraPattern(id).GetPatternId(), id);
    }
    EXPECT_EQ(TSetBitPattern::Class().GetPatternId(), 13);
    EXPECT_THROW(Client->GetOvraPattern(20), Exception);
    EXPECT_THROW(RegisterOvraPatterns(*Client), Exception);
    // Registering one class twice is refused like registering the whole set twice, and the check
    // after it shows that the class keeps its id 18 instead of getting a new one.
    EXPECT_THROW(Client->RegisterOvraPattern(TCurvePattern::Class()), Exception);
    EXPECT_EQ(TCurvePattern::Class().GetPatternId(), 18);

    // A record names its class, command and user in its header.
    TCurvePattern curve(&Service, 0x94, 0x08);
    // The user value is signed and must come back from the header as -5.
    curve.Put(Actor, -5);
    const TServiceRecordHeader h = Actor.GetHeader();
    EXPECT_EQ(h.OvraPat, 18);
    EXPECT_EQ(h.OvraIdt, 0x94);
    EXPECT_EQ(h.OvraRes, 0);
    EXPECT_EQ(h.OvraUsr, -5);
    EXPECT_EQ(h.OvraSrv.Get(), &Service);
}

} // namespace
