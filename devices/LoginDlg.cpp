/*
 * Turns stored login settings into typed values and checks a login against the devices the program
 * already has. Settings that are absent or of the wrong type stay empty optionals, so the caller
 * can tell "not stored" from a stored value. LoginCloseCheck returns at its first refusal and sets
 * Accept only at its end. It and RefreshLoginPorts both ask LoginPortHolder: a port held by one of
 * the program's own drives stays in the list, yet is refused for a second login. Nothing is kept
 * here between calls, so each check sees the device manager as it is at that moment.
 */
#include "devices/LoginDlg.h"
#include "storagelib/ViewSettingKeys.h"

#include "comm/OvraServ.h"
#include "devices/ComProbe.h"
#include "devices/OvraConn.h"
#include "devices/VelInit.h"
#include "kernel/LanguageMan.h"
#include "kernel/MD5Generator.h"
#include "kernel/ShellServices.h"
#include "kernel/functions.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Elm.h"

#include <filesystem>

namespace vo {

namespace {
// A nullptr from here passes through the dynamic_casts of IntOf and TextOf as an empty optional,
// so callers need no check in between.
TSLObject* Find(TSLDictionary* D, const char* Name) {
    return D ? D->FindObjWithName(Name) : nullptr;
}
std::optional<int64_t> IntOf(TSLObject* O) {
    if (auto* n = dynamic_cast<TSLNumber*>(O))
        return n->GetLongintValue();
    return std::nullopt;
}
// Accepts a string as well as an identifier, so a setting may be stored in either form.
std::optional<MyAnsiString> TextOf(TSLObject* O) {
    if (auto* s = dynamic_cast<TSLString*>(O))
        return MyAnsiString(s->GetStringValue());
    if (auto* i = dynamic_cast<TSLIdent*>(O))
        return MyAnsiString(i->GetIdentValue());
    return std::nullopt;
}
} // namespace

TLoginVisibility LoginVisibility(std::optional<TInterfaceType> Interface) {
    TLoginVisibility v;
    switch (Interface.value_or(ifRS232)) {
    case ifRS232: v.Port = true; break;
    case ifCAN: v.MACID = v.ScanEnabled = true; break;
    case ifEthernet: v.IPAddress = v.ScanEnabled = v.BlinkEnabled = true; break;
    case ifOffline: v.Offline = true; break;
    }
    return v;
}

TLoginRestore ReadLoginConfig(TSLDictionary* LoginConfig, const std::vector<MyAnsiString>& Ports) {
    TLoginRestore r;
    if (!LoginConfig)
        return r;
    // The range is checked on the 64-bit value before the cast: with the list 0..255, a stored 256
    // leaves DevMACID empty and is not clamped.
    if (auto mac = IntOf(Find(LoginConfig, ViewKeys::DevMACID.Name));
        mac && *mac >= ViewKeys::DevMACID.Min && *mac <= ViewKeys::DevMACID.Max)
        r.DevMACID = static_cast<int>(*mac);
    // The cast keeps the low 32 bits: a stored 3232235777 becomes -1062731519, the same bit
    // pattern.
    if (auto ip = IntOf(Find(LoginConfig, ViewKeys::IPAddress.Name)))
        r.IPAddress = static_cast<int32_t>(*ip);
    // One setting carries both interface and port: "CAN" and "ETH" stand for an interface, any
    // other text is taken as a serial port name.
    if (auto port = TextOf(Find(LoginConfig, ViewKeys::PortName.Name))) {
        if (*port == "CAN") {
            r.Interface = ifCAN;
        } else if (*port == "ETH") {
            r.Interface = ifEthernet;
        } else {
            r.Interface = ifRS232;
            // With Ports {COM1, COM3}, a stored "COM3" gives 1 and a stored "COM9" keeps 0; -1
            // means there is nothing to select. The comparison is exact, including case.
            r.PortIndex = Ports.empty() ? -1 : 0;
            for (size_t i = 0; i < Ports.size(); ++i)
                if (Ports[i] == *port)
                    r.PortIndex = static_cast<int>(i);
        }
    }
    if (auto user = TextOf(Find(LoginConfig, ViewKeys::UserName.Name)))
        r.UserName = *user;
    // Any text other than "TRUE" restores false, while a value that is neither text nor boolean
    // restores nothing.
    if (auto show = TextOf(Find(LoginConfig, ViewKeys::ShowObjectInspector.Name)))
        r.ShowObjectInspector = *show == "TRUE";
    else if (auto* b = dynamic_cast<TSLBoolean*>(Find(LoginConfig, ViewKeys::ShowObjectInspector.Name)))
        r.ShowObjectInspector = b->GetStringValue() == "true";
    return r;
}

MyAnsiString InvalidIPText(int32_t IPAddress, const MyAnsiString& Typed) {
    return "Invalid IP address: " + (Typed.empty() ? IntToIPStr(IPAddress) : Typed);
}

MyAnsiString LoginPortHolder(const MyAnsiString& Port) {
    TDeviceManager* manager = DeviceManager();
    if (!manager || Port.empty())
        return {};
    for (int i = 0; i < manager->GetDeviceCount(); ++i) {
        TDevice& d = manager->GetDeviceAtIndex(i);
        if (d.InterfaceType() != ifRS232 || d.DeviceType() == dtOffline || d.DeviceType() == dtArchive)
            continue;
        if (d.State() == dstStopped || d.State() == dstDestroyed)
            continue;
        // A device whose login failed (a script keeps it until it destroys
        // it) holds its port only when the port was opened.
        if (d.State() == dstError) {
            auto* ovra = d.FindService<TOvraConnectionService>("OvraService");
            if (!ovra || !ovra->PortOpenSuccess())
                continue;
        }
        // Case is ignored, so "com7" finds the drive on "COM7"; the first match in device order is
        // the one named.
        if (UpperCaseText(d.GetStrVar("PortName")) == UpperCaseText(Port))
            return d.DisplayName();
    }
    return {};
}

TLoginCheck LoginCloseCheck(const MyAnsiString& LoginID, const MyAnsiString& Password,
                            std::optional<TInterfaceType> Interface, int32_t IPAddress, const MyAnsiString& Port,
                            const MyAnsiString& OfflineFile, const MyAnsiString& IPTyped) {
    TLoginCheck c;
    const MyAnsiString id = UpperCaseText(LoginID);
    if (id == "DEVELOPER") {
        if (!CompareMD5(MD5Value(Password), ShellServices().pswDeveloper())) {
            c.Message = "Wrong password!";
            c.Focus = TLoginField::lfPassword;
            return c;
        }
    } else if (id != "GUEST" && id != "USER" && id != "SERVICE") {
        c.Message = "Unknown login ID!";
        c.Focus = TLoginField::lfUserName;
        return c;
    }
    // An empty Interface compares unequal to ifOffline and ifEthernet, so a missing choice passes
    // these checks and reaches the RS232 one.
    if (Interface == ifOffline) {
        // Only trailing blanks are removed; a name of nothing but blanks counts as empty.
        MyAnsiString file = OfflineFile;
        while (!file.empty() && file.back() == ' ')
            file.pop_back();
        if (file.empty()) {
            c.Message = "Choose the configuration file of the offline drive.";
            return c;
        }
        bool exists = false;
        // The error code covers failures of the file query itself; an exception from converting
        // the path leaves exists false, so it too ends as "not found" with the dialog still open.
        try {
            std::error_code ec;
            exists = std::filesystem::is_regular_file(StoredPathToRealPath(file), ec);
        } catch (const std::exception&) {
        }
        if (!exists) {
            c.Message = LangTextFmt("Login_File_Not_Found", {TFmtArg(DisplayPath(file))});
            return c;
        }
    }
    if (Interface == ifEthernet && IPAddress == 0) {
        c.Message = InvalidIPText(IPAddress, IPTyped);
        return c;
    }
    if (Interface == ifEthernet)
        if (TDeviceManager* manager = DeviceManager())
            for (int i = 0; i < manager->GetDeviceCount(); ++i) {
                // A drive is logged in once: a second login to its address
                // would only find the address taken.
                TDevice& d = manager->GetDeviceAtIndex(i);
                // A device in dstError still counts here, unlike in LoginPortHolder, where it
                // counts only once its port was opened.
                if (d.InterfaceType() != ifEthernet || d.DeviceType() != dtOnline || d.DeviceIP() != IPAddress ||
                    d.State() == dstStopped || d.State() == dstDestroyed)
                    continue;
                c.Message = "The drive at " + IntToIPStr(IPAddress) + " is already logged in as " +
                    d.DisplayName() + ". Log it out first, or work with it.";
                return c;
            }
    if (Interface.value_or(ifRS232) == ifRS232) {
        if (Port.empty()) {
            c.Message = "Choose a port.";
            // A port named on the command line that is missing from the
            // list: why.
            for (const auto& [port, why] : MappedComPortProblems())
                if (LoginPortHolder(port).empty()) // a drive of this program holds it: listed
                    c.Message += " " + why;
            return c;
        }
        if (const MyAnsiString holder = LoginPortHolder(Port); !holder.empty()) {
            c.Message = Port + " is used by the drive " + holder + ". Log it out or choose another port.";
            return c;
        }
    }
    c.Accept = true;
    return c;
}

std::vector<MyAnsiString> RefreshLoginPorts(TOvraServer& Server) {
    // Must come before the loop, so that a port added since start is listed by this same call.
    RegisterNewComPorts(Server, SerialBaudRate(false));
    std::vector<MyAnsiString> ports;
    for (int i = 0; i < Server.GetPortCount(); ++i) {
        const MyAnsiString name = Server.GetPortName(i);
        // A COM7 that cannot be opened stays listed when a drive of the program holds it, so that
        // choosing it lets LoginCloseCheck name that drive.
        if (Server.GetPortType(name) == "RS" && (ComPortCanOpen(name) || !LoginPortHolder(name).empty()))
            ports.push_back(name);
    }
    return ports;
}

} // namespace vo
