// The program's shared image list: every index the table names and every
// index the code gives a node, row or button has a picture that draws at
// 16 px and at twice that size.
#include "kernel/gui/ProgramImages.h"

#include "curves/CurveListRows.h"
#include "curves/ocCurSrv.h"
#include "curves/psProfSrv.h"
#include "devices/LoginRows.h"
#include "devices/StatSrv.h"
#include "kernel/gui/TreeViewModel.h"
#include "motion/CommandTableEdit.h"
#include "motion/CommandTableSrv.h"
#include "motion/ControlPanelLook.h"
#include "parameters/ParView2.h"
#include "tests/support/DataDir.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TestShell.h"
#include "tests/support/TempFolder.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

namespace vo {
namespace {

std::unique_ptr<TQtImageList> SourceList() {
    InstallIconTheme();
    return CreateProgramImageList(ProgramPictureFolder(test::DataDir()));
}

// Something is drawn: at least one pixel that is not fully transparent.
bool Drawn(const QIcon& Icon, int Size) {
    const QImage img = Icon.pixmap(Size, Size).toImage();
    if (img.isNull()) return false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) != 0) return true;
    return false;
}

TEST(ProgramImages, EveryTableEntryDrawsAtSmallAndDoubleSize) {
    const auto list = SourceList();
    std::set<int> seen;
    for (const TProgramImageEntry& e : ProgramImageTable()) {
        SCOPED_TRACE(e.Index);
        EXPECT_TRUE(seen.insert(e.Index).second) << "index listed twice";
        EXPECT_TRUE((e.File == nullptr) != (e.ThemeName == nullptr)) << e.Meaning;
        EXPECT_NE(std::string(e.Meaning), "");
        const QIcon icon = list->Icon(e.Index);
        ASSERT_FALSE(icon.isNull()) << e.Meaning << " has no picture";
        EXPECT_TRUE(Drawn(icon, 16)) << e.Meaning;
        EXPECT_TRUE(Drawn(icon, 32)) << e.Meaning;
    }
    // Indexes between the table's entries stay empty, and nothing lies past
    // the last one.
    EXPECT_TRUE(list->Icon(4).isNull());
    EXPECT_EQ(list->GetCount(), ProgramImageTable().back().Index + 1);
    EXPECT_TRUE(list->Icon(list->GetCount()).isNull());
    EXPECT_TRUE(list->Icon(-1).isNull());
}

TEST(ProgramImages, EveryIndexTheCodeUsesHasAPicture) {
    const auto list = SourceList();
    test::TestShell shell;
    shell.imageList = list.get();
    const std::vector<int> used{
        // drive states of the status service and the login lines
        ImageOffline, ImageNoConnection, ImageRunning, ImageStopped, ImageRunningWithError, ImageStarting,
        FirmwareStateImage(TFirmwareState::fsRunning), FirmwareStateImage(TFirmwareState::fsNotRunning),
        FirmwareStateImage(TFirmwareState::fsRunningWithError),
        // tree nodes: project, drive, parameter root and directories, variables,
        // services, curves, import/export selection
        13, 14, 20, 21, 23, 35, 100, 97, 58, 107, 16, 18, 27, 114, TCurveService::ModelImageIndex,
        TProfileService::ModelImageIndex, TCommandTableService::ModelImageIndex,
        // parameter list rows
        piBoolClear, piBoolSet, piRadioClear, piRadioSet, piLive, piLiveBoolClear, piLiveBoolSet, piLiveRadioClear,
        piLiveRadioSet,
        // import log kinds and its save button
        115, 116, 117, 7,
        // curve list rows
        EditCurveImage, CurveNewImage, CurveDeletedImage, CurveChangedImage, CurveDownloadedImage,
        // message and error lists, oscilloscope and curve toolbars
        95, 32, 33, 65, 66, 67, 68,
        // command table
        CTWarningImage, 105, 106, 131,
        // control panel IO lines
        ciForceClear, ciForceSet, ciNotForceable, ciActualUnavailable, ciActualOn, ciActualOff,
        // Stop action, documentation items
        52, 143, 142};
    for (int index : used) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(ProgramImage(index).isNull());
        EXPECT_TRUE(Drawn(ProgramImage(index), 16));
    }
}

// The list is made before the first window; its pictures are read when
// they are first used, so that the window does not wait for sixty SVG files
// it mostly does not show.
TEST(ProgramImages, PicturesAreReadWhenFirstUsed) {
    namespace fs = std::filesystem;
    const test::TTempFolder temp("pictures");
    const std::filesystem::path& folder = temp.Path();
    fs::create_directories(folder);
    const auto list = CreateProgramImageList(folder);
    const QIcon before = list->Icon(imgDriveRunning);
    fs::copy_file(ProgramPictureFolder(test::DataDir()) / "drive-running.svg", folder / "drive-running.svg");
    EXPECT_FALSE(before.isNull());
    EXPECT_TRUE(Drawn(before, 16));
    // A copy that is changed keeps the list's picture as it was.
    QIcon changed = list->Icon(imgDriveRunning);
    QPixmap red(16, 16);
    red.fill(Qt::red);
    changed.addPixmap(red, QIcon::Disabled);
    EXPECT_NE(list->Icon(imgDriveRunning).pixmap(16, 16, QIcon::Disabled).toImage().pixel(8, 8), qRgb(255, 0, 0));
    EXPECT_EQ(changed.pixmap(16, 16, QIcon::Disabled).toImage().pixel(8, 8), qRgb(255, 0, 0));
}

// A tool button asks whether its picture is empty to size itself: that
// does not read the SVG file, drawing does, once for each size it is drawn
// at; the disabled look and twice the pixel density come from that reading.
TEST(ProgramImages, APictureIsReadWhenDrawnNotWhenAskedIfEmpty) {
    namespace fs = std::filesystem;
    const test::TTempFolder temp("pictures-read");
    const std::filesystem::path& folder = temp.Path();
    fs::create_directories(folder);
    const auto svg = [&](const char* Colour) {
        std::ofstream(folder / "drive-running.svg")
            << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
            << "<rect x=\"0\" y=\"0\" width=\"16\" height=\"16\" fill=\"" << Colour << "\"/></svg>";
    };
    svg("#0000ff");
    const auto list = CreateProgramImageList(folder);
    const QIcon icon = list->Icon(imgDriveRunning);
    EXPECT_FALSE(icon.isNull());
    svg("#00ff00"); // changed after the question: the drawing shows the change
    EXPECT_EQ(icon.pixmap(16, 16).toImage().pixel(8, 8), qRgb(0, 255, 0));
    svg("#ff0000"); // read once for this size
    EXPECT_EQ(icon.pixmap(16, 16).toImage().pixel(8, 8), qRgb(0, 255, 0));
    const QPixmap sharp = icon.pixmap(QSize(16, 16), 2.0);
    EXPECT_EQ(sharp.size(), QSize(32, 32));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    EXPECT_EQ(sharp.toImage().pixel(16, 16), qRgb(255, 0, 0));
    EXPECT_NE(icon.pixmap(16, 16, QIcon::Disabled).toImage().pixel(8, 8), qRgb(0, 255, 0));
    // A file that is not an SVG picture gives an empty picture.
    std::ofstream(folder / "drive-stopped.svg") << "not a picture";
    EXPECT_TRUE(list->Icon(imgDriveNotRunning).isNull());
    EXPECT_TRUE(list->Icon(imgDriveNotRunning).pixmap(16, 16).isNull());
}

// An icon theme of the test's own in a folder of its own, the only one Qt
// searches while the test runs: what the test sees does not depend on the
// themes the machine has installed. The theme has "vo-test-open" at 16 px,
// and "vo-test-big" only at 48 px beside its scalable symbolic form.
class ThemeIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        FPaths = QIcon::themeSearchPaths();
        FTheme = QIcon::themeName();
        FFallback = QIcon::fallbackThemeName();
        FFolder = std::filesystem::temp_directory_path() / ("vo-icon-theme-" + std::to_string(::getpid()));
        std::filesystem::remove_all(FFolder);
        const std::filesystem::path theme = FFolder / "vo-test";
        for (const char* dir : {"16x16/actions", "48x48/actions", "scalable/actions"})
            std::filesystem::create_directories(theme / dir);
        std::ofstream(theme / "index.theme") << "[Icon Theme]\nName=vo-test\nComment=test\n"
                                                "Directories=16x16/actions,48x48/actions,scalable/actions\n\n"
                                                "[16x16/actions]\nSize=16\nType=Fixed\n\n"
                                                "[48x48/actions]\nSize=48\nType=Fixed\n\n"
                                                "[scalable/actions]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n";
        const auto png = [&](const char* File, int Size, Qt::GlobalColor Colour) {
            QImage img(Size, Size, QImage::Format_ARGB32);
            img.fill(Colour);
            ASSERT_TRUE(img.save(QString::fromStdString((theme / File).string()), "PNG"));
        };
        png("16x16/actions/vo-test-open.png", 16, Qt::red);
        png("48x48/actions/vo-test-big.png", 48, Qt::green);
        std::ofstream(theme / "scalable/actions/vo-test-big-symbolic.svg")
            << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
            << "<rect x=\"0\" y=\"0\" width=\"16\" height=\"16\" fill=\"#0000ff\"/></svg>";
        QIcon::setThemeSearchPaths({QString::fromStdString(FFolder.string())});
        QIcon::setFallbackThemeName("vo-test");
        QIcon::setThemeName("vo-test");
    }
    void TearDown() override {
        QIcon::setThemeSearchPaths(FPaths);
        QIcon::setFallbackThemeName(FFallback);
        QIcon::setThemeName(FTheme);
        std::error_code ec;
        std::filesystem::remove_all(FFolder, ec);
    }

private:
    QStringList FPaths;
    QString FTheme, FFallback;
    std::filesystem::path FFolder;
};

// A name is looked up when its picture is first used: one the theme has at
// 16 px is that picture; one it has only larger gives its scalable symbolic
// form, sharp in menus and toolbars; one it lacks gives an empty picture (a
// toolbar button then shows its text), also when it is asked only later.
TEST_F(ThemeIconTest, NamesGiveTheThemesSmallPictureItsSymbolicFormOrNone) {
    struct TCase {
        const char* Name;
        const char* Found; // the theme's name of the picture taken; nullptr: none
        QRgb Colour; // of the picture drawn at 16 px
    };
    const TCase cases[] = {
        {"vo-test-open", "vo-test-open", qRgb(255, 0, 0)},
        {"vo-test-big", "vo-test-big-symbolic", qRgb(0, 0, 255)},
        {"vo-no-such-picture", nullptr, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QIcon icon = ThemeIcon(c.Name);
        if (!c.Found) {
            EXPECT_TRUE(icon.isNull());
            EXPECT_TRUE(icon.pixmap(16, 16).isNull());
            continue;
        }
        EXPECT_FALSE(icon.isNull());
        EXPECT_EQ(icon.name().toStdString(), c.Found);
        const QImage drawn = icon.pixmap(16, 16).toImage();
        ASSERT_FALSE(drawn.isNull());
        EXPECT_EQ(drawn.pixel(8, 8), c.Colour);
    }
    EXPECT_TRUE(IconThemeRead());
}

TEST(ProgramImages, NoListNoPicture) {
    test::TestShell shell;
    EXPECT_TRUE(ProgramImage(imgDriveRunning).isNull());
    // A missing folder leaves our pictures empty instead of failing.
    const auto list = CreateProgramImageList("/nonexistent-folder");
    EXPECT_TRUE(list->Icon(imgDriveRunning).isNull());
    EXPECT_EQ(list->GetCount(), ProgramImageTable().back().Index + 1);
}

} // namespace
} // namespace vo
