#pragma once
// Which serial ports can be opened at this moment: the probe looks at the
// device a port name maps to (platform/ComPorts.h) without opening it
// (SerialOpenProblem), so that no line changes its settings, queues or
// modem lines. A port that does not exist or that another program (or
// another part of this one) holds is not openable.
#include "platform/AnsiString.h"

#include <utility>
#include <vector>

namespace vo {

class ComPortTable;

// True when the port exists and is free now (it is not opened).
bool ComPortCanOpen(const MyAnsiString& PortName);

// The ports the user pointed at a device (-COMPORTS) that cannot be opened
// now, each with its device and the reason ("COM1 (/dev/ttyX) does not
// exist - is the adapter plugged in?"), and those the mapping left without
// a device ("COM1 has no device: ..."), in port order: pairs of the port's
// name and the text.
std::vector<std::pair<MyAnsiString, MyAnsiString>> MappedComPortProblems();

// Points the serial ports at the device files a mapping text names (the
// switch -COMPORTS: code page 1252 with the letters it lacks kept), as
// ComPortTable::ApplyMapping reads it: a port whose entry maps nothing
// (told at the start) has no device. Returns MappedComPortProblems()
// afterwards.
std::vector<std::pair<MyAnsiString, MyAnsiString>> ApplyComPortMapping(const MyAnsiString& Text);

// The table the probe looks names up in: the program's table unless another
// is set (tests set their own; nullptr restores the program's). Returns the
// one before.
ComPortTable* SetComProbeTable(ComPortTable* Table) noexcept;

} // namespace vo
