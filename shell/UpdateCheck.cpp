/*
 * Runs the update check as a state machine over one download at a time. Starting a check fetches
 * the release text into the application data folder. Step then polls that download and passes the
 * finished text to Evaluate, which either ends the check or starts the setup download for later
 * Step calls to watch. FState tells which download is awaited, FUserCheck whether the user asked.
 * Exceptions caught on the way go to Fail, which makes the check ready again.
 */
#include "shell/UpdateCheck.h"

#include "platform/FileNames.h"
#include "platform/HttpDownload.h"
#include "shell/AboutInfo.h"

#include <filesystem>

namespace vo {

namespace {

constexpr int PollMs = 100;

MyAnsiString Upper(MyAnsiString S) {
    for (char& c : S)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return S;
}

std::int32_t ToInt(const MyAnsiString& S) {
    try {
        return static_cast<std::int32_t>(std::stol(S));
    } catch (const std::exception&) {
        throw std::runtime_error("'" + S + "' is not a valid integer value");
    }
}

// Drops trailing backslashes, so "C:\Data\" becomes "C:\Data" and the constructor can join the
// file name with exactly one.
MyAnsiString Trimmed(MyAnsiString Dir) {
    while (!Dir.empty() && Dir.back() == '\\')
        Dir.pop_back();
    return Dir;
}

} // namespace

// Each recognised key takes the next line as its value and skips it, so a value that looks like a
// key is not read as one. A key on the last line has no value and leaves the default. Unknown
// lines are ignored, a repeated key overwrites, and notes without an end marker run to the last
// line.
TReleaseInfo ParseReleaseInfo(const std::vector<MyAnsiString>& Lines) {
    TReleaseInfo r;
    for (std::size_t i = 0; i < Lines.size(); ++i) {
        const MyAnsiString& key = Lines[i];
        const MyAnsiString upper = Upper(key);
        const bool hasValue = i + 1 < Lines.size();
        if (key == "#FileVersion" && hasValue)
            r.FileVersion = ToInt(Lines[++i]);
        else if (upper == "#BUILDDATE" && hasValue)
            r.BuildDate = ToInt(Lines[++i]);
        else if (upper == "#PROGRAMNAME" && hasValue)
            r.ProgramName = Lines[++i];
        else if (upper == "#DOWNLOADLINK" && hasValue)
            r.DownloadLink = Lines[++i];
        else if (upper == "#DOWNLOADFILE" && hasValue)
            r.DownloadFile = Lines[++i];
        else if (upper == "#BEGINOFRELEASEINFO")
            for (++i; i < Lines.size() && Lines[i] != "#ENDOFRELEASEINFO"; ++i) r.Notes.push_back(Lines[i]);
    }
    return r;
}

TUpdateCheck::TUpdateCheck(TUpdateUI& UI, MyAnsiString AppDataDir, std::int32_t ProductBuildDate,
                           MyAnsiString UpdateURL)
    : FUI(UI), FAppDataDir(Trimmed(std::move(AppDataDir))), FUpdateURL(std::move(UpdateURL)),
      FProductBuildDate(ProductBuildDate) {
    FInfoFileName = FAppDataDir + "\\" + ReleaseInfoFileName;
}

// Defined here because the header only forward-declares THttpDownload, and unique_ptr needs the
// complete type to delete it.
TUpdateCheck::~TUpdateCheck() = default;

void TUpdateCheck::CheckServerForUpdates() {
    // Step leaves the request set when nothing is running, so an old one would abort this check at
    // once.
    FAbortRequest = false;
    try {
        if (FUpdateURL.empty())
            throw std::runtime_error("No update address is configured.");
        std::error_code ec;
        std::filesystem::remove(StoredPathToRealPath(FInfoFileName), ec);
        FDownload = std::make_unique<THttpDownload>();
        FDownload->Start(FUpdateURL + ReleaseInfoFileName, StoredPathToRealPath(FInfoFileName));
        FState = utWaitForInfoFile;
    } catch (const std::exception& e) {
        Fail(e.what());
    }
}

void TUpdateCheck::UserCheckServerForUpdates() {
    FUserCheck = true;
    CheckServerForUpdates();
}

void TUpdateCheck::Fail(const MyAnsiString& Text) {
    // The check at start was not asked for: a machine without the server
    // (offline, say) starts without a box. Once the user chose to download
    // the setup program, its failure is always reported.
    const bool silent = !FUserCheck && FState != utWaitForSetupFile;
    // Only now, since the test for silence above needs the old state and FUserCheck.
    FState = utReady;
    FUserCheck = false;
    if (FDownload)
        FDownload->Cancel();
    FUI.HideProgress();
    if (!silent)
        FUI.Message(Text);
}

int TUpdateCheck::Step() {
    try {
        if (FState == utReady || !FDownload)
            return -1;
        const THttpState s = FDownload->State();
        // Tested before the download's state, so an abort wins even over a download that has just
        // finished or failed.
        if (FAbortRequest) {
            FAbortRequest = false;
            FDownload->Cancel();
            FDownload->Wait();
            FState = utReady;
            FUserCheck = false;
            FUI.HideProgress();
            FUI.Message("Downloading aborted by user!");
            return -1;
        }
        if (s == THttpState::hsRunning) {
            // An unknown or zero total would divide by zero. Multiplying first keeps the integer
            // percentage: 512 of 2048 bytes gives 51200 / 2048 = 25.
            if (FState == utWaitForSetupFile && FDownload->Total() > 0)
                FUI.ShowProgress(static_cast<int>(FDownload->Received() * 100 / FDownload->Total()));
            return PollMs;
        }
        if (s == THttpState::hsFailed || s == THttpState::hsCancelled) {
            Fail(FDownload->Error().empty() ? MyAnsiString("Download failed.") : FDownload->Error());
            return -1;
        }
        if (FState == utWaitForInfoFile) {
            Evaluate();
            // Evaluate has moved on to the setup download unless it left the state at utReady.
            return FState == utReady ? -1 : PollMs;
        }
        // The setup program is complete.
        FUI.ShowProgress(100);
        FUI.HideProgress();
        FState = utReady;
        FUserCheck = false;
        if (FUI.Confirm(FServer.ProgramName + " succesfully downloaded! Do you want to install it?"))
            FUI.OpenFolder(FSetupFileName);
        return -1;
    } catch (const std::exception& e) {
        Fail(e.what());
        return -1;
    }
}

void TUpdateCheck::Evaluate() {
    const std::filesystem::path info = StoredPathToRealPath(FInfoFileName);
    bool downloading = false;
    try {
        const TTextFileLines text = ReadTextFileLines(FInfoFileName);
        if (!text.Error.empty())
            throw std::runtime_error(text.Error);
        FServer = ParseReleaseInfo(text.Lines);
        // Equal dates count as up to date: program 100 and server 101 make an offer, 101 and 101
        // do not.
        if (FProductBuildDate < FServer.BuildDate) {
            if (FUI.OfferUpdate(FServer.ProgramName + " " + " is available", FServer.Notes)) {
                const std::size_t dot = FServer.DownloadFile.rfind('.');
                // The extension keeps its dot: "setup.exe" gives ".exe", a name without a dot
                // gives an empty text.
                const MyAnsiString ext = dot == MyAnsiString::npos ? MyAnsiString() : FServer.DownloadFile.substr(dot);
                if (std::optional<MyAnsiString> file = FUI.ChooseSetupFile(FAppDataDir, FServer.DownloadFile, ext)) {
                    FSetupFileName = *file;
                    FDownload = std::make_unique<THttpDownload>();
                    // The two parts are joined as they stand, so the link must bring its own
                    // trailing slash.
                    FDownload->Start(FServer.DownloadLink + FServer.DownloadFile, StoredPathToRealPath(*file));
                    FUI.ShowProgress(0);
                    downloading = true;
                }
            }
        } else if (FUserCheck) {
            FUI.Message("Velkor-Ovra is up-to-date!");
        }
    } catch (...) {
        // The release text is deleted on failure too; the rethrown exception reaches Step, which
        // calls Fail.
        std::error_code ec;
        std::filesystem::remove(info, ec);
        throw;
    }
    std::error_code ec;
    std::filesystem::remove(info, ec);
    FState = downloading ? utWaitForSetupFile : utReady;
    if (!downloading)
        FUserCheck = false;
}

} // namespace vo
