#pragma once
// Parameters in configuration files (.vkc): the data interface of the
// parameter service, caption "Parameters".
//
// One data item (type "Parameters", version 2, path "Configuration", name
// the class directory's caption) per parameter class of the device (the
// plain directories of level 1). Export reads the class from the drive into
// the item's "ParameterTreeData" entry; import writes the entry's values into
// the drive, both through parameter tree data of the interface's own
// (ParDat.h): imports into several drives at once, and a class file of a
// parameter view loaded meanwhile, do not meet. While an import writes, the
// service's FLoadingConfiguration is set, so that a write the drive refuses
// aborts the whole import.
//
// A step that fails (no such class, a malformed entry, an error of the tree
// data's operation) ends its command: the error is reported in the transfer's log
// and raised to the transfer; the execute control never stays waiting.
//
// GUI thread only.
#include "devices/DataIntf.h"

#include <cstddef>
#include <memory>

namespace vo {

class TParameterService;
class TParameterTreeData;

class TParameterDataInterface : public TDataInterface {
public:
    explicit TParameterDataInterface(TParameterService& AOwner);
    ~TParameterDataInterface() override;
    TParameterDataInterface(const TParameterDataInterface&) = delete;
    TParameterDataInterface& operator=(const TParameterDataInterface&) = delete;

    const char* ClassName() const override { return "TParameterDataInterface"; }
    int GetTypeCount() override { return 1; }
    // "Parameters"; any other index raises "index out of bounds".
    MyAnsiString GetTypeName(int AIndex) override;
    int GetDataCount() override;
    // Command 2 exports the item's class, command 3 imports it; others do nothing.
    void Execute(TExecuteControl& ExecCtrl) override;
    void GetDataInfo(int AIndex, TDataItem& ADataItem) override;

private:
    void ExecuteGetData(TParameterTreeData& Sender);
    void ExecuteSetData(TParameterTreeData& Sender);
    void Step(TExecuteControl& ExecCtrl);
    void EndWithError(TExecuteControl& ExecCtrl, const MyAnsiString& Error);
    TParameterTreeData& TreeData();

    TParameterService& FOwner;
    std::unique_ptr<TParameterTreeData> FTreeData; // made at the first export or import
    std::size_t FWrittenBefore = 0; // writes of the import before the class at hand
};

} // namespace vo
