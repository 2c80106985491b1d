#pragma once
// The rules of the motor wizard dialog that need no GUI: how a floating
// value is shown and read back, the range check of an edit, the step
// caption, the rows of the info list, the choice lists, each page's
// visibility and error cascade and its picture indexes. The dialog
// (motorwizard/gui/MotWizardView) applies what these functions decide.
//
// GUI thread only.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string_view>
#include <vector>

#include "platform/AnsiString.h"

namespace vo {

class TMotWizManager;
struct TWizardParameter;
struct TWizardValue;
struct TWizParDouble;
struct TWizParEnum;

// ---- Value display ---------------------------------------------------------

// A floating SI value as shown: quantised to the raw step of the device
// unit UUID and given in the current unit system. Without such a unit on
// the device the SI value itself.
MyAnsiString WizShowValue(const TMotWizManager& M, std::int32_t UUID, double SI);
// The unit caption in the current unit system; empty without the unit.
MyAnsiString WizUnitCaption(const TMotWizManager& M, std::int32_t UUID);
// Value and caption joined by one blank (the value alone without caption).
MyAnsiString WizShowValueWithUnit(const TMotWizManager& M, std::int32_t UUID, double SI);
// An edit's text read in the current unit system as the unit's raw integer
// and back to SI (without the unit: the text as SI). Raises the number
// conversion's error for a text that is not a number.
double WizReadValue(const TMotWizManager& M, std::int32_t UUID, const MyAnsiString& Text);
// EditSetValue's check of a floating parameter: the SI value of Text, or
// the error "Value out of range! Value must be between <min> <unit> and
// <max> <unit>" when its raw integer lies beyond the limits'.
double WizCheckedParValue(const TMotWizManager& M, const TWizParDouble& P, const MyAnsiString& Text);

// "<Step> n/N: <caption>" of the actual page at PageIndex.
MyAnsiString WizStepCaption(const TMotWizManager& M);

// ---- Info list -------------------------------------------------------------

inline constexpr int WizErrorImage = 107;
inline constexpr int WizWarnImage = 115;

struct TWizInfoRow {
    MyAnsiString Caption, Value, Comment;
    int Image = -1; // -1: none
};

// The rows of the info list of the page at FPageIndex.
std::vector<TWizInfoRow> WizInfoRows(const TMotWizManager& M);
// One row for a value or a parameter by mode (0 always, 1 never, 2 only on
// error, 3 not on error); false when it is not shown.
bool WizValInfoRow(const TMotWizManager& M, const TWizardValue& V, int Mode, bool Capital, int Tabs, TWizInfoRow& Row);
bool WizParInfoRow(const TMotWizManager& M, const TWizardParameter& P, int Mode, bool Capital, int Tabs,
                   TWizInfoRow& Row);

// ---- Choice lists ----------------------------------------------------------

struct TWizCombo {
    std::vector<MyAnsiString> Items; // prefix + caption + suffix of the entries not hidden
    int Selected = -1; // the last item whose value is the recommended one
    bool Enabled = false; // the parameter exists and the drive has it
};
// What UpdateComboBox shows for the enumeration parameter Name (empty and
// disabled when the file has no such enumeration).
TWizCombo WizComboFor(const TMotWizManager& M, const MyAnsiString& Name);
// Whether the choice of Name has a selection.
bool WizChosen(const TMotWizManager& M, const MyAnsiString& Name);
// A choice of Text for Name: the entry's value becomes the recommendation
// (and, after initialising, the value to write) and the rules run. False
// when no entry shows that text.
bool WizChoose(TMotWizManager& M, const MyAnsiString& Name, const MyAnsiString& Text);

// ---- Reading items ---------------------------------------------------------

// The recommended value of a floating or integer parameter, the value of a
// floating or integer wizard value (0 when missing).
double WizNumber(const TMotWizManager& M, const MyAnsiString& Name);
// The recommended value of an enumeration (Default when missing).
std::int64_t WizEnum(const TMotWizManager& M, const MyAnsiString& Name, std::int64_t Default = 0);
// The integer wizard value "Actuator_Type" (-1 when missing).
int WizActuatorType(const TMotWizManager& M);
// Sets the error flag of a value or parameter by name (missing: nothing);
// Info: nullptr keeps the info text, "" empties it, a keyword sets its text.
void WizSetError(TMotWizManager& M, const MyAnsiString& Name, bool Error, const char* InfoKeyWord = nullptr);

// ---- Pictures --------------------------------------------------------------

// A list of pictures of one size read from "<folder>/<Name>.txt": a line
// "Size <width> <height>" and one line "<index>;<drawing>;<text>" per
// picture ("%" starts a comment line). The drawing is a kind and keys,
// "actuator view=load act=linear moving=slider angle=-90", which the
// dialog draws (motorwizard/gui/WizPictures); the text says what the
// picture means. A missing file gives an empty list.
class TWizPictureList {
public:
    TWizPictureList() = default;
    TWizPictureList(const std::filesystem::path& Folder, const char* Name, int Width, int Height);
    // The list a file's text describes (Width and Height until a "Size"
    // line with two positive numbers gives others).
    static TWizPictureList FromText(std::string_view Text, int Width, int Height);
    int Count() const noexcept { return static_cast<int>(FTexts.size()); }
    int Width() const noexcept { return FWidth; }
    int Height() const noexcept { return FHeight; }
    // The picture's text and drawing ("" beyond the list).
    MyAnsiString Text(int Index) const;
    MyAnsiString Drawing(int Index) const;

private:
    int FWidth = 0, FHeight = 0;
    std::vector<MyAnsiString> FTexts, FDrawings;
};

// A picture's drawing taken apart: its kind (the first word) and its keys
// ("name=value" words; a word without "=" is a key with the value "").
struct TWizDrawing {
    MyAnsiString Kind;
    std::map<MyAnsiString, MyAnsiString> Keys;
    // The value of a key ("" when missing), as a number (Default when
    // missing or not a whole number).
    MyAnsiString Get(const char* Key) const;
    int Number(const char* Key, int Default = 0) const;
};
TWizDrawing WizParseDrawing(std::string_view Drawing);

// Page 0 picture (0..8) by actuator type and direction; -1 for none.
int WizActSelPicture(int ActuatorType, bool Dir0, bool BearingZero);
// The class of an orientation angle in degrees (0..4).
int WizOrientationClass(double Degrees);
// The load page's picture (page 4 or 15); -1 for none.
int WizFFSetupPicture(int Page, int ActuatorType, bool MovePart0, int AngleClass);
// The picture of homing pages 7 and 8; -1 for none.
int WizHomePicture(int ActuatorType, bool MovePart0, bool Bearing);
// The angle class of the recommended "Orientation" (metric unit).
int WizOrientationClassOf(const TMotWizManager& M);

// ---- Page rules ------------------------------------------------------------

// Page 0.
struct TActuatorPageView {
    bool SliderRow = false, DirRow = false;
    bool Picture = false; // the picture control is shown
    int PictureIndex = -1;
    bool SetNotch = false, NotchRegular = false, SetAxis = false; // label visibility to set
    bool Bearing = false, BearingDetails = false;
};
TActuatorPageView WizActuatorSettings(TMotWizManager& M);
bool WizActuatorSettingsFinish(const TMotWizManager& M);

// Page 14.
struct TLinearModuleView {
    bool StatorRow = false, SliderAndCooling = false;
};
TLinearModuleView WizLinearModuleSettings(TMotWizManager& M);
bool WizLinearModuleFinish(const TMotWizManager& M);

// Page 17.
void WizLinRotSettings(TMotWizManager& M);
bool WizLinRotFinish(const TMotWizManager& M);

// Page 18: whether the slider is user-defined.
bool WizK52UserSlider(const TMotWizManager& M);
bool WizK52Finish(const TMotWizManager& M);

// Pages 3 and 12: what the external sensor type shows.
struct TSensorView {
    bool Direction = false, Resolution = false, MinEdgeSep = false;
    bool ABImg = false, SinCosImg = false, ABZImg = false;
};
TSensorView WizSensorView(std::int64_t SensorType);

// Page 2: cable segment of type T.
struct TCableView {
    bool Section = false, Length = false;
};
TCableView WizCableView(std::int64_t CableType);

// Page 5: the noise filter.
// The dead band of a box just checked.
double WizNoiseDeadBand(const TMotWizManager& M);
// The warning limit of the dead band.
double WizNoiseDeadBandLimit(const TMotWizManager& M);

// Page 6: the input label texts by firmware tree identifier; Design when
// the identifier leaves them as they are. Label is "HomeMode<m>Label<n>".
MyAnsiString WizHomeInputText(const MyAnsiString& Label, std::int64_t TreeId, const MyAnsiString& Design);

// Page 20.
bool WizDCMotorErrors(TMotWizManager& M); // sets the seven flags; true when none is set
bool WizDCMotorFinish(const TMotWizManager& M);

// The format patterns "0.##" and "0.####": at most Decimals decimals, "."
// as separator, trailing zeros dropped.
MyAnsiString WizFormatDecimals(double Value, int Decimals);

} // namespace vo
