/*
 * Moves the parameter classes of one drive between a transfer's data items and the drive, one
 * class per item. Execute runs an export or import in two passes told apart by the control's
 * status: status 0 starts the work in the tree data and makes the control wait, and status 1
 * stores or books the result. In between, the tree data's response callback continues the control.
 * Errors from either pass leave through EndWithError, which releases the control before the
 * exception goes on to the caller.
 */
#include "parameters/ParDatIntf.h"

#include "devices/ModulSrv.h"
#include "kernel/ExeCtrl.h"
#include "parameters/ParDat.h"
#include "parameters/ParSrv.h"
#include "parameters/PtDir.h"
#include "platform/Exception.h"

namespace vo {

namespace {

constexpr const char* TypeName = "Parameters";

TDataItem& ItemOf(const TExecuteControl& C) {
    auto* item = dynamic_cast<TDataItem*>(C.Data());
    if (!item || !item->DataDict())
        throw Exception("TParameterDataInterface: no data item");
    return *item;
}

} // namespace

TParameterDataInterface::TParameterDataInterface(TParameterService& AOwner) : FOwner(AOwner) {
    SetCaption(TypeName);
    SetMinUserPermissionImport(1);
}

MyAnsiString TParameterDataInterface::GetTypeName(int AIndex) {
    if (AIndex != 0)
        throw Exception("index out of bounds");
    return TypeName;
}

TParameterDataInterface::~TParameterDataInterface() = default;

TParameterTreeData& TParameterDataInterface::TreeData() {
    if (!FTreeData)
        FTreeData = std::make_unique<TParameterTreeData>();
    return *FTreeData;
}

int TParameterDataInterface::GetDataCount() { return FOwner.GetClassCount(); }

void TParameterDataInterface::GetDataInfo(int AIndex, TDataItem& ADataItem) {
    ADataItem.SetTypeName(TypeName);
    ADataItem.SetVersion(2);
    // The caption is also the key: Step hands the item's name to FindClassRoot to get the class
    // directory back.
    ADataItem.SetDataName(FOwner.GetClassRoot(AIndex).Caption());
    ADataItem.SetDataPath("Configuration");
}

void TParameterDataInterface::Execute(TExecuteControl& ExecCtrl) {
    try {
        Step(ExecCtrl);
    } catch (const std::exception& e) {
        EndWithError(ExecCtrl, e.what());
        throw;
    }
}

void TParameterDataInterface::Step(TExecuteControl& ExecCtrl) {
    switch (ExecCtrl.Command()) {
    case 2: { // export
        TDataItem& item = ItemOf(ExecCtrl);
        TParameterTreeData& data = TreeData();
        if (ExecCtrl.Status() == 0) {
            TDirectoryParameter* root = FOwner.FindClassRoot(item.GetDataName());
            if (!root)
                throw Exception("TParameterDataInterface: no parameter class '" + item.GetDataName() + "'");
            ExecCtrl.LogMessage("Get Parameter Data " + item.GetDataName());
            // Clear raises while an operation still runs, so a second start fails here instead of
            // mixing two classes' items.
            data.Clear();
            // Wait and status 1 come before GetData, so that the response finds this object
            // waiting and the next pass takes the storing branch.
            ExecCtrl.Wait(this);
            ExecCtrl.SetStatus(1);
            data.GetData(FOwner, *root, [this](TParameterTreeData& S) { ExecuteGetData(S); });
            return;
        }
        ExecCtrl.SetStatus(0);
        const MyAnsiString error = data.LastError();
        // What could be read is stored even when the operation was cut short; the error is raised
        // only afterwards.
        data.WriteToDict(*item.DataDict());
        data.Clear();
        if (!error.empty())
            throw Exception(error);
        return;
    }
    case 3: { // import
        TDataItem& item = ItemOf(ExecCtrl);
        TParameterTreeData& data = TreeData();
        if (ExecCtrl.Status() == 0) {
            ExecCtrl.LogMessage("Set Parameter Data " + item.GetDataName());
            // The service's list grows over all classes of one import and is emptied by command 4,
            // so this class's share is the growth from here: 12 entries now and 15 at the end give
            // 3 parameters.
            FWrittenBefore = FOwner.ImportWritten().size();
            data.Clear();
            data.ReadFromDict(&FOwner, *item.DataDict());
            ExecCtrl.Wait(this);
            ExecCtrl.SetStatus(1);
            // Unlike the export, an unknown class name is no error here: FindClassRoot's nullptr
            // makes PutData work out the classes from the destination parameters it finds.
            data.PutData(
                FOwner, [this](TParameterTreeData& S) { ExecuteSetData(S); },
                FOwner.FindClassRoot(item.GetDataName()));
            // PutData only starts the import; the writes come in later scheduler steps and so run
            // with this flag set.
            FOwner.SetLoadingConfiguration(true);
            return;
        }
        FOwner.SetLoadingConfiguration(false);
        // A class the drive took whole is named if a later part of the
        // import fails (a refused write names its own).
        if (auto* modules = FOwner.Owner().FindService<TModuleService>("ModuleService");
            modules && !FOwner.ImportRefused().Node && FOwner.ImportWritten().size() > FWrittenBefore) {
            const std::size_t n = FOwner.ImportWritten().size() - FWrittenBefore;
            modules->AddImportWrittenPart("the parameter class '" + item.GetDataName() + "' (" +
                                          std::to_string(n) + (n == 1 ? " parameter)" : " parameters)"));
        }
        // The tree data has reported a refusal; a later class-file load of
        // the parameter view must not see it again. What was written stays
        // listed for the classes that follow in this import.
        FOwner.SetImportRefused({nullptr, 0});
        ExecCtrl.SetStatus(0);
        const MyAnsiString error = data.LastError();
        data.Clear();
        if (!error.empty())
            throw Exception(error);
        return;
    }
    case 4: // an import or export begins: nothing written, nothing refused yet
        FOwner.SetImportWritten({});
        FOwner.SetImportRefused({nullptr, 0});
        ExecCtrl.SetStatus(0);
        return;
    default: ExecCtrl.SetStatus(0); return;
    }
}

void TParameterDataInterface::EndWithError(TExecuteControl& ExecCtrl, const MyAnsiString& Error) {
    if (ExecCtrl.WaitingObject() == this)
        ExecCtrl.Continue(this);
    ExecCtrl.SetStatus(0);
    FOwner.SetLoadingConfiguration(false);
    ExecCtrl.LogMessage("Error: " + Error);
    if (ExecCtrl.Command() == 3)
        if (auto* modules = FOwner.Owner().FindService<TModuleService>("ModuleService"))
            modules->AbortImport();
    TParameterTreeData& data = TreeData();
    // Clear raises unless the state is stReady, and an exception from here would replace the one
    // Execute is about to rethrow.
    if (data.State() == TParameterTreeDataState::stReady && data.Service() == &FOwner)
        data.Clear();
}

void TParameterDataInterface::ExecuteGetData(TParameterTreeData&) {
    if (CurrentExecCtrl() && CurrentExecCtrl()->WaitingObject() == this)
        CurrentExecCtrl()->Continue(this);
}

void TParameterDataInterface::ExecuteSetData(TParameterTreeData&) {
    // Continues the control only if it still waits for this object; the outcome is read from
    // LastError in the next pass.
    if (CurrentExecCtrl() && CurrentExecCtrl()->WaitingObject() == this)
        CurrentExecCtrl()->Continue(this);
}

} // namespace vo
