/*
 * Keeps one set of default settings for the whole program and makes sure its general and display
 * entries are dictionaries. Construction and Initialize both end in CompleteSettings, so readers
 * of ActiveSettings find both entries.
 */
#include "diagnostics/osOscMan.h"

#include "storagelib/SL20Dic.h"
#include "storagelib/ViewSettingKeys.h"

namespace vo {

TOsciManager::TOsciManager() : FActiveSettings(MakeRef<TSLDictionary>()) { CompleteSettings(); }

TOsciManager::~TOsciManager() = default;

void TOsciManager::CompleteSettings() {
    for (const char* key : {ViewKeys::GeneralSettings.Name, ViewKeys::DisplaySettings.Name})
        if (!dynamic_cast<TSLDictionary*>(FActiveSettings->FindObjWithName(key))) {
            if (FActiveSettings->GetNameExists(key)) FActiveSettings->DelObjWithName(key);
            FActiveSettings->SetObjWithName(key, MakeRef<TSLDictionary>().Get());
        }
}

void TOsciManager::Initialize(const TSLDictionary* Dict) {
    FDefaultSettingsModifiedByUser = false;
    if (!Dict) return;
    if (auto* d = dynamic_cast<TSLDictionary*>(Dict->FindObjWithName(ViewKeys::DefaultSettings.Name))) {
        // A copy, so later changes to the active settings do not reach Dict. The static cast holds
        // because the source is a dictionary.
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
