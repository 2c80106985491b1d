#pragma once
// The profile service ("ProfileService"): a device's list of motion
// profiles, its node and provider. The class is not registered with the
// device manager, so no device creates it; it exists with the data object
// and the profile windows. New profiles come from the "New Profile" dialog
// (TProfileTypeSelect, installed by the profile windows). GUI thread only.
#include <memory>
#include <vector>

#include "devices/DevMan.h"
#include "platform/AnsiString.h"

namespace vo {

class TModelItem;
class TModuleService;
class TMxSignal;
class TMxTask;
class TProfile;
class TServiceProvider;

// The "New Profile" dialog as the service uses it: true with OK, Name the
// entered name.
class TProfileTypeSelect {
public:
    virtual ~TProfileTypeSelect() = default;
    virtual bool Execute(MyAnsiString& Name) = 0;
};
TProfileTypeSelect* SetProfileTypeSelect(TProfileTypeSelect* Dialog);
TProfileTypeSelect* ProfileTypeSelect();

class TProfileService : public TDeviceService {
public:
    static constexpr int ModelImageIndex = 73;

    TProfileService(TDevice& AOwner, TSLDictionary* AProfDict);
    ~TProfileService() override;
    const char* ClassName() const override { return "TProfileService"; }

    void StartUp(bool& Wait) override;
    void ShutDown(bool& Wait) override;
    void Kill() override;

    int GetNumberOfProfiles() const { return static_cast<int>(ProfileList.size()); }
    TProfile* GetProfileAtIndex(int Index) const;
    // Asks for a name with the "New Profile" dialog; on OK the new profile
    // joins the list and its node the service's node. None on Cancel or an
    // error (shown).
    TProfile* CreateNew();

    TServiceProvider& Provider() { return *FServiceProvider; }
    TModelItem* Model() const { return FModel; }

private:
    TModuleService* FModuleService = nullptr;
    std::vector<std::unique_ptr<TProfile>> ProfileList;
    std::unique_ptr<TMxTask> WorkTask;
    std::unique_ptr<TMxSignal> WorkSignal;
    std::unique_ptr<TServiceProvider> FServiceProvider;
};

} // namespace vo
