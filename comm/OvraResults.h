// OvraResults: the one table of request results (a record's OvraRes) with
// their names and words: the program's own results, named where they are
// made (PortDrv, DevDrv, ServActr, OvraClnt; OvraImpl's of devices has no
// words), and the drive's answers to requests it cannot carry out, named
// here. The texts of a failed request come from it (GetOvraErrorMessage,
// OvraErrorWords).
#pragma once

#include "platform/AnsiString.h"

#include <cstdint>
#include <span>

namespace vo {

// The drive's answers that the program tells in words.
inline constexpr uint8_t OvraResOtherLogin = 0xB3; // another program is logged into the drive
inline constexpr uint8_t OvraResUnknownParameter = 0xC0;
inline constexpr uint8_t OvraResUnknownCommand = 0xC1;
inline constexpr uint8_t OvraResRequestRefused = 0xC2; // wrong length or contents
inline constexpr uint8_t OvraResAddressOutside = 0xC3;
inline constexpr uint8_t OvraResFlashNotErased = 0xC4;
inline constexpr uint8_t OvraResDriveNotLoggedIn = 0xC5;
inline constexpr uint8_t OvraResNoFirmware = 0xC6;
inline constexpr uint8_t OvraResNoFurtherInfo = 0xC7;
inline constexpr uint8_t OvraResReadOnly = 0xC8;
inline constexpr uint8_t OvraResFirmwareRuns = 0xC9; // cannot be written while the firmware runs
// The program's own: the handshake with the drive (its login) failed.
inline constexpr uint8_t OvraResHandshakeFailed = 0xFF;

struct TOvraResult {
    uint8_t Code;
    const char* Name; // the constant's name ("OvraResLinkLost")
    const char* Words; // what failed ("the connection to the drive is lost: ...")
    // Told in words alone, without the code: a time-out and a drive that
    // another program is logged into, which a user acts on without it.
    bool WordsAlone;
};

// Every result with words, by code; each code once.
std::span<const TOvraResult> OvraResults();
// The row of Code; nullptr for a code without a meaning of its own.
const TOvraResult* FindOvraResult(int Code);

// Text of a result code: what failed in words and the code ("the parameter
// is read-only (C8h)"); "the drive answered with error 42h" for a code
// without a meaning of its own; the words alone where the row says so.
MyAnsiString GetOvraErrorMessage(int Code);
// The words of that text alone, without the code ("the parameter is
// read-only"); "" for a code without a meaning of its own.
MyAnsiString OvraErrorWords(int Code);
// What a write that ended held another value (BAh) tells its user besides
// the result's words: "the drive holds <Held>, not the value written
// (<Written>)", both values as the caller shows them (a parameter's as its
// view shows it, a memory word's in hex as the notices do).
MyAnsiString HeldOtherText(const MyAnsiString& Held, const MyAnsiString& Written);

} // namespace vo
