/*
 * Gives the program one access point to the shell's services and reports written documents to the
 * user. Callers go through ShellServices(), which reads an atomic pointer on each call and falls
 * back to a neutral object while it is null. References already obtained keep pointing to the
 * earlier instance after a switch.
 */
#include "kernel/ShellServices.h"

#include "kernel/UserPrompt.h"
#include "platform/FileNames.h"

#include <atomic>
#include <exception>

namespace vo {

namespace {

// Dialogs and OpenDocument keep the base class's false answers. Display modes set here stay in
// this object and do not carry over to an instance installed later.
class TNeutralShellServices final : public TShellServices {
public:
    MyAnsiString InfoSysLang() const override { return "English"; }
    MyAnsiString GetProductInfoStr(const MyAnsiString&) const override { return {}; }
    MyAnsiString GetCompanyInfoStr(const MyAnsiString&) const override { return {}; }
    MD5Digest pswDeveloper() const override { return {}; }
    TImageList* ImageList() const override { return nullptr; }
    bool LoginAbortRequest() const override { return FAbort; }
    void SetLoginAbortRequest(bool Value) override { FAbort = Value; }
    void StartScanning() override {}
    void StartETHScanning() override {}
    void BlinkETH(std::int32_t) override {}
    void RegisterWindow(TShellWindow&) override {}
    void UnregisterWindow(TShellWindow&) override {}
    std::uint8_t OvraProgramType() const override { return 0; }
    // Nobody can answer the dialog here.
    TConnectionLostAnswer ShowConnectionLost(const MyAnsiString&) override { return TConnectionLostAnswer::Unanswered; }

private:
    bool FAbort = false;
};

// Built on first use, so it is ready even for calls made during static initialisation.
TNeutralShellServices& Neutral() {
    static TNeutralShellServices instance;
    return instance;
}

std::atomic<TShellServices*> gInstalled{nullptr};

} // namespace

TShellServices& ShellServices() {
    TShellServices* s = gInstalled.load(std::memory_order_acquire);
    return s ? *s : Neutral();
}

TShellServices* SetShellServices(TShellServices* AServices) {
    // The result is null when the neutral instance was active; passing it back later restores that
    // state.
    return gInstalled.exchange(AServices, std::memory_order_acq_rel);
}

void OpenWrittenDocument(const MyAnsiString& StoredFile) {
    if (ShellServices().OpenDocument(StoredFile))
        return;
    MyAnsiString where = StoredFile;
    // The stored name is already in place, so a failed conversion still leaves a usable text.
    try {
        where = StoredPathToRealPath(StoredFile).string();
    } catch (const std::exception&) {
        // a name this system cannot map is shown as stored
    }
    TPromptRequest r;
    r.Kind = TMsgDlgType::mtInformation;
    r.Text = "The document has been written to:\r" + where +
        "\rNo program is registered to show it; open the file with a web browser.";
    UserPrompt().Notify(r);
}

} // namespace vo
