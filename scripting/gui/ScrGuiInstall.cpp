/*
 * Registers the script classes by name through the addresses their accessor functions return; the
 * beep is a callback without captures, so nothing sounds until the runtime calls it.
 */
#include "scripting/gui/ScrGuiInstall.h"

#include <QApplication>

#include "scripting/ScrMan.h"
#include "scripting/ScrTaImp.h"
#include "scripting/gui/ScrDlgs.h"
#include "scripting/gui/ScrForm.h"
#include "scripting/gui/ScrLog.h"
#include "scripting/gui/ScrWnd.h"

namespace vo {

void InstallScriptGui() {
    SetGuiScriptClass("FileDialog", &FileDlgScriptClass());
    SetGuiScriptClass("Form", &FormScriptClass());
    SetGuiScriptClass("LogMemo", &LogMemoScriptClass());
    InstallScriptDebuggerWindows();
    SetScriptErrorBeep([] { QApplication::beep(); });
}

} // namespace vo
