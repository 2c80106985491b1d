/*
 * Builds the login dialog and turns its input into an interface, a port or file, and credentials.
 * The checked radio button steers it: UpdateVisibility shows the matching row and OKBtnClick
 * checks the matching fields before accepting. Initialize fills the lists and restores the stored
 * choice, while showEvent refreshes ports, captions and layout on each showing. Scan, Blink and
 * Browse pass their work on to ShellServices().
 */
#include "devices/gui/CmdStart.h"

#include "comm/OvraServ.h"
#include "devices/LoginDlg.h"
#include "kernel/InspRows.h"
#include "kernel/LanguageMan.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/TIP4Edit.h"
#include "kernel/gui/QtText.h"
#include "platform/FileNames.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <vector>

namespace vo {

namespace {
// The dialog constructed last; its destructor sets this back to nullptr.
TDeviceLoginDialog* GDialog = nullptr;


// Returns the widget in its own type, so that creating, placing and storing it fit in one
// statement.
template <class W>
W* Place(W* Widget, int Left, int Top, int Width, int Height = 21) {
    Widget->setGeometry(Left, Top, Width, Height);
    return Widget;
}
} // namespace

TDeviceLoginDialog* DeviceLoginDialog() noexcept {
    return GDialog;
}

TDeviceLoginDialog::TDeviceLoginDialog(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Login");
    InterfaceLbl = Place(new QLabel("Interface Type:", this), 12, 12, 100);
    // The radios in a row, each at least its design width and as wide as its
    // caption needs in the font of this desktop; the dialog grows with them.
    int left = 120;
    // Captures left by reference, so each call moves the start of the next radio: RS232 at 120
    // with width 64 puts CAN at 120 + 64 + 2 = 186.
    auto radio = [this, &left](const char* Caption, int Width) {
        auto* r = new QRadioButton(Caption, this);
        const int width = std::max(Width, r->sizeHint().width());
        Place(r, left, 10, width, std::max(21, r->sizeHint().height()));
        left += width + 2;
        return r;
    };
    RS232Radio = radio("RS232", 64);
    CANRadio = radio("CAN", 52);
    ETHRadio = radio("ETHERNET", 82);
    OfflineRadio = radio("OFFLINE", 72);
    // At the design widths left ends at 398, so the dialog becomes 402 wide; wider captions widen
    // it further.
    setFixedSize(std::max(400, left + 4), 230);
    FInterfaces = new QButtonGroup(this);
    for (QRadioButton* r : {RS232Radio, CANRadio, OfflineRadio, ETHRadio}) {
        FInterfaces->addButton(r);
        // clicked fires for the user's clicks but not for setChecked, so code that checks a radio
        // has to call UpdateVisibility itself.
        connect(r, &QRadioButton::clicked, this, [this] { UpdateVisibility(); });
    }

    // The four interface rows share one place; only the chosen one shows.
    RSPortLabel = Place(new QLabel("Port:", this), 12, 46, 100);
    CbRSPort = Place(new QComboBox(this), 120, 44, 115);
    DevMACIDLabel = Place(new QLabel("Device MAC-ID:", this), 12, 46, 100);
    CBDevMACID = Place(new QComboBox(this), 120, 44, 115);
    OfflineLabel = Place(new QLabel("File Name:", this), 12, 46, 100);
    OfflineEdit = Place(new QLineEdit(this), 120, 44, 190);
    OfflineBtn = Place(new QPushButton("Browse...", this), 316, 43, 72, 23);
    IPAddrCap = Place(new QLabel("IP Address:", this), 12, 46, 100);

    Label1 = Place(new QLabel("Login ID:", this), 12, 80, 100);
    UserEdt = Place(new QLineEdit("USER", this), 120, 78, 190);
    PWDLabel = Place(new QLabel("Password:", this), 12, 114, 100);
    PasswordEdt = Place(new QLineEdit(this), 120, 112, 190);
    PasswordEdt->setEchoMode(QLineEdit::Password);
    ShowObjInspChk = Place(new QCheckBox("Show Object Inspector", this), 120, 146, 270);

    // The address input sits in the row of the port list, left of the login field.
    IP4Edit = new TIP4Edit(this);
    // The first value is 2 * 78 - 112 = 44, the top of the port list; the second is 120, its left
    // edge.
    IP4Edit->SetPosition(2 * UserEdt->y() - PasswordEdt->y(), UserEdt->x());
    IP4Edit->SetSize(21, 115);

    // Go by the captions here, not the names: CancelBtn scans, Button2 blinks and Button1 cancels.
    CancelBtn = Place(new QPushButton("Scan", this), 12, 190, 80, 25);
    Button2 = Place(new QPushButton("Blink", this), 98, 190, 80, 25);
    OKBtn = Place(new QPushButton("OK", this), 222, 190, 80, 25);
    Button1 = Place(new QPushButton("Cancel", this), 308, 190, 80, 25);
    OKBtn->setDefault(true);
    OKBtn->setAutoDefault(true);
    // Push buttons in a dialog are auto-default from the start and would take the Enter key when
    // focused; switched off, Enter stays with OK.
    for (QPushButton* b : {CancelBtn, Button2, Button1, OfflineBtn})
        b->setAutoDefault(false);
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { ScanClick(); });
    connect(Button2, &QPushButton::clicked, this, [this] { BlinkClick(); });
    connect(OfflineBtn, &QPushButton::clicked, this, [this] { BrowseClick(); });

    GDialog = this;
    // Both callbacks capture this dialog, so the destructor has to remove them.
    ShowInspectorOption() = {[this] { return GetShowObjInsp(); }, [this](bool Value) { SetShowObjInsp(Value); }};
    UpdateVisibility();
}

TDeviceLoginDialog::~TDeviceLoginDialog() {
    // If a newer dialog has taken over, the pointer and the callbacks are its own and must stay.
    if (GDialog == this) {
        GDialog = nullptr;
        ShowInspectorOption() = {};
    }
}

void TDeviceLoginDialog::FillPorts() {
    const QString previous = CbRSPort->currentText();
    CbRSPort->clear();
    if (TOvraServer* server = OvraServer())
        for (const MyAnsiString& p : RefreshLoginPorts(*server))
            CbRSPort->addItem(ToQt(p));
    const int index = CbRSPort->findText(previous);
    // Keeps the earlier choice by name, not by index. If COM3 was chosen and the list is now COM1,
    // COM4, then COM1 is selected; an empty list gives -1. FSelectedRSPort is left alone.
    CbRSPort->setCurrentIndex(index >= 0 ? index : (CbRSPort->count() > 0 ? 0 : -1));
}

void TDeviceLoginDialog::Initialize(TSLDictionary* Dictionary, TSLDictionary* LoginConfigDict) {
    (void)Dictionary;
    FillPorts();
    CBDevMACID->clear();
    // Entry i is the text of i, so the list index is itself the MAC-ID; GetDeviceMACID and the
    // restore below rely on this.
    for (int i = 0; i < 256; ++i)
        CBDevMACID->addItem(QString::number(i));
    CBDevMACID->setCurrentIndex(0);
    // A copy of the list in display order: the restored PortIndex is used both in this vector and
    // in the combo box, so FillPorts has to come first.
    std::vector<MyAnsiString> ports;
    for (int i = 0; i < CbRSPort->count(); ++i)
        ports.push_back(FromQt(CbRSPort->itemText(i)));
    const TLoginRestore r = ReadLoginConfig(LoginConfigDict, ports);
    if (r.DevMACID)
        CBDevMACID->setCurrentIndex(*r.DevMACID);
    if (r.IPAddress)
        IP4Edit->SetIPValue(*r.IPAddress);
    // With no stored interface the radios keep their present state.
    if (r.Interface) {
        switch (*r.Interface) {
        case ifCAN: CANRadio->setChecked(true); break;
        case ifEthernet: ETHRadio->setChecked(true); break;
        // Every value other than CAN and Ethernet ends up as RS232. A negative PortIndex clears
        // the list's selection and the remembered port name.
        default:
            RS232Radio->setChecked(true);
            CbRSPort->setCurrentIndex(r.PortIndex);
            FSelectedRSPort = r.PortIndex >= 0 ? ports[static_cast<size_t>(r.PortIndex)] : MyAnsiString();
            break;
        }
    }
    if (r.UserName) {
        FUserName = *r.UserName;
        UserEdt->setText(ToQt(*r.UserName));
    }
    if (r.ShowObjectInspector)
        ShowObjInspChk->setChecked(*r.ShowObjectInspector);
    // Needed because the setChecked calls above do not emit clicked.
    UpdateVisibility();
}

std::optional<TInterfaceType> TDeviceLoginDialog::Checked() const {
    if (RS232Radio->isChecked())
        return ifRS232;
    if (CANRadio->isChecked())
        return ifCAN;
    if (ETHRadio->isChecked())
        return ifEthernet;
    if (OfflineRadio->isChecked())
        return ifOffline;
    return std::nullopt;
}

// No checked radio counts as RS232 here, whereas Checked() keeps the two cases apart for
// UpdateVisibility.
TInterfaceType TDeviceLoginDialog::GetInterfaceType() const {
    return Checked().value_or(ifRS232);
}

MyAnsiString TDeviceLoginDialog::GetPortName() const {
    switch (GetInterfaceType()) {
    // The port remembered by Initialize or the last OK click, not the list's current entry, which
    // may have changed since.
    case ifRS232: return FSelectedRSPort;
    case ifCAN: return "CAN";
    case ifEthernet: return "ETH";
    default: return {};
    }
}

int TDeviceLoginDialog::GetDeviceMACID() const {
    // An empty list has index -1, which is reported as 0.
    return std::max(0, CBDevMACID->currentIndex());
}

int32_t TDeviceLoginDialog::GetIPAddress() const {
    return IP4Edit->GetIPValue();
}

// Keeps what was typed even when it is no valid address, for use in messages: "10", "", "0", "5"
// gives "10..0.5". Four empty fields give an empty text instead of "...".
MyAnsiString TDeviceLoginDialog::TypedIPAddress() const {
    MyAnsiString typed;
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        const MyAnsiString field = FromQt(IP4Edit->Editor(i)->text());
        any = any || !field.empty();
        typed += (i ? "." : "") + field;
    }
    return any ? typed : MyAnsiString();
}

bool TDeviceLoginDialog::GetShowObjInsp() const {
    return ShowObjInspChk->isChecked();
}

void TDeviceLoginDialog::SetShowObjInsp(bool Value) {
    ShowObjInspChk->setChecked(Value);
}

MyAnsiString TDeviceLoginDialog::GetOfflineFileName() const {
    // PresetOffline and BrowseClick put the path into the field in display form, so it is
    // converted back here.
    return StoredPathFromDisplay(FileNameFromQt(OfflineEdit->text()));
}

// Ties the dialog to one file: the other interfaces and Browse are disabled and the name is
// read-only until EnableInterfaces is called.
void TDeviceLoginDialog::PresetOffline(const MyAnsiString& FileName) {
    OfflineRadio->setChecked(true);
    OfflineEdit->setText(ToQt(DisplayPath(FileName)));
    OfflineEdit->setReadOnly(true);
    for (QWidget* w : {static_cast<QWidget*>(RS232Radio), static_cast<QWidget*>(CANRadio),
                       static_cast<QWidget*>(ETHRadio), static_cast<QWidget*>(OfflineBtn)})
        w->setEnabled(false);
    UpdateVisibility();
}

// Lifts the lock only; the OFFLINE choice and the file name stay as they are.
void TDeviceLoginDialog::EnableInterfaces() {
    OfflineEdit->setReadOnly(false);
    for (QWidget* w : {static_cast<QWidget*>(RS232Radio), static_cast<QWidget*>(CANRadio),
                       static_cast<QWidget*>(ETHRadio), static_cast<QWidget*>(OfflineBtn)})
        w->setEnabled(true);
}

void TDeviceLoginDialog::showEvent(QShowEvent* Event) {
    PasswordEdt->clear();
    FillPorts();
    InterfaceLbl->setText(ToQt(LangTextOr("Login_Interface", "Interface Type") + ":"));
    DevMACIDLabel->setText(ToQt(LangTextOr("Login_Device_MACID", "Device MAC-ID") + ":"));
    OfflineLabel->setText(ToQt(LangTextOr("Login_File_Name", "File Name") + ":"));
    PWDLabel->setText(ToQt(LangTextOr("Login_Password", "Password") + ":"));
    ShowObjInspChk->setText(ToQt(LangTextOr("ShowObjectInspector", "Show Object Inspector")));
    // Has to follow the captions, since their translated lengths decide the layout.
    FitTexts();
    UpdateVisibility();
    QDialog::showEvent(Event);
}

void TDeviceLoginDialog::FitTexts() {
    constexpr int designLabels = 100; // the labels' width; the fields start at 120
    const std::vector<QLabel*> labels{InterfaceLbl, RSPortLabel, DevMACIDLabel, OfflineLabel, IPAddrCap, Label1, PWDLabel};
    int width = designLabels;
    for (QLabel* l : labels)
        width = std::max(width, l->sizeHint().width());
    const int shift = width - designLabels;
    // The shift is measured from the design and only the difference is applied, so repeated calls
    // do not add up. A widest label of 130 moves the fields from 120 to 150; if it later needs
    // 110, those from 150 on move by 10 - 30 = -20 to 130. Widgets further left, such as Scan and
    // Blink, stay put.
    if (shift != FFieldShift) {
        for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->x() >= 120 + FFieldShift)
                w->move(w->x() + shift - FFieldShift, w->y());
        FFieldShift = shift;
    }
    for (QLabel* l : labels)
        l->resize(width, l->height());
    ShowObjInspChk->resize(std::max(270, ShowObjInspChk->sizeHint().width()), ShowObjInspChk->height());
    int right = 0;
    // Hidden widgets count too, so the dialog keeps its width when another interface is chosen. A
    // right edge at 396 gives 396 + 12 = 408.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        right = std::max(right, w->x() + w->width());
    setFixedSize(std::max(400, right + 12), height());
}

void TDeviceLoginDialog::UpdateVisibility() {
    const TLoginVisibility v = LoginVisibility(Checked());
    for (QWidget* w : {static_cast<QWidget*>(CbRSPort), static_cast<QWidget*>(RSPortLabel)}) {
        w->setVisible(v.Port);
        w->setEnabled(v.Port);
    }
    for (QWidget* w : {static_cast<QWidget*>(CBDevMACID), static_cast<QWidget*>(DevMACIDLabel)}) {
        w->setVisible(v.MACID);
        w->setEnabled(v.MACID);
    }
    IP4Edit->SetVisibility(v.IPAddress);
    IPAddrCap->setVisible(v.IPAddress);
    for (QWidget* w : {static_cast<QWidget*>(OfflineLabel), static_cast<QWidget*>(OfflineEdit),
                       static_cast<QWidget*>(OfflineBtn)})
        w->setVisible(v.Offline);
    // A default palette drops colours set on the list earlier.
    CbRSPort->setPalette(QPalette());
    CancelBtn->setEnabled(v.ScanEnabled);
    Button2->setEnabled(v.BlinkEnabled);
    PasswordEdt->setEchoMode(QLineEdit::Password);
}

void TDeviceLoginDialog::OKBtnClick() {
    const std::optional<TInterfaceType> iface = Checked();
    // Stored before the check because the check needs it, so a refused OK has already updated the
    // port. User name and password are stored only on acceptance.
    if (iface.value_or(ifRS232) == ifRS232)
        FSelectedRSPort = FromQt(CbRSPort->currentText());
    int32_t ip = 0;
    // Comparing an empty optional gives false, so without a checked radio, as for the other
    // interfaces, ip stays 0.
    if (iface == ifEthernet) {
        try {
            ip = GetIPAddress();
        } catch (const Exception&) {
            ip = 0; // an empty field is no address either
        }
    }
    const MyAnsiString password = FromQt(PasswordEdt->text());
    const TLoginCheck check = LoginCloseCheck(FromQt(UserEdt->text()), password, iface, ip, FSelectedRSPort,
                                              GetOfflineFileName(), iface == ifEthernet ? TypedIPAddress() : "");
    if (!check.Accept) {
        ShowErrorMessage(check.Message);
        // Only the password and user name fields can receive the focus; for other errors the
        // message alone is shown.
        QLineEdit* field = check.Focus == TLoginField::lfPassword ? PasswordEdt
            : check.Focus == TLoginField::lfUserName              ? UserEdt
                                                                  : nullptr;
        if (field) {
            field->setFocus();
            field->selectAll();
        }
        return;
    }
    FUserName = FromQt(UserEdt->text());
    FPassword = password;
    accept();
}

void TDeviceLoginDialog::ScanClick() {
    // Read before the dialog closes. The dialog ends as rejected, so its caller sees no login, and
    // only then does the scan start. Any interface but CAN leads to the Ethernet scan.
    const TInterfaceType iface = GetInterfaceType();
    reject();
    if (iface == ifCAN)
        ShellServices().StartScanning();
    else
        ShellServices().StartETHScanning();
}

void TDeviceLoginDialog::BlinkClick() {
    int32_t ip = 0;
    try {
        ip = GetIPAddress();
    } catch (const Exception&) {
    }
    // An unreadable address leaves ip at 0 and so gets the same message as a typed 0.0.0.0. The
    // dialog stays open either way.
    if (ip == 0)
        ShowErrorMessage(InvalidIPText(ip, TypedIPAddress()));
    else
        ShellServices().BlinkETH(ip);
}

void TDeviceLoginDialog::BrowseClick() {
    TOpenDialogRequest request;
    request.Filter = "Configuration file (*.vkc)|*.vkc";
    request.DefaultExt = "vkc";
    // A cancelled file dialog leaves the present name untouched.
    if (ShellServices().OpenDialog(request))
        OfflineEdit->setText(ToQt(DisplayPath(request.FileName)));
}

} // namespace vo
