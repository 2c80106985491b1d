#pragma once
// The text parameters: the string parameter (record type "String"), a drive
// text of limited length such as the device name, and the caption directory
// ("CapDir"), a directory of the tree whose value is a drive text handled
// the same way.
//
// Each keeps the record's default, the length of the text on the drive
// ("MaxSize"), a pending text (TempCache: entered or read, at most 64
// characters) and the committed one (DataCache). Texts travel by get/set
// telegram on protocol generations 0x2x and 0x3x and by block telegram on
// 0x4x; a text longer than the drive keeps is cut to "MaxSize" before it is
// sent. On any other generation the text types send nothing.
//
// What a text parameter takes is decided here, once, for every road a text
// comes to it by (a script's SetParameterValue, the parameter view's field,
// a configuration's import, the motor wizard's writing pass, the firmware
// facts of a drive created offline): a text the drive cannot hold as given (longer
// than it keeps, with letters code page 1252 lacks, with a NUL inside) is
// refused whole, with the window's words, and nothing is sent.
//
// A text is bytes as the drive keeps them (code page 1252): what the drive
// gave goes back byte for byte, and a 0x81 among them is the byte 0x81. A
// text that keeps letters code page 1252 lacks is refused where it comes in
// (TextRefusal below), never given "?".
//
// The string parameter of master UPID 1000 is the device name: a read or
// accepted write of a text other than the device's caption renames the
// device.
//
// GUI thread only.
#include <cstdint>
#include <optional>
#include <string_view>

#include "parameters/PtGen.h"

namespace vo {

// Longest text a text parameter keeps.
inline constexpr std::size_t ParTextMax = 64;

// The refusals of a text on its way to a drive, as the window words them.
// Letters code page 1252 lacks (a drive's texts are code page 1252; any
// parameter, not only a text, refuses them).
inline constexpr const char* UnstorableEntryText =
    "The text holds characters that the drive cannot keep (only those of code page 1252): nothing was written.";
// More characters than the parameter keeps; TextRefusal says beside it how
// many it keeps and how many the text has.
inline constexpr const char* TextTooLongText = "Maximal MyAnsiString length exceeded!";
// A NUL inside: the drive's text would end there.
inline constexpr const char* TextWithNulText =
    "The text holds a NUL character (00h), where the drive's text ends: nothing was written.";

// A text on its way to a drive: its code page 1252 bytes, and whether it
// held letters code page 1252 lacks (each is "?" among the bytes).
struct TDriveText {
    MyAnsiString FBytes;
    bool FLettersLacking = false;
};
// A text in the kept form of platform/Cp1252.h (a script's string with
// GetKeptText, a field's text): its bytes are what code page 1252 gives of
// it, so a 0x81 kept as U+0081 is the byte 0x81 again.
TDriveText DriveTextOfKept(std::string_view KeptText);

// The characters a text parameter (string or caption directory) keeps: its
// "MaxSize", at most ParTextMax; nullopt for a parameter of another kind.
std::optional<std::size_t> TextRoom(const TParameter& P);

// Why P cannot hold Text as given; "" when it can. Letters code page 1252
// lacks are refused for every parameter; a text parameter also refuses a
// NUL anywhere in the text and more characters than TextRoom (the refusal
// then starts with TextTooLongText and names both numbers). In that order:
// the first that applies is told.
MyAnsiString TextRefusal(const TParameter& P, const TDriveText& Text);

// The value of a text parameter.
struct TParameterText {
    MyAnsiString FDefaultValue;
    std::uint8_t FMaxSize = 0;
    MyAnsiString TempCache;
    MyAnsiString DataCache;
};

class TStringParameter : public TGenericStrParameter {
public:
    // After the base: "DefValue", "MaxSize"; type "String", object type
    // "String Parameter" with the properties "Name" and "UPID".
    TStringParameter(TParameterService& AOwner, TSLRecord* ARecord);

    const char* ClassName() const override { return "TStringParameter"; }

    // The committed text; raises "Parameter not valid" when not valid.
    MyAnsiString GetStrValue() const override;
    // The pending text := Value cut to 64 characters, byte for byte (the
    // roads a text comes by have refused what the drive cannot hold).
    void SetStrValue(const MyAnsiString& Value) override;
    // The default cut to 64 characters, no unit.
    void GetDefaultStr(TValueRec& V, TUnitSystem US, const MyAnsiString& DisplayMode) const override;
    // "" in every mode.
    MyAnsiString GetRawDataStr(const MyAnsiString&) const override { return {}; }
    std::int32_t GetAddress() const override { return FAddress.Ram; }
    void SetDefaultValue(TUnitSystem US) override;
    void CopyTempToData() override;
    void RequestUpdate(TOvraActor& Actor, TBasicOvraService& Service, TParameterResponse Response) override;
    bool ProcessUpdate(TOvraActor& Actor, TBasicOvraService& Service) override;
    void RequestModify(TOvraActor& Actor, TBasicOvraService& Service, TParameterResponse Response) override;
    void ProcessModify(TOvraActor& Actor, TBasicOvraService& Service, int Kind) override;
    TParameterInfoKind InfoKind() const override { return TParameterInfoKind::pkString; }

    const TParameterText& Text() const noexcept { return FText; }
    std::uint8_t MaxSize() const noexcept { return FText.FMaxSize; }
    const MyAnsiString& PendingValue() const noexcept { return FText.TempCache; }

private:
    TParameterText FText;
};

class TCapDirParameter : public TGenericDirParameter {
public:
    // After the base: "DefValue" (cut to 64), "MaxSize"; type "CapDir",
    // object type "CapDir Parameter" with "Name" and "UPID"; image 21, the
    // caption may be edited in the tree.
    TCapDirParameter(TParameterService& AOwner, TSLRecord* ARecord);

    const char* ClassName() const override { return "TCapDirParameter"; }

    MyAnsiString GetStrValue() const override;
    void SetStrValue(const MyAnsiString& Value) override;
    // GetStrValue cut to 64 characters, no unit.
    void GetScaledValue(TValueRec& V, TUnitSystem US, const MyAnsiString& DisplayMode) const override;
    // Its text in quotes (DriveTextWords).
    TDriveValueWords DriveValueWords() const override;
    void SetScaledValue(const MyAnsiString& Text, TUnitSystem US, const MyAnsiString& DisplayMode) override;
    void GetDefaultStr(TValueRec& V, TUnitSystem US, const MyAnsiString& DisplayMode) const override;
    MyAnsiString GetRawDataStr(const MyAnsiString&) const override { return {}; }
    void SetDefaultValue(TUnitSystem US) override;
    void CopyTempToData() override;
    // The block read on 0x4x carries no size byte.
    void RequestUpdate(TOvraActor& Actor, TBasicOvraService& Service, TParameterResponse Response) override;
    bool ProcessUpdate(TOvraActor& Actor, TBasicOvraService& Service) override;
    void RequestModify(TOvraActor& Actor, TBasicOvraService& Service, TParameterResponse Response) override;
    void ProcessModify(TOvraActor& Actor, TBasicOvraService& Service, int Kind) override;

    const TParameterText& Text() const noexcept { return FText; }
    std::uint8_t MaxSize() const noexcept { return FText.FMaxSize; }
    const MyAnsiString& PendingValue() const noexcept { return FText.TempCache; }

private:
    TParameterText FText;
};

} // namespace vo
