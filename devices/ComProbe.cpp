#include "devices/ComProbe.h"

#include "platform/ComPorts.h"
#include "platform/Cp1252.h"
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
    const auto path = Table().DevicePath(Cp1252ToFileName(PortName));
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

std::vector<std::pair<MyAnsiString, MyAnsiString>> ApplyComPortMapping(const MyAnsiString& Text) {
    // The paths reach the file system as the user wrote them.
    const std::string mapping = Cp1252ToFileName(Text);
    if (mapping.empty() || ComPortTable::MappingMistake(mapping))
        return {};
    Table().ApplyMapping(mapping);
    return MappedComPortProblems();
}

} // namespace vo
