/*
 * Lets the user pick a network interface and a drive group, and carries the choice over to the
 * next run through the LoginConfig settings. UpdateAdapterList must run before the dialog is of
 * use: it fills the list and, on the first filling that finds an interface, restores the stored
 * choice. Continue copies the controls into the fields and then into the settings. The combo box
 * and FAdapterInfoList are filled in the same order, so one index serves both.
 */
#include "shell/gui/Adapter.h"
#include "storagelib/ViewSettingKeys.h"

#include "kernel/gui/QtText.h"
#include "storagelib/PrgRegs.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace vo {

namespace {

// Gives nullptr when the registry has no data, or when the entry is missing or is not a
// dictionary; callers must check.
TSLDictionary* LoginConfig() {
    TSLDictionary* root = LoginConfigRegistry().GetRegData();
    return root ? dynamic_cast<TSLDictionary*>(root->FindObjWithName("LoginConfig")) : nullptr;
}

// Sets the value in place only when the entry already is a number. An entry of another type is
// removed first and then added: a GroupNumber stored as a string is replaced by a number. May
// throw; Button1Click catches it.
void StoreInt(const char* Name, int32_t Value) {
    TProgramRegistry& r = LoginConfigRegistry();
    const MyAnsiString path = MyAnsiString("LoginConfig\\") + Name;
    TSLDictionary* d = LoginConfig();
    if (d && dynamic_cast<TSLNumber*>(d->FindObjWithName(Name)))
        r.SetIntKey(path, Value);
    else {
        if (d && d->FindObjWithName(Name))
            r.RemoveObject(path);
        // Also reached when the LoginConfig dictionary itself was not found.
        r.AddIntKey(path, Value);
    }
}

// The same steps as StoreInt, with TSLString as the type that may be set in place.
void StoreStr(const char* Name, const MyAnsiString& Value) {
    TProgramRegistry& r = LoginConfigRegistry();
    const MyAnsiString path = MyAnsiString("LoginConfig\\") + Name;
    TSLDictionary* d = LoginConfig();
    if (d && dynamic_cast<TSLString*>(d->FindObjWithName(Name)))
        r.SetStrKey(path, Value);
    else {
        if (d && d->FindObjWithName(Name))
            r.RemoveObject(path);
        r.AddStrKey(path, Value);
    }
}

} // namespace

TAdapterForm::TAdapterForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("AdapterForm");
    setWindowTitle("Choose the Interface");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Network interface:", this));
    AdapterCbo = new QComboBox(this);
    AdapterCbo->setObjectName("AdapterCbo");
    AdapterCbo->setMinimumWidth(320);
    layout->addWidget(AdapterCbo);
    auto* groups = new QGroupBox("Drive group", this);
    auto* grid = new QGridLayout(groups);
    AllGroupsRadio = new QRadioButton("All Groups", groups);
    AllGroupsRadio->setObjectName("AllGroupsRadio");
    OnlyOneRadio = new QRadioButton("Group Number.:", groups);
    OnlyOneRadio->setObjectName("OnlyOneRadio");
    GroupNumberSpin = new QSpinBox(groups);
    GroupNumberSpin->setObjectName("GroupNumberSpin");
    // The spin box clamps what it is given: a stored 70000 is shown as 65534.
    GroupNumberSpin->setRange(0, 65534);
    grid->addWidget(AllGroupsRadio, 0, 0);
    grid->addWidget(OnlyOneRadio, 1, 0);
    grid->addWidget(GroupNumberSpin, 1, 1);
    layout->addWidget(groups);
    auto* buttons = new QHBoxLayout;
    Button1 = new QPushButton("Continue", this);
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    Button2 = new QPushButton("Cancel", this);
    Button2->setObjectName("Button2");
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    layout->addLayout(buttons);
    AllGroupsRadio->setChecked(true);
    // The choice is taken over before accept ends the dialog, so the caller finds the fields
    // already set.
    connect(Button1, &QPushButton::clicked, this, [this] {
        Button1Click();
        accept();
    });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

int TAdapterForm::GetInterfaceCount() const {
    return AdapterCbo->count();
}

// The result points into FAdapterInfoList and is valid only until the list is reread or replaced.
// The upper bound matters because SetAdapterInfoList can change the list without refilling the
// combo box.
const TAdapterInfo* TAdapterForm::SelectedAdapter() const {
    const int i = AdapterCbo->currentIndex();
    if (i < 0 || i >= static_cast<int>(FAdapterInfoList.size()))
        return nullptr;
    return &FAdapterInfoList[static_cast<std::size_t>(i)];
}

void TAdapterForm::UpdateAdapterList() {
    // Read before the list is cleared, which loses the current text.
    const QString remembered = AdapterCbo->currentText();
    MyAnsiString error;
    Get_AdaptersInfo(error, FAdapterInfoList);
    AdapterCbo->clear();
    for (const TAdapterInfo& a : FAdapterInfoList)
        AdapterCbo->addItem(ToQt(a.FCaption));
    // Each reread starts again from all groups and number 0; only the first filling puts stored
    // values over this.
    AllGroupsRadio->setChecked(true);
    GroupNumberSpin->setValue(0);
    // With no interface the method returns before FirstShow is touched, so the stored choice is
    // still restored once a later call finds one.
    if (AdapterCbo->count() == 0) {
        AdapterCbo->setCurrentIndex(-1);
        AdapterCbo->setEnabled(false);
        return;
    }
    if (FirstShow) {
        FirstShow = false;
        TSLDictionary* d = LoginConfig();
        MyAnsiString name;
        if (auto* s = d ? dynamic_cast<TSLString*>(d->FindObjWithName(ViewKeys::InterfaceName.Name)) : nullptr)
            name = s->GetStringValue();
        // An interface that is no longer present gives -1 and the first entry is taken instead.
        const int at = name.empty() ? -1 : AdapterCbo->findText(ToQt(name), Qt::MatchExactly);
        AdapterCbo->setCurrentIndex(at >= 0 ? at : 0);
        // Takes the name really selected, which differs from the stored one after such a fallback.
        FInterfaceName = FromQt(AdapterCbo->currentText());
        // Only the value 1 selects the single group; a missing entry, another type or another
        // number leaves all groups chosen.
        if (auto* n = d ? dynamic_cast<TSLNumber*>(d->FindObjWithName(ViewKeys::GroupSelEnabled.Name)) : nullptr)
            if (n->GetLongintValue() == 1)
                OnlyOneRadio->setChecked(true);
        if (auto* n = d ? dynamic_cast<TSLNumber*>(d->FindObjWithName(ViewKeys::GroupNumber.Name)) : nullptr) {
            FGroupNumber = static_cast<int>(n->GetLongintValue());
            GroupNumberSpin->setValue(FGroupNumber);
        }
        // A single interface stays selected, but the box is disabled as there is nothing to
        // choose.
        AdapterCbo->setEnabled(AdapterCbo->count() > 1);
        return;
    }
    // The selection is found again by its text because positions can shift: when the first of two
    // interfaces disappears, the second moves from index 1 to 0.
    const int at = AdapterCbo->findText(remembered, Qt::MatchExactly);
    AdapterCbo->setCurrentIndex(at >= 0 ? at : 0);
    AdapterCbo->setEnabled(AdapterCbo->count() > 1);
}

// The fields are set before anything is stored, so they hold the choice even when storing fails.
void TAdapterForm::Button1Click() {
    FInterfaceName = FromQt(AdapterCbo->currentText());
    FGroupSelActive = OnlyOneRadio->isChecked() ? 1 : 0;
    FGroupNumber = GroupNumberSpin->value();
    try {
        // Stored one after another: an exception at one entry skips those after it.
        StoreStr(ViewKeys::InterfaceName.Name, FInterfaceName);
        StoreInt(ViewKeys::GroupSelEnabled.Name, FGroupSelActive);
        StoreInt(ViewKeys::GroupNumber.Name, FGroupNumber);
    } catch (const std::exception&) {
        // the settings keep their old values; the discovery goes on
    }
}

} // namespace vo
