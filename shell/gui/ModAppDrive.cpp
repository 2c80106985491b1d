// The project tree window's commands on the selected drive: finding its
// parameters and variables, logging out, reboot, stop, blink and going
// offline, downloads, flash images, firmware, the configuration files,
// switching the user and the motor wizard.
#include "devices/ConfXfer.h"
#include "devices/DevMan.h"
#include "devices/DriveHandle.h"
#include "devices/ModulSrv.h"
#include "devices/StatSrv.h"
#include "kernel/DriveQuestion.h"
#include "kernel/CsServices.h"
#include "kernel/Debug.h"
#include "kernel/MD5Generator.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/PassWordDialog.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtUserPrompt.h"
#include "parameters/ParSrv.h"
#include "parameters/Parameter.h"
#include "parameters/UniMan.h"
#include "parameters/varService.h"
#include "parameters/gui/SearchPar.h"
#include "platform/FileNames.h"
#include "shell/FlashImage.h"
#include "shell/MainTask.h"
#include "shell/ShellSettings.h"
#include "shell/StartHooks.h"
#include "shell/TreeSearch.h"
#include "shell/gui/ModApp.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Sto.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vo {

using A = TTreeAction;

namespace {

// The drive asked about again after a dialog: every other task runs inside
// a dialog's loop and may log the drive out (its services go with it), so
// only its handle crosses one. Nullptr when the window went, or, told as
// "<What>: the drive was logged out while the dialog was open.", when the
// drive went; the drive asked about is the one acted on, whatever the
// window shows now (a drive logged in again under its name is another).
TDevice* DriveAfterDialog(const QPointer<TTreeAppForm>& Window, const TDriveHandle& Asked, const MyAnsiString& What) {
    if (!Window)
        return nullptr;
    if (TDevice* d = Asked.Device())
        return d;
    TellLoggedOut(What);
    return nullptr;
}

// The search's questions as the window's dialogs. Every other task runs
// inside a dialog's loop, and the drive searched may be logged out
// meanwhile: after each dialog whose answer goes on searching, the search
// ends when DriveThere says so (Shown: the drive as the user knows it). An
// answer that ends the search (Cancel, No) ends it quietly.
class TWindowSearchUI : public TTreeSearchUI {
public:
    TWindowSearchUI(TTreeAppForm& AForm, MyAnsiString AShown, std::function<bool()> ADriveThere)
        : FForm(AForm), FShown(std::move(AShown)), FDriveThere(std::move(ADriveThere)) {}
    TSearchAnswer ShowHit(const TSearchHit& Hit) override {
        const TSearchAnswer answer = ShowHitDialog(Hit);
        if (answer != TSearchAnswer::saCancel)
            CheckDrive();
        return answer;
    }
    bool AskYesNo(const MyAnsiString& Text) override {
        const bool yes = MessageDlg(Text, TMsgDlgType::mtInformation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrYes;
        if (yes)
            CheckDrive();
        return yes;
    }
    void Message(const MyAnsiString& Text) override { ShowMessage(Text); }
    void GoTo(const MyAnsiString& Path) override { FForm.SetPathStr(Path); }

private:
    void CheckDrive() const {
        if (!FDriveThere())
            throw Exception("The search in " + FShown + " ends: the drive was logged out while it was shown.");
    }
    TSearchAnswer ShowHitDialog(const TSearchHit& Hit) {
        TSearchNextForm dlg(&FForm);
        dlg.TypeLbl->setText(ToQt(Hit.Type));
        dlg.CaptionLabel->setText(ToQt(Hit.Caption));
        dlg.PathEdit->setText(ToQt(Hit.Path));
        dlg.PathEdit->setToolTip(ToQt(Hit.Path));
        dlg.UpidLabel->setText(ToQt(Hit.UPIDText));
        switch (ExecModal(dlg)) {
        case QDialog::Accepted: return TSearchAnswer::saOk;
        case TSearchNextForm::FindNext: return TSearchAnswer::saNext;
        case TSearchNextForm::FindPrevious: return TSearchAnswer::saPrevious;
        default: return TSearchAnswer::saCancel;
        }
    }

    TTreeAppForm& FForm;
    MyAnsiString FShown;
    std::function<bool()> FDriveThere;
};

} // namespace

void TTreeAppForm::FindExecute(bool ByCaption) {
    TDevice* d = GlobalDevice();
    if (!d || (!d->FindService<TParameterService>("ParameterService") && !d->FindService<TVariableService>("VariableService")))
        return;
    // No pointer to the drive crosses a dialog, only its handle (every other
    // task runs inside a dialog's loop).
    const TDriveHandle asked(*d);
    const QPointer<TTreeAppForm> alive(this);
    TSearchParForm& dlg = SearchParForm();
    (ByCaption ? dlg.CapTypeChk : dlg.UPIDTypeChk)->setChecked(true);
    const MyAnsiString shown = DriveNameAndPlace(*d);
    if (ExecModal(dlg) != QDialog::Accepted || !(d = DriveAfterDialog(alive, asked, "Nothing was searched in " + shown)))
        return;
    TTreeSearchContext c;
    c.Parameters = d->FindService<TParameterService>("ParameterService");
    c.Variables = d->FindService<TVariableService>("VariableService");
    if (!c.Parameters && !c.Variables)
        return;
    c.ModelCaption = d->GetModelCaption();
    c.Level = d->GetUserPermission();
    c.FilterDisabled = FSettings.RelParFilterMode == "Disabled";
    c.Hex = FSettings.UPIDDispMode == "HEX";
    if (FCurrentEntry)
        c.CurrentData = FCurrentEntry->Model().Data();
    // The drive's services go with it: the search ends after a dialog that
    // saw the drive go (its handle says so).
    TWindowSearchUI ui(*this, shown, [&] { return alive && !asked.Gone(); });
    try {
        if (dlg.CapTypeChk->isChecked())
            FindByCaption(c, dlg.Caption(), ui);
        else
            FindByUPID(c, dlg.UPID(), ui);
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
    }
}

bool TTreeAppForm::Shift() const {
    if (ShiftHeld)
        return ShiftHeld();
    return (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) != 0;
}

namespace {

// The shutdown of a drive logged out: its services are gone, the device goes.
void LogoutResponse(TDevice& Device) {
    TDeviceManager* m = DeviceManager();
    if (!m)
        return;
    if (m->DeviceExists(Device.Name()) && &m->GetDevice(Device.Name()) == &Device)
        m->DestroyDevice(Device);
    m->ModelManager().EndOfUpdate();
}

} // namespace

void TTreeAppForm::Logout() {
    TDevice* d = GlobalDevice();
    if (!d)
        return;
    if (!FStatusConnected) {
        if (d->GetUserPermission() == 15)
            LogInfo("Status Client is not connected!");
        return;
    }
    TDeviceManager* m = DeviceManager();
    // Work of the drive that exists nowhere else goes only when the user
    // says so; No keeps the drive logged in.
    if (const MyAnsiString q = LogoutLossQuestion(*d); !q.empty()) {
        const TDriveHandle asked(*d);
        if (MessageDlg(q, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) != mrYes)
            return;
        // The drive may have gone while the question was open (it is then
        // logged out already), or the window may show another now.
        d = GlobalDevice();
        if (!d || d != asked.Device() || !m || !FStatusConnected || (d->State() != dstStarted && d->State() != dstError))
            return;
    }
    // The drive's view goes first: the tree, which would take it away, is
    // refreshed only after the drive and its services are gone.
    HideCurrentEntry();
    m->ModelManager().BeginUpdate();
    d->ShutDownServices([](TDevice& D) { LogoutResponse(D); });
}

void TTreeAppForm::DeviceResponse(TDevice& Device) {
    LogoutResponse(Device);
}

void TTreeAppForm::AskAndDo(TTreeAction Id) {
    TDevice* d = GlobalDevice();
    auto* status = d && FStatusConnected ? d->FindService<TStatusService>("StatusService") : nullptr;
    if (!status)
        return;
    // With several drives logged in the question names the one it acts on;
    // a reboot and a stop always do (they end the drive's work): on a line
    // of its own before the question, which stays whole.
    TDeviceManager* m = DeviceManager();
    const MyAnsiString label = DriveNameAndPlace(*d);
    const MyAnsiString drive = m && m->GetDeviceCount() > 1 ? label : MyAnsiString();
    // Every other task runs while a question is open, and may log the drive
    // out: its status service is looked up again after the answer, and the
    // drive asked about is the one acted on.
    const TDriveHandle asked(*d);
    const QPointer<TTreeAppForm> alive(this);
    // The quoted question stays whole; the drive it is about is named on a
    // line of its own before it.
    auto yes = [&](const MyAnsiString& Question, const MyAnsiString& Drive, const MyAnsiString& NotDone) {
        if (AskForDrive(
                Drive.empty() ? Question : Drive + ":\r" + Question, TMsgDlgType::mtWarning,
                {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbCancel}, NotDone, [&asked] { return asked.Gone(); }, true) != mrYes ||
            !alive)
            return false;
        TDevice* now = asked.Device();
        status = now ? now->FindService<TStatusService>("StatusService") : nullptr;
        return status != nullptr;
    };
    switch (Id) {
    case A::GoOffline:
        if (yes("Do you really want to go offline?", drive, label + " did not go offline"))
            status->GoOffline();
        break;
    case A::Reboot: {
        if (!status->GetOnline())
            break;
        // Another drive that answered in its place while the question was
        // open, even once, could get the reset, or the drive meant is not
        // there: nothing is sent, and the box says so.
        const uint64_t changes = status->DriveChangeCount();
        if (!yes("Do you really want to reboot the drive?", label, "The drive " + label + " was not rebooted"))
            break;
        TDevice& now = *asked.Device();
        if (now.DriveChanged() || status->DriveChangeCount() > changes) {
            const MyAnsiString why = ResetDriveChangedText(now);
            LogError(why);
            ShowErrorMessage(why);
            break;
        }
        TellRebootEnd(now, status->ResetDevice());
        break;
    }
    case A::Stop:
        if (!status->GetOnline())
            break;
        if (!status->GetRunning() ||
            yes("Do you really want to stop the firmware?", label, "The firmware of " + label + " was not stopped"))
            status->StopDevice();
        break;
    case A::Blink:
        if (status->GetOnline())
            status->BlinkDevice();
        break;
    default: break;
    }
}

void TTreeAppForm::TellRebootEnd(TDevice& Device, uint64_t Request) {
    // The reset's end is looked for as the status service reaches it (it
    // waits for a request out before it, and for a setup script's end); a
    // reset the drive did not confirm is told as the script class tells it.
    auto* timer = new QTimer(this);
    timer->setInterval(100);
    auto drive = std::make_shared<TDriveHandle>(Device);
    connect(timer, &QTimer::timeout, this, [timer, drive, Request] {
        TDevice* d = drive->Device();
        auto* status = d ? d->FindService<TStatusService>("StatusService") : nullptr;
        if (!status) {
            // Logged out meanwhile: the logout is told on its own.
            timer->deleteLater();
            timer->stop();
            return;
        }
        const std::optional<TStatusService::TResetEnd> end = status->ResetEnded(Request);
        if (!end)
            return;
        timer->stop();
        timer->deleteLater();
        const MyAnsiString why = ResetFailureText(*d, end->Result, end->Superseded);
        if (why.empty()) {
            LogInfo(DriveMessageName(*d) + ": the drive confirmed the reboot");
            return;
        }
        LogError(why);
        ShowErrorMessage(why);
    });
    timer->start();
}

void TTreeAppForm::DownloadFile(bool Software) {
    const bool debug = Shift();
    TDevice* d = GlobalDevice();
    if (!d || !d->FindService<TStatusService>("StatusService"))
        return;
    const TDriveHandle asked(*d);
    const MyAnsiString shown = DriveNameAndPlace(*d);
    const QPointer<TTreeAppForm> alive(this);
    TOpenDialogRequest r;
    if (Software) {
        r.Filter = "H86 file (*.h86)|*.h86|E86 file (*.e86)|*.e86|HX2 file (*.hx2)|*.hx2|HX3 file (*.hx3)|*.hx3"
                   "|GR2 file (*.gr2)|*.gr2|GR3 file (*.gr3)|*.gr3";
        r.DefaultExt = "h86";
        // Where the last firmware came from, at first the firmware folder
        // beside the program (not the folder another dialog left).
        r.InitialDir = FFirmwareDir.empty() ? FSettings.WorkDir + "Firmware" : FFirmwareDir;
    } else {
        r.Filter = "GR3 file (*.GR3)|*.GR3";
        r.DefaultExt = "GR3";
        r.InitialDir = FSettings.WorkDir + "Configurations\\GR3";
    }
    if (!ShellServices().OpenDialog(r) || !(d = DriveAfterDialog(alive, asked, "Nothing was loaded into " + shown)))
        return;
    auto* status = d->FindService<TStatusService>("StatusService");
    if (!status)
        return;
    if (Software)
        FFirmwareDir = FolderPart(r.FileName);
    status->SetupDevice(r.FileName, debug);
}

void TTreeAppForm::FlashImage(bool Save) {
    const bool debug = Shift();
    TDevice* d = GlobalDevice();
    TStorageManager* storage = StorageManager();
    if (!d || !storage)
        return;
    try {
        if (Save)
            StartSaveImage(*storage, d->Name(), debug);
        else
            StartLoadImage(*storage, FSettings.WorkDir, d->Name(), debug);
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
    }
}

void TTreeAppForm::InstallAndRestore() {
    TOpenDialogRequest r;
    r.Filter = "Configuration Backup (*.vkb)|*.vkb";
    r.InitialDir = FSettings.WorkDir + "Configurations\\VKB";
    if (!ShellServices().OpenDialog(r))
        return;
    try {
        TStorageManager* storage = StorageManager();
        if (!storage)
            return;
        TSLStorageObject* o = storage->GetObject(r.FileName);
        auto* backup = o ? dynamic_cast<TSLDictionary*>(o->GetData()) : nullptr;
        if (!backup)
            throw std::runtime_error("Configuration backup: no dictionary in " + DisplayPath(r.FileName));
        std::vector<MyAnsiString> found;
        const std::vector<MyAnsiString> names = BackupSoftwareNames(*backup);
        for (const MyAnsiString& n : names)
            for (const MyAnsiString& p : SearchFileLocation(FSettings.WorkDir + "Firmware", n))
                found.push_back(p);
        ShowMessage(std::to_string(names.size()) + " - " + std::to_string(found.size()));
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
    }
}

void TTreeAppForm::InstallFirmware() {
    const bool debug = Shift();
    TOpenDialogRequest r;
    r.Filter = "Script (*.sct)|*.sct";
    r.InitialDir = FSettings.WorkDir + "Firmware";
    if (!ShellServices().OpenDialog(r))
        return;
    std::error_code ec;
    std::filesystem::current_path(StoredPathToRealPath(r.FileName).parent_path(), ec);
    if (OnRunFirmwareScript)
        OnRunFirmwareScript(r.FileName, debug);
}

namespace {

// The configuration transfer of D when one may start now; otherwise
// nullptr, and when a transfer runs the user has heard why nothing happens
// (Asked: what the user asked for, "exported" or "imported"), before a file
// is chosen for nothing.
TConfigTransfer* IdleConfigTransfer(TDevice* D, const MyAnsiString& Asked) {
    auto* modules = D ? D->FindService<TModuleService>("ModuleService") : nullptr;
    if (!modules)
        return nullptr;
    TConfigTransfer& t = modules->ConfigTransfer();
    if (t.Busy()) {
        ShowMessage(ConfigTransferBusyText(t, Asked));
        return nullptr;
    }
    return &t;
}

} // namespace

void TTreeAppForm::ImportConfiguration() {
    TDevice* d = GlobalDevice();
    if (!IdleConfigTransfer(d, "imported"))
        return;
    const TDriveHandle asked(*d);
    const MyAnsiString shown = DriveNameAndPlace(*d);
    const QPointer<TTreeAppForm> alive(this);
    TOpenDialogRequest r;
    r.Filter = "Configuration (*.vkc)|*.vkc|All files (*.*)|*.*";
    if (!ShellServices().OpenDialog(r) || !(d = DriveAfterDialog(alive, asked, "Nothing was imported into " + shown)))
        return;
    TConfigTransfer* t = IdleConfigTransfer(d, "imported");
    if (!t)
        return;
    if (const MyAnsiString folder = RememberedFolder(r.FileName); !folder.empty())
        FSettings.OpenSaveConfigDir = folder;
    const bool started = d->GetUserPermission() == 1 ? t->LoadAll(r.FileName) : t->Load(r.FileName);
    if (!started)
        ShowMessage(ConfigTransferBusyText(*t, "imported"));
}

void TTreeAppForm::ExportConfiguration() {
    TDevice* d = GlobalDevice();
    if (!IdleConfigTransfer(d, "exported"))
        return;
    const TDriveHandle asked(*d);
    const MyAnsiString shown = DriveNameAndPlace(*d);
    const QPointer<TTreeAppForm> alive(this);
    TSaveDialogRequest r;
    r.Filter = "Configuration (*.vkc)|*.vkc";
    r.DefaultExt = ".vkc";
    // Proposed in the folder of the last configuration, named after the drive
    // as the user knows it (its caption, not the program's internal name).
    r.FileName = ProposedDriveFile(*d, ".vkc");
    if (!ShellServices().SaveDialog(r) || !(d = DriveAfterDialog(alive, asked, "Nothing was exported of " + shown)))
        return;
    TConfigTransfer* t = IdleConfigTransfer(d, "exported");
    if (!t)
        return;
    // The export ends in its own time: once it has written the file, the user
    // learns where it went (a cancelled or failed one says so itself).
    const bool started = t->Save(r.FileName, [](const TConfigSaveOutcome& Outcome) {
        if (Outcome.Written)
            ShowMessage("The configuration was saved to " + Outcome.Place + ".");
    });
    if (!started) {
        ShowMessage(ConfigTransferBusyText(*t, "exported"));
        return;
    }
    if (const MyAnsiString folder = RememberedFolder(r.FileName); !folder.empty())
        FSettings.OpenSaveConfigDir = folder;
}

void TTreeAppForm::SwitchUserDialog() {
    if (!FCurrentEntry || GetStrVar("DeviceName").empty())
        return;
    TDeviceManager* m = DeviceManager();
    const MyAnsiString name = GetStrVar("DeviceName");
    if (!m || !m->DeviceExists(name))
        return;
    TDevice* drive = &m->GetDevice(name);
    const TDriveHandle asked(*drive);
    const MyAnsiString oldUser = drive->GetStrVar("UserName");
    auto* parameters = drive->FindService<TParameterService>("ParameterService");
    if (!parameters)
        return;
    const MyAnsiString shown = DriveNameAndPlace(*drive);
    // Every other task runs inside the dialog's and the boxes' loops and may
    // log the drive out: it is reached again through its handle after each.
    const QPointer<TTreeAppForm> alive(this);
    const auto again = [&] {
        drive = alive ? asked.Device() : nullptr;
        parameters = drive ? drive->FindService<TParameterService>("ParameterService") : nullptr;
        if (!parameters)
            TellLoggedOut("The user of " + shown + " was not switched");
        return parameters != nullptr;
    };
    TPasswordDlg dlg(this);
    dlg.setWindowTitle("Switch User");
    // With several drives in the project the box says which one it is for.
    const MyAnsiString forDrive = m->GetDeviceCount() > 1 ? "\nDrive: " + shown : MyAnsiString();
    dlg.SetInfoMsg("Please give user name and password to switch!" + forDrive);
    // The password of a level as the drive keeps it: the parameter's text.
    auto drivePassword = [&parameters](int32_t Upid, MyAnsiString& Out) {
        // A password not known now lets nobody in as that user.
        TParameter* p = parameters->FindParameter(Upid);
        if (!p || !p->GetValid())
            return false;
        try {
            TValueRec v;
            p->GetScaledValue(v, UnitManager().GetUnitSystem(), p->GetDisplayModeStr());
            Out = v.ValueStr;
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    for (;;) {
        if (ExecModal(dlg) != QDialog::Accepted || !again())
            return;
        const MyAnsiString user = UpperCaseText(dlg.GetUserName());
        const MyAnsiString password = dlg.GetPassword();
        bool ok = false;
        MyAnsiString expected;
        if (user == "DEVELOPER")
            ok = CompareMD5(MD5Value(password), ShellServices().pswDeveloper());
        else if (user == "SERVICE")
            ok = drivePassword(0x0CC5, expected) && expected == password;
        else if (user == "USER")
            ok = drivePassword(0x0CC0, expected) && expected == password;
        else if (user == "GUEST")
            ok = true;
        if (ok) {
            drive->SetStrVar("UserName", user);
            break;
        }
        MessageDlg("Wrong user name or password!", TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
    }
    TDevice& d = *drive;
    if (d.GetStrVar("UserName") == oldUser)
        return;
    DevManUpdate();
    parameters->UpdateVisibility();
    // A caption not known now stays as it is.
    if (const std::optional<MyAnsiString> name = KnownStrValue(parameters->FindParameter(0x03E8)))
        m->SetDeviceCaption(d.Name(), *name);
    for (int i = 0; i < d.GetServiceCount(); ++i) {
        TDeviceService& s = d.GetServiceWithIndex(i);
        if (TModelItem* node = s.ModelNode())
            node->SetVisible(s.GetNodeVisibleForUser());
    }
    if (auto* variables = d.FindService<TVariableService>("VariableService")) {
        if (variables->Model().GetVisible()) {
            const uint8_t mask = variables->GetPermissionRead();
            for (int i = 0; i < variables->DirCount(); ++i) {
                TDirItem& dir = variables->GetDirItem(i);
                dir.Model().SetVisible((mask & dir.Permission()) != 0);
            }
        }
    }
}

void TTreeAppForm::MotorWizard() {
    TDevice* d = GlobalDevice();
    if (d && ShellStartHooks().MotorWizard)
        ShellStartHooks().MotorWizard(*d);
}

} // namespace vo
