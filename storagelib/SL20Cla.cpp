/*
 * Makes native classes usable from scripts: executing a factory creates an instance, which gets
 * its native object from the script class and fills its dictionary with method entries. Running an
 * entry goes back through its instance, either to the script class with the native handle and
 * method id, or to a bound function with the instance's data. Entries point to their instance
 * without holding it, so a dying instance cuts those links first.
 */
#include "storagelib/SL20Cla.h"

#include <string>
#include <vector>

#include "kernel/Debug.h"

namespace vo {

// ---------------------------------------------------------------- TSLScriptClassFactory

TSLScriptClassFactory::TSLScriptClassFactory(TScriptClass* AScriptClass, int32_t AClassVersion,
                                             MyAnsiString AClassName)
    : FScriptClass(AScriptClass), FClassVersion(AClassVersion), FClassName(std::move(AClassName)) {}

void TSLScriptClassFactory::Execute(TSLContext* Context) {
    TRef<TSLClass> instance = MakeRef<TSLClass>();
    // If this raises, the handle frees the unfinished instance and nothing is pushed.
    instance->InitWithClass(FScriptClass, *Context->ContextInterface());
    Context->OperandStackInterface()->Push(instance.Get());
}

// ---------------------------------------------------------------- TSLClass

TSLClass::~TSLClass() {
    for (int i = 0, n = GetCount(); i < n; ++i) {
        TSLObject* m = GetObjAtIndex(i);
        // Only entries that point back here are cut off: a method of another instance stored in
        // this dictionary must keep working.
        if (auto* sm = dynamic_cast<TSLScrObjMethod*>(m); sm && sm->Owner() == this)
            sm->DropOwner();
        else if (auto* cm = dynamic_cast<TSLClassMethod*>(m); cm && cm->Owner() == this)
            cm->DropOwner();
    }
    // Left to normal member destruction, the data would go only after DestroyObject below.
    FData.reset();
    if (FHasObject && FScriptClass) {
        try {
            FScriptClass->DestroyObject(FScrObjHandle);
        } catch (const std::exception& e) {
            LogError(std::string("TSLClass.Destroy: ") + e.what());
        }
    }
}

void TSLClass::InitWithClass(TScriptClass* AScriptClass, TContextInterface& Ctx) {
    if (!AScriptClass) throw Exception("TSLClass.InitWithClass: no script class");
    FScriptClass = AScriptClass;
    FScrObjHandle = AScriptClass->CreateObject(Ctx);
    // Set only once CreateObject has returned: if that raises, the destructor has no handle to
    // destroy; if a later AddObject raises, it still destroys the native object.
    FHasObject = true;
    for (int32_t id = 0;; ++id) {
        const MyAnsiString name = AScriptClass->GetMethodName(id);
        if (name.empty()) break;
        AddObject(name, MakeRef<TSLScrObjMethod>(this, id).Get());
    }
}

void TSLClass::AddMethod(TExecuteEvent Method, std::string_view Name) {
    if (GetNameExists(Name))
        throw Exception(std::string(ClassName()) + ".AddMethod: name '" + std::string(Name) + "' is alreay in use");
    AddObject(Name, MakeRef<TSLClassMethod>(this, std::move(Method)).Get());
}

TRef<TSLObject> TSLClass::CopyRef() const { return TRef<TSLObject>(const_cast<TSLClass*>(this)); }

// ---------------------------------------------------------------- methods

void TSLScrObjMethod::Execute(TSLContext* Sender) {
    if (!FOwner || !FOwner->ScriptClass())
        throw Exception(std::string(ClassName()) + ".Execute: the instance of this method no longer exists");
    TRef<TSLClass> keep(FOwner); // the method may drop the last reference to its instance
    FOwner->ScriptClass()->ExecuteMethod(FOwner->ScrObjHandle(), FMethodId, *Sender->ContextInterface());
}

void TSLClassMethod::Execute(TSLContext* Sender) {
    if (!FOwner) throw Exception(std::string(ClassName()) + ".Execute: the instance of this method no longer exists");
    if (!FOnExecute) RaiseMethodNotImplementedException("Execute");
    // The function gets the data as a bare pointer; holding the instance keeps its destructor from
    // freeing that data during the call.
    TRef<TSLClass> keep(FOwner);
    FOnExecute(FOwner->Data(), *Sender->ContextInterface());
}

} // namespace vo
