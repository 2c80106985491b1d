#pragma once
// The drive communication script classes: "OvraInterface" for single drive
// operations (memory and flash words, program start and stop, reset, reboot,
// login, UPID requests, instances, erasing, saving to flash, blinking), and
// "BlockReader", "FlashBlockReader" and "BlockWriter" for blocks of any
// length. Each object is made with a device name (its "OvraService").
//
// A waiting method starts its operation and lets the script sleep; the
// answer continues it, and the script reads the outcome with the getters.
// An answer that comes after the script was aborted continues nothing.
//
// An object keeps its drive as a handle (scripting/ScrDrive.h): once the
// drive went, every call raises "<drive> was logged out: <call> was not
// done" and sends nothing. The interface, reader or writer of an object
// holds the drive's connection service while it works; the handle's
// handler frees it when the drive goes (before the service goes), so that
// no answer and no call reaches the service after, and a script waiting for
// an answer is continued and told.
#include <cstdint>
#include <memory>
#include <string_view>

#include "devices/DriveHandle.h"
#include "platform/AnsiString.h"
#include "scripting/ScrDrive.h"
#include "scripting/ScrWait.h"
#include "storagelib/SL20Cla.h"
#include <utility>

namespace vo {

class TBasicOvraService;
class TBlockReader;
class TBlockWriter;
class TOvraInterfaceImplementation;

// Each pair of hexadecimal digits (either case) as one byte. An odd length
// raises "HexToBin: length of String must be a multiple of 2"; a pair that
// is not hexadecimal raises EConvertError.
MyAnsiString HexToBin(const MyAnsiString& Hex);

// The drive's "OvraService" of a device of the program's device manager (it
// must be a TBasicOvraService); the manager's errors for an unknown device or
// service.
TBasicOvraService& ScriptOvraService(const MyAnsiString& DeviceName);

// ---------------------------------------------------------------- OvraInterface

// The drive's connection service for Call, reached through Drive (its
// errors).
TBasicOvraService& DriveOvraService(const TDriveHandle& Drive, std::string_view Call);

class TOvraScriptObject {
public:
    // On the drive of Service (its device).
    explicit TOvraScriptObject(TBasicOvraService& Service);
    ~TOvraScriptObject();
    TOvraScriptObject(const TOvraScriptObject&) = delete;
    TOvraScriptObject& operator=(const TOvraScriptObject&) = delete;

    // The interface while the drive is there.
    TOvraInterfaceImplementation& Interface() { return *FInterface; }
    TBasicOvraService& Service(std::string_view Call) const { return DriveOvraService(Drive, Call); }
    TDriveHandle Drive;
    TScriptWaiter Waiter;
    bool StopPending() const { return FStopPending; }
    void SetStopPending(bool Value) { FStopPending = Value; }

private:
    // A StopProgram is out: its acknowledgement tells the status service
    // that the firmware is stopped (a flash write may follow at once).
    bool FStopPending = false;
    std::unique_ptr<TOvraInterfaceImplementation> FInterface;
};

// The raw flash writes (OvraInterface's WriteFlash, EraseFlash,
// EraseEntireFlash, CopyRamToFlash; a BlockWriter's flash blocks) are
// refused, as the firmware loader refuses them, while the drive's status
// shows its firmware running: raises "<Operation>: the firmware of <drive>
// runs; ...". Nothing is sent then.
void RequireFirmwareStopped(TBasicOvraService& Service, const char* Operation);

// 31 methods: 0 "GetAddress", 1 "GetData", 2 "GetResult", 3 "ReadMemory",
// 4 "WriteMemory", 5 "WriteFlash", 6 "StartProgram", 7 "StopProgram",
// 8 "EraseFlash", 9 "ResetDevice", 10 "DeviceLogin", 11 "DeviceLogout",
// 12 "ClearInstancePar", 13 "ClearInstanceAll", 14 "SetInstanceDefPar",
// 15 "CopyRamToFlash", 16 "UpdateUPIDList", 17 "SetParWithUPID",
// 18 "GetParWithUPID", 19 "GetInstanceTreeName", 20 "GetDataStr",
// 21 "OldStartProgram", 22 "GetFirstEmptyAddr", 23 "EraseMemory",
// 24 "SetBlockUPID", 25 "GetBlockUPID", 26 "EraseEntireFlash",
// 27 "CurveSaveRamToFlash", 28 "CTSaveRamToFlash", 29 "RebootDevice",
// 30 "BlinkDevice".
class TOvraScriptClass : public TDriveScriptClass<TOvraScriptObject> {
public:
    TOvraScriptClass() : TDriveScriptClass("TOvraScriptClass", "OvraInterface") {}
    MyAnsiString GetMethodName(int32_t Id) override;

protected:
    std::unique_ptr<TOvraScriptObject> NewObject(TContextInterface& Ctx) override;
    const TDriveHandle& DriveOf(const TOvraScriptObject& Obj) const override { return Obj.Drive; }
    void ExecuteOnDrive(TOvraScriptObject& Obj, int32_t Id, TContextInterface& Ctx) override;
};

// ---------------------------------------------------------------- block readers

class TOvraBlockReader {
public:
    // Flash: a flash block reader, else a memory block reader; on the drive
    // of Service.
    TOvraBlockReader(TBasicOvraService& Service, bool Flash);
    ~TOvraBlockReader();
    TOvraBlockReader(const TOvraBlockReader&) = delete;
    TOvraBlockReader& operator=(const TOvraBlockReader&) = delete;

    TBasicOvraService& OvraService(std::string_view Call) const { return DriveOvraService(Drive, Call); }
    TDriveHandle Drive;
    std::unique_ptr<TBlockReader> BlockReader; // while the drive is there
    TScriptWaiter Waiter;
};

// 9 methods: 0 "GetData", 1 "GetResult", 2 "ReadBlock" ("ReadFlashBlock"
// for flash), 3 "Reset", 4 "GetBinData", 5 "GetHexData", 6 "GetSize",
// 7 "Setup", 8 "Execute".
class TOvraBlkRdScriptClass : public TDriveScriptClass<TOvraBlockReader> {
public:
    TOvraBlkRdScriptClass() : TOvraBlkRdScriptClass("TOvraBlkRdScriptClass", "BlockReader", false) {}
    MyAnsiString GetMethodName(int32_t Id) override;
    // "ReadBlock" and "Setup": the reader's "T(Flash)BlockReader.Put: device
    // is not online".
    MyAnsiString DriveFailureText(int32_t Id) const override;

protected:
    TOvraBlkRdScriptClass(const char* AClassName, const char* AScriptName, bool Flash)
        : TDriveScriptClass(AClassName, AScriptName), FFlash(Flash) {}
    std::unique_ptr<TOvraBlockReader> NewObject(TContextInterface& Ctx) override;
    const TDriveHandle& DriveOf(const TOvraBlockReader& Obj) const override { return Obj.Drive; }
    void ExecuteOnDrive(TOvraBlockReader& Obj, int32_t Id, TContextInterface& Ctx) override;

private:
    bool FFlash;
};

class TOvraFlashBlkRdScriptClass : public TOvraBlkRdScriptClass {
public:
    TOvraFlashBlkRdScriptClass() : TOvraBlkRdScriptClass("TOvraFlashBlkRdScriptClass", "FlashBlockReader", true) {}
};

// ---------------------------------------------------------------- block writer

class TOvraBlockWriter {
public:
    // On the drive of Service.
    explicit TOvraBlockWriter(TBasicOvraService& Service);
    ~TOvraBlockWriter();
    TOvraBlockWriter(const TOvraBlockWriter&) = delete;
    TOvraBlockWriter& operator=(const TOvraBlockWriter&) = delete;

    TBasicOvraService& OvraService(std::string_view Call) const { return DriveOvraService(Drive, Call); }
    TDriveHandle Drive;
    std::unique_ptr<TBlockWriter> BlockWriter; // while the drive is there
    TScriptWaiter Waiter;
};

// 11 methods: 0 "GetResult", 1 "WriteBlock", 2 "Clear", 3 "Put", 4 "PutData",
// 5 "Execute", 6 "PutBinData", 7 "PutHexData", 8 "GetSize", 9 "PutEnc",
// 10 "PutIntArray" (array size: each integer as its low size bytes, 0 .. 8,
// low byte first; a whole curve's points in one call).
class TOvraBlkWrScriptClass : public TDriveScriptClass<TOvraBlockWriter> {
public:
    TOvraBlkWrScriptClass() : TDriveScriptClass("TOvraBlkWrScriptClass", "BlockWriter") {}
    MyAnsiString GetMethodName(int32_t Id) override;
    // "WriteBlock", "Put" and "PutEnc": the writer's "TBlockWriter.Put:
    // device is not online".
    MyAnsiString DriveFailureText(int32_t Id) const override;

protected:
    std::unique_ptr<TOvraBlockWriter> NewObject(TContextInterface& Ctx) override;
    const TDriveHandle& DriveOf(const TOvraBlockWriter& Obj) const override { return Obj.Drive; }
    void ExecuteOnDrive(TOvraBlockWriter& Obj, int32_t Id, TContextInterface& Ctx) override;
};

// The program's class objects (they live until the process ends).
TOvraScriptClass& OvraScriptClass();
TOvraBlkRdScriptClass& BlockReaderScriptClass();
TOvraFlashBlkRdScriptClass& FlashBlockReaderScriptClass();
TOvraBlkWrScriptClass& BlockWriterScriptClass();

} // namespace vo
