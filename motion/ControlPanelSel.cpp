/*
 * Holds the motion command being composed for a send and keeps its parts in step: category, index,
 * command pointer, header and parameter values. A choice by index goes through TakeCommand, which
 * builds the header from the command; a whole header goes the other way and is looked up in the
 * catalogue. InitMotionCmdParListForNewCmd refills the values wherever they have to start afresh.
 * HeaderToSend then decides on the count nibble. IOForceBit stands apart and maps an IO line to
 * its bit in the force words. The catalogue is held by pointer and must outlive the selection.
 */
#include "motion/ControlPanelSel.h"

#include "kernel/HexBytes.h"
#include "platform/Exception.h"

namespace vo {

TMotionCmdSelection::TMotionCmdSelection(const TMotionCmdCatalogue& ACatalogue, TDefaultValueConverter AConverter)
    : FCatalogue(&ACatalogue), FConverter(std::move(AConverter)) {}

// Compares both IDs at once: the shift drops the bits below the sub ID, and the rest must equal
// the master ID followed by the sub ID. This relies on the master ID lying directly above the sub
// ID with nothing above it. With a 4-bit sub ID at offset 4, header 0x0213 gives 0x21 and matches
// master 2, sub 1.
bool TMotionCmdSelection::Matches(const TMotionCmd& C, std::int32_t Header) const {
    const TMotionCmdHeaderLayout& l = FCatalogue->Layout();
    const std::uint32_t c = static_cast<std::uint32_t>(Header) >> l.SubIDOffset;
    return (static_cast<std::uint32_t>(C.MasterID()) << l.SubIDSize) + static_cast<std::uint32_t>(C.SubID()) == c;
}

void TMotionCmdSelection::TakeCommand(const TMotionCmd& C) {
    const TMotionCmdHeaderLayout& l = FCatalogue->Layout();
    FMotionCmd = &C;
    // Only the toggle bits survive from the old header, so choosing a command leaves the count
    // nibble alone. With toggle mask 0xF, sub ID at offset 4 and master ID at offset 8, old header
    // 0x0213 and command 3/0 give 0x0303.
    const std::uint32_t h = (static_cast<std::uint32_t>(FMotionCmdHeader) & l.ToggleMask()) |
        (static_cast<std::uint32_t>(C.MasterID()) << l.MasterIDOffset) |
        (static_cast<std::uint32_t>(C.SubID()) << l.SubIDOffset);
    FMotionCmdHeader = static_cast<std::int32_t>(h);
    InitMotionCmdParListForNewCmd(&C);
}

void TMotionCmdSelection::SetNewCategoryIndex(int NewCategoryIndex) {
    const auto* list = FCatalogue->GetMotionCmdListOfCPCategory(NewCategoryIndex);
    // Thrown before FCategoryIndex is touched, so a refused category leaves the selection as it
    // was.
    if (!list || list->empty()) throw Exception("no motion command in category " + std::to_string(NewCategoryIndex));
    FCategoryIndex = NewCategoryIndex;
    for (std::size_t i = 0; i < list->size(); ++i) {
        // A match keeps the header and the parameter values already entered; only the fallback
        // below resets them.
        if (Matches(*(*list)[i], FMotionCmdHeader)) {
            FMotionCmdIndex = static_cast<int>(i);
            FMotionCmd = (*list)[i];
            return;
        }
    }
    FMotionCmdIndex = 0;
    TakeCommand(*list->front());
}

void TMotionCmdSelection::SetNewMotionCmdIndex(int NewMotionCmdIndex) {
    const auto* list = FCatalogue->GetMotionCmdListOfCPCategory(FCategoryIndex);
    if (!list || NewMotionCmdIndex < 0 || NewMotionCmdIndex >= static_cast<int>(list->size()))
        throw Exception("no motion command " + std::to_string(NewMotionCmdIndex) + " in the category");
    FMotionCmdIndex = NewMotionCmdIndex;
    // Runs even when the same command is chosen again, which puts its parameters back to their
    // defaults.
    TakeCommand(*(*list)[static_cast<std::size_t>(NewMotionCmdIndex)]);
}

void TMotionCmdSelection::SetNewMotionCmdCountNibble(std::int32_t NewMotionCmdCountNibble) {
    const std::uint32_t t = FCatalogue->Layout().ToggleMask();
    FMotionCmdHeader = static_cast<std::int32_t>((static_cast<std::uint32_t>(FMotionCmdHeader) & ~t) |
                                                 (static_cast<std::uint32_t>(NewMotionCmdCountNibble) & t));
}

void TMotionCmdSelection::SetMotionCmdHeaderIntValue(std::int32_t NewMotionCmdHeader) {
    const TMotionCmdHeaderLayout& l = FCatalogue->Layout();
    // Has to be worked out before the header is overwritten. A header that differs only in its
    // toggle bits leaves idChanged false, and the parameter values stay.
    const bool idChanged = ((static_cast<std::uint32_t>(NewMotionCmdHeader) ^ static_cast<std::uint32_t>(FMotionCmdHeader)) &
                            l.IDMask()) != 0;
    FMotionCmdHeader = NewMotionCmdHeader;
    FMotionCmd = nullptr;
    FMotionCmdIndex = -1;
    const auto search = [&](int Category) {
        const auto* list = FCatalogue->GetMotionCmdListOfCPCategory(Category);
        if (!list) return false;
        for (std::size_t i = 0; i < list->size(); ++i) {
            if (Matches(*(*list)[i], NewMotionCmdHeader)) {
                FCategoryIndex = Category;
                FMotionCmdIndex = static_cast<int>(i);
                FMotionCmd = (*list)[i];
                return true;
            }
        }
        return false;
    };
    bool found = search(FCategoryIndex);
    for (int c = 0; !found && c < FCatalogue->GetNoOfCPCategories(); ++c)
        if (c != FCategoryIndex) found = search(c);
    // Index -1 stays in place here, because the command belongs to none of the control-panel
    // categories; FMotionCmd may also remain null, and then the custom command supplies the
    // parameters.
    if (!found) {
        const std::uint32_t h = static_cast<std::uint32_t>(NewMotionCmdHeader);
        const auto master = static_cast<std::int32_t>((h >> l.MasterIDOffset) & ((1u << l.MasterIDSize) - 1));
        const auto sub = static_cast<std::int32_t>((h >> l.SubIDOffset) & ((1u << l.SubIDSize) - 1));
        FMotionCmd = FCatalogue->GetMotionCmdWithID(master, sub);
    }
    if (idChanged) InitMotionCmdParListForNewCmd(FMotionCmd);
}

void TMotionCmdSelection::SetMotionCmdParInt64Value(int ParIndex, std::int64_t Value) {
    if (ParIndex < 0 || ParIndex >= static_cast<int>(FMotionCmdParValueList.size()))
        throw Exception("motion command parameter " + std::to_string(ParIndex) + " out of bounds");
    FMotionCmdParValueList[static_cast<std::size_t>(ParIndex)].FActInt64Value = Value;
}

void TMotionCmdSelection::InitMotionCmdParListForNewCmd(const TMotionCmd* Cmd) {
    FMotionCmdParValueList.clear();
    // The custom command may be missing too; the value list is then left empty.
    const TMotionCmd* c = Cmd ? Cmd : FCatalogue->CustomMotionCmd();
    if (!c) return;
    for (int i = 0; i < c->ParCount(); ++i)
        FMotionCmdParValueList.emplace_back(&c->Par(i), FConverter ? FConverter(c->Par(i)) : 0);
}

void TMotionCmdSelection::InitMotionCmdAfterRead(std::int32_t Header, const MyAnsiString& Raw) {
    SetMotionCmdHeaderIntValue(Header);
    // Fills the list again even if the IDs did not change, so that each value below belongs to the
    // command just read.
    InitMotionCmdParListForNewCmd(FMotionCmd);
    if (FMotionCmdParValueList.empty()) return;
    const std::int32_t first = FMotionCmdParValueList.front().FMotionCmdPar->FByteOffset;
    for (TMotionCmdParValue& v : FMotionCmdParValueList)
        v.FActInt64Value =
            TControlPanelManager::RawDataStrToVal(v.FMotionCmdPar->FParType, Raw, v.FMotionCmdPar->FByteOffset - first + 1);
}

MyAnsiString TMotionCmdSelection::GetMotionCmdCaption() const {
    if (!FMotionCmd) return "Unknown Command Type";
    return FCatalogue->GetHeaderValStr(*FMotionCmd) + ": " + FMotionCmd->Caption();
}

std::int32_t TMotionCmdSelection::GetMotionCmdMasterID() const {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(FMotionCmdHeader) >> FCatalogue->Layout().MasterIDOffset);
}

std::int32_t TMotionCmdSelection::GetMotionCmdSubID() const {
    const TMotionCmdHeaderLayout& l = FCatalogue->Layout();
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(FMotionCmdHeader) >> l.SubIDOffset) &
                                     ((1u << l.SubIDSize) - 1));
}

std::optional<std::int32_t> TMotionCmdSelection::HeaderToSend(std::int32_t ActHeader, bool AutoInc,
                                                              MyAnsiString* Warning) const {
    const TMotionCmdHeaderLayout& l = FCatalogue->Layout();
    const std::uint32_t t = l.ToggleMask();
    const auto h = static_cast<std::uint32_t>(FMotionCmdHeader);
    const auto a = static_cast<std::uint32_t>(ActHeader);
    // The count follows the drive's header, not the selected one, and the mask makes it wrap: with
    // toggle mask 0xF a drive nibble of Fh gives 0. The IDs come from the selection, so the carry
    // cannot reach them.
    if (AutoInc) return static_cast<std::int32_t>((h & l.IDMask()) | ((a + 1) & t));
    if ((h & t) != (a & t)) return FMotionCmdHeader;
    if (Warning) {
        *Warning = MyAnsiString("Count Nibble not changed !\r\r") + "The actual Count Nibble value is " + HexText(a & t) +
            "h. " +
            "The Count Nibble value of the command you want to send must differ from this value (at least "
            "one of the four toggle bits must change).\r" +
            "You can either select the Auto Increment Count Nibble flag (PC Software will toggle for you) or "
            "change the Count Nibble value manually." +
            " Please consider when sending motion commands over fieldbus interface the sender (PLC, IPC) has "
            "to change the Count Nibble value for each new command.";
    }
    return std::nullopt;
}

MyAnsiString TMotionCmdSelection::HeaderWriteText(std::int32_t Header) const {
    return "$" + HexText(static_cast<std::uint32_t>(Header), FCatalogue->Layout().HeaderSize / 8);
}

std::optional<TIOForceBit> IOForceBit(int TreeID, int NumberOfLines, int Index, std::int32_t X4OutMask) {
    if (Index < 0 || Index >= NumberOfLines) return std::nullopt;
    switch (TreeID) {
    case 2:
    case 4:
    case 32:
    case 33: {
        // Index 0 is the highest bit: with 9 lines, index 0 gives 0x100 and index 8 gives 0x1.
        const std::uint32_t bit = 1u << (NumberOfLines - 1 - Index);
        return TIOForceBit{bit, (static_cast<std::uint32_t>(X4OutMask) & bit) != 0};
    }
    case 16:
    case 17:
        if (Index < 6) return TIOForceBit{1u << Index, false};
        return TIOForceBit{1u << (Index - 6), true};
    default: return std::nullopt;
    }
}

} // namespace vo
