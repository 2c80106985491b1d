// velkor-ovra: the program. Qt's own options go to Qt, the rest is the
// program's command line. "--help" lists the switches and ends. Without a
// display it says so and ends (after the mistaken switches, if any), unless
// it runs without window (-NoForm). A window system that Qt cannot start
// (-platform nosuch, a display it cannot reach) is told and ends the start
// with the code of a start without display. Ctrl+C, SIGTERM and SIGHUP end
// it after the work they cut short has said what it leaves behind (a
// firmware load: what the drive's flash holds); a closed standard output
// ends nothing.
#include "kernel/InterruptNotes.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/GuardedApp.h"
#include "kernel/gui/QtText.h"
#include "platform/Cp1252.h"
#include "platform/EndingSignals.h"
#include "platform/FileNames.h"
#include "shell/app/Composition.h"
#include "shell/gui/Main.h"
#include "shell/gui/StartWarmUp.h"
#include "shell/StartSwitches.h"
#include "storagelib/RefObj.h"

#include <QApplication>
#include <QLocale>
#include <QSocketNotifier>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// What Qt's messages need to know of the command line.
bool GNoForm = false;
std::string GDisplayOptions; // "-platform nosuch", as given; may be empty
QtMessageHandler GQtDefaultHandler = nullptr;

void QtMessage(QtMsgType Type, const QMessageLogContext& Context, const QString& Msg) {
    if (Type == QtFatalMsg) {
        // Qt gives up when its window system cannot start (a platform it
        // does not have, a display it cannot reach): told, and the program
        // ends with the code of a start without display instead of an
        // abort.
        // Qt's advice to reinstall does not help with an option given.
        QString text = Msg;
        text.remove(" Reinstalling the application may fix this problem.");
        for (const QString& line : text.split('\n', Qt::SkipEmptyParts))
            std::fprintf(stderr, "velkor-ovra: Qt: %s\n", line.toUtf8().constData());
        std::fprintf(stderr, "velkor-ovra: the window system could not be started%s%s; give a platform Qt has "
                             "(-platform offscreen runs without display) or a display that can be reached\n",
                     GDisplayOptions.empty() ? "" : " with ", GDisplayOptions.c_str());
        std::fflush(stderr);
        std::_Exit(vo::ExitNoDisplay);
    }
    if (!GNoForm) {
        if (GQtDefaultHandler)
            GQtDefaultHandler(Type, Context, Msg);
        else
            std::fprintf(stderr, "%s\n", Msg.toUtf8().constData());
        return;
    }
    // Without a window Qt's warnings that the invisible windows lack a
    // feature ("This plugin does not support raise()") say nothing to the
    // user and broke into the script's lines; the rest goes to stderr, each
    // on a line of its own.
    if (Msg.startsWith("This plugin does not support"))
        return;
    vo::WriteMessageLine(vo::FromQt(Msg));
}

// The program is ended from outside: the work under way says what it leaves
// behind, then the signal ends the process as it would have.
void EndedFromOutside() {
    const int signal = vo::TakeEndingSignal();
    if (signal == 0)
        return;
    const std::vector<vo::MyAnsiString> notes = vo::InterruptNotes();
    if (!notes.empty())
        vo::WriteMessageLine("velkor-ovra: " + vo::EndingSignalName(signal) + " ends the program while work is under way:");
    for (const vo::MyAnsiString& note : notes)
        vo::WriteMessageLine("[Error] " + note);
    vo::EndBySignal(signal);
}

} // namespace

int main(int argc, char** argv) {
    // A standard output that was closed (a pipe into "head") fails its
    // writes instead of ending the program between two drive requests.
    vo::IgnoreBrokenPipes();
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    bool noDisplay = (!platform || !*platform) && (!display || !*display) && (!wayland || !*wayland);
    // Qt's own options ("-platform offscreen", "-style fusion") are Qt's;
    // the program reads the rest.
    const vo::TCommandLine commandLine = vo::SplitQtOptions(std::vector<std::string>(argv + 1, argv + argc));
    std::vector<std::string> args = commandLine.Program;
    if (vo::QtOptionsChooseDisplay(commandLine.Qt))
        noDisplay = false;
    if (vo::HelpRequested(args)) {
        // Before anything of Qt: the list needs no display.
        std::fputs(vo::ProgramUsage(), stdout);
        return 0;
    }
    if (!commandLine.QtMistakes.empty()) {
        for (const vo::MyAnsiString& m : commandLine.QtMistakes)
            std::fprintf(stderr, "velkor-ovra: %s\n", vo::Cp1252ToUtf8(m).c_str());
        return vo::ExitStartFailed;
    }
    for (const vo::MyAnsiString& m : commandLine.QtNotes)
        std::fprintf(stderr, "velkor-ovra: %s\n", vo::Cp1252ToUtf8(m).c_str());
    GNoForm = vo::NoFormRequested(args);
    GDisplayOptions = vo::Cp1252ToUtf8(vo::QtDisplayOptionsText(commandLine.Qt));
    GQtDefaultHandler = qInstallMessageHandler(QtMessage);
    if (noDisplay && vo::NoFormRequested(args)) {
        // A run without window needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else if (noDisplay) {
        // A mistaken switch is told first: it fails the start wherever it
        // runs.
        if (const std::vector<vo::MyAnsiString> mistakes = vo::SwitchMistakes(args); !mistakes.empty()) {
            for (const vo::MyAnsiString& m : mistakes)
                std::fprintf(stderr, "velkor-ovra: %s\n", vo::Cp1252ToUtf8(m).c_str());
            std::fputs("velkor-ovra: velkor-ovra --help lists the switches.\n", stderr);
            return vo::ExitStartFailed;
        }
        std::fprintf(stderr, "velkor-ovra: no display (DISPLAY and WAYLAND_DISPLAY are not set); "
                             "start it in a desktop session or under xvfb-run\n");
        return vo::ExitNoDisplay;
    }
    // Qt's fonts and image plug-ins are readied while the program builds its
    // model; the font configuration already while the application starts.
    vo::TQtStartWarmUp warmUp;
    vo::TGuardedApplication app(argc, argv);
    QApplication::setApplicationName("Velkor-Ovra");
    QApplication::setQuitOnLastWindowClosed(false);
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
    warmUp.ApplicationReady();
    // Caught from here on; one that comes before the loop runs is told as
    // soon as it does.
    std::unique_ptr<QSocketNotifier> ending;
    if (const int fd = vo::CatchEndingSignals(); fd >= 0) {
        ending = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(ending.get(), &QSocketNotifier::activated, [] { EndedFromOutside(); });
    }

    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        exe = std::filesystem::absolute(argv[0]);
    vo::TMainFormOptions options;
    options.WorkDir = vo::RealPathToStored(exe.parent_path()) + "\\";
    options.Args = std::move(args);
    options.BeforeFirstWindow = [&warmUp] { warmUp.WaitForFontConfiguration(); };

    vo::InstallProgramParts();
    int rc = 0;
    {
        vo::TMainForm form(options);
        rc = form.FormCreate() ? QApplication::exec() : form.ExitCode();
    }
    warmUp.Finish();
    vo::PurgeAutoReleasePool();
    return rc;
}
