#include "comm/OvraDev.h"

#include <utility>

namespace vo {

namespace {

std::mutex GSettingsLock;
std::shared_ptr<const TDriveSettings> GSettings;

} // namespace

void InstallDriveSettings(std::shared_ptr<const TDriveSettings> Settings) {
    std::lock_guard lock(GSettingsLock);
    GSettings = std::move(Settings);
}

std::shared_ptr<const TDriveSettings> InstalledDriveSettings() {
    std::lock_guard lock(GSettingsLock);
    return GSettings;
}

TOvraDevice::TOvraDevice(MyAnsiString AName, std::shared_ptr<TPortDriver> APort, int32_t AIndex, TMxQueue* MainQueue)
    : TDeviceDriver(std::move(APort), AIndex, MainQueue), FDeviceName(std::move(AName)) {
    // The device's handle is given when the list takes it: asked each time.
    UseSettings([this](uint16_t Upid) -> std::optional<MyAnsiString> {
        const std::shared_ptr<const TDriveSettings> s = InstalledDriveSettings();
        return s ? s->Setting(DeviceHandle(), Upid) : std::nullopt;
    });
    UseVariables([this](uint16_t Upid) -> std::optional<MyAnsiString> {
        const std::shared_ptr<const TDriveSettings> s = InstalledDriveSettings();
        return s ? s->Variable(DeviceHandle(), Upid) : std::nullopt;
    });
    UseValueWords([this](uint16_t Upid, const MyAnsiString& Bytes) -> std::optional<MyAnsiString> {
        const std::shared_ptr<const TDriveSettings> s = InstalledDriveSettings();
        return s ? s->ValueText(DeviceHandle(), Upid, Bytes) : std::nullopt;
    });
}

uint8_t TOvraDevice::ModifyOutput(MyAnsiString& Frame, bool& Handled) {
    const bool login = !Frame.empty() && static_cast<uint8_t>(Frame[0]) == 0x01;
    if (login || FOnLine.load()) {
        Handled = false;
        return 0;
    }
    Handled = true;
    return OvraResOffLine;
}

void TOvraDevice::ModifyInput(MyAnsiString&, bool&) {}

int32_t TOvraDeviceList::AddDevice(TOvraDevicePtr ADevice) {
    std::lock_guard lock(FLock);
    const auto handle = static_cast<int32_t>(DeviceList.size());
    if (ADevice)
        ADevice->FDeviceHandle.store(handle);
    DeviceList.push_back(std::move(ADevice));
    return handle;
}

TOvraDevicePtr TOvraDeviceList::DeleteDevice(const TOvraDevice& ADevice) {
    std::lock_guard lock(FLock);
    for (auto& slot : DeviceList)
        if (slot.get() == &ADevice)
            return std::exchange(slot, nullptr);
    return nullptr;
}

TOvraDevicePtr TOvraDeviceList::DeleteHandle(int32_t AIndex) {
    std::lock_guard lock(FLock);
    if (AIndex < 0 || static_cast<size_t>(AIndex) >= DeviceList.size())
        return nullptr;
    return std::exchange(DeviceList[static_cast<size_t>(AIndex)], nullptr);
}

TOvraDevicePtr TOvraDeviceList::DeviceWithIndex(int32_t AIndex) const {
    std::lock_guard lock(FLock);
    if (AIndex < 0 || static_cast<size_t>(AIndex) >= DeviceList.size())
        return nullptr;
    return DeviceList[static_cast<size_t>(AIndex)];
}

TOvraDevicePtr TOvraDeviceList::DeviceWithName(const MyAnsiString& AName) const {
    std::lock_guard lock(FLock);
    for (const auto& d : DeviceList)
        if (d && d->DeviceName() == AName)
            return d;
    return nullptr;
}

int32_t TOvraDeviceList::Count() const {
    std::lock_guard lock(FLock);
    return static_cast<int32_t>(DeviceList.size());
}

std::vector<TOvraDevicePtr> TOvraDeviceList::Devices() const {
    std::lock_guard lock(FLock);
    std::vector<TOvraDevicePtr> out;
    for (const auto& d : DeviceList)
        if (d)
            out.push_back(d);
    return out;
}

std::vector<TOvraDevicePtr> TOvraDeviceList::TakeAll() {
    std::lock_guard lock(FLock);
    std::vector<TOvraDevicePtr> out;
    for (auto& d : DeviceList)
        if (d)
            out.push_back(std::exchange(d, nullptr));
    return out;
}

} // namespace vo
