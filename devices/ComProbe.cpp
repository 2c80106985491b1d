#include "devices/ComProbe.h"

#include "platform/ComPorts.h"
#include "platform/SerialPort.h"

namespace vo {

namespace {
ComPortTable* GTable = nullptr;

// The only calls into the port table and the serial port.
ComPortTable& Table() {
    return GTable ? *GTable : ComPortTable::Instance();
}
} // namespace

ComPortTable* SetComProbeTable(ComPortTable* Table) noexcept {
    ComPortTable* before = GTable;
    GTable = Table;
    return before;
}

bool ComPortCanOpen(const MyAnsiString& PortName) {
    const auto path = Table().DevicePath(PortName);
    if (!path)
        return false;
    try {
        SerialPort port;
        port.Open(*path);
        port.Close();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

std::vector<std::pair<MyAnsiString, MyAnsiString>> MappedComPortProblems() {
    std::vector<std::pair<MyAnsiString, MyAnsiString>> problems;
    for (const auto& [number, path] : Table().Mappings()) {
        const MyAnsiString name = "COM" + std::to_string(number);
        try {
            SerialPort port;
            port.Open(path, name);
            port.Close();
        } catch (const std::exception& E) {
            // The port's texts name the port and its device; others get both.
            const MyAnsiString why = E.what();
            problems.emplace_back(name, why.find(path) != MyAnsiString::npos ? why : name + " (" + path + ") cannot be opened: " + why);
        }
    }
    return problems;
}

} // namespace vo
