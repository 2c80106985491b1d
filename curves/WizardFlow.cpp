/*
 * Keeps the state behind a curve wizard's pages and decides which page follows, without drawing
 * anything itself. SetDrive binds the device, then InitWithCurve picks the curve type, wizard and
 * starting values; after that Next and Back move FPage, and EnableButtons derives the captions and
 * enabled flags from it. Selecting a type rebuilds the wizard list, and selecting a wizard refills
 * the parameter rows, so a curve's own values have to be written last. The units, the curve
 * information and the name and ID lookups are borrowed and are dropped when the drive goes.
 */
#include "curves/WizardFlow.h"

#include <algorithm>
#include <filesystem>

#include "curves/CurWizar.h"
#include "curves/Curve.h"
#include "curves/ocCCrMan.h"
#include "devices/DevMan.h"
#include "kernel/DriveQuestion.h"
#include "kernel/UserPrompt.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"

namespace vo {

using enum TWizardPage;

namespace {
// Raises instead of returning null, so callers can use the result unchecked. GetCurveTypeCount
// asks CurveManager itself and answers 0 without a manager.
TCurveManager& Manager() {
    TCurveManager* m = CurveManager();
    if (!m) throw Exception("TWizardForm: no curve manager");
    return *m;
}
} // namespace

TWizardFlow::TWizardFlow() {
    SetCurveIDLimit(100);
    EnableButtons();
}

// The drive's name is stored as text so that NotDoneText can still name it once the device is
// gone. The borrowed pointers are cleared before the message and OnDriveGone, so neither can reach
// them through the flow.
void TWizardFlow::SetDrive(TDevice& Device) {
    FDrive.Bind(Device);
    FDriveShown = DriveNameAndPlace(Device);
    FDrive.SetOnGone([this] {
        LetGoOfDrive();
        TellLoggedOut(NotDoneText());
        if (OnDriveGone)
            OnDriveGone();
    });
}

void TWizardFlow::LetGoOfDrive() {
    // What the service lent the flow goes with it.
    FUnits = nullptr;
    FCurveInfo = nullptr;
    CurveWithID = nullptr;
    CurveNameUsed = nullptr;
}

// Joining is tested first, so it decides the text even when FIsNewCurve is set as well.
MyAnsiString TWizardFlow::NotDoneText() const {
    const MyAnsiString& drive = FDriveShown;
    if (FIsJoinCurve)
        return "The curves of " + drive + " were not joined";
    if (FIsNewCurve)
        return "No curve was created in " + drive;
    return "The properties of the curve \"" + FInitialName + "\" of " + drive + " were not changed";
}

// The present ID is set again to bring it into the new range: ID 80 becomes 50 when the limit
// drops to 50. A limit below 1 counts as 1.
void TWizardFlow::SetCurveIDLimit(std::int32_t Limit) {
    FIDLimit = std::max<std::int32_t>(1, Limit);
    FIDLabel = "Curve ID (1.." + std::to_string(FIDLimit) + ")";
    SetCurveID(FCurveID);
}

int TWizardFlow::GetCurveTypeCount() const { return CurveManager() ? CurveManager()->GetCurveTypeCount() : 0; }

MyAnsiString TWizardFlow::GetCurveTypeCaption(int Index) const { return Manager().GetCurveTypeCaptionAtIndex(Index); }

MyAnsiString TWizardFlow::UnitCaption(std::int32_t UUID) const {
    return CurveUnit(FUnits, UUID).GetUnitCaption(UnitManager().GetUnitSystem());
}

// Converts through the unit's integer value, so the text shows what that integer stands for and
// not further digits of SI.
MyAnsiString TWizardFlow::SIToText(std::int32_t UUID, double SI) const {
    const TDeviceUnit& u = CurveUnit(FUnits, UUID);
    return u.IntToValStr(UnitManager().GetUnitSystem(), u.ValToInt(TUnitSystem::usSI, SI));
}

// Replaces the curve name, the wizard list and the parameter rows, so anything entered there
// before is lost. An index out of range keeps the present selection. The listed wizards belong to
// the manager; FWizards holds plain pointers to them.
void TWizardFlow::SelectCurveType(int Index) {
    if (DriveGone())
        return;
    TCurveManager& m = Manager();
    if (Index < 0 || Index >= m.GetCurveTypeCount()) return;
    FTypeIndex = Index;
    FXDimCaption = m.GetCurveXDimCaptionAtIndex(Index);
    FYDimCaption = m.GetCurveYDimCaptionAtIndex(Index);
    SetCurveName(FIsNewCurve ? FreeName(m.GetCurveDefaultNameAtIndex(Index)) : m.GetCurveDefaultNameAtIndex(Index));
    FWizards.clear();
    for (int i = 0; i < m.GetWizardCount(); ++i) {
        TCurveWizard& w = m.GetWizard(i);
        if (m.WizardValidForCurve(w.WizardName(), Index)) FWizards.push_back(&w);
    }
    // The old index means nothing in the rebuilt list. If no wizard fits the type, SelectWizard(0)
    // leaves the index at -1 and the rows hidden.
    FWizardIndex = -1;
    SelectWizard(0);
}

std::vector<MyAnsiString> TWizardFlow::GetWizardCaptions() const {
    std::vector<MyAnsiString> out;
    for (TCurveWizard* w : FWizards) out.push_back(w->WizardCaption());
    return out;
}

// An index outside the list deselects: the rows are cleared and the file choice is hidden.
// Otherwise each row is reset first, so no text of the former wizard remains in rows the new one
// does not use.
void TWizardFlow::SelectWizard(int Index) {
    if (DriveGone())
        return;
    if (Index < 0 || Index >= static_cast<int>(FWizards.size())) {
        FWizardIndex = -1;
        for (auto& r : FParRows) r = {};
        FFileVisible = false;
        EnableButtons();
        return;
    }
    FWizardIndex = Index;
    TCurveWizard& w = *FWizards[std::size_t(Index)];
    for (int k = 0; k < RowCount; ++k) {
        TWizardRow& r = FParRows[std::size_t(k)];
        r = {};
        if (k < w.GetNoOfWizardPars()) {
            r.Visible = true;
            // Without units the rows are visible but blank, as neither captions nor defaults are
            // filled in.
            if (FUnits) {
                r.Caption = w.GetParCaption(k) + ":";
                r.UnitCaption = UnitCaption(w.GetParUUID(k));
                r.Text = SIToText(w.GetParUUID(k), w.GetParDefaultValue(k));
            }
        }
    }
    // The file wizard is recognised by its caption, and Next compares the same text, so both
    // places must change together.
    FFileVisible = w.WizardCaption() == "FromFile...";
    EnableButtons();
}

void TWizardFlow::SetParText(int Index, const MyAnsiString& Text) {
    if (Index >= 0 && Index < RowCount) FParRows[std::size_t(Index)].Text = Text;
}

void TWizardFlow::SetCurveName(const MyAnsiString& Name) {
    FCurveName = Name.size() > MaxNameLength ? Name.substr(0, MaxNameLength) : Name;
}

void TWizardFlow::SetCurveID(std::int32_t ID) { FCurveID = std::clamp<std::int32_t>(ID, 1, FIDLimit); }

// Tries the base itself, then the suffixes " 2" to " 999". The base is shortened to make room, so
// a full-length name loses three characters to " 10" and the result still fits MaxNameLength. If
// all are taken, or nothing can look names up, the base is returned.
MyAnsiString TWizardFlow::FreeName(const MyAnsiString& Base) const {
    const MyAnsiString base = Base.size() > MaxNameLength ? Base.substr(0, MaxNameLength) : Base;
    if (!CurveNameUsed || base.empty() || !CurveNameUsed(base)) return base;
    for (int n = 2; n < 1000; ++n) {
        const MyAnsiString suffix = " " + std::to_string(n);
        const MyAnsiString name = base.substr(0, std::min<std::size_t>(base.size(), MaxNameLength - suffix.size())) + suffix;
        if (!CurveNameUsed(name)) return name;
    }
    return base;
}

// Returns the lowest ID without a curve. When all up to the limit are used it returns 1, which
// CheckNameAndID then refuses.
std::int32_t TWizardFlow::FreeID() const {
    if (!CurveWithID) return 1;
    for (std::int32_t id = 1; id <= FIDLimit; ++id)
        if (CurveWithID(id).empty()) return id;
    return 1;
}

void TWizardFlow::SetNoOfSetPoints(std::int32_t N) { FNoOfSetPoints = std::clamp(N, MinSetPoints, MaxSetPoints); }

// The order matters for an existing curve: SelectCurveType puts in the default name and
// SelectWizard the default parameters, so the curve's name, ID and parameter values are written
// after both.
void TWizardFlow::InitWithCurve(TCurve* ACurve, const TCurveUnits* Units, TSLDictionary* CurveInfo) {
    if (DriveGone())
        return;
    FUnits = Units;
    FCurveInfo = CurveInfo;
    if (FIsNewCurve || !ACurve) {
        SelectCurveType(0);
        SetCurveID(FreeID());
        FPage = wpCurveType;
    } else {
        TCurveManager& m = Manager();
        SelectCurveType(m.GetIndexOfCurveType(ACurve->GetCurveType()));
        int found = -1;
        const MyAnsiString caption = ACurve->GetWizardCaption();
        // Type and caption must both match; a curve whose wizard is not among those valid for its
        // type cannot be edited and raises below.
        for (std::size_t i = 0; i < FWizards.size(); ++i)
            if (FWizards[i]->WizardType() == ACurve->GetWizardType() && FWizards[i]->WizardCaption() == caption) {
                found = static_cast<int>(i);
                break;
            }
        if (found < 0) throw Exception("Properties missing! The curve was not created by Velkor-Ovra!");
        SelectWizard(found);
        SetCurveID(ACurve->GetID());
        SetCurveName(ACurve->GetCurveName());
        TCurveWizard& w = *FWizards[std::size_t(found)];
        if (FUnits)
            for (int k = 0; k < w.GetNoOfWizardPars() && k < RowCount; ++k)
                FParRows[std::size_t(k)].Text = SIToText(w.GetParUUID(k), ACurve->GetWizardParSIValue(k));
        SetNoOfSetPoints(ACurve->GetNoOfSetPoints());
        // Taken from the curve and not from FCurveName, which may be shortened or edited;
        // NotDoneText quotes it.
        FInitialName = ACurve->GetCurveName();
        FPage = wpSettings;
    }
    // When joining, Next skips UpdateInfoValues, which otherwise writes this text, so it is set
    // here from the current number of points.
    if (FIsJoinCurve)
        FProposalText = "The proposed number of setpoints is " + std::to_string(FNoOfSetPoints) + ".";
    EnableButtons();
}

TCurveWizard* TWizardFlow::GetActualWizard() const {
    return FWizardIndex >= 0 && FWizardIndex < static_cast<int>(FWizards.size()) ? FWizards[std::size_t(FWizardIndex)]
                                                                                 : nullptr;
}

bool TWizardFlow::IsManualSelected() const {
    TCurveWizard* w = GetActualWizard();
    return w && FTypeIndex >= 0 && w->WizardType() == Manager().GetManualWizardTypeOfCurveAtIndex(FTypeIndex);
}

// FNextCaption is more than a label: Next compares it with "Next >" to choose between moving on
// and finishing. This must run after each change of page or wizard, and a changed caption must be
// changed in Next too.
void TWizardFlow::EnableButtons() {
    switch (FPage) {
    case wpCurveType:
        FBackEnabled = false;
        FNextCaption = "Next >";
        FCaption = "Curve Type Selection";
        break;
    case wpSettings:
        FBackEnabled = FIsNewCurve;
        FWizardListEnabled = FIsNewCurve;
        FCaption = "Curve Settings";
        // A manual curve finishes on this page, as it needs neither calculated data nor a number
        // of points; joining still goes on to the set points page.
        FNextCaption = IsManualSelected() && !FIsJoinCurve ? "Finish" : "Next >";
        break;
    case wpInfo:
        FBackEnabled = true;
        FNextCaption = "Next >";
        FCaption = "Calculated Curve Data";
        break;
    case wpSetPoints:
        FBackEnabled = true;
        FNextCaption = "Finish";
        FCaption = "Number of Setpoints";
        break;
    }
}

// A missing entry and one that is not a number both give a null cast and so the default length.
std::int32_t TWizardFlow::GetProposalLength() const {
    if (FCurveInfo)
        if (auto* n = dynamic_cast<TSLNumber*>(FCurveInfo->FindObjWithName("ProposalCurveLength")))
            return static_cast<std::int32_t>(n->GetLongintValue());
    return DefaultProposalLength;
}

// Hands over the texts of just the rows the wizard uses. UpdateInfoValues passes no texts on, so
// Next calls it only after this check has succeeded.
bool TWizardFlow::CheckData() {
    TCurveWizard* w = GetActualWizard();
    if (!w) return false;
    std::vector<MyAnsiString> texts;
    for (int k = 0; k < w->GetNoOfWizardPars() && k < RowCount; ++k) texts.push_back(FParRows[std::size_t(k)].Text);
    return w->DataCheck(texts, FUnits, GetProposalLength());
}

void TWizardFlow::UpdateInfoValues() {
    TCurveWizard* w = GetActualWizard();
    if (!w) return;
    for (int k = 0; k < RowCount; ++k) {
        TWizardRow& r = FInfoRows[std::size_t(k)];
        r = {};
        if (k < w->GetNoOfInfoValues()) {
            r.Visible = true;
            r.Caption = w->GetInfoValueCaption(k) + ":";
            r.UnitCaption = UnitCaption(w->GetInfoValueUUID(k));
            r.Text = SIToText(w->GetInfoValueUUID(k), w->GetInfoSIValue(k));
        }
    }
    FCurveInfoText = "Based on the Curve Settings Data the wizard has calculated additional curve information:";
    FProposalText = "The proposed number of setpoints is " + std::to_string(w->NoOfSetPointsProposal()) + ".";
    // An existing curve keeps its own number of points; the proposal is then shown as text only.
    if (FIsNewCurve) SetNoOfSetPoints(w->NoOfSetPointsProposal());
}

// A name of blanks and tabs counts as empty. CurveWithID must not report the curve being edited,
// or its own unchanged ID would be refused.
bool TWizardFlow::CheckNameAndID() const {
    if (FCurveName.find_first_not_of(" \t") == MyAnsiString::npos) {
        ShowMessage("Please enter a name for the curve!");
        return false;
    }
    if (CurveWithID) {
        const MyAnsiString other = CurveWithID(FCurveID);
        if (!other.empty()) {
            ShowMessage("The curve ID " + std::to_string(FCurveID) + " is already used by the curve \"" + other +
                        "\"! Please choose another ID.");
            return false;
        }
    }
    return true;
}

// Returns true only when the wizard is finished and its data can be used; moving to another page
// and a failed check both return false. From the settings page the path is info and then set
// points, or straight to set points when joining.
bool TWizardFlow::Next() {
    if (DriveGone()) return false;
    if (FPage == wpSettings && !CheckNameAndID()) return false;
    if (FNextCaption == "Next >") {
        switch (FPage) {
        case wpCurveType: FPage = wpSettings; break;
        case wpSettings:
            if (!CheckData()) return false;
            if (FIsJoinCurve) {
                FPage = wpSetPoints;
            } else {
                UpdateInfoValues();
                FPage = wpInfo;
            }
            break;
        case wpInfo: FPage = wpSetPoints; break;
        case wpSetPoints: break;
        }
        EnableButtons();
        return false;
    }
    if (FPage == wpSettings) {
        TCurveWizard* w = GetActualWizard();
        // The empty path is tested first, so the file system is asked only about a chosen file.
        if (w && w->WizardCaption() == "FromFile..." &&
            (AFileName.empty() || !std::filesystem::exists(StoredPathToRealPath(AFileName)))) {
            ShowMessage("Choose an existing file or change the wizard type!");
            return false;
        }
        if (!CheckData()) return false;
        // This finish skips the set points page, so for a new curve the number of points comes
        // from the wizard's proposal here.
        UpdateInfoValues();
        return true;
    }
    return FPage == wpSetPoints;
}

// Mirrors the path of Next: the set points page leads back to settings when joining, because the
// info page was skipped. An existing curve cannot leave settings, since its type is fixed.
void TWizardFlow::Back() {
    if (DriveGone()) return;
    switch (FPage) {
    case wpSettings:
        if (!FBackEnabled) return;
        FPage = wpCurveType;
        break;
    case wpInfo: FPage = wpSettings; break;
    case wpSetPoints: FPage = FIsJoinCurve ? wpSettings : wpInfo; break;
    case wpCurveType: break;
    }
    EnableButtons();
}

// This and the two getters below answer 0 while no curve type is selected, without asking for the
// manager.
std::int32_t TWizardFlow::GetXYDimCode() const { return FTypeIndex < 0 ? 0 : Manager().GetCurveXYDimCodeAtIndex(FTypeIndex); }
std::int32_t TWizardFlow::GetXDimUUID() const { return FTypeIndex < 0 ? 0 : Manager().GetCurveXDimUUIDAtIndex(FTypeIndex); }
std::int32_t TWizardFlow::GetYDimUUID() const { return FTypeIndex < 0 ? 0 : Manager().GetCurveYDimUUIDAtIndex(FTypeIndex); }

} // namespace vo
