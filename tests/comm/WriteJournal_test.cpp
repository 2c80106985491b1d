// The writes a device remembers for the copy time (comm/WriteJournal): which
// reads show that the drive holds what a write wrote, and what a surplus
// answer of a change asks to read back and write again.
#include "comm/WriteJournal.h"

#include "comm/ProofWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace vo {
namespace {

MyAnsiString Bytes(std::initializer_list<int> B) {
    MyAnsiString s;
    for (int b : B)
        s += static_cast<char>(b);
    return s;
}

std::string Hex(const MyAnsiString& S) {
    static const char* digits = "0123456789ABCDEF";
    std::string h;
    for (char c : S) {
        if (!h.empty())
            h += ' ';
        h += digits[(static_cast<uint8_t>(c) >> 4) & 15];
        h += digits[static_cast<uint8_t>(c) & 15];
    }
    return h;
}

// A drive of 4-byte addresses and 16-bit words, one word an address.
const TDriveWidths Widths{4, 2, 1, 255};

MyAnsiString WordWrite(uint32_t Address, int Value) {
    return Bytes({0x11, static_cast<int>(Address & 0xFF), static_cast<int>(Address >> 8 & 0xFF), 0, 0, Value & 0xFF,
                  Value >> 8 & 0xFF});
}

MyAnsiString ParWrite(int Sub, int Upid, int Value) {
    return Bytes({0x89, Sub, Upid & 0xFF, Upid >> 8, Value & 0xFF, Value >> 8});
}

TEST(WriteJournal, EachWriteOfAValueHasTheReadsThatShowIt) {
    struct TCase {
        const char* Name;
        MyAnsiString Write;
        std::vector<std::string> Reads; // the checks' read requests
        std::vector<std::string> Expected;
    };
    const TCase cases[] = {
        {"memory word", WordWrite(0x100, 0x1234), {"10 00 01 00 00"}, {"34 12"}},
        {"memory block", Bytes({0x31, 0, 2, 0, 0, 1, 2, 3, 4}), {"30 00 02 00 00 04"}, {"01 02 03 04"}},
        {"memory string and its zero byte", Bytes({0x35, 0, 3, 0, 0, 'a', 'b', 0}), {"34 00 03 00 00 00 03"}, {"61 62 00"}},
        {"parameter, ROM", ParWrite(0, 0x1000, 5), {"88 00 00 10"}, {"05 00"}},
        {"parameter, RAM", ParWrite(1, 0x1000, 5), {"88 01 00 10"}, {"05 00"}},
        {"parameter, RAM and ROM", ParWrite(2, 0x1000, 5), {"88 00 00 10", "88 01 00 10"}, {"05 00", "05 00"}},
        {"parameter block", Bytes({0x16, 1, 0x70, 0x70, 'x', 'y', 0}), {"15 01 70 70 03"}, {"78 79 00"}},
        // No read shows what these did, or they are no writes of a value.
        {"a word of the wrong size", Bytes({0x11, 0, 1, 0, 0, 5}), {}, {}},
        {"masked word", Bytes({0x13, 0, 1, 0, 0, 1, 0, 1, 0}), {}, {}},
        {"flash word", Bytes({0x12, 0, 0, 0, 1, 1, 0}), {}, {}},
        {"flash block", Bytes({0x32, 0, 0, 0, 1, 1, 0}), {}, {}},
        {"erase memory", Bytes({0x89, 0x0A}), {}, {}},
        {"instance defaults", Bytes({0x89, 0x08, 0}), {}, {}},
        {"start", Bytes({0x20}), {}, {}},
        {"a read", Bytes({0x10, 0, 1, 0, 0}), {}, {}},
    };
    for (const TCase& c : cases) {
        const auto checks = WriteChecks(c.Write, Widths);
        ASSERT_EQ(checks.size(), c.Reads.size()) << c.Name;
        for (size_t i = 0; i < checks.size(); ++i) {
            EXPECT_EQ(Hex(checks[i].Read), c.Reads[i]) << c.Name;
            EXPECT_EQ(Hex(checks[i].Expected), c.Expected[i]) << c.Name;
        }
    }
    EXPECT_TRUE(WriteChecks(WordWrite(0x100, 1), TDriveWidths{}).empty()) << "widths not known";
}

TEST(WriteJournal, ACheckHoldsOnlyOnTheDrivesValueWithStatusZero) {
    const TWriteCheck word = WriteChecks(WordWrite(0x100, 0x1234), Widths).front();
    EXPECT_TRUE(word.Holds(Bytes({0x10, 0, 0x34, 0x12})));
    EXPECT_FALSE(word.Holds(Bytes({0x10, 0, 0x34, 0x12, 0}))) << "a word is exact";
    EXPECT_FALSE(word.Holds(Bytes({0x10, 0, 0x35, 0x12})));
    EXPECT_FALSE(word.Holds(Bytes({0x10, 0xC3})));
    EXPECT_FALSE(word.Holds(Bytes({0x11, 0, 0x34, 0x12}))) << "another command";
    // A parameter may come in its field's bytes: zero bytes after the value.
    const TWriteCheck par = WriteChecks(ParWrite(1, 0x1000, 5), Widths).front();
    EXPECT_TRUE(par.Holds(Bytes({0x88, 0, 5, 0, 0, 0})));
    EXPECT_TRUE(par.Holds(Bytes({0x88, 0, 5})));
    EXPECT_FALSE(par.Holds(Bytes({0x88, 0, 5, 0, 1, 0})));
    EXPECT_FALSE(par.Holds(Bytes({0x88, 0, 6, 0})));
}

// A journal of word writes at 100h, each resolved as the drive took it.
struct TWritten {
    MyAnsiString Request;
    int64_t At;
    TWriteJournal::TOutcome Outcome = TWriteJournal::TOutcome::Done;
    bool StartsAction = false;
};

// The settings of the drive in these tests (the layer that reads the module
// descriptions tells them); 6020h and 6048h are variables.
std::optional<MyAnsiString> Settings(uint16_t Upid) {
    if (Upid == 0x1000)
        return MyAnsiString("Max Current");
    if (Upid == 0x1006)
        return MyAnsiString("Velocity Gain");
    return std::nullopt;
}

std::vector<TWriteJournal::TRedo> RedoAfter(const std::vector<TWritten>& Writes, const MyAnsiString& SurplusAnswer,
                                            int64_t At, TWriteJournal* Journal = nullptr, bool WithSettings = true) {
    TWriteJournal own;
    TWriteJournal& j = Journal ? *Journal : own;
    j.SetWidths(Widths);
    if (WithSettings)
        j.SetSettings(Settings);
    j.SetVariables([](uint16_t Upid) { return Upid == 0x6048 ? std::optional<MyAnsiString>("Run Mode") : std::nullopt; });
    uint64_t id = 0;
    for (const TWritten& w : Writes) {
        j.Sent(++id, w.Request, w.At, w.StartsAction);
        j.Resolved(id, w.Outcome);
    }
    j.ChangeAnswered(SurplusAnswer, At);
    return j.TakeRedo(At);
}

// A piece as the tests compare it: its name, the write where a setting may
// go again, the last value written, or the sentence told as it is.
std::vector<std::string> Described(const std::vector<TWriteJournal::TRedo>& Redo) {
    std::vector<std::string> out;
    for (const auto& r : Redo)
        out.push_back(!r.Told.empty() ? std::string(r.Told)
                                      : r.What + (r.Write.empty() ? "" : ": " + Hex(r.Write)) +
                              (!r.Value             ? ""
                                   : r.Last.empty() ? ", last not known"
                                                    : ", last " + Hex(r.Last)));
    return out;
}

MyAnsiString VarWrite(int Upid, int Value) {
    return ParWrite(1, Upid, Value);
}

TEST(WriteJournal, ASurplusAnswerOfAChangeNamesWhatACopyCouldUndo) {
    using O = TWriteJournal::TOutcome;
    const MyAnsiString wordAnswer = Bytes({0x11, 0}), parAnswer = Bytes({0x89, 0});
    struct TCase {
        const char* Name;
        std::vector<TWritten> Writes;
        MyAnsiString Answer;
        int64_t At;
        std::vector<std::string> Redo;
        bool WithSettings = true;
    };
    const TCase cases[] = {
        {"a copy of the older word write: a word is read back and told, never written",
         {{WordWrite(0x100, 1), 1000}, {WordWrite(0x100, 2), 2000}},
         wordAnswer,
         2500,
         {"word 100h, last 02 00"}},
        {"both wrote the same value: a copy changes nothing",
         {{WordWrite(0x100, 1), 1000}, {WordWrite(0x100, 1), 2000}},
         wordAnswer,
         2500,
         {}},
        {"a single write: its copy writes it again",
         {{WordWrite(0x100, 1), 1000}},
         wordAnswer,
         2500,
         {}},
        {"an answer of another command",
         {{WordWrite(0x100, 1), 1000}, {WordWrite(0x100, 2), 2000}},
         parAnswer,
         2500,
         {}},
        {"the older write went before the answer's reach (the copy time, the drive's answer time, the program's lag)",
         {{WordWrite(0x100, 1), 1000}, {WordWrite(0x100, 2), 12000}},
         wordAnswer,
         1001 + ProofCopyHorizonMs + 2000 + CopyAnswerLagMs,
         {}},
        {"a later write refused: a copy of the older one writes what the drive holds",
         {{WordWrite(0x100, 1), 1000}, {WordWrite(0x100, 2), 2000, O::Refused}},
         wordAnswer,
         2500,
         {}},
        {"the latest write's outcome is not known: told so",
         {{WordWrite(0x100, 1), 1000}, {WordWrite(0x100, 2), 2000, O::Unknown}},
         wordAnswer,
         2500,
         {"word 100h, last not known"}},
        {"two word writes in a row are two words, never a block",
         {{WordWrite(0x100, 1), 1000}, {WordWrite(0x101, 7), 1100}, {WordWrite(0x100, 2), 2000}, {WordWrite(0x101, 8), 2100}},
         wordAnswer,
         2500,
         {"word 100h, last 02 00", "word 101h, last 08 00"}},
        {"a block under a later word: the block as the writes left it",
         {{Bytes({0x31, 0, 1, 0, 0, 1, 0, 2, 0, 3, 0}), 1000}, {WordWrite(0x101, 9), 2000}},
         Bytes({0x31, 0}),
         2500,
         {"the block at 100h, last 01 00 09 00 03 00"}},
        {"a setting written to RAM and ROM, then to RAM: named by caption and UPID, may go again",
         {{ParWrite(2, 0x1000, 5), 1000}, {ParWrite(1, 0x1000, 6), 2000}},
         parAnswer,
         2500,
         {"parameter Max Current (1000h, RAM): 89 01 00 10 06 00, last 06 00"}},
        {"a variable is told by its caption, never written",
         {{VarWrite(0x6048, 0x111), 1000}, {VarWrite(0x6048, 0x112), 2000}},
         parAnswer,
         2500,
         {"variable Run Mode (6048h, RAM), last 12 01"}},
        {"nothing tells settings: nothing is written again",
         {{ParWrite(1, 0x1000, 5), 1000}, {ParWrite(1, 0x1000, 6), 2000}},
         parAnswer,
         2500,
         {"parameter 1000h (RAM), last 06 00"},
         false},
        {"a write that starts an action is only named",
         {{WordWrite(0x100, 1), 1000, O::Done, true}, {WordWrite(0x100, 2), 2000}},
         wordAnswer,
         2500,
         {"the write of word 100h that starts an action (11h)"}},
        {"a flash erase is only named",
         {{Bytes({0x23, 0, 0x10, 0, 1}), 1000}},
         Bytes({0x23, 0}),
         2500,
         {"the flash erase of the sector at 1001000h (23h)"}},
        {"flash writes: one sentence with their count and addresses",
         {{Bytes({0x32, 0, 0, 1, 1, 1, 2}), 1000}, {Bytes({0x32, 0x80, 0, 1, 1, 3, 4}), 1100}, {Bytes({0x32, 0, 1, 1, 1, 5, 6}), 1200}},
         Bytes({0x32, 0}),
         2500,
         {"3 flash writes at 1010000h to 1010100h may have been executed again by a request the link brought twice; a "
          "read cannot show it, so none is read back or sent again."}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Described(RedoAfter(c.Writes, c.Answer, c.At, nullptr, c.WithSettings)), c.Redo) << c.Name;
}

TEST(WriteJournal, WhatIsOnlyToldHasTheReadOfWhatTheDriveHoldsWhereOneShowsIt) {
    const auto word = RedoAfter({{WordWrite(0x100, 1), 1000}, {WordWrite(0x100, 2), 2000}}, Bytes({0x11, 0}), 2500);
    ASSERT_EQ(word.size(), 1u);
    EXPECT_TRUE(word[0].Write.empty());
    ASSERT_EQ(word[0].Checks.size(), 1u);
    EXPECT_EQ(Hex(word[0].Checks[0].Read), "10 00 01 00 00");
    EXPECT_EQ(Hex(word[0].Checks[0].Expected), "02 00") << "held: the last value written";
    const auto redo = RedoAfter({{Bytes({0x23, 0, 0x10, 0, 1}), 1000}}, Bytes({0x23, 0}), 1500);
    ASSERT_EQ(redo.size(), 1u);
    ASSERT_EQ(redo[0].Checks.size(), 1u);
    EXPECT_EQ(Hex(redo[0].Checks[0].Read), "36 00 10 00 01 04") << "the sector's first words";
    const auto masked = RedoAfter({{Bytes({0x13, 0, 1, 0, 0, 1, 0, 1, 0}), 1000}}, Bytes({0x13, 0}), 1500);
    ASSERT_EQ(masked.size(), 1u);
    EXPECT_EQ(Hex(masked[0].Checks.at(0).Read), "10 00 01 00 00");
    const auto start = RedoAfter({{Bytes({0x20}), 1000}}, Bytes({0x20, 0}), 1500);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_TRUE(start[0].Write.empty());
    EXPECT_TRUE(start[0].Checks.empty());
    const auto flash = RedoAfter({{Bytes({0x32, 0, 0, 1, 1, 1, 2}), 1000}}, Bytes({0x32, 0}), 1500);
    ASSERT_EQ(flash.size(), 1u);
    EXPECT_TRUE(flash[0].Checks.empty()) << "a read cannot tell a flash write executed twice";
}

// What a piece of a redo knows of its place, so that its line blames a copy
// only for what a copy can have done: the values older writes of it sent
// within the copy time (a copy of one brings it back), what a read after
// its last write found there where that was another value (the drive's
// own after the defaults command or a motion command; a redo finding the
// value written again shows it set back), with the request between that
// may have set it, and what its failed write's line told.
TEST(WriteJournal, APieceKnowsWhatACopyOfItsOwnWritesCanHaveDone) {
    using O = TWriteJournal::TOutcome;
    const auto hex = [](const std::vector<MyAnsiString>& V) {
        std::vector<std::string> h;
        for (const MyAnsiString& v : V)
            h.push_back(Hex(v));
        return h;
    };
    const auto journal = [](TWriteJournal& J) {
        J.SetWidths(Widths);
        J.SetSettings(Settings);
        J.SetVariables([](uint16_t Upid) { return Upid == 0x6048 ? std::optional<MyAnsiString>("Run Mode") : std::nullopt; });
    };
    // Max Current written, the defaults command (which sets every
    // parameter), a read of its RAM value finds the default, or nothing is
    // read: read back, both areas, named by caption, with the command
    // between. The answer of a parameter write ("89 00") is none of the
    // defaults command ("89 00 00"), which is named only for its own.
    for (const bool read : {false, true}) {
        SCOPED_TRACE(read ? "read between" : "nothing read");
        TWriteJournal j;
        journal(j);
        j.Sent(1, ParWrite(2, 0x1000, 5), 1000);
        j.Resolved(1, O::Done);
        j.Sent(2, Bytes({0x89, 0x08, 0x00}), 1500);
        j.Resolved(2, O::Done);
        if (read) {
            j.ValueRead(Bytes({0x88, 0x01, 0x00, 0x10}), Bytes({0x88, 0, 0x32, 0}));
            j.ValueRead(Bytes({0x88, 0x00, 0x00, 0x10}), Bytes({0x88, 0, 5, 0})); // ROM kept the value written
            j.ValueRead(Bytes({0x88, 0x01, 0x06, 0x10}), Bytes({0x88, 0, 9, 0})); // written by nobody: not kept
        }
        j.ChangeAnswered(Bytes({0x89, 0}), 2000);
        const auto redo = j.TakeRedo(2000);
        ASSERT_EQ(Described(redo),
                  std::vector<std::string>{"parameter Max Current (1000h, ROM and RAM): 89 02 00 10 05 00, last 05 00"});
        // A setting's areas: what they know comes when they are judged
        // together.
        const auto areas = j.Restore(0x1000, {{1, Bytes({5, 0})}}, redo[0].CopiesFromMs).Areas;
        ASSERT_EQ(areas.size(), 1u);
        const TRedoFacts& f = areas[0].Facts;
        if (read) {
            ASSERT_TRUE(f.ReadBetween);
            EXPECT_EQ(Hex(*f.ReadBetween), "32 00");
            EXPECT_EQ(f.ChangedBy, "the defaults command of instance 0 (89h 8h)");
            EXPECT_EQ(f.SetBy, "");
        } else {
            EXPECT_FALSE(f.ReadBetween);
            EXPECT_EQ(f.SetBy, "the defaults command of instance 0 (89h 8h)");
        }
        EXPECT_EQ(f.Upid, std::optional<uint16_t>(0x1000));
        EXPECT_EQ(redo[0].Facts.Upid, std::optional<uint16_t>(0x1000)) << "its values' words where its read fails";
        // The command's own answer names it.
        j.ChangeAnswered(Bytes({0x89, 0, 0}), 2100);
        const auto again = Described(j.TakeRedo(2100));
        EXPECT_NE(std::find(again.begin(), again.end(), "the defaults command of instance 0 (89h 8h)"), again.end());
    }
    // A read of the value written, or one before the last write: nothing.
    {
        TWriteJournal j;
        journal(j);
        j.Sent(1, VarWrite(0x6048, 2), 1000);
        j.Resolved(1, O::Done);
        j.ValueRead(Bytes({0x88, 0x01, 0x48, 0x60}), Bytes({0x88, 0, 2, 0}));
        j.ChangeAnswered(Bytes({0x89, 0}), 1500);
        EXPECT_TRUE(j.TakeRedo(1500).empty());
        j.ValueRead(Bytes({0x88, 0x01, 0x48, 0x60}), Bytes({0x88, 0, 5, 0}));
        j.Sent(2, VarWrite(0x6048, 2), 1600);
        j.Resolved(2, O::Done);
        j.ChangeAnswered(Bytes({0x89, 0}), 1700);
        EXPECT_TRUE(j.TakeRedo(1700).empty()) << "the value read before the last write";
    }
    // A variable written 1, then 2: the older value.
    const auto motion = RedoAfter({{VarWrite(0x6048, 1), 1000}, {VarWrite(0x6048, 2), 1100}}, Bytes({0x89, 0}), 1500);
    ASSERT_EQ(motion.size(), 1u);
    EXPECT_EQ(motion[0].What, "variable Run Mode (6048h, RAM)");
    EXPECT_EQ(hex(motion[0].Facts.Older), std::vector<std::string>{"01 00"});
    // A word: the older value; a write the journal was told failed holding
    // another value: that value.
    TWriteJournal j;
    j.SetWidths(Widths);
    j.Sent(1, WordWrite(0x100, 1), 1000);
    j.Resolved(1, O::Done);
    j.Sent(2, WordWrite(0x100, 2), 1100);
    j.Resolved(2, O::Unknown);
    j.HeldOther(2, {Bytes({9, 0})});
    j.ChangeAnswered(Bytes({0x11, 0}), 1200);
    const auto word = j.TakeRedo(1200);
    ASSERT_EQ(word.size(), 1u);
    EXPECT_EQ(hex(word[0].Facts.Older), std::vector<std::string>{"01 00"});
    ASSERT_TRUE(word[0].Facts.ToldHeld);
    EXPECT_EQ(Hex(*word[0].Facts.ToldHeld), "09 00");
    EXPECT_FALSE(word[0].Facts.Upid) << "a word's values in hexadecimal";
}

// A motion command (a write of its header, or another write that starts an
// action) after a variable's last write may set that variable by itself
// (the run mode): a copy of that write, answered after the command, may
// have set it back, so the variable is read back and the command named as
// one that may set it. The command's own parameter image, which it runs
// from, and a setting are not set by it; the defaults command sets the
// parameters, no variable.
TEST(WriteJournal, AMotionCommandAfterAVariablesLastWriteMaySetIt) {
    const auto captions = [](uint16_t Upid) -> std::optional<MyAnsiString> {
        switch (Upid) {
        case 0x1784: return MyAnsiString("Run Mode");
        case 0x17A0: return MyAnsiString("PC Motion Command Header");
        case 0x17D4: return MyAnsiString("PC Motion Command Parameters");
        case 0x1771: return MyAnsiString("Control Word");
        default: return std::nullopt;
        }
    };
    struct TCase {
        const char* Name;
        std::vector<TWritten> Writes;
        std::vector<std::string> Redo;
        const char* SetBy; // of the Run Mode piece
        bool MaySet;
    };
    const MyAnsiString runMode = VarWrite(0x1784, 2), image = VarWrite(0x17D4, 5), header = VarWrite(0x17A0, 0x0201);
    const TCase cases[] = {
        {"the header after Run Mode and the command's parameters",
         {{runMode, 1000}, {image, 1100}, {header, 1200}},
         {"variable Run Mode (1784h, RAM), last 02 00"},
         "a write of variable PC Motion Command Header (17A0h, RAM)",
         true},
        {"a control word that starts an action",
         {{runMode, 1000}, {VarWrite(0x1771, 0x3F), 1100, TWriteJournal::TOutcome::Done, true}},
         {"the write of variable Control Word (1771h, RAM) that starts an action (89h)",
          "variable Run Mode (1784h, RAM), last 02 00"},
         "a write of variable Control Word (1771h, RAM)",
         true},
        {"the defaults command after the header: it sets parameters, no variable",
         {{runMode, 1000}, {header, 1100}, {Bytes({0x89, 0x08, 0}), 1200}},
         {"variable Run Mode (1784h, RAM), last 02 00"},
         "a write of variable PC Motion Command Header (17A0h, RAM)",
         true},
        {"the defaults command alone after Run Mode: nothing",
         {{runMode, 1000}, {Bytes({0x89, 0x08, 0}), 1200}},
         {},
         "",
         false},
        {"the header before Run Mode's last write: nothing since",
         {{header, 1000}, {runMode, 1100}},
         {},
         "",
         false},
        {"a setting before the header: not set by it",
         {{ParWrite(2, 0x1000, 5), 1000}, {header, 1100}},
         {},
         "",
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TWriteJournal j;
        j.SetWidths(Widths);
        j.SetSettings(Settings);
        j.SetVariables(captions);
        uint64_t id = 0;
        for (const TWritten& w : c.Writes) {
            j.Sent(++id, w.Request, w.At, w.StartsAction);
            j.Resolved(id, w.Outcome);
        }
        j.ChangeAnswered(Bytes({0x89, 0}), 1500);
        const auto redo = j.TakeRedo(1500);
        auto described = Described(redo);
        std::sort(described.begin(), described.end());
        EXPECT_EQ(described, c.Redo);
        const auto piece = std::find_if(redo.begin(), redo.end(), [](const TWriteJournal::TRedo& R) {
            return R.Upid == 0x1784;
        });
        if (*c.SetBy == '\0') {
            EXPECT_EQ(piece, redo.end());
            continue;
        }
        ASSERT_NE(piece, redo.end());
        EXPECT_EQ(piece->Facts.SetBy, c.SetBy);
        EXPECT_EQ(piece->Facts.MaySet, c.MaySet);
    }
}

// A download written twice puts many blocks in doubt: the first few are
// read back, the rest told in one sentence (each read is a telegram).
TEST(WriteJournal, ManyBlocksInDoubtAreReadBackOnlyAFew) {
    std::vector<TWritten> writes;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 40; ++i)
            writes.push_back({Bytes({0x31, i * 4, 0, 0, 0, pass, 1, pass, 2}), 1000 + pass * 100 + i});
    const auto redo = RedoAfter(writes, Bytes({0x31, 0}), 2000);
    ASSERT_EQ(redo.size(), 17u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(redo[i].Checks.size(), 1u);
    EXPECT_TRUE(redo[16].Checks.empty());
    EXPECT_EQ(redo[16].Told, "40 words and blocks written lately may have been changed by a copy of an older write; "
                             "the first 16 were read back (those that differ are named), the other 24, at 40h to 9Ch, "
                             "are neither read back nor written again: check them.");
}

// The redo of a setting goes only where it restores exactly what a copy
// provably undid, decided when its check came: each case breaks one
// condition of that and is told instead.
TEST(WriteJournal, ASettingGoesAgainOnlyWhereACopyProvablyUndidIt) {
    using O = TWriteJournal::TOutcome;
    using S = TWriteJournal::TRestore::TStep;
    struct TCase {
        const char* Name;
        std::vector<TWritten> Writes; // 1000h := 5 at 1000, := 6 at 2000 first, then these
        MyAnsiString Held;
        S Step;
        int64_t CopiesFromMs = 0;
        bool WithSettings = true;
        bool LastOpen = false;
        const char* Why = nullptr; // what a request since is named
    };
    const MyAnsiString five = Bytes({5, 0}), six = Bytes({6, 0});
    const TCase cases[] = {
        {"the drive holds the older value: the last one goes again", {}, five, S::Write},
        {"the drive holds the last value", {}, six, S::Holds},
        {"another value: another writer or the drive itself", {}, Bytes({7, 0}), S::Tell},
        {"the older write went before a copy could come", {}, five, S::Tell, 1500},
        {"nothing tells settings", {}, five, S::Tell, 0, false},
        {"a command went since", {{Bytes({0x40, 1}), 2100}}, five, S::Tell},
        {"a write of a variable went since", {{VarWrite(0x6020, 5), 2100}}, five, S::Tell},
        {"a memory write went since", {{WordWrite(0x200, 5), 2100}}, five, S::Tell, 0, true, false, "a write of word 200h went to the drive since that write, and it may change values by itself"},
        {"defaults went since (a parameter command)", {{Bytes({0x89, 0x08, 0}), 2100}}, five, S::Tell, 0, true, false, "the defaults command of instance 0 (89h 8h) went to the drive since that write, and it may change values "
                                                                                                                       "by itself"},
        {"a parameter command went since", {{Bytes({0x89, 0x05, 0, 0}), 2100}}, five, S::Tell},
        {"a write of another setting changes that one alone", {{ParWrite(1, 0x1006, 9), 2100}}, five, S::Write},
        {"a newer write of it is still open", {{ParWrite(1, 0x1000, 8), 2100}}, five, S::Open, 0, true, true},
        {"the last write's outcome is not known", {{ParWrite(1, 0x1000, 8), 2100, O::Unknown}}, five, S::Tell},
        {"a newer write was refused: the last taken value goes", {{ParWrite(1, 0x1000, 8), 2100, O::Refused}}, five, S::Write},
    };
    for (const TCase& c : cases) {
        TWriteJournal j;
        j.SetWidths(Widths);
        if (c.WithSettings)
            j.SetSettings(Settings);
        std::vector<TWritten> writes{{ParWrite(1, 0x1000, 5), 1000}, {ParWrite(1, 0x1000, 6), 2000}};
        writes.insert(writes.end(), c.Writes.begin(), c.Writes.end());
        uint64_t id = 0;
        for (const TWritten& w : writes) {
            j.Sent(++id, w.Request, w.At);
            if (!(c.LastOpen && id == writes.size()))
                j.Resolved(id, w.Outcome);
        }
        const TWriteJournal::TRestore r = j.Restore(0x1000, {{1, c.Held}}, c.CopiesFromMs);
        ASSERT_EQ(r.Areas.size(), 1u) << c.Name;
        EXPECT_EQ(r.Areas[0].Step, c.Step) << c.Name;
        if (r.Areas[0].Step == S::Write) {
            ASSERT_EQ(r.Writes.size(), 1u) << c.Name;
            EXPECT_EQ(Hex(r.Writes[0]), "89 01 00 10 06 00") << c.Name << ": the last value its user wrote";
        } else {
            EXPECT_TRUE(r.Writes.empty()) << c.Name;
        }
        if (r.Areas[0].Step == S::Tell) {
            EXPECT_FALSE(r.Areas[0].Why.empty()) << c.Name;
        }
        if (c.Why) {
            EXPECT_EQ(r.Areas[0].Why, c.Why) << c.Name;
        }
    }
    // A login between: it may change values by itself.
    TWriteJournal j;
    j.SetWidths(Widths);
    j.SetSettings(Settings);
    j.Sent(1, ParWrite(1, 0x1000, 5), 1000);
    j.Resolved(1, O::Done);
    j.Sent(0, Bytes({0x01, 'u'}), 1500);
    j.Sent(2, ParWrite(1, 0x1000, 6), 2000);
    j.Resolved(2, O::Done);
    EXPECT_EQ(j.Restore(0x1000, {{1, five}}, 0).Areas.at(0).Step, S::Tell);
    EXPECT_EQ(j.Restore(0x1000, {{1, five}}, 0).Areas.at(0).Why,
              "a login went to the drive since that write, and it may change values by itself");
}

// A write whose answer could not be proven, read back holding another
// value: the journal's one decision. A refusal the drive gave it in its
// window stands; a newer write of all it wrote decides (a word's as a
// parameter's; a newer write of one area of it keeps it from going again);
// else it goes again only as a setting whose value this device's own
// writes explain (the value before it, or an older write's within the copy
// time) with nothing since that changes values by itself; never as a
// memory word, block or string, a variable or an action. What it fails on
// is told with both values.
TEST(WriteJournal, AWriteReadBackHoldingAnotherValueGoesAgainOnlyWhereItsOwnWritesExplainIt) {
    using A = TWriteJournal::TAgain::TStep;
    const MyAnsiString block = Bytes({0x31, 0x00, 0x02, 0, 0, 1, 2, 3, 4}), text = Bytes({0x35, 0x00, 0x03, 0, 0, 'a', 0});
    struct TCase {
        const char* Name;
        std::vector<TWritten> Before; // sent before the write in doubt (at 1000 on)
        MyAnsiString Write; // the write in doubt, at 5000
        std::vector<MyAnsiString> Held;
        A Step;
        std::vector<TWritten> After = {};
        bool StartsAction = false;
        uint8_t Refusal = 0; // taken in its window
    };
    const TCase cases[] = {
        {"a setting lost: the drive holds the value before it", {{ParWrite(1, 0x1000, 5), 1000}}, ParWrite(1, 0x1000, 6), {Bytes({5, 0})}, A::Send},
        {"a setting: an older write of it within the copy time came again",
         {{ParWrite(1, 0x1000, 4), 1000}, {ParWrite(1, 0x1000, 5), 2000}},
         ParWrite(1, 0x1000, 6),
         {Bytes({4, 0})},
         A::Send},
        {"a setting: another writer's value", {{ParWrite(1, 0x1000, 5), 1000}}, ParWrite(1, 0x1000, 6), {Bytes({0x5C, 0x11})}, A::Fail},
        {"a setting never written before by this device", {}, ParWrite(1, 0x1000, 6), {Bytes({5, 0})}, A::Fail},
        {"a setting: a command went since the older write",
         {{ParWrite(1, 0x1000, 5), 1000}, {Bytes({0x40, 1}), 2000}},
         ParWrite(1, 0x1000, 6),
         {Bytes({5, 0})},
         A::Fail},
        {"a setting to ROM and RAM: one area holds it, the other the value before",
         {{ParWrite(2, 0x1000, 5), 1000}},
         ParWrite(2, 0x1000, 6),
         {Bytes({6, 0}), Bytes({5, 0})},
         A::Send},
        {"a setting to ROM and RAM: one area another writer's",
         {{ParWrite(2, 0x1000, 5), 1000}},
         ParWrite(2, 0x1000, 6),
         {Bytes({9, 0}), Bytes({6, 0})},
         A::Fail},
        {"a setting whose newer write went", {{ParWrite(1, 0x1000, 5), 1000}}, ParWrite(1, 0x1000, 6), {Bytes({5, 0})}, A::Superseded, {{ParWrite(1, 0x1000, 7), 5500}}},
        {"a setting whose value starts an action", {{ParWrite(1, 0x1000, 5), 1000}}, ParWrite(1, 0x1000, 6), {Bytes({5, 0})}, A::Fail, {}, true},
        {"a variable, even with its older value", {{VarWrite(0x6020, 1), 1000}}, VarWrite(0x6020, 2), {Bytes({1, 0})}, A::Fail},
        {"a memory word, even with its older value", {{WordWrite(0x100, 1), 1000}}, WordWrite(0x100, 2), {Bytes({1, 0})}, A::Fail},
        {"a memory block", {}, block, {Bytes({0, 0, 0, 0})}, A::Fail},
        {"a memory string", {}, text, {Bytes({'b', 0})}, A::Fail},
        {"refused in its window: the refusal stands, whatever it holds",
         {{ParWrite(1, 0x1000, 5), 1000}},
         ParWrite(1, 0x1000, 6),
         {Bytes({5, 0})},
         A::Refused,
         {},
         false,
         0xC4},
        {"a refused variable", {}, VarWrite(0x6020, 9), {Bytes({1, 0})}, A::Refused, {}, false, 0xC4},
        {"a word whose newer write went", {}, WordWrite(0x100, 1), {Bytes({2, 0})}, A::Superseded, {{WordWrite(0x100, 2), 5500}}},
        {"a word a newer block covers",
         {},
         WordWrite(0x101, 1),
         {Bytes({2, 0})},
         A::Superseded,
         {{Bytes({0x31, 0, 1, 0, 0, 1, 0, 2, 0, 3, 0}), 5500}}},
        {"a word a newer word elsewhere does not", {}, WordWrite(0x101, 1), {Bytes({2, 0})}, A::Fail, {{WordWrite(0x102, 2), 5500}}},
        {"a newer write refused decides nothing",
         {},
         WordWrite(0x100, 1),
         {Bytes({2, 0})},
         A::Fail,
         {{WordWrite(0x100, 2), 5500, TWriteJournal::TOutcome::Refused}}},
        {"a setting whose newer write went to RAM, ROM holding it",
         {{ParWrite(2, 0x1000, 5), 1000}},
         ParWrite(2, 0x1000, 6),
         {Bytes({6, 0}), Bytes({7, 0})},
         A::Superseded,
         {{ParWrite(1, 0x1000, 7), 5500}}},
        {"a setting whose newer write went to RAM, ROM holding the value before: sent again, it would undo RAM's",
         {{ParWrite(2, 0x1000, 5), 1000}},
         ParWrite(2, 0x1000, 6),
         {Bytes({5, 0}), Bytes({7, 0})},
         A::Fail,
         {{ParWrite(1, 0x1000, 7), 5500}}},
    };
    for (const TCase& c : cases) {
        TWriteJournal j;
        j.SetWidths(Widths);
        j.SetSettings(Settings);
        uint64_t id = 0;
        for (const TWritten& w : c.Before) {
            j.Sent(++id, w.Request, w.At);
            j.Resolved(id, w.Outcome);
        }
        const uint64_t mine = ++id;
        j.Sent(mine, c.Write, 5000, c.StartsAction);
        for (const TWritten& w : c.After) {
            j.Sent(++id, w.Request, w.At);
            j.Resolved(id, w.Outcome);
        }
        const TWriteJournal::TAgain a = j.SendAgain(mine, c.Write, c.Held, c.Refusal);
        EXPECT_EQ(a.Step, c.Step) << c.Name << ": " << a.Why;
        if (a.Step == A::Fail) {
            EXPECT_FALSE(a.Why.empty()) << c.Name;
        }
    }
    // The line names the place, what the drive holds and what was written.
    TWriteJournal j;
    j.SetWidths(Widths);
    j.SetSettings(Settings);
    const std::string word = j.NotSentAgainLine(WordWrite(0x100, 2222), Bytes({0x5C, 0x11}), "because");
    EXPECT_NE(word.find("word 100h"), std::string::npos) << word;
    EXPECT_NE(word.find("115Ch"), std::string::npos) << word;
    EXPECT_NE(word.find("8AEh"), std::string::npos) << word;
    EXPECT_NE(word.find("not sent again"), std::string::npos) << word;
    const std::string setting = j.NotSentAgainLine(ParWrite(2, 0x1000, 6), Bytes({9, 0}), "because");
    EXPECT_NE(setting.find("Max Current (1000h, ROM and RAM)"), std::string::npos) << setting;
    // A variable by its caption, as the redo's lines name it.
    j.SetVariables([](uint16_t Upid) { return Upid == 0x6048 ? std::optional<MyAnsiString>("Run Mode") : std::nullopt; });
    const std::string variable = j.NotSentAgainLine(VarWrite(0x6048, 2), Bytes({1, 0}), "because");
    EXPECT_EQ(variable.rfind("variable Run Mode (6048h, RAM): ", 0), 0u) << variable;
}

// A place whose last write's outcome is not known names the value that write
// sent, and not the last one known, nor "not known".
TEST(WriteJournal, ARedoNamesTheValueSentWhoseOutcomeIsNotKnown) {
    using O = TWriteJournal::TOutcome;
    for (const bool param : {false, true}) {
        SCOPED_TRACE(param ? "a setting" : "a word");
        TWriteJournal j;
        j.SetWidths(Widths);
        j.SetSettings(Settings);
        j.Sent(1, param ? ParWrite(1, 0x1000, 1) : WordWrite(0x100, 1), 1000);
        j.Resolved(1, O::Done);
        j.Sent(2, param ? ParWrite(1, 0x1000, 2) : WordWrite(0x100, 2), 1100);
        j.Resolved(2, O::Unknown);
        j.ChangeAnswered(Bytes({static_cast<char>(param ? 0x89 : 0x11), 0}), 1200);
        const auto redo = j.TakeRedo(1200);
        ASSERT_EQ(redo.size(), 1u);
        EXPECT_TRUE(redo[0].Last.empty());
        EXPECT_EQ(Hex(redo[0].Sent), "02 00");
    }
}

// The lines of the drive's notice: a word named as a word, a setting by its
// caption and UPID; a read that failed says so; a copy is blamed only for a
// value a copy of this program's older writes brings back (another value is
// another writer's or the drive's own, and not told), never for the value
// a failed write's own line told already; a restore says that another
// writer's equal value would have been written over; the value written
// last is told where a request since may have set another one.
TEST(WriteJournal, TheLinesTellWhatHappenedAndNoMore) {
    struct TCase {
        const char* Name;
        TRedoOutcome Outcome;
        const char* Line;
    };
    const MyAnsiString one = Bytes({1, 0}), two = Bytes({2, 0}), five = Bytes({5, 0}), six = Bytes({6, 0});
    const TRedoFacts older{{one}, "", std::nullopt, std::nullopt, std::nullopt, ""};
    const MyAnsiString since = "a write of word 102h went to the drive since that write, and it may change values by "
                               "itself";
    const TCase cases[] = {
        {"a setting written again",
         {"parameter Velocity Gain (1006h, ROM)", "", five, six, "", true, false, 1, 0, ""},
         "parameter Velocity Gain (1006h, ROM) held 5h, the value of an older write of it, after an answer came that "
         "no request explains; written again: 6h. If another writer had set 5h, its value was written over."},
        {"a setting whose write again failed",
         {"parameter Velocity Gain (1006h, ROM)", "", five, six, "", true, false, 1, 0xB7, ""},
         "parameter Velocity Gain (1006h, ROM) held 5h, the value of an older write of it; writing 6h again failed "
         "(B7h): check it."},
        {"a word set back to an older value of its own",
         {"word 100h", "", one, two, "", true, false, 0, 0, "", older},
         "word 100h: the drive holds 1h, the value of an older write of it; the last value written was 2h; a copy of "
         "that older request, or another writer, may have set it back; it is not written again."},
        {"a word whose last write's outcome is not known",
         {"word 100h", "", one, "", "", true, false, 0, 0, two, older},
         "word 100h: the drive holds 1h, the value of an older write of it; the program sent 2h last, and whether "
         "the drive took that write is not known; a copy of that older request, or another writer, may have set it "
         "back; it is not written again."},
        {"a setting whose last write's outcome is not known",
         {"parameter Max Current (1000h, RAM)", "", one, "", OutcomeNotKnown, true, false, 0, 0, two, older},
         "parameter Max Current (1000h, RAM): the drive holds 1h, the value of an older write of it; the program "
         "sent 2h last, and whether the drive took that write is not known; a copy of that older request, or "
         "another writer, may have set it back; it is not written again."},
        {"a setting set back after a write of memory: that write named",
         {"parameter Max Current (1000h, RAM)", "", one, two, since, true, false, 0, 0, "", older},
         "parameter Max Current (1000h, RAM): the drive holds 1h, the value of an older write of it; the last value "
         "written was 2h; a copy of that older request, or another writer, may have set it back (a write of word "
         "102h went to the drive since that write, and it may change values by itself); it is not written again."},
        {"a value no write of this program wrote: another writer's or the drive's own, no copy blamed",
         {"parameter Max Current (1000h, RAM)", "", Bytes({0xC4, 9}), Bytes({0x96, 0}), "another writer", true, false,
          0, 0, "", older},
         ""},
        {"a variable the drive set itself after a motion command: no copy blamed",
         {"variable Run Mode (17A0h, RAM)", "", five, two, "", true, false, 0, 0, "", older},
         ""},
        {"the value a failed write's line told already",
         {"word 100h", "", one, "", "", true, false, 0, 0, two, {{one}, "", one, std::nullopt, std::nullopt, ""}},
         ""},
        {"the value written last, though a read after that write found another one: both values",
         {"variable Run Mode (17A0h, RAM)", "", two, two, "", true, false, 0, 0, "", {{one}, "a write of variable Motion Command Header (17A0h, RAM)", std::nullopt, five, std::nullopt, ""}},
         "variable Run Mode (17A0h, RAM): the drive holds 2h, the value this program wrote last, though a read after "
         "that write found 5h (a write of variable Motion Command Header (17A0h, RAM) went to the drive between); a "
         "copy of that write, or another writer, may have set it back; it is not written again: check it."},
        {"the value written last, a request since, nothing read: nothing seen, nothing told",
         {"variable Run Mode (17A0h, RAM)", "", two, two, "", true, false, 0, 0, "", {{one}, "a write of variable Motion Command Header (17A0h, RAM)", std::nullopt, std::nullopt, std::nullopt, ""}},
         ""},
        {"the value written last, the defaults command after it, nothing read: that command named",
         {"parameter Max Current (1000h, ROM and RAM)", "", two, two, "", true, false, 0, 0, "", {{one}, "", std::nullopt, std::nullopt, std::nullopt, "the defaults command of instance 0 (89h 8h)"}},
         "parameter Max Current (1000h, ROM and RAM): the drive holds 2h, the value this program wrote last, though "
         "the defaults command of instance 0 (89h 8h) went to the drive after that write and sets it by itself (to a "
         "value not read); a copy of that write, or another writer, may have set it back; it is not written again: "
         "check it."},
        {"the value written last, a motion command after it, nothing read: that command named as one that may set it",
         {"variable Run Mode (1784h, RAM)", "", two, two, "", true, false, 0, 0, "", {{one}, "", std::nullopt, std::nullopt, std::nullopt, "a write of variable PC Motion Command Header (17A0h, RAM)", true}},
         "variable Run Mode (1784h, RAM): the drive holds 2h, the value this program wrote last, though a write of "
         "variable PC Motion Command Header (17A0h, RAM) went to the drive after that write and may set it by itself "
         "(to a value not read); a copy of that write, or another writer, may have set it back; it is not written "
         "again: check it."},
        {"a read that failed: the older value a copy could bring back",
         {"word 100h", "", "", two, "", true, true, 0, 0xB2, "", {{one, two, one}, "", std::nullopt, std::nullopt, std::nullopt, ""}},
         "word 100h could not be read back after an answer came that no request explains (B2h); the last value "
         "written was 2h, and a copy of an older write of it may have set it back to 1h: check it."},
        {"a read that failed, no older value of it: no copy blamed",
         {"word 100h", "", "", two, "", true, true, 0, 0xB2, ""},
         "word 100h could not be read back after an answer came that no request explains (B2h); the last value "
         "written was 2h: check it."},
        {"a command",
         {"a start of the firmware (20h)", "", "", "", "", false, false, 0, 0, ""},
         "a start of the firmware (20h) may have been executed again by a request the link brought twice; it is not "
         "sent again."},
        {"a sentence of its own", {"", "3 flash writes at 0h to 100h ...", "", "", "", false, false, 0, 0, ""}, "3 flash writes at 0h to 100h ..."},
        {"a word that holds the last value: nothing", {"word 100h", "", two, two, "", true, false, 0, 0, "", older}, ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(RedoLine(c.Outcome), c.Line) << c.Name;
    // A parameter's values in the words given (as the parameter view shows
    // them).
    const TValueWords milliamperes = [](const MyAnsiString& B) {
        return std::to_string(static_cast<uint8_t>(B[0]) | static_cast<uint8_t>(B[1]) << 8) + " mA";
    };
    EXPECT_EQ(RedoLine({"parameter Max Current (1000h, RAM)", "", Bytes({0xE8, 3}), Bytes({0xD0, 7}), "", true, false,
                        1, 0, ""},
                       milliamperes),
              "parameter Max Current (1000h, RAM) held 1000 mA, the value of an older write of it, after an answer "
              "came that no request explains; written again: 2000 mA. If another writer had set 1000 mA, its value "
              "was written over.");
}

// A write whose outcome is still open decides on its own check: the redo
// leaves its word out and comes back to it once it is resolved.
TEST(WriteJournal, AWriteStillOpenWaitsForItsOutcome) {
    TWriteJournal j;
    j.SetWidths(Widths);
    j.Sent(1, WordWrite(0x100, 1), 1000);
    j.Resolved(1, TWriteJournal::TOutcome::Done);
    j.Sent(2, WordWrite(0x100, 2), 2000);
    j.ChangeAnswered(Bytes({0x11, 0}), 2100);
    EXPECT_TRUE(j.TakeRedo(2100).empty());
    EXPECT_FALSE(j.RedoDue()) << "nothing to do while it is open";
    // Sent again (its window went again): still open.
    j.Sent(2, WordWrite(0x100, 2), 2200);
    EXPECT_FALSE(j.RedoDue());
    EXPECT_TRUE(j.TakeRedo(2200).empty());
    j.Resolved(2, TWriteJournal::TOutcome::Done);
    EXPECT_TRUE(j.RedoDue());
    EXPECT_EQ(Described(j.TakeRedo(2300)), std::vector<std::string>{"word 100h, last 02 00"});
    EXPECT_FALSE(j.RedoDue());
}

// An answer taken up later than the copy time (nothing went to the drive
// meanwhile) still finds the writes of the copy time before it came.
TEST(WriteJournal, AnAnswerTakenUpLateStillFindsTheWritesBeforeIt) {
    TWriteJournal j;
    const auto redo = RedoAfter({{WordWrite(0x100, 1), 1000}, {WordWrite(0x100, 2), 1100}}, Bytes({0x11, 0}), 2000, &j);
    EXPECT_EQ(redo.size(), 1u);
    j.Sent(10, WordWrite(0x100, 3), 1200);
    j.Resolved(10, TWriteJournal::TOutcome::Done);
    j.ChangeAnswered(Bytes({0x11, 0}), 3000);
    EXPECT_EQ(Described(j.TakeRedo(3000 + 3 * ProofCopyHorizonMs / 2)),
              std::vector<std::string>{"word 100h, last 03 00"});
}

// What is older than the copy time is forgotten: no copy of it can come.
TEST(WriteJournal, ForgetsWhatNoCopyCanReachAnyMore) {
    TWriteJournal j;
    j.SetWidths(Widths);
    for (int i = 0; i < 100; ++i) {
        j.Sent(static_cast<uint64_t>(i + 1), WordWrite(0x100 + static_cast<uint32_t>(i), i), 1000 + i);
        j.Resolved(static_cast<uint64_t>(i + 1), TWriteJournal::TOutcome::Done);
    }
    EXPECT_EQ(j.Events(), 100u);
    j.Sent(1000, WordWrite(0x500, 1), 1000 + ProofCopyHorizonMs + 2000 + CopyAnswerLagMs + 200);
    EXPECT_EQ(j.Events(), 1u);
    EXPECT_EQ(j.KnownValues(), 1u) << "the last word only, one range";
}

// A copy may reach the drive up to the copy time after its original; the
// drive answers it up to its answer time later (or after the waits its
// "wait longer" answers asked for), and the program takes the answer up to
// its own lag after that. An answer taken at the very end of that still
// finds the write; one a millisecond later cannot be a copy's of it.
TEST(WriteJournal, ACopyIsCoveredToTheEndOfItsReach) {
    constexpr int64_t AnswerMs = 2000, LagMs = 700, T = ProofCopyHorizonMs;
    struct TWait {
        uint8_t Command;
        int64_t AtMs, WaitMs;
    };
    struct TCase {
        const char* Name;
        int64_t TakenAt; // the surplus answer, taken by the program
        std::vector<TWait> Waits;
        bool Found;
    };
    const TCase cases[] = {
        {"the copy at the end of the copy time, answered and taken at once", T, {}, true},
        {"answered after the drive's longest answer time, taken after the program's lag", T + AnswerMs + LagMs, {}, true},
        {"a millisecond later", T + AnswerMs + LagMs + 1, {}, false},
        {"the copy answered \"wait longer\" 5 s, the answer at the end of that wait and the lag",
         T + 1000 + 5000 + LagMs,
         {{0x11, T + 1000, 5000}},
         true},
        {"a millisecond beyond the wait asked for", T + 1000 + 5000 + LagMs + 1, {{0x11, T + 1000, 5000}}, false},
        {"a \"wait longer\" of another command", T + 1000 + 5000 + LagMs, {{0x89, T + 1000, 5000}}, false},
        {"\"wait longer\" twice in a row",
         T + 1000 + 2 * (5000 + LagMs),
         {{0x11, T + 1000, 5000}, {0x11, T + 1000 + 5000 + LagMs, 5000}},
         true},
    };
    for (const bool owed : {false, true})
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (owed ? " (the late answer of an owed send)" : ""));
            TWriteJournal j;
            j.SetWidths(Widths);
            j.SetAnswerTimes(AnswerMs, LagMs);
            j.Sent(1, WordWrite(0x100, 1), 0);
            j.Resolved(1, TWriteJournal::TOutcome::Done);
            j.Sent(2, WordWrite(0x100, 2), 50);
            j.Resolved(2, TWriteJournal::TOutcome::Done);
            for (const TWait& w : c.Waits)
                j.WaitLonger(w.Command, w.AtMs, w.WaitMs);
            if (owed) {
                EXPECT_EQ(j.OwedAnswered(Bytes({0x11, 0}), c.TakenAt), c.Found);
            } else {
                j.ChangeAnswered(Bytes({0x11, 0}), c.TakenAt);
            }
            EXPECT_EQ(Described(j.TakeRedo(c.TakenAt)),
                      c.Found ? std::vector<std::string>{"word 100h, last 02 00"} : std::vector<std::string>{});
        }
}

// A write read back holding its own value, with a refusal of its command
// in its window: the refusal is the drive's answer to it (it held the
// value before) unless another refused request of its command went before
// it, whose copied refusal may have stood in for its answer.
TEST(WriteJournal, ARefusalOfAWriteWhoseValueIsHeldIsItsOwn) {
    using O = TWriteJournal::TOutcome;
    const MyAnsiString mine = ParWrite(2, 0x100E, 150);
    struct TCase {
        const char* Name;
        std::vector<TWritten> Before;
        bool Anothers;
    };
    const TCase cases[] = {
        {"nothing refused before", {{ParWrite(2, 0x1000, 5), 1000}}, false},
        {"the same write refused before", {{mine, 1000, O::Refused}}, false},
        {"a refused write of a memory word (another command)", {{WordWrite(0x100, 1), 1000, O::Refused}}, false},
        {"another refused parameter write", {{ParWrite(2, 0x1000, 5), 1000, O::Refused}}, true},
        {"another value of the same parameter refused", {{ParWrite(2, 0x100E, 151), 1000, O::Refused}}, true},
    };
    for (const TCase& c : cases) {
        TWriteJournal j;
        j.SetWidths(Widths);
        uint64_t id = 0;
        for (const TWritten& w : c.Before) {
            j.Sent(++id, w.Request, w.At);
            j.Resolved(id, w.Outcome);
        }
        j.Sent(++id, mine, 2000);
        EXPECT_EQ(j.RefusalMayBeAnothers(id, mine), c.Anothers) << c.Name;
    }
}

// The drive answers in order: a copy that reaches it while it still owes
// answers is answered after them. The copy's arrival is swept across the
// whole copy time and across queues of requests ahead of it (a drive idle,
// one slow read in work, a drive kept busy, a burst sent at once); the
// drive answers each request in ServiceMs (at most the answer time) and
// the program takes each answer up to its lag later. Wherever the copy
// lands, the write it may have undone is found.
TEST(WriteJournal, ACopyBehindTheDrivesQueueIsCovered) {
    constexpr int64_t AnswerMs = 2000, LagMs = 1000, T = ProofCopyHorizonMs;
    struct TQueue {
        const char* Name;
        std::vector<int64_t> Sends; // the requests after the writes, in order
    };
    std::vector<int64_t> busy, burst(5, 9000);
    for (int64_t at = 3000; at < T + 4000; at += 1900)
        busy.push_back(at);
    const TQueue queues[] = {
        {"nothing after the writes", {}},
        {"a read in work when the copy comes", {9600}},
        {"a drive kept busy", busy},
        {"five requests sent at once", burst},
    };
    for (const TQueue& q : queues)
        for (const int64_t serviceMs : {int64_t{20}, int64_t{1900}})
            for (const int64_t lag : {int64_t{0}, LagMs})
                for (int64_t copyAt = 60; copyAt <= T; copyAt += 97) {
                    SCOPED_TRACE(std::string(q.Name) + ", answered in " + std::to_string(serviceMs) +
                                 " ms, taken " + std::to_string(lag) + " ms late, the copy at " +
                                 std::to_string(copyAt));
                    // The drive's queue: the two writes, the requests, and
                    // the copy where it lands among them.
                    struct TArrival {
                        int64_t At;
                        bool Copy;
                    };
                    std::vector<TArrival> arrivals{{0, false}, {50, false}};
                    for (int64_t s : q.Sends)
                        arrivals.push_back({s, false});
                    std::stable_sort(arrivals.begin(), arrivals.end(),
                                     [](const TArrival& A, const TArrival& B) { return A.At < B.At; });
                    arrivals.insert(std::find_if(arrivals.begin(), arrivals.end(),
                                                 [&](const TArrival& A) { return A.At > copyAt; }),
                                    {copyAt, true});
                    // What the program sees, in the order it happens.
                    struct TSeen {
                        int64_t At;
                        int Kind; // 0 sent, 1 answered, 2 the copy's answer
                    };
                    std::vector<TSeen> seen;
                    int64_t free = 0, copyTaken = 0;
                    for (const TArrival& a : arrivals) {
                        free = std::max(free, a.At) + serviceMs;
                        if (a.Copy) {
                            copyTaken = free + lag;
                            continue;
                        }
                        seen.push_back({a.At, 0});
                        seen.push_back({free + lag, 1});
                    }
                    seen.push_back({copyTaken, 2});
                    std::stable_sort(seen.begin(), seen.end(), [](const TSeen& A, const TSeen& B) {
                        return A.At < B.At || (A.At == B.At && A.Kind < B.Kind);
                    });
                    TWriteJournal j;
                    j.SetWidths(Widths);
                    j.SetAnswerTimes(AnswerMs, LagMs);
                    int sent = 0, answered = 0;
                    for (const TSeen& e : seen) {
                        if (e.Kind == 0) {
                            j.QueueSent(e.At);
                            if (sent < 2)
                                j.Sent(1 + sent, WordWrite(0x100, 1 + sent), e.At);
                            ++sent;
                        } else if (e.Kind == 1) {
                            // The requests sent after the one answered are
                            // still owed.
                            j.QueueAnswered(e.At, static_cast<size_t>(sent - answered - 1));
                            if (++answered <= 2)
                                j.Resolved(answered, TWriteJournal::TOutcome::Done);
                        } else {
                            j.ChangeAnswered(Bytes({0x11, 0}), e.At);
                        }
                    }
                    ASSERT_EQ(Described(j.TakeRedo(copyTaken)), std::vector<std::string>{"word 100h, last 02 00"});
                }
}

// A setting written to ROM and RAM is one piece of a redo: its areas are
// read together and judged at one moment, from the surplus answer's time,
// however late the redo comes and whatever it wrote meanwhile; they are
// restored by one write, or the lines say what each area holds.
TEST(WriteJournal, ASettingsAreasAreJudgedTogether) {
    using S = TWriteJournal::TRestore::TStep;
    const MyAnsiString five = Bytes({5, 0}), six = Bytes({6, 0}), nine = Bytes({9, 0});
    // Max Current := 5 and := 6 in both areas; a copy of the first is
    // answered at 1500; the redo comes 10.5 s later.
    const auto journal = [](TWriteJournal& J, std::vector<TWritten> More = {}) {
        J.SetWidths(Widths);
        J.SetSettings(Settings);
        std::vector<TWritten> writes{{ParWrite(2, 0x1000, 5), 1000}, {ParWrite(2, 0x1000, 6), 1100}};
        writes.insert(writes.end(), More.begin(), More.end());
        uint64_t id = 0;
        for (const TWritten& w : writes) {
            J.Sent(++id, w.Request, w.At);
            J.Resolved(id, w.Outcome);
        }
        J.ChangeAnswered(Bytes({0x89, 0}), 1500);
    };
    TWriteJournal j;
    journal(j);
    const auto redo = j.TakeRedo(1500 + ProofCopyHorizonMs + 500);
    ASSERT_EQ(redo.size(), 1u) << "one piece for both areas";
    EXPECT_EQ(redo[0].What, "parameter Max Current (1000h, ROM and RAM)");
    EXPECT_EQ(redo[0].Areas, (std::vector<uint8_t>{0, 1}));
    ASSERT_EQ(redo[0].Checks.size(), 2u);
    EXPECT_EQ(Hex(redo[0].Checks[0].Read), "88 00 00 10");
    EXPECT_EQ(Hex(redo[0].Checks[1].Read), "88 01 00 10");
    // Where its reads fail, the older value a copy could bring back is
    // named, once for both areas.
    const TRedoOutcome unread{redo[0].What, "", "", redo[0].Last, "", true, true, 0, 0xB7, "", redo[0].Facts};
    EXPECT_EQ(RedoLine(unread), "parameter Max Current (1000h, ROM and RAM) could not be read back after an answer "
                                "came that no request explains (B7h); the last value written was 6h, and a copy of an "
                                "older write of it may have set it back to 5h: check it.");
    // Later still, after a write that looks the writes through again
    // beyond their reach.
    j.Sent(50, ParWrite(1, 0x1006, 3), 1100 + ProofCopyHorizonMs + 2000 + CopyAnswerLagMs + 1500);
    j.Resolved(50, TWriteJournal::TOutcome::Done);
    struct TCase {
        const char* Name;
        MyAnsiString Rom, Ram;
        std::vector<S> Steps;
        std::vector<std::string> Writes;
        std::vector<std::string> Lines; // after a write again that succeeded
    };
    const TCase cases[] = {
        {"both areas hold the older value: one write of both",
         five,
         five,
         {S::Write, S::Write},
         {"89 02 00 10 06 00"},
         {"parameter Max Current (1000h, ROM and RAM) held 5h, the value of an older write of it, after an answer "
          "came that no request explains; written again: 6h. If another writer had set 5h, its value was written "
          "over."}},
        {"one area holds the older value, the other the last",
         five,
         six,
         {S::Write, S::Holds},
         {"89 00 00 10 06 00"},
         {"parameter Max Current (1000h, ROM) held 5h, the value of an older write of it, after an answer came that "
          "no request explains; written again: 6h. If another writer had set 5h, its value was written over."}},
        {"one area another writer's: only the other is written, and the areas are told apart",
         five,
         nine,
         {S::Write, S::Tell},
         {"89 00 00 10 06 00"},
         {"parameter Max Current (1000h, ROM) held 5h, the value of an older write of it, after an answer came that "
          "no request explains; written again: 6h. If another writer had set 5h, its value was written over.",
          "parameter Max Current (1000h, ROM and RAM): its areas now differ: ROM holds 6h, RAM holds 9h; check them."}},
        {"both another writer's: told once", nine, nine, {S::Tell, S::Tell}, {}, {}},
    };
    for (const TCase& c : cases) {
        const TWriteJournal::TRestore r = j.Restore(0x1000, {{0, c.Rom}, {1, c.Ram}}, redo[0].CopiesFromMs);
        ASSERT_EQ(r.Areas.size(), 2u) << c.Name;
        EXPECT_EQ(r.Areas[0].Step, c.Steps[0]) << c.Name << ": " << r.Areas[0].Why;
        EXPECT_EQ(r.Areas[1].Step, c.Steps[1]) << c.Name << ": " << r.Areas[1].Why;
        std::vector<std::string> writes;
        for (const MyAnsiString& w : r.Writes)
            writes.push_back(Hex(w));
        EXPECT_EQ(writes, c.Writes) << c.Name;
        if (!c.Lines.empty()) {
            std::vector<std::string> lines;
            for (const MyAnsiString& l : j.RestoreLines(0x1000, r.Areas, 1, 0))
                lines.push_back(l);
            EXPECT_EQ(lines, c.Lines) << c.Name;
        }
    }
    const auto told = j.RestoreLines(0x1000, j.Restore(0x1000, {{0, nine}, {1, nine}}, redo[0].CopiesFromMs).Areas, 0, 0);
    // Another writer's value in both areas: no copy brings it, nothing is
    // blamed on one.
    EXPECT_TRUE(told.empty()) << told.front();
    // Once the redo ended, what it looked at goes with the copy time.
    j.RedoEnded();
    j.Sent(51, ParWrite(1, 0x1006, 4), 1100 + ProofCopyHorizonMs + 2000 + CopyAnswerLagMs + 3000);
    EXPECT_EQ(j.Restore(0x1000, {{0, five}}, redo[0].CopiesFromMs).Areas.at(0).Why, "no write of it is known any more");
    // The areas' last values differ: a write each.
    TWriteJournal k;
    journal(k, {{ParWrite(0, 0x1000, 7), 1200}});
    const auto pieces = k.TakeRedo(1600);
    ASSERT_EQ(pieces.size(), 1u);
    const TWriteJournal::TRestore both = k.Restore(0x1000, {{0, five}, {1, five}}, pieces[0].CopiesFromMs);
    std::vector<std::string> writes;
    for (const MyAnsiString& w : both.Writes)
        writes.push_back(Hex(w));
    EXPECT_EQ(writes, (std::vector<std::string>{"89 00 00 10 07 00", "89 01 00 10 06 00"}));
}

TEST(WriteJournal, OnlyRequestsThatChangeTheDriveCount) {
    EXPECT_TRUE(RequestChangesDrive(WordWrite(0x100, 1)));
    EXPECT_TRUE(RequestChangesDrive(Bytes({0x23, 0, 0, 0, 1})));
    EXPECT_FALSE(RequestChangesDrive(Bytes({0x10, 0, 1, 0, 0})));
    EXPECT_FALSE(RequestChangesDrive(Bytes({0x01, 'u'})));
    EXPECT_FALSE(RequestChangesDrive(Bytes({0x02})));
    EXPECT_FALSE(RequestChangesDrive(Bytes({0x36, 0, 0, 0, 1, 2})));
    EXPECT_EQ(RedoValueText(Bytes({0x34, 0x12})), "1234h");
    EXPECT_EQ(RedoValueText(Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9})), "01 02 03 04 05 06 07 08 ...");
}

} // namespace
} // namespace vo
