#pragma once
// The curve creation dialog as a model: its four pages (curve type,
// generator settings, calculated information, number of set points), the
// buttons' captions and states, the rows of generator parameters and
// information values with their units, and the getters the curve service
// reads after OK. The form binds its widgets to it; tests drive it directly.
// Three situations: a new curve (FIsNewCurve), the properties of an existing
// curve (both flags false), a joined curve (FIsJoinCurve). GUI thread only.
//
// The flow serves a drive's curve service (SetDrive): its units, its curve
// information and its curves' names and IDs belong to that drive. The
// dialog's loop runs every other task, and the drive may be logged out
// meanwhile: the flow then lets go of all of them at once, tells the user
// what was not done, asks the dialog to close (OnDriveGone) and refuses
// every step from then on.
#include "devices/DriveHandle.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/AnsiString.h"
#include <utility>

namespace vo {

class TCurve;
class TCurveUnits;
class TCurveWizard;
class TSLDictionary;

enum class TWizardPage : std::uint8_t { wpCurveType,
                                        wpSettings,
                                        wpInfo,
                                        wpSetPoints };

struct TWizardRow {
    bool Visible = false;
    MyAnsiString Caption; // with ":"
    MyAnsiString Text;
    MyAnsiString UnitCaption;
};

class TWizardFlow {
public:
    static constexpr int RowCount = 7;
    static constexpr int MaxNameLength = 21;
    static constexpr std::int32_t MinSetPoints = 2, MaxSetPoints = 16001;
    static constexpr std::int32_t DefaultProposalLength = 501;

    TWizardFlow();
    TWizardFlow(const TWizardFlow&) = delete;
    TWizardFlow& operator=(const TWizardFlow&) = delete;

    // The drive whose curve service opened the flow; set before
    // InitWithCurve. Unset, the flow belongs to no drive.
    void SetDrive(TDevice& Device);
    bool DriveGone() const { return FDrive.Gone(); }
    // Called once when the drive goes, after the user was told (the dialog
    // closes itself).
    std::function<void()> OnDriveGone;
    // What the user asked the flow for, as not done: "No curve was created in
    // <drive>", "The properties of the curve \"<name>\" of <drive> were not
    // changed", "The curves of <drive> were not joined".
    MyAnsiString NotDoneText() const;

    bool IsNewCurve() const { return FIsNewCurve; }
    void SetIsNewCurve(bool Value) { FIsNewCurve = Value; }
    bool IsJoinCurve() const { return FIsJoinCurve; }
    void SetIsJoinCurve(bool Value) { FIsJoinCurve = Value; }
    // The value file chosen for the "FromFile..." generator.
    MyAnsiString AFileName;

    // The curve ID field's upper limit and its label "Curve ID (1..N)".
    void SetCurveIDLimit(std::int32_t Limit);
    std::int32_t GetCurveIDLimit() const { return FIDLimit; }
    const MyAnsiString& GetCurveIDLabel() const { return FIDLabel; }

    // Prepares the pages (ACurve unused for a new curve). An existing curve
    // without a matching generator raises "Properties missing! The curve was
    // not created by Velkor-Ovra!".
    void InitWithCurve(TCurve* ACurve, const TCurveUnits* Units, TSLDictionary* CurveInfo);

    // The type page.
    int GetCurveTypeCount() const;
    MyAnsiString GetCurveTypeCaption(int Index) const;
    void SelectCurveType(int Index);
    int GetCurveTypeIndex() const { return FTypeIndex; }
    const MyAnsiString& GetXDimCaption() const { return FXDimCaption; }
    const MyAnsiString& GetYDimCaption() const { return FYDimCaption; }

    // The settings page.
    const std::vector<TCurveWizard*>& GetWizards() const { return FWizards; }
    std::vector<MyAnsiString> GetWizardCaptions() const;
    void SelectWizard(int Index);
    int GetWizardIndex() const { return FWizardIndex; }
    const TWizardRow& GetParRow(int Index) const { return FParRows.at(std::size_t(Index)); }
    void SetParText(int Index, const MyAnsiString& Text);
    void SetCurveName(const MyAnsiString& Name); // cut to 21 characters
    void SetCurveID(std::int32_t ID); // kept within 1..limit
    // The name of another curve that has ID already (empty: none); set by
    // whoever opens the wizard. Leaving the settings page needs a name and
    // an ID no other curve has.
    std::function<MyAnsiString(std::int32_t ID)> CurveWithID;
    // Whether another curve has the name already; set, like CurveWithID,
    // before InitWithCurve. A new curve is proposed the lowest free ID and
    // the curve type's default name, numbered when it is taken ("Time
    // Curve 2"), so that taking the proposal never runs into a used ID.
    std::function<bool(const MyAnsiString& Name)> CurveNameUsed;
    bool GetFileControlsVisible() const { return FFileVisible; }
    bool GetWizardListEnabled() const { return FWizardListEnabled; }

    // The information page.
    const TWizardRow& GetInfoRow(int Index) const { return FInfoRows.at(std::size_t(Index)); }
    const MyAnsiString& GetCurveInfoText() const { return FCurveInfoText; }
    const MyAnsiString& GetProposalText() const { return FProposalText; }

    // The set-point page.
    void SetNoOfSetPoints(std::int32_t N); // kept within 2..16001

    // Buttons and caption.
    TWizardPage GetPage() const { return FPage; }
    const MyAnsiString& GetCaption() const { return FCaption; }
    const MyAnsiString& GetNextCaption() const { return FNextCaption; }
    bool GetBackEnabled() const { return FBackEnabled; }
    // "Next >" or "Finish": true when the dialog closes with OK (never once
    // the drive went).
    bool Next();
    void Back();
    // The length the generator check gets: "ProposalCurveLength" of the
    // curve information, else 501.
    std::int32_t GetProposalLength() const;

    // The choices after OK.
    TCurveWizard* GetActualWizard() const;
    const MyAnsiString& GetCurveName() const { return FCurveName; }
    std::int32_t GetCurveID() const { return FCurveID; }
    std::int32_t GetNoOfSetPoints() const { return FNoOfSetPoints; }
    std::int32_t GetXYDimCode() const;
    std::int32_t GetXDimUUID() const;
    std::int32_t GetYDimUUID() const;

private:
    void LetGoOfDrive();

    TDriveHandle FDrive;
    MyAnsiString FDriveShown; // the drive as the project window shows it
    MyAnsiString FInitialName; // the curve's name when the flow was prepared
    bool FIsNewCurve = false;
    bool FIsJoinCurve = false;
    bool CheckNameAndID() const;
    MyAnsiString FreeName(const MyAnsiString& Base) const;
    std::int32_t FreeID() const;
    void EnableButtons();
    void UpdateInfoValues();
    bool CheckData();
    bool IsManualSelected() const;
    MyAnsiString SIToText(std::int32_t UUID, double SI) const;
    MyAnsiString UnitCaption(std::int32_t UUID) const;

    const TCurveUnits* FUnits = nullptr;
    TSLDictionary* FCurveInfo = nullptr;
    TWizardPage FPage = TWizardPage::wpCurveType;
    int FTypeIndex = -1;
    MyAnsiString FXDimCaption, FYDimCaption;
    std::vector<TCurveWizard*> FWizards;
    int FWizardIndex = -1;
    std::array<TWizardRow, RowCount> FParRows;
    std::array<TWizardRow, RowCount> FInfoRows;
    MyAnsiString FCurveName;
    std::int32_t FCurveID = 1;
    std::int32_t FIDLimit = 100;
    MyAnsiString FIDLabel;
    bool FFileVisible = false;
    bool FWizardListEnabled = true;
    MyAnsiString FCurveInfoText, FProposalText;
    std::int32_t FNoOfSetPoints = MinSetPoints;
    MyAnsiString FCaption, FNextCaption;
    bool FBackEnabled = false;
};

} // namespace vo
