/*
 * Builds plain display values for a control panel window from a control panel service and the
 * status, parameter and unit services of its owner. PanelLook starts from placeholders set by
 * Reset, then goes down a chain of states: service not started, offline, firmware not running,
 * running. FullPicture overwrites the placeholders once the drive runs and its variables are
 * valid. The two tellers hold the state kept between pictures, a flag that stops a notice from
 * being repeated. CmdListRows and JogCommand stand apart from the picture and derive command rows
 * and a command from the motion command catalogue's layout.
 */
#include "motion/ControlPanelLook.h"

#include "devices/StatSrv.h"
#include "kernel/HexBytes.h"
#include "kernel/UserPrompt.h"
#include "motion/ControlPanelSrv.h"
#include "motion/MotionValueEntry.h"
#include "parameters/ParSrv.h"
#include "parameters/Parameter.h"
#include "parameters/UniSrv.h"
#include "parameters/varItem.h"

#include <bit>
#include <cstdio>

namespace vo {

namespace {

// The mask cuts off higher bits, so a negative V does not spill its sign bits into the text and a
// word can be passed whole to show its low byte. With Digits 2, 0x0441 is reduced to 0x41.
MyAnsiString Hex(std::int32_t V, int Digits) {
    return HexText(static_cast<unsigned>(V) & (Digits == 2 ? 0xFFu : 0xFFFFu), Digits) + "h";
}

// The shift comes before the mask, so bit 15 or a negative word still gives a plain 0 or 1.
bool Bit(std::int32_t W, int I) { return ((W >> I) & 1) != 0; }

// The value of a parameter; nothing where the drive lacks it or it holds
// no value now (not valid).
std::optional<std::int64_t> ParValue(const TControlPanelService& S, std::int32_t Upid) {
    const auto* ps = S.Owner().FindService<TParameterService>("ParameterService");
    return KnownIntValue(ps ? ps->FindParameter(Upid) : nullptr);
}

// Values reset: placeholders, hidden images, disabled buttons; the IO lines
// the drive has shown as not forceable.
void Reset(TPanelLook& L, const TControlPanelService& S) {
    // Taking the rows from a fresh look restores their defaults, Source included, so the sources
    // must be filled in after Reset.
    const TPanelLook fresh;
    L.Ctrl = fresh.Ctrl;
    L.Stat.fill("x");
    L.Warn.fill("x");
    L.CtrlWord = L.StatWord = L.WarnWord = L.ErrorCode = "$xxxx";
    L.MainState = L.SubState = "$xx";
    L.OpState = L.ActPos = L.DemPos = L.ForceFactor = L.MotorCurrent = L.LogicVolt = L.MotorVolt = "xxx";
    L.Icon = TCpIcon::None;
    L.IconText.clear();
    L.OverrideVisible = L.OverrideChecked = L.OverrideLabel = L.AutoIncVisible = L.AutoIncChecked = false;
    L.ReadEnabled = L.SendEnabled = L.JogEnabled = false;
    L.SendOffReason = "Commands are sent only while the drive is online.";
    // The number of IO lines is asked only of a started service; otherwise it counts as 0, which
    // hides the lines and their panel.
    const int n = S.ServiceStatus() == dsStarted ? S.GetNumberOfForceIO() : 0;
    L.IOPanelVisible = n > 0;
    for (int i = 0; i < 20; ++i) {
        TIOLineLook& io = L.IO[static_cast<std::size_t>(i)];
        io = TIOLineLook{};
        io.Visible = i < n;
        if (io.Visible) io.Caption = S.GetIOForceCaption(i) + " - xxxx";
    }
}

// Touches visibility and caption only, so it can run again after FullPicture without losing the
// images. It replaces the "xxxx" left by Reset with the direction.
void IOCaptions(TPanelLook& L, const TControlPanelService& S) {
    const int n = S.GetNumberOfForceIO();
    L.IOPanelVisible = n > 0;
    for (int i = 0; i < 20; ++i) {
        TIOLineLook& io = L.IO[static_cast<std::size_t>(i)];
        io.Visible = i < n;
        if (io.Visible) io.Caption = S.GetIOForceCaption(i) + " - " + (S.GetIsDigOut(i) ? "Output" : "Input");
    }
}

// Expects a started, online drive whose variables are all valid: the values are taken as they are,
// with no placeholder for a missing one.
void FullPicture(TPanelLook& L, const TControlPanelService& S) {
    const bool write = S.GetHasWritePermission();
    bool anyQualified = false, anyCopyMask = false;
    for (int i = 0; i < 16; ++i) {
        TCtrlRowLook& r = L.Ctrl[static_cast<std::size_t>(i)];
        const MyAnsiString caption = S.GetCtrlFlagCaption(i);
        // A bit qualifies for a user mask when it is not fixed in ROM and its caption is neither
        // of these two exact texts. Other rows show no mask or fix images.
        const bool qualifies =
            !S.GetCtrlFixCopyMaskRomFlag(i) && caption != "Reserved" && caption != "Safety Volt. Enable";
        const bool copyMask = S.GetCtrlFixCopyMaskRamFlag(i);
        r.CopyMaskChecked = r.CopyMaskUnChecked = r.FixChecked = r.FixUnChecked = false;
        // With write permission a qualifying row has three states: mask unchecked with no fix
        // image, mask checked with fix checked, or mask checked with fix unchecked. The fix value
        // shows only under a set mask.
        if (qualifies && write) {
            r.CopyMaskChecked = copyMask;
            r.CopyMaskUnChecked = !copyMask;
            if (copyMask) {
                r.FixChecked = S.GetCtrlFixRamFlag(i);
                r.FixUnChecked = !r.FixChecked;
            }
        }
        // These two flags accumulate down the rows, so a line starts at the first row that needs
        // it and runs on to row 15. If bit 3 is the first to qualify, rows 0 to 2 have no left
        // line and rows 3 to 15 do.
        anyQualified = anyQualified || qualifies;
        anyCopyMask = anyCopyMask || (qualifies && copyMask);
        r.LineLeft = anyQualified;
        r.LineRight = anyCopyMask;
        const bool on = Bit(S.ActCtrlWord(), i);
        r.Value = on ? "1" : "0";
        r.Red = !on && caption.find("Safety Volt. Enable") != MyAnsiString::npos;
        L.Stat[static_cast<std::size_t>(i)] = Bit(S.ActStatWord(), i) ? "1" : "0";
        L.Warn[static_cast<std::size_t>(i)] = Bit(S.WarnCodeValue(), i) ? "1" : "0";
    }
    L.CtrlWord = Hex(S.ActCtrlWord(), 4);
    L.StatWord = Hex(S.ActStatWord(), 4);
    // The state word holds the main state in its high byte and the sub state in its low byte:
    // 0x0441 gives main state 04 and sub state 41.
    L.MainState = Hex(S.OPStateWord() >> 8, 2);
    L.SubState = Hex(S.OPStateWord(), 2);
    L.WarnWord = Hex(S.WarnCodeValue(), 4);
    L.ErrorCode = Hex(S.Error().FErrorCode, 4);
    L.DemPos = S.DemPosValueString();
    L.ActPos = S.ActPosValueString();
    L.ForceFactor = S.ForceFactorValueString();
    L.MotorCurrent = S.MotorCurrentString();
    L.LogicVolt = S.LogSupVoltageString();
    L.MotorVolt = S.MotSupVoltageString();
    L.OpState = TControlPanelManager::GetOpStateString(S.OPStateWord());
    const int mainState = (S.OPStateWord() >> 8) & 0xFF;
    // Main state 4 puts the error caption in the single icon line, ahead of any warning; pending
    // warnings then show only in the warn bits and the warn word.
    if (mainState == 4) {
        L.Icon = TCpIcon::Error;
        L.IconText = S.Error().FErrCaption;
    } else {
        std::array<MyAnsiString, 16> captions;
        for (int i = 0; i < 16; ++i) captions[static_cast<std::size_t>(i)] = S.GetWarnFlagCaption(i);
        L.IconText = WarningText(S.WarnCodeValue(), captions);
        // The icon follows the text, not the word: a single warning bit with an empty caption
        // shows no icon.
        L.Icon = L.IconText.empty() ? TCpIcon::None : TCpIcon::Warning;
    }
    // Main states below 6 count as switched off, so the error state 4 does too.
    L.MotorPicture = mainState < 6 ? 0 : 1;
    L.MotorStatus = mainState < 6 ? "Switched Off" : "Switched On";
    L.OverrideChecked = S.GetMotionCmdOverrideFlag() && write;
    L.OverrideVisible = write;
    L.OverrideLabel = write;
    L.AutoIncChecked = S.AutoIncCountNibble() && write;
    L.AutoIncVisible = write;
    L.ReadEnabled = true;
    // Sending and jogging need both the override flag and write permission; an override left set
    // by another user does not enable them here.
    L.SendEnabled = L.JogEnabled = S.GetMotionCmdOverrideFlag() && write;
    // Permission is tested first because the override box is hidden without it, and a hint to tick
    // it would be of no use.
    if (!write)
        L.SendOffReason = "Commands are sent only by a user who may write to the drive (Switch User).";
    else if (!L.SendEnabled)
        L.SendOffReason = "Tick \"Enable Manual Override\" to send commands and jog.";
    else
        L.SendOffReason.clear();
    IOCaptions(L, S);
    // Permission level 1 may look at the IO lines but not force them.
    const bool guest = S.Owner().GetUserPermission() == 1;
    for (int i = 0; i < S.GetNumberOfForceIO() && i < 20; ++i) {
        TIOLineLook& io = L.IO[static_cast<std::size_t>(i)];
        // A line whose caption contains "X4.12" cannot be forced by anyone, though its actual
        // value is still shown.
        const bool x412 = S.GetIOForceCaption(i).find("X4.12") != MyAnsiString::npos;
        io.Forceable = !x412 && !guest;
        io.MaskImage = io.Forceable ? (S.GetIOForceMaskedOn(i) ? ciForceSet : ciForceClear) : ciNotForceable;
        io.ValueImage = io.Forceable ? (S.GetIOForceValueOn(i) ? ciForceSet : ciForceClear) : ciNotForceable;
        io.ActualImage = S.GetIOActualValueOn(i) ? ciActualOn : ciActualOff;
    }
}

} // namespace

// A warning wins when both flags are set; with neither, the drive is plainly offline.
MyAnsiString OfflineConnectionText(bool CommWarning, bool CommError) {
    return CommWarning ? "Warning: No Response" : CommError ? "Error: Connection lost!"
                                                            : "Offline";
}

// Stopped is used as the table index, so the order of the texts must match the bits: 5 is bits 0
// and 2 and gives "Running (MC, APPL stopped)". Bits above 2 are ignored.
MyAnsiString RunningFirmwareText(int Stopped) {
    static const char* const texts[8] = {"Running",
                                         "Running (MC stopped)",
                                         "Running (INTF stopped)",
                                         "Running (MC, INTF stopped)",
                                         "Running (APP stopped)",
                                         "Running (MC, APPL stopped)",
                                         "Running (INTF, APPL stopped)",
                                         "Running (MC, INTF, APPL stopped)"};
    return texts[Stopped & 7];
}

bool RunningForPanel(std::optional<std::int64_t> P177, std::optional<std::int64_t> P178, bool Instance0Running,
                     bool RunningFlag) {
    // Values 3 and 6 let instance 0 decide, while 3 and 5 fall back to the flag. A missing value
    // of either also falls back.
    if (P177 && P178 && (*P177 > 3 || (*P177 == 3 && *P178 > 5))) return Instance0Running;
    return RunningFlag;
}

MyAnsiString WarningText(std::int32_t WarnWord, const std::array<MyAnsiString, 16>& Captions) {
    const auto w = static_cast<std::uint16_t>(WarnWord);
    // This return is needed before the lookup: counting trailing zeros of 0 gives 16, one past the
    // last caption.
    if (w == 0) return {};
    // For 0x0024 the lowest set bit is 2, so Captions[2] is shown, and the second set bit adds the
    // pending line.
    MyAnsiString s = Captions[static_cast<std::size_t>(std::countr_zero(w))];
    if (std::popcount(w) > 1) s += "\r(more warnings pending)";
    return s;
}

// Later steps overwrite what earlier ones set, so the order matters: a state that returns or
// branches early keeps the placeholders and the offline hint from Reset.
TPanelLook PanelLook(const TControlPanelService& S) {
    TPanelLook L;
    Reset(L, S);
    if (S.ServiceStatus() != dsStarted) {
        const std::optional<std::int64_t> p1584 = ParValue(S, 1584);
        // Only the low 16 bits are compared, as a signed number, so a stored 65535 and a stored -1
        // both match.
        if (p1584 && static_cast<std::int16_t>(*p1584 & 0xFFFF) == -1) L.Notice = "Invalid Firmware";
        L.IOPanelVisible = false;
        for (TIOLineLook& io : L.IO) io.Visible = false;
        return L;
    }
    L.Started = true;
    L.ChoiceEnabled = true;
    // Sources come from the service, not from live values, so they are filled in for an offline
    // drive too.
    for (int i = 0; i < 16; ++i) L.Ctrl[static_cast<std::size_t>(i)].Source = S.GetCtrlSourceString(i);
    const auto* st = S.Owner().FindService<TStatusService>("StatusService");
    // A missing status service is treated like an offline drive and shows "Offline".
    if (!st || !st->GetOnline()) {
        L.Connection = OfflineConnectionText(st && st->GetCommWarning(), st && st->GetCommError());
    } else {
        L.Connection = "Online";
        if (!st->GetRunning()) {
            const bool starting = st->GetControllerStarting();
            L.Notice = starting ? "Firmware Starting" : "Firmware Stopped!";
            L.Firmware = starting ? "Starting" : "Not Running";
            L.SendOffReason = starting ? "Commands are sent once the firmware of the drive has started."
                                       : "Commands are sent only while the firmware runs: the firmware of the drive "
                                         "is stopped.";
            L.MotorPicture = 0;
            L.MotorStatus = "Switched Off";
        } else {
            // Only instances that are present can count as stopped. If instance 2 is present but
            // not running and the others run, the mask is 4 and the text is "Running (APP
            // stopped)".
            int stopped = 0;
            for (int i = 0; i < 3; ++i)
                if (st->GetInstancePresent(i) && !st->GetInstanceRunning(i)) stopped |= 1 << i;
            L.Firmware = RunningFirmwareText(stopped);
            const bool running =
                RunningForPanel(ParValue(S, 177), ParValue(S, 178), st->GetInstanceRunning(0), st->GetRunning());
            // Both conditions must hold before FullPicture; otherwise the placeholders stay and
            // the hint says which one failed.
            if (running && S.AllVariablesValid()) {
                FullPicture(L, S);
            } else {
                L.SendOffReason = running ? "Commands are sent once the drive's state has been read."
                                          : "Commands are sent only while the motion control of the firmware runs.";
                // With instance 0 running, only the values are still missing, so the firmware text
                // is blanked; otherwise it stays to name what has stopped.
                if (st->GetInstanceRunning(0)) L.Firmware.clear();
                L.MotorPicture = -1;
                L.MotorStatus.clear();
            }
        }
        // Runs for every online state, so the directions show even when FullPicture was skipped.
        IOCaptions(L, S);
    }
    // Must come after the branches that set AutoIncVisible. Automatic counting locks the nibble
    // only while its box is shown, so without write permission or a full picture the nibble stays
    // enabled.
    L.NibbleEnabled = !(S.AutoIncCountNibble() && L.AutoIncVisible);
    return L;
}

MyAnsiString NotValidNotice(const std::vector<const TParameter*>& NotValid) {
    if (NotValid.empty()) return {};
    // Only the first parameter is described and the rest are counted, so the list's order decides
    // which one is named. Two entries give "1 more parameter", three give "2 more parameters".
    // Entries must not be null.
    MyAnsiString text = ExplainedText(ParameterNotValidText, NotValid.front()->NotValidText());
    if (NotValid.size() > 1)
        text += "\r" + std::to_string(NotValid.size() - 1) +
            (NotValid.size() == 2 ? " more parameter of the control panel holds" : " more parameters of the control panel hold") +
            " no value either.";
    return text + "\rThe control panel shows \"Parameter not valid\" where its picture depends on them, until they "
                  "are read again.";
}

bool TNotValidTeller::Pictured(const TControlPanelService& S) {
    const std::vector<const TParameter*> missing = S.ServiceStatus() == dsStarted ? S.NotValidParameters()
                                                                                  : std::vector<const TParameter*>{};
    // An empty list re-arms the notice, and a service that is not started counts as empty, so a
    // restart can tell it again. A changed but still non-empty list does not.
    if (missing.empty()) {
        FTold = false;
        return false;
    }
    if (FTold) return false;
    // Set before the notice is shown, so a picture made in the meantime would already find it
    // told.
    FTold = true;
    ShowErrorNotice(NotValidNotice(missing));
    return true;
}

MyAnsiString RefusedReadNotice(const std::vector<TRefusedRead>& Refused) {
    if (Refused.empty()) return {};
    // Var of the first entry is dereferenced unchecked, so it must be set.
    const TVarItem& v = *Refused.front().Var;
    MyAnsiString text = "The drive refuses to give the control panel the variable " + v.Caption();
    // A negative device UPID is left out of the text.
    if (v.DeviceUPID() >= 0) text += " (UPID " + TParameter::UPIDText(v.DeviceUPID()) + ")";
    text += ": " + ParameterResultText(Refused.front().Result) + ".";
    if (Refused.size() > 1)
        text += "\r" + std::to_string(Refused.size() - 1) +
            (Refused.size() == 2 ? " more variable of the control panel is" : " more variables of the control panel are") +
            " refused too.";
    return text + "\rThe control panel shows the drive's state as \"x\" and sends no commands until the drive gives "
                  "every value it reads; it asks again at every turn.";
}

// Works with its own flag, so a notice about invalid parameters does not hold back one about
// refused variables, or the reverse.
bool TRefusedReadTeller::Pictured(const TControlPanelService& S) {
    const std::vector<TRefusedRead> refused =
        S.ServiceStatus() == dsStarted ? S.RefusedReads() : std::vector<TRefusedRead>{};
    if (refused.empty()) {
        FTold = false;
        return false;
    }
    if (FTold) return false;
    FTold = true;
    ShowErrorNotice(RefusedReadNotice(refused));
    return true;
}

TParType HeaderParType(const TMotionCmdCatalogue& C) {
    return C.Layout().HeaderSize > 16 ? TParType::UInt32 : TParType::Uint16;
}

// A negative UUID marks a 16-bit value and is first turned into the working UUID that the unit
// service knows. A missing service or unit falls back to the identity unit, so callers need no
// null check.
const TDeviceUnit& RowUnit(const TControlPanelService& S, std::int32_t UUID) {
    if (UUID == 0) return IdentityDeviceUnit();
    const std::int32_t uuid = UUID < 0 ? TControlPanelService::Get16BitWorkUUID(UUID) : UUID;
    const auto* us = S.Owner().FindService<TUnitService>("UnitService");
    const TDeviceUnit* unit = us ? us->GetUnitWithUUID(uuid) : nullptr;
    return unit ? *unit : IdentityDeviceUnit();
}

// Zero and positive UUIDs have scale 1; only a negative one depends on a parameter and can come
// back empty.
std::optional<std::int64_t> RowScale(const TControlPanelService& S, std::int32_t UUID) {
    return UUID < 0 ? S.Get16BitScale(UUID) : 1;
}

std::vector<TCmdListRow> CmdListRows(const TControlPanelService& S, TUnitSystem US) {
    std::vector<TCmdListRow> rows;
    const TMotionCmdSelection* sel = S.Selection();
    // Without a selection the list is entirely empty, with no header row either.
    if (!sel) return rows;
    TCmdListRow h;
    h.Name = "Header";
    h.Offset = "0";
    h.Description = S.GetMotionCmdCaption();
    // The unsigned cast keeps a header with its top bit set positive in the 64-bit Raw, so its
    // decimal text has no minus sign.
    h.Raw = static_cast<std::uint32_t>(sel->MotionCmdHeader());
    h.Scaled = h.Dec = std::to_string(h.Raw);
    h.Type = HeaderParType(S.Catalogue());
    h.Hex = TControlPanelManager::GetHexString(h.Type, h.Raw);
    rows.push_back(h);
    int n = 1;
    for (const TMotionCmdParValue& v : sel->MotionCmdParValueList()) {
        const TMotionCmdPar& p = *v.FMotionCmdPar;
        TCmdListRow r;
        r.Name = std::to_string(n++) + ". Par";
        r.Offset = std::to_string(p.FByteOffset);
        r.Description = p.FCaption;
        r.Type = p.FParType;
        r.UUID = p.FUUID;
        r.Raw = v.FActInt64Value;
        // Caught row by row, so a failed scaling puts "?" in that one cell while the decimal and
        // hex texts and the later rows are still produced.
        try {
            // A scale that holds no value shows no scaled value.
            const std::optional<std::int64_t> scale = RowScale(S, p.FUUID);
            r.Scaled = scale ? ScaledValueText(RowUnit(S, p.FUUID), US, r.Raw, *scale) : MyAnsiString("?");
        } catch (const std::exception&) {
            r.Scaled = "?";
        }
        r.Dec = std::to_string(r.Raw);
        r.Hex = TControlPanelManager::GetHexString(p.FParType, r.Raw);
        rows.push_back(r);
    }
    return rows;
}

TJogCommand JogCommand(const TMotionCmdCatalogue& C, std::int32_t ActHeader, int Button) {
    // In steps of 10000 per millimetre: button 1 gives -10000, which is -1 mm.
    static const std::int64_t increments[4] = {-100000, -10000, 10000, 100000};
    const TMotionCmdHeaderLayout& l = C.Layout();
    TJogCommand j;
    // Sets both IDs to 1 and takes only the toggle bits from ActHeader. With offsets 8 and 4 and a
    // toggle mask of 0x0F, for example, 0x0203 becomes 0x0113.
    j.Header = static_cast<std::int32_t>((1u << l.MasterIDOffset) | (1u << l.SubIDOffset) |
                                         (static_cast<std::uint32_t>(ActHeader) & l.ToggleMask()));
    // The mask keeps the index within the four increments for any Button, so 4 would wrap round to
    // 0.
    const std::int64_t values[4] = {increments[Button & 3], 10000, 100000, 100000};
    const TMotionCmd* cmd = C.GetMotionCmdWithID(1, 1);
    // A command missing from the catalogue gives an empty value list but still a header. One with
    // two parameters gets just the increment and the velocity.
    const int n = cmd ? std::min(cmd->ParCount(), 4) : 0;
    j.Values.assign(values, values + n);
    return j;
}

} // namespace vo
