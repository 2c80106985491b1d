#pragma once

#include <utility>
// The program-wide profile manager: the view factories of the profile
// service's node and of the profiles. Declared for the profile service; the
// program never creates one, so profiles have no windows to open.
namespace vo {

class TApplicationViewFactory;

class TProfileManager {
public:
    static const char* ClassName() noexcept { return "TProfileManager"; }
    TApplicationViewFactory* ServiceView() const { return FServiceView; }
    void SetServiceView(TApplicationViewFactory* Value) { FServiceView = Value; }
    TApplicationViewFactory* ProfileView() const { return FProfileView; }
    void SetProfileView(TApplicationViewFactory* Value) { FProfileView = Value; }

private:
    TApplicationViewFactory* FServiceView = nullptr;
    TApplicationViewFactory* FProfileView = nullptr;
};

// Null: the program creates no profile manager.
TProfileManager* ProfileManager() noexcept;
void SetProfileManager(TProfileManager* Manager) noexcept;

} // namespace vo
