#pragma once
// The motor wizard's check list (TFinishChkForm): one ticked row per changed
// wizard parameter with the drive's actual and the wizard's value; OK makes
// every ticked row take the recommendation, Cancel changes nothing.
//
// GUI thread only.
#include <QDialog>

#include "motorwizard/FinishCheck.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace vo {

class TMotWizManager;

class TFinishChkForm : public QDialog {
    Q_OBJECT
public:
    explicit TFinishChkForm(QWidget* Parent = nullptr);

    // Fills captions and rows from the manager's change list.
    void Init(const TMotWizManager& Manager);
    void SelectAllBtnClick();
    void DeselectAllBtnClick();
    // OK: the ticked rows take the recommendation; the form closes with OK.
    void Button3Click();

    QLabel* InfoTextLabel = nullptr;
    QCheckBox *SelectedChkBox = nullptr, *NotSelectedChkBox = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QPushButton *SelectAllBtn = nullptr, *DeselectAllBtn = nullptr, *Button3 = nullptr, *CancelBtn = nullptr;

private:
    TFinishCheck FRows;
};

} // namespace vo
