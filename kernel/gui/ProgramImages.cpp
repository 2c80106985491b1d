#include "kernel/gui/ProgramImages.h"

#include "kernel/ShellServices.h"
#include "kernel/gui/TreeViewModel.h"

#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>
#include <QStringList>
#include <QString>

#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>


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

namespace {

// The engine of a picture that is made when it is first drawn, measured or
// asked for its sizes, and then answers as that picture. Reading an SVG file
// or looking a name up in the icon theme costs more than the rest of the
// first window, and most pictures of the list and of the window's actions
// are not on screen then (menus, other views). Whether the picture is empty
// is answered by a cheaper check where one is given (a tool button asks it to
// size itself, long before it draws). A copy that is changed makes its own
// picture first, so copies never change each other.
class TLazyIconEngine final : public QIconEngine {
public:
    using TMake = std::function<QIcon()>;
    using TIsNull = std::function<bool()>;
    struct TSource {
        TMake Make;
        TIsNull IsNull; // may be empty: the picture is then made to tell
    };
    explicit TLazyIconEngine(std::shared_ptr<const TSource> Source) : FSource(std::move(Source)) {}

    void paint(QPainter* Painter, const QRect& Rect, QIcon::Mode Mode, QIcon::State State) override {
        Icon().paint(Painter, Rect, Qt::AlignCenter, Mode, State);
    }
    QSize actualSize(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
        return Icon().actualSize(Size, Mode, State);
    }
    QPixmap pixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
        return Icon().pixmap(Size, 1.0, Mode, State);
    }
    QPixmap scaledPixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State, qreal Scale) override {
        return Scale > 0 ? Icon().pixmap(Size / Scale, Scale, Mode, State) : Icon().pixmap(Size, 1.0, Mode, State);
    }
    void addPixmap(const QPixmap& Pixmap, QIcon::Mode Mode, QIcon::State State) override {
        Icon().addPixmap(Pixmap, Mode, State);
    }
    void addFile(const QString& FileName, const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
        Icon().addFile(FileName, Size, Mode, State);
    }
    QString key() const override { return QStringLiteral("vo-lazy"); }
    QIconEngine* clone() const override {
        auto* copy = new TLazyIconEngine(FSource);
        copy->FIcon = FIcon;
        copy->FNull = FNull;
        return copy;
    }
    QList<QSize> availableSizes(QIcon::Mode Mode, QIcon::State State) override {
        return Icon().availableSizes(Mode, State);
    }
    QString iconName() override { return Icon().name(); }
    bool isNull() override {
        if (FIcon || !FSource->IsNull) return Icon().isNull();
        if (!FNull) FNull = FSource->IsNull(); // asked again at every resize of a button
        return *FNull;
    }

private:
    QIcon& Icon() {
        if (!FIcon) FIcon = FSource->Make();
        return *FIcon;
    }

    std::shared_ptr<const TSource> FSource;
    std::optional<QIcon> FIcon;
    std::optional<bool> FNull; // the cheaper check's answer, until the picture is made
};

QIcon LazyIcon(TLazyIconEngine::TMake Make, TLazyIconEngine::TIsNull IsNull = {}) {
    return QIcon(new TLazyIconEngine(
        std::make_shared<const TLazyIconEngine::TSource>(TLazyIconEngine::TSource{std::move(Make), std::move(IsNull)})));
}

// One of our SVG pictures. It is read once for each size it is drawn at,
// straight into a pixmap; the other modes (disabled, selected) are made from
// that pixmap as for any pixmap picture. Qt's own SVG engine parses the file
// once to see that it is valid, again for its sizes and again to draw it.
class TSvgPictureEngine final : public QIconEngine {
public:
    explicit TSvgPictureEngine(QString File) : FFile(std::move(File)) {}

    void paint(QPainter* Painter, const QRect& Rect, QIcon::Mode Mode, QIcon::State State) override {
        const qreal scale = Painter->device() ? Painter->device()->devicePixelRatio() : 1.0;
        const QPixmap pm = Render(Rect.size() * scale, scale, Mode, State);
        if (!pm.isNull()) Painter->drawPixmap(Rect, pm);
    }
    QSize actualSize(const QSize& Size, QIcon::Mode, QIcon::State) override { return Size; }
    QPixmap pixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
        return Render(Size, 1.0, Mode, State);
    }
    // Size is in device pixels here.
    QPixmap scaledPixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State, qreal Scale) override {
        return Render(Size, Scale > 0 ? Scale : 1.0, Mode, State);
    }
    // Pictures added to a copy are kept beside the ones read from the file,
    // as Qt's pixmap pictures keep them: an added mode is drawn as added.
    void addPixmap(const QPixmap& Pixmap, QIcon::Mode Mode, QIcon::State State) override {
        FPixmaps.addPixmap(Pixmap, Mode, State);
    }
    void addFile(const QString& FileName, const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
        FPixmaps.addFile(FileName, Size, Mode, State);
    }
    QString key() const override { return QStringLiteral("vo-svg"); }
    QIconEngine* clone() const override { return new TSvgPictureEngine(*this); }
    bool isNull() override { return false; }

private:
    QPixmap Render(const QSize& Device, qreal Scale, QIcon::Mode Mode, QIcon::State State) {
        if (Device.isEmpty()) return {};
        if (!FRead.contains(Device)) {
            FRead.insert(Device);
            QImageReader reader(FFile, "svg");
            reader.setScaledSize(Device);
            QImage image = reader.read();
            if (!image.isNull()) {
                QPixmap pm = QPixmap::fromImage(std::move(image));
                pm.setDevicePixelRatio(Scale);
                FPixmaps.addPixmap(pm, QIcon::Normal, QIcon::Off);
            }
        }
        if (FPixmaps.isNull()) return {};
        return FPixmaps.pixmap(Device / Scale, Scale, Mode, State);
    }

    struct TSizeLess {
        bool operator()(const QSize& A, const QSize& B) const {
            return A.width() != B.width() ? A.width() < B.width() : A.height() < B.height();
        }
    };
    QString FFile;
    std::set<QSize, TSizeLess> FRead; // device sizes read (also those that failed)
    QIcon FPixmaps;
};

bool IsSvgPicture(const QString& File) {
    QImageReader reader(File, "svg");
    return reader.canRead();
}

QIcon ResolveThemeIcon(const QString& Name) {
    QIcon icon = QIcon::fromTheme(Name);
    if (!icon.isNull() && !icon.availableSizes().isEmpty() && icon.availableSizes().contains(QSize(16, 16)))
        return icon;
    const QIcon symbolic = QIcon::fromTheme(Name + "-symbolic");
    return symbolic.isNull() ? icon : symbolic;
}

// Set once a name was looked up: the theme's index files are read then.
bool GIconThemeRead = false;

} // namespace

bool IconThemeRead() {
    return GIconThemeRead;
}

QIcon ThemeIcon(const char* Name) {
    return LazyIcon([name = QString::fromLatin1(Name)] {
        GIconThemeRead = true;
        return ResolveThemeIcon(name);
    });
}

std::unique_ptr<TQtImageList> CreateProgramImageList(const std::filesystem::path& Folder) {
    auto list = std::make_unique<TQtImageList>();
    for (const TProgramImageEntry& e : Table) {
        while (list->GetCount() < e.Index)
            list->Add(QIcon());
        if (e.File) {
            const QString file = QString::fromStdString((Folder / (std::string(e.File) + ".svg")).string());
            list->Add(LazyIcon([file] { return IsSvgPicture(file) ? QIcon(new TSvgPictureEngine(file)) : QIcon(); },
                               [file] { return !IsSvgPicture(file); }));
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
