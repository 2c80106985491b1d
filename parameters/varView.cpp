/*
 * Backs the list of variables of one section of a drive. An action such as ReadVar or WriteVar
 * sets FStatus and asks the service's provider for a turn; in that turn ServiceClientExecute marks
 * variables inside a value request. The provider's later update notification collects failed
 * writes, rebuilds the rows and wakes the worker task, which shows failure messages and drives
 * cyclic reading one row at a time. Create starts the worker, Show binds a section and connects
 * the client, and Hide undoes Show. FStatus holds the one job waiting for its turn, and FWorkState
 * says whether the worker has a shown section to look after.
 */
#include "parameters/varView.h"

#include "comm/ServActr.h"
#include "devices/DevMan.h"
#include "kernel/DriveQuestion.h"
#include "kernel/CsServices.h"
#include "kernel/Debug.h"
#include "kernel/MxTLib20.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "kernel/prtPCtx.h"
#include "kernel/prtPage.h"
#include "parameters/ParSrv.h"
#include "parameters/Parameter.h"
#include "parameters/PrintTexts.h"
#include "parameters/varService.h"
#include "platform/FileNames.h"

#include <exception>

namespace vo {

namespace {

using S = TVarViewStatus;
using W = TVarWorkState;

constexpr int BoolTypeCode = 7; // "Bool16"
constexpr std::int32_t DeviceTypeUPID = 1020;
constexpr std::int32_t SerialNumberUPID = 1040;

// The position of V in its section (-1 when it is not there).
int IndexIn(const TDirItem& Dir, const TVarItem& V) {
    // Compares addresses rather than names, so the result is this very object even if another
    // variable has the same name.
    for (int i = 0; i < Dir.GetCount(); ++i)
        if (&Dir.GetVarItem(i) == &V)
            return i;
    // CreateVar takes -1 as "append", so callers can pass this result on unchanged.
    return -1;
}

} // namespace

TVarViewModel::TVarViewModel()
    : FClient(std::make_unique<TVariableClient>()), FWorkSignal(std::make_unique<TMxSignal>()) {
    FClient->SetOnExecute([this](TServiceClient& C) { ServiceClientExecute(C); });
    FClient->SetOnUpdate([this](TServiceClient&) { ServiceClientUpdate(); });
}

TVarViewModel::~TVarViewModel() {
    // The task goes first, because its Work callback uses the client, the signal and the rows of
    // this object.
    FWorkTask.reset();
    if (FClient->GetConnected())
        FClient->Disconnect();
}

void TVarViewModel::Create(const TVariableManager& AManager) {
    FClient->SetShowDetails(AManager.ShowDetails());
    for (int i = 0; i < VarColumnCount; ++i) FClient->SetColWidth(i, AManager.GetColWidth(i));
    // The client has one column more than the manager, index 7, for which the manager's
    // GetColWidth would raise; it starts with width 0.
    FClient->SetColWidth(VarColumnCount, 0);
    FWorkState = W::wsReady;
    FWorkTask = TMxTask::CreateMain("VarViewer");
    FWorkTask->SetOnExecute([this](TMxTask& T) { Work(T); });
    FWorkTask->Start();
}

// Null after Hide, because FService is dropped there, whatever the drive handle still holds.
TDevice* TVarViewModel::Device() const { return FService ? FDrive.Device() : nullptr; }

void TVarViewModel::DriveGone() {
    // Hide comes before the callback, so a listener that looks at the rows finds them already
    // empty.
    Hide();
    if (OnRowsChanged)
        OnRowsChanged(-1);
}

// Needs FService set and FDrive bound, since Device() supplies the permission and the parameter
// service. Without a device, Developer is false and Parameters is null.
void TVarViewModel::FillContext() {
    FContext.UPIDDispMode = ShellServices().UPIDDispMode();
    FContext.RawDataDispMode = ShellServices().RawDataDispMode();
    FContext.WriteMask = FMasks.Write;
    FContext.Variables = FService;
    TDevice* d = Device();
    FContext.Developer = d && d->GetUserPermission() == 15;
    FContext.Parameters = d ? d->FindService<TParameterService>("ParameterService") : nullptr;
}

void TVarViewModel::Show(TDirItem& ADir, const MyAnsiString& AUserName) {
    FCyclicIndex.Reset();
    FMasks = VarViewMasks(AUserName);
    FDir = &ADir;
    FService = &ADir.Owner();
    FDrive.Bind(FService->Owner());
    FDrive.SetOnGone([this] { DriveGone(); });
    FillContext();
    FStatus = S::stReady;
    FWaitFlag = false;
    // An existing connection is kept as it is, so moving to a section of another service takes a
    // Hide first.
    if (!FClient->GetConnected())
        FClient->Connect(FService->Provider());
    FSelVarItem = nullptr;
    FSelected = -1;
    UpdateListView();
    FSelected = -1;
    FSelVarItem = nullptr;
    if (OnRowsChanged)
        OnRowsChanged(-1);
    FReadAndSave = false;
    // From here on the worker looks at the drive's state; Wake ends the endless wait it enters
    // while no section is shown.
    FWorkState = W::wsShow;
    Wake();
}

// Drops every pointer into the section, the rows included, since the section and its variables may
// go away with the drive. Failures already moved to FWriteFailures stay, and the worker still
// reports them, as it looks at them before FWorkState.
void TVarViewModel::Hide() {
    FWorkState = W::wsReady;
    if (FClient->GetConnected())
        FClient->Disconnect();
    FStatus = S::stReady;
    FDir = nullptr;
    FService = nullptr;
    FDrive.Clear();
    FSelVarItem = nullptr;
    FWrittenVar = nullptr;
    FSelected = -1;
    FRows.Refresh({}, FContext);
    FContext.Parameters = nullptr;
    FContext.Variables = nullptr;
}

// ------------------------------------------------------------------ actions

bool TVarViewModel::Online() const {
    const TDevice* d = Device();
    return d && d->DeviceType() == dtOnline;
}

bool TVarViewModel::Writable(const TVarItem& V) const { return VarWritable(V, FMasks.Write); }

bool TVarViewModel::ReadVarEnabled() const { return Online() && SelectedVar(); }

bool TVarViewModel::WriteVarEnabled() const {
    const TVarItem* v = SelectedVar();
    return v && Online() && Writable(*v);
}

bool TVarViewModel::RemoveEnabled() const {
    const TVarItem* v = SelectedVar();
    return v && (v->SourceType() == vstUserDefined || (FDir && FDir->UserDefined()));
}

bool TVarViewModel::NewEnabled() const { return FDir && FDir->UserDefined(); }

bool TVarViewModel::EditPropertiesEnabled() const {
    const TVarItem* v = SelectedVar();
    return v && v->SourceType() == vstUserDefined;
}

// Takes one job at a time: while another status waits for its turn, a cyclic read included, the
// new action is refused with false. True means that the job was accepted, not that it was carried
// out.
bool TVarViewModel::Start(TVarViewStatus St) {
    if (FStatus != S::stReady || !FService || !FClient->GetConnected())
        return false;
    // Set before the request, because ServiceClientExecute reads it to learn what the turn is for.
    FStatus = St;
    if (!FClient->RequestPending())
        FClient->Request();
    return true;
}

bool TVarViewModel::ReadVar() { return ReadVarEnabled() && Start(S::stReadVar); }
bool TVarViewModel::WriteVar() { return WriteVarEnabled() && Start(S::stWriteVar); }
bool TVarViewModel::ReadAll(bool Ctrl) { return ReadAllEnabled() && Start(Ctrl ? S::stReadAllAndSave : S::stReadAll); }
bool TVarViewModel::Remove() { return RemoveEnabled() && Start(S::stRemoveVar); }

TVarItem* TVarViewModel::NewVar(const MyAnsiString& ATypeName) {
    if (!NewEnabled())
        return nullptr;
    TVarItem* after = SelectedVar();
    // This is the index in the section, not the row, since the list holds just what ListedVars
    // picked. With the variable at index 2 selected the new one lands at 3; with nothing selected,
    // -1 appends it.
    const int index = after ? IndexIn(*FDir, *after) : -1;
    TVarItem& v = FDir->CreateVar("", "", ATypeName, index, vstUserDefined);
    // UpdateListView prefers FSelVarItem to the selected row, so the next refresh moves the
    // selection to the new variable.
    FSelVarItem = &v;
    return &v;
}

TVarItem* TVarViewModel::CopyVar() {
    TVarItem* src = SelectedVar();
    // The source must be user-defined, but the section need not be, unlike in NewVar.
    if (!FDir || !src || src->SourceType() != vstUserDefined)
        return nullptr;
    TVarItem& v = CopyUserVar(*FDir, *src, IndexIn(*FDir, *src));
    FSelVarItem = &v;
    return &v;
}

TNewWithUPID TVarViewModel::NewWithUPID(std::int32_t AUPID) {
    if (!NewEnabled())
        return {};
    TDevice* d = Device();
    const MyAnsiString level = d ? d->GetStrVar("UserName") : MyAnsiString();
    TNewWithUPID r = NewVarsWithUPID(*FDir, FContext.Parameters, *FService, AUPID, VarUPIDUserMask(level),
                                     ShellServices().UPIDDispMode() == "HEX");
    // Message and Created are looked at independently, so a call that reports a problem can still
    // have made variables; the last one made becomes the selection.
    if (!r.Message.empty())
        ShowErrorMessage(r.Message);
    if (!r.Created.empty())
        FSelVarItem = r.Created.back();
    return r;
}

void TVarViewModel::SetCyclic(bool Value) {
    // Switching off needs no Wake: the worker reads FCyclic in its next step and then makes no
    // further request.
    FCyclic = Value;
    if (Value)
        Wake();
}

// Picks up a change of the program-wide display settings. True means that the row texts were
// rebuilt.
bool TVarViewModel::CheckDisplayModes() {
    if (FContext.UPIDDispMode == ShellServices().UPIDDispMode() &&
        FContext.RawDataDispMode == ShellServices().RawDataDispMode())
        return false;
    FContext.UPIDDispMode = ShellServices().UPIDDispMode();
    FContext.RawDataDispMode = ShellServices().RawDataDispMode();
    UpdateListView();
    return true;
}

// ------------------------------------------------------------------ rows

void TVarViewModel::UpdateListView() {
    if (!FService || !FDir) {
        ShowErrorMessage("VariableService not assigned!");
        return;
    }
    // Order of preference: the variable a search left in the service, then FSelVarItem, then the
    // selected row. The search result is used once and cleared, or each later refresh would jump
    // back to it.
    TVarItem* select = FService->SearchedVariable();
    if (select)
        FService->SetSearchedVariable(nullptr);
    else if (FSelVarItem)
        select = FSelVarItem;
    else
        select = SelectedVar();
    FRows.Refresh(ListedVars(*FDir, FMasks.Read), FContext);
    // The selection is carried over as a pointer and turned into a row again, because rows may
    // have shifted or vanished in the refresh.
    FSelected = FRows.RowOf(select);
    FSelVarItem = FRows.Var(FSelected);
    if (OnRowsChanged)
        OnRowsChanged(FSelected);
}

void TVarViewModel::SetSelected(int Row) {
    // A row outside the list becomes -1: with 5 rows, 0 to 4 are kept and 5 means no selection.
    FSelected = Row >= 0 && Row < FRows.Count() ? Row : -1;
    FSelVarItem = FRows.Var(FSelected);
}

// ------------------------------------------------------------------ value entry

bool TVarViewModel::EditorShown() const {
    const TVarItem* v = SelectedVar();
    return v && Writable(*v);
}

MyAnsiString TVarViewModel::EditorText() const {
    const TVarItem* v = SelectedVar();
    return v ? v->GetValueStr() : MyAnsiString();
}

bool TVarViewModel::StoreValue(const MyAnsiString& Text) {
    TVarItem* v = SelectedVar();
    if (!v || !Writable(*v))
        return false;
    // Unchanged text counts as stored, without a call to SetValueStr or a rebuild of the rows.
    if (Text == v->GetValueStr())
        return true;
    try {
        // Changes the variable held here; no request to the drive is made, that takes WriteVar.
        // Text that SetValueStr refuses by an exception is reported and gives false.
        v->SetValueStr(Text);
    } catch (const std::exception& e) {
        // With other drives in the project: which drive's variable it is.
        ShowErrorMessage(DriveQuestionPrefix(Device()) + ExplainedText(e));
        return false;
    }
    UpdateListView();
    return true;
}

// Returns the text the editor is to show: "true" gives "FALSE" and "False" gives "TRUE", while any
// other text, such as "1", comes back unchanged and is not stored.
MyAnsiString TVarViewModel::ToggleBool(const MyAnsiString& Text) {
    TVarItem* v = SelectedVar();
    if (!v || !Writable(*v) || TVariableManager::StrToVarType(v->VarType()) != BoolTypeCode)
        return Text;
    MyAnsiString upper = Text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    MyAnsiString next = Text;
    if (upper == "TRUE")
        next = "FALSE";
    else if (upper == "FALSE")
        next = "TRUE";
    else
        return Text;
    StoreValue(next);
    return next;
}

// ------------------------------------------------------------------ client

void TVarViewModel::ServiceClientExecute(TServiceClient& Client) {
    try {
        switch (FStatus) {
        // A turn without a job is given back at once, so that the provider can serve its other
        // clients.
        case S::stReady: Client.Release(); return;
        case S::stReadVar:
            FService->PrepareValueRequest();
            if (TVarItem* v = SelectedVar()) {
                v->RequestRead();
                FSelVarItem = v;
            }
            FService->ExecuteValueRequest();
            break;
        case S::stWriteVar:
            FService->PrepareValueRequest();
            // Checked again, because the selection may have changed between the user's action and
            // this turn.
            if (TVarItem* v = SelectedVar(); v && Writable(*v)) {
                FSelVarItem = v;
                // Remembered so that TakeWriteFailures can later ask the service for the failures
                // of just this variable.
                FWrittenVar = v;
                v->RequestWrite();
            }
            FService->ExecuteValueRequest();
            break;
        case S::stReadAll:
        case S::stReadAllAndSave: {
            // The selection is put back after the request, whatever the calls in between do to it.
            TVarItem* keep = FSelVarItem;
            FService->PrepareValueRequest();
            // The loop lies inside one open request, so 40 rows go out as one batch and not as 40.
            for (int i = 0; i < FRows.Count(); ++i) FRows.Var(i)->RequestRead();
            FService->ExecuteValueRequest();
            FSelVarItem = keep;
            if (FStatus == S::stReadAllAndSave)
                FReadAndSave = true;
            break;
        }
        case S::stRemoveVar:
            if (TVarItem* v = SelectedVar()) {
                // Chosen while the rows still include the variable, since FSelected and the count
                // refer to that list; the next refresh then finds the new selection by its
                // pointer.
                FSelVarItem = FRows.Var(RowToSelectAfterRemove(FSelected, FRows.Count()));
                v->Delete();
            }
            break;
        case S::stCycledUpdate: ExecuteCycledUpdate(); break;
        }
        // Ready means that the request was handed over, not that the drive has answered. A new
        // action may therefore start while answers are outstanding.
        FStatus = S::stReady;
    } catch (const std::exception& e) {
        // The turn must end, or the service would serve nobody else.
        FStatus = S::stReady;
        LogWarning(MyAnsiString("TVarAppViewForm: ") + e.what());
        // Releases the turn just when this client still holds it, as the exception may have come
        // after the turn had passed on.
        if (Client.ServiceProvider() && Client.ServiceProvider()->CurrentClient() == &Client)
            Client.Release();
    }
}

void TVarViewModel::ExecuteCycledUpdate() {
    // Each turn reads a single row, so a pass over 30 rows takes 30 turns. A negative row means
    // that there is nothing to read.
    const int row = FCyclicIndex.Next(FRows.Count());
    if (row < 0)
        return;
    FService->PrepareValueRequest();
    FRows.Var(row)->RequestRead();
    FService->ExecuteValueRequest();
    // The pause is not taken here, which would hold the service; the flag makes the worker wait in
    // its next step.
    if (FCyclicIndex.TakePause())
        FWaitFlag = true;
}

void TVarViewModel::ServiceClientUpdate() {
    if (!FService)
        return;
    // Runs before the refresh, so the written variable is looked up in the rows as they stood
    // until now.
    TakeWriteFailures();
    UpdateListView();
    if (FReadAndSave) {
        // Cleared before the dialog opens, or a further update during it would start a second
        // save. The Wake also comes first, so that the worker need not wait for the dialog.
        FReadAndSave = false;
        Wake();
        SaveCsv();
    } else if (FStatus == S::stReady) {
        // Ends the endless wait the worker enters after a cyclic request, which leads to the next
        // row.
        Wake();
    }
}

void TVarViewModel::SaveCsv() {
    TSaveDialogRequest r;
    r.Filter = "Variable values(*.csv)|*.csv";
    r.DefaultExt = ".csv";
    // A cancelled dialog or an empty file name ends the save without a message.
    if (!ShellServices().SaveDialog(r) || r.FileName.empty())
        return;
    std::vector<const TVarItem*> rows;
    for (int i = 0; i < FRows.Count(); ++i) rows.push_back(FRows.Var(i));
    try {
        SaveVarCsv(StoredPathToRealPath(r.FileName).string(), rows, FContext.RawDataDispMode);
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
    }
}

// Once the variable this view wrote has had its answer: a refused write or
// one without an answer is told to the user by the worker (a box from the
// service's notification would hold the service).
void TVarViewModel::TakeWriteFailures() {
    if (!FWrittenVar)
        return;
    bool listed = false;
    for (int i = 0; i < FRows.Count() && !listed; ++i) listed = FRows.Var(i) == FWrittenVar;
    // The list test comes first and short-circuits: a variable no longer in the rows may have been
    // freed, so its pointer is compared but not followed.
    if (!listed || FWrittenVar->CheckFlag(vfDeleted)) {
        // The result is dropped on purpose. The call makes the service forget these entries, which
        // could otherwise match a new variable at the same address.
        FService->TakeWriteFailures(FWrittenVar);
        FWrittenVar = nullptr;
        return;
    }
    // SetActorData turns vfWriteReq into vfWriteExe on sending, and GetActorData clears that on
    // the answer. While either is set the outcome is open, and FWrittenVar is kept for a later
    // update.
    if (FWrittenVar->CheckFlag(vfWriteReq) || FWrittenVar->CheckFlag(vfWriteExe))
        return; // not answered yet
    for (TVariableWriteFailure& f : FService->TakeWriteFailures(FWrittenVar)) FWriteFailures.push_back(std::move(f));
    FWrittenVar = nullptr;
    if (!FWriteFailures.empty())
        Wake();
}

// Sorts the failures into three groups, each under its own heading, with a blank line between
// groups. Two refused writes and one unanswered give two headings; no failures give an empty text.
// The UPID is left out when it is negative, as for a variable without one.
MyAnsiString VariableWriteFailureText(const std::vector<TVariableWriteFailure>& Failures) {
    MyAnsiString refused, unanswered, heldOther;
    for (const TVariableWriteFailure& f : Failures) {
        MyAnsiString line = "\n" + f.Caption;
        if (f.DeviceUPID >= 0)
            line += " (UPID " + TParameter::UPIDText(f.DeviceUPID) + ")";
        line += ": " + ParameterResultText(f.Result);
        // The drive refused nothing there: a read-back found another value,
        // and the write was not sent again.
        (f.Unanswered() ? unanswered : f.Result == OvraResHeldOther ? heldOther
                                                                    : refused) += line;
    }
    MyAnsiString text;
    if (!refused.empty())
        text = "The drive refused to write (the value is read again):" + refused;
    if (!heldOther.empty()) {
        if (!text.empty())
            text += "\n\n";
        text += "The drive holds another value than the one written, and the write was not sent again (the value is "
                "read again):" +
            heldOther;
    }
    if (!unanswered.empty()) {
        if (!text.empty())
            text += "\n\n";
        text += "No answer from the drive to the write (the value is unknown and is read again):" + unanswered;
    }
    return text;
}

// ------------------------------------------------------------------ worker

void TVarViewModel::Wake() { FWorkSignal->SetReady(true); }

void TVarViewModel::WaitWork(TMxTask& Task, std::int64_t Timeout) {
    // Lowered first, so the wait ends on a Wake that comes after this point or on the timeout, not
    // on an older signal.
    FWorkSignal->SetReady(false);
    Task.WaitFor(*FWorkSignal, Timeout);
}

void TVarViewModel::Work(TMxTask& Task) {
    // Each call is one step that ends in a wait. Without a shown section the wait has no time
    // limit and just Wake ends it.
    std::int64_t timeout = MxInfinite;
    if (!FWriteFailures.empty()) {
        std::vector<TVariableWriteFailure> failures;
        // Emptied before the box opens, so that failures arriving meanwhile collect in the member
        // for a later step and these are not shown twice.
        failures.swap(FWriteFailures);
        // With other drives in the project: which drive's write failed.
        MessageDlg(DriveQuestionPrefix(Device()) + VariableWriteFailureText(failures),
                   TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
    }
    // Tested after the message box, because the view may have been hidden while it was open.
    if (FWorkState == W::wsShow && FService) {
        timeout = VarViewerIdleWait.Milliseconds();
        try {
            const TDevice& d = FService->Owner();
            if (FService->ServiceStatus() != dsStarted) {
                // Not started yet: look again later (a step that returned at
                // once would keep the scheduler busy).
            } else if (d.DeviceType() != dtOnline) {
                // A lost connection may come back, so the worker keeps looking at intervals. In
                // any other state that is not online it rests until the next Show.
                if (d.DeviceType() != dtConnectionLost)
                    FWorkState = W::wsReady;
            } else if ((FStatus == S::stReady || FStatus == S::stCycledUpdate) && FCyclic) {
                // The flag is used up here: this step waits for the pass pause, and the next one
                // goes on with the request.
                if (FWaitFlag) {
                    FWaitFlag = false;
                    timeout = VarViewerPassPause.Milliseconds();
                } else {
                    FStatus = S::stCycledUpdate;
                    if (!FClient->RequestPending())
                        FClient->Request();
                    // No time limit is needed, since ServiceClientUpdate wakes the worker once the
                    // row has been dealt with.
                    timeout = MxInfinite;
                }
            }
        } catch (const std::exception& e) {
            LogWarning(MyAnsiString("VarViewer: ") + e.what());
            // Makes the same decision as above, because the exception may have skipped it.
            const TDeviceType t = FService->Owner().DeviceType();
            if (t != dtOnline && t != dtConnectionLost)
                FWorkState = W::wsReady;
        }
    }
    WaitWork(Task, timeout);
}

// ------------------------------------------------------------------ print

MyAnsiString TVarViewModel::PrintTitle() const {
    const TDevice* d = Device();
    return (d ? d->Caption() : MyAnsiString()) + "/Variables";
}

void TVarViewModel::Print() {
    TPLPrinter& printer = Printer();
    // Holds on to the drive the user asked to print, so that a logout or a change of drive during
    // the dialog can be noticed afterwards.
    TDriveHandle asked;
    if (Device())
        asked.Bind(*Device());
    // Taken before the dialog, as the drive may no longer be there to name when the message is
    // needed.
    const MyAnsiString shown = Device() ? DriveNameAndPlace(*Device()) : MyAnsiString();
    // The dialog's loop runs every other task: the drive (with this section)
    // may be logged out meanwhile, which disconnects the client.
    if (!printer.PrintDialog(PrintTitle()))
        return;
    // Stops if the client was disconnected, the drive is gone, or the view now shows another
    // drive. Without a drive at the start there is nothing to compare, and printing goes on.
    if (asked.Bound() && (!FClient->GetConnected() || asked.Gone() || Device() != asked.Device())) {
        TellLoggedOut("The variables of " + shown + " were not printed");
        return;
    }
    TPLPrintContext ctx(printer);
    ctx.Setup(100);
    ctx.BeginPrint();
    TPLDocument doc;
    ctx.SetDocument(&doc);
    doc.SetWidth(ctx.PageSize().X);
    doc.SetHeight(ctx.PageSize().Y);
    SetPrintoutPage(doc);
    ctx.Render();
    const int regular = doc.CreateFont("Arial", 300, {});
    const int bold = doc.CreateFont("Arial", 300, {fsBold});
    doc.CreatePen(0);
    const int line = doc.CreatePen(25);

    doc.Header()->SetFontIndex(bold);
    doc.Header()->SetHorzAlign(thaLeft);
    doc.Header()->GetBorder().SetLines(0, 0, 0, line);
    doc.Header()->AddText("Variables");

    TPLFlowBox& body = doc.GetBodyTextBox();
    auto table = TPLTable::Create(body, 3, 4000);
    table->SetColWidth(2, 5000);
    table->GetDefaultBorder().SetSpaces(100, 100, 50, 50);
    table->GetDefaultBorder().SetLines(0, 0, 0, 0);
    table->SetFontIndex(bold);
    // Cells are filled one after another, so every row must add exactly three, blank ones
    // included, or all later columns would shift.
    auto row = [&](const MyAnsiString& A, const MyAnsiString& B, const MyAnsiString& C) {
        table->NextCell().AddText(PrintText(A));
        table->NextCell().AddText(PrintText(B));
        table->NextCell().AddText(PrintText(C));
    };
    TDevice* d = Device();
    row("Device Name:", d ? d->Caption() : MyAnsiString(), "");
    // Without a parameter service, or without the parameter in it, the line is left out of the
    // heading.
    if (const TParameterService* ps = FContext.Parameters) {
        // A text that holds no value now does not stop the printout.
        if (const TParameter* p = ps->FindParameter(DeviceTypeUPID))
            row("Device Type:", KnownStrValue(p).value_or("not valid"), "");
        if (const TParameter* p = ps->FindParameter(SerialNumberUPID))
            row("Serial Number:", KnownStrValue(p).value_or("not valid"), "");
    }
    if (FDir)
        row("Variable Directory Name:", FDir->Caption(), "");
    // Two rows of cells that hold one unbreakable blank each.
    for (int i = 0; i < 6; ++i)
        table->NextCell().AddText("\\_");
    row("Variable Name", "Variable UPID", "Variable Value");
    // The headings above are bold; the variable rows that follow use the regular font.
    table->SetFontIndex(regular);
    for (int i = 0; i < FRows.Count(); ++i) {
        // Prints the texts the list holds, so UPIDs and values appear in the same display mode as
        // on the screen.
        const TVarRowTexts& t = FRows.Texts(i);
        row(t[vcName], t[vcUPID], t[vcValue]);
    }
    table->Finish();

    doc.Footer()->SetFontIndex(bold);
    doc.Footer()->SetHorzAlign(thaCenter);
    doc.Footer()->GetBorder().SetLines(0, 0, line, 0);
    doc.Footer()->AddText(PrintFooterText());
    ctx.FinishPrint();
}

} // namespace vo
