#pragma once
// The "FlashLoader" script class: what the setup script ("PackInst\Load.sct")
// needs to put an Intel HEX file into a drive's flash through the program's
// own loader. Made with a device name (its "OvraService" and
// "LoaderService"). The script reads the drive's flash type and base, checks
// the file whole against the flash ("CheckFile": every record, every
// address inside the flash, whole data words) and then loads it ("Load": one
// run of the loader client that erases the sectors the file touches, writes
// its records with "WriteFlash" and reads them back to compare, with the
// loader's window showing progress and log). Nothing is sent before the
// check has passed.
#include <cstdint>
#include <memory>

#include "devices/LoadSrv.h"
#include "platform/AnsiString.h"
#include "scripting/ScrWait.h"
#include "shell/HexFile.h"
#include "shell/HexLoad.h"
#include "storagelib/SL20Cla.h"

namespace vo {

class TBasicOvraService;

// A load under way: kept alive by itself until the loader service has ended
// the run, even when the script drops its object meanwhile (the run is then
// asked to abort).
struct TFlashLoadRun {
    TLoaderClient Client;
    std::unique_ptr<TFlashLoadJob> Job;
    TScriptWaiter Waiter;
    std::shared_ptr<TFlashLoadRun> Self; // set while the run is under way
    int32_t Result = -1; // -1 not ended yet, 0 loaded and verified, 1 failed
    MyAnsiString Message; // why it failed
};

class TFlashLoaderObject {
public:
    TFlashLoaderObject(const MyAnsiString& DeviceName, TBasicOvraService& Ovra, TLoaderService& Loader);
    ~TFlashLoaderObject();
    TFlashLoaderObject(const TFlashLoaderObject&) = delete;
    TFlashLoaderObject& operator=(const TFlashLoaderObject&) = delete;

    // Reads and checks the file; "" when it can be loaded, else why not.
    MyAnsiString CheckFile(const MyAnsiString& FileName, uint32_t FlashSize, uint32_t SectorSize);
    // Starts the load of the checked file (raises without one); the run's
    // end continues the waiting script.
    void StartLoad(TContextInterface& Ctx);
    // The drive as the project tree names it (its caption; else the
    // device's name), for the loader window's caption.
    MyAnsiString DriveName() const;

    MyAnsiString DeviceName;
    TBasicOvraService& Ovra;
    TLoaderService& Loader;
    MyAnsiString FileName; // of the last CheckFile
    THexImage Image;
    TFlashArea Flash;
    bool Checked = false;
    std::shared_ptr<TFlashLoadRun> Run; // the last load
};

// 8 methods: 0 "GetFlashType", 1 "GetFlashBase", 2 "CheckFile" (sector
// size, flash size, file name -> "" or why the file cannot be loaded),
// 3 "Load" (waits until the run has ended), 4 "GetResult" (0 loaded and
// verified), 5 "GetMessage" (why the load failed), 6 "GetByteCount",
// 7 "GetSectorCount".
class TFlashLoaderScriptClass : public TNativeScriptClass<TFlashLoaderObject> {
public:
    TFlashLoaderScriptClass() : TNativeScriptClass("TFlashLoaderScriptClass") {}
    MyAnsiString GetMethodName(int32_t Id) override;

protected:
    std::unique_ptr<TFlashLoaderObject> NewObject(TContextInterface& Ctx) override;
    void Execute(TFlashLoaderObject& Obj, int32_t Id, TContextInterface& Ctx) override;
};

TFlashLoaderScriptClass& FlashLoaderScriptClass();

} // namespace vo
