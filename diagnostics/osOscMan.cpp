#include "diagnostics/osOscMan.h"

#include "storagelib/SL20Dic.h"

namespace vo {

TOsciManager::TOsciManager() : FActiveSettings(MakeRef<TSLDictionary>()) { CompleteSettings(); }

TOsciManager::~TOsciManager() = default;

void TOsciManager::CompleteSettings() {
    for (const char* key : {"GeneralSettings", "DisplaySettings"})
        if (!dynamic_cast<TSLDictionary*>(FActiveSettings->FindObjWithName(key))) {
            if (FActiveSettings->GetNameExists(key)) FActiveSettings->DelObjWithName(key);
            FActiveSettings->SetObjWithName(key, MakeRef<TSLDictionary>().Get());
        }
}

void TOsciManager::Initialize(const TSLDictionary* Dict) {
    FDefaultSettingsModifiedByUser = false;
    if (!Dict) return;
    if (auto* d = dynamic_cast<TSLDictionary*>(Dict->FindObjWithName("DefaultSettings"))) {
        TRef<TSLObject> copy = d->CopyRef();
        FActiveSettings = TRef<TSLDictionary>(static_cast<TSLDictionary*>(copy.Get()));
        CompleteSettings();
    }
}

TOsciManager& OsciManager() {
    static TOsciManager manager;
    return manager;
}

} // namespace vo
