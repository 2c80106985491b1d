/*
 * Stands in for the program's shell without showing anything: code under test calls the services,
 * each recording method stores its arguments or counts the call, and the answer comes from a
 * public field the test set beforehand. The constructor makes the object the current instance and
 * the destructor puts the former one back. The dialogs also run an optional hook between recording
 * the request and answering, so a test can act while a dialog counts as open. No field is locked,
 * so calls from several threads need ordering by the test.
 */
#pragma once
// A test implementation of the shell services: settable answers, counters of
// the calls, and RAII installation as the program-wide instance.
#include <map>
#include <utility>
#include <functional>
#include <vector>

#include "kernel/ShellServices.h"

namespace vo::test {

class TestShell : public TShellServices {
public:
    TestShell();
    ~TestShell() override; // uninstalls itself and restores the previous instance

    MyAnsiString lang = "English";
    std::map<MyAnsiString, MyAnsiString> productInfo{{"ProgramName", "Velkor-Ovra"}};
    std::map<MyAnsiString, MyAnsiString> companyInfo;
    MD5Digest developerDigest{};
    TImageList* imageList = nullptr;
    bool loginAbort = false;
    std::uint8_t programType = 0;
    TConnectionLostAnswer connectionLostAnswer = TConnectionLostAnswer::GoOffline;

    int productInfoCalls = 0;
    int scans = 0;
    int ethScans = 0;
    std::vector<std::int32_t> blinks;
    // Not owned: a window has to be unregistered before it is destroyed, since RegisterWindow
    // reads the caption of each entry here.
    std::vector<TShellWindow*> windows;
    std::vector<MyAnsiString> connectionLostMessages;
    std::vector<std::pair<MyAnsiString, bool>> connectionChanges; // text, lost
    std::vector<std::pair<MyAnsiString, MyAnsiString>> driveNotices; // drive, text
    MyAnsiString openDialogAnswer; // "" cancels
    std::vector<TOpenDialogRequest> openDialogs;
    MyAnsiString saveDialogAnswer; // stored path; "" cancels
    std::vector<TSaveDialogRequest> saveDialogs;
    // May be left empty; SaveDialog then answers straight away.
    std::function<void()> onSaveDialog;
    std::function<void()> onOpenDialog;
    // Used up by ColorDialog, one per call: with two colours set, the third call returns false.
    std::vector<std::uint32_t> colorAnswers; // taken in order; none left cancels
    std::vector<TColorDialogRequest> colorDialogs;
    std::vector<MyAnsiString> openedDocuments; // OpenDocument's targets, in order
    bool openDocumentAnswer = true;
    int scriptWorkFailures = 0; // ScriptWorkFailed calls

    MyAnsiString InfoSysLang() const override { return lang; }
    MyAnsiString GetProductInfoStr(const MyAnsiString& InfoName) const override;
    MyAnsiString GetCompanyInfoStr(const MyAnsiString& InfoName) const override;
    MD5Digest pswDeveloper() const override { return developerDigest; }
    TImageList* ImageList() const override { return imageList; }
    bool LoginAbortRequest() const override { return loginAbort; }
    void SetLoginAbortRequest(bool Value) override { loginAbort = Value; }
    void StartScanning() override { ++scans; }
    void StartETHScanning() override { ++ethScans; }
    void BlinkETH(std::int32_t AIPAddress) override { blinks.push_back(AIPAddress); }
    void RegisterWindow(TShellWindow& AForm) override;
    void UnregisterWindow(TShellWindow& AForm) override;
    std::uint8_t OvraProgramType() const override { return programType; }
    TConnectionLostAnswer ShowConnectionLost(const MyAnsiString& AMessage) override;
    void ConnectionChanged(const MyAnsiString& AText, bool Lost) override { connectionChanges.emplace_back(AText, Lost); }
    void DriveNotice(const MyAnsiString& ADrive, const MyAnsiString& AText) override {
        driveNotices.emplace_back(ADrive, AText);
    }
    bool OpenDialog(TOpenDialogRequest& Request) override {
        // A copy of the request as the caller made it, taken before FileName is overwritten below,
        // so the test sees the name that was proposed.
        openDialogs.push_back(Request);
        if (onOpenDialog)
            onOpenDialog(); // what happens while the dialog is open
        // Read after the hook, so onOpenDialog can still choose the answer to this very dialog. On
        // a cancel the caller's FileName is emptied too.
        Request.FileName = openDialogAnswer;
        return !openDialogAnswer.empty();
    }
    void ScriptWorkFailed() override { ++scriptWorkFailures; }
    bool OpenDocument(const MyAnsiString& Target) override {
        openedDocuments.push_back(Target);
        return openDocumentAnswer;
    }
    bool ColorDialog(TColorDialogRequest& Request) override {
        colorDialogs.push_back(Request);
        // A cancel leaves the caller's Color untouched, and the request is already recorded.
        if (colorAnswers.empty()) return false;
        Request.Color = colorAnswers.front();
        colorAnswers.erase(colorAnswers.begin());
        return true;
    }
    bool SaveDialog(TSaveDialogRequest& Request) override {
        saveDialogs.push_back(Request);
        if (onSaveDialog)
            onSaveDialog(); // what happens while the dialog is open
        Request.FileName = saveDialogAnswer;
        return !saveDialogAnswer.empty();
    }

private:
    // The instance found at construction. Nested shells must go in reverse order of creation, or a
    // destructor would reinstall one that is already gone.
    TShellServices* previous_;
};

} // namespace vo::test
