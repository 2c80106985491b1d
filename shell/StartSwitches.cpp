#include "shell/StartSwitches.h"

#include "platform/ComPorts.h"
#include "platform/Cp1252.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "storagelib/PrgParams.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vo {

namespace {

struct TSwitchDef {
    const char* Name;
    const char* Value; // what its value is ("FILE"); nullptr: it takes none
};

// Every switch the program reads, as --help names them.
constexpr std::array<TSwitchDef, 9> KnownSwitches{{
    {"NoForm", nullptr},
    {"NoAuto", nullptr},
    {"NoLogin", nullptr},
    {"Debug", nullptr},
    {"script", "FILE"},
    {"VKC", "FILE"},
    {"INIFile", "NAME"},
    {"COMPORTS", "COMn=PATH,..."},
    {"QP2BAUD", "BAUD"},
}};

MyAnsiString SwitchLower(std::string_view Text) {
    MyAnsiString out(Text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

const TSwitchDef* FindSwitch(std::string_view Name) {
    const MyAnsiString name = SwitchLower(Name);
    for (const TSwitchDef& s : KnownSwitches)
        if (SwitchLower(s.Name) == name)
            return &s;
    return nullptr;
}

// Letters to change, add or drop to make A into B (letter case ignored).
std::size_t SwitchNameDistance(std::string_view A, std::string_view B) {
    const MyAnsiString a = SwitchLower(A);
    const MyAnsiString b = SwitchLower(B);
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The switch a mistyped name stands for: the same name before a '=' (as
// other programs write values), or a name at most two letters away.
const TSwitchDef* MeantSwitch(std::string_view Name, std::string_view& Value) {
    if (const std::size_t eq = Name.find('='); eq != std::string_view::npos)
        if (const TSwitchDef* s = FindSwitch(Name.substr(0, eq))) {
            Value = Name.substr(eq + 1);
            return s;
        }
    const TSwitchDef* best = nullptr;
    std::size_t bestDistance = 3;
    for (const TSwitchDef& s : KnownSwitches) {
        const std::size_t d = SwitchNameDistance(Name, s.Name);
        if (d < bestDistance) {
            best = &s;
            bestDistance = d;
        }
    }
    return best;
}

MyAnsiString SwitchWritten(const TSwitchDef& S, std::string_view Value) {
    MyAnsiString out = MyAnsiString("-") + S.Name;
    if (S.Value)
        out += ":" + MyAnsiString(Value.empty() ? std::string_view(S.Value) : Value);
    return out;
}

bool SwitchFileExists(const MyAnsiString& Name) {
    std::error_code ec;
    return std::filesystem::is_regular_file(StoredPathToRealPath(Name), ec);
}

bool IsConfigurationFile(const MyAnsiString& Name) {
    return Name.size() >= 4 && SwitchLower(Name.substr(Name.size() - 4)) == ".vkc";
}

// Qt's standard options as QGuiApplication, QApplication and the X11
// platform read them (letter case as written): those followed by a value
// in the next argument, those without one, and those with the value after
// a '='.
constexpr std::array<std::string_view, 17> QtOptionsWithValue{
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry",
    "qwindowtitle", "title", "qwindowicon", "icon", "style", "stylesheet", "session", "display",
    "name", "visual", "cmap"};
constexpr std::array<std::string_view, 6> QtFlags{"reverse", "widgetcount", "testability", "nograb", "dograb", "sync"};
constexpr std::array<std::string_view, 3> QtOptionsWithEquals{"style=", "stylesheet=", "qmljsdebugger="};

// The option's name without its "-" or "--"; empty for no option.
std::string_view QtOptionName(std::string_view Arg) {
    if (!Arg.starts_with('-'))
        return {};
    Arg.remove_prefix(Arg.starts_with("--") ? 2 : 1);
    return Arg;
}

bool IsOneOf(std::string_view Name, auto const& Names) {
    return std::find(Names.begin(), Names.end(), Name) != Names.end();
}

bool IsSerialSwitch(const TSwitchDef& S) {
    const MyAnsiString name = SwitchLower(S.Name);
    return name == "comports" || name == "qp2baud";
}

// A port a -COMPORTS text names more than once: the last entry maps it.
std::vector<MyAnsiString> RepeatedPortNotes(const std::vector<ComPortTable::TMappingEntry>& Entries) {
    std::vector<MyAnsiString> notes;
    std::vector<int> told;
    for (const ComPortTable::TMappingEntry& entry : Entries) {
        if (!entry.Port || std::find(told.begin(), told.end(), *entry.Port) != told.end())
            continue;
        const int port = *entry.Port;
        const MyAnsiString com = "COM" + std::to_string(port);
        MyAnsiString given;
        int count = 0;
        const ComPortTable::TMappingEntry* last = nullptr;
        for (const ComPortTable::TMappingEntry& other : Entries)
            if (other.Port == port) {
                given += (count++ ? ", '" : "'") + MyAnsiString(other.Text) + "'";
                last = &other;
            }
        if (count < 2)
            continue;
        told.push_back(port);
        notes.push_back("The switch -COMPORTS names " + com + " " + std::to_string(count) + " times (" + given +
                        "): the last one counts, " +
                        (last->Path.empty() ? com + " has no device" : com + " is '" + MyAnsiString(last->Path) + "'"));
    }
    return notes;
}

// The switch an argument "-Name" or "-Name:value" names.
MyAnsiString SwitchNameOf(const MyAnsiString& Arg) {
    const std::size_t colon = Arg.find(':');
    return Arg.substr(1, colon == MyAnsiString::npos ? MyAnsiString::npos : colon - 1);
}

// What the program does with a -COMPORTS entry that maps nothing: without
// a window the start ends (a run would log in on another device than the
// one meant, or on none, and nobody would see why); with one the port has
// no device, told.
MyAnsiString UnmappedEntryText(const ComPortTable::TMappingEntry& Entry, bool NoForm) {
    const MyAnsiString text(Entry.Text);
    const MyAnsiString com = Entry.Port ? "COM" + std::to_string(*Entry.Port) : MyAnsiString();
    MyAnsiString said;
    MyAnsiString meant;
    if (Entry.WellFormed && !Entry.NotADevice.empty()) {
        const std::size_t eq = text.find('=');
        said = "The switch -COMPORTS gives " + com + " '" + text.substr(eq + 1) +
            "', which cannot be a device file: " + Entry.NotADevice;
        meant = "give " + com + "=PATH with the device's whole path, or leave " + com + " out";
    } else if (Entry.WellFormed) {
        said = "The switch -COMPORTS gives " + com + " no device file ('" + text + "')";
        meant = "give " + com + "=PATH with the device, or leave " + com + " out";
    } else {
        said = "The switch -COMPORTS holds '" + text +
            "', which is not COMn=PATH with n from 1 to 256 (e.g. -COMPORTS:COM1=/dev/ttyUSB0)";
        // A colon or a blank in place of the '=': what was meant is plain;
        // a COM name alone lacks its '=' and device.
        if (Entry.Port) {
            const std::size_t nameEnd = text.find_first_not_of("0123456789", 3);
            if (nameEnd == MyAnsiString::npos)
                meant = "give " + com + "=PATH with the device, or leave " + com + " out";
            else if (text[nameEnd] == ':' || text[nameEnd] == ' ') {
                const std::size_t path = text.find_first_not_of(": ", nameEnd);
                if (path != MyAnsiString::npos)
                    meant = "did you mean '" + text.substr(0, nameEnd) + "=" + text.substr(path) + "'?";
            }
        }
    }
    if (!NoForm)
        said += Entry.Port ? ": " + com + " has no device in this run (a login on it fails)" : "; it maps no port";
    return meant.empty() ? said : said + "; " + meant;
}

} // namespace

TCommandLine SplitQtOptions(const std::vector<std::string>& Args) {
    TCommandLine out;
    for (std::size_t i = 0; i < Args.size(); ++i) {
        const std::string& a = Args[i];
        if (a.empty())
            continue;
        const std::string_view name = QtOptionName(a);
        if (IsOneOf(name, QtOptionsWithValue)) {
            out.Qt.push_back(a);
            // Qt takes the next argument as the value, whatever it is.
            if (i + 1 < Args.size()) {
                const std::string& value = Args[++i];
                out.Qt.push_back(value);
                if (value.starts_with('-'))
                    out.QtNotes.push_back("Qt takes '" + Utf8ToCp1252(value) + "' as the value of its option " +
                                          Utf8ToCp1252(a) + "; the program does not read it as a switch");
            } else
                out.QtMistakes.push_back("Qt's option " + Utf8ToCp1252(a) + " needs a value after it (e.g. " +
                                         Utf8ToCp1252(a) +
                                         (name == "platform" ? " offscreen" : name == "display" ? " :0"
                                                                                                : " VALUE") +
                                         ")");
        } else if (IsOneOf(name, QtFlags) || name == "qmljsdebugger" ||
                   std::any_of(QtOptionsWithEquals.begin(), QtOptionsWithEquals.end(),
                               [&](std::string_view p) { return name.starts_with(p); }))
            out.Qt.push_back(a);
        else
            out.Program.push_back(a);
    }
    return out;
}

bool QtOptionsChooseDisplay(const std::vector<std::string>& Options) {
    return std::any_of(Options.begin(), Options.end(), [](const std::string& o) {
        const std::string_view name = QtOptionName(o);
        return name == "platform" || name == "display";
    });
}

MyAnsiString QtDisplayOptionsText(const std::vector<std::string>& Options) {
    MyAnsiString out;
    for (std::size_t i = 0; i < Options.size(); ++i) {
        const std::string_view name = QtOptionName(Options[i]);
        if (name != "platform" && name != "display")
            continue;
        out += (out.empty() ? "" : " ") + Utf8ToCp1252(Options[i]);
        if (i + 1 < Options.size())
            out += " " + Utf8ToCp1252(Options[++i]);
    }
    return out;
}

std::vector<MyAnsiString> SwitchMistakes(const std::vector<std::string>& Args) {
    return CheckSwitches(Args).Mistakes;
}

TSwitchCheck CheckSwitches(const std::vector<std::string>& Args) {
    std::vector<MyAnsiString> args;
    for (const std::string& a : Args)
        if (!a.empty())
            args.push_back(Utf8ToCp1252Kept(a));
    TSwitchCheck check;
    std::vector<MyAnsiString>& mistakes = check.Mistakes;
    std::vector<MyAnsiString>& notes = check.Notes;
    std::vector<const TSwitchDef*> given;
    std::vector<std::size_t> plain; // indices of the plain arguments
    std::vector<bool> explained(args.size(), false); // a plain argument a mistake has named
    // A run without window, wherever -NoForm stands.
    const bool noForm = std::any_of(args.begin(), args.end(), [](const MyAnsiString& a) {
        return a[0] == '-' && SwitchLower(SwitchNameOf(a)) == "noform";
    });
    MyAnsiString vkc;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const MyAnsiString& arg = args[i];
        if (arg[0] != '-') {
            plain.push_back(i);
            continue;
        }
        const std::size_t colon = arg.find(':');
        const bool hasValue = colon != MyAnsiString::npos;
        const MyAnsiString name = SwitchNameOf(arg);
        const MyAnsiString value = hasValue ? arg.substr(colon + 1) : MyAnsiString();
        // The plain argument after this one, which may be the value the user
        // meant for it.
        const MyAnsiString* next = i + 1 < args.size() && args[i + 1][0] != '-' ? &args[i + 1] : nullptr;
        const TSwitchDef* def = FindSwitch(name);
        if (!def) {
            MyAnsiString text = "The switch '" + arg + "' is unknown";
            std::string_view meantValue = value;
            std::string_view meantName = name;
            while (!meantName.empty() && meantName.front() == '-')
                meantName.remove_prefix(1);
            if (const TSwitchDef* meant = MeantSwitch(meantName, meantValue))
                text += "; did you mean " + SwitchWritten(*meant, meantValue) + "?";
            mistakes.push_back(text);
            continue;
        }
        // Given again: the reading of the command line tells it and keeps
        // the first.
        if (std::find(given.begin(), given.end(), def) != given.end())
            continue;
        given.push_back(def);
        if (!def->Value && hasValue)
            // Kept as given; the switch counts as given without it.
            notes.push_back("The switch -" + MyAnsiString(def->Name) + " takes no value; '" + arg.substr(colon) +
                            "' is left unused and -" + def->Name + " counts as given");
        // A serial port's switch left empty changes nothing: told, and the
        // start goes on, as for any other value it cannot use; a port
        // mapping that maps nothing (empty, or separators alone) ends a run
        // without window, as an entry that maps nothing does: its script
        // would log in on the machine's devices, not on the ones meant. (A
        // plain argument after it was meant as its value: that is a
        // mistake.)
        const bool comPorts = SwitchLower(def->Name) == "comports";
        if (def->Value && !next && IsSerialSwitch(*def) &&
            (value.empty() || (comPorts && ComPortTable::ReadMapping(value).empty()))) {
            const MyAnsiString given = value.empty() ? "without a value (" + SwitchWritten(*def, {}) + ")"
                                                     : "with no entry ('" + value + "')";
            if (comPorts)
                (noForm ? mistakes : notes)
                    .push_back("The switch -COMPORTS is given " + given + "; it maps no port" +
                               (noForm ? MyAnsiString("; give COMn=PATH with the device (e.g. -COMPORTS:COM1=/dev/ttyUSB0), "
                                                      "or leave the switch out")
                                       : MyAnsiString()));
            else
                notes.push_back("The switch -" + MyAnsiString(def->Name) + " is given " + given +
                                "; the baud rate stays as it would be without it");
            continue;
        }
        if (def->Value && value.empty()) {
            MyAnsiString text = "The switch -" + MyAnsiString(def->Name) + " needs its value after a colon: " +
                SwitchWritten(*def, {});
            if (next) {
                text += "; did you mean " + SwitchWritten(*def, *next) + "?";
                explained[i + 1] = true;
            }
            mistakes.push_back(text);
            continue;
        }
        if (SwitchLower(def->Name) == "comports") {
            // An entry the user gave that maps nothing never leaves its port
            // at the machine's default device.
            const std::vector<ComPortTable::TMappingEntry> entries = ComPortTable::ReadMapping(value);
            for (const ComPortTable::TMappingEntry& entry : entries)
                if (entry.Path.empty())
                    (noForm ? mistakes : notes).push_back(UnmappedEntryText(entry, noForm));
            for (const MyAnsiString& note : RepeatedPortNotes(entries))
                notes.push_back(note);
        } else if (SwitchLower(def->Name) == "qp2baud") {
            if (!ParseBaudRate(value))
                notes.push_back("The switch -QP2BAUD holds '" + value +
                                "', which is no baud rate (a whole number above 0, e.g. -QP2BAUD:57600); "
                                "the baud rate stays as it would be without it");
        } else if (SwitchLower(def->Name) == "vkc") {
            vkc = value;
            if (!SwitchFileExists(value))
                mistakes.push_back("The configuration file '" + value + "' given by -VKC does not exist");
        }
    }
    // DEVELOP after the first argument, each (in its order): told once
    // below, with what the start does.
    std::vector<std::size_t> laterDevelop;
    for (std::size_t n = 0; n < plain.size(); ++n) {
        const std::size_t i = plain[n];
        const MyAnsiString& arg = args[i];
        if (explained[i])
            continue;
        if (SwitchLower(arg) == "develop") {
            // Only the first argument starts for development; a later one
            // is left unused, as a switch given again is, and the start
            // goes on.
            if (i != 0)
                laterDevelop.push_back(i);
            continue;
        }
        if (IsConfigurationFile(arg)) {
            if (!SwitchFileExists(arg))
                mistakes.push_back("The configuration file '" + arg + "' does not exist");
            else if (plain.size() != 1)
                mistakes.push_back("The configuration file '" + arg +
                                   "' is opened only as the only argument besides the switches; give it as -VKC:" +
                                   arg);
            else if (vkc.empty())
                vkc = arg;
            continue;
        }
        mistakes.push_back("The argument '" + arg + "' is neither a switch (-Name or -Name:value) nor a " +
                           (n == 0 ? "configuration file (.vkc) nor DEVELOP" : "configuration file (.vkc)"));
    }
    if (!laterDevelop.empty()) {
        const MyAnsiString& arg = args[laterDevelop.front()];
        const MyAnsiString times =
            laterDevelop.size() > 1 ? " (" + std::to_string(laterDevelop.size()) + " times)" : MyAnsiString();
        if (SwitchLower(args[0]) == "develop")
            notes.push_back("The argument '" + arg + "' is given again after the first argument" + times +
                            "; only the first one counts: it is left unused and the program starts for development");
        else
            notes.push_back("The argument '" + arg +
                            "' starts for development only as the first argument; given after '" +
                            args[laterDevelop.front() - 1] + "'" + times +
                            " it is left unused and the program starts as usual (give DEVELOP first)");
    }
    if (noForm && !vkc.empty() && SwitchFileExists(vkc))
        mistakes.push_back("The configuration file '" + vkc +
                           "' opens in the project tree window, which a run without window (-NoForm) does not have");
    return check;
}

} // namespace vo
