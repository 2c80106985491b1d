#pragma once
// The unit test form ("Unit Test"), a developer's frame for trying unit
// conversions: base unit, input and output unit with their values. Only
// "Load ..." acts: it asks for a storage configuration file, which is not
// read yet.
#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace vo {

class TUnitTestForm : public QDialog {
public:
    explicit TUnitTestForm(QWidget* Parent = nullptr);

    QComboBox* CbBaseUnits;
    QComboBox* CbInpUnit;
    QComboBox* CbOutUnit;
    QLineEdit* EdInpVal; // "1.0"
    QLineEdit* EdOutVal;
    QPushButton* BtRefresh; // "Refresh"
    QPushButton* BtLoad; // "Load ..."

    void BtLoadClick();
    void BtRefreshClick() {}
};

} // namespace vo
