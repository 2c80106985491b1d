/*
 * Turns a text of [section argument] headers and key = value lines into a SimDriveDescription, the
 * setup of one simulated drive. SimLoadDrive reads a file and passes its text to SimParseDrive,
 * whose Parser first splits it into sections and then lets Build apply them in passes: identity,
 * regions, module descriptions, then the remaining sections in file order. Later passes rely on
 * what earlier ones stored in the drive, so the order of the passes matters. SimBuildInfoNode lays
 * out an info node's bytes from named fields; the parser calls it for [node] sections written with
 * fields.
 */
#include "tools/drivesim/SimDriveFile.h"

#include "tools/drivesim/SimDescriptions.h"

#include "platform/Exception.h"
#include "platform/FileNames.h"

#include <bit>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

namespace vo {

namespace {

// One key = value line. no counts from 1 and is carried along so that errors found long after
// splitting still point at the right place. key is already lower case; value keeps its case,
// quotes and prefixes for Number, Bool and Bytes to interpret.
struct Line {
    int no = 0;
    std::string key;
    std::string value;
};

// A header and the lines up to the next header. arg is everything after the first blank in the
// brackets with its case kept, so [Region Main Flash] gives the name region and the arg Main
// Flash. It is empty when the header is a single word.
struct Section {
    int no = 0;
    std::string name;
    std::string arg;
    std::vector<Line> lines;
};

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, which is what bytes above 0x7F become where char is signed.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Strips '\r' as well, since isspace counts it. That is why files with CRLF line ends parse like
// LF ones even though SimLoadDrive reads in binary mode.
std::string Trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return std::string(s.substr(a, b - a));
}

class Parser {
public:
    // file_ has to be set before Split runs, because Split reports syntax errors through Fail,
    // which puts file_ into the message.
    Parser(std::string_view text, std::string fileName) : file_(std::move(fileName)) { Split(text); }

    SimDriveDescription Build();

private:
    // Being noreturn, it lets value-returning methods such as Bool end on a Fail. Keep it out of
    // code whose Exceptions are caught and passed to Fail again, such as the guard lambda in
    // Apply: the file and line prefix would then appear twice.
    [[noreturn]] void Fail(int line, const std::string& msg) const {
        throw Exception("SimDriveFile: " + file_ + ":" + std::to_string(line) + ": " + msg);
    }

    void Split(std::string_view text);
    uint64_t Number(const Line& l, uint64_t max) const;
    bool Bool(const Line& l) const;
    SimBytes Bytes(const Line& l) const;
    uint64_t ArgNumber(const Section& s, uint64_t max) const;

    void Identity(const Section& s, SimIdentity& id, SimDrive& d);
    void Region(const Section& s, SimDrive& d);
    void Apply(const Section& s, SimDriveDescription& out);

    std::string file_;
    // In file order, with repeated headers kept as separate entries. Build walks the list once per
    // pass.
    std::vector<Section> sections_;
};

// Checks syntax only. Unknown sections, unknown keys and bad values are found later, when Build
// interprets what is stored here.
void Parser::Split(std::string_view text) {
    int no = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;
        ++no;
        // A '#' outside quotes starts a comment.
        bool quoted = false;
        // Inside quotes a backslash skips the character after it, so an escaped quote does not end
        // the text. In "a\"#b" # note the first '#' is still quoted and stays, and the second one
        // cuts the line.
        size_t cut = raw.size();
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && quoted) {
                ++i;
                continue;
            }
            if (raw[i] == '"') quoted = !quoted;
            if (raw[i] == '#' && !quoted) {
                cut = i;
                break;
            }
        }
        std::string line = Trim(raw.substr(0, cut));
        if (line.empty()) {
            if (end == text.size()) break;
            continue;
        }
        if (line.front() == '[') {
            // Any comment behind the header is already cut off and the line is trimmed, so the
            // last character must be the bracket itself.
            if (line.back() != ']') Fail(no, "section header without ']'");
            std::string inner = Trim(std::string_view(line).substr(1, line.size() - 2));
            size_t sp = inner.find_first_of(" \t");
            Section s;
            s.no = no;
            s.name = Lower(inner.substr(0, sp));
            s.arg = sp == std::string::npos ? "" : Trim(std::string_view(inner).substr(sp));
            sections_.push_back(std::move(s));
        } else {
            // Splits at the first '=', so the value may contain further ones.
            size_t eq = line.find('=');
            if (eq == std::string::npos) Fail(no, "expected 'key = value'");
            if (sections_.empty()) Fail(no, "value outside a section");
            sections_.back().lines.push_back(
                Line{no, Lower(Trim(std::string_view(line).substr(0, eq))), Trim(std::string_view(line).substr(eq + 1))});
        }
        if (end == text.size()) break;
    }
}

// from_chars accepts no sign, no leading blanks and no 0x, so the prefix is removed first and p
// must reach the end of the value: 0x1F gives 31, while -1 and 12ab are refused. A number beyond
// 64 bits is reported as not being a number, a smaller one above max as out of range. Callers cast
// the result to narrower types, so max must fit the type they cast to.
uint64_t Parser::Number(const Line& l, uint64_t max) const {
    std::string_view v = l.value;
    int base = 10;
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        v.remove_prefix(2);
        base = 16;
    }
    uint64_t n = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n, base);
    if (v.empty() || ec != std::errc() || p != v.data() + v.size()) Fail(l.no, "'" + l.key + "' needs a number");
    if (n > max) Fail(l.no, "'" + l.key + "' out of range (at most " + std::to_string(max) + ")");
    return n;
}

bool Parser::Bool(const Line& l) const {
    std::string v = Lower(l.value);
    if (v == "yes" || v == "true" || v == "1") return true;
    if (v == "no" || v == "false" || v == "0") return false;
    Fail(l.no, "'" + l.key + "' needs yes or no");
}

// Picks the notation by prefix, ignoring case: a float prefix, hex: or, failing those, a quoted
// text. A bare word is refused rather than taken as text.
SimBytes Parser::Bytes(const Line& l) const {
    const std::string& v = l.value;
    // "velfloat: 1000" and "float: 1.5": a 32-bit value in the drive's packed
    // float or in IEEE single precision, little-endian.
    for (const char* prefix : {"velfloat:", "float:"}) {
        const std::string p(prefix);
        if (Lower(v.substr(0, p.size())) != p) continue;
        double d = 0;
        try {
            size_t used = 0;
            const std::string number = v.substr(p.size());
            // stod skips leading blanks and stores in used how many characters it read; anything
            // but blanks behind them makes the value invalid. The Exception thrown for that needs
            // no text, because the catch below replaces it, like stod's own exceptions, with a
            // message that has the line number.
            d = std::stod(number, &used);
            if (number.find_first_not_of(" \t", used) != std::string::npos) throw Exception("");
        } catch (...) {
            Fail(l.no, "'" + l.key + "' needs a number after " + p);
        }
        // For float: 1.5 the word is 0x3FC00000, which gives the bytes 00 00 C0 3F.
        const uint32_t word = p == "velfloat:" ? SimVelFloat(d) : std::bit_cast<uint32_t>(float(d));
        return SimLE(word, 4);
    }
    if (Lower(v.substr(0, 4)) == "hex:") {
        try {
            return SimHex(std::string_view(v).substr(4));
        } catch (const Exception& e) {
            Fail(l.no, e.what());
        }
    }
    // The size test comes first because a lone quote would pass as both the first and the last
    // character.
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') Fail(l.no, "'" + l.key + "' needs \"text\" or hex: bytes");
    std::string_view body = std::string_view(v).substr(1, v.size() - 2);
    SimBytes out;
    for (size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c == '"') Fail(l.no, "unescaped '\"' inside a text");
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        // Reached when the closing quote is itself escaped, as in "abc\", where the body ends in
        // the backslash.
        if (i + 1 >= body.size()) Fail(l.no, "'\\' at the end of a text");
        char e = body[++i];
        if (e == '\\' || e == '"') {
            out.push_back(e);
        } else if (e == '0') {
            // Takes exactly one digit: \012 gives a zero byte followed by the characters 1 and 2.
            out.push_back('\0');
        } else if (e == 'x' && i + 2 < body.size() &&
                   std::isxdigit(static_cast<unsigned char>(body[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(body[i + 2]))) {
            // i stands on the x here. For the body A\x0D, i is 2, the digits are at 3 and 4, and
            // moving i by two leaves it on the last digit for the loop to step past. With fewer
            // than two hex digits after the x, the branch is not taken and the escape is refused.
            out += SimHex(body.substr(i + 1, 2));
            i += 2;
        } else {
            Fail(l.no, std::string("bad escape '\\") + e + "'");
        }
    }
    return out;
}

// Wraps the header argument in a Line so that Number can check it. Errors then name the section
// and its header line, and a missing argument fails as not being a number.
uint64_t Parser::ArgNumber(const Section& s, uint64_t max) const {
    Line l{s.no, s.name, s.arg};
    return Number(l, max);
}

// Fills two targets: the identity values collect in id, which Build hands to the drive once all
// lines are read, while the behaviour switches and the start delay go straight to the drive. A
// repeated key overwrites the earlier value.
void Parser::Identity(const Section& s, SimIdentity& id, SimDrive& d) {
    for (const auto& l : s.lines) {
        const auto& k = l.key;
        if (k == "protocol_version")
            id.protocolVersion = uint8_t(Number(l, 0xFF));
        else if (k == "address_size")
            id.addrFieldSize = uint8_t(Number(l, 0xFF));
        else if (k == "data_size")
            id.dataFieldSize = uint8_t(Number(l, 0xFF));
        else if (k == "address_increment")
            id.addrIncrement = uint8_t(Number(l, 0xFF));
        else if (k == "max_buffer_size")
            id.maxBufferSize = uint8_t(Number(l, 0xFF));
        else if (k == "processor_type")
            id.processorType = uint16_t(Number(l, 0xFFFF));
        else if (k == "device_type")
            id.deviceType = uint16_t(Number(l, 0xFFFF));
        else if (k == "device_version")
            id.deviceVersion = uint16_t(Number(l, 0xFFFF));
        else if (k == "flash_type")
            id.flashType = uint16_t(Number(l, 0xFFFF));
        else if (k == "flash_base")
            id.flashBaseAddr = uint32_t(Number(l, 0xFFFFFFFF));
        else if (k == "device_string") {
            id.deviceString = Bytes(l);
            // The limit counts decoded bytes, so an escape such as \x0D counts as one.
            if (id.deviceString.size() > 16) Fail(l.no, "device_string is longer than 16 bytes");
        } else if (k == "release_text") {
            id.releaseText = Bytes(l);
            if (id.releaseText.size() > 32) Fail(l.no, "release_text is longer than 32 bytes");
        } else if (k == "serial_low")
            id.serNbrLow = uint16_t(Number(l, 0xFFFF));
        else if (k == "serial_high")
            id.serNbrHigh = uint16_t(Number(l, 0xFFFF));
        else if (k == "part_number")
            id.partNbr = uint16_t(Number(l, 0xFFFF));
        else if (k == "group")
            id.group = uint16_t(Number(l, 0xFFFE));
        else if (k == "mac_id")
            id.macId = Number(l, 0xFFFFFFFFFFFFull);
        else if (k == "can_mac_id")
            id.canMacId = uint8_t(Number(l, 0xFF));
        else if (k == "discovery_protocol") {
            const SimBytes b = Bytes(l);
            if (b.size() != 1) Fail(l.no, "discovery_protocol is one character");
            id.discoveryProtocol = b[0];
        } else if (k == "start_delay_ms")
            d.SetStartDelayMs(int64_t(Number(l, 3600000)));
        else if (k == "require_login")
            d.SetRequireLogin(Bool(l));
        else if (k == "running")
            d.SetRunning(Bool(l));
        else if (k == "controller_error")
            d.SetControllerError(Bool(l));
        else if (k == "stop_ignored")
            d.SetStopIgnored(Bool(l));
        else if (k == "autostart")
            d.SetAutoStart(Bool(l));
        else
            Fail(l.no, "unknown key '" + k + "' in [identity]");
    }
}

// Needs the drive's identity to be set already, because a flash region without a base takes its
// base from there.
void Parser::Region(const Section& s, SimDrive& d) {
    if (s.arg.empty()) Fail(s.no, "[region] needs a name");
    // Optional, so that a missing key can be told from a zero: base = 0 is a valid base. The
    // defaults are worked out after the loop, which leaves the keys free to come in any order.
    std::optional<SimRegionKind> kind;
    std::optional<uint32_t> base, size;
    uint32_t sector = 0;
    bool flashCopy = false;
    bool commandTable = false;
    for (const auto& l : s.lines) {
        if (l.key == "kind") {
            std::string v = Lower(l.value);
            if (v == "ram")
                kind = SimRegionKind::Ram;
            else if (v == "flash")
                kind = SimRegionKind::Flash;
            else
                Fail(l.no, "kind is ram or flash");
        } else if (l.key == "base")
            base = uint32_t(Number(l, 0xFFFFFFFF));
        else if (l.key == "size")
            size = uint32_t(Number(l, 0x1000000));
        else if (l.key == "sector")
            sector = uint32_t(Number(l, 0xFFFFFFFF));
        else if (l.key == "flash_copy")
            flashCopy = Bool(l);
        else if (l.key == "command_table")
            commandTable = Bool(l);
        else
            Fail(l.no, "unknown key '" + l.key + "' in [region]");
    }
    // A flash region without a base starts at the drive's flash base. Its
    // size and sectors are the file's own: the drive's facts, which the
    // program's table of flash types is checked against.
    if (kind == SimRegionKind::Flash && !base) base = d.Identity().flashBaseAddr;
    if (!kind || !base || !size) Fail(s.no, "[region " + s.arg + "] needs kind, base and size");
    try {
        SimRegion& r = d.AddRegion(s.arg, *kind, *base, *size, sector);
        // A command table implies a flash copy, whatever flash_copy says.
        r.flashCopy = flashCopy || commandTable;
        r.commandTable = commandTable;
    } catch (const Exception& e) {
        Fail(s.no, e.what());
    }
}

// Handles one section of the last pass. Identity, regions and module descriptions are in place by
// then, and the sections before this one in the file have been applied.
void Parser::Apply(const Section& s, SimDriveDescription& out) {
    SimDrive& d = out.drive;
    // Gives errors raised by the drive a place in the file. Those calls act on a whole section, so
    // the line passed in is that of the header.
    auto guard = [&](int line, auto&& f) {
        try {
            f();
        } catch (const Exception& e) {
            Fail(line, e.what());
        }
    };
    if (s.name == "passwords") {
        for (const auto& l : s.lines) {
            SimBytes pw = Bytes(l);
            if (pw.size() > 16) Fail(l.no, "a password has at most 16 bytes");
            if (l.key == "user")
                d.SetPassword(SimUserLevel::User, pw);
            else if (l.key == "service")
                d.SetPassword(SimUserLevel::Service, pw);
            else
                Fail(l.no, "passwords are for USER and SERVICE");
        }
    } else if (s.name == "memory") {
        uint32_t addr = uint32_t(ArgNumber(s, 0xFFFFFFFF));
        SimBytes data;
        for (const auto& l : s.lines) {
            if (l.key != "data") Fail(l.no, "unknown key '" + l.key + "' in [memory]");
            // Several data lines join into one run of bytes, written in a single Poke from the
            // header's address.
            data += Bytes(l);
        }
        guard(s.no, [&] { d.Poke(addr, data); });
    } else if (s.name == "parameter") {
        uint16_t upid = uint16_t(ArgNumber(s, 0xFFFF));
        std::optional<uint8_t> size;
        SimBytes value, rom;
        bool haveRom = false, writable = true;
        int64_t step = 0;
        for (const auto& l : s.lines) {
            if (l.key == "step") {
                try {
                    // Number handles only unsigned values, so a signed step goes through stoll.
                    // Base 0 lets it detect the notation: -0x10 is -16 and, unlike in Number, a
                    // leading 0 means octal.
                    step = std::stoll(l.value, nullptr, 0);
                } catch (...) {
                    Fail(l.no, "'step' needs a number");
                }
            } else if (l.key == "size")
                size = uint8_t(Number(l, 250));
            else if (l.key == "value")
                value = Bytes(l);
            else if (l.key == "rom") {
                rom = Bytes(l);
                // Tells a rom line with no bytes, which becomes a rom of zeros, from no rom line
                // at all, which leaves p.rom as SetParameter made it.
                haveRom = true;
            } else if (l.key == "writable")
                writable = Bool(l);
            else
                Fail(l.no, "unknown key '" + l.key + "' in [parameter]");
        }
        if (!size) Fail(s.no, "[parameter] needs a size");
        guard(s.no, [&] {
            // The described record is read out completely, with factory as a copy, before
            // SetParameter is called for the same upid. Nothing may be read through this pointer
            // after that call, as it may change or replace the record.
            const SimParameter* described = d.FindParameter(upid);
            const bool text = described && described->text;
            // A value of its own; the description's default stays the
            // factory value.
            SimBytes factory = described ? described->factory : SimBytes();
            SimParameter& p = d.SetParameter(upid, *size, value, writable);
            p.step = step;
            p.text = text;
            if (!factory.empty()) {
                // Fits the described default to the size given in this section: two bytes become
                // four with zeros appended for size = 4, and a longer default is cut.
                factory.resize(*size, '\0');
                p.factory = factory;
            }
            if (haveRom) {
                // Unlike the factory value, a rom value that is too long is an error; a short one
                // is filled up with zeros. The guard adds the file and line to this Exception.
                if (rom.size() > *size) throw Exception("rom value longer than the size");
                rom.resize(*size, '\0');
                p.rom = rom;
            }
        });
    } else if (s.name == "instance") {
        // Limits the index to 0, 1 or 2, because the lines below index Instances() with it
        // directly. Raising the limit requires that many instances in the drive.
        size_t i = size_t(ArgNumber(s, 2));
        for (const auto& l : s.lines) {
            if (l.key == "present")
                d.Instances()[i].present = Bool(l);
            else if (l.key == "tree_name")
                d.Instances()[i].treeName = Bytes(l);
            else if (l.key == "stopped")
                d.Instances()[i].stopped = Bool(l);
            else
                Fail(l.no, "unknown key '" + l.key + "' in [instance]");
        }
    } else if (s.name == "node") {
        uint32_t addr = uint32_t(ArgNumber(s, 0xFFFFFFFF));
        std::optional<uint8_t> type;
        std::optional<uint16_t> announced;
        SimBytes raw;
        bool fieldsGiven = false;
        SimNodeFields f;
        // text and num also record that a field was used. The keys type, size and data bypass
        // them, since they go with either way of writing a node.
        auto text = [&](const Line& l) {
            fieldsGiven = true;
            return Bytes(l);
        };
        auto num = [&](const Line& l, uint64_t max) {
            fieldsGiven = true;
            return Number(l, max);
        };
        for (const auto& l : s.lines) {
            const auto& k = l.key;
            if (k == "type")
                type = uint8_t(Number(l, 0xFF));
            else if (k == "size")
                announced = uint16_t(Number(l, 0xFFFF));
            else if (k == "data")
                raw += Bytes(l);
            else if (k == "file_type")
                f.fileType = uint16_t(num(l, 0xFFFF));
            else if (k == "file_version")
                f.fileVersion = uint16_t(num(l, 0xFFFF));
            else if (k == "file_sub_type")
                f.fileSubType = uint16_t(num(l, 0xFFFF));
            else if (k == "name")
                f.name = text(l);
            else if (k == "start_address")
                f.startAddress = uint32_t(num(l, 0xFFFFFFFF));
            else if (k == "tree_sub_name")
                f.treeSubName = text(l);
            else if (k == "tree_version")
                f.treeVersion = uint16_t(num(l, 0xFFFF));
            else if (k == "tree_sub_version")
                f.treeSubVersion = uint16_t(num(l, 0xFFFF));
            else if (k == "beta_info")
                f.betaInfo = text(l);
            else if (k == "complete_name")
                f.completeName = text(l);
            else if (k == "file_info")
                f.fileInfo = text(l);
            else
                Fail(l.no, "unknown key '" + k + "' in [node]");
        }
        if (!type) Fail(s.no, "[node] needs a type");
        if (fieldsGiven && !raw.empty()) Fail(s.no, "[node] takes data or fields, not both");
        // The layout and padding of a built node depend on the identity, which is why [node]
        // sections must come after SetIdentity. Raw data is passed on exactly as written, without
        // padding.
        SimBytes bytes = fieldsGiven ? SimBuildInfoNode(f, d.Identity().protocolVersion, d.Identity().dataFieldSize)
                                     : raw;
        guard(s.no, [&] { d.AddInfoNode(addr, *type, bytes, announced); });
    } else if (s.name == "codes") {
        auto& c = d.Codes();
        for (const auto& l : s.lines) {
            uint8_t v = uint8_t(Number(l, 0xFF));
            const auto& k = l.key;
            if (k == "unknown_command")
                c.unknownCommand = v;
            else if (k == "bad_request")
                c.badRequest = v;
            else if (k == "address_error")
                c.addressError = v;
            else if (k == "flash_not_erased")
                c.flashNotErased = v;
            else if (k == "not_logged_in")
                c.notLoggedIn = v;
            else if (k == "no_firmware")
                c.noFirmware = v;
            else if (k == "no_more_nodes")
                c.noMoreNodes = v;
            else if (k == "read_only")
                c.readOnly = v;
            else if (k == "unknown_upid")
                c.unknownUpid = v;
            else if (k == "another_master")
                c.anotherMaster = v;
            else if (k == "not_live")
                c.notLive = v;
            else
                Fail(l.no, "unknown key '" + k + "' in [codes]");
        }
    } else if (s.name == "delays") {
        for (const auto& l : s.lines) {
            int64_t ms = int64_t(Number(Line{l.no, l.key, l.value}, 3600000));
            // Tested before the key is read as a command, as every other key here must be a
            // hexadecimal byte.
            if (l.key == "default") {
                out.defaultDelay = ms;
            } else {
                // The key is the command byte in hexadecimal, with or without 0x.
                std::string k = l.key.rfind("0x", 0) == 0 ? l.key : "0x" + l.key;
                // A key of 10 therefore means command 0x10, not decimal ten. Checking for a
                // lower-case 0x is enough because Split has lowered the key. A repeated command
                // keeps the last delay.
                out.delays[uint8_t(Number(Line{l.no, "command", k}, 0xFF))] = ms;
            }
        }
    } else if (s.name == "faults") {
        for (const auto& l : s.lines) {
            if (l.key != "rule") Fail(l.no, "[faults] holds rule = ... lines");
            try {
                // Rules are appended in file order. Parse gets the value as written, without the
                // quote and escape handling of Bytes.
                out.faults.push_back(SimFaultRule::Parse(l.value));
            } catch (const Exception& e) {
                Fail(l.no, e.what());
            }
        }
    } else if (s.name == "gateway") {
        for (const auto& l : s.lines) {
            if (l.key != "block_max") Fail(l.no, "unknown key '" + l.key + "' in [gateway]");
            out.gatewayBlockMax = int(Number(Line{l.no, l.key, l.value}, 0xFFFF));
        }
    } else if (s.name == "oscilloscope") {
        // Starts from the configuration already present, or from the defaults the first time, so
        // keys that are not named keep their values. The object is then replaced by a new one
        // built from the changed configuration.
        if (!out.osci) out.osci = std::make_shared<SimOscilloscope>(SimOsciConfig{});
        SimOsciConfig c = out.osci->Config();
        for (const auto& l : s.lines) {
            if (l.key == "version")
                c.version = uint16_t(Number(l, 0xFFFF));
            else if (l.key == "increment_ns")
                c.incrementNs = uint32_t(Number(l, 0xFFFFFFFF));
            else if (l.key == "buffer_bytes")
                c.bufferBytes = uint32_t(Number(l, 0xFFFF));
            else if (l.key == "channels")
                c.channels = uint8_t(Number(l, 8));
            else if (l.key == "triggers")
                c.triggers = uint8_t(Number(l, 2));
            else if (l.key == "buffer_address")
                c.bufferAddress = uint32_t(Number(l, 0xFFFFFFFF));
            else
                Fail(l.no, "unknown key '" + l.key + "' in [oscilloscope]");
        }
        out.osci = std::make_shared<SimOscilloscope>(std::move(c));
    } else if (s.name == "logs") {
        // Starts from defaults, so a second [logs] section replaces the first one entirely,
        // entries included. Within a section, msg and err lines add up in file order while the
        // other keys overwrite.
        SimLogConfig c;
        for (const auto& l : s.lines) {
            if (l.key == "version")
                c.version = uint8_t(Number(l, 0xFF));
            else if (l.key == "entry_size")
                c.entrySize = uint8_t(Number(l, 0xFF));
            else if (l.key == "msg_address")
                c.msgAddress = uint32_t(Number(l, 0xFFFFFFFF));
            else if (l.key == "msg_bytes")
                c.msgBytes = uint32_t(Number(l, 0xFFFF));
            else if (l.key == "err_address")
                c.errAddress = uint32_t(Number(l, 0xFFFFFFFF));
            else if (l.key == "err_bytes")
                c.errBytes = uint32_t(Number(l, 0xFFFF));
            else if (l.key == "hours_upid")
                c.hoursUpid = uint16_t(Number(l, 0xFFFF));
            else if (l.key == "ms_upid")
                c.msUpid = uint16_t(Number(l, 0xFFFF));
            else if (l.key == "operating_ms")
                c.operatingMs = int64_t(Number(l, 0x7FFFFFFFFFFFll));
            else if (l.key == "msg" || l.key == "err") {
                try {
                    (l.key == "msg" ? c.messages : c.errors).push_back(SimParseLogEntry(l.value));
                } catch (const Exception& e) {
                    Fail(l.no, e.what());
                }
            } else
                Fail(l.no, "unknown key '" + l.key + "' in [logs]");
        }
        out.logs = std::make_shared<SimLogs>(std::move(c));
    } else if (s.name == "osci_source") {
        const uint16_t upid = uint16_t(ArgNumber(s, 0xFFFF));
        SimOsciSource src;
        for (const auto& l : s.lines) {
            if (l.key == "kind") {
                const std::string k = Lower(l.value);
                if (k == "sine")
                    src.kind = SimOsciSource::Kind::Sine;
                else if (k == "ramp")
                    src.kind = SimOsciSource::Kind::Ramp;
                else if (k == "square")
                    src.kind = SimOsciSource::Kind::Square;
                else if (k == "counter")
                    src.kind = SimOsciSource::Kind::Counter;
                else
                    Fail(l.no, "'kind' is sine, ramp, square or counter");
            } else if (l.key == "amplitude") {
                src.amplitude = int64_t(Number(l, 0x7FFFFFFF));
            } else if (l.key == "period_us") {
                src.periodUs = int64_t(Number(l, 0x7FFFFFFF));
                // Number has already ruled out negative values, so this refuses zero.
                if (src.periodUs < 1) Fail(l.no, "'period_us' must be positive");
            } else {
                Fail(l.no, "unknown key '" + l.key + "' in [osci_source]");
            }
        }
        // Sections of this pass run in file order, so [oscilloscope] has to stand above its
        // sources. Each source is added to a copy of the current configuration, from which the
        // oscilloscope is rebuilt; a second section for the same upid replaces the first.
        if (!out.osci) Fail(s.no, "[osci_source] before [oscilloscope]");
        SimOsciConfig c = out.osci->Config();
        c.sources[upid] = src;
        out.osci = std::make_shared<SimOscilloscope>(std::move(c));
    } else {
        Fail(s.no, "unknown section [" + s.name + "]");
    }
}

// Walks the sections in passes so that the file may list them in nearly any order. The exception
// is [osci_source], which depends on an [oscilloscope] above it.
SimDriveDescription Parser::Build() {
    SimDriveDescription out;
    SimIdentity id;
    bool haveIdentity = false;
    for (const auto& s : sections_) {
        if (s.name != "identity") continue;
        if (haveIdentity) Fail(s.no, "a second [identity]");
        haveIdentity = true;
        Identity(s, id, out.drive);
    }
    if (!haveIdentity) throw Exception("SimDriveFile: " + file_ + ": no [identity] section");
    try {
        // Must come before the region pass, which reads the flash base from the drive's identity.
        // A failure here concerns the identity as a whole, so the message names the file but no
        // line.
        out.drive.SetIdentity(id);
        out.drive.Validate();
    } catch (const Exception& e) {
        throw Exception("SimDriveFile: " + file_ + ": " + e.what());
    }
    // Regions come before descriptions and the remaining sections, so a [memory] section may stand
    // above the [region] it writes to.
    for (const auto& s : sections_)
        if (s.name == "region") Region(s, out.drive);
    // The module descriptions first: [parameter] sections override them.
    std::vector<std::pair<std::string, std::vector<uint16_t>>> described; // tree name, its parameters
    for (const auto& s : sections_) {
        if (s.name != "descriptions") continue;
        for (const auto& l : s.lines) {
            if (l.key != "file") Fail(l.no, "[descriptions] holds file = ... lines");
            const std::string rel = Bytes(l);
            // A path starting with '/' is used as it is; any other is looked up below
            // SimDataDir().
            const std::string path = !rel.empty() && rel[0] == '/' ? rel : SimDataDir() + "/" + rel;
            try {
                // The file's name without directory and extension serves as the tree name. It must
                // equal an instance's tree_name exactly, including case, for the last step of
                // Build to link the two.
                described.emplace_back(ChangeExtension(NamePart(path), ""), SimApplyDescription(out.drive, path));
            } catch (const Exception& e) {
                Fail(l.no, e.what());
            }
        }
    }
    // Unknown section names are reported from here. The linking below has to wait for this pass,
    // because [instance] sections may set tree names and [parameter] sections may change the
    // records. If several instances run the same tree, the last one wins; parameters without a
    // factory value are not linked.
    for (const auto& s : sections_)
        if (s.name != "identity" && s.name != "region" && s.name != "descriptions") Apply(s, out);
    // A description belongs to the instance that runs its tree: that
    // instance's defaults are its parameters' factory values.
    for (const auto& [tree, upids] : described)
        for (size_t i = 0; i < out.drive.Instances().size(); ++i)
            if (out.drive.Instances()[i].treeName == tree)
                for (uint16_t upid : upids)
                    if (SimParameter* p = out.drive.FindParameter(upid); p && !p->factory.empty())
                        p->instance = int(i);
    return out;
}

} // namespace

// fileName is never opened here. It appears in error messages and becomes the description's name,
// so text held in memory can be parsed under any label.
SimDriveDescription SimParseDrive(std::string_view text, const std::string& fileName) {
    Parser p(text, fileName);
    SimDriveDescription d = p.Build();
    d.name = fileName;
    return d;
}

// Errors and the resulting name carry only the part of the path after the last '/'. An empty file
// gets past the read and then fails in Build for lack of an [identity] section.
SimDriveDescription SimLoadDrive(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Exception("SimDriveFile: cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    return SimParseDrive(ss.str(), name);
}

// The directory is fixed at build time when the macro is defined; otherwise it is relative, so it
// depends on the working directory of the process.
std::string SimDataDir() {
#ifdef VO_DRIVESIM_DATA_DIR
    return VO_DRIVESIM_DATA_DIR;
#else
    return "data/drivesim";
#endif
}

// Writes fields at fixed offsets into a zero-filled buffer that grows only as far as the last
// field present. Absent optional fields thus shorten the node: with just a file type it has 34
// bytes, with a tree version 48.
SimBytes SimBuildInfoNode(const SimNodeFields& f, uint8_t protocolVersion, uint8_t dataFieldSize) {
    uint8_t hi = protocolVersion >> 4;
    // The upper four bits of the protocol version choose the offset: 0x33 gives 3 and therefore
    // 76, 0x52 gives 5 and therefore 74.
    size_t completeAt = (hi == 3 || hi == 4) ? 76 : 74;
    SimBytes node(34, '\0');
    // Writes exactly width bytes at the offset, cutting longer input and filling shorter input
    // with zeros. A later put overwrites an earlier one where their ranges overlap, so the order
    // of the calls below counts.
    auto put = [&](size_t at, std::string_view bytes, size_t width) {
        if (node.size() < at + width) node.resize(at + width, '\0');
        SimBytes b(bytes.substr(0, width));
        b.resize(width, '\0');
        std::copy(b.begin(), b.end(), node.begin() + std::ptrdiff_t(at));
    };
    put(4, SimLE(f.fileType, 2), 2);
    put(6, SimLE(f.fileVersion, 2), 2);
    put(10, SimLE(f.fileSubType, 2), 2);
    if (!f.name.empty()) put(12, f.name, 16);
    // The start address and the tree sub-name share offset 28. If both are given, the name is
    // written second and replaces the address.
    if (f.startAddress) put(28, SimLE(*f.startAddress, 4), 4);
    if (!f.treeSubName.empty()) put(28, f.treeSubName, 16);
    // One non-zero version is enough to write both, so the other is stored as an explicit zero.
    // With both at zero the node does not grow for them.
    if (f.treeVersion || f.treeSubVersion) {
        put(44, SimLE(f.treeVersion, 2), 2);
        put(46, SimLE(f.treeSubVersion, 2), 2);
    }
    if (!f.betaInfo.empty()) put(48, f.betaInfo, 16);
    if (!f.completeName.empty()) put(completeAt, f.completeName, 62);
    // Its width is its own length, so unlike the other texts it is never cut or padded at this
    // point.
    if (!f.fileInfo.empty()) put(80, f.fileInfo, f.fileInfo.size());
    // A data field size of zero counts as one, which avoids a division by zero and leaves the
    // length unchanged.
    size_t d = dataFieldSize ? dataFieldSize : 1;
    // Rounds the length up to a whole number of data fields. With 34 bytes and a size of 4, (34 +
    // 3) / 4 * 4 is 36 in integer arithmetic, so two zero bytes are added.
    node.resize((node.size() + d - 1) / d * d, '\0');
    return node;
}

} // namespace vo
