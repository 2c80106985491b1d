/*
 * Confirms a reset of the parameters and reports which instances it should cover. The controls are
 * the only store of the choice: Choice reads them afresh on each call, and a click on a box passes
 * such a snapshot through DefParsBoxChecked to set a radio button. AllInstancesOnly can be called
 * at any time, but has to come before the dialog is run if it is to limit that run. Closing the
 * dialog changes nothing by itself; the caller acts on the accepted result.
 */
#include "parameters/gui/DefParsForm.h"

#include "kernel/gui/QtViews.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace vo {

namespace {

QWidget* Warning(QWidget* Parent, const char* Text) {
    auto* row = new QWidget(Parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* picture = new QLabel(row);
    picture->setPixmap(row->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    auto* text = new QLabel(Text, row);
    text->setWordWrap(true);
    layout->addWidget(picture);
    layout->addWidget(text, 1);
    return row;
}

} // namespace

TDefParsForm::TDefParsForm(QWidget* AParent) : QDialog(AParent) {
    setObjectName("DefParsForm");
    setWindowTitle("Default Parameter Procedure");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Warning(this, "The Default Parameters Procedure will delete the actual parameter settings and set the "
                                    "controller to the factory settings. It is recommended to  save the configuration "
                                    "before start the procedure!   "));
    auto* select = new QLabel("If you have decided to continue anyway please select the instances that have to be defaulted! ", this);
    select->setWordWrap(true);
    layout->addWidget(select);
    AllInstancesRB = new QRadioButton("All Instances", this);
    SelectedInstRB = new QRadioButton("Selected Instances", this);
    // Both radio buttons have the dialog as parent, so Qt treats them as one exclusive group:
    // checking one clears the other, here and in the methods below.
    AllInstancesRB->setChecked(true);
    layout->addWidget(AllInstancesRB);
    layout->addWidget(SelectedInstRB);
    OSSoftwareCB = new QCheckBox("OS Software", this);
    MCSoftwareCB = new QCheckBox("MC Software", this);
    IntfSoftwareCB = new QCheckBox("INTF Software", this);
    AppSoftwareCB = new QCheckBox("APP Software", this);
    for (QCheckBox* b : {OSSoftwareCB, MCSoftwareCB, IntfSoftwareCB, AppSoftwareCB}) {
        layout->addWidget(b);
        // clicked is emitted for the user's clicks but not for setChecked, so code that sets a box
        // does not run the handler. b is captured by value because the loop variable is gone when
        // the click comes.
        connect(b, &QCheckBox::clicked, this, [this, b] { OSSoftwareCBClick(b); });
    }
    layout->addWidget(Warning(this, "The firmware will be stopped at the beginning of the Default Parameters procedure! "));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Button2 = new QPushButton("Continue", this);
    Button1 = new QPushButton("Cancel", this);
    buttons->addWidget(Button2);
    buttons->addWidget(Button1);
    layout->addLayout(buttons);
    // Continue erases the drive's settings: Return takes Cancel, which
    // keeps them (Qt would take the first button).
    Button2->setAutoDefault(false);
    Button1->setDefault(true);
    connect(Button2, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    KeepTitleWhole(*this);
}

// Unticking leaves the radio buttons alone, so "Selected Instances" can stay chosen with no box
// ticked.
void TDefParsForm::OSSoftwareCBClick(QCheckBox* Box) {
    if (!Box->isChecked())
        return;
    TDefParsChoice c = Choice();
    DefParsBoxChecked(c);
    // Only this field is copied back; whatever else the call may change in c is dropped.
    SelectedInstRB->setChecked(c.SelectedInstances);
}

TDefParsChoice TDefParsForm::Choice() const {
    TDefParsChoice c;
    c.AllInstances = AllInstancesRB->isChecked();
    c.SelectedInstances = SelectedInstRB->isChecked();
    c.OS = OSSoftwareCB->isChecked();
    c.MC = MCSoftwareCB->isChecked();
    c.INTF = IntfSoftwareCB->isChecked();
    c.APP = AppSoftwareCB->isChecked();
    return c;
}

// True checks "All Instances" first, because disabling a control does not change its state. For
// the same reason ticked boxes keep their ticks and Choice still reports them. False only enables
// the controls and leaves "All Instances" checked.
void TDefParsForm::AllInstancesOnly(bool Value) {
    if (Value)
        AllInstancesRB->setChecked(true);
    for (QWidget* w : std::initializer_list<QWidget*>{SelectedInstRB, OSSoftwareCB, MCSoftwareCB, IntfSoftwareCB, AppSoftwareCB})
        w->setEnabled(!Value);
}

} // namespace vo
