#pragma once
// The curve creation dialog (TWizardForm): four pages (curve type, curve
// settings, calculated curve data, number of set points) bound to the
// creation flow (WizardFlow.h), which holds every rule; the form shows the
// flow and hands the user's input to it.
#include "curves/ocCurSrv.h"

#include <QDialog>

#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;

namespace vo {

class TWizardFlow;

class TWizardForm : public QDialog, public TCurveCreationDialog {
public:
    explicit TWizardForm(QWidget* Parent = nullptr);

    // Shows the prepared flow modally; mrOk only through Finish.
    TModalResult ShowModal(TWizardFlow& Flow) override;
    // Binds the flow without showing (ShowModal does this first).
    void Bind(TWizardFlow& Flow);
    // The widgets from the flow.
    void Refresh();
    // Moves the dialog to the centre of the active window (else of the
    // screen); ShowModal does this each time.
    void PlaceCentred();

    QStackedWidget* WizardPgc;
    QComboBox* CurveTypeCbo;
    QLabel* XDimLbl;
    QLabel* YDimLbl;
    QLabel* CurveTypeImage;
    QLineEdit* CurveNameEdt;
    QComboBox* WizardTypeCbo;
    std::array<QLabel*, 7> ParLbl;
    std::array<QLineEdit*, 7> ParEdt;
    std::array<QLabel*, 7> ParUnitLbl;
    QLabel* CurveIDLbl;
    QSpinBox* CurveIDEdt;
    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* Button1;
    QLabel* CurveInfoLbl;
    std::array<QLabel*, 7> InfoLbl;
    std::array<QLineEdit*, 7> InfoEdt;
    std::array<QLabel*, 7> InfoUnitLbl;
    QLabel* NoOfSetPointsProposalLbl;
    QSpinBox* NoOfSetPointsEdt;
    QPushButton* NextBtn;
    QPushButton* BackBtn;
    QPushButton* CancelBtn;

protected:
    void keyPressEvent(QKeyEvent* Event) override;

private:
    // The user's input into the flow.
    void Store();
    void NextClick();
    void BackClick();
    void BrowseClick();

    TWizardFlow* FFlow = nullptr;
    bool FFilling = false;
};

} // namespace vo
