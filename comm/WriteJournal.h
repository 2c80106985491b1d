#pragma once
// What a device wrote lately, so that writes a copied request undid can be
// read back and written again.
//
// A link that copies a request may bring a write to the drive a second time
// up to ProofCopyHorizonMs after it went, after a later write of the same
// word or parameter: the drive then holds the older value although the
// later write was reported done. No frame tells which request an answer
// belongs to, but the drive answers after it executes, so the surplus
// answer of such a copy shows that a request of its command was executed
// once more than sent. TWriteJournal keeps the writes sent within the copy
// time and what the drive should hold after them (the last value the drive
// took); on a surplus answer of a change it names what to read back:
// every word, block and parameter a request of that command wrote within
// the copy time with another value than the one the drive should hold now
// (a copy of a write of that value changes nothing). Where the drive holds
// another value, the value it should hold is written again (TRedo). What
// cannot be written again (a command, a flash write or erase, a masked
// write, a write that starts an action) is named with what the drive holds
// where a read shows it.
//
// TWriteCheck: the read that shows whether the drive holds what a write
// wrote; the server actor reads it back for a write whose answer it could
// not prove (the link copied answers into its window) and for the writes
// of a redo.
//
// The journal holds no lock and reads no clock: its device calls it under
// its own lock with the time of its answer clock.
#include "comm/AnswerRule.h"
#include "platform/AnsiString.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace vo {

// What the drive's login told of its telegrams: the widths of an address
// (A) and of a data word (D), the address step of a data word and the
// drive's frame buffer.
struct TDriveWidths {
    uint8_t AddrSize = 0;
    uint8_t DataSize = 0;
    uint8_t AddrIncrement = 0;
    uint8_t MaxBuffer = 0;
    bool Known() const { return AddrSize >= 1 && AddrSize <= 4 && DataSize >= 1 && MaxBuffer > AddrSize + 2; }
    // Bytes of drive memory per address (at least 1).
    uint32_t BytesPerAddress() const;
};

// A read that shows whether the drive holds what a write wrote.
struct TWriteCheck {
    MyAnsiString Read; // the read request
    TAnswerDataSize Size; // of its answer's data
    MyAnsiString Expected; // what the data of its answer must be
    // A parameter's value: the drive may give it in more bytes than were
    // written (zero bytes after it), or a text with the zero bytes of its
    // field.
    bool Padded = false;
    // Whether Answer (echo, status, data) gives the value expected.
    bool Holds(const MyAnsiString& Answer) const;
};

// The reads that show whether the drive holds what Write wrote: one for a
// memory word, block or string and for a parameter's RAM or ROM value, two
// for a parameter written to both. None for a request that has no read
// showing its effect (a command, a flash write, a masked write, a refused
// form) or where the widths are not known.
std::vector<TWriteCheck> WriteChecks(const MyAnsiString& Write, const TDriveWidths& Widths);

// A value as the notice of a redo shows it (the data of a check's answer,
// or a write's): a number of up to four bytes, little-endian ("1234h"),
// else its first bytes in hexadecimal.
MyAnsiString RedoValueText(const MyAnsiString& Data);

// Whether Request changes what the drive holds, so that the link bringing
// it twice may matter (not a read, a login or a logout).
bool RequestChangesDrive(const MyAnsiString& Request);

class TWriteJournal {
public:
    void SetWidths(const TDriveWidths& Widths) { FWidths = Widths; }
    const TDriveWidths& Widths() const { return FWidths; }

    // A request that changes the drive went out at NowMs (every send), for
    // the record Id (one id per record, any number unique to the device).
    // StartsAction: a write whose value starts something on the drive (it
    // is never written again).
    void Sent(uint64_t Id, const MyAnsiString& Request, int64_t NowMs, bool StartsAction = false);
    // The record's outcome is known (the server actor tells it by its
    // result): the drive took the write, refused it (it holds what it
    // held), or what it holds is not known. Ids not sent are ignored.
    enum class TOutcome : uint8_t { Done,
                                    Refused,
                                    Unknown };
    void Resolved(uint64_t Id, TOutcome Outcome);
    // The record's write was read back in a proven window (the answer of
    // its first read came at ReadStamp, a LinkStamp) and the drive held its
    // value: the writes left to its outcome by surplus answers that came
    // before it need no read of their own where it covered them.
    void ReadBack(uint64_t Id, uint64_t ReadStamp);
    // An answer of a change came at NowMs (received at Stamp, a LinkStamp)
    // that no request took: a request of its command may have been executed
    // once more.
    void ChangeAnswered(const MyAnsiString& Answer, int64_t NowMs, uint64_t Stamp = 0);
    // Work is waiting for TakeRedo (a surplus answer came, or a write left
    // for its own outcome has it now).
    bool RedoDue() const;

    // One piece of a redo: the reads that show whether the drive still
    // holds what it should, and the write that puts it there again (empty
    // for what cannot be written again: the reads only show what the drive
    // holds). What names it for the user ("word 100h", "parameter 1000h
    // (RAM)", "the flash erase at 01010000h").
    struct TRedo {
        MyAnsiString Write;
        std::vector<TWriteCheck> Checks;
        MyAnsiString What;
    };
    // The redo the surplus answers so far ask for, at NowMs. A word or
    // parameter with a write whose outcome is still open is left out (its
    // own check decides it) and looked at again once it is resolved.
    std::vector<TRedo> TakeRedo(int64_t NowMs);

    // For tests: writes remembered, words and parameters with a value
    // known.
    size_t Events() const { return FEvents.size(); }
    size_t KnownValues() const { return FMemory.size() + FParams.size(); }

private:
    enum class TState : uint8_t { Pending,
                                  Accepted,
                                  Refused,
                                  Unknown };
    using TParamKey = std::pair<uint16_t, uint8_t>; // UPID, 0 ROM / 1 RAM
    struct TEvent {
        uint64_t Id = 0;
        uint64_t Order = 0; // of its last send
        MyAnsiString Request;
        int64_t SentMs = 0;
        TState State = TState::Pending;
        bool StartsAction = false;
        // A memory write: its first byte (address times bytes per address)
        // and bytes; a parameter write: its keys and value.
        bool Memory = false;
        uint64_t First = 0;
        MyAnsiString Bytes;
        std::vector<TParamKey> Keys;
        uint8_t Command = 0;
    };
    // What the drive should hold: the value of the last write it took (of
    // the latest send), or not known (the latest write's outcome is not).
    struct TByte {
        bool Known = false;
        uint8_t Value = 0;
        uint64_t Order = 0; // the last send of the write that set it
        int64_t TouchedMs = 0; // the last send of any write of it
    };
    struct TParam {
        bool Known = false;
        MyAnsiString Value;
        uint8_t Command = 0x89; // of the write that put it (89h, or 16h)
        uint64_t Order = 0;
        int64_t TouchedMs = 0;
    };
    struct TTrigger {
        uint8_t Command = 0;
        int64_t AtMs = 0;
        uint64_t Stamp = 0;
    };
    // Reads the request into the event's targets; false for a request of
    // no known form (then it is a command: named, not written again).
    bool Targets(TEvent& E) const;
    void Prune(int64_t NowMs);
    // Whether a write still open touches what E wrote.
    bool MeetsPending(const TEvent& E) const;
    MyAnsiString Describe(const TEvent& E) const;

    TDriveWidths FWidths;
    std::deque<TEvent> FEvents; // by first send; within the copy time
    std::map<uint64_t, TByte> FMemory; // by byte (address times bytes per address)
    std::map<TParamKey, TParam> FParams;
    int64_t FValuesPrunedMs = INT64_MIN / 2; // when FMemory and FParams were last looked through
    std::vector<TTrigger> FTriggers;
    // Writes a redo left to the outcome of a write still open: by id, with
    // when the surplus answer came that asked for them.
    struct TRecheck {
        uint64_t Id = 0;
        uint64_t AskedStamp = 0;
    };
    std::vector<TRecheck> FRecheck;
    uint64_t FOrder = 0;
};

} // namespace vo
