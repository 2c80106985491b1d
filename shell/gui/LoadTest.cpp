/*
 * Connects a loader client to a named device's service and hands it the bytes of a hex file to
 * load. The buttons set the order: Connect makes the client and enables Load, and Load checks the
 * file and the client's state before it starts a job. The job is then advanced step by step
 * through a callback the client is given, so form, job and client must all last while it runs.
 */
#include "shell/gui/LoadTest.h"

#include "devices/DevMan.h"
#include "devices/LoadSrv.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/QtText.h"
#include "platform/FileNames.h"
#include "devices/HexLoad.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <fstream>
#include <iterator>

namespace vo {

TLoaderTestForm::TLoaderTestForm(TDeviceManager& Devices, QWidget* Parent)
    : QDialog(Parent), Beep([] { QApplication::beep(); }), FDevices(Devices) {
    setObjectName("LoaderTestForm");
    setWindowTitle("LoaderTestForm");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    Edit1 = new QLineEdit("ZEZ1", this);
    EdFileName = new QLineEdit(this);
    BtConnect = new QPushButton("Connect", this);
    BtBrowse = new QPushButton("Browse...", this);
    BtLoad = new QPushButton("Load", this);
    BtLoad->setEnabled(false);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Device:", this), 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(BtConnect, 0, 2);
    grid->addWidget(new QLabel("File Name:", this), 1, 0);
    grid->addWidget(EdFileName, 1, 1);
    grid->addWidget(BtBrowse, 1, 2);
    grid->addWidget(BtLoad, 2, 2);
    connect(BtConnect, &QPushButton::clicked, this, [this] { BtConnectClick(); });
    connect(BtBrowse, &QPushButton::clicked, this, [this] { BtBrowseClick(); });
    connect(BtLoad, &QPushButton::clicked, this, [this] { BtLoadClick(); });
}

TLoaderTestForm::~TLoaderTestForm() = default;

void TLoaderTestForm::BtConnectClick() {
    try {
        // The cast to a reference throws std::bad_cast when the service is of another kind; the
        // handler below reports that like a failed lookup or connect.
        auto& service =
            dynamic_cast<TLoaderService&>(FDevices.GetService(FromQt(Edit1->text()), "LoaderService"));
        if (!FLoaderClient)
            FLoaderClient = std::make_unique<TLoaderClient>();
        FLoaderClient->Connect(service);
    } catch (const std::exception& E) {
        ShowErrorMessage(ExplainedText(E));
        return;
    }
    // Reached only after a successful connect. A failure returns earlier and leaves Connect
    // enabled for another try, which reuses the client already made.
    BtConnect->setEnabled(false);
    BtLoad->setEnabled(true);
}

void TLoaderTestForm::BtBrowseClick() {
    TOpenDialogRequest r;
    r.Filter = "Hex-File (*.h86)|*.h86|all files (*.*)|*.*";
    r.DefaultExt = "h86";
    r.ConfigDir = false;
    if (ShellServices().OpenDialog(r))
        EdFileName->setText(ToQt(DisplayPath(r.FileName)));
}

void TLoaderTestForm::BtLoadClick() {
    const MyAnsiString name = StoredPathFromDisplay(FileNameFromQt(EdFileName->text()));
    const std::filesystem::path path = StoredPathToRealPath(name);
    std::error_code ec;
    if (name.empty() || !std::filesystem::is_regular_file(path, ec)) {
        ShowErrorMessage("file with name '" + DisplayPath(name) + "' doesn't exist");
        return;
    }
    // This check also protects a running load: FJob is replaced below, and the client's callback
    // works on whatever FJob points to.
    if (!FLoaderClient || FLoaderClient->ClientState() != lcsReady) {
        Beep();
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that could not be opened has its fail bit set without the end-of-file bit, and so is
    // told here instead of being loaded as empty.
    if (!in.good() && !in.eof()) {
        ShowErrorMessage("file with name '" + name + "' couldn't be read");
        return;
    }
    FJob = std::make_unique<THexLoadJob>(std::move(bytes));
    FLoaderClient->SetCaption("Load Hex-File");
    // The callback reads FJob through the form at each step, so the job has to be stored before
    // Execute is called.
    FLoaderClient->Execute([this](TLoaderClient& C) { FJob->Step(C); });
}

} // namespace vo
