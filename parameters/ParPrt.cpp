/*
 * Runs printing, value lists and the HTML tree document as jobs of a service client, and lays out
 * the printout itself. Execute checks the drive, connects the client, stores the job in FState and
 * requests a turn; Work then carries the job out and sets the state back to ready. FState is thus
 * both the choice of job and the busy flag that makes Execute refuse another one.
 * PrintParametersOf goes round the client and prints at once.
 */
#include "parameters/ParPrt.h"

#include "comm/DevDrv.h"
#include "devices/DevMan.h"
#include "kernel/CsServices.h"
#include "kernel/ShellServices.h"
#include "kernel/prtPCtx.h"
#include "kernel/prtPage.h"
#include "parameters/ParSrv.h"
#include "parameters/Parameter.h"
#include "parameters/PrintTexts.h"
#include "parameters/PtEnum.h"
#include "parameters/PtGen.h"
#include "parameters/PtRadio.h"
#include "parameters/PtRoot.h"
#include "parameters/UniMan.h"
#include "parameters/varService.h"
#include "platform/FileNames.h"

#include <exception>

namespace vo {

namespace {

constexpr std::int32_t DeviceTypeUPID = 1020;
constexpr std::int32_t SerialNumberUPID = 1040;

// The value text of an enumerator or radio directory: its selected child's
// text in the directory's display mode, "not assigned" without one, "not
// valid" while the value is not valid.
template <class D>
bool ChoiceText(const TParameter& P, MyAnsiString& Text) {
    // The result tells only whether P is of class D; an invalid value still gives true. Text stays
    // untouched on false, so callers can chain several classes with "||" on the same string.
    const auto* d = dynamic_cast<const D*>(&P);
    if (!d)
        return false;
    if (!d->GetValid())
        Text = "not valid";
    else if (const auto* child = d->GetSelectedChild())
        Text = child->GetChildValueStr(P.GetDisplayModeStr());
    else
        Text = "not assigned";
    return true;
}

// The alternatives of a choice get no rows of their own: the selected one is already printed
// beside its directory's caption.
bool IsChoiceChild(const TParameter& P) {
    return dynamic_cast<const TEnumChild8Parameter*>(&P) || dynamic_cast<const TEnumChild16Parameter*>(&P) ||
        dynamic_cast<const TEnumChild32Parameter*>(&P) || dynamic_cast<const TRadioChildParameter*>(&P) ||
        dynamic_cast<const TRadioChild32Parameter*>(&P) || dynamic_cast<const TRadioChildBitParameter*>(&P);
}

} // namespace

TParameterTreePrint::TParameterTreePrint() : FServiceClient(std::make_unique<TServiceClient>()) {
    // Both handlers hold this, so the writer must stay at its address while they are set; the
    // destructor takes them off before the client is released.
    FServiceClient->SetOnExecute([this](TServiceClient& C) { Work(C); });
    FServiceClient->SetOnNotify([this](TObject*) { ServiceClientNotify(); });
}

TParameterTreePrint::~TParameterTreePrint() {
    FServiceClient->SetOnExecute(nullptr);
    FServiceClient->SetOnNotify(nullptr);
}

// True means that a turn was requested, not that the job is done; false means busy, or no such
// device or parameter service. FDeviceName must be set before the call. For action 1 only the
// pointer P is kept, so the node must still exist when Work runs.
bool TParameterTreePrint::Execute(std::uint8_t Action, TParameter* P) {
    FCurrentAction = Action;
    // A document whose drive went away before its turn is dropped.
    if (FState != TTreePrintState::stReady && !FServiceClient->GetConnected())
        FState = TTreePrintState::stReady;
    if (FState != TTreePrintState::stReady)
        return false;
    TDeviceManager* devices = DeviceManager();
    if (!devices || !devices->DeviceExists(FDeviceName) || !devices->ServiceExists(FDeviceName, "ParameterService"))
        return false;
    auto* service = dynamic_cast<TParameterService*>(&devices->GetService(FDeviceName, "ParameterService"));
    if (!service)
        return false;
    // A client whose last turn has not ended yet starts anew.
    if (FServiceClient->GetConnected())
        FServiceClient->Disconnect();
    FParameterService = service;
    FServiceClient->Connect(service->Provider());
    // The variable service is optional: without it the pointer is null and the job still goes
    // ahead.
    FVariableService = devices->ServiceExists(FDeviceName, "VariableService")
        ? dynamic_cast<TVariableService*>(&devices->GetService(FDeviceName, "VariableService"))
        : nullptr;
    // The state has to be set before Request, since Work picks its job from it. An action not
    // listed here leaves it at stReady, and the turn then merely disconnects.
    switch (Action) {
    case 1:
        FState = TTreePrintState::stPrint;
        FSelectedPrintPar = P;
        break;
    case 3: FState = TTreePrintState::stSaveDiffs; break;
    case 4: FState = TTreePrintState::stSaveAll; break;
    case 5: FState = TTreePrintState::stCreateHtmlTreeDoc; break;
    default: break;
    }
    FServiceClient->Request();
    return true;
}

void TParameterTreePrint::Work(TServiceClient& Client) {
    // No job is pending, either because the last turn finished it or because the action named
    // none, so the connection is given up.
    if (FState == TTreePrintState::stReady) {
        Client.Disconnect();
        return;
    }
    try {
        FRootParameter = &FParameterService->TreeRoot();
        switch (FState) {
        case TTreePrintState::stPrint: PrintParameters(); break;
        // 1 saves only the values that differ from their defaults, 2 saves them all.
        case TTreePrintState::stSaveDiffs: SaveParameters(1); break;
        case TTreePrintState::stSaveAll: SaveParameters(2); break;
        case TTreePrintState::stCreateHtmlTreeDoc:
            CreateHtmlTreeDoc();
            // Reached only when the document was written without an exception, so a failed job
            // opens nothing.
            OpenWrittenDocument(RealPathToStored(FFileName));
            break;
        default: break;
        }
    } catch (...) {
        // The client framework shows the error; the next turn ends.
        FState = TTreePrintState::stReady;
        throw;
    }
    FState = TTreePrintState::stReady;
}

void TParameterTreePrint::ServiceClientNotify() {
    if (FState == TTreePrintState::stPrint || FState == TTreePrintState::stSaveDiffs)
        FServiceClient->Continue();
}

// Sets the three members that Execute and Work would otherwise fill, then prints within the call.
// FState is neither checked nor changed, and an exception goes straight to the caller.
void TParameterTreePrint::PrintParametersOf(TParameterService& AService, TParameter& ADirectory) {
    FParameterService = &AService;
    FRootParameter = &AService.TreeRoot();
    FSelectedPrintPar = &ADirectory;
    PrintParameters();
}

void TParameterTreePrint::PrintParameters() {
    if (!FSelectedPrintPar)
        return;
    TPLPrintContext ctx;
    ctx.Setup(100);
    ctx.BeginPrint();
    TPLDocument doc;
    PrintDoc = &doc;
    // PrintDoc points to a local document. The guard is declared after doc and so ends before it,
    // clearing the pointer on an exception as well as on a normal return.
    struct TClear {
        TParameterTreePrint& Owner;
        ~TClear() { Owner.PrintDoc = nullptr; }
    } clear{*this};
    ctx.SetDocument(&doc);
    doc.SetWidth(ctx.PageSize().X);
    doc.SetHeight(ctx.PageSize().Y);
    SetPrintoutPage(doc);
    ctx.Render();
    FISmall = doc.CreateFont("Arial", 300, {});
    FISmallBold = doc.CreateFont("Arial", 300, {fsBold});
    doc.CreatePen(0);
    const int line = doc.CreatePen(25);

    doc.Header()->SetFontIndex(FISmallBold);
    doc.Header()->SetHorzAlign(thaLeft);
    doc.Header()->GetBorder().SetSpaces(0, 0, 0, 50);
    doc.Header()->GetBorder().SetLines(0, 0, 0, line);
    doc.Header()->AddText("Parameter Configuration");
    doc.Footer()->SetFontIndex(FISmallBold);
    doc.Footer()->GetBorder().SetSpaces(0, 0, 50, 0);
    doc.Footer()->GetBorder().SetLines(0, 0, line, 0);

    TPLFlowBox& body = doc.GetBodyTextBox();
    {
        auto table = TPLTable::Create(body, 2, 1000);
        table->SetColWidth(0, 3000);
        table->SetColWidth(1, 7000);
        table->SetFontIndex(FISmallBold);
        table->GetDefaultBorder().SetLines(0, 0, 0, 0);
        table->GetDefaultBorder().SetSpaces(100, 100, 50, 50);
        // Two NextCell calls make up one row of the two-column table; adding a third here would
        // shift the labels of the rows that follow.
        auto row = [&](const MyAnsiString& Label, const MyAnsiString& Value) {
            table->NextCell().AddText(PrintText(Label));
            table->NextCell().AddText(PrintText(Value));
        };
        TDeviceManager* devices = DeviceManager();
        // When the device is not found, the name it was asked for stands in for its caption.
        const MyAnsiString caption = devices && devices->DeviceExists(FDeviceName) ? devices->GetDevice(FDeviceName).Caption() : FDeviceName;
        row("Device Name:", caption);
        // A name that holds no value now (not read yet, lost to the link)
        // does not stop the printout.
        const auto text = [](const TParameter& P) -> MyAnsiString { return KnownStrValue(&P).value_or("not valid"); };
        // A drive without this parameter gets no row at all, while one whose parameter has no
        // known value gets "not valid".
        if (const TParameter* p = FParameterService->FindParameter(DeviceTypeUPID))
            row("Device Type:", text(*p));
        if (const TParameter* p = FParameterService->FindParameter(SerialNumberUPID))
            row("Serial Number:", text(*p));
        // A printout of the whole tree starts at the root and needs no parameter name.
        if (FSelectedPrintPar != FRootParameter)
            row("Parameter Name:", FSelectedPrintPar->Caption());
        table->Finish();
    }
    body.SetFontIndex(FISmall);
    body.AddBreak();
    body.AddWord(" ");
    body.AddBreak();
    body.AddWord(" ");
    body.AddBreak();

    // FIncludeRoot decides whether the selected node gets a row too; the callback indents the rows
    // relative to that node.
    FSelectedPrintPar->ForEach([this](TParameter& P, bool&) { PrintParametersCallback(P); }, FIncludeRoot);

    doc.Footer()->SetVisible(true);
    doc.Footer()->SetHorzAlign(thaCenter);
    doc.Footer()->AddText(PrintFooterText());
    ctx.FinishPrint();
}

void TParameterTreePrint::PrintParametersCallback(TParameter& P) {
    // Returning here drops only this node's own row; nothing tells the walk to pass over its
    // children.
    if (!P.GetVisible() || !P.CanRead(FPermission) || IsChoiceChild(P))
        return;
    TPLFlowBox& body = PrintDoc->GetBodyTextBox();
    // Depth is counted from the selected node: with that at level 2, a node at level 4 gets two
    // tabs and the selected node itself none.
    const int tabs = static_cast<int>(P.Level()) - static_cast<int>(FSelectedPrintPar->Level());
    if (tabs > 0)
        body.AddTabs(tabs);
    MyAnsiString value;
    // A plain directory matches none of the ChoiceText calls below and prints its caption alone.
    if (dynamic_cast<const TGenericDirParameter*>(&P)) {
        body.SetFontIndex(FISmallBold);
        body.AddText(PrintText(P.Caption()));
        if (ChoiceText<TRadioDir16Parameter>(P, value) || ChoiceText<TRadioDir32Parameter>(P, value)) {
            body.SetFontIndex(FISmall);
            body.AddText(PrintText(value));
        } else if (ChoiceText<TRadioDirBitParameter>(P, value)) {
            // An invalid value keeps the heading's bold font, so "not valid" stands out here,
            // unlike in the 16-bit and 32-bit radio directories above.
            if (P.GetValid())
                body.SetFontIndex(FISmall);
            body.AddText(PrintText(value));
        }
    } else if (ChoiceText<TEnumDir32Parameter>(P, value) || ChoiceText<TEnumDir16Parameter>(P, value)) {
        // An enumerator's row reads as a radio directory's: the caption as a
        // heading, the chosen value beside it.
        body.SetFontIndex(FISmallBold);
        body.AddText(PrintText(P.Caption()));
        body.SetFontIndex(FISmall);
        body.AddText(PrintText(value));
    } else if (ChoiceText<TEnumDir8Parameter>(P, value)) {
        // The 8-bit kind keeps the heading's font for its value.
        body.SetFontIndex(FISmallBold);
        body.AddText(PrintText(P.Caption()));
        body.AddText(PrintText(value));
    } else {
        body.SetFontIndex(FISmall);
        body.AddText(PrintText(P.Caption() + ":"));
        // Tested under both UPIDs and before the validity check, so the row shows the same four
        // asterisks whatever the password's length and even when its value is not valid.
        if (IsPasswordUPID(P.MasterUPID()) || IsPasswordUPID(P.UPID())) {
            // A printout goes to paper or into a file anyone may read.
            body.AddText("****");
        } else if (P.GetValid()) {
            TValueRec v;
            // Caught row by row, so a value that cannot be converted costs only its own text and
            // the rest of the printout still follows.
            try {
                P.GetScaledValue(v, UnitManager().GetUnitSystem(), P.GetDisplayModeStr());
                body.AddText(PrintText(v.ValueStr));
                body.AddText(PrintText(v.UnitStr));
            } catch (const std::exception&) {
                body.AddText("not valid");
            }
        } else {
            body.AddText("not valid");
        }
    }
    // Ends the row for every branch above; without it the next node's tabs and caption would run
    // on in the same line.
    body.AddBreak();
}

TParameterTreePrint& ParameterTreePrint() {
    // Never freed: its client may still be connected when the program ends.
    static TParameterTreePrint* writer = new TParameterTreePrint;
    return *writer;
}

} // namespace vo
