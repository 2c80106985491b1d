#pragma once
// The script class "Comm": a serial port driven byte by byte. A script opens
// a port by name and baud rate, fills numbered byte buffers, sends them or
// plain strings, and waits, with a time-out, for a stop character or for a
// number of bytes to arrive in a buffer; "GetExpired" then tells whether the
// time-out ended the wait. Each object owns one TCommDriver made by the
// program's CommPortManager.
//
// Methods (arguments popped in this order; a script pushes them in reverse):
//   0 "Open"          baud rate, port name     "port is already open" when open
//   1 "Close"
//   2 "CreateBuffer"  capacity              -> index (0, 1, ... in order)
//   3 "SetBuffer"     text, index
//   4 "GetBuffer"     index                 -> the bytes in use
//   5 "ClearBuffer"   index
//   6 "AddToBuffer"   text, index
//   7 "CopyBuffer"    count, start, index   -> bytes from start (1-based)
//   8 "ResizeBuffer"  capacity, index
//   9 "BufferCount"   index                 -> count
//  10 "SendBuffer"    index
//  11 "SendString"    text
//  12 "WaitForChar"   stop character (first of the string), time-out ms, index
//  13 "WaitForCount"  byte count, time-out ms, index
//  14 "WaitForCharSet"                        "not yet implemented"
//  15 "GetExpired"                          -> the last wait ended by its time-out
// A negative buffer index waits without a buffer: "WaitForChar" then ends
// only by the stop character, "WaitForCount" only by its time-out. A time-out
// of 0 waits without limit. Sends queue a copy of the bytes and return at once.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/AnsiString.h"
#include "storagelib/SL20Cla.h"

namespace vo {

class TCommDriver;
class TCommPortManager;
class TPortWait;

// A byte buffer of fixed capacity.
class TStrBuf {
public:
    // "TStrBuf: negative size" for a capacity below 0.
    explicit TStrBuf(int32_t AMaxSize);

    int32_t GetMaxSize() const noexcept { return static_cast<int32_t>(FBuf.size()); }
    // A smaller capacity cuts the count down to it; the bytes kept stay.
    void SetMaxSize(int32_t Value);
    int32_t GetCount() const noexcept { return FCount; }
    // The smaller of Value and the capacity (not below 0).
    void SetCount(int32_t Value);
    char* GetBufPtr() noexcept { return FBuf.data(); }
    void Clear() noexcept { FCount = 0; }
    // Appends the bytes; "TStrBuf.Add: buffer overrun" (the buffer unchanged)
    // when they do not fit.
    void Add(const MyAnsiString& AValue);
    // The bytes from position AStart (from 1), at most ACount, never beyond
    // the count.
    MyAnsiString Copy(int64_t AStart, int64_t ACount) const;
    MyAnsiString GetContent() const { return FBuf.substr(0, static_cast<size_t>(FCount)); }

private:
    MyAnsiString FBuf; // its length is the capacity
    int32_t FCount = 0;
};

// The native object of one "Comm" script object.
class TCommScriptObject {
public:
    explicit TCommScriptObject(TCommPortManager& Manager);
    // Closes the port first: no trigger reaches the object afterwards.
    ~TCommScriptObject();
    TCommScriptObject(const TCommScriptObject&) = delete;
    TCommScriptObject& operator=(const TCommScriptObject&) = delete;

    void Execute(int32_t Id, TContextInterface& Ctx);

    TCommDriver& Driver() noexcept { return *FCommDriver; }
    bool Waiting() const;

private:
    TStrBuf& Buffer(int64_t Index) const;
    // A buffer the script may use: not the one a wait is filling.
    TStrBuf& IdleBuffer(int64_t Index, const char* Method) const;
    void WaitForChar(TContextInterface& Ctx);
    void WaitForCount(TContextInterface& Ctx);
    void EndWait(TContextInterface& Ctx);

    std::vector<std::unique_ptr<TStrBuf>> FBufList;
    std::unique_ptr<TCommDriver> FCommDriver;
    TStrBuf* WaitBuf = nullptr; // filled by the wait in progress
    std::unique_ptr<TPortWait> FWait;
};

class TCommScriptClass final : public TNativeScriptClass<TCommScriptObject> {
public:
    TCommScriptClass() : TNativeScriptClass("Comm") {}
    MyAnsiString GetMethodName(int32_t Id) override;

protected:
    // "Comm: no serial-port manager" before the shell made one.
    std::unique_ptr<TCommScriptObject> NewObject(TContextInterface& Ctx) override;
    void Execute(TCommScriptObject& Obj, int32_t Id, TContextInterface& Ctx) override { Obj.Execute(Id, Ctx); }
};

// The program's class object (lives until the process ends).
TCommScriptClass& CommScriptClass();

} // namespace vo
