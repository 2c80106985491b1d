/*
 * Builds the wizard's dialog and moves the user through the steps kept by FWizard. Init hands
 * FWizard the start parameter, showing the form starts it, and UpdateInfo copies the current step
 * into the widgets. The "<" and ">" buttons trigger actions that move FWizard and refresh the
 * display, while Apply passes the entered text on without changing the step. Each of these three
 * handlers first asks ClosedForLostDrive, so none of them works on a service that is gone. Init
 * has to come before the form is shown.
 */
#include "parameters/gui/ParWizardForm.h"

#include "kernel/UserPrompt.h"
#include "kernel/gui/QtText.h"
#include "platform/Cp1252.h"
#include "parameters/ParView2.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vo {

TParWizardForm::TParWizardForm(QWidget* AParent) : QDialog(AParent) {
    setObjectName("ParWizardForm");
    setWindowTitle("ParWizardForm");
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    NameEdit = new QLineEdit(this);
    NameEdit->setReadOnly(true);
    PathMemo = new QPlainTextEdit(this);
    PathMemo->setReadOnly(true);
    PathMemo->setMaximumHeight(48);
    DescriptionMemo = new QPlainTextEdit(this);
    DescriptionMemo->setReadOnly(true);
    ValueEdit = new QLineEdit(this);
    ValueEdit->setObjectName("ValueEdit");
    ValueComboBox = new QComboBox(this);
    ValueComboBox->setObjectName("ValueComboBox");
    UnitLabel = new QLabel(this);
    ApplyChanges = new QPushButton("Apply", this);
    // Push buttons in a dialog are auto-default. With this off here and for the two step buttons,
    // OK is the only one left for Return to press.
    ApplyChanges->setAutoDefault(false);
    grid->addWidget(new QLabel("Name:", this), 0, 0);
    grid->addWidget(NameEdit, 0, 1, 1, 3);
    grid->addWidget(new QLabel("Path:", this), 1, 0);
    grid->addWidget(PathMemo, 1, 1, 1, 3);
    grid->addWidget(new QLabel("Description:", this), 2, 0);
    grid->addWidget(DescriptionMemo, 2, 1, 1, 3);
    grid->addWidget(new QLabel("Value:", this), 3, 0);
    auto* value = new QHBoxLayout;
    value->addWidget(ValueEdit, 1);
    value->addWidget(ValueComboBox, 1);
    grid->addLayout(value, 3, 1);
    grid->addWidget(UnitLabel, 3, 2);
    grid->addWidget(ApplyChanges, 3, 3);
    layout->addLayout(grid);

    BackwardAct = new QAction("<", this);
    ForwardAct = new QAction(">", this);
    auto* bottom = new QHBoxLayout;
    Backward = new QPushButton("<", this);
    Forward = new QPushButton(">", this);
    Button1 = new QPushButton("OK", this);
    for (QPushButton* b : {Backward, Forward}) b->setAutoDefault(false);
    bottom->addWidget(Backward);
    bottom->addWidget(Forward);
    bottom->addStretch(1);
    bottom->addWidget(Button1);
    layout->addLayout(bottom);
    ValueComboBox->hide();

    // Clicks go from button to action, and UpdateActions carries the enabled state back from
    // action to button, so the two stay in step.
    connect(Backward, &QPushButton::clicked, BackwardAct, &QAction::trigger);
    connect(Forward, &QPushButton::clicked, ForwardAct, &QAction::trigger);
    connect(BackwardAct, &QAction::triggered, this, [this] {
        if (ClosedForLostDrive())
            return;
        FWizard.Backward();
        UpdateInfo();
    });
    connect(ForwardAct, &QAction::triggered, this, [this] {
        if (ClosedForLostDrive())
            return;
        FWizard.Forward();
        UpdateInfo();
    });
    connect(ApplyChanges, &QPushButton::clicked, this, [this] {
        if (ClosedForLostDrive())
            return;
        // Both texts are passed whichever editor is shown. ValueEdit keeps an earlier step's text
        // while the list is shown, whereas the combo box is empty when the step has no list.
        FWizard.Apply(Utf8ToCp1252Kept(ValueEdit->text().toStdString()), FromQt(ValueComboBox->currentText()));
    });
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    // Closed as soon as its drive is logged out.
    FWizard.OnServiceGone = [this] {
        if (isVisible())
            ClosedForLostDrive();
    };
}

void TParWizardForm::Init(TParameter& StartPar, TParameterService& ParameterService, std::uint8_t Permission,
                          TParViewModel* ParView) {
    FWizard.Init(StartPar, ParameterService, Permission, ParView);
}

void TParWizardForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Start runs on each show and must precede UpdateInfo, which reads the step it sets.
    FWizard.Start();
    UpdateInfo();
}

void TParWizardForm::UpdateInfo() {
    const TWizardStepInfo info = FWizard.Info();
    NameEdit->setText(ToQt(info.Name));
    PathMemo->setPlainText(ToQt(info.Path));
    DescriptionMemo->setPlainText(ToQt(info.Description));
    ValueComboBox->clear();
    ValueComboBox->setVisible(info.ListShown);
    ValueEdit->setVisible(!info.ListShown);
    UnitLabel->setVisible(!info.ListShown);
    if (info.ListShown) {
        for (const MyAnsiString& item : info.Items) ValueComboBox->addItem(ToQt(item));
        // An index of -1 leaves the box without a selection.
        ValueComboBox->setCurrentIndex(info.ItemIndex);
    } else {
        ValueEdit->setText(ToQt(info.Value));
        UnitLabel->setText(ToQt(info.Unit));
    }
    UpdateActions();
}

bool TParWizardForm::ClosedForLostDrive() {
    if (!FWizard.ServiceGone())
        return false;
    // Once rejected the form is hidden, so a further call still stops its caller but gives no
    // second notice.
    if (!isVisible())
        return true; // closed and told already
    // The form is hidden before the notice appears, so a call arriving while the notice is up ends
    // at the visibility test above.
    reject();
    ShowErrorNotice("The parameter wizard closes: its drive was logged out while it was open, so its values can "
                    "no longer be shown or written.");
    return true;
}

void TParWizardForm::UpdateActions() {
    ForwardAct->setEnabled(FWizard.ForwardEnabled());
    BackwardAct->setEnabled(FWizard.BackwardEnabled());
    Forward->setEnabled(ForwardAct->isEnabled());
    Backward->setEnabled(BackwardAct->isEnabled());
}

} // namespace vo
