#pragma once
// The rules of the device login dialog without its widgets: which controls
// the chosen interface shows, what the stored "LoginConfig" settings restore,
// the check before the dialog closes with OK, and the list of serial ports
// (ports added since start are registered with the communication server).
// The form is devices/gui/CmdStart.h.
#include "devices/DevMan.h"
#include "platform/AnsiString.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vo {

class TOvraServer;

// What the chosen interface shows (no choice counts as RS232); the "Scan"
// button works for CAN and Ethernet, "Blink" for Ethernet.
struct TLoginVisibility {
    bool Port = false;
    bool MACID = false;
    bool IPAddress = false;
    bool Offline = false;
    bool ScanEnabled = false;
    bool BlinkEnabled = false;
    bool operator==(const TLoginVisibility&) const = default;
};
TLoginVisibility LoginVisibility(std::optional<TInterfaceType> Interface);

// What the "LoginConfig" section restores (each only when stored).
struct TLoginRestore {
    std::optional<TInterfaceType> Interface;
    int PortIndex = -1; // RS232: the stored port in Ports, else 0 (the first)
    std::optional<int> DevMACID; // only an index of the list 0..255
    std::optional<int32_t> IPAddress;
    std::optional<MyAnsiString> UserName;
    std::optional<bool> ShowObjectInspector; // true exactly for "TRUE"
};
// LoginConfig may be nullptr (nothing is restored).
TLoginRestore ReadLoginConfig(TSLDictionary* LoginConfig, const std::vector<MyAnsiString>& Ports);

enum class TLoginField : uint8_t { lfNone,
                                   lfUserName,
                                   lfPassword };

// The close check for OK. Message is shown in an error box when not empty;
// Focus names the field to select.
struct TLoginCheck {
    bool Accept = false;
    MyAnsiString Message;
    TLoginField Focus = TLoginField::lfNone;
};
// The login ID in upper case: "GUEST", "USER", "SERVICE" pass; "DEVELOPER"
// needs the password whose digest the shell holds ("Wrong password!");
// anything else is "Unknown login ID!". Then Ethernet needs an address other
// than 0 ("Invalid IP address: 0.0.0.0") that no logged-in drive of the
// program has ("The drive at 10.0.0.5 is already logged in as BOX1. ..."),
// and RS232 (also no choice) a port
// ("Choose a port.") that no logged-in drive of the program holds
// ("COM7 is used by the drive BOX1. Log it out or choose another port.").
// Offline needs the name of a configuration file ("Choose the configuration
// file of the offline drive.") that exists (the language text
// "Login_File_Not_Found" with the file's path): the dialog stays open.
// IPTyped is the address as the fields hold it ("127.0.54."), which the
// refusal of an address shows; empty: the dotted IPAddress.
TLoginCheck LoginCloseCheck(const MyAnsiString& LoginID, const MyAnsiString& Password,
                            std::optional<TInterfaceType> Interface, int32_t IPAddress,
                            const MyAnsiString& Port = {}, const MyAnsiString& OfflineFile = {},
                            const MyAnsiString& IPTyped = {});

// The caption (before the drive has named itself: the device name) of the
// program's drive that holds the serial port Port (a device of the device
// manager on that port that is not stopped), "" when none does.
MyAnsiString LoginPortHolder(const MyAnsiString& Port);
// "Invalid IP address: " and what was typed (a field left empty is no
// address: "127.0.54."); without Typed the dotted address.
MyAnsiString InvalidIPText(int32_t IPAddress, const MyAnsiString& Typed = {});

// The serial ports for the dialog: first registers a driver for every
// COM1..COM256 the server does not list and that exists and is free now (at
// the serial baud rate), then every "RS" port of the server that exists and
// is free at this moment or that one of the program's drives holds, in the
// server's order. No device is opened (ComPortCanOpen).
std::vector<MyAnsiString> RefreshLoginPorts(TOvraServer& Server);

} // namespace vo
