#pragma once
// The program-wide part of the oscilloscope: the default settings every new
// oscilloscope service copies and every item named "Default" is built from,
// and the view factories of the project tree's oscilloscope nodes.
//
// Default settings are a dictionary with "GeneralSettings" and
// "DisplaySettings"; stored as "DefaultSettings" of the "OscilloscopeSettings"
// section of "ViewConfig.ini". Without stored defaults the manager holds both
// entries as empty dictionaries, which give the settings' own defaults.
#include <functional>

#include "storagelib/RefObj.h"

namespace vo {

class TApplicationViewFactory;
class TSLDictionary;

class TOsciManager {
public:
    TOsciManager();
    ~TOsciManager();
    TOsciManager(const TOsciManager&) = delete;
    TOsciManager& operator=(const TOsciManager&) = delete;

    // Clears the modified flag; takes a copy of Dict's "DefaultSettings"
    // when it is a dictionary. Entries the copy lacks are added empty.
    void Initialize(const TSLDictionary* Dict);

    TSLDictionary& ActiveSettings() const { return *FActiveSettings; }
    bool DefaultSettingsModifiedByUser() const { return FDefaultSettingsModifiedByUser; }
    void SetDefaultSettingsModifiedByUser(bool Value) { FDefaultSettingsModifiedByUser = Value; }
    // The user changed the defaults ("Save Color Set"): sets the flag and
    // tells the program (which writes them back at exit).
    void MarkDefaultsModifiedByUser() {
        FDefaultSettingsModifiedByUser = true;
        if (FOnDefaultsModified) FOnDefaultsModified(*FActiveSettings);
    }
    void SetOnDefaultsModified(std::function<void(TSLDictionary& Defaults)> Handler) {
        FOnDefaultsModified = std::move(Handler);
    }

    // The graph window of an item and the items window of a service; null
    // until the windows are installed.
    TApplicationViewFactory* ModelView() const { return FModelView; }
    TApplicationViewFactory* ItemView() const { return FItemView; }
    void SetViewFactories(TApplicationViewFactory* AModelView, TApplicationViewFactory* AItemView) {
        FModelView = AModelView;
        FItemView = AItemView;
    }

private:
    void CompleteSettings();

    TRef<TSLDictionary> FActiveSettings;
    TApplicationViewFactory* FModelView = nullptr;
    TApplicationViewFactory* FItemView = nullptr;
    bool FDefaultSettingsModifiedByUser = false;
    std::function<void(TSLDictionary& Defaults)> FOnDefaultsModified;
};

// The program's manager, made on first use.
TOsciManager& OsciManager();

} // namespace vo
