/*
 * Holds the tree window's commands as one constant table and decides, from a snapshot of the
 * window's state, whether each command is enabled and shown. The table gives the fixed facts of a
 * command, and ActionRule gives the changing ones. The two share nothing but the TTreeAction
 * value, so a command can be moved in the table without touching its rule. The rules keep no state
 * and have no effect beyond their result, so they can run as often as the window likes. The text
 * about drives that stopped answering is built here as well, from their captions alone.
 */
#include "shell/TreeAppRules.h"

#include <stdexcept>

namespace vo {

namespace {

using A = TTreeAction;
using M = TTreeMenu;

// Each row follows the field order of TTreeActionDef: action, name, caption, shortcut, language
// key, tag, menu, built, page suffix. Rows are found by their Action field and not by position, so
// the order here is free of the enum's order and sets the order in the menus. Each shortcut text
// appears once; keep it so when adding a row. A nonzero tag stands on Print and the four edit
// actions, and a page suffix on the Services rows, where it starts with one backslash (written as
// two in the literal).
const std::vector<TTreeActionDef> GActions = {
    {A::Login, "LoginAct", "&Login/Offline...", "Ctrl+L", "MenuCap_Login", 0, M::File, true, ""},
    {A::CreateOffline, "acCreateOffline", "Create Offline...", "Ctrl+O", "MenuCap_CreateOffline", 0, M::File, true, ""},
    {A::Scanning, "ScanningAct", "Scanning (with CANusb)", "Ctrl+K", "MenuCap_Scanning", 0, M::File, true, ""},
    {A::ETHScanning, "ETHScanningAct", "Scanning (via Ethernet)", "Ctrl+E", "MenuCap_ETH_Scanning", 0, M::File, true, ""},
    {A::Logout, "LogoutAct", "Lo&gout", "Ctrl+T", "MenuCap_Logout", 0, M::File, true, ""},
    {A::SaveWorkSpace, "SaveWorkSpace", "Save Login...", "", "MenuCap_Save_Login", 0, M::File, true, ""},
    {A::OpenWorkSpace, "OpenWorkSpace", "Open Login...", "", "MenuCap_Open_Login", 0, M::File, true, ""},
    {A::Import, "AcOpen2", "&Import...", "Ctrl+Alt+I", "MenuCap_Import", 0, M::File, true, ""},
    {A::Export, "AcSave2", "&Export ...", "Ctrl+Alt+E", "MenuCap_Export", 0, M::File, true, ""},
    {A::Print, "FilePrint", "&Print", "Ctrl+P", "MenuCap_Print", 15, M::File, true, ""},
    {A::InstallFirmware, "AcRunScript", "Install Firmware ...", "Ctrl+Alt+F", "MenuCap_Install_Firmware", 0, M::File, true, ""},
    {A::InstallAndRestore, "InstallAndRestore", "Install and Restore", "", "MenuCap_Install_And_Restore", 0, M::File, true, ""},
    {A::NewCommander, "NewCommanderAct", "Com&mander", "Ctrl+N", "", 0, M::File, true, ""},
    // Ctrl+X stays with Cut: a shortcut on two actions fires neither.
    {A::Exit, "ExitAct", "E&xit", "", "MenuCap_Exit", 0, M::File, true, ""},
    {A::FindUPID, "FindAct", "Find UPID...", "Ctrl+U", "MenuCap_Find_UPID", 0, M::Search, true, ""},
    {A::FindCaption, "FindCapAct", "Find Caption...", "Ctrl+F", "MenuCap_Find_Caption", 0, M::Search, true, ""},
    {A::Reboot, "ResetAct", "&Reboot...", "Ctrl+Alt+R", "MenuCap_Reboot", 0, M::Drive, true, ""},
    {A::Stop, "AcStop", "S&top...", "Ctrl+Alt+S", "MenuCap_Stop", 0, M::Drive, true, ""},
    {A::Blink, "BlinkDeviceAct", "&Blink", "Ctrl+Alt+B", "MenuCap_Blink", 0, M::Drive, true, ""},
    {A::DownloadSoftware, "SetupAct", "Software ...", "Ctrl+Alt+W", "MenuCap_Download_Software", 0, M::Drive, true, ""},
    {A::DownloadConfiguration, "LoadMotDefAct", "Configuration ...", "Ctrl+Alt+C", "MenuCap_Download_Configuration", 0, M::Drive, true, ""},
    {A::ExportRawData, "ExportRawDataAct", "Export Raw Data...", "Ctrl+R", "MenuCap_Export_Raw_Data", 0, M::Drive, true, ""},
    {A::CreateUPIDList, "CreateUPIDList", "Create UPID List...", "Ctrl+D", "MenuCap_Create_UPID_List", 0, M::Drive, true, ""},
    {A::SaveParameter, "SaveParameterAct", "All Parameters", "", "MenuCap_All_Parameters", 0, M::Drive, true, ""},
    {A::SaveParameterChanges, "SaveParameterChangesAct", "Changed Parameters ", "", "MenuCap_Changed_Parameters", 0, M::Drive, true, ""},
    {A::SaveImage, "Backup", "Save Image...", "", "MenuCap_Save_Image", 0, M::Drive, true, ""},
    {A::LoadImage, "Restore", "Load Image...", "", "MenuCap_Load_Image", 0, M::Drive, true, ""},
    {A::MotorWizard, "MotorWizardAct", "Motor &Wizard...", "Ctrl+W", "MenuCap_Motor_Wizard", 0, M::Drive, true, ""},
    {A::ShowControlPanel, "ShowCtrlPnl", "Control &Panel", "F3", "MenuCap_Control_Panel", 0, M::Services, true, "\\Control Panel"},
    {A::ShowParameters, "ShowParameterService", "&Parameters", "F4", "MenuCap_Parameters", 0, M::Services, true, "\\Parameters"},
    {A::ShowVariables, "ShowVariableService", "&Variables", "F5", "MenuCap_Variables", 0, M::Services, true, "\\Variables"},
    {A::ShowOscilloscope, "StartOscilloscopeAct", "&Oscilloscope", "F6", "MenuCap_Oscilloscope", 0, M::Services, true,
     "\\Oscilloscopes\\Default"},
    {A::ShowMessages, "ShowMessageService", "&Messages", "F7", "MenuCap_Messages", 0, M::Services, true, "\\Messages"},
    {A::ShowErrors, "ShowErrorService", "&Errors", "F8", "MenuCap_Errors", 0, M::Services, true, "\\Errors"},
    {A::ShowCurves, "ShowCurveSector", "&Curves", "F9", "MenuCap_Curves", 0, M::Services, true, "\\Curves"},
    {A::ShowCommandTable, "ShowCommandTableService", "Command &Table", "F10", "MenuCap_Command_Table", 0, M::Services, true, "\\Command Table"},
    {A::ShowCanManager, "ShowCanManager", "CANOvra Settings...", "", "MenuCap_CANOvra_Settings", 0, M::Options, true, ""},
    // Unit system and relevant-parameter filter: hidden submenus.
    {A::SetMetric, "SetMetricAct", "M&etric", "", "MenuCap_Metric", 0, M::Options, true, ""},
    {A::SetSI, "SetSIAct", "SI", "", "MenuCap_SI", 0, M::Options, true, ""},
    {A::SetEnglish, "SetEnglishAct", "English", "", "MenuCap_English_Units", 0, M::Options, true, ""},
    {A::UPIDDispModeDec, "SetUPIDDispModeDecAct", "Decimal", "", "MenuCap_Decimal", 0, M::Options, true, ""},
    {A::UPIDDispModeHex, "SetUPIDDispModeHexAct", "Hexadecimal", "", "MenuCap_Hexadecimal", 0, M::Options, true, ""},
    {A::RawDataDispModeDec, "SetRawDataDispModeDecAct", "Decimal", "", "MenuCap_Decimal", 0, M::Options, true, ""},
    {A::RawDataDispModeHex, "SetRawDataDispModeHexAct", "Hexadecimal", "", "MenuCap_Hexadecimal", 0, M::Options, true, ""},
    {A::RelParFilterEnabled, "RelParFilterEnabled", "Enable", "", "MenuCap_Enable", 0, M::Options, true, ""},
    {A::RelParFilterDisabled, "RelParFilterDisabled", "Disable", "", "MenuCap_Disable", 0, M::Options, true, ""},
    {A::ExitWarningShow, "ExitWarningShow", "Show", "", "MenuCap_Show", 0, M::Options, true, ""},
    {A::ExitWarningHide, "ExitWarningHide", "Hide", "", "MenuCap_Hide", 0, M::Options, true, ""},
    {A::ObjectInspector, "ObjectInspectorAct", "Show Object Inspector", "F1", "MenuCap_Show_Object_Inspector", 0, M::Help,
     true, ""},
    {A::HomePage, "VelkorHomePage1", "&Home Page", "", "MenuCap_Home_Page", 0, M::Help, true, ""},
    {A::CheckForUpdates, "CheckForUpdates", "Check For Updates", "", "MenuCap_Check_For_Updates", 0, M::Help, true, ""},
    {A::CheckByStart, "CheckByStartItem", "Check For Updates at Program Startup", "", "MenuCap_Check_By_Start", 0, M::Help, true, ""},
    {A::About, "AboutMenuItem", "&About...", "", "MenuCap_About", 0, M::Help, true, ""},
    {A::HideTree, "HideTreeAct", "Hide Tree", "", "MenuCap_Hide_Tree", 0, M::Toolbar, true, ""},
    {A::Up, "UpAct", "Up", "", "MenuCap_Up", 0, M::Toolbar, true, ""},
    {A::Toggle, "ToggleAct", "Toggle", "", "MenuCap_Toggle", 0, M::Toolbar, true, ""},
    {A::GoOffline, "AcGoOffline", "Go offline", "", "MenuCap_Go_Offline", 0, M::Toolbar, true, ""},
    {A::SwitchUser, "SwitchUser", "Switch User...", "", "MenuCap_Switch_User", 0, M::Popup, true, ""},
    {A::EditCut, "EditCut", "Cu&t", "Ctrl+X", "MenuCap_Cut", 22, M::None, true, ""},
    {A::EditCopy, "EditCopy", "&Copy", "Ctrl+C", "MenuCap_Copy", 23, M::None, true, ""},
    {A::EditPaste, "EditPaste", "&Paste", "Ctrl+V", "MenuCap_Paste", 24, M::None, true, ""},
    {A::EditDelete, "EditDelete", "&Delete", "Del", "MenuCap_Delete", 25, M::None, true, ""},
};

// True for exactly level 1. Level 0, the default of TTreeAppState, does not count as level 1, so a
// rule with !Level1 has to rely on its other conditions there.
bool Level1(const TTreeAppState& S) {
    return S.Level == 1;
}

} // namespace

// The reference stays valid for the whole run. The table is filled while globals are initialised,
// so the initialiser of a global in another source file cannot count on it being ready.
const std::vector<TTreeActionDef>& TreeActions() {
    return GActions;
}

// Walks the table from the top and returns a reference into it, so nothing has to be freed or
// copied. Every action of the enum has a row; Count has none and ends in the exception, as would a
// new enum value added without a row.
const TTreeActionDef& TreeActionDef(TTreeAction Action) {
    for (const TTreeActionDef& d : GActions)
        if (d.Action == Action)
            return d;
    throw std::out_of_range("TreeActionDef: unknown action");
}

// Each result is the pair {Enabled, Visible}. Most rules keep Visible true and grey the command
// out instead of hiding it. A rule may combine the drive's connection, its services and the user
// level; the shared parts are worked out once before the switch.
TActionRule ActionRule(TTreeAction Action, const TTreeAppState& S) {
    const bool c = S.Connected;
    // Online counts only together with Connected, so an Online flag left set without a connection
    // enables nothing.
    const bool co = c && S.Online;
    const bool hasPar = S.Has("ParameterService");
    switch (Action) {
    case A::Scanning:
    case A::ETHScanning: return {S.CanScan, true};
    case A::Logout: return {c && S.DeviceStarted, true};
    // Visible is a constant false here, as it is for OpenWorkSpace and InstallAndRestore: the
    // command stays out of sight even when its rule enables it.
    case A::SaveWorkSpace: return {S.OnlineDeviceExists, false};
    case A::OpenWorkSpace: return {true, false};
    // Import is refused while the connection is lost; Export below asks for the connection alone
    // and stays enabled in that case.
    case A::Import: return {c && !S.ConnectionLost, true};
    case A::Export: return {c, true};
    case A::Print: return {false, true}; // only a view that claims it enables it
    case A::InstallAndRestore: return {true, false};
    case A::FindUPID:
    // One of the two services is enough, since the search covers parameters and variables.
    case A::FindCaption: return {S.HasDrive && (hasPar || S.Has("VariableService")), true};
    case A::Reboot:
    case A::Stop: return {co, true};
    case A::Blink: return {co && S.PortName == "ETH", true};
    case A::DownloadSoftware:
    case A::DownloadConfiguration: return {co && !Level1(S), true};
    case A::ExportRawData: return {S.HasDrive && hasPar && !Level1(S), true};
    case A::CreateUPIDList: {
        // The optional is tested before it is read, so a drive without this parameter gives false.
        // Only the low byte is compared: 0x0310 gives 0x10 and passes, while 0x1005 gives 0x05 and
        // does not.
        const bool known = S.Upid0561 && ((*S.Upid0561 & 0xFF) == 0x10 || (*S.Upid0561 & 0xFF) == 0x11);
        return {S.HasDrive && hasPar && known && !Level1(S), true};
    }
    case A::SaveParameter:
    case A::SaveParameterChanges: return {S.HasDrive && hasPar, true};
    case A::SaveImage:
    case A::LoadImage: {
        // The same condition drives both fields, so below level 15 these commands are hidden and
        // not just greyed out.
        const bool v = S.HasDrive && S.Level == 15;
        return {v, v};
    }
    case A::MotorWizard: return {c && !S.ConnectionLost && !Level1(S), true};
    case A::ShowControlPanel: return {c && S.Has("ControlPanelService"), true};
    // Above level 1 the parameter 0x0CCA is not looked at. At level 1 or lower the page is closed
    // only when the value is present and false; a missing value leaves it open. With the value
    // false, level 3 gives enabled and level 1 disabled. The null test must stay ahead of the
    // dereference.
    case A::ShowParameters: return {c && hasPar && (S.Level > 1 || !S.Upid0CCA || *S.Upid0CCA), true};
    case A::ShowVariables: return {c && S.Has("VariableService"), true};
    case A::ShowOscilloscope: return {c && S.Has("OsciService"), true};
    // The service must be present on the drive and also be reported active. Curves below has the
    // same double condition; the other service pages do without the second part.
    case A::ShowMessages: return {c && S.Has("MessagesService") && S.ActiveServices.count("MessagesService"), true};
    case A::ShowErrors: return {c && S.Has("ErrorsService"), true};
    case A::ShowCurves: return {c && S.Has("CurveService") && S.ActiveServices.count("CurveService"), true};
    case A::ShowCommandTable: return {c && S.Has("CommandTableService") && S.CommandTableEnabled, true};
    case A::ObjectInspector: return {c, true};
    case A::CheckForUpdates: return {S.UpdateCheckReady, true};
    // The state starts with FirstNodeSelected true, so Up is disabled until the window reports
    // another node.
    case A::Up: return {!S.FirstNodeSelected, true};
    case A::Toggle: return {S.HasPreviousPath, true};
    // Uses DeviceOnline, the device's own state, and not the Online flag of the status service. A
    // lost connection also enables the command, so the user can still leave a drive that has
    // stopped answering.
    case A::GoOffline: return {c && (S.DeviceOnline || S.ConnectionLost), true};
    // Here the connection decides about visibility, and Enabled is constant.
    case A::SwitchUser: return {true, c};
    // Actions without a case, such as Login, Exit and the edit actions, are enabled and visible in
    // every state. A new action gets the same until it has a case of its own.
    default: return {true, true};
    }
}

// An empty list gives an empty text, which means there is no notice to show. Captions are taken as
// given and in the order of the list.
MyAnsiString ConnectionLostNotice(const std::vector<MyAnsiString>& LostDrives) {
    if (LostDrives.empty())
        return {};
    MyAnsiString names;
    // The test for the first name comes before the test for the last one, because a single drive
    // is both and must get no separator. Three drives A, B, C give "A, B and C"; two give "A and
    // B", since index 1 is already the last.
    for (std::size_t i = 0; i < LostDrives.size(); ++i)
        names += (i == 0 ? "" : i + 1 == LostDrives.size() ? " and "
                                                           : ", ") +
            LostDrives[i];
    // One drive needs the singular sentence; all larger counts share the plural one below.
    if (LostDrives.size() == 1)
        return "The connection to the drive " + names +
            " is lost: the values shown are not current; reads and writes fail until it answers again.";
    return "The connections to the drives " + names +
        " are lost: the values shown are not current; reads and writes fail until they answer again.";
}

} // namespace vo
