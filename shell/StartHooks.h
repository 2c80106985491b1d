#pragma once
// What the program adds to the shell's start-up from the folders above it
// (script runtime, configuration files, ...). The program fills the hooks in
// one place (shell/app/Composition.cpp) before the main form is created; an
// empty hook is skipped.
#include "platform/AnsiString.h"

#include <functional>

namespace vo {

class TDevice;
class TStorageManager;

struct TShellStartHooks {
    // After the main form's own kernel objects exist and before anything is
    // read: installs the program's message boxes, login prompts, log windows
    // and printer.
    std::function<void()> InstallDialogs;
    // A run without window (-NoForm), right after InstallDialogs: nobody can
    // answer a box, so every question takes its default answer without
    // blocking and every message goes to stderr.
    std::function<void()> InstallHeadlessPrompts;
    // The script runtime on the storage manager: the script-task factory,
    // "loadclass" and the script classes.
    std::function<void(TStorageManager& Manager)> InstallScripting;
    // Calls Listener whenever the script task manager's tasks change.
    std::function<void(std::function<void()> Listener)> ListenToScriptTasks;
    // True while a script task runs.
    std::function<bool()> ScriptTasksRunning;
    // Loads the configuration of an offline device once it has started.
    std::function<void(TDevice& Device)> LoadOfflineConfiguration;
    // "Motor Wizard...": prepares the wizard for the drive and shows it when
    // the preparation allows.
    std::function<void(TDevice& Device)> MotorWizard;
    // Start-up work left for after the first window's first frame (what the
    // program made on first use, made now, before the user asks for it).
    std::function<void()> AfterFirstFrame;
    // Manuals, Errors: the drive's errors service writes its HTML error list
    // of the firmware layers Layers (2 MC, 4 interface, 8 application) into
    // File (a stored name); raises on failure.
    std::function<void(TDevice& Device, const MyAnsiString& File, int Layers)> CreateHtmlErrorListDoc;
    // Manuals, Motion Commands: the drive's control panel service writes the
    // reference of its motion-command catalogue into File (a stored name);
    // raises when the drive has none or the file cannot be written.
    std::function<void(TDevice& Device, const MyAnsiString& File)> CreateHtmlMotionCmdListDoc;
};

TShellStartHooks& ShellStartHooks();

} // namespace vo
