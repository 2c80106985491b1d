/*
 * Builds a settings and report window for a CAN driver that may be absent. Edits in the combo
 * boxes go through the change handlers to the driver, and the driver's own state comes back
 * through UpdateSettingsView. FUpdating marks that return path so a refresh is not taken for a
 * user edit. Report lines collect in FReport, and DrainReport appends them to the memo in the
 * window's thread.
 */
#include "comm/gui/CanManagerView.h"

#include "comm/CANMan.h"
#include "comm/CANdrv.h"
#include "platform/Cp1252.h"

#include <algorithm>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QVBoxLayout>

namespace vo {

namespace {
// QString::fromStdString expects UTF-8, so a Cp1252 byte above 0x7F, such as 0xFC for "ü", would
// be garbled without the conversion.
QString Text(const MyAnsiString& S) {
    return QString::fromStdString(Cp1252ToUtf8(S));
}
} // namespace

// The driver pointer is fetched once and used until destruction, so the manager and its driver
// must outlive the window.
TCanManagerViewForm::TCanManagerViewForm(TCANManager& Manager, QWidget* Parent)
    : QWidget(Parent, Qt::Window), FManager(Manager), FCANDriver(Manager.CANDriver()) {
    setWindowTitle("CANOvra Manager");
    setObjectName("CanManagerViewForm");

    InterfaceCombo = new QComboBox(this);
    BaudRateCombo = new QComboBox(this);
    MasterMACIDCombo = new QComboBox(this);
    StatusLbl = new QLabel("Disconnected", this);
    CheckBox1 = new QCheckBox("Enable Debug Mode", this);
    ReportMemo = new QPlainTextEdit(this);
    ReportMemo->setReadOnly(true);
    InterfaceCombo->setObjectName("InterfaceCombo");
    BaudRateCombo->setObjectName("BaudRateCombo");
    MasterMACIDCombo->setObjectName("MasterMACIDCombo");
    StatusLbl->setObjectName("StatusLbl");
    CheckBox1->setObjectName("CheckBox1");
    ReportMemo->setObjectName("ReportMemo");

    auto* top = new QFormLayout;
    top->addRow("Interface:", InterfaceCombo);
    top->addRow("Ovra-Master MAC-ID", MasterMACIDCombo);
    top->addRow("Baud Rate:", BaudRateCombo);
    top->addRow("Status:", StatusLbl);
    top->addRow(CheckBox1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(ReportMemo, 1);

    ReportMemo->setPlainText(""); // one empty line; report lines follow it
    for (int32_t i = 0; i < TCANManager::GetNoOfBaudRates(); ++i)
        BaudRateCombo->addItem(Text(TCANManager::GetBaudRateString(i)));
    // Entries are added in order from 0, so a combo index is the MAC-ID itself and needs no
    // lookup.
    const int32_t macIds = FCANDriver ? FCANDriver->PortCount() : 256;
    for (int32_t i = 0; i < macIds; ++i)
        MasterMACIDCombo->addItem(QString::number(i));
    for (int32_t i = 0; i < Manager.GetNoOfInterfaces(); ++i)
        InterfaceCombo->addItem(Text(Manager.GetInterfaceName(i)));
    // What a driver starts with ("500 kbaud", master MAC-ID 255), also
    // shown when there is none.
    BaudRateCombo->setCurrentIndex(CANDefaultBaudRateSel);
    InterfaceCombo->setCurrentIndex(0);
    // Clamps the default to the last entry: 256 entries select 255, 128 entries select 127, and an
    // empty list gives -1, no selection.
    MasterMACIDCombo->setCurrentIndex(std::min(CANDefaultMasterMACID, MasterMACIDCombo->count() - 1));

    // Connected only after filling and preselecting, because those steps also emit
    // currentIndexChanged and would write the defaults into the driver.
    connect(BaudRateCombo, &QComboBox::currentIndexChanged, this, [this](int i) { BaudRateComboChange(i); });
    connect(InterfaceCombo, &QComboBox::currentIndexChanged, this, [this](int i) { InterfaceComboChange(i); });
    connect(MasterMACIDCombo, &QComboBox::currentIndexChanged, this, [this](int i) { MasterMACIDComboChange(i); });
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool c) { CheckBox1Click(c); });

    // Lines and state changes arrive on other threads: queued to this one.
    QPointer<TCanManagerViewForm> self(this);
    // The hook is set before the driver receives FReport, so even its first line can trigger a
    // drain.
    FReport.SetOnLinesPending([self] {
        if (self)
            QMetaObject::invokeMethod(
                self.data(), [self] { if (self) self->DrainReport(); }, Qt::QueuedConnection);
    });
    if (FCANDriver) {
        FCANDriver->SetReportMemo(&FReport);
        FCANDriver->SetUpdateSettingsView([self] {
            if (self)
                QMetaObject::invokeMethod(
                    self.data(), [self] { if (self) self->UpdateSettingsView(); }, Qt::QueuedConnection);
        });
    }
    // Replaces the preselected defaults with the driver's real settings.
    UpdateSettingsView();
}

TCanManagerViewForm::~TCanManagerViewForm() {
    // The driver holds a pointer to FReport, a member, so it must be detached here, before the
    // members are destroyed.
    if (FCANDriver) {
        // After these return, the driver's threads no longer reach us.
        FCANDriver->SetReportMemo(nullptr);
        FCANDriver->SetUpdateSettingsView(nullptr);
    }
}

void TCanManagerViewForm::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    UpdateSettingsView();
    // Without the blocker, setChecked would emit toggled and write the value straight back to the
    // manager.
    const QSignalBlocker block(CheckBox1);
    CheckBox1->setChecked(FManager.DebugingEnabled());
}

void TCanManagerViewForm::UpdateSettingsView() {
    // setCurrentIndex calls the change handlers before it returns, so the flag must stay set until
    // the last combo is loaded.
    FUpdating = true;
    if (!FCANDriver) {
        InterfaceCombo->setEnabled(false);
        BaudRateCombo->setEnabled(false);
        MasterMACIDCombo->setEnabled(false);
        StatusLbl->setText("No CAN Driver assigned!");
    } else {
        BaudRateCombo->setCurrentIndex(FCANDriver->BaudRateSel());
        InterfaceCombo->setCurrentIndex(FCANDriver->InterfaceSel());
        MasterMACIDCombo->setCurrentIndex(FCANDriver->OvraMasterMACID());
        StatusLbl->setText(Text(FCANDriver->GetStatusString()));
        // The settings can be edited only while the driver is disconnected.
        const bool editable = FCANDriver->GetIsDisconnected();
        InterfaceCombo->setEnabled(editable);
        BaudRateCombo->setEnabled(editable);
        MasterMACIDCombo->setEnabled(editable);
    }
    FUpdating = false;
}

void TCanManagerViewForm::BaudRateComboChange(int Index) {
    // Index is -1 when the combo has no selection, which must not reach the driver.
    if (FCANDriver && !FUpdating && Index >= 0)
        FCANDriver->SetBaudRateSel(Index);
}

void TCanManagerViewForm::InterfaceComboChange(int Index) {
    if (FCANDriver && !FUpdating && Index >= 0)
        FCANDriver->SetInterfaceSel(Index);
}

void TCanManagerViewForm::MasterMACIDComboChange(int Index) {
    if (FCANDriver && !FUpdating && Index >= 0)
        FCANDriver->SetOvraMasterMACID(Index);
}

// Goes to the manager, so it also works without a driver.
void TCanManagerViewForm::CheckBox1Click(bool Checked) {
    FManager.SetDebugingEnabled(Checked);
}

void TCanManagerViewForm::DrainReport() {
    QTextCursor end(ReportMemo->document());
    end.movePosition(QTextCursor::End);
    for (const MyAnsiString& line : FReport.Drain()) {
        // The block comes before the text, so "A" and "B" give an empty line, A, B, with no blank
        // line trailing.
        end.insertBlock();
        end.insertText(Text(line));
    }
    // Scrolls to the memo's own cursor, not to "end". Text inserted at that cursor pushes it
    // along, so the view follows new lines until the user clicks further up.
    ReportMemo->ensureCursorVisible();
}

} // namespace vo
