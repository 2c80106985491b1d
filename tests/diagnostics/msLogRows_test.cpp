// Row texts, order, status text, exports and print rows of the message and
// error list windows.
#include "diagnostics/msLogRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "diagnostics/erErrSrv.h"
#include "diagnostics/msMsgSrv.h"

namespace vo {
namespace {

std::unique_ptr<TMessage> Msg(const char* Time, const char* Real, const char* Caption, const char* Source) {
    auto m = std::make_unique<TMessage>();
    m->FMsgTime = Time;
    m->FMsgRealTime = Real;
    m->FMsgCaption = Caption;
    m->FSourceCaption = Source;
    return m;
}

std::unique_ptr<TError> Err(const char* Time, int Code, const char* Caption, const char* Source) {
    auto e = std::make_unique<TError>();
    e->FErrTime = Time;
    e->FErrorCode = Code;
    e->FErrCaption = Caption;
    e->FSourceCaption = Source;
    return e;
}

TEST(LogRows, RowTextsShowTheCalendarTimeAndTheCode) {
    auto m = Msg("000001:00:00.000", "03/04/2026 10:20", "Power on", "Drive");
    EXPECT_EQ(MsgRowTexts(*m), (TLogRowTexts{"000001:00:00.000 (03/04/2026 10:20)", "Power on", "Drive"}));
    // Without a calendar time the brackets go too, leaving the bare drive time.
    m->FMsgRealTime.clear();
    EXPECT_EQ(MsgRowTexts(*m)[0], "000001:00:00.000");
    auto e = Err("000002:00:00.000", 163, "Overheat", "Motor");
    // The code is shown as four upper-case hex digits with an h: 163 is 0xA3, hence 00A3h.
    EXPECT_EQ(ErrRowTexts(*e), (TLogRowTexts{"000002:00:00.000", "00A3h", "Overheat", "Motor"}));
}

TEST(LogRows, HeaderClicksSortAscendingThenDescending) {
    std::vector<TLogRowTexts> rows{{"000002:00:00.000", "b"}, {"000001:00:00.000", "A"}, {"000003:00:00.000", "c"}};
    TLogSortState s;
    // Sorts the shared rows in place, so each call starts from the order the last one left.
    // Compare returns a signed result, and only a negative one puts a before b. The second cell
    // serves as a short label for the resulting order.
    const auto sorted = [&] {
        std::stable_sort(rows.begin(), rows.end(), [&](auto& a, auto& b) { return s.Compare(a, b) < 0; });
        std::vector<MyAnsiString> r;
        for (auto& row : rows) r.push_back(row[1]);
        return r;
    };
    EXPECT_EQ(sorted(), (std::vector<MyAnsiString>{"c", "b", "A"})) << "a fresh list: latest time first";
    // The first click on the time column gives ascending order although the fresh list was already
    // sorted by time; only the second click turns it round.
    s.Click(0);
    EXPECT_EQ(sorted(), (std::vector<MyAnsiString>{"A", "b", "c"}));
    s.Click(0);
    EXPECT_EQ(sorted(), (std::vector<MyAnsiString>{"c", "b", "A"}));
    s.Click(1); // another column starts ascending, without regard to case
    EXPECT_TRUE(s.Ascending);
    EXPECT_EQ(sorted(), (std::vector<MyAnsiString>{"A", "b", "c"}));
    s.Click(7); // a column the rows do not have compares empty cells
    // Zero means equal, so a stable sort on such a column would leave the rows as they are.
    EXPECT_EQ(s.Compare(rows[0], rows[1]), 0);
}

TEST(LogRows, OperatingHourStatusByWindow) {
    // The flag changes only the capital in "Drive"; an empty time gives an empty text, not a label
    // with nothing behind it.
    EXPECT_EQ(OperatingHourStatus("000012:34:56", false), "Actual drive Time : 000012:34:56");
    EXPECT_EQ(OperatingHourStatus("000012:34:56", true), "Actual Drive Time : 000012:34:56");
    EXPECT_EQ(OperatingHourStatus("", false), "");
    EXPECT_EQ(OperatingHourStatus("", true), "");
}

TEST(LogRows, ExportsAndPrintRows) {
    // the message service holds its entries oldest first, the error service
    // newest first
    auto m1 = Msg("000001:00:00.000", "03/04/2026 10:20", "Power on", "Drive");
    auto m2 = Msg("000002:00:00.000", "", "Enabled", "Axis");
    // The list only borrows the entries; m1 and m2 own them and must outlive it.
    std::vector<const TMessage*> msgs{m1.get(), m2.get()};
    // The export keeps the order given, puts the source before the caption, leaves out the
    // calendar time and ends every line, the last included, with CR LF.
    EXPECT_EQ(MessagesExportText(msgs),
              "000001:00:00.000, Drive, Power on\r\n000002:00:00.000, Axis, Enabled\r\n");
    // Printing reverses the messages so that the latest comes first: m2 is row 0 and m1 row 1.
    const auto mp = MsgPrintRows(msgs);
    ASSERT_EQ(mp.size(), 2u);
    EXPECT_EQ(mp[0], (TLogRowTexts{"000002:00:00.000", "Enabled", "Axis"}));
    EXPECT_EQ(mp[1][0], "000001:00:00.000 (03/04/2026 10:20)");
    // No messages give an empty text, as this export has no heading line.
    EXPECT_EQ(MessagesExportText({}), "");

    auto e1 = Err("000005:00:00.000", 163, "Overheat", "Motor");
    auto e2 = Err("000004:00:00.000", 0x1F, "Following error", "Axis");
    std::vector<const TError*> errs{e1.get(), e2.get()};
    // Unlike the messages, errors are exported under a heading line, whose @ signs belong to the
    // expected text. Short codes are padded: 0x1F becomes 001Fh.
    EXPECT_EQ(ErrorsExportText(errs), "@Event Time, @Error Code, @Error Message, @Source\r\n"
                                      "000005:00:00.000, 00A3h, Overheat, Motor\r\n"
                                      "000004:00:00.000, 001Fh, Following error, Axis\r\n");
    // Errors already arrive newest first, so their print rows keep the order; reversing them as
    // for messages would put the oldest on top.
    const auto ep = ErrPrintRows(errs);
    ASSERT_EQ(ep.size(), 2u);
    EXPECT_EQ(ep[0], (TLogRowTexts{"000005:00:00.000", "00A3h", "Overheat", "Motor"}));
    EXPECT_EQ(MsgPrintHeading(), (TLogRowTexts{"Event Time", "Message Caption", "Message Source"}));
    EXPECT_EQ(ErrPrintHeading(), (TLogRowTexts{"Event Time", "Error Code", "Error Message", "Error Source"}));
}

} // namespace
} // namespace vo
