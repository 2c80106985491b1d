/*
 * Turns a bracketed text notation into a tree of Value nodes, picks the parameter and variable
 * records out of it and loads them into a SimDrive. The Reader parses recursively and remembers
 * named dictionaries, so that later records can refer to them. ForEachRecord pairs a record's
 * definition with its values and hands both to a callback, which builds a SimDescribedParameter or
 * drops the row. SimApplyDescription parses the same text twice, for parameters and then for
 * variables. Text the Reader cannot parse raises an Exception, while a record without a usable
 * UPID or size is skipped without notice.
 */
#include "tools/drivesim/SimDescriptions.h"

#include "platform/Exception.h"

#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

namespace vo {

namespace {

// Declared ahead because Value holds a vector of Keyed while Keyed holds a whole Value.
struct Keyed;

struct Value {
    enum Kind { Number,
                Text,
                List,
                Dict,
                Record,
                Other } kind = Other;
    int64_t number = 0;
    std::string text;
    std::string type; // D:Type
    std::vector<Value> items; // list items, record parts
    // Kept in text order, since ForEachRecord matches a record's values to the definition's keys
    // by index.
    std::vector<Keyed> keys; // dictionary
};

struct Keyed {
    std::string first;
    Value second;
};

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

class Reader {
public:
    explicit Reader(std::string_view t) : t_(t) {}

    Value Read() {
        Skip();
        if (at_ >= t_.size()) Fail("unexpected end");
        const char c = t_[at_];
        if (c == '[') return Composite();
        if (c == '\'') return String();
        if (c == '#') {
            ++at_;
            Value v = Word();
            v.kind = Value::Number;
            return v;
        }
        if (c == '@') {
            ++at_;
            Value v = Word();
            v.kind = Value::Other;
            auto it = defs_.find(Lower(v.text));
            if (it == defs_.end()) Fail("unknown reference @" + v.text);
            // Hands out a copy. The definition must have been closed earlier in the text, because
            // Composite stores it after reading its ']'.
            return it->second;
        }
        Value v = Word();
        return v;
    }

    bool AtEnd() {
        Skip();
        return at_ >= t_.size();
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw Exception("SimDescriptions: " + what + " at offset " + std::to_string(at_));
    }
    void Skip() {
        while (at_ < t_.size()) {
            if (std::isspace(static_cast<unsigned char>(t_[at_]))) {
                ++at_;
            } else if (t_[at_] == '%') {
                while (at_ < t_.size() && t_[at_] != '\n') ++at_;
            } else {
                break;
            }
        }
    }
    // Base 0 lets the prefix choose the notation: 0x1F gives 31 and 010 gives 8. The whole word
    // must be used up to count as a Number, so 12ab becomes Other, as does a word such as True,
    // for which stoll throws.
    Value Word() {
        size_t start = at_;
        while (at_ < t_.size() && !std::isspace(static_cast<unsigned char>(t_[at_])) && t_[at_] != '[' &&
               t_[at_] != ']' && t_[at_] != '%')
            ++at_;
        Value v;
        v.text = std::string(t_.substr(start, at_ - start));
        // Also catches a key without a default, as in "/Key ]", where Word stops at once on the
        // bracket.
        if (v.text.empty()) Fail("empty word");
        try {
            size_t used = 0;
            v.number = std::stoll(v.text, &used, 0);
            v.kind = used == v.text.size() ? Value::Number : Value::Other;
        } catch (...) {
            v.kind = Value::Other;
        }
        return v;
    }
    Value String() {
        ++at_;
        Value v;
        v.kind = Value::Text;
        while (at_ < t_.size() && t_[at_] != '\'') {
            // A backslash makes the next character count as itself, so \' does not end the string
            // and \n gives a plain n.
            if (t_[at_] == '\\' && at_ + 1 < t_.size()) ++at_;
            v.text += t_[at_++];
        }
        if (at_ >= t_.size()) Fail("unterminated string");
        ++at_;
        return v;
    }
    Value Composite() {
        // Descriptions nest a few levels; a deeper text is refused before the
        // stack is at risk.
        if (++depth_ > 64) Fail("composites nested too deeply");
        ++at_;
        size_t start = at_;
        while (at_ < t_.size() && !std::isspace(static_cast<unsigned char>(t_[at_])) && t_[at_] != ']' &&
               t_[at_] != '[')
            ++at_;
        // The word glued to the bracket is the head and not an item: [D:Foo opens a dictionary of
        // type Foo, while [ 1 2 ] has an empty head and becomes a list of two. An array's first
        // value therefore needs a space before it.
        const std::string head(t_.substr(start, at_ - start));
        const std::string kind = head.substr(0, head.find(':'));
        Value v;
        v.type = head.find(':') == std::string::npos ? "" : head.substr(head.find(':') + 1);
        v.kind = kind == "D" ? Value::Dict : kind == "R" ? Value::Record
                                                         : Value::List;
        for (;;) {
            Skip();
            if (at_ >= t_.size()) Fail("unterminated composite");
            if (t_[at_] == ']') {
                ++at_;
                break;
            }
            if (v.kind == Value::Dict && t_[at_] == '/') {
                ++at_;
                Value name = Word();
                v.keys.push_back(Keyed{name.text, Read()});
            } else {
                v.items.push_back(Read());
            }
        }
        // Inner definitions close first and so are stored before the one around them; a later
        // definition of the same name replaces the earlier.
        if (v.kind == Value::Dict && !v.type.empty()) defs_[Lower(v.type)] = v;
        --depth_;
        return v;
    }

    std::string_view t_;
    size_t at_ = 0;
    int depth_ = 0;
    std::map<std::string, Value> defs_;
};

const Value* Key(const Value& dict, const std::string& name) {
    for (const auto& [k, v] : dict.keys)
        if (Lower(k) == Lower(name)) return &v;
    return nullptr;
}

// The bytes of a value type; 0 for texts (their "MaxSize" counts), for
// directories and for enumerator and radio children (they hold nothing).
uint8_t WidthOf(const std::string& type) {
    static const std::map<std::string, uint8_t> widths = {
        {"uint8", 1}, {"sint8", 1}, {"uint16", 2}, {"sint16", 2}, {"uint32", 4}, {"sint32", 4}, {"bool", 2}, {"enumdir8", 1}, {"enumdir16", 2}, {"enumdir32", 2}, {"radiodir16", 2}, {"radiodir32", 4}, {"radiodirbit", 2}};
    const auto it = widths.find(Lower(type));
    return it == widths.end() ? 0 : it->second;
}

bool IsText(const std::string& type) {
    const std::string t = Lower(type);
    return t == "string" || t == "capdir";
}

// Calls Each for every record of the description's array Name, with a look-up
// of its fields (the record's value, else the definition's default).
using SimField = std::function<const Value*(const char*)>;
// Without a dictionary at the root, or without the array in it, Each is not called. The pointers
// that Field returns lead into the local tree, so a callback must copy what it wants to keep.
void ForEachRecord(std::string_view text, const char* Name, const std::function<void(const Value& Def, const SimField& Field)>& Each) {
    Reader r(text);
    Value root = r.Read();
    const Value* array = root.kind == Value::Dict ? Key(root, Name) : nullptr;
    if (!array) return;
    for (const Value& rec : array->items) {
        if (rec.kind != Value::Record || rec.items.size() != 2) continue;
        const Value& def = rec.items[0];
        const Value& values = rec.items[1];
        Each(def, [&](const char* name) -> const Value* {
            // With the keys /UPID 0 /MaxSize 4 and the values [ 6048 ], UPID has index 0 and gives
            // 6048, while MaxSize has index 1, beyond the values, and gives its default 4.
            for (size_t i = 0; i < def.keys.size(); ++i)
                if (Lower(def.keys[i].first) == Lower(name))
                    return i < values.items.size() ? &values.items[i] : &def.keys[i].second;
            return nullptr;
        });
    }
}

} // namespace

std::vector<SimDescribedParameter> SimReadDescribedParameters(std::string_view text) {
    std::vector<SimDescribedParameter> out;
    ForEachRecord(text, "ParameterArray", [&](const Value& def, const SimField& field) {
        SimDescribedParameter p;
        p.type = def.type;
        p.size = WidthOf(def.type);
        p.text = IsText(def.type);
        // WidthOf gives 0 for text types, so a text whose MaxSize is missing or outside 1 to 255
        // keeps size 0 and is dropped below.
        if (const Value* v = field("MaxSize"); p.text && v && v->kind == Value::Number && v->number > 0 && v->number <= 255)
            p.size = uint8_t(v->number);
        const Value* upid = field("DEVICE_UPID");
        if (!upid) upid = field("UPID");
        if (!upid || upid->kind != Value::Number || upid->number < 0 || upid->number >= 0xFFFF || p.size == 0)
            return;
        p.upid = uint16_t(upid->number);
        if (const Value* v = field("DefValue"); v && v->kind == Value::Number) p.defValue = v->number;
        if (const Value* v = field("DefValue"); p.text && v && v->kind == Value::Text) p.defText = v->text;
        if (const Value* v = field("AddrUsage"); v && v->kind == Value::Number) p.addrUsage = uint16_t(v->number);
        out.push_back(p);
    });
    return out;
}

SimBytes SimDescribedValue(const SimDescribedParameter& p) {
    // The cast keeps the low 32 bits, so a default of -1 with size 2 becomes FF FF.
    if (!p.text) return SimLE(uint32_t(p.defValue), p.size);
    SimBytes v = p.defText;
    v.resize(p.size, '\0');
    return v;
}

namespace {

// Separate from WidthOf because a type can have another width here: a bool takes 1 byte as a
// variable but 2 as a parameter. An unknown type gives 0, which makes the caller drop the row.
uint8_t VariableWidth(const std::string& type) {
    static const std::map<std::string, uint8_t> widths = {
        {"uint8", 1}, {"sint8", 1}, {"bool", 1}, {"enumdir8", 1}, {"uint16", 2}, {"sint16", 2}, {"enumdir16", 2}, {"uint32", 4}, {"sint32", 4}, {"velfloat", 4}, {"floatieee754", 4}, {"uint48", 6}, {"sint48", 6}};
    const auto it = widths.find(Lower(type));
    return it == widths.end() ? 0 : it->second;
}

} // namespace

std::vector<SimDescribedParameter> SimReadDescribedVariables(std::string_view text) {
    std::vector<SimDescribedParameter> out;
    ForEachRecord(text, "VariableArray", [&](const Value& def, const SimField& field) {
        SimDescribedParameter p;
        p.type = def.type;
        p.text = Lower(def.type) == "string";
        if (p.text) {
            const Value* maxSize = field("MaxSize");
            if (!maxSize || maxSize->kind != Value::Number || maxSize->number <= 0 || maxSize->number > 250) return;
            p.size = uint8_t(maxSize->number);
        } else {
            p.size = VariableWidth(def.type);
        }
        const Value* upid = field("DEVICE_UPID");
        // Unlike for parameters, a DEVICE_UPID of 0 also falls back to UPID.
        if (!upid || upid->kind != Value::Number || upid->number == 0) upid = field("UPID");
        if (!upid || upid->kind != Value::Number || upid->number < 0 || upid->number >= 0xFFFF || p.size == 0)
            return;
        p.upid = uint16_t(upid->number);
        if (const Value* v = field("Data"); v && v->kind == Value::Text) {
            // Longer data is cut to the size, as SetParameter would refuse it; shorter data is
            // padded there with zeros.
            p.data = v->text.substr(0, p.size);
            p.hasData = true;
        } else if (const Value* v = field("DefValue"); v && v->kind == Value::Number) {
            p.defValue = v->number;
        }
        if (const Value* v = field("AddrUsage"); v && v->kind == Value::Number) p.addrUsage = uint16_t(v->number);
        out.push_back(p);
    });
    return out;
}

// Parameters go in before variables, so where both use a UPID the variable's entry stays, though
// the UPID is still returned.
std::vector<uint16_t> SimApplyDescription(SimDrive& drive, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Exception("SimDescriptions: cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    std::vector<uint16_t> parameters;
    for (const SimDescribedParameter& d : SimReadDescribedParameters(ss.str())) {
        SimParameter& p = drive.SetParameter(d.upid, d.size, SimDescribedValue(d), true);
        p.ramWritable = (d.addrUsage & 0x0002) != 0;
        p.romWritable = (d.addrUsage & 0x0008) != 0;
        p.writable = p.ramWritable || p.romWritable;
        p.live = (d.addrUsage & 0x0100) != 0;
        // A read-only parameter keeps an empty factory value, which SetInstanceDefaults takes as a
        // sign to leave it alone.
        if (p.writable) p.factory = p.ram;
        parameters.push_back(d.upid);
    }
    for (const SimDescribedParameter& d : SimReadDescribedVariables(ss.str())) {
        SimBytes value = d.data;
        // SimLE carries just 32 bits, so the bytes are built here for the 48-bit types: -1 in 6
        // bytes gives six FF. From the ninth byte on they are 0, as a shift by 64 bits would be
        // undefined.
        if (!d.hasData)
            for (size_t i = 0; i < d.size; ++i) value.push_back(char(i < 8 ? (uint64_t(d.defValue) >> (8 * i)) & 0xFF : 0));
        SimParameter& p = drive.SetParameter(d.upid, d.size, value, true);
        p.ramWritable = (d.addrUsage & 0x0002) != 0;
        p.romWritable = (d.addrUsage & 0x0008) != 0;
        p.writable = p.ramWritable || p.romWritable;
        p.live = true; // variables are values of the running drive
        p.text = d.text;
    }
    return parameters;
}

} // namespace vo
