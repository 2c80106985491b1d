#pragma once
// What the motor wizard sees of a drive: its parameters by UPID, its units,
// whether it is online, the definition-file extension of its module
// service, and the two service turns of the writing pass (status service:
// stop the firmware; parameter service: one modify batch).
//
// The program binds these to a device's services (WizSrvTree.h); tests give
// a tree of their own.
//
// GUI thread only.
#include <cstdint>
#include <functional>

#include <utility>
#include <vector>

#include "platform/AnsiString.h"

namespace vo {

class TDeviceUnit;

// The kind of a drive parameter as the wizard reads and writes it.
enum class TWizTreeKind : std::uint8_t {
    tkInteger, // integer with unit, scaling and limits
    tkRadio16, // 16-bit enumerator (children are its settings)
    tkRadio32, // 32-bit enumerator
    tkRadioBit, // bit enumerator
    tkString,
    tkBoolean,
    tkOther
};

class TWizTreePar {
public:
    virtual ~TWizTreePar() = default;

    virtual TWizTreeKind Kind() const = 0;
    virtual std::int32_t UPID() const = 0;
    virtual MyAnsiString Caption() const = 0;
    // The captions from the top directory down to the node joined by "\".
    virtual MyAnsiString Path() const = 0;
    // Whether the node holds a value now: the value getters below (ValueSI,
    // IntValue, StrValue, BoolValue) raise "Parameter not valid" without
    // one, so callers ask first. NotValidText: the drive, the node and why
    // ("" while it holds one).
    virtual bool HoldsValue() const { return true; }
    virtual MyAnsiString NotValidText() const { return {}; }

    // Integer: unit UUID, and default, limits and value as SI numbers.
    virtual std::int32_t UnitUUID() const { return 0; }
    virtual double DefaultSI() const { return 0; }
    virtual double MinSI() const { return 0; }
    virtual double MaxSI() const { return 0; }
    virtual double ValueSI() const { return 0; }
    // Integer and enumerators: default and value as integers (16-bit and bit
    // enumerators zero-extended, 32-bit ones sign-extended).
    virtual std::int64_t DefaultInt() const { return 0; }
    virtual std::int64_t IntValue() const { return 0; }
    // String: default and value as text (the drive's bytes).
    virtual MyAnsiString DefaultStr() const { return {}; }
    virtual MyAnsiString StrValue() const { return {}; }
    // Why the node cannot hold KeptText (a text in the kept form of
    // platform/Cp1252.h) as given, in the words every road a text takes to
    // a drive gives (letters code page 1252 lacks, a NUL, more characters
    // than the drive keeps); "" when it can.
    virtual MyAnsiString TextRefusal(const MyAnsiString& /*KeptText*/) const { return {}; }
    // Boolean.
    virtual bool DefaultBool() const { return false; }
    virtual bool BoolValue() const { return false; }
    // Enumerators: the selectable settings.
    virtual int ChildCount() const { return 0; }
    virtual std::int64_t ChildValue(int /*Index*/) const { return 0; }
    virtual MyAnsiString ChildCaption(int /*Index*/) const { return {}; }

    // Writing (inside a prepared modify). Each raises when the node refuses.
    // Text in SI units, display mode "SCALED" (integers and strings).
    virtual void SetScaledValue(const MyAnsiString& Text) = 0;
    // Integers and enumerators (the low bits of the kind's width).
    virtual void SetIntValue(std::int64_t Value) = 0;
    virtual void SetBoolValue(bool Value) = 0;
    // Requests the write of the set value in the prepared modify.
    virtual void Modify() = 0;
};

class TWizTree {
public:
    virtual ~TWizTree() = default;

    // nullptr when the drive has no parameter with that UPID.
    virtual TWizTreePar* FindParameter(std::int32_t UPID) = 0;
    // nullptr when the device has no unit with that UUID.
    virtual const TDeviceUnit* FindUnit(std::int32_t UUID) const = 0;
    virtual bool Online() const = 0;
    // In front of a question about the drive: its name and place while other
    // drives are logged in too (so that the user sees which one is meant),
    // else nothing.
    virtual MyAnsiString QuestionPrefix() const { return {}; }
    // An online drive that does not answer at present (nothing can be written).
    virtual bool ConnectionLost() const { return false; }
    // Extension of actuator definition files (without the dot).
    virtual MyAnsiString ADFFileExt() const = 0;

    // The writing pass. Turns and updates come back through the handlers the
    // manager sets with Bind.
    struct THandlers {
        std::function<void()> StatusExecute; // the status client's turn
        std::function<void()> StatusUpdate; // each status update
        std::function<void()> ParameterExecute; // the parameter client's turn
        std::function<void()> ParameterNotify; // the modify batch is done
    };
    virtual void Bind(THandlers Handlers) = 0;
    virtual bool GetRunning() const = 0;
    virtual void RequestStatusTurn() = 0;
    virtual void StopDevice() = 0;
    virtual void ReleaseStatus() = 0;
    virtual void DisconnectStatus() = 0;
    virtual void RequestParameterTurn() = 0;
    virtual void PrepareModify() = 0;
    // Waits for the batch, then the drive is written; ParameterNotify follows.
    virtual void ExecuteModify() = 0;
    virtual void ReleaseParameter() = 0;
    // Drive answers of the last batch that were no success, as
    // ("<caption> (UPID <n>)", why) pairs: refused by the drive, or no
    // answer (the value is then unknown); empty when all were written.
    virtual std::vector<std::pair<MyAnsiString, MyAnsiString>> FailedWrites() const { return {}; }
    // The drive was logged out (its services freed) while the wizard was
    // open: no node is found any more, a node reads as empty and refuses a
    // write, a turn or a write pass raises.
    virtual bool DeviceGone() const { return false; }
    // The drive as the project window shows it (kept after it went); empty
    // for a tree of no drive.
    virtual MyAnsiString DriveName() const { return {}; }
    // Called once when the drive is logged out (the wizard closes).
    virtual void SetOnDeviceGone(std::function<void()> Handler) { (void)Handler; }
};

} // namespace vo
