#pragma once
// What a device wrote lately, so that what a copied request may have undone
// can be read back and told, and a setting a copy provably undid written
// again.
//
// A link that copies a request may bring a write to the drive a second time
// up to ProofCopyHorizonMs after it went, after a later write of the same
// word or parameter: the drive then holds the older value although the
// later write was reported done. No frame tells which request an answer
// belongs to, but the drive answers after it executes, so the surplus
// answer of such a copy (one that no send explains) shows that a request
// of its command was executed once more than sent. TWriteJournal keeps the
// writes sent within the copy time (each a range of bytes or a parameter,
// never a node per byte); on such an answer it names what a copy of an
// earlier request of that command could have changed: where a later write
// of the same place wrote another value.
//
// The program writes to a drive by itself only where it restores exactly
// what a copy provably undid (Restore): a parameter of a parameter tree (a
// setting, as TSettingCaption tells; nothing installed, nothing is one),
// whose check read shows exactly the value of an older write of it this
// device sent within the copy time and not the last one, when nothing that
// changes values by itself went to the drive since that older write (any
// other request that changes the drive: a command, a write of a variable
// or of memory, a login), no write of it is still open, and with the last
// value written, taken at the moment of writing. Everything else is read
// back where that is cheap and told, never written: variables, memory
// words, blocks and strings, masked writes and commands (named, with a
// read of what the drive holds where one shows it); flash writes are
// neither read (a read cannot tell a flash write executed twice from once)
// nor written: one sentence tells their count and addresses.
//
// A copy that reaches the drive within the copy time of its original is
// answered after the drive's answer time (the actor's wait for an answer,
// or what a "wait longer" answer of that command asked for), and the
// program takes that answer after its own lag (CopyAnswerLagMs): the
// writes such an answer may have undone are looked for that much further
// back than the copy time.
//
// TWriteCheck: the read that shows whether the drive holds what a write
// wrote; the server actor reads it back for a write whose answer it could
// not prove (the link copied answers into its window) and for the pieces
// of a redo.
//
// The journal holds no lock and reads no clock: its device calls it under
// its own lock with the time of its answer clock.
#include "comm/AnswerRule.h"
#include "platform/AnsiString.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace vo {

// How late after the drive answered the program may take the answer (its
// own lag: threads handing the frame on, a loaded machine), allowed for
// where the journal judges by the time it took an answer.
inline constexpr int64_t CopyAnswerLagMs = 1000;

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

// The value bytes a write carries: a parameter's after its UPID, a memory
// word's, block's or string's after its address; empty for any other.
MyAnsiString WrittenData(const MyAnsiString& Write, const TDriveWidths& Widths);

// A value as the notice of a redo shows it (the data of a check's answer,
// or a write's): a number of up to four bytes, little-endian ("1234h"),
// else its first bytes in hexadecimal.
MyAnsiString RedoValueText(const MyAnsiString& Data);

// What a redo's piece knows of its place besides its last value, to tell
// what a copy may have done there and nothing it cannot have done: the
// values older writes of it sent within the copy time before the answer
// that asked (a copy of one of them brings that value back), and the value
// the read-back of its last write found where that write ended failed,
// holding another value (already told with that write).
struct TRedoFacts {
    std::vector<MyAnsiString> Older;
    // The request between its last write and the read that found another
    // value (ReadBetween) which may have set that value by itself (named).
    MyAnsiString ChangedBy;
    std::optional<MyAnsiString> ToldHeld;
    // What a read after its last write found there, where that was another
    // value (the drive's own, or another writer's): a redo that finds the
    // value written again shows that something set it back, and tells both.
    std::optional<MyAnsiString> ReadBetween;
    // A parameter's UPID: its values are told as the parameter view shows
    // them.
    std::optional<uint16_t> Upid;
    // Where no read found another value: a parameter command after its
    // last write that sets it by itself (the defaults command), named: a
    // redo that finds the value written again shows that something set it
    // back after that command. A variable is set by no parameter command,
    // but a motion command (a write of its header, or another write that
    // starts an action) may set it: then MaySet, and the line says "may".
    MyAnsiString SetBy;
    bool MaySet = false;
};

// Where a redo's piece is, and when the redo was taken: a write of that
// place sent after it (or still open) is what the piece's check read shows
// then, and the piece, taken before that write, cannot judge it.
struct TRedoPlace {
    uint64_t TakenAt = 0; // the journal's sends then
    uint16_t Upid = 0; // a parameter's, with its areas
    std::vector<uint8_t> Areas;
    uint64_t First = 0; // memory bytes (Size 0: none)
    size_t Size = 0;
};

// A value of a place as the user is told it (a parameter's in its display
// mode and unit); none: as RedoValueText shows it.
using TValueWords = std::function<MyAnsiString(const MyAnsiString& Bytes)>;

// What a piece of a redo came to, as the drive's notice tells it: the
// piece's names and values (TWriteJournal::TRedo), the bytes its check read
// (Held; empty: nothing read), whether that read failed, why a setting was
// not written again, the sends and result of its write, and what is known
// of its place.
struct TRedoOutcome {
    MyAnsiString What;
    MyAnsiString Told;
    MyAnsiString Held; // bytes
    MyAnsiString Last; // bytes (empty: not known)
    MyAnsiString Why;
    bool Value = false;
    bool ReadFailed = false;
    int32_t Sends = 0;
    uint8_t Result = 0;
    MyAnsiString Sent; // bytes of a last write whose outcome is not known
    TRedoFacts Facts = {};
};
// Why a setting is not written again where its last write's outcome is not
// known.
inline constexpr const char* OutcomeNotKnown = "the outcome of its last write is not known";
// Its line; empty where nothing is to be told: the drive holds the last
// value written (and nothing sent since may have changed it), a value no
// copy of this program's requests brings (another writer's or the drive's
// own: no copy is blamed for it), or the value a failed write's line told
// already.
MyAnsiString RedoLine(const TRedoOutcome& O, const TValueWords& Words = nullptr);

// Whether Request changes what the drive holds, so that the link bringing
// it twice may matter (not a read, a login or a logout).
bool RequestChangesDrive(const MyAnsiString& Request);

// Whether a UPID is a parameter of one of the drive's parameter trees (a
// setting) and its caption; nothing for a variable of the module
// description's variable sections or a UPID not known. The parameters
// layer, which reads the module descriptions, tells it (TDriveSettings).
using TSettingCaption = std::function<std::optional<MyAnsiString>(uint16_t Upid)>;

// The conditions of writing a setting again (tests turn one off to see
// that it is needed): a setting only, the drive holds exactly an older
// value this device wrote, nothing that changes values by itself went
// since, and no write of it is open.
struct TRedoGuards {
    bool SettingsOnly = true;
    bool OlderValue = true;
    bool NothingSince = true;
    bool NoneOpen = true;
    // A write read back holding another value goes again only where its
    // own device's writes explain that value (off: wherever it differs).
    bool ExplainedOnly = true;
};

class TWriteJournal {
public:
    void SetGuards(const TRedoGuards& Guards) { FGuards = Guards; }
    void SetWidths(const TDriveWidths& Widths) { FWidths = Widths; }
    const TDriveWidths& Widths() const { return FWidths; }
    // What tells settings from variables (none: no UPID is a setting, and
    // nothing is written again).
    void SetSettings(TSettingCaption Settings) { FSettings = std::move(Settings); }
    // The captions of the drive's variables ("Run Mode"): a variable is
    // named by its caption in the lines told, a setting by its own.
    void SetVariables(TSettingCaption Variables) { FVariables = std::move(Variables); }
    // A parameter's value as the parameter view shows it (its display mode
    // and unit); nothing: in hexadecimal, as a word's.
    using TParameterWords = std::function<std::optional<MyAnsiString>(uint16_t Upid, const MyAnsiString& Bytes)>;
    void SetValueWords(TParameterWords Words) { FValueWords = std::move(Words); }
    // The words of a place's values (a parameter's, Upid; else none).
    TValueWords ValueWords(std::optional<uint16_t> Upid) const;
    // How long the drive may take to answer a request (the actor's wait for
    // an answer) and the program to take that answer up (its own lag): an
    // answer taken at NowMs may be that of a copy that reached the drive
    // this much before NowMs less the copy time.
    void SetAnswerTimes(int64_t AnswerMs, int64_t LagMs);
    // The drive answered a request of Command "wait longer" at NowMs (its
    // own request's answer or a surplus one), asking for WaitMs more: the
    // answer of a copy of such a request may come that much later.
    void WaitLonger(uint8_t Command, int64_t NowMs, int64_t WaitMs);
    // From when a request of Command may have been sent whose copy's
    // answer the program took at AtMs: the copy time, the drive's answer
    // time (and the waits it asked for) and the program's lag before AtMs,
    // and the drive's queue: the drive answers in order, so a copy that
    // reached it while it still owed answers was answered after them, as
    // late as the last of those came (QueueSent, QueueAnswered).
    int64_t CopiedSince(uint8_t Command, int64_t AtMs) const;
    // The drive's queue as the program knows it: a request went to the
    // drive at NowMs (every send, a read's and a barrier's too), and an
    // answer of the drive was taken at NowMs for a request sent: every
    // request sent before the last StillOwed ones (those the program still
    // waits for, as a status read sent beside the request) is answered or
    // lost by then.
    void QueueSent(int64_t NowMs);
    void QueueAnswered(int64_t NowMs, size_t StillOwed = 0);

    // A request that changes the drive went out at NowMs (every send), for
    // the record Id (one id per record, any number unique to the device,
    // increasing with its first send). StartsAction: a write whose value
    // starts something on the drive. A login (Id 0) is noted too: it may
    // change values by itself.
    void Sent(uint64_t Id, const MyAnsiString& Request, int64_t NowMs, bool StartsAction = false);
    // The record's outcome is known (the server actor tells it by its
    // result): the drive took the write, refused it (it holds what it
    // held), or what it holds is not known. Ids not sent are ignored.
    enum class TOutcome : uint8_t { Done,
                                    Refused,
                                    Unknown };
    void Resolved(uint64_t Id, TOutcome Outcome);
    // The record's write was read back, held another value (Held: each
    // check's data, in the order WriteChecks gives them), ended failed and
    // was told so: a redo that finds the same tells it no more.
    void HeldOther(uint64_t Id, const std::vector<MyAnsiString>& Held);
    // A read by UPID (Read) of a parameter written within the copy time was
    // answered (Answer, proven or in order): what it found is kept, so that
    // a redo can tell a value set back to one of this program's from the
    // value it left there.
    void ValueRead(const MyAnsiString& Read, const MyAnsiString& Answer);
    // The record's write was read back in a proven window (the answer of
    // its first read came at ReadStamp, a LinkStamp) and the drive held its
    // value: the writes left to its outcome by surplus answers that came
    // before it need no read of their own where it covered them.
    void ReadBack(uint64_t Id, uint64_t ReadStamp);
    // An answer of a change came at NowMs (received at Stamp, a LinkStamp)
    // that no send explains: a request of its command may have been
    // executed once more.
    void ChangeAnswered(const MyAnsiString& Answer, int64_t NowMs, uint64_t Stamp = 0);
    // The late answer of a change the drive took came for a send still
    // owed, on a link that may delay or copy a request: it may be the
    // answer of a request held back or copied, executed after a later
    // write. Where a write of its command went after an older write of the
    // same place within the copy time, it asks for the redo as an answer
    // no send explains does (true); else it is that send's late answer.
    bool OwedAnswered(const MyAnsiString& Answer, int64_t NowMs, uint64_t Stamp = 0);
    // Work is waiting for TakeRedo (a surplus answer came, or a write left
    // for its own outcome has it now).
    bool RedoDue() const;

    // One piece of a redo. A setting a copy may have undone (Write: its
    // write as it would go now; whether it goes is decided at the moment of
    // writing by Restore, after the check reads); else what is only told:
    // the reads that show what the drive holds (none where a read shows
    // nothing, as for a flash write or a command), What names it for the
    // user ("word 100h", "parameter Velocity Gain (1006h, ROM)", "the flash
    // erase at 01010000h (23h)"), Last the last value written to it (empty:
    // not known or none), and Told a sentence of its own where nothing is
    // read (the flash writes).
    struct TRedo {
        MyAnsiString Write;
        std::vector<TWriteCheck> Checks;
        MyAnsiString What;
        MyAnsiString Last;
        // The value last sent to it where that write's outcome is not known
        // (Last is empty then).
        MyAnsiString Sent;
        MyAnsiString Told;
        bool Value = false; // a word, block, string or parameter (else a command)
        // A setting's: its UPID and the areas in doubt (0 ROM, 1 RAM; one
        // check each, in this order), and from when a copy may have come
        // (CopiedSince the surplus answer). Its areas are judged together
        // (Restore).
        uint16_t Upid = 0;
        std::vector<uint8_t> Areas;
        int64_t CopiesFromMs = 0;
        TRedoFacts Facts;
        TRedoPlace Place;
    };
    // The redo the surplus answers so far ask for, at NowMs. A word or
    // parameter with a write whose outcome is still open is left out (its
    // own check decides it) and looked at again once it is resolved. What
    // the redo's decisions need of the writes is kept until RedoEnded (or
    // twice the copy time at most), however long the redo takes.
    std::vector<TRedo> TakeRedo(int64_t NowMs);
    void RedoEnded();
    // Whether a write of a piece's place went after its redo was taken (a
    // write still open included, a refused one not).
    bool WrittenSince(const TRedoPlace& Place) const;

    // Whether a setting goes again, decided for all its areas in doubt at
    // one moment (when their checks came, Reads: each area, the data its
    // check read, and whether a newer write of it is queued behind the
    // redo), so that its areas are restored together or what each holds is
    // told. Per area: the drive holds the last value written (Holds); a
    // write of it is still open, or one queued would write it (Open: that
    // write decides); it
    // holds exactly the value of an older write this device sent since
    // CopiesFromMs and nothing that changes values by itself went to the
    // drive since that write (Write); else Tell, with why (another writer,
    // the drive itself, or what went since may have changed it). Writes:
    // the requests that restore the areas to write (one for both areas
    // where their last values agree).
    struct TRestore {
        enum class TStep : uint8_t { Holds,
                                     Open,
                                     Write,
                                     Tell };
        struct TArea {
            uint8_t Area = 0;
            TStep Step = TStep::Tell;
            MyAnsiString Held; // the data its check read
            MyAnsiString Last; // the last value written (empty: not known)
            MyAnsiString Why; // for Tell
            // What a copy of this device's writes can have done there
            // (RedoLine tells it only then).
            TRedoFacts Facts;
        };
        std::vector<TArea> Areas;
        std::vector<MyAnsiString> Writes;
    };
    struct TAreaRead {
        uint8_t Area = 0;
        MyAnsiString Held;
        bool Queued = false;
    };
    TRestore Restore(uint16_t Upid, const std::vector<TAreaRead>& Reads, int64_t CopiesFromMs) const;
    // The lines that tell what a setting's restore came to: the areas
    // alike in one line, else a line each and one that says what each area
    // now holds (Sends and Result: of the restore's write).
    std::vector<MyAnsiString> RestoreLines(uint16_t Upid, const std::vector<TRestore::TArea>& Areas, int32_t Sends,
                                           uint8_t Result) const;
    // A write whose answer could not be proven (Id, as sent) was read back
    // and the drive holds another value (Held: the data of its checks'
    // answers, in the order WriteChecks gives them; Refusal: the status of
    // the drive's refusal it took in its window, 0 for none): the one
    // decision of what becomes of it. Refused: the drive refused it (its
    // answer came in the write's window; a drive that refuses keeps what
    // it held), and the write ends with that refusal. Superseded: a newer
    // write of every place it wrote went (that one decides; the write is
    // done). Send: the program sends it again by itself: only a setting
    // (never a variable, a memory word, block or string, a write that
    // starts an action) whose every area holds its value or exactly the
    // value of an older write of it this device sent (the last one before
    // it, or one within the copy time before it: its write was lost, or a
    // copy of that one came), when nothing that changes values by itself
    // went to the drive since that older write. Any other value is another
    // writer's or the drive's own: Fail, with why; the write ends failed
    // and is told (NotSentAgainLine).
    struct TAgain {
        enum class TStep : uint8_t { Send,
                                     Superseded,
                                     Refused,
                                     Fail };
        TStep Step = TStep::Fail;
        MyAnsiString Why;
        // A write that may act on the drive (one that starts an action, or
        // any write of a variable): what it started may have run.
        bool Acts = false;
    };
    TAgain SendAgain(uint64_t Id, const MyAnsiString& Write, const std::vector<MyAnsiString>& Held,
                     uint8_t Refusal = 0) const;
    // The line of such a write that the program sent again by itself over
    // the value of an older write of it (Held, the data of the check that
    // differed), which another writer may have set as well: its place,
    // both values, and its outcome (Result).
    MyAnsiString SentOverLine(const MyAnsiString& Write, const MyAnsiString& Held, uint8_t Result) const;
    // A write whose answer could not be proven was read back holding its
    // own value, and a refusal of its command came in its window (its own
    // answer, or one no record took): whether that refusal may be the
    // copied answer of another request, a refused request of its command
    // this device sent before it that differs from it. Where none was
    // sent, the refusal is the drive's answer to this write (a drive that
    // refuses keeps what it held, which may be the value written), and
    // the write ends with it; else the write is done.
    bool RefusalMayBeAnothers(uint64_t Id, const MyAnsiString& Write) const;
    // The line that tells such a write ended failed: its place, what the
    // drive holds (Held, the data of the check that differed), the value
    // written, and why it was not sent again.
    MyAnsiString NotSentAgainLine(const MyAnsiString& Write, const MyAnsiString& Held, const MyAnsiString& Why,
                                  bool Acts = false) const;
    // The caption of a setting ("Velocity Gain"), else nothing.
    std::optional<MyAnsiString> SettingCaption(uint16_t Upid) const;
    // Whether Request writes a variable: a parameter write whose UPID is
    // no setting (a variable, or a UPID nothing tells of). Such a write
    // may act on the drive: the program never sends it again by itself.
    bool WritesVariable(const MyAnsiString& Request) const;

    // For tests: writes remembered, places (ranges and parameters) with a
    // value known.
    size_t Events() const { return FEvents.size(); }
    size_t KnownValues() const;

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
        // Sent when the journal could not tell it a write of a setting: it
        // may change other values by itself.
        bool SelfChanging = true;
        // A memory write: its first byte (address times bytes per address),
        // its data's place in the request and its length; a parameter
        // write: its keys, its value at DataAt.
        bool Memory = false;
        uint64_t First = 0;
        size_t DataAt = 0;
        size_t Size = 0;
        std::vector<TParamKey> Keys;
        uint8_t Command = 0;
        // Where it ended failed, read back holding another value (and told
        // so): what each key (or the memory range) held.
        std::vector<MyAnsiString> ToldHeld;
        uint8_t Byte(size_t I) const { return static_cast<uint8_t>(Request[DataAt + I]); }
        MyAnsiString Data() const { return Request.substr(DataAt); }
    };
    struct TTrigger {
        uint8_t Command = 0;
        int64_t AtMs = 0;
        uint64_t Stamp = 0;
        size_t Size = 0; // of the answer: which requests of its command it may answer
    };
    // Reads the request into the event's targets; false for a request of
    // no known form (then it is a command: named, not written again).
    bool Targets(TEvent& E) const;
    void Prune(int64_t NowMs);
    void Forget(const TEvent& E);
    // The one rule of every write the program sends by itself: why the
    // drive's holding Held in a setting's area K is not explained by this
    // device's own writes before Mine (empty: it is). Explained by a write
    // of it sent since FromMs with exactly that value (or, LastBefore, by
    // the last write of it before Mine), when nothing that changes values
    // by itself went to the drive since that write.
    MyAnsiString Unexplained(const TParamKey& K, const MyAnsiString& Held, const TEvent& Mine, int64_t FromMs,
                             bool LastBefore) const;
    // Whether after E the drive may hold other values in its parameters
    // by itself (a write of a variable, a parameter command, a start, stop,
    // reset or reboot).
    static bool MaySetParameters(const TEvent& E);
    // The latest request sent after the write Last that sets its place by
    // itself: for a parameter a parameter command (the defaults, a clear of
    // the parameters), for a variable a motion command (Surely false: it
    // may set it), if any.
    const TEvent* SetAfter(const TEvent& Last, bool* Surely = nullptr) const;
    // What the latest read of K after its last write found, where that was
    // another value.
    std::optional<MyAnsiString> ReadOther(const TParamKey& K) const;
    // One area's part of Restore.
    TRestore::TArea RestoreArea(uint16_t Upid, uint8_t Area, const MyAnsiString& Held, int64_t CopiesFromMs,
                                const TEvent** Last) const;
    // Whether a newer write than Mine went to every place Mine wrote.
    bool Superseded(const TEvent& Mine) const;
    // What a redo's piece of a parameter's area K knows of it (TRedoFacts),
    // copies from FromMs on.
    TRedoFacts ParamFacts(const TParamKey& K, int64_t FromMs) const;
    // Whether a write still open touches what E wrote.
    bool MeetsPending(const TEvent& E) const;
    // What a redo names where nothing is read back: a write that starts an
    // action, a command (Name).
    MyAnsiString Describe(const TEvent& E) const;
    // A request as the user is told of it: "a write of word 102h", "the
    // defaults command of instance 0 (89h 8h)", "a start of the firmware
    // (20h)".
    MyAnsiString Name(const TEvent& E) const;
    MyAnsiString RequestName(const MyAnsiString& Request) const;
    // The first request sent after Order that may change values by itself,
    // named.
    MyAnsiString ChangedSince(uint64_t Order) const;
    // A write's place as its lines name it, and the words of its values.
    MyAnsiString WritePlace(const MyAnsiString& Write, TValueWords& Words) const;
    // A parameter by its caption, a setting's or a variable's, UPID and
    // areas (0 ROM, 1 RAM, 2 both); a word, block or string by its address.
    MyAnsiString ParamName(uint16_t Upid, uint8_t Areas) const;
    static MyAnsiString MemoryName(uint8_t Command, uint64_t Address);
    const TEvent* Find(uint64_t Id) const;
    // The memory writes that overlap [First, First + Size).
    template <class F>
    void ForOverlapping(uint64_t First, size_t Size, F&& Each) const;

    TDriveWidths FWidths;
    TSettingCaption FSettings;
    TSettingCaption FVariables;
    TParameterWords FValueWords;
    TRedoGuards FGuards;
    int64_t FAnswerMs = 2000;
    int64_t FLagMs = CopyAnswerLagMs;
    // The "wait longer" answers of the copy time: their command, when they
    // came and the wait they asked for.
    struct TWaitLonger {
        uint8_t Command = 0;
        int64_t AtMs = 0;
        int64_t WaitMs = 0;
    };
    std::vector<TWaitLonger> FWaitLonger;
    // The requests sent within the reach of a copy, oldest first: when each
    // went and when the answer came that ended it (INT64_MAX: still owed).
    struct TQueued {
        int64_t SentMs = 0;
        int64_t AnsweredMs = INT64_MAX;
    };
    std::deque<TQueued> FQueue;
    size_t FQueueOpen = 0; // the first still owed (FQueue.size(): none)
    // The earliest moment a request may have been sent whose copy's answer
    // was taken at AnsweredMs (CopiedSince, its waits aside).
    int64_t QueueReach(int64_t AnsweredMs) const;
    std::map<uint64_t, TEvent> FEvents; // by id; within the copy time
    std::multimap<uint64_t, uint64_t> FMemory; // first byte of a memory write -> its id
    size_t FLongest = 0; // the most bytes a memory write kept wrote
    std::map<TParamKey, std::vector<uint64_t>> FParams; // the ids of its writes, first sends in order
    struct TRead {
        uint64_t Order = 0; // the sends before it (FOrder then)
        MyAnsiString Data;
    };
    std::map<TParamKey, TRead> FReads; // the latest read of a parameter in FParams
    uint64_t FSelfChangedAt = 0; // the order of the latest send that may change values by itself
    // The latest such send kept as no write (a login), named.
    struct TUnkept {
        uint64_t Order = 0;
        MyAnsiString Name;
    } FUnkept;
    int64_t FPrunedMs = INT64_MIN / 2; // when the writes were last looked through
    std::vector<TTrigger> FTriggers;
    // Writes a redo left to the outcome of a write still open: by id, with
    // when the surplus answer came that asked for them and from when a copy
    // may have come then.
    struct TRecheck {
        uint64_t Id = 0;
        uint64_t AskedStamp = 0;
        int64_t AskedMs = 0;
        int64_t FromMs = 0;
    };
    std::vector<TRecheck> FRecheck;
    // A redo taken and not ended: the writes sent since FromMs stay (its
    // decisions look at them), until RedoEnded or twice the copy time after
    // TakenMs.
    struct TOpenRedo {
        int64_t FromMs = 0;
        int64_t TakenMs = 0;
    };
    std::optional<TOpenRedo> FOpenRedo;
    uint64_t FOrder = 0;
};

} // namespace vo
