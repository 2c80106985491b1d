// The writes a device remembers for the copy time (comm/WriteJournal): which
// reads show that the drive holds what a write wrote, and what a surplus
// answer of a change asks to read back and write again.
#include "comm/WriteJournal.h"

#include "comm/ProofWindow.h"

#include <gtest/gtest.h>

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

std::vector<TWriteJournal::TRedo> RedoAfter(const std::vector<TWritten>& Writes, const MyAnsiString& SurplusAnswer,
                                            int64_t At, TWriteJournal* Journal = nullptr) {
    TWriteJournal own;
    TWriteJournal& j = Journal ? *Journal : own;
    j.SetWidths(Widths);
    uint64_t id = 0;
    for (const TWritten& w : Writes) {
        j.Sent(++id, w.Request, w.At, w.StartsAction);
        j.Resolved(id, w.Outcome);
    }
    j.ChangeAnswered(SurplusAnswer, At);
    return j.TakeRedo(At);
}

std::vector<std::string> Described(const std::vector<TWriteJournal::TRedo>& Redo) {
    std::vector<std::string> out;
    for (const auto& r : Redo)
        out.push_back(r.What + (r.Write.empty() ? "" : ": " + Hex(r.Write)));
    return out;
}

TEST(WriteJournal, ASurplusAnswerOfAChangeAsksToReadBackWhatACopyCouldUndo) {
    using O = TWriteJournal::TOutcome;
    const MyAnsiString wordAnswer = Bytes({0x11, 0}), parAnswer = Bytes({0x89, 0});
    struct TCase {
        const char* Name;
        std::vector<TWritten> Writes;
        MyAnsiString Answer;
        int64_t At;
        std::vector<std::string> Redo;
    };
    const TCase cases[] = {
        {"a copy of the older write undoes the later one",
         {{WordWrite(0x100, 1), 1000}, {WordWrite(0x100, 2), 2000}},
         wordAnswer,
         2500,
         {"word 100h: 11 00 01 00 00 02 00"}},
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
        {"the older write went before the copy time",
         {{WordWrite(0x100, 1), 1000}, {WordWrite(0x100, 2), 10000}},
         wordAnswer,
         11500,
         {}},
        {"a refused write: the value before it is what the drive holds",
         {{WordWrite(0x100, 1), 1000}, {WordWrite(0x100, 2), 2000, O::Refused}},
         wordAnswer,
         2500,
         {"word 100h: 11 00 01 00 00 01 00"}},
        {"the latest write's outcome is not known: nothing to write again",
         {{WordWrite(0x100, 1), 1000}, {WordWrite(0x100, 2), 2000, O::Unknown}},
         wordAnswer,
         2500,
         {}},
        {"two words",
         {{WordWrite(0x100, 1), 1000}, {WordWrite(0x110, 7), 1100}, {WordWrite(0x100, 2), 2000}, {WordWrite(0x110, 8), 2100}},
         wordAnswer,
         2500,
         {"word 100h: 11 00 01 00 00 02 00", "word 110h: 11 10 01 00 00 08 00"}},
        {"two words in a row: one block",
         {{WordWrite(0x100, 1), 1000}, {WordWrite(0x101, 7), 1100}, {WordWrite(0x100, 2), 2000}, {WordWrite(0x101, 8), 2100}},
         wordAnswer,
         2500,
         {"the block at 100h: 31 00 01 00 00 02 00 08 00"}},
        {"a block under a later word: the block as the drive should hold it",
         {{Bytes({0x31, 0, 1, 0, 0, 1, 0, 2, 0, 3, 0}), 1000}, {WordWrite(0x101, 9), 2000}},
         Bytes({0x31, 0}),
         2500,
         {"the block at 100h: 31 00 01 00 00 01 00 09 00 03 00"}},
        {"a parameter written to RAM and ROM, then to RAM",
         {{ParWrite(2, 0x1000, 5), 1000}, {ParWrite(1, 0x1000, 6), 2000}},
         parAnswer,
         2500,
         {"parameter 1000h (RAM): 89 01 00 10 06 00"}},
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
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Described(RedoAfter(c.Writes, c.Answer, c.At)), c.Redo) << c.Name;
}

TEST(WriteJournal, WhatACommandCannotUndoIsNamedWithTheReadOfWhatTheDriveHolds) {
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
    EXPECT_EQ(Described(j.TakeRedo(2300)), std::vector<std::string>{"word 100h: 11 00 01 00 00 02 00"});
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
              std::vector<std::string>{"word 100h: 11 00 01 00 00 03 00"});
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
    j.Sent(1000, WordWrite(0x500, 1), 1000 + ProofCopyHorizonMs + 200);
    EXPECT_EQ(j.Events(), 1u);
    EXPECT_EQ(j.KnownValues(), 2u) << "the bytes of the last word only";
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
