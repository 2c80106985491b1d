#pragma once
// ComPortTable: the one table that turns the program's serial port names
// "COM1" .. "COM256" into device paths.
//
// By default COMn is the n-th serial device of the machine, in the order an
// engineer at the bench expects: first the USB adapters (/dev/ttyUSB*), then
// the USB modem-class devices (/dev/ttyACM*), then the built-in UARTs
// (/dev/ttyS*); each family in the order of its number (ttyS2 before ttyS10).
// The kernel creates ttyS0 .. ttyS31 whether or not a UART is there; a ttySn
// whose port type in sysfs (<sys>/ttySn/type) is 0 ("unknown") has nothing
// behind it and is left out. A ttySn whose type cannot be read counts as
// present.
//
// A mapping (a setting, or the command-line switch that hands its text to
// ApplyMapping) points any COMn at any path and takes precedence over the
// default; a port whose entry maps nothing has no device at all. The path is kept as given, so a mapping to a stable name such as
// /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 keeps COMn
// the same adapter across re-plugging and reboots. Tests point COM names at
// pseudo-terminals the same way.
//
// The devices are looked up once; Rescan() looks again (after an adapter was
// plugged in). Mapped names never move; default ones follow the devices found.
//
// Port names compare without regard to case ("com3" is "COM3"). A name that is
// not a COM name but contains a '/' is taken as a device path as it stands.
#include "platform/Exception.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vo {

// A baud rate written as a whole decimal number from 1 to 2147483647
// ("57600"); nullopt for any other text ("0", "-9600", "fast", "").
std::optional<std::uint32_t> ParseBaudRate(std::string_view Text);

class ComPortTable {
public:
    static constexpr int MaxPort = 256;

    // The program's table.
    static ComPortTable& Instance();

    // A table of its own (tests): devDir is where the default devices are
    // looked for, sysTtyDir where the kernel describes them (the folder of
    // one entry per tty, each with its "type").
    explicit ComPortTable(std::string devDir = "/dev", std::string sysTtyDir = "/sys/class/tty");

    // 1..256 for "COM1".."COM256" (any case, no leading zeros, nothing after the
    // number); nullopt for anything else.
    static std::optional<int> PortNumber(std::string_view name);

    // The device path for a port name; nullopt when the name maps to nothing
    // (not a COM name and no path, or COMn beyond the devices found).
    std::optional<std::string> DevicePath(std::string_view name) const;

    // Points COMn at path. Raises vo::Exception for a name that is not
    // "COM1".."COM256" or an empty path.
    void Map(std::string_view name, std::string path);
    // Removes a mapping (or a port's want of a device); COMn falls back to
    // the default.
    void Unmap(std::string_view name);
    void ClearMappings();
    std::map<int, std::string> Mappings() const;

    // An entry of a mapping text, as ReadMapping finds it.
    struct TMappingEntry {
        std::string Text; // as written, blanks around it removed
        // The port it is meant for: the COM name it begins with ("COM1:/x"
        // is meant for COM1 too); nullopt when it begins with none.
        std::optional<int> Port;
        std::string Path; // the device; empty when the entry maps nothing
        bool WellFormed = false; // "COMn=path" or "COMn=" with n from 1 to 256
        // Why the text after "COMn=" cannot be a device path (then Path is
        // empty): not absolute ("COM1=ttyUSB0"), another entry after a
        // blank ("COM1=/dev/a COM2=/dev/b"), or a word after a blank where
        // no file has the whole name ("COM1=/dev/pts/5 extra"); "" else.
        std::string NotADevice;
    };
    // Reads a mapping text: entries "COMn=path" separated by ',', ';' or line
    // breaks (a comma that no COM name follows belongs to the path: "a,b"
    // in "/dev/serial/by-id/a,b"; one before a COM name alone, as in
    // "COM1=/dev/x,COM2" with the '=' forgotten, ends the entry), blanks
    // around entries ignored. Every entry in its order, those that map
    // nothing too: "COMn=" (no path), "COMn=" with a text that cannot be a
    // device path (NotADevice) and every entry that is not COMn=path
    // ("COM1:/dev/x", "COM2", "FOO", "COM0=/x").
    static std::vector<TMappingEntry> ReadMapping(std::string_view text);
    // Applies a mapping text (ReadMapping), a later entry for a port over an
    // earlier one: an entry with a path points its port at it; one that
    // maps nothing leaves the port it is meant for without any device
    // (DevicePath gives none, WithoutDevice tells why), never at its
    // default, which may be another adapter than the one the user meant.
    // An entry meant for no port changes nothing.
    void ApplyMapping(std::string_view text);
    // The ports a mapping left without a device, each with the entry that
    // did, as written.
    std::map<int, std::string> PortsWithoutDevice() const;
    // Why a port has no device because a mapping left it without one, for
    // the user ("COM1 has no device: the port mapping (-COMPORTS) gives it
    // none ('COM1=')"); nullopt for any other name.
    std::optional<std::string> WithoutDevice(std::string_view name) const;

    // The default devices, COM1 first (looked up once, again after Rescan()).
    std::vector<std::string> DefaultDevices() const;
    void Rescan();

private:
    std::vector<std::string> Scan() const;
    bool HasUart(const std::string& ttyName) const;

    std::string FDevDir;
    std::string FSysTtyDir;
    mutable std::mutex FMutex;
    std::map<int, std::string> FMappings;
    std::map<int, std::string> FWithoutDevice; // port: the entry that left it so
    mutable std::optional<std::vector<std::string>> FDefaults;
};

} // namespace vo
