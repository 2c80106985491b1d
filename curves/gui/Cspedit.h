#pragma once
// The small number dialog (TBtnRightDlg): a label, a spin edit and OK /
// Cancel. Enter in the spin edit triggers nothing; leaving it with a number
// outside the limits says so and puts the limit back.
#include "platform/AnsiString.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QSpinBox;

namespace vo {

class TBtnRightDlg : public QDialog {
public:
    explicit TBtnRightDlg(QWidget* Parent = nullptr);

    void Init(int Values, int AMaxValue, int AMinValue, const MyAnsiString& CaptionStr,
              const MyAnsiString& LabelStr);
    // The entered number, held to the limits.
    int GetValue() const;
    // Checks the typed number against the limits; false (message shown,
    // limit put back, focus kept) when outside.
    bool CheckValue();

    QLabel* LabelText;
    QSpinBox* ValueSpe;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    int FMax = 0;
    int FMin = 0;
};

} // namespace vo
