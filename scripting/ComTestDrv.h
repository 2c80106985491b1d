#pragma once
// The serial test tool's port on the script ports' serial driver: a driver
// of the program's port manager, its receiver armed for one byte at a time,
// each trigger handed over to the main scheduler ("ComTest.Trigger").
#include "comm/ComTestPort.h"

namespace vo {

class TCommPortManager;

// A port on Manager's drivers.
std::unique_ptr<TComTestPort> CreateComTestPort(TCommPortManager& Manager);

// Installs the factory: ports on the program's port manager, made at the
// first port when missing.
void InstallComTestPortFactory();

} // namespace vo
