#include "devices/DriveHandle.h"

#include "devices/DevMan.h"
#include "kernel/DriveQuestion.h"

#include <algorithm>
#include <string>

namespace vo {

struct TDriveAnchor {
    TDevice* Device = nullptr; // nullptr once the device is being destroyed
    bool LoggedOut = false; // the online drive's logout began (shut down or offline)
    bool ShuttingDown = false; // and the device is freed once its services stopped
    std::vector<std::weak_ptr<TDriveHandle::TWatch>> Watches;
};

MyAnsiString DriveLoggedOutText(const MyAnsiString& Drive, std::string_view Call) {
    return Drive + " was logged out: " + std::string(Call) + " was not done";
}

MyAnsiString DriveLoggedOutText(const MyAnsiString& Drive, std::string_view Call, const MyAnsiString& Text) {
    if (Text.empty())
        return DriveLoggedOutText(Drive, Call);
    return Text + " (" + DriveLoggedOutText(Drive, Call) + ")";
}

std::shared_ptr<TDriveAnchor> NewDriveAnchor(TDevice& Device) {
    auto anchor = std::make_shared<TDriveAnchor>();
    anchor->Device = &Device;
    return anchor;
}

void DriveShuttingDown(TDriveAnchor& Anchor) {
    Anchor.ShuttingDown = true;
    DriveGoing(Anchor, false);
}

void DriveGoing(TDriveAnchor& Anchor, bool Destroyed) {
    if (Destroyed)
        Anchor.Device = nullptr;
    else
        Anchor.LoggedOut = true;
    // The watches of this moment: a handler may bind, clear or destroy
    // handles (its own too), which changes the list.
    std::vector<std::shared_ptr<TDriveHandle::TWatch>> watches;
    // The windows that close now and say so: one box for the moment.
    const TErrorNoticeBatch oneBox;
    for (const auto& w : Anchor.Watches)
        if (auto s = w.lock())
            watches.push_back(std::move(s));
    for (const auto& w : watches) {
        if (w->Told || !(Destroyed || w->Logout))
            continue;
        // Still bound here (not cleared or bound elsewhere by a handler
        // called before it).
        const bool listed = std::any_of(Anchor.Watches.begin(), Anchor.Watches.end(),
                                        [&](const auto& x) { return x.lock() == w; });
        if (!listed)
            continue;
        w->Told = true;
        // A copy: the handler may destroy its handle, and its own function
        // with it.
        if (TDriveHandle::TGoneEvent handler = w->OnGone)
            handler();
    }
    std::erase_if(Anchor.Watches, [](const auto& w) { return w.expired(); });
}

TDriveHandle::~TDriveHandle() {
    Clear();
    FWatch->OnGone = nullptr;
}

void TDriveHandle::Bind(TDevice& Device, TDriveEnd End) {
    Clear();
    FAnchor = Device.DriveAnchor();
    FName = Device.Name();
    const bool offline = Device.DeviceType() == dtOffline || Device.DeviceType() == dtArchive;
    // Bound while the drive's services shut down: it is gone from the start
    // (the device is freed once they stopped). Bound to the offline
    // configuration a logout left: it goes when that is destroyed.
    FWatch->Logout = End == TDriveEnd::Logout && !offline && (!FAnchor->LoggedOut || FAnchor->ShuttingDown);
    FWatch->Told = false;
    FAnchor->Watches.push_back(FWatch);
}

void TDriveHandle::Clear() {
    if (!FAnchor)
        return;
    std::erase_if(FAnchor->Watches, [&](const auto& w) { return w.expired() || w.lock() == FWatch; });
    FAnchor.reset();
    FWatch->Told = false;
}

bool TDriveHandle::Gone() const {
    return FAnchor && (!FAnchor->Device || (FWatch->Logout && FAnchor->LoggedOut));
}

TDevice* TDriveHandle::Device() const {
    return FAnchor && !Gone() ? FAnchor->Device : nullptr;
}

TDevice& TDriveHandle::Reach(std::string_view Call) const {
    if (!FAnchor)
        throw Exception(std::string(Call) + ": no drive");
    if (Gone())
        throw EDriveGone(NotDoneText(Call));
    return *FAnchor->Device;
}

TDeviceService& TDriveHandle::ServiceNamed(const MyAnsiString& Name, std::string_view Call) const {
    return Reach(Call).GetService(Name);
}

void TDriveHandle::SetOnGone(TGoneEvent Handler) { FWatch->OnGone = std::move(Handler); }

} // namespace vo
