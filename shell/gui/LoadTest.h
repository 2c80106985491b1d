#pragma once
// The loader test form ("LoaderTestForm"), a developer's tool: connects a
// loader client to the "LoaderService" of the device named in its edit and
// loads an Intel HEX file into that drive's flash (shell/HexLoad).
#include <QDialog>

#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;

namespace vo {

class TDeviceManager;
class TLoaderClient;
class THexLoadJob;

class TLoaderTestForm : public QDialog {
public:
    explicit TLoaderTestForm(TDeviceManager& Devices, QWidget* Parent = nullptr);
    ~TLoaderTestForm() override;

    QLineEdit* Edit1; // the device's name ("ZEZ1")
    QLineEdit* EdFileName;
    QPushButton* BtConnect; // "Connect"
    QPushButton* BtBrowse; // "Browse..."
    QPushButton* BtLoad; // "Load", enabled by a connect

    // Sounds when "Load" finds no client ready (tests count it).
    std::function<void()> Beep;

    TLoaderClient* LoaderClient() const { return FLoaderClient.get(); }

    void BtConnectClick();
    void BtBrowseClick();
    void BtLoadClick();

private:
    TDeviceManager& FDevices;
    std::unique_ptr<THexLoadJob> FJob;
    std::unique_ptr<TLoaderClient> FLoaderClient; // made on the first connect; goes before the job
};

} // namespace vo
