// The device info view with a fake parameter service (offscreen): the
// identification rows in order, new values after an update pass, the object
// inspector following the selection, a double click selecting the parameter
// in the tree.
#include "devices/gui/DevInfoForm.h"

#include "devices/DevMan.h"
#include "devices/ParInfo.h"
#include "kernel/CsServices.h"
#include "kernel/PropList.h"
#include "kernel/TreeView.h"
#include "kernel/gui/PropEdit.h"
#include "storagelib/SL20Dec.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScriptedPrompt.h"

#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace vo {
namespace {

// Shows a TDeviceInfoForm for a device of a real TDeviceManager, with a fake service supplying the
// parameters. NewDevice creates the device, its optional service and the model nodes; a test then
// fills the service, and Show builds the entry tree, takes the view from the factory and opens it
// on the device's entry. Parameters go in before Show so that the first fill of the list finds
// them. The results are read from the list's rows, the selected tree path and the property list
// the inspector is assigned to.
struct FakeParameter : TObject, TParameterInfo {
    TParameterInfoKind kind = TParameterInfoKind::pkString;
    MyAnsiString caption, path, value, entry;
    bool valid = true;
    TPropertyList props;
    TParameterInfoKind InfoKind() const override { return kind; }
    MyAnsiString GetCaption() const override { return caption; }
    MyAnsiString GetPath() const override { return path; }
    bool HoldsValue() const override { return valid; }
    // Throws for a parameter without a value, so the view has to cope with that case to show its
    // "***" row.
    MyAnsiString GetStrValue() const override {
        if (!valid)
            throw Exception("Parameter not valid");
        return value;
    }
    // Kept apart from value so that a test can tell which one a row shows: 1240 has the value
    // "v1240" but its row must read "Linear motor".
    MyAnsiString SelectedEntryCaption() const override { return entry; }
    TObject* InspectedObject() override { return this; }
    TPropertyList* ParPropList() override { return &props; }
};

// The "ParameterService" of the tests.
class FakeParameterService : public TDeviceService, public TParameterInfoService {
public:
    FakeParameterService(TDevice& D, TSLDictionary* P) : TDeviceService(D, P) {}
    // The service reaches its new state within the call; the bool argument is left as the caller
    // set it.
    void StartUp(bool&) override { SetServiceStatus(dsStarted); }
    void ShutDown(bool&) override { SetServiceStatus(dsStopped); }
    void Kill() override {}
    // Null means the device lacks this parameter, and the view then shows no row for it. A
    // parameter found stays owned by Pars.
    TParameterInfo* FindInfoParameter(int32_t UPID) override {
        auto it = Pars.find(UPID);
        return it == Pars.end() ? nullptr : it->second.get();
    }
    TServiceProvider& InfoProvider() override { return Provider; }

    // Adding a UPID again destroys the earlier parameter, so references to it end there. Value and
    // entry start equal; a test changes one where the difference matters.
    FakeParameter& Add(int32_t UPID, const char* Caption, const char* Value,
                       TParameterInfoKind Kind = TParameterInfoKind::pkString) {
        auto& p = *(Pars[UPID] = std::make_unique<FakeParameter>());
        p.caption = Caption;
        // This default path, such as "Identification\Par1020", matches no node that NewDevice
        // creates; a test that follows the path into the tree sets a matching one first.
        p.path = MyAnsiString("Identification\\") + Caption;
        p.value = p.entry = Value;
        p.kind = Kind;
        p.props.SetObjType("Parameter");
        return p;
    }
    std::map<int32_t, std::unique_ptr<FakeParameter>> Pars;
    TServiceProvider Provider{this, "Parameters"};
};

class DeviceInfoViewTest : public test::MainSchedulerFixture {
protected:
    void SetUp() override {
        MainSchedulerFixture::SetUp();
        Registry = SLDecodeString("[D /Profiles [D /Drive [D /DeviceType 'Online' ] ] /Par [D /Name 'ParameterService' ] ]");
        root = dynamic_cast<TSLDictionary*>(Registry.Get());
        Manager = std::make_unique<TDeviceManager>(root);
        // Must come before NewDevice, which creates the service by this name.
        Manager->RegisterServiceClass("ParameterService", DeviceServiceClass<FakeParameterService>());
        Inspector = std::make_unique<TPropertyInspector>();
        Panel = std::make_unique<QWidget>();
        PanelCtl = std::make_unique<TQtViewControl>(Panel.get());
    }
    // Takes things down from the user to the used: the view lets go of its entry, panel and
    // service first, then the entry tree goes before the manager whose model it was built on. The
    // scheduler of the base fixture goes last.
    void TearDown() override {
        if (View)
            View->HideView();
        Entries.reset();
        Inspector.reset();
        Manager.reset();
        MainSchedulerFixture::TearDown();
    }
    TDevice& NewDevice(bool WithParameters) {
        TDevice& d = Manager->CreateDevice("BOX1", "Drive");
        d.SetCaption("BOX1");
        d.SetStrVar("PortName", "COM1");
        d.SetStrVar("UserName", "USER");
        // Service is set only here and stays null for a device without parameters. The cast to a
        // reference throws if another class was created under the name.
        if (WithParameters)
            Service = &dynamic_cast<FakeParameterService&>(d.CreateService("ParameterService", DictionaryAtPath(root, "Par")));
        d.Model().SetCaption(d.GetModelCaption());
        d.Model().SetData(&d);
        d.Model().SetView(&Factory);
        Manager->ModelManager().Root().AddChild(d.Model());
        // These three nodes form the path Parameters\Identification\Device Name below the device,
        // the target of the double click.
        TModelItem& pars = TModelItem::Create(Manager->ModelManager(), nullptr);
        pars.SetCaption("Parameters");
        d.Model().AddChild(pars);
        TModelItem& ident = TModelItem::Create(Manager->ModelManager(), nullptr);
        ident.SetCaption("Identification");
        pars.AddChild(ident);
        TModelItem& name = TModelItem::Create(Manager->ModelManager(), nullptr);
        name.SetCaption("Device Name");
        ident.AddChild(name);
        return d;
    }
    void Show(TDevice& D) {
        Entries = std::make_unique<TEntryManager>(Manager->ModelManager(), Tree);
        // The condition never holds, so the scheduler runs for the full 50 ms, giving the entry
        // tree time to take in the model before an entry is selected and looked up.
        RunUntil([&] { return false; }, std::chrono::milliseconds(50));
        Entries->SetPathStr("Project:\\\\" + D.GetModelCaption());
        TEntryItem* entry = Entries->FindEntry(D.Model());
        ASSERT_NE(entry, nullptr);
        View = &dynamic_cast<TDeviceInfoForm&>(Factory.CreateView());
        View->Initialize(nullptr);
        View->ShowView(entry, PanelCtl.get(), nullptr, nullptr, {});
        Panel->resize(520, 300);
        Panel->show();
    }
    std::vector<std::pair<QString, QString>> Rows() const {
        std::vector<std::pair<QString, QString>> out;
        for (int i = 0; i < View->ListView->topLevelItemCount(); ++i)
            out.emplace_back(View->ListView->topLevelItem(i)->text(0), View->ListView->topLevelItem(i)->text(1));
        return out;
    }

    TRef<TSLObject> Registry;
    // Points into the object held by Registry and is valid only as long as that is.
    TSLDictionary* root = nullptr;
    std::unique_ptr<TDeviceManager> Manager;
    // The model nodes are given this factory's address; TearDown resets Manager while the factory
    // still exists.
    TDeviceInfoFormFactory Factory;
    std::unique_ptr<TPropertyInspector> Inspector;
    std::unique_ptr<QWidget> Panel;
    std::unique_ptr<TQtViewControl> PanelCtl;
    TTreeView Tree;
    std::unique_ptr<TEntryManager> Entries;
    // Null until Show has created the view, which TearDown checks before hiding it.
    TDeviceInfoForm* View = nullptr;
    FakeParameterService* Service = nullptr;
    test::TScriptedPromptScope Prompt;
};

TEST_F(DeviceInfoViewTest, IdentificationRowsInOrder) {
    TDevice& d = NewDevice(true);
    // Every identification parameter but 1000 and 1050; 1060 of another type;
    // 1120 a text not read yet (shown as the parameter view shows a value
    // not valid); 1180 an enumeration without a matching entry.
    const int32_t present[] = {1240, 1180, 1120, 1060, 1040, 1010, 1020};
    for (int32_t upid : present)
        Service->Add(upid, ("Par" + std::to_string(upid)).c_str(), ("v" + std::to_string(upid)).c_str());
    Service->Pars[1060]->kind = TParameterInfoKind::pkOther;
    Service->Pars[1120]->valid = false;
    Service->Pars[1180]->kind = TParameterInfoKind::pkEnumDir16;
    Service->Pars[1180]->entry = "";
    Service->Pars[1240]->kind = TParameterInfoKind::pkEnumDir16;
    Service->Pars[1240]->entry = "Linear motor";
    Show(d);
    EXPECT_EQ(Rows(), (std::vector<std::pair<QString, QString>>{{"Par1020", "v1020"}, {"Par1010", "v1010"}, {"Par1040", "v1040"}, {"Par1120", "***"}, {"Par1180", ""}, {"Par1240", "Linear motor"}}));
    // With no row selected the inspector shows the device itself.
    EXPECT_TRUE(Inspector->IsAssignedTo(&d.PropList()));

    // A read changes a value: the update pass shows it.
    Service->Pars[1020]->value = "Axis 7";
    // Changing the fake's value notifies nobody; this pair of calls makes the update pass. The row
    // follows later through the scheduler, hence the wait.
    Service->Provider.BeginUpdate();
    Service->Provider.EndOfUpdate();
    ASSERT_TRUE(RunUntil([&] { return View->ListView->topLevelItem(0)->text(1) == "Axis 7"; }));

    // Selecting a row shows the parameter; double clicking selects it in the tree.
    Service->Pars[1020]->path = "Identification\\Device Name";
    View->ListView->setCurrentItem(View->ListView->topLevelItem(0));
    EXPECT_TRUE(Inspector->IsAssignedTo(&Service->Pars[1020]->props));
    emit View->ListView->itemDoubleClicked(View->ListView->topLevelItem(0), 0); // what a double click does
    // The parameter's path starts at "Identification", so the device's path and "Parameters" must
    // have been put in front of it.
    EXPECT_EQ(Entries->GetPathStr(), "Project:\\\\" + d.GetModelCaption() + "\\Parameters\\Identification\\Device Name");

    // Hiding must undo what showing set up: the service pointer, the inspector's list and the
    // registration with the provider. TearDown hides the same view once more, so a second call has
    // to be harmless.
    View->HideView();
    EXPECT_EQ(View->ParameterService(), nullptr);
    EXPECT_EQ(Inspector->PropertyList(), nullptr);
    EXPECT_EQ(Service->Provider.GetClientCount(), 0);
}

TEST_F(DeviceInfoViewTest, ADeviceWithoutParameterService) {
    TDevice& d = NewDevice(false);
    Show(d);
    // Without a service the list stays empty, yet the view opens and the inspector still gets the
    // device's properties.
    EXPECT_EQ(View->ListView->topLevelItemCount(), 0);
    EXPECT_EQ(View->ParameterService(), nullptr);
    EXPECT_TRUE(Inspector->IsAssignedTo(&d.PropList()));
    // The device's own type text (online or offline).
    const MyAnsiString type = d.PropList().ObjType();
    // Either text is accepted, as the test does not fix whether the device counts as online; the
    // edit box must then show that same text.
    EXPECT_TRUE(type == "Drive (Online)" || type == "Offline Drive Configuration") << type;
    EXPECT_EQ(Inspector->ObjTypeEditBox.Edit->text().toStdString(), type);
}

} // namespace
} // namespace vo
