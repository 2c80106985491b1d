#pragma once
// The parameter wizard's dialog: one step at a time with "<" and ">", its
// name, path, description and value (or choices), and "Apply" that writes
// the value through the parameter view. The steps are TParWizard's
// (parameters/ParWizard.h).
#include "parameters/ParWizard.h"

#include <QDialog>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vo {

class TParWizardForm : public QDialog {
public:
    explicit TParWizardForm(QWidget* AParent = nullptr);

    // The start parameter, its service, the view's user mask and the view
    // (its model writes the values); then show the form modally.
    void Init(TParameter& StartPar, TParameterService& ParameterService, std::uint8_t Permission, TParViewModel* ParView);

    const TParWizard& Wizard() const noexcept { return FWizard; }
    // Shows the current step.
    void UpdateInfo();

    QLineEdit* NameEdit;
    QPlainTextEdit* PathMemo;
    QPlainTextEdit* DescriptionMemo;
    QLineEdit* ValueEdit;
    QComboBox* ValueComboBox;
    QLabel* UnitLabel;
    QPushButton* ApplyChanges;
    QAction* BackwardAct;
    QAction* ForwardAct;
    QPushButton* Backward;
    QPushButton* Forward;
    QPushButton* Button1; // "OK"

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void UpdateActions();
    // The drive was logged out while the form was open: told, and the form
    // closes. True then.
    bool ClosedForLostDrive();

    TParWizard FWizard;
};

} // namespace vo
