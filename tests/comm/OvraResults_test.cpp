#include "comm/OvraResults.h"

#include "comm/DevDrv.h"
#include "comm/OvraClnt.h"
#include "comm/PortDrv.h"
#include "comm/ServActr.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace vo;

TEST(OvraResultTexts, CodeAndWords) {
    struct TCase {
        int Code;
        const char* Text;
    };
    const TCase cases[] = {
        {178, "Time out: No response from drive"}, // B2h: words alone
        {0xB3, "Another instance is already logged into the drive!"},
        {0xC1, "the drive does not have this command (C1h)"},
        {0xC8, "the parameter is read-only (C8h)"},
        {0x81, "the port is not open (81h)"},
        {0xB4, "the connection to the drive is lost: nothing was sent (B4h)"},
        {0xB9, "the drive has changed (another drive answers in its place): nothing was sent (B9h)"},
        {0x42, "the drive answered with error 42h"},
        {177, "the drive answered with error B1h"},
        {0xBD, "the drive answered with error BDh"}, // not supported: the caller words it
    };
    for (const TCase& c : cases) EXPECT_EQ(GetOvraErrorMessage(c.Code), c.Text) << c.Code;
    // The words alone, for texts that put the code elsewhere.
    EXPECT_EQ(OvraErrorWords(0xC8), "the parameter is read-only");
    EXPECT_EQ(OvraErrorWords(0xB2), "Time out: No response from drive");
    EXPECT_EQ(OvraErrorWords(0x42), "");
}

// Every result the program makes itself has words, and the table's rows
// are the named codes: a code renamed or renumbered where it is made moves
// its row with it.
TEST(OvraResultTexts, EveryOwnResultHasARow) {
    const int own[] = {OvraResIndexOutOfRange, OvraResPortNotOpen, OvraResSendFailed, OvraResNoPortDriver,
                       OvraResNotOwner, OvraResOffLine, OvraResNoDevice, OvraResNoAnswer,
                       OvraResLinkLost, OvraResDriveChanged, OvraResWriteCancelled, OvraResTransferEnded, OvraResLoggedOut, OvraResDoubledAnswers,
                       OvraResBadReply, OvraResBookkeeping, OvraResHandshakeFailed, OvraResHeldOther};
    for (int code : own) {
        const TOvraResult* r = FindOvraResult(code);
        ASSERT_NE(r, nullptr) << code;
        EXPECT_NE(std::string(r->Words), "") << r->Name;
        EXPECT_EQ(std::string(r->Name).rfind("OvraRes", 0), 0u) << r->Name;
    }
    std::set<int> codes;
    std::set<std::string> alone;
    for (const TOvraResult& r : OvraResults()) {
        EXPECT_TRUE(codes.insert(r.Code).second) << r.Name;
        if (r.WordsAlone) alone.insert(r.Name);
    }
    EXPECT_EQ(alone, (std::set<std::string>{"OvraResNoAnswer", "OvraResOtherLogin"}));
}
