// Comments of oscilloscope items between the stored text and the lines of
// the name dialog.
#include "diagnostics/osItemReq.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vo {
namespace {

TEST(OsciItemComments, SplitAtCarriageReturnsAndJoinWithLineBreaks) {
    using Lines = std::vector<MyAnsiString>;
    const std::vector<std::pair<MyAnsiString, Lines>> cases = {
        {"", {}},
        {"one", {"one"}},
        {"one\r\ntwo", {"one", "two"}},
        {"one\rtwo", {"one", "two"}},
        {"one\r\n", {"one", ""}},
        {"one\r\n\r\nthree", {"one", "", "three"}},
        {"lf\nstays", {"lf\nstays"}},
    };
    for (const auto& [text, lines] : cases) {
        EXPECT_EQ(OsciCommentLines(text), lines) << text;
    }
    EXPECT_EQ(OsciCommentText({"one", "two"}), "one\r\ntwo");
    EXPECT_EQ(OsciCommentText({}), "");
    EXPECT_EQ(OsciCommentLines(OsciCommentText({"a", "", "b"})), (Lines{"a", "", "b"}));
}

TEST(OsciItemRequests, NothingRecordedGivesTheTurnBack) {
    TOsciItemsRequests r;
    EXPECT_FALSE(r.Execute([](TOsciNameRequest&) { return true; }));
    r.Add();
    EXPECT_TRUE(r.Pending());
    EXPECT_EQ(r.ActionRequest(), arAdd);
    // Without a service the request is dropped, nothing is asked.
    bool asked = false;
    EXPECT_TRUE(r.Execute([&](TOsciNameRequest&) { return asked = true; }));
    EXPECT_FALSE(asked);
    EXPECT_FALSE(r.Pending());
}

} // namespace
} // namespace vo
