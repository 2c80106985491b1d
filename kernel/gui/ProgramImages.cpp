#include "kernel/gui/ProgramImages.h"

#include "kernel/ShellServices.h"
#include "kernel/gui/TreeViewModel.h"

#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QString>

#include <iterator>

namespace vo {

namespace {

// clang-format off
constexpr TProgramImageEntry Table[] = {
    {imgBoolClear,             "bool-clear",         nullptr,                "Boolean clear"},
    {imgBoolSet,               "bool-set",           nullptr,                "Boolean set"},
    {imgRadioClear,            "radio-clear",        nullptr,                "radio choice clear"},
    {imgRadioSet,              "radio-set",          nullptr,                "radio choice set"},
    {imgSave,                  nullptr,              "document-save",        "save"},
    {imgProject,               "project",            nullptr,                "project"},
    {imgConfigurationAll,      "configuration",      nullptr,                "whole configuration"},
    {imgOscilloscope,          "oscilloscope",       nullptr,                "oscilloscope"},
    {imgCurves,                "curves",             nullptr,                "curves"},
    {imgCurve,                 "curve",              nullptr,                "curve"},
    {imgParameters,            "parameters",         nullptr,                "parameters"},
    {imgDirectory,             "folder",             nullptr,                "directory"},
    {imgRadioDirectory,        "radio-folder",       nullptr,                "radio directory"},
    {imgCurveModified,         "curve-modified",     nullptr,                "curve edited"},
    {imgReadErrors,            "read-drive",         nullptr,                "read errors"},
    {imgClearView,             nullptr,              "edit-clear",           "clear view"},
    {imgVariableDirectory,     "variable-folder",    nullptr,                "variable section"},
    {imgCommandTable,          "command-table",      nullptr,                "command table"},
    {imgFirmwareStop,          "firmware-stop",      nullptr,                "stop firmware"},
    {imgMessages,              "messages",           nullptr,                "messages"},
    {imgLive,                  "live",               nullptr,                "live value"},
    {imgFitView,               nullptr,              "zoom-fit-best",        "fit view"},
    {imgStart,                 nullptr,              "media-playback-start", "start"},
    {imgAbort,                 nullptr,              "process-stop",         "abort"},
    {imgStop,                  nullptr,              "media-playback-stop",  "stop"},
    {imgProfiles,              "profiles",           nullptr,                "profiles"},
    {imgDriveOffline,          "drive-offline",      nullptr,                "drive offline"},
    {imgDriveNoConnection,     "drive-lost",         nullptr,                "drive without connection"},
    {imgReadFromDrive,         "read-drive",         nullptr,                "read from drive"},
    {imgControlPanel,          "control-panel",      nullptr,                "control panel"},
    {imgVariables,             "variables",          nullptr,                "variables"},
    {imgDownloadToDrive,       "table-download",     nullptr,                "download to drive"},
    {imgUploadFromDrive,       "table-upload",       nullptr,                "upload from drive"},
    {imgError,                 "error",              nullptr,                "error"},
    {imgLiveBoolClear,         "live-bool-clear",    nullptr,                "live Boolean clear"},
    {imgLiveBoolSet,           "live-bool-set",      nullptr,                "live Boolean set"},
    {imgLiveRadioClear,        "live-radio-clear",   nullptr,                "live radio choice clear"},
    {imgLiveRadioSet,          "live-radio-set",     nullptr,                "live radio choice set"},
    {imgObjectInspector,       "object-inspector",   nullptr,                "object inspector"},
    {imgWarning,               "warning",            nullptr,                "warning"},
    {imgInformation,           "information",        nullptr,                "information"},
    {imgChange,                "change",             nullptr,                "change"},
    {imgDriveRunning,          "drive-running",      nullptr,                "firmware running"},
    {imgDriveNotRunning,       "drive-stopped",      nullptr,                "firmware not running"},
    {imgDriveRunningWithError, "drive-error",        nullptr,                "firmware running with an error"},
    {imgDriveStarting,         "drive-starting",     nullptr,                "firmware starting"},
    {imgCurveDownloaded,       "curve-downloaded",   nullptr,                "curve downloaded"},
    {imgCurveChanged,          "curve-changed",      nullptr,                "curve changed since download"},
    {imgCurveDeleted,          "curve-deleted",      nullptr,                "curve deleted"},
    {imgCurveNotDownloaded,    "curve-new",          nullptr,                "curve not downloaded"},
    {imgDeleteAll,             nullptr,              "edit-delete",          "delete all"},
    {imgForceClear,            "force-clear",        nullptr,                "force off"},
    {imgForceSet,              "force-set",          nullptr,                "force on"},
    {imgNotForceable,          "force-unavailable",  nullptr,                "not forceable"},
    {imgActualUnavailable,     "actual-unavailable", nullptr,                "actual value unknown"},
    {imgDocument,              nullptr,              "text-x-generic",       "document"},
    {imgFirmwareStopped,       "firmware-stopped",   nullptr,                "firmware stopped"},
    {imgActualOn,              "actual-on",          nullptr,                "actual value on"},
    {imgActualOff,             "actual-off",         nullptr,                "actual value off"},
    {imgMotorOn,               "motor-on",           nullptr,                "motor powered"},
    {imgMotorOff,              "motor-off",          nullptr,                "motor not powered"},
    {imgMotorWizard,           "motor-wizard",       nullptr,                "motor wizard"},
    {imgInstallFirmware,       "firmware-install",   nullptr,                "install firmware"},
    {imgBlink,                 "blink",              nullptr,                "blink drive"},
    {imgLogin,                 "login",              nullptr,                "log in"},
    {imgScan,                  "scan",               nullptr,                "scan for drives"},
    {imgHelp,                  nullptr,              "help-browser",         "help"},
    {imgNewInteger,            "variable-integer",   nullptr,                "new integer variable"},
    {imgNewFloat,              "variable-float",     nullptr,                "new floating-point variable"},
    {imgNewString,             "variable-string",    nullptr,                "new string variable"},
    {imgNewWithUPID,           "variable-upid",      nullptr,                "new variable by UPID"},
    {imgWriteToDrive,          "write-drive",        nullptr,                "write to drive"},
    {imgReadAll,               "read-all",           nullptr,                "read all from drive"},
};
// clang-format on

constexpr bool Rising() {
    for (std::size_t i = 1; i < std::size(Table); ++i)
        if (Table[i - 1].Index >= Table[i].Index) return false;
    return true;
}
static_assert(Rising(), "the image table goes by rising index, each index once");

} // namespace

std::span<const TProgramImageEntry> ProgramImageTable() {
    return Table;
}

std::filesystem::path ProgramPictureFolder(const std::filesystem::path& ProgramFolder) {
    return ProgramFolder / "Pictures" / "Icons";
}

void InstallIconTheme() {
    // Without a desktop (offscreen, a bare X server) Qt looks for themes only
    // in its resources: add the system's icon folders.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& dir :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, "icons", QStandardPaths::LocateDirectory))
        if (!paths.contains(dir)) paths.append(dir);
    QIcon::setThemeSearchPaths(paths);
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == "hicolor")
        QIcon::setFallbackThemeName("Adwaita");
    // A platform without a desktop theme names none; the fallback then
    // serves as the theme itself.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") QIcon::setThemeName("Adwaita");
}

QIcon ThemeIcon(const char* Name) {
    const QString name = QString::fromLatin1(Name);
    QIcon icon = QIcon::fromTheme(name);
    if (!icon.isNull() && !icon.availableSizes().isEmpty() && icon.availableSizes().contains(QSize(16, 16)))
        return icon;
    const QIcon symbolic = QIcon::fromTheme(name + "-symbolic");
    return symbolic.isNull() ? icon : symbolic;
}

std::unique_ptr<TQtImageList> CreateProgramImageList(const std::filesystem::path& Folder) {
    auto list = std::make_unique<TQtImageList>();
    for (const TProgramImageEntry& e : Table) {
        while (list->GetCount() < e.Index)
            list->Add(QIcon());
        if (e.File) {
            const QString file = QString::fromStdString((Folder / (std::string(e.File) + ".svg")).string());
            list->Add(QFile::exists(file) ? QIcon(file) : QIcon());
        } else {
            list->Add(ThemeIcon(e.ThemeName));
        }
    }
    return list;
}

QIcon ProgramImage(int Index) {
    const auto* images = dynamic_cast<const TQtImageList*>(ShellServices().ImageList());
    return images ? images->Icon(Index) : QIcon();
}

} // namespace vo
