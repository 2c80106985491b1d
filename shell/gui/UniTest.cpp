/*
 * Lays out a small dialog on a three-column grid and connects its two buttons; loading asks the
 * shell services for a file and ends in the same handler that the refresh button calls.
 */
#include "shell/gui/UniTest.h"

#include "kernel/ShellServices.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vo {

TUnitTestForm::TUnitTestForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("UnitTestForm");
    setWindowTitle("Unit Test");
    CbBaseUnits = new QComboBox(this);
    CbInpUnit = new QComboBox(this);
    CbOutUnit = new QComboBox(this);
    EdInpVal = new QLineEdit("1.0", this);
    EdOutVal = new QLineEdit(this);
    BtRefresh = new QPushButton("Refresh", this);
    BtLoad = new QPushButton("Load ...", this);
    // Constructed on the dialog, the grid becomes its layout, and the widgets are the dialog's
    // children, so nothing here needs deleting.
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Base Unit:", this), 0, 0);
    // Spans columns 1 and 2 to line up with the value and unit fields below.
    grid->addWidget(CbBaseUnits, 0, 1, 1, 2);
    grid->addWidget(new QLabel("Input:", this), 1, 0);
    grid->addWidget(EdInpVal, 1, 1);
    grid->addWidget(CbInpUnit, 1, 2);
    grid->addWidget(new QLabel("Output:", this), 2, 0);
    grid->addWidget(EdOutVal, 2, 1);
    grid->addWidget(CbOutUnit, 2, 2);
    grid->addWidget(BtRefresh, 3, 1);
    grid->addWidget(BtLoad, 3, 2);
    connect(BtRefresh, &QPushButton::clicked, this, [this] { BtRefreshClick(); });
    connect(BtLoad, &QPushButton::clicked, this, [this] { BtLoadClick(); });
}

void TUnitTestForm::BtLoadClick() {
    TOpenDialogRequest r;
    r.Filter = "Storage Configuration File (*.stx)|*.stx";
    r.DefaultExt = "stx";
    ShellServices().OpenDialog(r);
    BtRefreshClick();
}

} // namespace vo
