/*
 * Keeps one fixed table that pairs each request result code with its constant's name and its
 * words, and makes the texts of failed requests from it. The table is built and checked for
 * doubled codes at compile time, so it can be read from any thread without a lock. Both text
 * functions look their code up through the same linear search; for a code without a row one still
 * gives a sentence with the code, the other an empty text.
 */
#include "comm/OvraResults.h"

#include "comm/DevDrv.h"
#include "comm/OvraClnt.h"
#include "comm/PortDrv.h"
#include "comm/ServActr.h"
#include "kernel/HexBytes.h"

#include <array>

namespace vo {

namespace {

// #Name turns the constant's identifier into the Name text, so the two cannot drift apart when a
// constant is renamed.
#define VO_OVRA_RESULT(Name, Words) \
    TOvraResult { Name, #Name, Words, false }
#define VO_OVRA_RESULT_ALONE(Name, Words) \
    TOvraResult { Name, #Name, Words, true }

// The array takes its length from the rows, so a new result needs only its constant and a row
// here. The words are string literals, so the pointers and the span handed out stay valid for the
// whole run.
constexpr std::array ResultTable{
    // The program's own results.
    VO_OVRA_RESULT(OvraResIndexOutOfRange, "the drive's address is outside the port's range"),
    VO_OVRA_RESULT(OvraResPortNotOpen, "the port is not open"),
    VO_OVRA_RESULT(OvraResSendFailed, "the telegram could not be sent"),
    VO_OVRA_RESULT(OvraResNoPortDriver, "the drive's port has no driver"),
    VO_OVRA_RESULT(OvraResNotOwner, "the drive is busy with another request"),
    VO_OVRA_RESULT(OvraResOffLine, "the drive is not logged in"),
    VO_OVRA_RESULT(OvraResNoDevice, "the drive's connection is not open"),
    VO_OVRA_RESULT_ALONE(OvraResNoAnswer, "Time out: No response from drive"),
    VO_OVRA_RESULT(OvraResLinkLost, "the connection to the drive is lost: nothing was sent"),
    VO_OVRA_RESULT(OvraResDriveChanged, "the drive has changed (another drive answers in its place): nothing was sent"),
    VO_OVRA_RESULT(OvraResWriteCancelled, "the firmware runs and was not stopped: nothing was written"),
    VO_OVRA_RESULT(OvraResTransferEnded, "an earlier block of the transfer failed: nothing was sent"),
    VO_OVRA_RESULT(OvraResLoggedOut, "the drive was logged out: nothing was sent"),
    VO_OVRA_RESULT(OvraResUnconfirmed, "Time out: No response from drive to the flash read that confirms its answer"),
    VO_OVRA_RESULT(OvraResDoubledAnswers, "the drive or link doubles answers: no answer of the transfer could be trusted"),
    VO_OVRA_RESULT(OvraResBadReply, "the drive's answer does not fit the request"),
    VO_OVRA_RESULT(OvraResBookkeeping, "the connection lost track of the drive"),
    VO_OVRA_RESULT(OvraResHandshakeFailed, "the handshake with the drive failed"),
    VO_OVRA_RESULT(OvraResHeldOther,
                   "the drive holds another value than the one written (another writer's, its own, or a copy's of "
                   "an older request): the write was not sent again"),
    // The drive's answers to requests it cannot carry out.
    VO_OVRA_RESULT_ALONE(OvraResOtherLogin, "Another instance is already logged into the drive!"),
    VO_OVRA_RESULT(OvraResUnknownParameter, "the drive does not know the parameter"),
    VO_OVRA_RESULT(OvraResUnknownCommand, "the drive does not have this command"),
    VO_OVRA_RESULT(OvraResRequestRefused, "the drive refused the request (wrong length or contents)"),
    VO_OVRA_RESULT(OvraResAddressOutside, "the address is outside the drive's memory"),
    VO_OVRA_RESULT(OvraResFlashNotErased, "the drive's flash memory is not erased"),
    VO_OVRA_RESULT(OvraResDriveNotLoggedIn, "the drive is not logged in"),
    VO_OVRA_RESULT(OvraResNoFirmware, "the drive has no firmware to start"),
    VO_OVRA_RESULT(OvraResNoFurtherInfo, "the drive has no further information"),
    VO_OVRA_RESULT(OvraResReadOnly, "the parameter is read-only"),
    VO_OVRA_RESULT(OvraResFirmwareRuns, "the parameter cannot be written while the firmware runs"),
};

#undef VO_OVRA_RESULT
#undef VO_OVRA_RESULT_ALONE

constexpr bool CodesOnce() {
    for (std::size_t i = 0; i < ResultTable.size(); ++i)
        for (std::size_t k = i + 1; k < ResultTable.size(); ++k)
            if (ResultTable[i].Code == ResultTable[k].Code) return false;
    return true;
}
// FindOvraResult stops at the first match, so a second row with the same code could never be
// found; the build fails instead.
static_assert(CodesOnce(), "a result code has two rows in the table");

} // namespace

std::span<const TOvraResult> OvraResults() { return ResultTable; }

// Code is compared as an int and not cut to a byte: 0x1C8 finds no row, although 0xC8 has one.
const TOvraResult* FindOvraResult(int Code) {
    for (const TOvraResult& r : ResultTable)
        if (r.Code == Code) return &r;
    return nullptr;
}

// An empty text tells the caller that the code has no row, as no row has empty words.
MyAnsiString OvraErrorWords(int Code) {
    const TOvraResult* r = FindOvraResult(Code);
    return r ? MyAnsiString(r->Words) : MyAnsiString();
}

MyAnsiString GetOvraErrorMessage(int Code) {
    // What failed, in words; the code (hexadecimal, as the drive's manuals
    // write it) after it for whoever looks it up.
    const TOvraResult* r = FindOvraResult(Code);
    // The cast and the mask keep the low byte, so a negative or larger code still gives two
    // digits: -56 and 0x1C8 both show as C8h.
    const MyAnsiString hex = HexText(static_cast<unsigned>(Code) & 0xFFu, 2) + "h";
    if (!r)
        return "the drive answered with error " + hex;
    if (r->WordsAlone)
        return r->Words;
    return MyAnsiString(r->Words) + " (" + hex + ")";
}

MyAnsiString HeldOtherText(const MyAnsiString& Held, const MyAnsiString& Written) {
    return "the drive holds " + Held + ", not the value written (" + Written + ")";
}

} // namespace vo
