#pragma once
// The one way to reach a drive from outside the device manager: a handle
// that knows when its drive went.
//
// A TDevice and its services live until the device is destroyed (File >
// Logout, a script's DestroyDevice, the end of the program); an online drive
// is also logged out when its device changes to offline. Whatever keeps a
// drive between two script calls or across a return to the event loop (a
// script object, a form, a wizard, a window) keeps a TDriveHandle instead of
// a reference or pointer to the device, its services or their trees, and
// reaches them through the handle anew at each call (Reach, Service),
// never keeping what it got past that call.
//
// The handle is bound to one device object, not to its name: a drive logged
// in again under the same name is another device, and a handle of the old
// one stays gone (its holder may bind anew, by name, where its user asks for
// it).
//
// When the drive goes:
// - Gone() is true, Device() nullptr, and Reach and Service raise EDriveGone
//   with the one text of a call not done: "<drive> was logged out: <call>
//   was not done" (DriveLoggedOutText; "BOX1 was logged out:
//   OvraInterface.ReadMemory was not done"), the drive named as its device
//   was when the handle was bound.
// - the handler set with SetOnGone is called once, on the GUI thread: a
//   script object drops what it held of the drive and continues a script
//   that waits for it; a form closes itself and tells the user (TellLoggedOut,
//   kernel/DriveQuestion.h). It runs while the drive goes: when a device is
//   destroyed, before its services are freed (so that a service client can
//   still disconnect), but no handle reaches them any more. It must not wait
//   (no modal box, no event loop); it may destroy handles, its own included.
//
// Which going counts (TDriveEnd): by default the device's destruction and,
// for a handle bound while the device was an online drive, the beginning of
// its logout: its services begin to shut down (File > Logout, a script's
// DestroyDevice, the end of the program) or to go offline (the offline
// configuration stays). The logout is a span (its telegram goes, the port
// closes, the device is freed later); the handle is gone from its first
// moment, before the logout telegram, so that nothing reached through it
// can follow that telegram. A handle of the device entry itself (the
// "Device" script class works on offline configurations too) counts only
// the destruction.
//
// Main scheduler (GUI thread) only; no locks.
#include "platform/AnsiString.h"
#include "platform/Exception.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace vo {

class TDevice;
class TDeviceService;

// A call not done because its drive went.
class EDriveGone : public Exception {
public:
    using Exception::Exception;
};

// "<Drive> was logged out: <Call> was not done".
MyAnsiString DriveLoggedOutText(const MyAnsiString& Drive, std::string_view Call);
// Where a text of its own tells the failure of the call (a reader's
// "TBlockReader.Put: device is not online"): that text, and beside it the
// drive's name and the logout: "<Text> (<DriveLoggedOutText>)".
MyAnsiString DriveLoggedOutText(const MyAnsiString& Drive, std::string_view Call, const MyAnsiString& Text);

enum class TDriveEnd : uint8_t {
    Logout, // destroyed, or (bound online) changed to offline
    Destroyed // destroyed only
};

// What a device shares with the handles bound to it (DevMan keeps one per
// device; only DriveHandle.cpp looks inside).
struct TDriveAnchor;

class TDriveHandle {
public:
    using TGoneEvent = std::function<void()>;

    // Bound to nothing.
    TDriveHandle() = default;
    explicit TDriveHandle(TDevice& Device, TDriveEnd End = TDriveEnd::Logout) { Bind(Device, End); }
    // Its handler is never called after.
    ~TDriveHandle();
    TDriveHandle(const TDriveHandle&) = delete;
    TDriveHandle& operator=(const TDriveHandle&) = delete;

    // Bound to Device from now on (the handler stays; it is called when this
    // drive goes). A device that is an offline configuration when it is
    // bound (never online, or its drive logged out before) goes only when
    // it is destroyed; one whose services shut down (its logout under way)
    // is gone at once, unless End is TDriveEnd::Destroyed.
    void Bind(TDevice& Device, TDriveEnd End = TDriveEnd::Logout);
    // Bound to nothing (the handler stays, and is not called).
    void Clear();

    // Bound to a drive, gone or not.
    bool Bound() const { return static_cast<bool>(FAnchor); }
    // Bound, and the drive went.
    bool Gone() const;
    // The device while its drive is there, else nullptr. Use it within the
    // call at hand; never keep it.
    TDevice* Device() const;
    // The drive's name (its device's) when it was bound; kept after it went.
    const MyAnsiString& DriveName() const { return FName; }
    // The text of Call not done because the drive went (DriveLoggedOutText).
    MyAnsiString NotDoneText(std::string_view Call) const { return DriveLoggedOutText(FName, Call); }

    // The device for Call; raises EDriveGone (NotDoneText(Call)) when the
    // drive went, and "<Call>: no drive" when bound to nothing.
    TDevice& Reach(std::string_view Call) const;
    // The device's service named Name as T for Call: Reach's errors, then the
    // device's "TDevice.GetService: service with name '<Name>' not found"
    // (also for a service of another class).
    template <class T>
    T& Service(const MyAnsiString& Name, std::string_view Call) const {
        if (auto* s = dynamic_cast<T*>(&ServiceNamed(Name, Call)))
            return *s;
        throw Exception("TDevice.GetService: service with name '" + Name + "' not found");
    }

    // Called once when the bound drive goes (see above); empty: none.
    void SetOnGone(TGoneEvent Handler);

    struct TWatch {
        TGoneEvent OnGone;
        bool Logout = false; // its drive's logout (a change to offline) counts
        bool Told = false;
    };

private:
    TDeviceService& ServiceNamed(const MyAnsiString& Name, std::string_view Call) const;

    std::shared_ptr<TDriveAnchor> FAnchor;
    std::shared_ptr<TWatch> FWatch = std::make_shared<TWatch>();
    MyAnsiString FName;
};

// The anchor's share of a device's life (called by TDevice only):
// a new anchor for Device; Device's drive goes (Destroyed: the device is
// being destroyed, else the logout of an online drive begins: its services
// shut down or go offline).
std::shared_ptr<TDriveAnchor> NewDriveAnchor(TDevice& Device);
void DriveGoing(TDriveAnchor& Anchor, bool Destroyed);
// The logout of an online drive begins with its services' shut-down (the
// device is freed after): as DriveGoing(Anchor, false), and a handle bound
// from now on (TDriveEnd::Logout) is gone at once.
void DriveShuttingDown(TDriveAnchor& Anchor);

} // namespace vo
