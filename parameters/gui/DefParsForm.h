#pragma once
// "Default Parameter Procedure": confirms resetting the drive's parameters
// to the factory settings and lets the user choose the firmware instances
// (parameters/DefPars.h). Keeps the last choice between uses.
#include "parameters/DefPars.h"

#include <QDialog>

class QCheckBox;
class QPushButton;
class QRadioButton;

namespace vo {

class TDefParsForm : public QDialog {
public:
    explicit TDefParsForm(QWidget* AParent = nullptr);

    // The choice as the controls hold it.
    TDefParsChoice Choice() const;
    // States 16 and 17: all instances only.
    void AllInstancesOnly(bool Value);

    QRadioButton* AllInstancesRB;
    QRadioButton* SelectedInstRB;
    QCheckBox* OSSoftwareCB;
    QCheckBox* MCSoftwareCB;
    QCheckBox* IntfSoftwareCB;
    QCheckBox* AppSoftwareCB;
    QPushButton* Button2; // "Continue"
    QPushButton* Button1; // "Cancel"

private:
    void OSSoftwareCBClick(QCheckBox* Box);
};

} // namespace vo
