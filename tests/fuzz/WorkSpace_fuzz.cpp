// Fuzz target of workspace files (.vkw): the input, read as text notation,
// goes through the workspace checks. Each input either gives the "Devices"
// list of a dictionary that has an "Info" dictionary, or is refused with the
// message that names the file; nothing else is raised. An accepted list is
// the very object under "Devices".
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "platform/Exception.h"
#include "shell/WorkSpace.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Dic.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    using namespace vo;
    const std::string text(reinterpret_cast<const char*>(Data), Size);
    TRef<TSLObject> obj;
    try {
        obj = fuzz::ReadTextOrNull(text);
    } catch (const std::exception&) {
        return 0; // not the notation: the storage library refuses it
    }
    if (!obj)
        return 0;
    // A file may refer back to its own composites: the cycles are broken when
    // the input is done with.
    struct TBreakCycles {
        TSLObject* Value;
        ~TBreakCycles() { SLBreakReferenceCycles(Value); }
    } breakCycles{obj.Get()};
    const MyAnsiString name = "\\ws\\fuzz.vkw";
    try {
        TRef<TSLArray> devices = WorkSpaceDevices(obj.Get(), name);
        auto* top = dynamic_cast<TSLDictionary*>(obj.Get());
        if (!devices || !top || devices.Get() != top->GetObjWithName("Devices") ||
            !dynamic_cast<TSLDictionary*>(top->GetObjWithName("Info")))
            fuzz::Fail("accepted", text);
    } catch (const Exception& E) {
        const std::string what = E.what();
        if (what.rfind("The workspace file '" + name + "' cannot be opened: ", 0) != 0)
            fuzz::Fail(what.c_str(), text);
    }
    return 0;
}
