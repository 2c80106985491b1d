/*
 * Creates the objects the curve subsystem shares across the program and publishes them through
 * global setters as raw pointers, while function-local statics own them. The curve manager can be
 * built at once or handed over as a loader that builds it on demand. Building it reads one types
 * file, whose dictionary feeds the generators first and then the curve types and unit definitions.
 * A failed read is shown to the user, and the manager is still registered, given its generators
 * and initialised from the information file.
 */
#include "curves/CurInit.h"

#include <memory>

#include "curves/CurWizar.h"
#include "curves/Curve.h"
#include "curves/ocCCrMan.h"
#include "curves/ocCntMan.h"
#include "curves/ocObjCnt.h"
#include "curves/ocObjLdr.h"
#include "kernel/UserPrompt.h"
#include "platform/Exception.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Sto.h"

namespace vo {

void InitDataObjectManagers() {
    static std::unique_ptr<TObjCntManager> objCnt;
    static std::unique_ptr<TZezDataTypeList> types;
    objCnt = std::make_unique<TObjCntManager>();
    SetObjCntManager(objCnt.get());
    // The object loader manager with its table (a bad table is logged).
    InitObjLoaderManager();
    types = std::make_unique<TZezDataTypeList>();
    SetZezDataTypeList(types.get());
    types->RegisterZezDataTypeClass(TCurve::DataTypeClass());
}

void InitCurveManager() { LoadCurveManager(CurveTypesFile, CurveInfoFile); }

void DeferCurveManager() {
    SetCurveManagerLoader([] { InitCurveManager(); });
}

void LoadCurveManager(const MyAnsiString& TypesFile, const MyAnsiString& InfoFile) {
    static std::unique_ptr<TCurveManager> manager;
    // The published pointer is cleared first because the next assignment destroys the previous
    // manager.
    SetCurveManager(nullptr);
    manager = std::make_unique<TCurveManager>();
    SetCurveManager(manager.get());
    // The types file is read once for the generators and the types; a read
    // error is shown once and leaves generators without entries and no types.
    TRef<TSLObject> file;
    try {
        TStorageManager* storage = StorageManager();
        if (!storage) throw Exception("TCurveManager.RegisterCurveType: no storage manager");
        TRef<TSLStorageObject> o = storage->GetObject(TypesFile, saRead);
        o->Read();
        file = o->GetData();
        if (!dynamic_cast<TSLDictionary*>(file.Get())) throw EInvalidCast();
    } catch (const std::exception& e) {
        // Drops an object that was read but is no dictionary, so that f below is null; each
        // generator then keeps just its name.
        file.Reset();
        ShowErrorMessage(ExplainedText(e));
    }
    const TSLDictionary* f = static_cast<const TSLDictionary*>(file.Get());
    TCurveManager& m = *manager;
    // The name picks the entry in the types file, so one class can serve several entries, as
    // TManualWizard does for three of them.
    m.RegisterCurveWizard(std::make_unique<TSineWizard>(f, "SinPosTime"));
    m.RegisterCurveWizard(std::make_unique<TPToPWizard>(f, "VAPosTime"));
    m.RegisterCurveWizard(std::make_unique<TMinJerkWizard>(f, "MinJerkPosTime"));
    m.RegisterCurveWizard(std::make_unique<TLimitJerkWizard>(f, "LimitJerkPosTime"));
    m.RegisterCurveWizard(std::make_unique<TStandstillWizard>(f, "StandstillPosTime"));
    m.RegisterCurveWizard(std::make_unique<TManualWizard>(f, "FromFileTime"));
    m.RegisterCurveWizard(std::make_unique<TManualWizard>(f, "ManualTime"));
    m.RegisterCurveWizard(std::make_unique<TSinPosIncWizard>(f, "SinPosInc"));
    m.RegisterCurveWizard(std::make_unique<TMinJerkPosIncWizard>(f, "MinJerkPosInc"));
    m.RegisterCurveWizard(std::make_unique<TStandstillPosIncWizard>(f, "StandstillPosInc"));
    m.RegisterCurveWizard(std::make_unique<TVALengthPosIncWizard>(f, "VALengthPosInc"));
    m.RegisterCurveWizard(std::make_unique<TConvSyncPosIncWizard>(f, "ConvSyncPosInc"));
    m.RegisterCurveWizard(std::make_unique<TManualWizard>(f, "FromFileInc"));
    m.RegisterCurveWizard(std::make_unique<TManualPosIncWizard>(f, "ManualInc"));
    if (f) {
        try {
            auto* types = dynamic_cast<TSLArray*>(f->GetObjWithName("CurveTypeArray"));
            if (!types) throw EInvalidCast();
            m.SetCurveTypes(types);
            // A CurveUnits object that is no array casts to null, which empties the unit
            // definitions instead of raising an error. The types are set first, so a bad unit
            // entry leaves them in place.
            SetCurveUnitDefinitions(dynamic_cast<const TSLArray*>(f->FindObjWithName("CurveUnits")));
        } catch (const std::exception& e) {
            ShowErrorMessage(ExplainedText(e));
        }
    }
    m.Init(InfoFile);
}

} // namespace vo
