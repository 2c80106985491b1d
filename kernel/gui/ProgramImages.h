#pragma once
// The program's shared image list: one table that gives every picture index
// used by the model tree, the toolbars, menus and list rows its picture and
// says what it stands for. The main form builds the list once
// (TMainForm::ImageList()); every form takes its pictures from it by index
// through ProgramImage.
//
// Pictures of this domain (drives and their states, motor, oscilloscope,
// curves, parameter kinds, markers) are our SVG files in the program folder's
// "Pictures/Icons"; standard actions (save, clear, stop, ...) come from the
// desktop's icon theme by their freedesktop names, with the Debian theme
// "Adwaita" as the fallback on a bare desktop.
#include <QIcon>

#include <filesystem>
#include <memory>
#include <span>

namespace vo {

class TQtImageList;

// Indexes of the shared image list whose meaning the program's code names
// (the table holds more: the picture indexes the services give their nodes).
enum TProgramImage : int {
    imgBoolClear = 0,
    imgBoolSet = 1,
    imgRadioClear = 2,
    imgRadioSet = 3,
    imgSave = 7,
    imgProject = 13,
    imgConfigurationAll = 14,
    imgOscilloscope = 16,
    imgCurves = 17,
    imgCurve = 18,
    imgParameters = 20,
    imgDirectory = 21,
    imgRadioDirectory = 23,
    imgCurveModified = 27,
    imgReadErrors = 32,
    imgClearView = 33,
    imgVariableDirectory = 35,
    imgCommandTable = 40,
    imgFirmwareStop = 52,
    imgMessages = 58,
    imgLive = 59,
    imgFitView = 65,
    imgStart = 66,
    imgAbort = 67,
    imgStop = 68,
    imgProfiles = 73,
    imgDriveOffline = 87,
    imgDriveNoConnection = 88,
    imgReadFromDrive = 95,
    imgControlPanel = 97,
    imgVariables = 100,
    imgDownloadToDrive = 105,
    imgUploadFromDrive = 106,
    imgError = 107,
    imgLiveBoolClear = 110,
    imgLiveBoolSet = 111,
    imgLiveRadioClear = 112,
    imgLiveRadioSet = 113,
    imgObjectInspector = 114,
    imgWarning = 115,
    imgInformation = 116,
    imgChange = 117,
    imgDriveRunning = 119,
    imgDriveNotRunning = 120,
    imgDriveRunningWithError = 121,
    imgDriveStarting = 122,
    imgCurveDownloaded = 126,
    imgCurveChanged = 127,
    imgCurveDeleted = 128,
    imgCurveNotDownloaded = 129,
    imgDeleteAll = 131,
    imgForceClear = 136,
    imgForceSet = 137,
    imgNotForceable = 138,
    imgActualUnavailable = 141,
    imgDocument = 142,
    imgFirmwareStopped = 143,
    imgActualOn = 144,
    imgActualOff = 145,
    imgMotorOn = 146,
    imgMotorOff = 147,
    imgMotorWizard = 148,
    imgInstallFirmware = 149,
    imgBlink = 150,
    imgLogin = 151,
    imgScan = 152,
    imgHelp = 153,
    imgNewInteger = 154,
    imgNewFloat = 155,
    imgNewString = 156,
    imgNewWithUPID = 157,
    imgWriteToDrive = 158,
    imgReadAll = 159,
};

// One picture of the list: our SVG file (name without folder and ".svg") or
// a freedesktop icon name of the theme, and a word on what it stands for.
struct TProgramImageEntry {
    int Index;
    const char* File; // nullptr: from the theme
    const char* ThemeName; // nullptr: our file
    const char* Meaning;
};

// Every entry, by rising index.
std::span<const TProgramImageEntry> ProgramImageTable();

// The folder of our pictures below the program folder.
std::filesystem::path ProgramPictureFolder(const std::filesystem::path& ProgramFolder);

// Makes the icon theme usable on a bare desktop: the Debian theme becomes
// the fallback theme (call once, before the first theme icon).
void InstallIconTheme();

// A standard picture of the desktop's icon theme by its freedesktop name.
// Where the theme has no small (16 px) picture of the name its scalable
// symbolic form is taken, so that it stays sharp in menus and toolbars. The
// theme is searched when the picture is first drawn, measured or asked
// whether it is empty, not before, on the thread that asks (Qt's icon theme
// has no locks: only the GUI thread asks it).
QIcon ThemeIcon(const char* Name);

// Whether a picture of ThemeIcon has been made in this process. The first
// look-up reads the theme's index files (Adwaita's and hicolor's), which
// costs more than the rest of a window's start; later ones are cheap.
bool IconThemeRead();

// The list of the table, its pictures read from Folder (indexes the table
// skips hold a null icon). Each picture is read when it is first drawn or
// measured; whether it is empty is told by a look at the file's start (a
// missing file or one that is no SVG picture: an empty picture).
std::unique_ptr<TQtImageList> CreateProgramImageList(const std::filesystem::path& Folder);

// The picture of an index in the program's shared image list; a null icon
// while no list exists or the index has no picture.
QIcon ProgramImage(int Index);

} // namespace vo
