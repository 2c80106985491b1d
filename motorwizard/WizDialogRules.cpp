/*
 * Turns the wizard manager's values and parameters into what the dialogs display, and typed or
 * picked input back into numbers and choices. Items are found by name; where both kinds are
 * possible, a wizard value is tried before a parameter. The page rules write error flags and info
 * texts onto these items, and WizInfoRows later reads them for visibility, image and comment, so
 * the rules have to run before the list is built. The picture functions reduce a few choices to a
 * list index, with -1 for no picture.
 */
#include "motorwizard/WizDialogRules.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <numbers>

#include "kernel/AnsiFormat.h"
#include "kernel/AnsiText.h"
#include "kernel/LanguageMan.h"
#include "motorwizard/MotWizMan.h"
#include "motorwizard/WizTree.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"
#include "platform/Cp1252.h"
#include "platform/Exception.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"

namespace vo {

namespace {

// The device's unit, or nullptr when the device has none of that UUID.
const TDeviceUnit* DeviceUnit(const TMotWizManager& M, std::int32_t UUID) {
    // A missing tree counts as a missing unit, so callers fall back to plain numbers in both
    // cases.
    TWizTree* tree = M.Tree();
    return tree ? tree->FindUnit(UUID) : nullptr;
}

TUnitSystem Current() { return UnitManager().GetUnitSystem(); }

MyAnsiString Indented(MyAnsiString Caption, int Tabs) {
    // Each level is three spaces. A negative level is raised to 0 before the cast, which would
    // otherwise turn it into a huge length.
    return MyAnsiString(static_cast<std::size_t>(std::max(Tabs, 0)) * 3, ' ') + Caption;
}

// Bytes outside a to z pass through unchanged, so letters beyond ASCII keep their case. Parameter
// captions use this, value captions Cp1252UpperCase.
MyAnsiString AsciiUpper(MyAnsiString S) {
    for (char& c : S)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return S;
}

// Mode 0 ignores the error flag, 2 needs it set and 3 needs it clear. Other numbers match nothing,
// including the 1 that WizInfoRows uses for hidden rows.
bool ShownByMode(int Mode, bool Error) {
    return Mode == 0 || (Mode == 2 && Error) || (Mode == 3 && !Error);
}

} // namespace

// ---- Value display ---------------------------------------------------------

MyAnsiString WizShowValue(const TMotWizManager& M, std::int32_t UUID, double SI) {
    const TDeviceUnit* u = DeviceUnit(M, UUID);
    if (!u)
        return FloatToStrGeneral(SI, 15);
    // The SI number passes through the unit's integer form first, so the text shows what the
    // device can hold, and two close doubles may read the same.
    return u->IntToValStr(Current(), u->ValToInt(usSI, SI));
}

MyAnsiString WizUnitCaption(const TMotWizManager& M, std::int32_t UUID) {
    const TDeviceUnit* u = DeviceUnit(M, UUID);
    return u ? u->GetUnitCaption(Current()) : MyAnsiString();
}

MyAnsiString WizShowValueWithUnit(const TMotWizManager& M, std::int32_t UUID, double SI) {
    const MyAnsiString unit = WizUnitCaption(M, UUID);
    const MyAnsiString value = WizShowValue(M, UUID, SI);
    // An item without a unit gets no trailing space.
    return unit.empty() ? value : value + " " + unit;
}

double WizReadValue(const TMotWizManager& M, std::int32_t UUID, const MyAnsiString& Text) {
    const TDeviceUnit* u = DeviceUnit(M, UUID);
    if (!u)
        return SLStrToFloat(Text);
    // The text is read in the unit system the user sees and goes through the same integer form as
    // WizShowValue, which keeps showing and reading consistent. Without a unit the text is taken
    // as SI.
    return u->IntToVal(usSI, u->ValStrToInt(Text, Current()));
}

// Returns the SI value of the typed text or throws with both limits in the message, formatted in
// the user's units. Nothing is stored here, so a caller that assigns the result keeps its old
// value when this throws.
double WizCheckedParValue(const TMotWizManager& M, const TWizParDouble& P, const MyAnsiString& Text) {
    const TDeviceUnit* u = DeviceUnit(M, P.FUUID);
    auto shown = [&](double SI) {
        const MyAnsiString unit = WizUnitCaption(M, P.FUUID);
        return WizShowValue(M, P.FUUID, SI) + (unit.empty() ? MyAnsiString() : " " + unit);
    };
    bool inRange;
    double si;
    if (u) {
        const std::int64_t v = u->ValStrToInt(Text, Current());
        // Limits and input are compared as device integers, both ends included. Comparing doubles
        // could reject a limit typed just as it is shown, because of a rounding difference.
        inRange = v >= u->ValToInt(usSI, P.FMinValue) && v <= u->ValToInt(usSI, P.FMaxValue);
        si = u->IntToVal(usSI, v);
    } else {
        si = SLStrToFloat(Text);
        inRange = si >= P.FMinValue && si <= P.FMaxValue;
    }
    if (!inRange)
        throw Exception("Value out of range! Value must be between " + shown(P.FMinValue) + " and " +
                        shown(P.FMaxValue));
    return si;
}

MyAnsiString WizStepCaption(const TMotWizManager& M) {
    // The current page must be valid here; WizInfoRows tests the index, this function does not.
    // The index counts from 0, so index 2 of 8 pages reads 3/8.
    const TWizardPage& page = M.GetWizardPage(M.PageIndex());
    return LangText("Step") + " " + std::to_string(M.PageIndex() + 1) + "/" + std::to_string(M.GetPageCount()) +
        ": " + page.GetPageCaption();
}

// ---- Info list -------------------------------------------------------------

bool WizValInfoRow(const TMotWizManager& M, const TWizardValue& V, int Mode, bool Capital, int Tabs, TWizInfoRow& Row) {
    // A row that is not shown leaves the caller's Row untouched.
    if (!ShownByMode(Mode, V.FErrorFlag))
        return false;
    // Clears what a reused row held, since the branches below may leave Value unset, as they do
    // for an integer value.
    Row = {};
    Row.Image = V.FErrorFlag ? WizErrorImage : -1;
    Row.Caption = Indented(Capital ? Cp1252UpperCase(V.GetCaption()) : V.GetCaption(), Tabs);
    if (auto* d = dynamic_cast<const TWizValDouble*>(&V))
        Row.Value = WizShowValueWithUnit(M, d->FUUID, d->FValue);
    else if (auto* s = dynamic_cast<const TWizValString*>(&V))
        Row.Value = s->FPrefix + s->FValue;
    Row.Comment = V.FInfoText;
    return true;
}

bool WizParInfoRow(const TMotWizManager& M, const TWizardParameter& P, int Mode, bool Capital, int Tabs,
                   TWizInfoRow& Row) {
    // A parameter that was not found in the tree gives no row, whatever the mode.
    if (!P.FFoundInTree || !ShownByMode(Mode, P.FErrorFlag))
        return false;
    Row = {};
    // An error outranks a warning when both flags are set.
    Row.Image = P.FErrorFlag ? WizErrorImage : P.FWarnFlag ? WizWarnImage
                                                           : -1;
    Row.Caption = Indented(Capital ? AsciiUpper(P.GetCaption()) : P.GetCaption(), Tabs);
    if (auto* d = dynamic_cast<const TWizParDouble*>(&P)) {
        Row.Value = WizShowValueWithUnit(M, d->FUUID, d->FRuleValue);
    } else if (auto* s = dynamic_cast<const TWizParString*>(&P)) {
        Row.Value = s->FRuleValue;
    } else if (auto* e = dynamic_cast<const TWizParEnum*>(&P)) {
        // The stored number is turned into an item index first. If no item has it, or the item is
        // hidden, the row still appears but with an empty value.
        const int i = e->GetItemIndex(e->FRuleValue);
        if (i >= 0 && !e->GetHide(i))
            Row.Value = e->GetCaptionAt(i);
    }
    Row.Comment = P.FInfoText;
    return true;
}

std::vector<TWizInfoRow> WizInfoRows(const TMotWizManager& M) {
    std::vector<TWizInfoRow> rows;
    // Before the first page or past the last there is nothing to list, and the array lookup below
    // is not reached with a bad index.
    if (M.PageIndex() < 0 || M.PageIndex() >= M.GetPageCount())
        return rows;
    const TSLArray* info = M.GetInfoArray(M.PageIndex());
    if (!info)
        return rows;
    for (int i = 0; i < info->GetCount(); ++i) {
        // An entry that is no dictionary or has no Name is skipped, and the rest of the list still
        // appears.
        const auto* entry = dynamic_cast<const TSLDictionary*>(info->GetObjAtIndex(i));
        if (!entry || !entry->GetNameExists("Name"))
            continue;
        const MyAnsiString name = entry->GetStrWithName("Name");
        // Without a Visible key, or with a text not matched below, the mode stays 0 and the row
        // shows with or without an error.
        int mode = 0;
        if (entry->GetNameExists("Visible")) {
            const MyAnsiString vis = entry->GetStrWithName("Visible");
            mode = ansi::SameText(vis, "Never") ? 1 : ansi::SameText(vis, "Only_On_Error") ? 2
                : ansi::SameText(vis, "Not_On_Error")                                      ? 3
                                                                                           : 0;
        }
        // This condition needs both keys and can only hide: a match keeps the mode from Visible. A
        // named parameter that is missing or is no enum hides the row just as a different value
        // does.
        if (entry->GetNameExists("VisEnuParName") && entry->GetNameExists("VisEnuParValue")) {
            const auto* p = dynamic_cast<const TWizParEnum*>(M.GetWizParWithName(entry->GetStrWithName("VisEnuParName")));
            const auto want = static_cast<std::int32_t>(entry->GetIntWithName("VisEnuParValue"));
            if (!p || p->FRuleValue != want)
                mode = 1;
        }
        if (mode == 1)
            continue;
        const int tabs = entry->GetNameExists("Tabs") ? static_cast<int>(entry->GetIntWithName("Tabs")) : 0;
        const bool capital = entry->GetNameExists("CapitalLetters") && entry->GetBoolWithName("CapitalLetters");
        TWizInfoRow row;
        // A wizard value shadows a parameter of the same name. Even if the value's row is
        // suppressed, the parameter is not tried.
        if (const TWizardValue* v = M.GetWizValWithName(name)) {
            if (WizValInfoRow(M, *v, mode, capital, tabs, row))
                rows.push_back(row);
        } else if (const TWizardParameter* p = M.GetWizParWithName(name)) {
            if (WizParInfoRow(M, *p, mode, capital, tabs, row))
                rows.push_back(row);
        }
    }
    return rows;
}

// ---- Choice lists ----------------------------------------------------------

TWizCombo WizComboFor(const TMotWizManager& M, const MyAnsiString& Name) {
    TWizCombo c;
    const auto* e = dynamic_cast<const TWizParEnum*>(M.GetWizParWithName(Name));
    if (!e)
        return c;
    for (int i = 0; i < e->GetENumDefCount(); ++i) {
        if (e->GetHide(i))
            continue;
        // Selected counts shown items, not enum items, so it is taken before the push. With item 0
        // hidden and item 1 current it becomes 0. A current item that is hidden is skipped above
        // and so selects nothing.
        if (e->GetValueAt(i) == e->FRuleValue)
            c.Selected = static_cast<int>(c.Items.size());
        c.Items.push_back(e->GetShownText(i));
    }
    c.Enabled = e->FFoundInTree;
    return c;
}

// Asks the same list the user sees, so a current value whose item is hidden does not count as
// chosen. The page rules and finish checks rely on this.
bool WizChosen(const TMotWizManager& M, const MyAnsiString& Name) { return WizComboFor(M, Name).Selected >= 0; }

bool WizChoose(TMotWizManager& M, const MyAnsiString& Name, const MyAnsiString& Text) {
    auto* e = dynamic_cast<TWizParEnum*>(M.GetWizParWithName(Name));
    if (!e)
        return false;
    // A text that matches no item leaves the parameter as it was and sends no change notice.
    const int i = e->GetIndexOf(Text);
    if (i < 0)
        return false;
    e->FRuleValue = e->GetValueAt(i);
    // While the manager is initializing, the choice moves just the rule value and leaves the tree
    // value alone; afterwards both are kept equal.
    if (!M.Initializing())
        e->FTreeValue = e->FRuleValue;
    // Comes after both assignments, so whatever reacts to the change reads the new choice.
    M.ParameterChange(Name);
    return true;
}

// ---- Reading items ---------------------------------------------------------

double WizNumber(const TMotWizManager& M, const MyAnsiString& Name) {
    // A wizard value ends the search even if it is a text, which gives 0. An unknown name gives 0
    // as well, so a caller cannot tell a missing item from a real zero.
    if (const TWizardValue* v = M.GetWizValWithName(Name)) {
        if (auto* d = dynamic_cast<const TWizValDouble*>(v))
            return d->FValue;
        if (auto* i = dynamic_cast<const TWizValInteger*>(v))
            return i->FValue;
        return 0;
    }
    if (auto* d = dynamic_cast<const TWizParDouble*>(M.GetWizParWithName(Name)))
        return d->FRuleValue;
    if (auto* e = dynamic_cast<const TWizParEnum*>(M.GetWizParWithName(Name)))
        return static_cast<double>(e->FRuleValue);
    return 0;
}

std::int64_t WizEnum(const TMotWizManager& M, const MyAnsiString& Name, std::int64_t Default) {
    // Gives the stored number without looking at whether its item is hidden. Default covers a
    // missing parameter and one of another type.
    if (auto* e = dynamic_cast<const TWizParEnum*>(M.GetWizParWithName(Name)))
        return e->FRuleValue;
    return Default;
}

int WizActuatorType(const TMotWizManager& M) {
    if (auto* v = dynamic_cast<const TWizValInteger*>(M.GetWizValWithName("Actuator_Type")))
        return v->FValue;
    // The picture functions have no case for -1 and answer with no picture for it, apart from page
    // 15 in WizFFSetupPicture, which ignores the type.
    return -1;
}

void WizSetError(TMotWizManager& M, const MyAnsiString& Name, bool Error, const char* InfoKeyWord) {
    auto info = [&](MyAnsiString& Text) {
        // Null leaves the info text alone, an empty keyword clears it, and any other keyword is
        // translated into it.
        if (InfoKeyWord)
            Text = *InfoKeyWord ? LangText(InfoKeyWord) : MyAnsiString();
    };
    // A name that is neither a value nor a parameter is ignored, so the page rules can list items
    // that a given definition does not have.
    if (TWizardValue* v = M.GetWizValWithName(Name)) {
        v->FErrorFlag = Error;
        info(v->FInfoText);
    } else if (TWizardParameter* p = M.GetWizParWithName(Name)) {
        p->FErrorFlag = Error;
        info(p->FInfoText);
    }
}

// ---- Pictures --------------------------------------------------------------

TWizPictureList::TWizPictureList(const std::filesystem::path& Folder, const char* Name, int Width, int Height)
    : FWidth(Width), FHeight(Height) {
    std::ifstream in(Folder / (std::string(Name) + ".txt"), std::ios::binary);
    // A file that cannot be opened reads as empty text and gives a list without pictures in the
    // size passed in. Binary mode may leave carriage returns, which FromText strips.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    *this = FromText(text, Width, Height);
}

TWizPictureList TWizPictureList::FromText(std::string_view Text, int Width, int Height) {
    TWizPictureList list;
    list.FWidth = Width;
    list.FHeight = Height;
    std::size_t pos = 0;
    while (pos < Text.size()) {
        std::size_t end = Text.find('\n', pos);
        if (end == std::string_view::npos)
            end = Text.size();
        std::string_view line = Text.substr(pos, end - pos);
        // Steps past the newline. After a last line without one, pos lies beyond the end and the
        // loop stops.
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Blank and percent lines add no entry, so they do not shift the indexes of the pictures
        // after them.
        if (line.empty() || line[0] == '%')
            continue;
        if (line.substr(0, 5) == "Size ") {
            std::istringstream in{std::string(line.substr(5))};
            int w = 0, h = 0;
            // A size that does not parse or is not positive is dropped and the previous one stays.
            // A valid Size line overrides the size passed in.
            if (in >> w >> h && w > 0 && h > 0) {
                list.FWidth = w;
                list.FHeight = h;
            }
            continue;
        }
        // index;drawing;text (the text may hold further semicolons)
        std::string_view rest = line.substr(std::min(line.find(';'), line.size()));
        if (!rest.empty())
            rest.remove_prefix(1);
        const std::size_t semi = rest.find(';');
        list.FDrawings.emplace_back(rest.substr(0, semi));
        list.FTexts.emplace_back(semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1));
    }
    return list;
}

MyAnsiString TWizPictureList::Text(int Index) const {
    // An index out of range gives an empty text, so the -1 of the picture functions can be passed
    // in directly.
    return Index >= 0 && Index < Count() ? FTexts[static_cast<std::size_t>(Index)] : MyAnsiString();
}

MyAnsiString TWizPictureList::Drawing(int Index) const {
    return Index >= 0 && Index < Count() ? FDrawings[static_cast<std::size_t>(Index)] : MyAnsiString();
}

MyAnsiString TWizDrawing::Get(const char* Key) const {
    const auto it = Keys.find(Key);
    // A missing key and a key without a value both read as empty, and Number then returns its
    // default for either.
    return it == Keys.end() ? MyAnsiString() : it->second;
}

int TWizDrawing::Number(const char* Key, int Default) const {
    const MyAnsiString v = Get(Key);
    if (v.empty())
        return Default;
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    // The number must run to the end of the text, so 12px gives the default. The range test also
    // catches overflow, where strtol returns the largest or smallest long, and keeps the cast to
    // int lossless.
    return *end == 0 && n >= -100000 && n <= 100000 ? static_cast<int>(n) : Default;
}

TWizDrawing WizParseDrawing(std::string_view Drawing) {
    TWizDrawing d;
    std::istringstream in{std::string(Drawing)};
    std::string word;
    while (in >> word) {
        // Only a word without an equals sign that comes before all keys can be the kind. So "rect
        // x=1 fill" gives the kind rect, x as 1, and fill as a key with an empty value.
        if (d.Kind.empty() && d.Keys.empty() && word.find('=') == std::string::npos) {
            d.Kind = word;
            continue;
        }
        const std::size_t eq = word.find('=');
        // Splits at the first equals sign, so a value may hold more of them, but no spaces. A
        // repeated key keeps its last value.
        d.Keys[word.substr(0, eq)] = eq == std::string::npos ? std::string() : word.substr(eq + 1);
    }
    return d;
}

// Types 0 and 7 share their pictures. Type 1 goes by the bearing and ignores the direction, and
// type 2 ignores both.
int WizActSelPicture(int ActuatorType, bool Dir0, bool BearingZero) {
    switch (ActuatorType) {
    case 0:
    case 7: return Dir0 ? 0 : 1;
    case 1: return BearingZero ? 3 : 2;
    case 2: return 4;
    case 9: return Dir0 ? 7 : 8;
    case 10: return Dir0 ? 5 : 6;
    default: return -1;
    }
}

// The classes rise with the angle: -90 gives 0, -45 gives 1, level gives 2, 45 gives 3 and 90
// gives 4. Level is an exact comparison with 0, so rounding noise in the angle would move it to a
// neighbouring class.
int WizOrientationClass(double Degrees) {
    if (Degrees >= 90)
        return 4;
    if (Degrees > 0)
        return 3;
    if (Degrees == 0)
        return 2;
    if (Degrees > -90)
        return 1;
    return 0;
}

int WizFFSetupPicture(int Page, int ActuatorType, bool MovePart0, int AngleClass) {
    // Pictures lie in blocks of five, one per angle class, so AngleClass must be 0 to 4. Type 10
    // without MovePart0 in class 3 gives 25 + 5 + 3 = 33.
    const int m = MovePart0 ? 0 : 5;
    // Has to precede the switch: on this page all types share pictures 0 to 9, including those
    // that would give -1 below.
    if (Page == 15)
        return m + AngleClass;
    switch (ActuatorType) {
    case 0:
    case 7: return m + AngleClass;
    case 1: return 10 + m + AngleClass;
    // This type has a single block of five, 20 to 24, so m is left out; adding it would run into
    // the pictures of type 10.
    case 2: return 20 + AngleClass;
    case 10: return 25 + m + AngleClass;
    case 9: return 35 + m + AngleClass;
    case 8: return 45 + m + AngleClass;
    default: return -1;
    }
}

int WizHomePicture(int ActuatorType, bool MovePart0, bool Bearing) {
    switch (ActuatorType) {
    case 0:
    case 7: return MovePart0 ? 0 : 1;
    // Bearing matters for this type alone, which therefore takes four pictures, 2 to 5.
    case 1: return MovePart0 ? (Bearing ? 2 : 3) : (Bearing ? 4 : 5);
    case 2: return 6;
    case 10: return MovePart0 ? 7 : 8;
    case 9: return MovePart0 ? 9 : 10;
    case 8: return MovePart0 ? 11 : 12;
    default: return -1;
    }
}

int WizOrientationClassOf(const TMotWizManager& M) {
    auto* p = dynamic_cast<const TWizParDouble*>(M.GetWizParWithName("Orientation"));
    // A missing orientation counts as level.
    if (!p)
        return 2;
    const TDeviceUnit* u = DeviceUnit(M, p->FUUID);
    // With a unit the angle takes the device's rounding first, so that a tiny remainder can settle
    // on exactly 0 or 90 before it is classified. Without one, radians are scaled directly, pi / 4
    // becoming 45.
    const double deg = u ? u->IntToVal(usMetric, u->ValToInt(usSI, p->FRuleValue)) : p->FRuleValue * 180 / std::numbers::pi;
    return WizOrientationClass(deg);
}

// ---- Page rules ------------------------------------------------------------

namespace {

const char* const StatorGroup[] = {"Stator_ArtNr", "Complete_Stator_Length", "Complete_Stator_Mass"};
const char* const SliderGroup[] = {"Slider_ArtNr", "Slider_Length", "Slider_Mass"};
const char* const MotorGroup[] = {"Motor_Name", "Maximal_Stroke", "Shortened_Stroke"};

// The parameter is a reference to an array of exactly three names, so a group that gains or loses
// one no longer compiles until this signature changes too.
void Group(TMotWizManager& M, const char* const (&Names)[3], bool Error) {
    for (const char* n : Names) WizSetError(M, n, Error);
}

// Actuator type 1: the slider must cover the stator and both bearings. A
// nanometre of slack keeps sums like 0.2 + 2 x 0.0075 equal to 0.215.
bool SliderTooShort(const TMotWizManager& M) {
    // Lengths that are missing read as 0, so an absent slider length counts as too short as soon
    // as the stator has one.
    return WizNumber(M, "Complete_Stator_Length") + 2 * WizNumber(M, "BearingLength") >
        WizNumber(M, "Slider_Length") + 1e-9;
}

bool BelowMinimum(const TMotWizManager& M, const char* Name) {
    auto* p = dynamic_cast<const TWizParDouble*>(M.GetWizParWithName(Name));
    // A parameter that is missing is not below its minimum and so does not hold up a page. A value
    // equal to the minimum passes.
    return p && p->FRuleValue < p->FMinValue;
}

} // namespace

// Walks the choices in their order: stator, slider, direction. The first one missing gets the
// prompt, and what depends on it is marked as an error, while steps already made are cleared. The
// flags are set or cleared anew on each call, so they follow the current choices and not the
// previous state.
TActuatorPageView WizActuatorSettings(TMotWizManager& M) {
    TActuatorPageView v;
    const int type = WizActuatorType(M);
    if (!WizChosen(M, "StatorSubType")) {
        v.SetNotch = v.SetAxis = true; // hidden
        WizSetError(M, "Stator_Name", true, "Please_select");
        Group(M, StatorGroup, true);
        // The empty keyword removes a prompt left from an earlier call, so that the request to
        // select stands only at the first open step.
        WizSetError(M, "Slider_Name", true, "");
        Group(M, SliderGroup, true);
        WizSetError(M, "Slider_Direction", true, "");
        Group(M, MotorGroup, true);
        for (const char* n : {"Zero_Position", "Force_Constant", "RelativeEdgeForce"}) WizSetError(M, n, true);
    } else {
        v.SliderRow = true;
        WizSetError(M, "Stator_Name", false, "");
        Group(M, StatorGroup, false);
        if (!WizChosen(M, "Slider")) {
            v.SetNotch = v.SetAxis = true; // hidden
            WizSetError(M, "Slider_Name", true, "Please_select");
            Group(M, SliderGroup, true);
            WizSetError(M, "Slider_Direction", true, "");
            Group(M, MotorGroup, true);
            for (const char* n : {"Zero_Position", "Force_Constant", "RelativeEdgeForce"}) WizSetError(M, n, true);
        } else {
            WizSetError(M, "Slider_Name", false, "");
            Group(M, SliderGroup, false);
            Group(M, MotorGroup, false);
            WizSetError(M, "Force_Constant", false);
            WizSetError(M, "RelativeEdgeForce", false);
            v.DirRow = true;
            if (!WizChosen(M, "Slider_Direction")) {
                v.SetNotch = v.SetAxis = true; // hidden
                WizSetError(M, "Slider_Direction", true, "Please_select");
                WizSetError(M, "Zero_Position", true);
            } else {
                const bool d0 = WizEnum(M, "Slider_Direction") == 0;
                // A bearing length of exactly 0 stands for no bearing, and so does a missing item,
                // since WizNumber reads it as 0.
                const bool bearingZero = WizNumber(M, "BearingLength") == 0;
                v.PictureIndex = WizActSelPicture(type, d0, bearingZero);
                v.Picture = true;
                if (type == 0 || type == 7 || type == 1) {
                    v.SetNotch = v.SetAxis = true;
                    v.NotchRegular = d0;
                } else if (type == 9 || type == 10) {
                    v.SetNotch = true;
                    v.NotchRegular = d0;
                }
                WizSetError(M, "Slider_Direction", false, "");
                WizSetError(M, "Zero_Position", false);
                // Must follow the clearing of the slider and motor flags above, which would
                // otherwise wipe out the errors set here.
                if (type == 1 && !bearingZero && SliderTooShort(M)) {
                    WizSetError(M, "Slider_Name", true, "SliderTooShort");
                    for (const char* n : {"Motor_Name", "Shortened_Stroke", "Force_Constant"}) WizSetError(M, n, true);
                }
            }
        }
    }
    const TWizardParameter* bearing = M.GetWizParWithName("BearingType");
    // Worked out apart from the choices above, so the bearing part can appear before a stator is
    // picked. It needs type 1 and a parameter present in the tree.
    v.Bearing = type == 1 && bearing && bearing->FFoundInTree;
    v.BearingDetails = v.Bearing && WizEnum(M, "BearingType") == 1;
    return v;
}

bool WizActuatorSettingsFinish(const TMotWizManager& M) {
    // Looks at the choices themselves and not at the error flags, so the answer does not depend on
    // WizActuatorSettings having run.
    if (!WizChosen(M, "StatorSubType") || !WizChosen(M, "Slider") || !WizChosen(M, "Slider_Direction"))
        return false;
    return !(WizActuatorType(M) == 1 && SliderTooShort(M));
}

// Follows the scheme of WizActuatorSettings with the guide unit first, then the stator and the
// cooling. The early returns leave the view flags of later steps at their defaults, so those rows
// open one after another.
TLinearModuleView WizLinearModuleSettings(TMotWizManager& M) {
    TLinearModuleView v;
    if (!WizChosen(M, "GuideUnitType")) {
        WizSetError(M, "GuideUnit_Name", true, "Please_select");
        for (const char* n : {"GuideUnit_ArtNr", "GuideUnit_NominalStroke"}) WizSetError(M, n, true);
        WizSetError(M, "Stator_Name", true, "");
        for (const char* n : {"Stator_ArtNr", "Slider_Name", "Slider_Length", "Slider_ArtNr", "Slider_Direction",
                              "Motor_Name", "Force_Constant"})
            WizSetError(M, n, true);
        WizSetError(M, "Cooling", true, "");
        return v;
    }
    // Describes the current item of an enum for the comment column; a missing enum gives an empty
    // text.
    auto description = [&](const char* Enum) {
        auto* e = dynamic_cast<const TWizParEnum*>(M.GetWizParWithName(Enum));
        return e ? e->GetChildDescription(e->GetItemIndex(e->FRuleValue)) : MyAnsiString();
    };
    WizSetError(M, "GuideUnit_Name", false);
    // Replaces the prompt from an earlier call with the description of the chosen unit. This
    // applies to a wizard value of that name, not to a parameter.
    if (TWizardValue* g = M.GetWizValWithName("GuideUnit_Name"))
        g->FInfoText = description("GuideUnitType");
    for (const char* n : {"GuideUnit_ArtNr", "GuideUnit_NominalStroke"}) WizSetError(M, n, false);
    v.StatorRow = true;
    if (!WizChosen(M, "StatorSubType")) {
        WizSetError(M, "Stator_Name", true, "Please_select");
        for (const char* n : {"Stator_ArtNr", "Slider_Name", "Slider_Length", "Slider_ArtNr", "Slider_Direction",
                              "Motor_Name", "Force_Constant"})
            WizSetError(M, n, true);
        WizSetError(M, "Cooling", true, "");
        return v;
    }
    WizSetError(M, "Stator_Name", false);
    if (TWizardValue* s = M.GetWizValWithName("Stator_Name"))
        s->FInfoText = description("StatorSubType");
    for (const char* n : {"Stator_ArtNr", "Slider_Length", "Slider_Name", "Slider_ArtNr", "Slider_Direction",
                          "Motor_Name", "Force_Constant"})
        WizSetError(M, n, false);
    v.SliderAndCooling = true;
    // Cooling is the last step and blocks nothing else, so a missing choice marks just itself.
    if (!WizChosen(M, "Cooling"))
        WizSetError(M, "Cooling", true, "Please_select");
    else
        WizSetError(M, "Cooling", false, "");
    return v;
}

bool WizLinearModuleFinish(const TMotWizManager& M) {
    // All four choices are needed; error flags play no part.
    return WizChosen(M, "GuideUnitType") && WizChosen(M, "Slider") && WizChosen(M, "StatorSubType") &&
        WizChosen(M, "Cooling");
}

void WizLinRotSettings(TMotWizManager& M) {
    const bool below = BelowMinimum(M, "MovedPart_Length");
    for (const char* n : {"MovedPart_Length", "Maximal_Stroke", "Shortened_Stroke", "Zero_Position", "Force_Constant",
                          "RelativeEdgeForce"})
        WizSetError(M, n, below);
    // Repeats the item from the loop to give it a text: the prompt while it is too short, an empty
    // one once it is long enough. The others get just the flag.
    WizSetError(M, "MovedPart_Length", below, below ? "Please_Set" : "");
}

bool WizLinRotFinish(const TMotWizManager& M) { return !BelowMinimum(M, "MovedPart_Length"); }

bool WizK52UserSlider(const TMotWizManager& M) {
    const auto low = static_cast<std::uint32_t>(WizEnum(M, "Slider"));
    // Tests whether the upper 16 of the low 32 bits are all set, which holds for -65536 to -1. So
    // -1 matches, while 5 and -65537 do not.
    return (low & 0xFFFF0000u) == 0xFFFF0000u;
}

bool WizK52Finish(const TMotWizManager& M) {
    if (!WizChosen(M, "StatorSubType") || !WizChosen(M, "Slider"))
        return false;
    // A slider from the list needs nothing more. A user slider must also have its length and mass
    // at or above their minimum.
    if (!WizK52UserSlider(M))
        return true;
    return !BelowMinimum(M, "MovedPart_Length") && !BelowMinimum(M, "MovedPart_Mass");
}

// Type 0 switches everything off. Type 7 has a resolution and an edge separation but no direction.
// At most one image flag is set, since they test different types.
TSensorView WizSensorView(std::int64_t T) {
    TSensorView v;
    v.Direction = T != 0 && T != 7;
    v.Resolution = T != 0;
    v.MinEdgeSep = T == 7;
    v.ABImg = T == 1;
    v.SinCosImg = T == 2;
    v.ABZImg = T == 4;
    return v;
}

// The braces fill the view in member order, so reordering the members of TCableView would swap the
// two results without a compile error.
TCableView WizCableView(std::int64_t T) { return {T == 1, T != 0}; }

namespace {
double DefaultOf(const TMotWizManager& M, const char* Name) {
    auto* p = dynamic_cast<const TWizParDouble*>(M.GetWizParWithName(Name));
    return p ? p->FDefaultValue : 0;
}
} // namespace

// Type 2 takes 1/500 of the resolution, the other sensors one and a half steps. A resolution of
// 0.001 gives 0.000002 or 0.0015. Type 0 ignores the resolution and uses the parameter's default.
double WizNoiseDeadBand(const TMotWizManager& M) {
    const std::int64_t t = WizEnum(M, "ExtSensor_Type");
    const double r = WizNumber(M, "ExtSensor_Resolution");
    if (t == 0)
        return DefaultOf(M, "NoiseDeadBandSetA");
    return t == 2 ? r / 500 : r * 1.5;
}

// Five times the dead band for types 0 and 2, but five full steps for the rest: at a resolution of
// 0.001 that is 0.005 against a dead band of 0.0015.
double WizNoiseDeadBandLimit(const TMotWizManager& M) {
    const std::int64_t t = WizEnum(M, "ExtSensor_Type");
    const double r = WizNumber(M, "ExtSensor_Resolution");
    if (t == 0)
        return 5 * DefaultOf(M, "NoiseDeadBandSetA");
    return t == 2 ? 5 * r / 500 : 5 * r;
}

// Picks the text by tree id and label: HomeMode6Label1 gives X4.8 for id 2 and X14.4 for id 16.
// Design comes back unchanged when the id is in neither group or the label is not in the table.
MyAnsiString WizHomeInputText(const MyAnsiString& Label, std::int64_t TreeId, const MyAnsiString& Design) {
    struct Row {
        const char* Label;
        const char* Old;
        const char* New;
    };
    static const Row rows[] = {
        {"HomeMode3Label1", "X4.7", "X14.2/X14.3"},
        {"HomeMode4Label1", "X4.7", "X14.2/X14.3"},
        {"HomeMode5Label1", "X4.7", "X14.2/X14.3"},
        {"HomeMode6Label1", "X4.8", "X14.4"},
        {"HomeMode6Label2", "X4.7", "X14.2/X14.3"},
        {"HomeMode7Label1", "X4.7", "X14.2/X14.3"},
        {"HomeMode7Label2", "X4.9", "X14.4/X14.16"},
        {"HomeMode8Label1", "Z(X12)", "Z(X13)"},
        {"HomeMode9Label1", "Z(X12)", "Z(X13)"},
        {"HomeMode10Label1", "X4.8", "X14.4"},
        {"HomeMode10Label2", "Z(X12)", "Z(X13)"},
        {"HomeMode11Label1", "Z(X12)", "Z(X13)"},
        {"HomeMode11Label2", "X4.9", "X14.4/X14.16"},
        {"HomeMode12Label1", "Z(X12)", "Z(X13)"},
        {"HomeMode13Label1", "Z(X12)", "Z(X13)"},
        {"HomeMode14Label1", "X4.8", "X14.4"},
        {"HomeMode15Label1", "X4.9", "X14.4/X14.16"},
        {"HomeMode16Label1", "X4.7", "X14.2/X14.3"},
    };
    // The two id groups must not overlap, because old alone picks the column once either of them
    // holds.
    const bool old = TreeId == 2 || TreeId == 4 || TreeId == 32 || TreeId == 33;
    const bool fresh = TreeId == 16 || TreeId == 17;
    if (!old && !fresh)
        return Design;
    for (const Row& r : rows)
        if (Label == r.Label)
            return old ? r.Old : r.New;
    return Design;
}

namespace {
const char* const DCNumbers[] = {"Coil_Resistance", "Coil_Inductivity", "BEMFConstant", "Force_Constant",
                                 "Maximal_Current", "Nominal_Current", "Motor_Mass"};

// An unknown name counts as free of errors, so a definition without that item can still finish.
bool ErrorOf(const TMotWizManager& M, const char* Name) {
    if (const TWizardValue* v = M.GetWizValWithName(Name))
        return v->FErrorFlag;
    if (const TWizardParameter* p = M.GetWizParWithName(Name))
        return p->FErrorFlag;
    return false;
}
} // namespace

bool WizDCMotorErrors(TMotWizManager& M) {
    // The negated test marks NaN as an error along with zero and negative numbers; a plain test
    // for 0 or less would let NaN pass.
    for (const char* n : DCNumbers) WizSetError(M, n, !(WizNumber(M, n) > 0));
    return WizDCMotorFinish(M);
}

// Reads the stored flags and not the numbers, so WizDCMotorErrors has to run after an edit before
// this answer is current.
bool WizDCMotorFinish(const TMotWizManager& M) {
    for (const char* n : DCNumbers)
        if (ErrorOf(M, n))
            return false;
    return true;
}

MyAnsiString WizFormatDecimals(double Value, int Decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", Decimals, Value);
    std::string s = buf;
    // Zeros are stripped only behind a decimal point, so 100 with no decimals stays 100. With
    // three decimals 2.5 goes from 2.500 to 2.5, and 3 from 3.000 to 3.
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    // A small negative number can round to zero and keep its sign: -0.001 with two decimals prints
    // as -0.00 and is stripped to -0.
    if (s == "-0")
        s = "0";
    return s;
}

} // namespace vo
