/*
 * Reports which serial ports can't be opened and why, working from a port table that can be
 * swapped. Applying a mapping text changes that table first and then collects the problems from
 * it.
 */
#include "devices/ComProbe.h"

#include "platform/ComPorts.h"
#include "platform/Cp1252.h"
#include "platform/SerialPort.h"

#include <map>

namespace vo {

namespace {
ComPortTable* GTable = nullptr;

// The only calls into the port table and the serial port.
ComPortTable& Table() {
    // Looked up on each call, so a replaced table takes effect at once.
    return GTable ? *GTable : ComPortTable::Instance();
}
} // namespace

ComPortTable* SetComProbeTable(ComPortTable* Table) noexcept {
    ComPortTable* before = GTable;
    GTable = Table;
    return before;
}

bool ComPortCanOpen(const MyAnsiString& PortName) {
    // A name without a device path counts as not openable.
    const auto path = Table().DevicePath(Cp1252ToFileName(PortName));
    return path && SerialOpenProblem(*path, PortName).empty();
}

std::vector<std::pair<MyAnsiString, MyAnsiString>> MappedComPortProblems() {
    // Keyed by number, so COM2 comes before COM10; emplace keeps the first text if a number turns
    // up twice.
    std::map<int, MyAnsiString> problems;
    for (const auto& [number, path] : Table().Mappings()) {
        const MyAnsiString name = "COM" + std::to_string(number);
        if (MyAnsiString why = SerialOpenProblem(path, name); !why.empty())
            problems.emplace(number, std::move(why));
    }
    for (const auto& [number, entry] : Table().PortsWithoutDevice())
        if (const auto why = Table().WithoutDevice("COM" + std::to_string(number)))
            problems.emplace(number, Utf8ToCp1252Kept(*why));
    std::vector<std::pair<MyAnsiString, MyAnsiString>> out;
    for (auto& [number, why] : problems)
        out.emplace_back("COM" + std::to_string(number), std::move(why));
    return out;
}

std::vector<std::pair<MyAnsiString, MyAnsiString>> ApplyComPortMapping(const MyAnsiString& Text) {
    // The paths reach the file system as the user wrote them.
    const std::string mapping = Cp1252ToFileName(Text);
    // An empty text leaves the present mapping alone and reports nothing.
    if (mapping.empty())
        return {};
    Table().ApplyMapping(mapping);
    return MappedComPortProblems();
}

} // namespace vo
