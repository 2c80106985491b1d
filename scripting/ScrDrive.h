#pragma once
// Script classes that reach a drive ("OvraInterface", "BlockReader",
// "FlashBlockReader", "BlockWriter", "FlashLoader", "Device",
// "ParameterService", "UnitService", "ModuleService").
//
// Their objects keep the drive only as a TDriveHandle (devices/DriveHandle.h)
// and reach its device and services anew at each call. The one rule of a
// drive that went lives here, where no method can pass around it: every
// call of an object whose drive went (its device destroyed, or its drive
// logged out to offline) raises one script exception before the method does
// anything ("BOX1 was logged out: OvraInterface.ReadMemory was not done";
// where the method has a text of its own for a drive that is not there,
// that text with the logout beside it), so nothing is sent; a script's
// tryexcept catches it. A method re-entered after a wait (the wait ended
// because the drive went) is checked the same way. The object lets go of
// what it held of the drive when the handle tells it (its handler), and a
// script that waits for the drive goes on at once.
//
// A script's text goes to a drive only through PopDriveText or
// DriveBytesOfScriptText (a request's bytes, a block's data, a password, a
// hex text): a text with a letter code page 1252 lacks is refused whole
// there, before anything is sent, where the drive would get "?" for it. A
// parameter's value takes the parameter's own refusal (TextRefusal), in
// the same words.
//
// An object made for a drive stays with that drive: one logged in again
// under the same name is another drive, and the object keeps raising. The
// objects that take a drive's name in a call ("Device" AssignDevice,
// "ParameterService" and "UnitService" Connect, "ModuleService"
// LoadVKCFile) find the drive of that name then.
#include "devices/DriveHandle.h"
#include "platform/AnsiString.h"
#include "storagelib/SL20Cla.h"

#include <cstdint>
#include <string_view>
#include <utility>

namespace vo {

class TContextInterface;

// The code page 1252 bytes of a script's text (in the kept form,
// TSLString::GetKeptText) on its way to a drive; a text holding a letter
// code page 1252 lacks raises UnstorableEntryText (parameters/PtStr.h).
// Bytes a script wrote as "@xx" and code page 1252 letters go byte for byte.
MyAnsiString DriveBytesOfScriptText(std::string_view KeptText);
// The string on top of Ctx's operand stack, popped, as
// DriveBytesOfScriptText gives it.
MyAnsiString PopDriveText(TContextInterface& Ctx);

// How a class's objects come to a drive.
enum class TScriptDriveBinding : uint8_t {
    MadeFor, // made with the drive's name (popped at creation)
    BoundByMethod, // made without one; BindMethod binds it (the drive's name on top)
    NamedPerCall // names the drive at each call
};

// What a method does with its object's drive.
enum class TDriveCallKind : uint8_t {
    Checked, // works on the drive: raises once it went
    Binds, // binds the object to a drive by name, anew
    Unbinds, // lets the drive go; sends nothing
    ManagerWide // works on the device manager or the server, not on the drive
};

class TDriveScriptClassBase {
public:
    explicit TDriveScriptClassBase(MyAnsiString AScriptName) : FScriptName(std::move(AScriptName)) {}
    virtual ~TDriveScriptClassBase() = default;

    // The class's name in scripts ("OvraInterface").
    const MyAnsiString& ScriptName() const { return FScriptName; }
    virtual TScriptDriveBinding DriveBinding() const { return TScriptDriveBinding::MadeFor; }
    // The method that binds an object (BoundByMethod).
    virtual MyAnsiString BindMethod() const { return {}; }
    virtual TDriveCallKind DriveCallKind(int32_t /*Id*/) const { return TDriveCallKind::Checked; }
    // A text of the method's own for a drive that is not there (the
    // readers' "TBlockReader.Put: device is not online"); empty for none.
    virtual MyAnsiString DriveFailureText(int32_t /*Id*/) const { return {}; }
    // "<ScriptName>.<method Id>".
    MyAnsiString CallName(int32_t Id);

    // Raises the text of a call (Id) not done when Drive went, Note after
    // it as a sentence of its own; first the user value is cleared, so that
    // the method is not delivered again.
    void RequireDrive(const TDriveHandle& Drive, int32_t Id, TContextInterface& Ctx, const MyAnsiString& Note = {});

protected:
    // The method's name (the script class's GetMethodName).
    virtual MyAnsiString MethodName(int32_t Id) = 0;

private:
    MyAnsiString FScriptName;
};

// A script class whose objects (T) hold their drive as a TDriveHandle.
template <class T>
class TDriveScriptClass : public TNativeScriptClass<T>, public TDriveScriptClassBase {
public:
    TDriveScriptClass(MyAnsiString AClassName, MyAnsiString AScriptName)
        : TNativeScriptClass<T>(std::move(AClassName)), TDriveScriptClassBase(std::move(AScriptName)) {}

protected:
    // The drive of an object.
    virtual const TDriveHandle& DriveOf(const T& Obj) const = 0;
    // What a call told that the drive went learns besides (work of the
    // object that the going cut off); empty for nothing.
    virtual MyAnsiString GoneNote(const T& /*Obj*/, int32_t /*Id*/) const { return {}; }
    // The method, once the drive has been found there (or the method does not
    // work on it).
    virtual void ExecuteOnDrive(T& Obj, int32_t Id, TContextInterface& Ctx) = 0;

    MyAnsiString MethodName(int32_t Id) final { return this->GetMethodName(Id); }
    void Execute(T& Obj, int32_t Id, TContextInterface& Ctx) final {
        if (DriveCallKind(Id) == TDriveCallKind::Checked && DriveOf(Obj).Gone())
            RequireDrive(DriveOf(Obj), Id, Ctx, GoneNote(Obj, Id));
        ExecuteOnDrive(Obj, Id, Ctx);
    }
};

} // namespace vo
