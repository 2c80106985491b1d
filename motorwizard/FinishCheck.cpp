/*
 * Builds the check list from the manager's changed parameters and carries the ticked
 * recommendations back into them. Init turns both values into text, and Apply copies FRuleValue to
 * FTreeValue in memory; the manager's writing pass sends FTreeValue later.
 */
#include "motorwizard/FinishCheck.h"

#include "devices/ParInfo.h"
#include "kernel/HexBytes.h"
#include "kernel/ShellServices.h"
#include "motorwizard/MotWizMan.h"
#include "motorwizard/WizDialogRules.h"
#include "motorwizard/WizTree.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"

namespace vo {

namespace {

// UPID 6220 shows as "184Ch" in the HEX mode and as "6220" otherwise.
MyAnsiString UPIDCell(std::int32_t UPID) {
    if (ShellServices().UPIDDispMode() == "HEX") {
        return HexText(static_cast<unsigned>(UPID), 4) + "h";
    }
    return std::to_string(UPID);
}

MyAnsiString EnumCaption(const TWizParEnum& E, std::int64_t Value) {
    const int i = E.GetItemIndex(Value);
    return i >= 0 ? E.GetCaptionAt(i) : MyAnsiString();
}

MyAnsiString BoolText(bool B) { return B ? "True" : "False"; }

} // namespace

MyAnsiString WizValueText(const TMotWizManager& Manager, std::int32_t UUID, double Value, bool WithUnit) {
    MyAnsiString text = WizShowValue(Manager, UUID, Value);
    if (WithUnit)
        text += WizUnitCaption(Manager, UUID);
    return text;
}

// The rows point into the manager's own parameters, so they must be filled again once another
// definition is loaded.
void TFinishCheck::Init(const TMotWizManager& Manager) {
    FRows.clear();
    TWizTree* tree = Manager.Tree();
    for (int i = 0; i < Manager.GetChangedWizParCount(); ++i) {
        TWizardParameter& w = Manager.GetChangedWizParAtIndex(i);
        if (!w.FFoundInTree || !tree)
            continue;
        TWizTreePar* p = tree->FindParameter(w.FTreeUPID);
        if (!p)
            continue;
        TFinishCheckRow r;
        r.Par = &w;
        r.Caption = p->Caption();
        r.UPIDText = UPIDCell(p->UPID());
        r.Path = p->Path();
        if (auto* d = dynamic_cast<TWizParDouble*>(&w)) {
            r.ActualValue = WizValueText(Manager, d->FUUID, d->FTreeValue);
            r.WizardValue = WizValueText(Manager, d->FUUID, d->FRuleValue);
        } else if (auto* e = dynamic_cast<TWizParEnum*>(&w)) {
            // A drive value without an entry in the enum shows as its raw number; a recommendation
            // without one stays blank.
            r.ActualValue = e->GetItemIndex(e->FTreeValue) >= 0 ? EnumCaption(*e, e->FTreeValue)
                                                                : "Raw Data Value: " + std::to_string(e->FTreeValue);
            r.WizardValue = EnumCaption(*e, e->FRuleValue);
        } else if (auto* s = dynamic_cast<TWizParString*>(&w)) {
            r.ActualValue = s->FTreeValue;
            r.WizardValue = s->FRuleValue;
        } else if (auto* b = dynamic_cast<TWizParBoolean*>(&w)) {
            r.ActualValue = BoolText(b->FTreeValue);
            r.WizardValue = BoolText(b->FRuleValue);
        }
        // Replaces the text set above, because FTreeValue holds just the default in this case.
        if (!w.FTreeValueKnown)
            r.ActualValue = ParameterNotValidText; // what the drive holds is not known
        FRows.push_back(std::move(r));
    }
}

void TFinishCheck::SelectAll() {
    for (auto& r : FRows) r.Checked = true;
}

void TFinishCheck::DeselectAll() {
    for (auto& r : FRows) r.Checked = false;
}

// Unticked rows are left alone, so FTreeValue and FTreeValueKnown stay as they were read.
void TFinishCheck::Apply() {
    for (auto& r : FRows) {
        if (!r.Checked)
            continue;
        // Without this flag the manager's writing pass would skip the parameter, even though its
        // new value is set.
        r.Par->FTreeValueKnown = true; // the wizard's value is written
        if (auto* d = dynamic_cast<TWizParDouble*>(r.Par))
            d->FTreeValue = d->FRuleValue;
        else if (auto* e = dynamic_cast<TWizParEnum*>(r.Par))
            e->FTreeValue = e->FRuleValue;
        else if (auto* s = dynamic_cast<TWizParString*>(r.Par))
            s->FTreeValue = s->FRuleValue;
        else if (auto* b = dynamic_cast<TWizParBoolean*>(r.Par))
            b->FTreeValue = b->FRuleValue;
    }
}

} // namespace vo
