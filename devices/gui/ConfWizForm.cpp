/*
 * Shows three dependent drop-down lists over a wizard model that the caller owns and that must
 * outlive the dialog. A user's choice goes to the model first; after a new controller the
 * interface and application lists are read back from it, since they depend on the controller.
 * FFilling is raised while code fills the lists, so that the change signals this causes are not
 * taken for choices of the user.
 */
#include "devices/gui/ConfWizForm.h"

#include "devices/ConfWiz.h"
#include "kernel/UserPrompt.h"
#include "platform/Cp1252.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace vo {

namespace {
QString Qt8(const MyAnsiString& S) {
    return QString::fromStdString(Cp1252ToUtf8(S));
}
} // namespace

TConfWizardForm::TConfWizardForm(TConfWizard& AWizard, QWidget* Parent) : QDialog(Parent), FWizard(AWizard) {
    setWindowTitle("Create Configuration Offline");
    auto* layout = new QVBoxLayout(this);
    // Ties the dialog to the layout's size hint, so the user can't resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* form = new QFormLayout;
    ControllersCbo = new QComboBox(this);
    InterfaceCbo = new QComboBox(this);
    ApplicationCbo = new QComboBox(this);
    for (QComboBox* c : {ControllersCbo, InterfaceCbo, ApplicationCbo})
        c->setMinimumWidth(240);
    form->addRow("Controller:", ControllersCbo);
    form->addRow("Interface:", InterfaceCbo);
    form->addRow("Application:", ApplicationCbo);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    Button2 = new QPushButton("OK", this);
    Button1 = new QPushButton("Cancel", this);
    Button2->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(Button2);
    buttons->addWidget(Button1);
    layout->addLayout(buttons);
    connect(ControllersCbo, &QComboBox::currentIndexChanged, this, [this](int I) { ControllersCboChange(I); });
    connect(InterfaceCbo, &QComboBox::currentIndexChanged, this, [this](int I) {
        if (!FFilling)
            FWizard.SelectInterface(I);
    });
    connect(ApplicationCbo, &QComboBox::currentIndexChanged, this, [this](int I) {
        if (!FFilling)
            FWizard.SelectApplication(I);
    });
    connect(Button2, &QPushButton::clicked, this, [this] { Button1Click(true); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(false); });
    Refresh();
}

void TConfWizardForm::Refresh() {
    FFilling = true;
    ControllersCbo->clear();
    for (const auto& name : FWizard.Controllers())
        ControllersCbo->addItem(Qt8(name));
    // Still under FFilling, so ControllersCboChange returns at once and the model is not told its
    // own index; FillLists is therefore called by hand below.
    ControllersCbo->setCurrentIndex(FWizard.ControllerIndex());
    FFilling = false;
    FillLists();
}

void TConfWizardForm::ControllersCboChange(int Index) {
    // A combo box reports -1 when it has no current item, which is no controller to select.
    if (FFilling || Index < 0)
        return;
    FWizard.SelectController(Index);
    FillLists();
}

void TConfWizardForm::FillLists() {
    FFilling = true;
    // Adding the first item to an empty combo box makes index 0 current and emits the signal.
    // Without FFilling, a model index of 2 would be overwritten by 0 before it is restored here.
    auto fill = [](QComboBox* Cbo, const std::vector<MyAnsiString>& Items, bool Enabled, int Selected) {
        Cbo->clear();
        for (const auto& s : Items)
            Cbo->addItem(Qt8(s));
        Cbo->setEnabled(Enabled);
        Cbo->setCurrentIndex(Selected);
    };
    fill(InterfaceCbo, FWizard.Interfaces(), FWizard.InterfacesEnabled(), FWizard.InterfaceIndex());
    fill(ApplicationCbo, FWizard.Applications(), FWizard.ApplicationsEnabled(), FWizard.ApplicationIndex());
    FFilling = false;
}

void TConfWizardForm::Button1Click(bool Ok) {
    try {
        FWizard.BuildNames();
    } catch (const std::exception& e) {
        // The message appears after Cancel as well, but then the dialog still closes as rejected.
        ShowErrorMessage(ExplainedText(e));
        if (Ok)
            return; // stays open: another choice may fit
    }
    done(Ok ? QDialog::Accepted : QDialog::Rejected);
}

} // namespace vo
