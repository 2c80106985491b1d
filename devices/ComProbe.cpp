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
    return path && SerialOpenProblem(*path, PortName).empty();
}

std::vector<std::pair<MyAnsiString, MyAnsiString>> MappedComPortProblems() {
    std::vector<std::pair<MyAnsiString, MyAnsiString>> problems;
    for (const auto& [number, path] : Table().Mappings()) {
        const MyAnsiString name = "COM" + std::to_string(number);
        if (MyAnsiString why = SerialOpenProblem(path, name); !why.empty())
            problems.emplace_back(name, std::move(why));
    }
    return problems;
}

} // namespace vo
