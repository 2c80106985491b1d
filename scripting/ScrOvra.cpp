/*
 * Gives scripts four object classes that talk to a drive: single operations, block reads from
 * memory or flash, and block writes. NewObject resolves a device name to the drive's service,
 * GetMethodName maps an Id to its script name, and ExecuteOnDrive switches on the same Id, so
 * names and cases must stay in step. Getters push a result at once. Operations pop their operands,
 * start the request and sleep in StartAndWait until the response handler continues the waiter. If
 * the drive goes, the object frees its worker and then wakes the script. Raw flash operations
 * first pass RequireFirmwareStopped.
 */
#include "scripting/ScrOvra.h"

#include "devices/DevMan.h"
#include "devices/ExeFlashrdblk.h"
#include "devices/ExeRdBlk.h"
#include "devices/Exewrblk.h"
#include "devices/OvraImpl.h"
#include "devices/QsBasic.h"
#include "devices/StatSrv.h"
#include "kernel/HexBytes.h"
#include "platform/Exception.h"
#include "storagelib/CtxIntf.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Exe.h"
#include "storagelib/SL20Prc.h"

namespace vo {

namespace {

// Keeps the low 32 bits, so an address written as 0xFFFFFFFF arrives as -1 with the same bit
// pattern.
int32_t PopInt32(TContextInterface& Ctx) { return static_cast<int32_t>(Ctx.PopLongint()); }

// A waiting method's first phase: the operation is started (its errors reach
// the script before any wait), then the script sleeps until Waiter's answer.
// The method token is delivered again once the wait ends, so that a wait the
// drive's going ended raises (the class looks at the drive first); else it
// does nothing then.
template <class F>
void StartAndWait(TContextInterface& Ctx, TScriptWaiter& Waiter, void* Sender, F Start) {
    // The user value tells the two deliveries apart: 0 is the first, 1 the one after the wait. The
    // second must not run Start again, since its operands are already popped and the request would
    // go out twice. Setting it back to 0 lets the next waiting method begin with its first phase.
    if (Ctx.GetUserValue() != 0) {
        Ctx.SetUserValue(0);
        return;
    }
    // Runs before the user value is set: when Start raises, the value is still 0 and no later call
    // is mistaken for the end of a wait.
    Start();
    Ctx.SetUserValue(1);
    Waiter.Wait(Ctx, Sender);
}

} // namespace

// Works through the text two digits at a time, so "1aFF" gives the two bytes 0x1A and 0xFF, and an
// empty text gives no bytes.
MyAnsiString HexToBin(const MyAnsiString& Hex) {
    if (Hex.size() % 2 != 0) throw Exception("HexToBin: length of String must be a multiple of 2");
    MyAnsiString out(Hex.size() / 2, '\0');
    for (size_t i = 0; i < out.size(); ++i) {
        const int hi = HexDigitValue(Hex[2 * i]);
        const int lo = HexDigitValue(Hex[2 * i + 1]);
        // A negative digit value marks a character that is not hexadecimal; the error quotes the
        // whole pair, not just the bad character.
        if (hi < 0 || lo < 0)
            throw EConvertError("'" + Hex.substr(2 * i, 2) + "' is not a valid hexadecimal value");
        // The first digit is the high half: "2F" gives 2 << 4 | 15 = 47.
        out[i] = static_cast<char>(hi << 4 | lo);
    }
    return out;
}

// Without a device manager the device counts as not found, so a script gets an exception rather
// than a null access.
TBasicOvraService& ScriptOvraService(const MyAnsiString& DeviceName) {
    TDeviceManager* manager = DeviceManager();
    if (!manager) throw Exception("TDeviceManager.GetDevice: device with name '" + DeviceName + "' not found");
    TDeviceService& service = manager->GetService(DeviceName, "OvraService");
    // The service is looked up by name only, so its type has to be checked before it is used as an
    // Ovra service.
    auto* ovra = dynamic_cast<TBasicOvraService*>(&service);
    if (!ovra)
        throw Exception("TDeviceManager.GetService: service with name 'OvraService' of device '" + DeviceName +
                        "' is no TBasicOvraService");
    return *ovra;
}

// Asks the handle anew at each call instead of keeping a reference, because the drive can go
// between two script calls.
TBasicOvraService& DriveOvraService(const TDriveHandle& Drive, std::string_view Call) {
    return Drive.Service<TBasicOvraService>("OvraService", Call);
}

// ---------------------------------------------------------------- OvraInterface

TOvraScriptObject::TOvraScriptObject(TBasicOvraService& Service)
    : Drive(Service.Owner()), FInterface(std::make_unique<TOvraInterfaceImplementation>(Service)) {
    // Only a stop that was answered without error is reported to the status service; a failed one
    // leaves the status alone. The report comes before Continue, so a WriteFlash right after
    // StopProgram meets the new status in RequireFirmwareStopped. The flag is cleared after either
    // outcome, so the answer to a later operation is not taken for a stop.
    FInterface->SetOnResponse([this](TOvraInterface&) {
        if (FStopPending && FInterface->Error() == 0)
            if (TDevice* device = Drive.Device())
                if (auto* status = device->FindService<TStatusService>("StatusService"))
                    status->StopAnswered();
        FStopPending = false;
        Waiter.Continue(this);
    });
    // The drive goes: its answer will not come; a waiting script goes on
    // and is told.
    Drive.SetOnGone([this] {
        // From here on Interface() would dereference null, so ExecuteOnDrive may run only while
        // the drive is there. The interface is freed before the script is continued.
        FInterface.reset();
        FStopPending = false;
        Waiter.Continue(this);
    });
}

// Call this before anything is cleared, prepared or sent. A device without a "StatusService"
// passes, as only a status that reports running firmware refuses the operation.
void RequireFirmwareStopped(TBasicOvraService& Service, const char* Operation) {
    auto* status = Service.Owner().FindService<TStatusService>("StatusService");
    if (!status || !status->GetRunning())
        return;
    throw Exception(MyAnsiString(Operation) + ": the firmware of " + Service.Owner().DisplayName() +
                    " runs; its flash is not written or erased under it. Stop it first (StopProgram); nothing was "
                    "sent to the drive");
}

// The interface goes first: its actor returns to the pool (once answered,
// when an answer is still due) and no answer reaches this object any more.
TOvraScriptObject::~TOvraScriptObject() { FInterface.reset(); }

// The position in the table is the method Id used by the switch in ExecuteOnDrive. Add new names
// at the end; one inserted in the middle would shift the Ids after it. An Id outside the table,
// negative ones included, gives an empty name.
MyAnsiString TOvraScriptClass::GetMethodName(int32_t Id) {
    static const char* const names[] = {
        "GetAddress", "GetData", "GetResult", "ReadMemory", "WriteMemory",
        "WriteFlash", "StartProgram", "StopProgram", "EraseFlash", "ResetDevice",
        "DeviceLogin", "DeviceLogout", "ClearInstancePar", "ClearInstanceAll", "SetInstanceDefPar",
        "CopyRamToFlash", "UpdateUPIDList", "SetParWithUPID", "GetParWithUPID", "GetInstanceTreeName",
        "GetDataStr", "OldStartProgram", "GetFirstEmptyAddr", "EraseMemory", "SetBlockUPID",
        "GetBlockUPID", "EraseEntireFlash", "CurveSaveRamToFlash", "CTSaveRamToFlash", "RebootDevice",
        "BlinkDevice"};
    if (Id < 0 || Id >= static_cast<int32_t>(std::size(names))) return {};
    return names[Id];
}

// Takes the device name from the operand stack; an unknown device or service raises before any
// object is made.
std::unique_ptr<TOvraScriptObject> TOvraScriptClass::NewObject(TContextInterface& Ctx) {
    const MyAnsiString device = Ctx.PopString();
    return std::make_unique<TOvraScriptObject>(ScriptOvraService(device));
}

// Operands are popped last one first, and for waiting methods inside the Start function, so the
// second delivery finds nothing to pop. Where a method has several operands, all but the last
// popped go into named variables first: C++ does not fix the order in which function arguments are
// evaluated, and two pops in one call could be swapped.
void TOvraScriptClass::ExecuteOnDrive(TOvraScriptObject& Obj, int32_t Id, TContextInterface& Ctx) {
    TOvraInterfaceImplementation& i = Obj.Interface();
    auto wait = [&](auto Start) { StartAndWait(Ctx, Obj.Waiter, &Obj, Start); };
    switch (Id) {
    case 0: Ctx.PushLongint(i.Address()); return;
    case 1:
        // A failed operation has no value to give, so GetData raises with the error code and any
        // detail. GetResult pushes the code without raising, which lets a script test it first.
        if (i.Error() != 0)
            throw Exception("TOvraScriptClass.GetData: Ovra error: " + std::to_string(i.Error()) + " occurs!" +
                            (i.ErrorDetail().empty() ? MyAnsiString() : " (" + i.ErrorDetail() + ")"));
        Ctx.PushLongint(i.Data());
        return;
    case 2: Ctx.PushLongint(i.Error()); return;
    case 3: wait([&] { i.ReadMemory(PopInt32(Ctx)); }); return;
    case 4:
        wait([&] {
            // The script writes address, then data, so data is on top of the stack.
            const int32_t data = PopInt32(Ctx);
            i.WriteMemory(PopInt32(Ctx), data);
        });
        return;
    case 5:
        wait([&] {
            // Checked before the pops: on a refusal both operands are still on the stack and no
            // request was started.
            RequireFirmwareStopped(Obj.Service("OvraInterface.WriteFlash"), "OvraInterface.WriteFlash");
            const int32_t data = PopInt32(Ctx);
            i.WriteFlash(PopInt32(Ctx), data);
        });
        return;
    case 6: wait([&] { i.StartProgram(); }); return;
    case 7:
        wait([&] {
            // Set before the request goes out, so the response handler finds the flag however soon
            // the answer comes.
            Obj.SetStopPending(true);
            i.StopProgram();
        });
        return;
    case 8:
        wait([&] {
            RequireFirmwareStopped(Obj.Service("OvraInterface.EraseFlash"), "OvraInterface.EraseFlash");
            i.EraseFlash(PopInt32(Ctx));
        });
        return;
    case 9: wait([&] { i.ResetDevice(); }); return;
    case 10: wait([&] { i.DeviceLogin(PopDriveText(Ctx)); }); return;
    case 11: wait([&] { i.DeviceLogout(); }); return;
    case 12: wait([&] { i.ClearInstancePar(PopInt32(Ctx)); }); return;
    case 13: wait([&] { i.ClearInstanceAll(PopInt32(Ctx)); }); return;
    case 14: wait([&] { i.SetInstanceDefPar(PopInt32(Ctx)); }); return;
    case 15:
        wait([&] {
            RequireFirmwareStopped(Obj.Service("OvraInterface.CopyRamToFlash"), "OvraInterface.CopyRamToFlash");
            // The script gives the source address, the flash address and the size in that order;
            // they come off the stack in reverse.
            const int32_t size = PopInt32(Ctx);
            const int32_t flash = PopInt32(Ctx);
            i.CopyRamToFlash(PopInt32(Ctx), flash, size);
        });
        return;
    case 16: wait([&] { i.UpdateUPIDList(); }); return;
    case 17: wait([&] { i.SetParWithUPID(PopDriveText(Ctx)); }); return;
    case 18: wait([&] { i.GetParWithUPID(PopDriveText(Ctx)); }); return;
    case 19: wait([&] { i.GetInstanceTreeName(PopInt32(Ctx)); }); return;
    // Pushed without a look at Error(), unlike GetData, so a script should check GetResult first.
    case 20: Ctx.PushString(i.DataStr()); return;
    case 21: wait([&] { i.OldStartProgram(PopInt32(Ctx)); }); return;
    case 22:
        wait([&] {
            const int32_t end = PopInt32(Ctx);
            i.GetFirstEmptyAddr(PopInt32(Ctx), end);
        });
        return;
    case 23: wait([&] { i.EraseMemory(); }); return;
    case 24: wait([&] { i.SetBlockUPID(PopDriveText(Ctx)); }); return;
    case 25: wait([&] { i.GetBlockUPID(PopDriveText(Ctx)); }); return;
    case 26:
        wait([&] {
            RequireFirmwareStopped(Obj.Service("OvraInterface.EraseEntireFlash"), "OvraInterface.EraseEntireFlash");
            i.EraseFlashAll();
        });
        return;
    case 27: wait([&] { i.CurveSaveRamToFlash(); }); return;
    case 28: wait([&] { i.CTSaveRamToFlash(); }); return;
    // Only the low byte is passed on: 257 becomes 1 and -1 becomes 255.
    case 29: wait([&] { i.RebootDevice(PopInt32(Ctx) & 0xFF); }); return;
    case 30: wait([&] { i.BlinkDevice(PopDriveText(Ctx)); }); return;
    default: return;
    }
}

// ---------------------------------------------------------------- block readers

TOvraBlockReader::TOvraBlockReader(TBasicOvraService& Service, bool Flash)
    : Drive(Service.Owner()),
      BlockReader(Flash ? std::make_unique<TFlashBlockReader>() : std::make_unique<TBlockReader>()) {
    BlockReader->UserData = this;
    BlockReader->SetOnResponse([this](TBlockReader&) { Waiter.Continue(this); });
    // The reader is freed before the script wakes, so BlockReader is null from then on and must
    // not be used without the drive.
    Drive.SetOnGone([this] {
        BlockReader.reset();
        Waiter.Continue(this);
    });
}

// Members are destroyed in reverse order, which would end Waiter before BlockReader. Freeing the
// reader here keeps its response handler from reaching a waiter that is already destroyed.
TOvraBlockReader::~TOvraBlockReader() { BlockReader.reset(); }

// Memory and flash readers share all Ids and differ only in the name of Id 2, which is why one
// ExecuteOnDrive serves both.
MyAnsiString TOvraBlkRdScriptClass::GetMethodName(int32_t Id) {
    switch (Id) {
    case 0: return "GetData";
    case 1: return "GetResult";
    case 2: return FFlash ? "ReadFlashBlock" : "ReadBlock";
    case 3: return "Reset";
    case 4: return "GetBinData";
    case 5: return "GetHexData";
    case 6: return "GetSize";
    case 7: return "Setup";
    case 8: return "Execute";
    default: return {};
    }
}

// Ids 2 and 7 are the methods that call Put with the drive's service; the others have no text of
// their own.
MyAnsiString TOvraBlkRdScriptClass::DriveFailureText(int32_t Id) const {
    if (Id != 2 && Id != 7)
        return {};
    return FFlash ? "TFlashBlockReader.Put: device is not online" : "TBlockReader.Put: device is not online";
}

std::unique_ptr<TOvraBlockReader> TOvraBlkRdScriptClass::NewObject(TContextInterface& Ctx) {
    const MyAnsiString device = Ctx.PopString();
    return std::make_unique<TOvraBlockReader>(ScriptOvraService(device), FFlash);
}

void TOvraBlkRdScriptClass::ExecuteOnDrive(TOvraBlockReader& Obj, int32_t Id, TContextInterface& Ctx) {
    TBlockReader& r = *Obj.BlockReader;
    switch (Id) {
    case 0: { // GetData: the block as 16-bit words, low byte first
        // After a failed read the script gets an empty array instead of an exception: a count of 0
        // followed by "carr". GetResult tells this apart from an empty block.
        if (r.Result() != 0) {
            Ctx.PushLongint(0);
            Ctx.ExecuteName("carr");
            return;
        }
        r.Reset();
        const MyAnsiString bytes = r.GetData(r.Size());
        // An odd last byte is dropped: 5 bytes give 2 words.
        const size_t words = bytes.size() / 2;
        // The casts to unsigned char keep bytes from 0x80 up from being sign-extended. Bytes 0x34
        // 0x12 give 0x1234 = 4660, and 0xFF 0xFF gives 65535, not -1.
        auto word = [&](size_t k) -> int64_t {
            return static_cast<unsigned char>(bytes[2 * k]) | static_cast<unsigned char>(bytes[2 * k + 1]) << 8;
        };
        if (auto* impl = dynamic_cast<TContextInterfaceImplementation*>(&Ctx)) {
            // The array made at once: what "carr" would make of the words.
            TRef<TSLArray> arr = MakeRef<TSLArray>();
            arr->SetCapacity(static_cast<int>(words));
            for (size_t k = 0; k < words; ++k) arr->AddObject(MakeRef<TSLLongint>(word(k)).Get());
            SLPushOperand(impl->Context(), arr);
            return;
        }
        // Any other context offers only the interface, so the words are pushed in order, then
        // their count, and "carr" collects them into the array.
        for (size_t k = 0; k < words; ++k)
            Ctx.PushLongint(word(k));
        Ctx.PushLongint(static_cast<int64_t>(words));
        Ctx.ExecuteName("carr");
        return;
    }
    case 1: Ctx.PushLongint(r.Result()); return;
    case 2:
        StartAndWait(Ctx, Obj.Waiter, &Obj, [&] {
            // The script gives the address, then the length in words. Put takes bytes, hence the
            // doubling: 10 words are 20 bytes.
            const int32_t words = PopInt32(Ctx);
            const int32_t address = PopInt32(Ctx);
            r.Clear();
            r.Put(Obj.OvraService(CallName(Id)), address, words * 2);
            r.UserData = &Obj;
            r.Execute();
        });
        return;
    case 3: r.Reset(); return;
    case 4: Ctx.PushString(r.GetData(PopInt32(Ctx))); return;
    case 5: Ctx.PushString(HexOfBytes(r.GetData(PopInt32(Ctx)), "")); return;
    case 6: Ctx.PushLongint(r.Size()); return;
    case 7: {
        // The size is in bytes here, while ReadBlock counts words. Setup neither clears the reader
        // nor starts the transfer; Execute does the latter.
        const int32_t size = PopInt32(Ctx);
        r.Put(Obj.OvraService(CallName(Id)), PopInt32(Ctx), size);
        return;
    }
    case 8:
        StartAndWait(Ctx, Obj.Waiter, &Obj, [&] {
            r.UserData = &Obj;
            r.Execute();
        });
        return;
    default: return;
    }
}

// ---------------------------------------------------------------- block writer

TOvraBlockWriter::TOvraBlockWriter(TBasicOvraService& Service)
    : Drive(Service.Owner()), BlockWriter(std::make_unique<TBlockWriter>()) {
    BlockWriter->UserData = this;
    BlockWriter->SetOnResponse([this](TBlockWriter&) { Waiter.Continue(this); });
    // As with the reader, BlockWriter is null once the drive went, and the waiting script is woken
    // only after that.
    Drive.SetOnGone([this] {
        BlockWriter.reset();
        Waiter.Continue(this);
    });
}

// Waiter is declared after BlockWriter and would be destroyed first, so the writer and its
// response handler must go before the members do.
TOvraBlockWriter::~TOvraBlockWriter() { BlockWriter.reset(); }

MyAnsiString TOvraBlkWrScriptClass::GetMethodName(int32_t Id) {
    switch (Id) {
    case 0: return "GetResult";
    case 1: return "WriteBlock";
    case 2: return "Clear";
    case 3: return "Put";
    case 4: return "PutData";
    case 5: return "Execute";
    case 6: return "PutBinData";
    case 7: return "PutHexData";
    case 8: return "GetSize";
    case 9: return "PutEnc";
    case 10: return "PutIntArray";
    default: return {};
    }
}

namespace {

// "PutIntArray" (array size): each integer of the array as its low `size`
// bytes (none for 0), low byte first: the bytes one "PutBinData" a value
// would write, without the interpreter steps per value. Checked before
// anything is written: a size outside 0 .. 8 or an element that is no
// integer leaves the writer as it was.
void PutIntArray(TBlockWriter& W, TContextInterface& Ctx) {
    // The array is read directly from the operand stack, which only this implementation gives
    // access to; any other context is refused before a pop.
    auto* impl = dynamic_cast<TContextInterfaceImplementation*>(&Ctx);
    if (!impl) throw Exception("PutIntArray: no script context");
    const int64_t size = Ctx.PopLongint();
    // A value has 64 bits, so 8 bytes is the most it holds; a ninth would shift by 64, which C++
    // leaves undefined.
    if (size < 0 || size > 8)
        throw Exception("PutIntArray: size must be 0 .. 8, not " + std::to_string(size));
    TSLStack& ops = impl->Context()->OperandStack();
    // With the size popped, the array is the top operand. It stays on the stack while it is read,
    // because arr is a plain pointer that does not keep it alive; the pop follows after the last
    // use.
    const TSLArray* arr = SLCast<TSLArray>(ops.GetObjAtIndex(0));
    const int count = arr->GetCount();
    MyAnsiString bytes;
    bytes.reserve(static_cast<size_t>(count) * static_cast<size_t>(size));
    for (int i = 0; i < count; ++i) {
        const TSLObject* e = arr->GetObjAtIndex(i);
        if (!e || !e->HasTrait(TSLObject::slLongint))
            throw Exception("PutIntArray: element " + std::to_string(i) + " is not an integer");
        // Unsigned, so that the shifts work on the plain bit pattern. With size 2, -2 gives FE FF,
        // and 70000 (0x11170) loses its upper part and gives 70 11.
        const auto v = static_cast<uint64_t>(static_cast<const TSLLongint*>(e)->GetLongintValue());
        for (int64_t k = 0; k < size; ++k) bytes.push_back(static_cast<char>(v >> (8 * k) & 0xFF));
    }
    ops.Pop(false);
    W.PutData(bytes);
}

} // namespace

// These Ids hand the drive's service to Put or PutEnc. The methods that only add data get an empty
// text.
MyAnsiString TOvraBlkWrScriptClass::DriveFailureText(int32_t Id) const {
    return Id == 1 || Id == 3 || Id == 9 ? "TBlockWriter.Put: device is not online" : "";
}

std::unique_ptr<TOvraBlockWriter> TOvraBlkWrScriptClass::NewObject(TContextInterface& Ctx) {
    const MyAnsiString device = Ctx.PopString();
    return std::make_unique<TOvraBlockWriter>(ScriptOvraService(device));
}

void TOvraBlkWrScriptClass::ExecuteOnDrive(TOvraBlockWriter& Obj, int32_t Id, TContextInterface& Ctx) {
    TBlockWriter& w = *Obj.BlockWriter;
    switch (Id) {
    case 0: Ctx.PushLongint(w.Result()); return;
    case 1:
        StartAndWait(Ctx, Obj.Waiter, &Obj, [&] {
            // The script gives address, hexadecimal text and the flash flag, so the flag comes off
            // first.
            const bool flash = Ctx.PopBoolean();
            // Converted before anything is prepared: a bad text leaves the
            // writer as it was.
            const MyAnsiString data = HexToBin(PopDriveText(Ctx));
            const int32_t address = PopInt32(Ctx);
            TBasicOvraService& ovra = Obj.OvraService(CallName(Id));
            // Stands before Clear, so a refused flash write leaves the prepared content of the
            // writer untouched. Memory blocks are not checked.
            if (flash)
                RequireFirmwareStopped(ovra, "BlockWriter.WriteBlock");
            w.Clear();
            w.Put(ovra, address, flash);
            w.PutData(data);
            w.UserData = &Obj;
            w.Execute();
        });
        return;
    case 2: w.Clear(); return;
    case 3: {
        // Only prepares the block. The firmware is not looked at here but in Execute, when the
        // data is about to be sent.
        const bool flash = Ctx.PopBoolean();
        w.Put(Obj.OvraService(CallName(Id)), PopInt32(Ctx), flash);
        return;
    }
    case 4:
    // PutData and PutHexData are two names for the same step; bad hexadecimal text raises before
    // the writer is touched.
    case 7: w.PutData(HexToBin(PopDriveText(Ctx))); return;
    case 5:
        StartAndWait(Ctx, Obj.Waiter, &Obj, [&] {
            // The firmware may have been started since Put, so a flash block is checked at the
            // moment of sending.
            if (w.Flash())
                RequireFirmwareStopped(Obj.OvraService(CallName(Id)), "BlockWriter.Execute");
            w.UserData = &Obj;
            w.Execute();
        });
        return;
    case 6: {
        // The text as the drive keeps it, one byte a letter.
        w.PutData(PopDriveText(Ctx));
        return;
    }
    case 8: Ctx.PushLongint(w.Size()); return;
    case 9: w.PutEnc(Obj.OvraService(CallName(Id)), PopInt32(Ctx)); return;
    case 10: PutIntArray(w, Ctx); return;
    default: return;
    }
}

// ---------------------------------------------------------------- class objects

TOvraScriptClass& OvraScriptClass() {
    // Made at the first call and never deleted, so no destructor runs at process end while other
    // static objects may still refer to it. The three functions below do the same.
    static auto* c = new TOvraScriptClass();
    return *c;
}

TOvraBlkRdScriptClass& BlockReaderScriptClass() {
    static auto* c = new TOvraBlkRdScriptClass();
    return *c;
}

TOvraFlashBlkRdScriptClass& FlashBlockReaderScriptClass() {
    static auto* c = new TOvraFlashBlkRdScriptClass();
    return *c;
}

TOvraBlkWrScriptClass& BlockWriterScriptClass() {
    static auto* c = new TOvraBlkWrScriptClass();
    return *c;
}

} // namespace vo
