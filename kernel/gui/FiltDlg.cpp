/*
 * Edits one debug filter rule through three text fields and three radio buttons. The caller loads
 * the fields with ClearFields or Fill, runs the dialog and, once it was accepted, takes the rule
 * from Result. OK passes through OKClick, which parses the fields with Read and closes the dialog
 * only if that succeeds. Cancel rejects directly and leaves the stored result as it was.
 */
#include "kernel/gui/FiltDlg.h"

#include "kernel/UserPrompt.h"
#include "kernel/gui/QtText.h"
#include "platform/Exception.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vo {

TFilterDialog::TFilterDialog(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Debug Filter");
    auto* layout = new QVBoxLayout(this);
    // Edit refers to the member pointer itself, so the call stores the new field there. Label and
    // field start without a parent; adding the row to the dialog's layout makes the dialog own
    // them.
    auto row = [&](const char* Caption, QLineEdit*& Edit) {
        auto* h = new QHBoxLayout;
        auto* l = new QLabel(Caption);
        l->setMinimumWidth(100);
        h->addWidget(l);
        Edit = new QLineEdit;
        h->addWidget(Edit);
        layout->addLayout(h);
    };
    row("Filter Code", CodeEdit);
    row("Filter Mask", MaskEdit);
    row("Filter Description", DescriptionEdit);
    auto* group = new QGroupBox("Filter Action");
    auto* g = new QHBoxLayout(group);
    NoneRadio = new QRadioButton("None");
    AllowRadio = new QRadioButton("Allow");
    DenyRadio = new QRadioButton("Deny");
    // The group is exclusive: checking one button unchecks the others, so Fill and ClearFields set
    // just one.
    auto* buttons = new QButtonGroup(this);
    for (QRadioButton* r : {NoneRadio, AllowRadio, DenyRadio}) {
        g->addWidget(r);
        buttons->addButton(r);
    }
    layout->addWidget(group);
    auto* b = new QHBoxLayout;
    b->addStretch();
    OKButton = new QPushButton("OK");
    CancelButton = new QPushButton("Cancel");
    OKButton->setDefault(true);
    b->addWidget(OKButton);
    b->addWidget(CancelButton);
    layout->addLayout(b);
    connect(OKButton, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    ClearFields();
}

void TFilterDialog::ClearFields() {
    DescriptionEdit->setText("New Filter");
    CodeEdit->setText("0");
    MaskEdit->setText("0");
    NoneRadio->setChecked(true);
}

// An action other than faAllow or faDeny checks None.
void TFilterDialog::Fill(const TDebugFilter& Rule) {
    DescriptionEdit->setText(ToQt(Rule.FDescription));
    CodeEdit->setText(ToQt(FilterHex(Rule.FCode)));
    MaskEdit->setText(ToQt(FilterHex(Rule.FMask)));
    (Rule.FAction == faAllow      ? AllowRadio
         : Rule.FAction == faDeny ? DenyRadio
                                  : NoneRadio)
        ->setChecked(true);
}

TDebugFilter TFilterDialog::Read() const {
    TDebugFilter r;
    r.FCode = FilterParseHex(FromQt(CodeEdit->text()));
    r.FMask = FilterParseHex(FromQt(MaskEdit->text()));
    r.FAction = AllowRadio->isChecked() ? faAllow : DenyRadio->isChecked() ? faDeny
                                                                           : faNone;
    r.FDescription = FromQt(DescriptionEdit->text());
    return r;
}

void TFilterDialog::showEvent(QShowEvent* Event) {
    // Focus and selection are set at each showing, so typing at once replaces the description.
    QDialog::showEvent(Event);
    DescriptionEdit->setFocus();
    DescriptionEdit->selectAll();
}

void TFilterDialog::OKClick() {
    try {
        // Read finishes before the assignment, so when it raises, FResult keeps its former value
        // and accept() is not reached.
        FResult = Read();
    } catch (const Exception& e) {
        ShowErrorMessage(ExplainedText(e));
        return;
    }
    accept();
}

} // namespace vo
