#pragma once
// What the control panel window shows of its service, without widgets: the
// connection, firmware and motor texts by the drive's state, the control
// word rows with their mask images and dotted lines, the status and warn
// bits, the words and values, the warning or error line, which controls are
// shown and enabled, the IO lines with their images; the rows of the
// motion command's parameter list; the jog buttons' command.
#include "motion/ControlPanelMan.h"
#include "platform/AnsiString.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vo {

class TControlPanelService;
struct TRefusedRead;
class TParameter;
class TUnitService;
class TDeviceUnit;
enum class TUnitSystem : std::uint8_t;

// Pictures of the shared image list the window uses; the window's own
// designed pictures (checks, motor, icons) follow from 1000.
enum TCpImage : int {
    ciForceClear = 136,
    ciForceSet = 137,
    ciNotForceable = 138,
    ciActualUnavailable = 141,
    ciActualOn = 144,
    ciActualOff = 145,
    ciChecked = 1000,
    ciUnChecked,
    ciMotorOn,
    ciMotorOff,
    ciWarning,
    ciError,
    ciHelp
};

// One control-word bit's row.
struct TCtrlRowLook {
    bool CopyMaskChecked = false;
    bool CopyMaskUnChecked = false;
    bool FixChecked = false;
    bool FixUnChecked = false;
    bool LineLeft = true;
    bool LineRight = true;
    MyAnsiString Value = "x";
    MyAnsiString Source = "........xxx";
    bool Red = false; // "Safety Volt. Enable" at 0
};

// One line of the IO panel.
struct TIOLineLook {
    bool Visible = false;
    MyAnsiString Caption; // the line's caption, " - " and its direction
    int MaskImage = ciNotForceable;
    int ValueImage = ciNotForceable;
    int ActualImage = ciActualUnavailable;
    bool Forceable = false; // a click on its force images is a request
};

enum class TCpIcon { None,
                     Warning,
                     Error };

struct TPanelLook {
    MyAnsiString Connection = "xxx";
    MyAnsiString Firmware = "xxx";
    MyAnsiString Notice; // empty: hidden
    int MotorPicture = -1; // -1 hidden, 0 motor off, 1 motor on
    MyAnsiString MotorStatus = "xxx";
    std::array<TCtrlRowLook, 16> Ctrl{};
    std::array<MyAnsiString, 16> Stat, Warn;
    MyAnsiString CtrlWord = "$xxxx", StatWord = "$xxxx", MainState = "$xx", SubState = "$xx", WarnWord = "$xxxx",
                 ErrorCode = "$xxxx";
    MyAnsiString OpState = "xxx", ActPos = "xxx", DemPos = "xxx", ForceFactor = "xxx", MotorCurrent = "xxx",
                 LogicVolt = "xxx", MotorVolt = "xxx";
    TCpIcon Icon = TCpIcon::None;
    MyAnsiString IconText;
    bool OverrideVisible = false, OverrideChecked = false, OverrideLabel = false;
    bool AutoIncVisible = false, AutoIncChecked = false;
    bool ReadEnabled = false, SendEnabled = false, JogEnabled = false;
    // Why "Send Command" and the jog buttons are off (empty while they are
    // on): the buttons' hint.
    MyAnsiString SendOffReason;
    bool ChoiceEnabled = false; // category box, command box, parameter list
    bool NibbleEnabled = false;
    bool IOPanelVisible = false;
    std::array<TIOLineLook, 20> IO{};
    bool Started = false; // the parameter list follows the service
};

// The picture of S as it stands. What depends on a parameter that holds no
// value now shows as not valid (TControlPanelService::SourceNotValidText).
TPanelLook PanelLook(const TControlPanelService& S);

// What a panel tells when parameters it reads hold no value: the message of
// the value getters ("Parameter not valid") with the first one's drive, name
// and cause beside it, how many more there are, and what the panel shows
// meanwhile; "" for none.
MyAnsiString NotValidNotice(const std::vector<const TParameter*>& NotValid);

// Tells that notice once, in a box that does not wait: at the first picture
// that meets such parameters, and again only after a picture that met none.
// A panel's picture is made anew at every update pass: a box each time would
// follow the user.
class TNotValidTeller {
public:
    // The picture of S was made; true when the notice was told now.
    bool Pictured(const TControlPanelService& S);
    bool Told() const { return FTold; }

private:
    bool FTold = false;
};

// The notice of variables the drive refuses to give the panel: the first
// one's caption, UPID and the drive's answer, how many more there are, and
// what the panel shows meanwhile; "" for none.
MyAnsiString RefusedReadNotice(const std::vector<TRefusedRead>& Refused);

// Tells that notice once, as TNotValidTeller tells its own: again only after
// a picture that met no refusal.
class TRefusedReadTeller {
public:
    bool Pictured(const TControlPanelService& S);

private:
    bool FTold = false;
};

// Connection status of a drive that is not online.
MyAnsiString OfflineConnectionText(bool CommWarning, bool CommError);
// Firmware status of a running drive whose present instances Stopped
// (bit 0 motion control, 1 interface, 2 application) do not run.
MyAnsiString RunningFirmwareText(int Stopped);
// Whether the drive counts as running for the panel: with parameter 177
// above 3, or 3 while 178 is above 5, when instance 0 runs; otherwise (and
// on a drive lacking either) by the status service's running flag.
bool RunningForPanel(std::optional<std::int64_t> P177, std::optional<std::int64_t> P178, bool Instance0Running,
                     bool RunningFlag);
// The caption of the lowest set bit of the warn word, and on a second line
// "(more warnings pending)" when more are set; empty without.
MyAnsiString WarningText(std::int32_t WarnWord, const std::array<MyAnsiString, 16>& Captions);

// One row of the motion command's parameter list (row 0 the header).
struct TCmdListRow {
    MyAnsiString Name, Offset, Description, Scaled, Dec, Hex;
    TParType Type = TParType::Uint16;
    std::int32_t UUID = 0;
    std::int64_t Raw = 0;
};
// Type the header edits as: 32 bits wide headers as UInt32.
TParType HeaderParType(const TMotionCmdCatalogue& C);
std::vector<TCmdListRow> CmdListRows(const TControlPanelService& S, TUnitSystem US);
// The unit and 16-bit scale a row's scaled value is in (the identity unit
// for UUID 0 or a unit the device lacks; no scale while its parameter holds
// no value).
const TDeviceUnit& RowUnit(const TControlPanelService& S, std::int32_t UUID);
std::optional<std::int64_t> RowScale(const TControlPanelService& S, std::int32_t UUID);

// The command of a jog button (0 "-10 mm" .. 3 "+10 mm"): command 01h/1
// with the drive's count nibble in the catalogue's header layout, and the
// values of as many of its parameters as it has (at most four: position
// increment, velocity, acceleration, deceleration).
struct TJogCommand {
    std::int32_t Header = 0;
    std::vector<std::int64_t> Values;
};
TJogCommand JogCommand(const TMotionCmdCatalogue& C, std::int32_t ActHeader, int Button);

} // namespace vo
