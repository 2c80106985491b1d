#pragma once
// The devices the communication server opens (TOvraDevice: a device driver
// with a name, a handle and the off-line rule) and the server's list of them
// by handle (TOvraDeviceList).
//
// Devices are shared: the list holds each open device, and a server actor
// that executes a record for it holds it too, so closing a device while one
// of its records runs never frees it under the actor (the device is detached
// from its port at once and goes away with its last holder).
#include "comm/DevDrv.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vo {

// What the layer that reads the module descriptions tells the devices of a
// drive's UPIDs: which are parameters of its parameter trees (settings,
// with their captions), as against the variables of its variable sections.
// A redo writes a setting again only; with nothing installed it writes
// nothing again. Asked on the server's thread: an implementation guards
// what it keeps.
class TDriveSettings {
public:
    virtual ~TDriveSettings() = default;
    // Of the device opened under DeviceHandle: the caption of its setting
    // Upid; nothing for a variable or a UPID not known.
    virtual std::optional<MyAnsiString> Setting(int32_t DeviceHandle, uint16_t Upid) const = 0;
    // The caption of its variable Upid (the module description's), to name
    // it in what the user is told; nothing for a setting or a UPID not known.
    virtual std::optional<MyAnsiString> Variable(int32_t DeviceHandle, uint16_t Upid) const {
        (void)DeviceHandle;
        (void)Upid;
        return std::nullopt;
    }
    // Its setting Upid's value of these bytes as the parameter view shows it
    // (display mode and unit: "4444 mA", "'BBBB'"), to tell it in the
    // drive's notices; nothing: shown in hexadecimal.
    virtual std::optional<MyAnsiString> ValueText(int32_t DeviceHandle, uint16_t Upid, const MyAnsiString& Bytes) const {
        (void)DeviceHandle;
        (void)Upid;
        (void)Bytes;
        return std::nullopt;
    }
};
// Installed once by the program's composition root (tests install their own).
void InstallDriveSettings(std::shared_ptr<const TDriveSettings> Settings);
std::shared_ptr<const TDriveSettings> InstalledDriveSettings();

class TOvraDevice : public TDeviceDriver {
public:
    TOvraDevice(MyAnsiString AName, std::shared_ptr<TPortDriver> APort, int32_t AIndex, TMxQueue* MainQueue);

    // Passes the login telegram (first byte 0x01) always and every other
    // frame while on-line; otherwise Handled and 0xA0.
    uint8_t ModifyOutput(MyAnsiString& Frame, bool& Handled) override;
    void ModifyInput(MyAnsiString& Frame, bool& Handled) override;

    bool OnLine() const { return FOnLine.load(); }
    void SetOnLine(bool Value) { FOnLine.store(Value); }
    // The program logs out of the drive (or takes it offline): from the
    // logout's first moment the server actors send none of the requests
    // still queued for it, only the logout telegram itself; a request
    // already on the wire is still waited for. Never cleared: the next login
    // opens a new device.
    bool LoggingOut() const { return FLoggingOut.load(); }
    void BeginLogout() { FLoggingOut.store(true); }
    int32_t DeviceHandle() const { return FDeviceHandle.load(); }
    const MyAnsiString& DeviceName() const { return FDeviceName; }

    const char* ClassName() const override { return "TOvraDevice"; }

private:
    friend class TOvraDeviceList;
    std::atomic<bool> FOnLine{true};
    std::atomic<bool> FLoggingOut{false};
    std::atomic<int32_t> FDeviceHandle{-1};
    MyAnsiString FDeviceName;
};

using TOvraDevicePtr = std::shared_ptr<TOvraDevice>;

// Devices by handle. A handle is a slot index; closing a device empties its
// slot and the list never shrinks, so handles are never reused. Guarded: the
// GUI thread's direct opening of the CAN port adds to it as well.
class TOvraDeviceList {
public:
    // The device's handle := the number of slots; appends it. Returns the handle.
    int32_t AddDevice(TOvraDevicePtr ADevice);
    // Empties the device's slot; returns what the slot held (nullptr when
    // the device is not in the list).
    TOvraDevicePtr DeleteDevice(const TOvraDevice& ADevice);
    // Empties the slot of a handle; returns what it held.
    TOvraDevicePtr DeleteHandle(int32_t AIndex);
    // The device in that slot; nullptr for a negative index, an index beyond
    // the list or an emptied slot.
    TOvraDevicePtr DeviceWithIndex(int32_t AIndex) const;
    // The first device whose name equals AName exactly (case matters).
    TOvraDevicePtr DeviceWithName(const MyAnsiString& AName) const;
    // Number of slots (emptied ones included).
    int32_t Count() const;
    // Every open device, by handle.
    std::vector<TOvraDevicePtr> Devices() const;
    // Empties every slot and returns what they held.
    std::vector<TOvraDevicePtr> TakeAll();

private:
    mutable std::mutex FLock;
    std::vector<TOvraDevicePtr> DeviceList;
};

} // namespace vo
