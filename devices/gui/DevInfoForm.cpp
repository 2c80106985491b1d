/*
 * Shows a device's identification parameters as rows and keeps them current while the view is
 * visible. The view is driven by Execute: create makes the service client, show connects it to the
 * parameter service and fills the list, hide disconnects it, and destroy frees it. An update from
 * the service rebuilds the rows. Each row carries a pointer to its parameter, through which
 * selecting a row fills the object inspector and a double click moves the project tree to that
 * parameter.
 */
#include "devices/gui/DevInfoForm.h"

#include "devices/DevMan.h"
#include "devices/ParInfo.h"
#include "kernel/CsServices.h"
#include "kernel/ModTree.h"
#include "kernel/gui/PropEdit.h"
#include "kernel/gui/QtText.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vo {

namespace {
// Item data slot for the row's TParameterInfo pointer, kept apart from the roles Qt uses itself.
constexpr int ParameterRole = Qt::UserRole + 1;

TParameterInfo* ParameterOf(QTreeWidgetItem* Item) {
    // The pointer was stored as void* and must be read back as the same type, otherwise the
    // variant yields null. No current item also gives null.
    return Item ? static_cast<TParameterInfo*>(Item->data(0, ParameterRole).value<void*>()) : nullptr;
}

QTreeWidget* MakeList(QWidget* Panel, const QStringList& Heads) {
    auto* list = new QTreeWidget(Panel);
    list->setRootIsDecorated(false);
    list->setHeaderLabels(Heads);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    (new QVBoxLayout(Panel))->addWidget(list);
    return list;
}
} // namespace

TDeviceInfoForm::TDeviceInfoForm(TApplicationViewFactory& AOwner) : TQtApplicationView(AOwner) {
    ListView = MakeList(PanelWidget(), {"Name", "Value"});
    ListView->header()->resizeSection(0, 200);
    ListView->header()->resizeSection(1, 300);
    // ListView is the context object, so both connections end when the list is destroyed.
    QObject::connect(ListView, &QTreeWidget::currentItemChanged, ListView, [this] { RowSelected(); });
    QObject::connect(ListView, &QTreeWidget::itemDoubleClicked, ListView, [this] { RowDoubleClicked(); });
}

TDeviceInfoForm::~TDeviceInfoForm() = default;

TDevice* TDeviceInfoForm::Device() const {
    // Null without a model, or when the model's data is not a TDevice; callers must test it.
    return Model() ? dynamic_cast<TDevice*>(Model()->Data()) : nullptr;
}

void TDeviceInfoForm::Execute(TAppViewAction Action) {
    TApplicationView::Execute(Action);
    switch (Action) {
    case vaCreate:
        FServiceClient = std::make_unique<TServiceClient>();
        // The client calls back into this view, so it is released in vaDestroy.
        FServiceClient->SetOnUpdate([this](TServiceClient&) { RebuildListView(); });
        break;
    case vaShow: {
        TDevice* device = Device();
        if (!device)
            break;
        // Assigns and tests: a device without a parameter service gets an empty list.
        if ((FParameterService = DeviceParameterInfo(*device))) {
            FServiceClient->Connect(FParameterService->InfoProvider());
            RebuildListView();
        } else {
            ListView->clear();
        }
        // Follows the list work, because clearing the list can change the current row and
        // RowSelected would then empty the inspector again.
        if (TPropertyInspector* inspector = PropertyInspector())
            inspector->EditObjectProperties(device, &device->PropList());
        PanelWidget()->hide();
        PanelWidget()->show();
        break;
    }
    case vaHide:
        if (FServiceClient && FServiceClient->GetConnected())
            FServiceClient->Disconnect();
        // From here on RebuildListView does nothing, until the next vaShow sets the service again.
        FParameterService = nullptr;
        if (TPropertyInspector* inspector = PropertyInspector())
            inspector->Clear();
        break;
    case vaDestroy: FServiceClient.reset(); break;
    default: break;
    }
}

void TDeviceInfoForm::RebuildListView() {
    if (!FParameterService)
        return;
    ListView->setUpdatesEnabled(false);
    // Blocks the list's signals: clearing a list with a current row would otherwise run
    // RowSelected and replace what the inspector shows.
    const QSignalBlocker blocker(ListView);
    ListView->clear();
    for (const TDeviceInfoRow& r : DeviceInfoRows(*FParameterService)) {
        auto* item = new QTreeWidgetItem({ToQt(r.Caption), ToQt(r.Value)});
        // The item only borrows the parameter; the pointer must stay valid until the next rebuild.
        item->setData(0, ParameterRole, QVariant::fromValue(static_cast<void*>(r.Parameter)));
        ListView->addTopLevelItem(item);
    }
    ListView->setUpdatesEnabled(true);
}

void TDeviceInfoForm::RowSelected() {
    TPropertyInspector* inspector = PropertyInspector();
    if (!inspector)
        return;
    TParameterInfo* p = ParameterOf(ListView->currentItem());
    // A row whose parameter has no property list empties the inspector, so that it does not go on
    // showing the previous row's object.
    if (p && p->ParPropList())
        inspector->EditObjectProperties(p->InspectedObject(), p->ParPropList());
    else
        inspector->Clear();
}

void TDeviceInfoForm::RowDoubleClicked() {
    TParameterInfo* p = ParameterOf(ListView->currentItem());
    TDevice* device = Device();
    // Moves the tree that owns this view's entry to the parameter's path; without a parameter,
    // device or entry the double click is ignored.
    if (p && device && Entry())
        Entry()->Owner().SetPathStr(DeviceParameterPath(*device, *p));
}

std::unique_ptr<TApplicationView> TDeviceInfoFormFactory::CreateApplicationView() {
    return std::make_unique<TDeviceInfoForm>(*this);
}

TProjectInfoForm::TProjectInfoForm(TApplicationViewFactory& AOwner) : TQtApplicationView(AOwner) {
    ListView = MakeList(PanelWidget(), {"Name", "State"});
}

std::unique_ptr<TApplicationView> TProjectInfoFormFactory::CreateApplicationView() {
    return std::make_unique<TProjectInfoForm>(*this);
}

} // namespace vo
