#pragma once
// The parameter wizard without widgets: the steps named by a parameter's
// wizard list (and, for a step with a list of its own, its sub-steps,
// inserted once the user moves to it), what one step shows (name, path,
// description, value and unit, or the choices of a directory), and writing
// a step's value through the parameter view.
//
// The form (parameters/gui/ParWizardForm.h) shows Info() and passes "<",
// ">" and "Apply" on. GUI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "devices/DriveHandle.h"
#include "platform/AnsiString.h"

namespace vo {

class TParameter;
class TParameterService;
class TParViewModel;

// What a step shows.
struct TWizardStepInfo {
    MyAnsiString Name;
    MyAnsiString Path;
    MyAnsiString Description;
    bool ListShown = false; // the choices instead of the value field
    MyAnsiString Value; // the value field's text, or the chosen item's
    MyAnsiString Unit;
    std::vector<MyAnsiString> Items; // the choices
    int ItemIndex = -1; // the item equal to Value (-1: none)
};

class TParWizard {
public:
    TParWizard();
    ~TParWizard();
    TParWizard(const TParWizard&) = delete;
    TParWizard& operator=(const TParWizard&) = delete;

    // The parameter to start on, its service, the view's user mask and the
    // view that writes the values (may be null: nothing is written).
    void Init(TParameter& AStartPar, TParameterService& AService, std::uint8_t APermission, TParViewModel* AParView);

    // A new walk from the start parameter (the form's show).
    void Start();
    bool ForwardEnabled() const;
    bool BackwardEnabled() const;
    // One step on (the view shows and selects its parameter) or back.
    void Forward();
    void Backward();

    // What the current step shows.
    TWizardStepInfo Info() const;
    // "Apply": writes the current step's value through the view: the value
    // field's text (in the kept form of platform/Cp1252.h, checked as the
    // parameter view's field checks it), or for a choice the value of the
    // chosen item. False when nothing was queued (a refused entry is shown
    // to the user).
    bool Apply(const MyAnsiString& KeptValueText, const MyAnsiString& ListText);

    // One step: its parameter and its depth (0 the start parameter, a
    // wizard list's steps one more than the step that names them). A member
    // type: the motor wizard has a class of the same name in this namespace.
    struct TWizardParameter {
        TParameter* Parameter = nullptr;
        int Level = 0;
    };
    // The flattened steps: each step's project path and entry.
    struct TStep {
        MyAnsiString Path;
        TWizardParameter Entry;
    };
    const std::vector<TStep>& Steps() const noexcept { return FVisitedParList; }
    int Index() const noexcept { return WizardUPIDListIndex; }
    // The current step's parameter; nullptr when there is none or the
    // service is gone.
    TParameter* Current() const;
    TParameter* StartPar() const noexcept { return FStartPar; }
    // The service was freed since Init (its drive logged out while the
    // wizard's dialog was open): no step can be shown or written.
    bool ServiceGone() const;
    // Called once when the drive goes (the dialog closes and says so).
    std::function<void()> OnServiceGone;

    // The step's project path: "Project:\\" + device caption +
    // "\Parameters\" + its path.
    static MyAnsiString ProjectPath(const TParameter& P);
    // A step of a wizard list: shown (its visibility flag set) and writable.
    static bool StepAllowed(const TParameter& P, std::uint8_t Permission);

private:
    void AddEntryToList(const TWizardParameter& E);

    TParViewModel* FParView = nullptr;
    // The drive whose parameter service owns the parameters: the service is
    // found anew through it, and read only while it is there.
    TDriveHandle FDrive;
    MyAnsiString FServiceName;
    TParameter* FStartPar = nullptr;
    std::vector<TStep> FVisitedParList;
    std::uint8_t FPermission = 0;
    int WizardUPIDListIndex = 0;
};

} // namespace vo
