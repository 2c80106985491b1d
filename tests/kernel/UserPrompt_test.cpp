#include "kernel/UserPrompt.h"
#include "kernel/DriveQuestion.h"

#include <gtest/gtest.h>

#include "tests/support/ScriptedPrompt.h"

using namespace vo;

// Without an installed prompt nobody can answer: the most cautious button wins.
TEST(UserPrompt, FallbackChoosesCautiousButton) {
    using B = TMsgDlgBtn;
    struct Case {
        TMsgDlgButtons buttons;
        TModalResult result;
    };
    const Case cases[] = {
        {{B::mbOK}, mrOk},
        {{B::mbYes, B::mbNo}, mrNo},
        {{B::mbOK, B::mbCancel}, mrCancel},
        {{B::mbYes, B::mbAbort}, mrAbort},
        {{B::mbRetry, B::mbIgnore}, mrIgnore},
        {{B::mbYes}, mrYes},
        {{}, mrNone},
    };
    for (const auto& c : cases) EXPECT_EQ(MessageDlg("question", TMsgDlgType::mtConfirmation, c.buttons), c.result);
}

// Without a window the question goes to stderr; its line breaks (CR, CR LF)
// become line ends: a bare CR would make a terminal write the next line over
// the first. The terminal reads UTF-8: the text's code page 1252 becomes it.
TEST(UserPrompt, FallbackWritesEachLineOfTheTextOnALineOfItsOwn) {
    struct Case {
        const char* Text;
        const char* Written;
    };
    const Case cases[] = {
        {"one line", "[Confirm] one line\n"},
        {"Drive A:\rStop it now?", "[Confirm] Drive A:\nStop it now?\n"},
        {"a\r\nb\r\rc\r", "[Confirm] a\nb\n\nc\n\n"},
        {"'r\xE9sum\xE9.log' costs 5 \x80", "[Confirm] 'r\xC3\xA9sum\xC3\xA9.log' costs 5 \xE2\x82\xAC\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(MessageDlg(c.Text, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbCancel}), mrCancel);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.Written) << c.Text;
    }
}

// Without a window a box that offers a choice is a question, whatever its
// icon: "[Confirm]" as the user reads it (the parameter write's "Stop it
// now?" is a warning box with Yes and Cancel); a box with one button tells
// by its kind.
TEST(UserPrompt, FallbackTagsEveryQuestionAsConfirm) {
    using B = TMsgDlgBtn;
    using K = TMsgDlgType;
    struct Case {
        K Kind;
        TMsgDlgButtons Buttons;
        const char* Tag;
    };
    const Case cases[] = {
        {K::mtWarning, {B::mbYes, B::mbCancel}, "[Confirm] "},
        {K::mtWarning, {B::mbAbort, B::mbIgnore}, "[Confirm] "},
        {K::mtError, {B::mbRetry, B::mbCancel}, "[Confirm] "},
        {K::mtInformation, {B::mbOK, B::mbCancel}, "[Confirm] "},
        {K::mtConfirmation, {B::mbYes, B::mbNo}, "[Confirm] "},
        {K::mtWarning, {B::mbOK}, "[Warning] "},
        {K::mtWarning, {B::mbOK, B::mbHelp}, "[Warning] "},
        {K::mtError, {B::mbOK}, "[Error] "},
        {K::mtInformation, {B::mbOK}, "[Information] "},
        {K::mtInformation, {}, "[Information] "},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        MessageDlg("The firmware runs. Stop it now?", c.Kind, c.Buttons);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(c.Tag) + "The firmware runs. Stop it now?\n")
            << static_cast<int>(c.Kind);
    }
}

// An error whose box is open already is not shown a second time: a handler
// that fails at every update pass fails again while its first box waits for
// the answer (the other tasks run on inside the box's loop). Another error
// is shown meanwhile, and the same one again once its box is closed.
TEST(UserPrompt, AnErrorWhoseBoxIsOpenIsNotShownAgain) {
    struct TAnsweringLater : TUserPrompt {
        std::vector<MyAnsiString> Shown;
        std::vector<bool> WhileOpen;
        TModalResult Prompt(const TPromptRequest& Request) override {
            Shown.push_back(Request.Text);
            if (Shown.size() == 1) {
                WhileOpen.push_back(ShowErrorOnce("Parameter not valid (the write got no answer)"));
                WhileOpen.push_back(ShowErrorOnce("Parameter not valid (the read failed)"));
            }
            return mrOk;
        }
    } prompt;
    TUserPromptScope scope(prompt);
    EXPECT_TRUE(ShowErrorOnce("Parameter not valid (the write got no answer)"));
    EXPECT_EQ(prompt.WhileOpen, (std::vector<bool>{false, true}));
    EXPECT_TRUE(ShowErrorOnce("Parameter not valid (the write got no answer)"));
    EXPECT_EQ(prompt.Shown, (std::vector<MyAnsiString>{"Parameter not valid (the write got no answer)", "Parameter not valid (the read failed)", "Parameter not valid (the write got no answer)"}));
}

TEST(UserPrompt, ScopedPromptAnswersAndRestores) {
    {
        test::TScriptedPromptScope prompt;
        prompt.Answer(mrYes);
        prompt.Answer(mrNo);
        EXPECT_EQ(MessageDlg("one", TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}), mrYes);
        EXPECT_EQ(MessageDlg("two", TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}), mrNo);
        ShowErrorMessage("three");
        ASSERT_EQ(prompt.Count(), 3u);
        auto r = prompt.Requests();
        EXPECT_EQ(r[2].Text, "three");
        EXPECT_EQ(r[2].Kind, TMsgDlgType::mtError);
        EXPECT_EQ(r[2].Buttons, TMsgDlgButtons{TMsgDlgBtn::mbOK});
        {
            test::TScriptedPromptScope inner;
            ShowMessage("inner");
            EXPECT_EQ(inner.Count(), 1u);
        }
        ShowMessage("outer again");
        EXPECT_EQ(prompt.Count(), 4u);
    }
    // Fallback again.
    EXPECT_EQ(MessageDlg("q", TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}), mrNo);
}

// A question about a drive that went while it was open: the work asked for
// is not done, and the user hears so when they asked for it; one who
// declined asked for nothing, so nothing failed.
TEST(UserPrompt, AQuestionOfADriveThatWentTellsOnlyWhatTheUserAskedFor) {
    const struct {
        TModalResult Answer;
        bool Told;
    } cases[] = {{mrYes, true}, {mrOk, true}, {mrCancel, false}, {mrNo, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Answer);
        test::TScriptedPromptScope prompt;
        prompt.Answer(c.Answer);
        EXPECT_EQ(AskForDrive("Do you really want to stop the firmware?", TMsgDlgType::mtWarning,
                              {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbOK, TMsgDlgBtn::mbNo},
                              "The firmware of BOX1 was not stopped", [] { return true; }),
                  mrCancel);
        std::vector<MyAnsiString> told = prompt.Texts();
        told.erase(told.begin());
        EXPECT_EQ(told, c.Told ? std::vector<MyAnsiString>{"The firmware of BOX1 was not stopped: the drive was logged "
                                                           "out while the question was open."}
                               : std::vector<MyAnsiString>{});
        // The drive still there: the answer as given, nothing told.
        prompt.Clear();
        prompt.Answer(c.Answer);
        EXPECT_EQ(AskForDrive("Stop?", TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbCancel}, "Not stopped",
                              [] { return false; }),
                  c.Answer);
        EXPECT_EQ(prompt.Count(), 1u);
    }
}

// The windows of one drive that close at its logout, each saying so, bring
// one box that names them all; a text told twice is in it once.
TEST(UserPrompt, NoticesOfOneMomentComeInOneBox) {
    test::TScriptedPromptScope prompt;
    {
        const TErrorNoticeBatch outer;
        TellLoggedOut("The graph window of the curve \"Lift\" of BOX1 closes", "it");
        {
            const TErrorNoticeBatch inner;
            TellLoggedOut("The values window of the curve \"Lift\" of BOX1 closes", "it");
            TellLoggedOut("The graph window of the curve \"Lift\" of BOX1 closes", "it");
        }
        EXPECT_EQ(prompt.Count(), 0u) << "shown before the moment ended";
    }
    EXPECT_EQ(prompt.Texts(),
              std::vector<MyAnsiString>{"The graph window of the curve \"Lift\" of BOX1 closes: the drive was logged out "
                                        "while it was open.\rThe values window of the curve \"Lift\" of BOX1 closes: the "
                                        "drive was logged out while it was open."});
    ASSERT_EQ(prompt.Requests().size(), 1u);
    EXPECT_EQ(prompt.Requests()[0].Kind, TMsgDlgType::mtError);
    // Outside a batch each notice is its own box.
    prompt.Clear();
    ShowErrorNotice("one");
    ShowErrorNotice("two");
    EXPECT_EQ(prompt.Texts(), (std::vector<MyAnsiString>{"one", "two"}));
}
