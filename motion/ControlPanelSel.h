#pragma once
// The motion command the control panel is about to send: the selected
// control-panel category and command, the header (master ID, sub ID, count
// nibble) and the raw parameter values; the count-nibble rule before a
// send; the bit an IO force request toggles. Free of drive access: the
// control panel service drives it from its work steps and the window reads
// it between them.
#include "motion/ControlPanelMan.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace vo {

// Raw value of a parameter's default value text (the service converts it
// with the parameter's device unit).
using TDefaultValueConverter = std::function<std::int64_t(const TMotionCmdPar& Par)>;

class TMotionCmdSelection {
public:
    TMotionCmdSelection(const TMotionCmdCatalogue& ACatalogue, TDefaultValueConverter AConverter);

    // Selects a control-panel category: the first of its commands that
    // matches the header, else its first command with its defaults.
    void SetNewCategoryIndex(int NewCategoryIndex);
    // Selects a command of the current category, with its defaults.
    void SetNewMotionCmdIndex(int NewMotionCmdIndex);
    // The header's toggle bits := the value (masked to the toggle bits).
    void SetNewMotionCmdCountNibble(std::int32_t NewMotionCmdCountNibble);
    // Takes a whole header and finds its command: the current category
    // first, then the other categories (which become current), then the
    // whole catalogue (no index); new defaults when the IDs changed.
    void SetMotionCmdHeaderIntValue(std::int32_t NewMotionCmdHeader);
    void SetMotionCmdParInt64Value(int ParIndex, std::int64_t Value);
    // The values of Cmd's parameters at their defaults (nil: the custom
    // command's).
    void InitMotionCmdParListForNewCmd(const TMotionCmd* Cmd);
    // A header and the parameter bytes read back from the drive.
    void InitMotionCmdAfterRead(std::int32_t Header, const MyAnsiString& MotionCmdParRawDataStr);

    // Header text and ": " caption, or "Unknown Command Type".
    MyAnsiString GetMotionCmdCaption() const;
    std::int32_t GetMotionCmdMasterID() const;
    std::int32_t GetMotionCmdSubID() const;

    // The count-nibble rule of a send, given the header the drive holds:
    // the header to send, or nothing when auto increment is off and the
    // count nibble did not change (Warning then holds the text to show).
    std::optional<std::int32_t> HeaderToSend(std::int32_t ActHeader, bool AutoInc, MyAnsiString* Warning) const;
    // "$" + the header in upper-case hexadecimal, header size / 8 digits
    // at least.
    MyAnsiString HeaderWriteText(std::int32_t Header) const;

    int CategoryIndex() const { return FCategoryIndex; }
    void SetCategoryIndex(int Value) { FCategoryIndex = Value; }
    int MotionCmdIndex() const { return FMotionCmdIndex; }
    void SetMotionCmdIndex(int Value) { FMotionCmdIndex = Value; }
    const TMotionCmd* MotionCmd() const { return FMotionCmd; }
    void SetMotionCmd(const TMotionCmd* Value) { FMotionCmd = Value; }
    std::int32_t MotionCmdHeader() const { return FMotionCmdHeader; }
    void SetMotionCmdHeader(std::int32_t Value) { FMotionCmdHeader = Value; }
    const TMotionCmdParValueList& MotionCmdParValueList() const { return FMotionCmdParValueList; }
    void SetMotionCmdParValueList(TMotionCmdParValueList Value) { FMotionCmdParValueList = std::move(Value); }

private:
    int FCategoryIndex = 0;
    int FMotionCmdIndex = 0;
    const TMotionCmd* FMotionCmd = nullptr;
    std::int32_t FMotionCmdHeader = 0;
    TMotionCmdParValueList FMotionCmdParValueList;
    bool Matches(const TMotionCmd& C, std::int32_t Header) const;
    void TakeCommand(const TMotionCmd& C);

    const TMotionCmdCatalogue* FCatalogue;
    TDefaultValueConverter FConverter;
};

// Bit of the force word an IO line's request toggles and which word:
// Output true for the output words. Trees 2, 4, 32, 33: 2^(N-1-index) with
// N lines (output by the X4 output mask); trees 16, 17: 2^index in the
// input words (index 0..5), 2^(index-6) in the output words. Nothing for
// other trees or an index outside the lines.
struct TIOForceBit {
    std::uint32_t Bit = 0;
    bool Output = false;
};
std::optional<TIOForceBit> IOForceBit(int TreeID, int NumberOfLines, int Index, std::int32_t X4OutMask);

} // namespace vo
