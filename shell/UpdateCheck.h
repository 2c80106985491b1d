#pragma once
// The update check without widgets: fetches the release-information text
// from the maker's server (the vendor's "UpdateURL" + the file name below),
// compares its build date with the program's, offers the new version with
// its notes, downloads the setup program with progress and, when it is
// complete, offers to open its folder (a download is never executed).
//
// The owner calls Step from a main-scheduler task whenever Signal is set
// and at the latest after the wait Step returns; the downloads run on their
// own threads (platform/HttpDownload) and Step polls them. A failed
// download (an error status, a refused server certificate, a broken
// connection) is shown with the download's own text, except while a check
// the user did not start fetches the release information: that one fails
// without a word.
#include "platform/AnsiString.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vo {

class THttpDownload;

inline constexpr const char* ReleaseInfoFileName = "velkorovra4releaseinfo.txt";

// The release-information text: key lines, each followed by its value.
struct TReleaseInfo {
    std::int32_t FileVersion = -1; // "#FileVersion" (exact case)
    std::int32_t BuildDate = -1; // "#BUILDDATE" (any case)
    MyAnsiString ProgramName; // "#PROGRAMNAME"
    MyAnsiString DownloadLink; // "#DOWNLOADLINK": the folder of the setup program
    MyAnsiString DownloadFile; // "#DOWNLOADFILE": its file name
    std::vector<MyAnsiString> Notes; // "#BEGINOFRELEASEINFO" up to "#ENDOFRELEASEINFO"
};
TReleaseInfo ParseReleaseInfo(const std::vector<MyAnsiString>& Lines);

enum TUpdateState : std::uint8_t { utReady,
                                   utWaitForInfoFile,
                                   utWaitForSetupFile };

// The windows of the check.
class TUpdateUI {
public:
    virtual ~TUpdateUI() = default;
    // The offer: true for "Download the new version".
    virtual bool OfferUpdate(const MyAnsiString& Label, const std::vector<MyAnsiString>& Notes) = 0;
    // The save dialog for the setup program; nothing when cancelled.
    virtual std::optional<MyAnsiString> ChooseSetupFile(const MyAnsiString& InitialDir, const MyAnsiString& FileName,
                                                        const MyAnsiString& Extension) = 0;
    // The progress window: shown with a percentage, hidden.
    virtual void ShowProgress(int Percent) = 0;
    virtual void HideProgress() = 0;
    virtual void Message(const MyAnsiString& Text) = 0;
    // "Confirm" with Yes and No; true for Yes.
    virtual bool Confirm(const MyAnsiString& Text) = 0;
    // Opens the folder holding File in the desktop's file manager.
    virtual void OpenFolder(const MyAnsiString& File) = 0;
};

class TUpdateCheck {
public:
    // AppDataDir and the files are stored names; UpdateURL the folder on the
    // server ("https://..." or "http://..." ending in "/").
    TUpdateCheck(TUpdateUI& UI, MyAnsiString AppDataDir, std::int32_t ProductBuildDate, MyAnsiString UpdateURL);
    ~TUpdateCheck();
    TUpdateCheck(const TUpdateCheck&) = delete;
    TUpdateCheck& operator=(const TUpdateCheck&) = delete;

    // Starts fetching the release information (silent when up to date and
    // when the server cannot be reached: the check at program start).
    void CheckServerForUpdates();
    // The same, started by the user: an up-to-date result is reported.
    void UserCheckServerForUpdates();
    // A new check may start.
    bool Ready() const noexcept { return FState == utReady; }
    // "Cancel Download" or the progress window closed.
    void RequestAbort() noexcept { FAbortRequest = true; }
    // One step; the milliseconds until the next one is due (-1: only when
    // something asks for it).
    int Step();

    TUpdateState State() const noexcept { return FState; }
    const MyAnsiString& InfoFileName() const noexcept { return FInfoFileName; }
    const TReleaseInfo& Server() const noexcept { return FServer; }

private:
    void Evaluate();
    void Fail(const MyAnsiString& Text);

    TUpdateUI& FUI;
    MyAnsiString FAppDataDir;
    MyAnsiString FInfoFileName;
    MyAnsiString FSetupFileName;
    MyAnsiString FUpdateURL;
    std::int32_t FProductBuildDate;
    TReleaseInfo FServer;
    TUpdateState FState = utReady;
    bool FUserCheck = false;
    bool FAbortRequest = false;
    std::unique_ptr<THttpDownload> FDownload;
};

} // namespace vo
