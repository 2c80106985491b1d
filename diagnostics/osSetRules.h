#pragma once
// The rules of the oscilloscope settings dialog without its widgets: how the
// fields read and show numbers, the time units, the checks a field runs when
// the user leaves it, and which sections, variables, trigger conditions and
// events the dialog offers. The dialog (gui/osSetDlg) only moves texts
// between its controls and these functions.
#include <cstdint>
#include <optional>
#include <vector>

#include "diagnostics/osOscSet.h"
#include "platform/AnsiString.h"
#include "platform/Exception.h"
#include "storagelib/ViewSettingKeys.h"

namespace vo {

class TBaseUnit;
class TDirItem;
class TSLDictionary;
class TVarItem;
class TVariableService;

// The recording time is below (N - 1) increments.
class ERecTimeTooLow : public Exception {
public:
    using Exception::Exception;
};

// Numbers as the dialog shows them: up to eight decimals, no trailing zeros.
MyAnsiString OsciNumberText(double Value);
// A number with "." as decimal separator; raises Exception "'<text>' is not a
// valid floating point value" otherwise (and for infinities and NaN).
double OsciReadNumber(const MyAnsiString& Text);
// An integer; raises Exception "'<text>' is not a valid integer value".
std::int32_t OsciReadInteger(const MyAnsiString& Text);

// What the fields of the set-up telegrams hold, by oscilloscope version: the
// sample and delay periods in 2 bytes (4 from version 32h on), the number of
// samples in 2, a trigger level as an integer in the size of its variable.
// The dialog refuses what does not fit, and the service refuses a set-up
// that does not before it sends anything, with the same texts.
int OsciPeriodFieldBytes(std::int32_t OsciVersion) noexcept;
// Bytes of a RAM address: 4 in versions 3x, else 3.
int OsciAddressFieldBytes(std::int32_t OsciVersion) noexcept;
inline constexpr std::int32_t OsciMaxNrOfSamples = static_cast<std::int32_t>(ViewKeys::OscMaxNrOfSamples);
// Drive increments between two samples: at most 65535 (2^31 - 1 in 4 bytes).
double OsciMaxSamplePeriods(std::int32_t OsciVersion) noexcept;
// Samples between trigger and recording start (negative: a pretrigger).
double OsciMinDelayPeriods(std::int32_t OsciVersion) noexcept;
double OsciMaxDelayPeriods(std::int32_t OsciVersion) noexcept;
// The largest pretrigger in percent, at most 100, whose samples before the
// trigger fit the delay field for N samples.
std::int32_t OsciMaxPretrigger(std::int32_t NrOfSamples, std::int32_t OsciVersion);
// The physical trigger levels of a trigger's variable: offset + scale times
// the smallest and largest integer of its size (signed for the signed
// types). None when the level goes out as a float, not at all, or in a size
// that holds any level.
struct TOsciLevelRange {
    double Low = 0.0;
    double High = 0.0;
};
std::optional<TOsciLevelRange> OsciTriggerLevelRange(const TTriggerSettings& Trigger, std::int32_t OsciVersion);
// The integer a level goes out as: Round((Level - offset) / scale), halves to
// even; 0 for a scale of 0.
double OsciTriggerLevelRaw(const TTriggerSettings& Trigger, double Level);
// The message for a level that does not fit; empty when it does.
MyAnsiString OsciTriggerLevelError(const TTriggerSettings& Trigger, double Level, std::int32_t OsciVersion);
// The messages of the limits.
MyAnsiString OsciMaxNrOfSamplesText();
MyAnsiString OsciMaxSamplePeriodText(const MyAnsiString& Value, const MyAnsiString& Unit);
MyAnsiString OsciPretriggerRangeText(std::int32_t MaxPercent);
MyAnsiString OsciMaxDelayText(const MyAnsiString& Value, const MyAnsiString& Unit);

// Time values between seconds and a display unit of the base unit "Time"; an
// unknown unit (or no base unit) counts as seconds.
class TOsciTimeUnits {
public:
    explicit TOsciTimeUnits(const TBaseUnit* ATimeBase = nullptr) : FTimeBase(ATimeBase) {}
    // The names of the display units, empty names left out.
    std::vector<MyAnsiString> Names() const;
    double ToSeconds(double Value, const MyAnsiString& Unit) const;
    double FromSeconds(double Seconds, const MyAnsiString& Unit) const;

private:
    const TBaseUnit* FTimeBase;
};

// The outcome of leaving a field: Ok, or the message shown; Text is what the
// field shows afterwards (the new value, or the reset value that the settings
// now hold as well).
struct TOsciFieldResult {
    bool Ok = true;
    MyAnsiString Message;
    MyAnsiString Text;
};

// The checks of the recording set-up fields on the dialog's private settings.
// Each changes the settings only as its result says.
class TOsciSetRules {
public:
    TOsciSetRules(TGeneralSettings& ASettings, const TOsciTimeUnits& AUnits) : FSettings(ASettings), FUnits(AUnits) {}

    // The recording time in Unit: rounded up to whole multiples of (N - 1)
    // increments when more than a tenth of one is started; below one such
    // multiple it is refused and the minimum is taken; a sample period past
    // the drive's field is refused.
    TOsciFieldResult RecordingTime(const MyAnsiString& Text, const MyAnsiString& Unit, std::int32_t OsciVersion);
    // The sample period in Unit: whole increments (rounded, halves to even),
    // at least one and at most what the drive's field holds; the recording
    // time follows.
    TOsciFieldResult SamplePeriod(const MyAnsiString& Text, const MyAnsiString& Unit, std::int32_t OsciVersion);
    // The number of samples, 2 to 65535; the recording time keeps its sample
    // period.
    TOsciFieldResult NrOfSamples(const MyAnsiString& Text);
    // The pretrigger in percent, 0 to 100, and no more samples than the
    // delay field holds.
    TOsciFieldResult Pretrigger(const MyAnsiString& Text, std::int32_t OsciVersion);
    // The delay in Unit: whole increments, at most 32767 of them (2^31 - 1
    // from oscilloscope version 34h on).
    TOsciFieldResult Delay(const MyAnsiString& Text, const MyAnsiString& Unit, std::int32_t OsciVersion);
    // The trigger level (physical units), within what its variable's size
    // holds.
    TOsciFieldResult Level(TTriggerSettings& Trigger, const MyAnsiString& Text, std::int32_t OsciVersion);

    // What the fields show for the current settings.
    MyAnsiString RecTimeText(const MyAnsiString& Unit) const;
    MyAnsiString SamplePeriodText(const MyAnsiString& Unit) const;
    MyAnsiString DelayText(const MyAnsiString& Unit) const;

private:
    double SampleSpan() const; // (N - 1) x IncrTime
    TGeneralSettings& FSettings;
    const TOsciTimeUnits& FUnits;
};

// Display page fields: a plain number into Value (Unit empty) or a time in
// Unit stored in seconds; on an error Value stays and the field shows it.
TOsciFieldResult OsciAxisValue(double& Value, const MyAnsiString& Text, const TOsciTimeUnits& Units,
                               const MyAnsiString& Unit);

// The type code of a variable's type name (0 for one without a code).
std::int32_t OsciVarTypeCode(const MyAnsiString& TypeName);
// Channels record integers, bits, VELFLOAT and IEEE floats; triggers no
// VELFLOAT, and IEEE floats only above oscilloscope version 32h.
bool OsciChannelTypeOffered(std::int32_t Type) noexcept;
bool OsciTriggerTypeOffered(std::int32_t Type, std::int32_t OsciVersion) noexcept;

// The variables of a section offered to a channel (Trigger false) or a
// trigger: those the user may read whose type is offered.
std::vector<TVarItem*> OsciOfferedVariables(const TVariableService& Vars, const TDirItem& Dir, bool Trigger,
                                            std::int32_t OsciVersion);
// The sections the user may read that offer at least one variable.
std::vector<TDirItem*> OsciOfferedSections(const TVariableService& Vars, bool Trigger, std::int32_t OsciVersion);

// The texts of the trigger-condition box for a drive's trigger channels.
std::vector<MyAnsiString> OsciTriggerConditions(int TrigChanCount);

// The events a trigger on a variable of that type offers (none for others).
enum class TOsciEventKind : std::uint8_t { None,
                                           Value,
                                           Bit };
TOsciEventKind OsciEventKind(std::int32_t Type, std::int32_t OsciVersion) noexcept;
std::vector<TTrigEvent> OsciEvents(TOsciEventKind Kind);
// "Value " with "[unit]" when the unit is not empty.
MyAnsiString OsciLevelCaption(const MyAnsiString& Unit);

// "Save Color Set": the display colours into default settings that hold
// "DisplaySettings": the X axis colour into its "AxisXInfo" (when that has a
// "Color"), each Y axis colour into the matching element of "DisplayInfoArr".
void OsciSaveColorSet(TSLDictionary& Defaults, const TDisplaySettings& Display);

// A channel or trigger takes the variable and its section.
void OsciTakeVariable(TChannelSettings& Chan, const TDirItem& Dir, const TVarItem& Var);
void OsciTakeVariable(TTriggerSettings& Trig, const TDirItem& Dir, const TVarItem& Var);

} // namespace vo
