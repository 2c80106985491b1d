/*
 * Asks for one whole number between two limits. Init stores the limits and fills the widgets,
 * CheckValue tests the number when the field loses focus and when OK is clicked, and GetValue
 * hands it out after the dialog closed. The spin box itself accepts the full int range, so the
 * limits hold through CheckValue and GetValue alone.
 */
#include "curves/gui/Cspedit.h"

#include "kernel/UserPrompt.h"
#include "kernel/gui/QtText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace vo {

TBtnRightDlg::TBtnRightDlg(QWidget* Parent) : QDialog(Parent) {
    auto* Layout = new QVBoxLayout(this);
    auto* Bevel1 = new QFrame(this);
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    auto* Inner = new QVBoxLayout(Bevel1);
    LabelText = new QLabel(Bevel1);
    ValueSpe = new QSpinBox(Bevel1);
    // The limits are checked on leaving, with a message, not by clamping.
    ValueSpe->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    ValueSpe->installEventFilter(this);
    Inner->addWidget(LabelText);
    Inner->addWidget(ValueSpe);
    Layout->addWidget(Bevel1);
    auto* Buttons = new QHBoxLayout;
    OKBtn = new QPushButton("OK", this);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton("Cancel", this);
    Buttons->addStretch();
    Buttons->addWidget(OKBtn);
    Buttons->addWidget(CancelBtn);
    Layout->addLayout(Buttons);
    // A failed check leaves the dialog open with the limit in the field, so the user sees the
    // corrected number before confirming it.
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        if (CheckValue())
            accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// The maximum comes before the minimum in the parameters; swapped arguments would compile without
// complaint.
void TBtnRightDlg::Init(int Values, int AMaxValue, int AMinValue, const MyAnsiString& CaptionStr,
                        const MyAnsiString& LabelStr) {
    setWindowTitle(ToQt(CaptionStr));
    LabelText->setText(ToQt(LabelStr));
    FMax = AMaxValue;
    FMin = AMinValue;
    ValueSpe->setValue(Values);
}

// std::clamp needs a lower bound no greater than the upper one. With FMin 5 and FMax 3 both bounds
// become 5, and the result is 5.
int TBtnRightDlg::GetValue() const { return std::clamp(ValueSpe->value(), FMin, std::max(FMin, FMax)); }

bool TBtnRightDlg::CheckValue() {
    // Takes over text still being typed; value() could otherwise return the previous number.
    ValueSpe->interpretText();
    const int V = ValueSpe->value();
    if (V > FMax) {
        ShowMessage("Value is too large. Max value is " + std::to_string(FMax));
        ValueSpe->setValue(FMax);
    } else if (V < FMin) {
        ShowMessage("Value is too small. Min value is " + std::to_string(FMin));
        ValueSpe->setValue(FMin);
    } else {
        return true;
    }
    ValueSpe->setFocus();
    return false;
}

bool TBtnRightDlg::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == ValueSpe) {
        if (Event->type() == QEvent::KeyPress) {
            const int Key = static_cast<QKeyEvent*>(Event)->key();
            // Swallowed here, since the key would otherwise travel on to the dialog and press the
            // default OK button.
            if (Key == Qt::Key_Return || Key == Qt::Key_Enter)
                return true;
        } else if (Event->type() == QEvent::FocusOut) {
            // The event still goes on to the spin box afterwards, which needs it for its own focus
            // handling.
            CheckValue();
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

} // namespace vo
