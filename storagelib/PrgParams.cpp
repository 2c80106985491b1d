/*
 * Sorts command-line arguments into a switch dictionary and a plain array that stay reachable
 * through process-wide slots. The argc and process overloads only build a vector without the
 * program name; the vector overload does the sorting.
 */
#include "storagelib/PrgParams.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "kernel/UserPrompt.h"
#include "platform/Cp1252.h"
#include "platform/Exception.h"
#include "storagelib/SL20Elm.h"

namespace vo {

namespace {
// Kept until the process ends.
TRef<TSLDictionary>& DictSlot() {
    // Allocated once and not deleted, so code running during static destruction can still use it.
    static auto* slot = new TRef<TSLDictionary>(MakeRef<TSLDictionary>());
    return *slot;
}
TRef<TSLArray>& ArraySlot() {
    static auto* slot = new TRef<TSLArray>(MakeRef<TSLArray>());
    return *slot;
}

MyAnsiString& FirstSlot() {
    static auto* slot = new MyAnsiString;
    return *slot;
}
} // namespace

// The pointer is borrowed: the next read puts a new container in the slot, so a caller should not
// keep it across one.
TSLDictionary* ProgParamDict() { return DictSlot().Get(); }
TSLArray* ProgParamArray() { return ArraySlot().Get(); }
const MyAnsiString& ProgParamFirstArgument() { return FirstSlot(); }

void ReadProgramParameters(const std::vector<std::string>& Args) {
    TRef<TSLDictionary> dict = MakeRef<TSLDictionary>();
    TRef<TSLArray> array = MakeRef<TSLArray>();
    DictSlot() = dict;
    ArraySlot() = array;
    FirstSlot().clear();
    bool first = true;
    for (const std::string& raw : Args) {
        // An empty argument (a shell variable left empty) is no argument: it
        // neither ends the command line nor counts as a plain argument.
        if (raw.empty()) continue;
        // Caught per argument, so one that fails costs only itself and the loop goes on.
        try {
            const MyAnsiString arg = Utf8ToCp1252Kept(raw);
            if (std::exchange(first, false))
                FirstSlot() = arg;
            if (arg[0] == '-') {
                const std::size_t colon = arg.find(':');
                // "-Path:C:\x" has its first colon at 5, so the name is the 4 characters "Path"
                // and the value "C:\x"; later colons stay in the value. "-Path" gives an empty
                // value.
                const MyAnsiString name = colon == MyAnsiString::npos ? arg.substr(1) : arg.substr(1, colon - 1);
                const MyAnsiString value = colon == MyAnsiString::npos ? MyAnsiString() : arg.substr(colon + 1);
                if (dict->NameExists(name))
                    throw Exception(DuplicateSwitchText(name));
                dict->AddObject(name, MakeRef<TSLString>(value, TSLString::TForm::Text).Get());
            } else {
                array->AddObject(MakeRef<TSLString>(arg, TSLString::TForm::Text).Get());
            }
        } catch (const std::exception& e) {
            ShowErrorMessage(ExplainedText(e));
        }
    }
}

void ReadProgramParameters(int argc, const char* const* argv) {
    std::vector<std::string> args;
    // A null entry becomes an empty string, which the vector overload skips.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    ReadProgramParameters(args);
}

void ReadProgramParameters() {
    // Linux ends each argument here with a zero byte: "prog\0-A\0\0x\0" yields "-A", "" and "x".
    // If the file cannot be read, the text is empty and both containers end up empty.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t start = 0;
    bool first = true;
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        // Text without a closing zero byte still counts as the last argument.
        if (end == std::string::npos) end = all.size();
        if (!first) args.emplace_back(all.substr(start, end - start));
        first = false;
        start = end + 1;
    }
    ReadProgramParameters(args);
}

} // namespace vo
