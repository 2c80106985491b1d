#pragma once
// The adapter dialog of the Ethernet discovery ("Choose the Interface"): the
// network interface to send the discovery on and the drive group to ask
// ("All Groups" or one group number). The choice is kept in the LoginConfig
// settings ("InterfaceName", "GroupSelEnabled", "GroupNumber") and restored
// the first time the list is filled.
#include "platform/AnsiString.h"
#include "shell/IPUtilities.h"

#include <QDialog>

#include <vector>
#include <utility>

class QComboBox;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace vo {

class TAdapterForm : public QDialog {
    Q_OBJECT
public:
    explicit TAdapterForm(QWidget* Parent = nullptr);

    // Rereads the interfaces; the first time also the stored choice.
    void UpdateAdapterList();
    int GetInterfaceCount() const;
    // The interface selected (nullptr: none).
    const TAdapterInfo* SelectedAdapter() const;

    QComboBox* AdapterCbo;
    QRadioButton* AllGroupsRadio;
    QRadioButton* OnlyOneRadio;
    QSpinBox* GroupNumberSpin;
    QPushButton* Button1; // "Continue"
    QPushButton* Button2; // "Cancel"

    const std::vector<TAdapterInfo>& AdapterInfoList() const { return FAdapterInfoList; }
    void SetAdapterInfoList(std::vector<TAdapterInfo> Value) { FAdapterInfoList = std::move(Value); }
    const MyAnsiString& InterfaceName() const { return FInterfaceName; }
    void SetInterfaceName(MyAnsiString Value) { FInterfaceName = std::move(Value); }
    int GroupSelActive() const { return FGroupSelActive; }
    void SetGroupSelActive(int Value) { FGroupSelActive = Value; }
    int GroupNumber() const { return FGroupNumber; }
    void SetGroupNumber(int Value) { FGroupNumber = Value; }
    bool FirstShow = true;

private:
    std::vector<TAdapterInfo> FAdapterInfoList;
    MyAnsiString FInterfaceName;
    int FGroupSelActive = 0;
    int FGroupNumber = 0;
    void Button1Click();
};

} // namespace vo
