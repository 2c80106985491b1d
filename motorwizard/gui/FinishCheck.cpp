/*
 * Lets the user decide, parameter by parameter, whether the wizard's value replaces the actual
 * one. The constructor builds the widgets, Init sets the translated texts and fills the list from
 * FRows, and Button3Click carries the check marks back and applies them. List and FRows are
 * matched by index alone, so the list must keep the order Init gave it: no sorting, inserting or
 * removing. Until Ok is clicked the marks live only in the list, and Cancel leaves FRows as Init
 * filled it.
 */
#include "motorwizard/gui/FinishCheck.h"

#include <algorithm>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "kernel/LanguageMan.h"
#include "kernel/gui/QtText.h"
#include "motorwizard/gui/WizTexts.h"

namespace vo {

namespace {
// The least widths of the columns before the path.
constexpr int FinishCheckColumnWidths[4] = {200, 80, 100, 100};
} // namespace

// Most captions set here hold only until Init replaces them with translated ones. "Ok" and the
// headings "Parameter", "UPID" and "Parameter Path" stay as they are.
TFinishChkForm::TFinishChkForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("FinishChkForm");
    resize(758, 639);
    auto* main = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    InfoTextLabel = new QLabel(this);
    InfoTextLabel->setObjectName("InfoTextLabel");
    InfoTextLabel->setWordWrap(true);
    top->addWidget(InfoTextLabel, 1);
    auto* legend = new QWidget(this);
    legend->setObjectName("LegendPanel");
    auto* lv = new QVBoxLayout(legend);
    SelectedChkBox = new QCheckBox(legend);
    SelectedChkBox->setObjectName("SelectedChkBox");
    SelectedChkBox->setChecked(true);
    NotSelectedChkBox = new QCheckBox(legend);
    NotSelectedChkBox->setObjectName("NotSelectedChkBox");
    lv->addWidget(SelectedChkBox);
    lv->addWidget(NotSelectedChkBox);
    // The two boxes only explain what a checked and an unchecked row mean; disabled, they cannot
    // be clicked.
    legend->setEnabled(false);
    top->addWidget(legend);
    main->addLayout(top);

    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName("ListView1");
    ListView1->setRootIsDecorated(false);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setColumnCount(5);
    ListView1->setHeaderLabels({"Parameter", "UPID", "Actual Value", "Wizard Value", "Parameter Path"});
    for (int c = 0; c < 4; ++c) ListView1->setColumnWidth(c, FinishCheckColumnWidths[c]);
    main->addWidget(ListView1, 1);

    auto* bottom = new QHBoxLayout;
    auto button = [&](const char* Name, const char* Text) {
        auto* b = new QPushButton(Text, this);
        b->setObjectName(Name);
        // In a dialog, Enter would otherwise press an auto-default button and could apply or
        // discard the choice unintended.
        b->setAutoDefault(false);
        bottom->addWidget(b);
        return b;
    };
    SelectAllBtn = button("SelectAllBtn", "Set All");
    DeselectAllBtn = button("DeselectAllBtn", "Clear All");
    bottom->addStretch();
    Button3 = button("Button3", "Ok");
    CancelBtn = button("CancelBtn", "Cancel");
    main->addLayout(bottom);
    connect(SelectAllBtn, &QPushButton::clicked, this, [this] { SelectAllBtnClick(); });
    connect(DeselectAllBtn, &QPushButton::clicked, this, [this] { DeselectAllBtnClick(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Can be called again: the list is cleared before it is filled from the new rows.
void TFinishChkForm::Init(const TMotWizManager& Manager) {
    setWindowTitle(Lang("ChangeCheckCaption"));
    NotSelectedChkBox->setText("=  " + Lang("Keep_Actual_Value"));
    SelectedChkBox->setText("=  " + Lang("Take_Recommended_Value"));
    CancelBtn->setText(Lang("Cancel"));
    SelectAllBtn->setText(Lang("Select_All"));
    DeselectAllBtn->setText(Lang("Deselect_All"));
    ListView1->headerItem()->setText(2, Lang("Actual_Value"));
    ListView1->headerItem()->setText(3, Lang("Recommended_Value"));
    InfoTextLabel->setText(Lang("WizardChangeInfo"));
    ListView1->clear();
    FRows.Init(Manager);
    for (const TFinishCheckRow& r : FRows.Rows()) {
        auto* item = new QTreeWidgetItem(
            ListView1, QStringList{ToQt(r.Caption), ToQt(r.UPIDText), ToQt(r.ActualValue), ToQt(r.WizardValue), ToQt(r.Path)});
        // Rows start checked, so Ok without further clicks takes all recommended values.
        item->setCheckState(0, Qt::Checked);
        item->setToolTip(0, ToQt(r.Path));
    }
    // The columns widen to their longest entry (a value such as "Sin/Cos
    // Encoder" or "Raw Data Value: 99" is read in full, not cut off); the
    // path column takes the rest.
    const QAbstractItemView& view = *ListView1;
    // Goes through the base class reference because QTreeView declares sizeHintForColumn
    // protected. The "Actual Value" column, at least 100 wide, grows to 140 for an entry needing
    // 140 and stays at 100 for one needing 60.
    for (int c = 0; c < 4; ++c)
        ListView1->setColumnWidth(c, std::max(FinishCheckColumnWidths[c], view.sizeHintForColumn(c)));
}

void TFinishChkForm::SelectAllBtnClick() {
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) ListView1->topLevelItem(i)->setCheckState(0, Qt::Checked);
}

void TFinishChkForm::DeselectAllBtnClick() {
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) ListView1->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
}

// Copies the marks before Apply() reads them; the loop ends at the shorter of the two lists. The
// dialog closes only after Apply() has returned, so an exception from it leaves the dialog open.
void TFinishChkForm::Button3Click() {
    for (int i = 0; i < ListView1->topLevelItemCount() && i < FRows.GetRowCount(); ++i)
        FRows.GetRow(i).Checked = ListView1->topLevelItem(i)->checkState(0) == Qt::Checked;
    FRows.Apply();
    accept();
}

} // namespace vo
