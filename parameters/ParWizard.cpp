/*
 * Keeps a flat list of steps and an index into it, and turns the step at the index into display
 * data or a write. Init has to come before Start, which puts the start parameter at index 0 and
 * expands it; Forward then expands each step it reaches, so the list grows as the user moves. The
 * step parameters are held as plain pointers, so Current() checks the drive handle before it gives
 * one out, and Info and Apply get theirs from there. Both resolve choices through the same
 * helpers, so a text listed by Info is found again by Apply.
 */
#include "parameters/ParWizard.h"

#include "devices/DevMan.h"
#include "kernel/PropList.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "parameters/ParSrv.h"
#include "parameters/ParView2.h"
#include "parameters/Parameter.h"
#include "parameters/PtEnum.h"
#include "parameters/PtGen.h"
#include "parameters/PtRadio.h"
#include "parameters/UniMan.h"
#include "parameters/VisCtrl.h"

#include <exception>
#include <string>
#include <type_traits>

namespace vo {

namespace {

// Cuts only the text of a choice; a scaled value is shown at full length.
constexpr std::size_t MaxValueText = 64;

bool IsRadioChild(const TParameter& P) {
    return dynamic_cast<const TRadioChildParameter*>(&P) || dynamic_cast<const TRadioChild32Parameter*>(&P) ||
        dynamic_cast<const TRadioChildBitParameter*>(&P);
}

// An enumerator or radio directory: its children, the selected one.
struct TChoiceDir {
    TParameter* Dir = nullptr;
    std::vector<TParameter*> Children;
    const TParameter* Selected = nullptr;
};

// Fills C and returns true only if P is a D. Selected stays null while the directory holds no
// valid value.
template <class D>
bool TryChoice(TParameter& P, TChoiceDir& C) {
    auto* d = dynamic_cast<D*>(&P);
    if (!d)
        return false;
    C.Dir = &P;
    // The element type follows D's own child class, as GetChildList fills a vector of that type;
    // the assign below converts the pointers to TParameter*.
    std::vector<typename std::remove_pointer_t<decltype(d->GetSelectedChild())>*> list;
    d->GetChildList(list);
    C.Children.assign(list.begin(), list.end());
    if (d->GetValid())
        C.Selected = d->GetSelectedChild();
    return true;
}

TChoiceDir ChoiceOf(TParameter& P) {
    TChoiceDir c;
    // The || chain stops at the first class that fits; if none does, Dir stays null, which callers
    // read as "no choice".
    TryChoice<TEnumDir8Parameter>(P, c) || TryChoice<TEnumDir16Parameter>(P, c) || TryChoice<TEnumDir32Parameter>(P, c) ||
        TryChoice<TRadioDir16Parameter>(P, c) || TryChoice<TRadioDir32Parameter>(P, c) ||
        TryChoice<TRadioDirBitParameter>(P, c);
    return c;
}

// The choice a step offers: its own, or, for a radio child, its directory's.
TChoiceDir StepChoice(TParameter& P) {
    if (IsRadioChild(P) && P.Parent())
        return ChoiceOf(*P.Parent());
    return ChoiceOf(P);
}

// The directory's display mode is used, not the child's. Apply compares these texts with the
// chosen one, so both sides must be formatted here.
MyAnsiString ChildText(const TParameter& Child, const TParameter& Dir) {
    return Child.GetChildValueStr(Dir.GetDisplayModeStr());
}

} // namespace

TParWizard::TParWizard() = default;

TParWizard::~TParWizard() = default;

bool TParWizard::ServiceGone() const {
    // Before Init there is no start parameter, and an unbound handle does not count as gone.
    return FStartPar && FDrive.Gone();
}

void TParWizard::Init(TParameter& AStartPar, TParameterService& AService, std::uint8_t APermission, TParViewModel* AParView) {
    FStartPar = &AStartPar;
    FDrive.Bind(AService.Owner());
    FServiceName = AService.Name();
    // OnServiceGone is looked up when the drive goes, so it may be set after Init.
    FDrive.SetOnGone([this] {
        if (OnServiceGone)
            OnServiceGone();
    });
    FPermission = APermission;
    FParView = AParView;
}

MyAnsiString TParWizard::ProjectPath(const TParameter& P) {
    return "Project:\\\\" + P.Owner().Owner().GetModelCaption() + "\\Parameters\\" + P.GetPath();
}

bool TParWizard::StepAllowed(const TParameter& P, std::uint8_t Permission) {
    const TVisibilityFlag* flag = P.UseVFlag();
    // A parameter without a visibility flag counts as shown.
    return P.GetVisible() && (!flag || flag->Value()) && P.CanWrite(Permission);
}

void TParWizard::Start() {
    FVisitedParList.clear();
    WizardUPIDListIndex = 0;
    if (!FStartPar || ServiceGone())
        return;
    const TWizardParameter start{FStartPar, 0};
    // The start parameter does not pass through StepAllowed; only the steps named by wizard lists
    // do.
    FVisitedParList.push_back({ProjectPath(*FStartPar), start});
    AddEntryToList(start);
}

// Replaces the steps below E, which must be the entry at the current index. With levels 0,1,2,2,1
// and index 1, both level 2 steps go and the last one stays.
void TParWizard::AddEntryToList(const TWizardParameter& E) {
    // The steps of a sub-sequence expanded before go.
    const auto after = static_cast<std::size_t>(WizardUPIDListIndex) + 1;
    while (after < FVisitedParList.size() && FVisitedParList[after].Entry.Level > E.Level)
        FVisitedParList.erase(FVisitedParList.begin() + static_cast<std::ptrdiff_t>(after));
    TDevice* drive = FDrive.Device();
    TParameterService* service = FStartPar && drive ? drive->FindService<TParameterService>(FServiceName) : nullptr;
    if (!E.Parameter->HasWizardUPIDList() || !service)
        return;
    // Runs backwards because each step is inserted at the same place, which leaves them in list
    // order.
    for (int i = E.Parameter->GetWizardUPIDCount() - 1; i >= 0; --i) {
        TParameter* p = service->FindParameter(E.Parameter->GetWizardUPID(i));
        if (!p || !StepAllowed(*p, FPermission))
            continue;
        const MyAnsiString path = ProjectPath(*p);
        // A step still ahead moves here instead of appearing twice. With start,A,B and A naming B
        // and C, the result is start,A,B,C, with B now at level 2. Steps up to the current one are
        // not searched.
        for (std::size_t k = after; k < FVisitedParList.size(); ++k)
            if (FVisitedParList[k].Path == path) {
                FVisitedParList.erase(FVisitedParList.begin() + static_cast<std::ptrdiff_t>(k));
                break;
            }
        FVisitedParList.insert(FVisitedParList.begin() + static_cast<std::ptrdiff_t>(after), {path, {p, E.Level + 1}});
    }
}

TParameter* TParWizard::Current() const {
    if (ServiceGone() || WizardUPIDListIndex < 0 || WizardUPIDListIndex >= static_cast<int>(FVisitedParList.size()))
        return nullptr;
    return FVisitedParList[static_cast<std::size_t>(WizardUPIDListIndex)].Entry.Parameter;
}

bool TParWizard::ForwardEnabled() const {
    // The cast comes before the subtraction: an empty list gives -1 and so false, where an
    // unsigned size would wrap.
    return WizardUPIDListIndex < static_cast<int>(FVisitedParList.size()) - 1;
}

bool TParWizard::BackwardEnabled() const {
    return WizardUPIDListIndex > 0;
}

void TParWizard::Forward() {
    if (!ForwardEnabled() || ServiceGone())
        return;
    ++WizardUPIDListIndex;
    // A copy, because AddEntryToList inserts into the vector and may move its elements.
    const TWizardParameter e = FVisitedParList[static_cast<std::size_t>(WizardUPIDListIndex)].Entry;
    AddEntryToList(e);
    if (FParView)
        FParView->SetParameterFocus(*e.Parameter);
}

void TParWizard::Backward() {
    if (!BackwardEnabled() || ServiceGone())
        return;
    --WizardUPIDListIndex;
    // Current() is not null here: the service was checked above, and expansion erases only behind
    // the index, so the lower index is still in the list.
    if (FParView)
        FParView->SetParameterFocus(*Current());
}

TWizardStepInfo TParWizard::Info() const {
    TWizardStepInfo info;
    TParameter* p = Current();
    if (!p)
        return info;
    info.Name = p->Caption();
    info.Path = p->GetPath();
    if (const TPropertyList* props = p->PropList())
        info.Description = props->GetInfoStr(ShellServices().InfoSysLang());
    const TChoiceDir choice = StepChoice(*p);
    info.ListShown = choice.Dir || dynamic_cast<const TGenericDirParameter*>(p);
    if (!choice.Dir && info.ListShown)
        return info; // a plain directory has no value
    // For a choice the directory's validity decides, also when the step is a radio child.
    if (!(choice.Dir ? choice.Dir : p)->GetValid()) {
        info.Value = "***";
        info.ListShown = false;
        return info;
    }
    try {
        if (choice.Dir) {
            for (const TParameter* c : choice.Children) info.Items.push_back(ChildText(*c, *choice.Dir));
            // A valid value that matches no child is shown as its raw decimal number.
            info.Value = (choice.Selected ? ChildText(*choice.Selected, *choice.Dir) : choice.Dir->GetRawDataStr("DEC")).substr(0, MaxValueText);
            for (std::size_t i = 0; i < info.Items.size(); ++i)
                if (info.Items[i] == info.Value) {
                    info.ItemIndex = static_cast<int>(i);
                    break;
                }
        } else {
            TValueRec v;
            p->GetScaledValue(v, UnitManager().GetUnitSystem(), p->GetDisplayModeStr());
            info.Value = v.ValueStr;
            info.Unit = v.UnitStr;
        }
    } catch (const std::exception&) {
        info.Value = "***";
        info.Unit.clear();
        // ListShown decides what is displayed, whatever Items already received before the
        // exception.
        info.ListShown = false;
    }
    return info;
}

bool TParWizard::Apply(const MyAnsiString& KeptValueText, const MyAnsiString& ListText) {
    TParameter* p = Current();
    if (!p || !FParView)
        return false;
    const TChoiceDir choice = StepChoice(*p);
    if (choice.Dir) {
        // The first child with the chosen text wins. Its number is written to the directory, even
        // when the step itself is a radio child.
        for (const TParameter* c : choice.Children)
            if (ChildText(*c, *choice.Dir) == ListText)
                return FParView->ModifyParameterValue(*choice.Dir, std::to_string(c->GetChildValue()));
        return false;
    }
    if (dynamic_cast<const TGenericDirParameter*>(p))
        return false;
    const TParEntry entry = ConvertParameterEntry(*p, DriveTextOfKept(KeptValueText), UnitManager().GetUnitSystem());
    if (!entry.Accepted) {
        // With other drives in the project: which drive's value it is.
        ShowErrorMessage(DriveQuestionPrefix(FDrive.Device()) + entry.Message);
        return false;
    }
    return FParView->ModifyParameterValue(*p, entry.Text);
}

} // namespace vo
