// The enabling rules of the project tree window's commands, as tables over
// the window states that matter: no drive, a connected online drive at each
// user level, port names, the two parameters that gate pages and lists.
#include "shell/TreeAppRules.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace vo {
namespace {

using A = TTreeAction;

// Baseline for most tests here: a drive with everything in place, at the given user level. A test
// then changes one or a few fields, so a command that turns off can be traced to them. Changing a
// value here shifts the starting point of every test that calls this.
TTreeAppState ConnectedDrive(int Level) {
    TTreeAppState s;
    s.HasDrive = s.Connected = s.Online = s.DeviceOnline = s.DeviceStarted = true;
    s.Level = Level;
    s.Services = {"ParameterService", "StatusService", "VariableService", "ControlPanelService", "OsciService",
                  "ErrorsService", "CurveService", "MessagesService", "CommandTableService"};
    // Kept apart from Services: clearing only this set turns off the messages and curves pages,
    // although Services still lists both of their services.
    s.ActiveServices = {"CurveService", "MessagesService"};
    s.CommandTableEnabled = true;
    s.PortName = "COM7";
    // Has to be a value the rule for CreateUPIDList accepts, or the user level test would fail at
    // levels 3, 7 and 15. Its low byte is 0x10, and 0x10 itself is among the accepted values in
    // UpidListNeedsKnownMotionType.
    s.Upid0561 = 0x0110;
    s.CanScan = true;
    s.FirstNodeSelected = false;
    s.HasPreviousPath = true;
    return s;
}

// Collects by Enabled alone and ignores Visible, so a hidden command can be in the result. An
// action absent from TreeActions() is not asked about at all; the table test guards against that
// gap.
std::set<A> EnabledActions(const TTreeAppState& S) {
    std::set<A> on;
    for (const TTreeActionDef& d : TreeActions())
        if (ActionRule(d.Action, S).Enabled)
            on.insert(d.Action);
    return on;
}

TEST(TreeAppRules, TableListsEveryActionOnceWithUniqueShortcuts) {
    std::set<A> seen;
    std::map<std::string, std::string> shortcuts;
    for (const TTreeActionDef& d : TreeActions()) {
        EXPECT_TRUE(seen.insert(d.Action).second) << d.Name;
        // An empty shortcut means the command has none. Several commands may share that, so only
        // non-empty ones must be unique.
        if (*d.Shortcut) {
            // On a clash emplace keeps the earlier entry, so the failure text names both commands
            // that claim the shortcut.
            const auto [it, fresh] = shortcuts.emplace(d.Shortcut, d.Name);
            EXPECT_TRUE(fresh) << d.Shortcut << " on " << it->second << " and " << d.Name;
        }
    }
    // The inserts above catch duplicates but would pass on a table with a missing row; comparing
    // the size with Count catches that.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(A::Count));
    EXPECT_STREQ(TreeActionDef(A::Exit).Shortcut, ""); // Ctrl+X is Cut's
    EXPECT_STREQ(TreeActionDef(A::EditCut).Shortcut, "Ctrl+X");
    EXPECT_EQ(TreeActionDef(A::Print).Tag, 15);
}

TEST(TreeAppRules, ProjectRootLeavesOnlyTheDriveFreeCommands) {
    TTreeAppState root;
    root.CanScan = true;
    root.Level = 15; // a user level alone gives no drive command
    // The comparison below is exact in both directions: a new command that works without a drive
    // has to be added here, and one that starts to need a drive has to be removed.
    const std::set<A> always = {A::Login,
                                A::CreateOffline,
                                A::Scanning,
                                A::ETHScanning,
                                A::OpenWorkSpace,
                                A::InstallFirmware,
                                A::InstallAndRestore,
                                A::NewCommander,
                                A::Exit,
                                A::ShowCanManager,
                                A::SetMetric,
                                A::SetSI,
                                A::SetEnglish,
                                A::UPIDDispModeDec,
                                A::UPIDDispModeHex,
                                A::RawDataDispModeDec,
                                A::RawDataDispModeHex,
                                A::RelParFilterEnabled,
                                A::RelParFilterDisabled,
                                A::ExitWarningShow,
                                A::ExitWarningHide,
                                A::HomePage,
                                A::CheckByStart,
                                A::About,
                                A::HideTree,
                                A::SwitchUser,
                                A::EditCut,
                                A::EditCopy,
                                A::EditPaste,
                                A::EditDelete};
    EXPECT_EQ(EnabledActions(root), always);
    root.CanScan = false;
    EXPECT_FALSE(ActionRule(A::Scanning, root).Enabled);
    EXPECT_FALSE(ActionRule(A::ETHScanning, root).Enabled);
    // Visibility is a separate answer from enabling: SwitchUser is in the enabled set above and
    // still hidden here. SaveImage stays hidden even at level 15, because there is no drive.
    EXPECT_FALSE(ActionRule(A::SaveImage, root).Visible);
    EXPECT_FALSE(ActionRule(A::SwitchUser, root).Visible);
}

TEST(TreeAppRules, UserLevelsGateDownloadsListsAndWizard) {
    const A gated[] = {A::DownloadSoftware, A::DownloadConfiguration, A::ExportRawData, A::CreateUPIDList, A::MotorWizard};
    for (int level : {1, 3, 7, 15}) {
        SCOPED_TRACE(level);
        const TTreeAppState s = ConnectedDrive(level);
        for (A a : gated)
            EXPECT_EQ(ActionRule(a, s).Enabled, level != 1) << TreeActionDef(a).Name;
        // Stricter than the five commands above: level 7 enables those but does not show the image
        // commands.
        EXPECT_EQ(ActionRule(A::SaveImage, s).Visible, level == 15);
        EXPECT_EQ(ActionRule(A::LoadImage, s).Visible, level == 15);
        EXPECT_TRUE(ActionRule(A::Reboot, s).Enabled);
    }
}

// The parameter counts only at level 1, and there only an explicit false closes the page; an
// unread value leaves it open. At level 3 the same false changes nothing.
TEST(TreeAppRules, ParameterPageAtGuestLevelFollows0CCA) {
    struct {
        int Level;
        std::optional<bool> Value;
        bool Enabled;
    } cases[] = {{1, std::nullopt, true}, {1, true, true}, {1, false, false}, {3, false, true}, {15, false, true}};
    for (const auto& c : cases) {
        TTreeAppState s = ConnectedDrive(c.Level);
        s.Upid0CCA = c.Value;
        EXPECT_EQ(ActionRule(A::ShowParameters, s).Enabled, c.Enabled) << c.Level << " " << c.Value.value_or(-1);
    }
    TTreeAppState noPar = ConnectedDrive(3);
    noPar.Services.erase("ParameterService");
    EXPECT_FALSE(ActionRule(A::ShowParameters, noPar).Enabled);
}

// The port name must match whole and in upper case: "eth" and "ETH1" are both refused.
TEST(TreeAppRules, BlinkOnlyForPortEth) {
    for (const char* port : {"ETH", "eth", "COM1", "CAN", "ETH1", ""}) {
        TTreeAppState s = ConnectedDrive(3);
        s.PortName = port;
        EXPECT_EQ(ActionRule(A::Blink, s).Enabled, std::string(port) == "ETH") << port;
    }
    TTreeAppState offline = ConnectedDrive(3);
    offline.PortName = "ETH";
    offline.Online = false;
    EXPECT_FALSE(ActionRule(A::Blink, offline).Enabled);
}

TEST(TreeAppRules, UpidListNeedsKnownMotionType) {
    struct {
        std::optional<std::int64_t> Value;
        // 0x2311 passes like 0x11, so higher bits do not spoil a match, while the neighbours 0x0F
        // and 0x12 fail. An unknown value also refuses the list.
        bool Enabled;
    } cases[] = {{0x10, true}, {0x11, true}, {0x2311, true}, {0x12, false}, {0x0F, false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        TTreeAppState s = ConnectedDrive(3);
        s.Upid0561 = c.Value;
        EXPECT_EQ(ActionRule(A::CreateUPIDList, s).Enabled, c.Enabled) << c.Value.value_or(-1);
    }
}

TEST(TreeAppRules, PagesNeedTheirServicesAndConnection) {
    TTreeAppState s = ConnectedDrive(3);
    for (A a : {A::ShowControlPanel, A::ShowParameters, A::ShowVariables, A::ShowOscilloscope, A::ShowMessages,
                A::ShowErrors, A::ShowCurves, A::ShowCommandTable})
        EXPECT_TRUE(ActionRule(a, s).Enabled) << TreeActionDef(a).Name;
    // From here the same state is narrowed step by step and not restored, so the order of these
    // blocks matters.
    s.ActiveServices.clear();
    s.CommandTableEnabled = false;
    EXPECT_FALSE(ActionRule(A::ShowMessages, s).Enabled);
    EXPECT_FALSE(ActionRule(A::ShowCurves, s).Enabled);
    EXPECT_FALSE(ActionRule(A::ShowCommandTable, s).Enabled);
    s.Connected = false;
    for (A a : {A::ShowControlPanel, A::ShowVariables, A::Import, A::Export, A::ObjectInspector, A::GoOffline})
        EXPECT_FALSE(ActionRule(a, s).Enabled) << TreeActionDef(a).Name;
    // Starts from a fresh state in which Connected stays true. That is why GoOffline remains
    // available when the drive stops answering, unlike in the disconnected state above.
    TTreeAppState lost = ConnectedDrive(3);
    lost.DeviceOnline = false;
    lost.ConnectionLost = true;
    EXPECT_FALSE(ActionRule(A::Import, lost).Enabled);
    EXPECT_FALSE(ActionRule(A::MotorWizard, lost).Enabled);
    EXPECT_TRUE(ActionRule(A::GoOffline, lost).Enabled);
}

// The notice while drives do not answer: none while all answer, the drive by
// its caption, several drives listed.
TEST(ConnectionLostNotice, NamesTheDrivesThatDoNotAnswer) {
    // No names give an empty text, not a sentence without a drive.
    EXPECT_EQ(ConnectionLostNotice({}), "");
    EXPECT_EQ(ConnectionLostNotice({"X-Axis"}),
              "The connection to the drive X-Axis is lost: the values shown are not current; reads and writes "
              "fail until it answers again.");
    // Names keep the order given, with commas between them and "and" before the last. The verbs
    // and pronoun turn plural too, so the sentence for one drive cannot be reused with a joined
    // list.
    EXPECT_EQ(ConnectionLostNotice({"X-Axis", "Y-Axis", "Gripper"}),
              "The connections to the drives X-Axis, Y-Axis and Gripper are lost: the values shown are not "
              "current; reads and writes fail until they answer again.");
}

} // namespace
} // namespace vo
