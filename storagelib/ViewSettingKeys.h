#pragma once
// The user's view settings ("ViewConfig.ini"): its five sections and the keys
// the program reads in each, with the kind of value, the values allowed and
// the default. The readers name their keys from here, and the start checks a
// user's file against the same list: a section or key it does not know, a
// value that is none of the allowed ones.
#include <cstdint>
#include <span>

namespace vo {

enum class TViewSettingKind : std::uint8_t {
    Text, // a text (or an identifier)
    Choice, // one of the texts of Allowed, letters as written there
    Flag, // the text "TRUE" or "FALSE", or a Boolean
    Integer, // a whole number from Min to Max
    Real, // a number, whole or not (DefaultReal)
    PositiveReal, // a number above 0, whole or not (DefaultReal): a length
    // of time or of a division that 0 or less would leave empty
    Language, // empty, or a language of the program configuration's
    // "InfoSystemLanguages" (empty: asked for when the first window
    // opens)
    Port, // a port of the login dialog: "COM1" to "COM256", "OQP1", "OQP2",
    // "CAN", "ETH"
    TimeUnit, // a time unit of the unit catalogue (any letter case)
    Dictionary, // a dictionary; with Keys, the keys it may hold
    Dictionaries, // an array of dictionaries; with Keys, the keys each may hold
    Own // read and checked by its reader alone
};

struct TViewSettingKey {
    const char* Name;
    TViewSettingKind Kind;
    const char* DefaultText = ""; // Text, Choice, Flag
    std::int64_t DefaultInt = 0; // Integer
    std::int64_t Min = -2147483648LL;
    std::int64_t Max = 2147483647LL;
    std::span<const char* const> Allowed = {};
    std::span<const struct TViewSettingKey> Keys = {};
    double DefaultReal = 0; // Real
};

struct TViewSettingSection {
    const char* Name;
    std::span<const TViewSettingKey> Keys;
};

namespace ViewKeys {

inline constexpr const char* HexOrDec[] = {"HEX", "DEC"};
inline constexpr const char* EnabledOrDisabled[] = {"Enabled", "Disabled"};

// "ViewConfig": the main form's settings.
inline constexpr TViewSettingKey InfoSysLanguage{"InfoSysLanguage", TViewSettingKind::Language};
inline constexpr TViewSettingKey UPIDDispMode{
    "UPIDDispMode", TViewSettingKind::Choice, "HEX", 0, 0, 0, HexOrDec};
inline constexpr TViewSettingKey RawDataDispMode{
    "RawDataDispMode", TViewSettingKind::Choice, "HEX", 0, 0, 0, HexOrDec};
inline constexpr TViewSettingKey RelParFilterMode{
    "RelParFilterMode", TViewSettingKind::Choice, "Disabled", 0, 0, 0, EnabledOrDisabled};
// By the unit manager's names; a missing one stands for the metric system.
inline constexpr TViewSettingKey UnitSystem{"UnitSystem", TViewSettingKind::Own};
inline constexpr TViewSettingKey ConfigurationDir{"ConfigurationDir", TViewSettingKind::Text};
inline constexpr TViewSettingKey WorkspaceDir{"WorkspaceDir", TViewSettingKind::Text};
// Switches: 1 on, 0 off (the licence accepted, the exit question asked).
inline constexpr TViewSettingKey CheckForUpdates{"CheckForUpdates", TViewSettingKind::Integer, "", 0, 0, 1};
inline constexpr TViewSettingKey LICOK{"LICOK", TViewSettingKind::Integer, "", 0, 0, 1};
inline constexpr TViewSettingKey ExitWarning{"ExitWarning", TViewSettingKind::Integer, "", 1, 0, 1};

// "LoginConfig": the login dialog's and the adapter dialog's choices.
inline constexpr TViewSettingKey DevMACID{"DevMACID", TViewSettingKind::Integer, "", 0, 0, 255};
inline constexpr TViewSettingKey PortName{"PortName", TViewSettingKind::Port, "COM1"};
inline constexpr TViewSettingKey UserName{"UserName", TViewSettingKind::Text, "USER"};
inline constexpr TViewSettingKey IPAddress{"IPAddress", TViewSettingKind::Integer, "", 0};
inline constexpr TViewSettingKey InterfaceName{"InterfaceName", TViewSettingKind::Text};
inline constexpr TViewSettingKey GroupSelEnabled{"GroupSelEnabled", TViewSettingKind::Integer, "", 0, 0, 1};
inline constexpr TViewSettingKey GroupNumber{"GroupNumber", TViewSettingKind::Integer, "", 0, 0, 65534};
inline constexpr TViewSettingKey ShowObjectInspector{"ShowObjectInspector", TViewSettingKind::Flag, "TRUE"};

// "InstallConfig": the values of installation scripts.
inline constexpr TViewSettingKey InstIPAddress{"InstIPAddress", TViewSettingKind::Integer, "", 0};
inline constexpr TViewSettingKey InstDevMACID{"InstDevMACID", TViewSettingKind::Integer, "", 0, 0, 255};
inline constexpr TViewSettingKey InstPortName{"InstPortName", TViewSettingKind::Port, "COM1"};
inline constexpr TViewSettingKey InstUserName{"InstUserName", TViewSettingKind::Text};

// "CANDriverConfig": the CAN driver's interface, bit rate (an index of its
// bit timing table) and own MAC-ID; a missing or wrong value takes the
// driver's own defaults: 500 kbaud (index 2) and master MAC-ID 255.
inline constexpr TViewSettingKey InterfaceSelection{"InterfaceSelection", TViewSettingKind::Integer, "", 0, 0, 0};
inline constexpr TViewSettingKey BaudRateSelection{"BaudRateSelection", TViewSettingKind::Integer, "", 2, 0, 6};
inline constexpr TViewSettingKey OvraMasterMACID{"OvraMasterMACID", TViewSettingKind::Integer, "", 255, 0, 255};

// "OscilloscopeSettings": what a new oscilloscope item starts from. The keys
// of its two dictionaries are named here; the values below are checked
// here (what the settings dialog offers), the others by the oscilloscope's
// own reader.
inline constexpr TViewSettingKey OscVariableKeys[] = {
    {"DirName", TViewSettingKind::Own}, {"VarName", TViewSettingKind::Own}, {"VarRamAddr", TViewSettingKind::Own}, {"VarUPID", TViewSettingKind::Own}, {"VarScale", TViewSettingKind::Own}, {"VarOffset", TViewSettingKind::Own}, {"VarUnit", TViewSettingKind::Own}, {"VarType", TViewSettingKind::Own}, {"BitValue", TViewSettingKind::Own}, {"VarSize", TViewSettingKind::Own}, {"ChannelOn", TViewSettingKind::Own}, {"Enabled", TViewSettingKind::Own}};
inline constexpr TViewSettingKey OscTriggerKeys[] = {
    {"DirName", TViewSettingKind::Own}, {"VarName", TViewSettingKind::Own}, {"VarRamAddr", TViewSettingKind::Own}, {"VarUPID", TViewSettingKind::Own}, {"VarScale", TViewSettingKind::Own}, {"VarOffset", TViewSettingKind::Own}, {"VarUnit", TViewSettingKind::Own}, {"VarType", TViewSettingKind::Own}, {"BitValue", TViewSettingKind::Own}, {"VarSize", TViewSettingKind::Own}, {"TriggerOn", TViewSettingKind::Own}, {"Level", TViewSettingKind::Own}, {"TrigEvent", TViewSettingKind::Own}};
// The samples of a recording the settings dialog takes (at least 2: the
// sample period is the recording time over one sample less).
inline constexpr std::int64_t OscMinNrOfSamples = 2;
inline constexpr std::int64_t OscMaxNrOfSamples = 65535;
inline constexpr TViewSettingKey OscGeneralKeys[] = {
    {"RecTimeDispUnit", TViewSettingKind::TimeUnit, "ms"},
    {"RecTime", TViewSettingKind::PositiveReal, "", 0, 0, 0, {}, {}, 1.0},
    {"AcqMode", TViewSettingKind::Own},
    {"ShowResult", TViewSettingKind::Own},
    {"NrOfSamples", TViewSettingKind::Integer, "", 100, OscMinNrOfSamples, OscMaxNrOfSamples},
    {"Pretrigger", TViewSettingKind::Own},
    {"PretValue", TViewSettingKind::Own},
    {"Delay", TViewSettingKind::Own},
    {"DelValue", TViewSettingKind::Own},
    {"IncrTime", TViewSettingKind::Own},
    {"DelTimeDispUnit", TViewSettingKind::TimeUnit, "s"},
    {"TrigCond", TViewSettingKind::Own},
    {"Channels", TViewSettingKind::Dictionaries, "", 0, 0, 0, {}, OscVariableKeys},
    {"Triggers", TViewSettingKind::Dictionaries, "", 0, 0, 0, {}, OscTriggerKeys}};
inline constexpr TViewSettingKey OscAxisKeys[] = {{"Visible", TViewSettingKind::Own},
                                                  {"Color", TViewSettingKind::Own},
                                                  {"DivWidth", TViewSettingKind::PositiveReal, "", 0, 0, 0, {}, {}, 1.0},
                                                  {"Offset", TViewSettingKind::Own},
                                                  {"DispUnit", TViewSettingKind::Own}};
inline constexpr TViewSettingKey OscDisplayKeys[] = {
    {"AxisXInfo", TViewSettingKind::Dictionary, "", 0, 0, 0, {}, OscAxisKeys},
    {"DisplayInfoArr", TViewSettingKind::Dictionaries, "", 0, 0, 0, {}, OscAxisKeys}};
inline constexpr TViewSettingKey GeneralSettings{
    "GeneralSettings", TViewSettingKind::Dictionary, "", 0, 0, 0, {}, OscGeneralKeys};
inline constexpr TViewSettingKey DisplaySettings{
    "DisplaySettings", TViewSettingKind::Dictionary, "", 0, 0, 0, {}, OscDisplayKeys};
inline constexpr TViewSettingKey DefaultSettingsKeys[] = {GeneralSettings, DisplaySettings};
inline constexpr TViewSettingKey DefaultSettings{
    "DefaultSettings", TViewSettingKind::Dictionary, "", 0, 0, 0, {}, DefaultSettingsKeys};

inline constexpr TViewSettingKey ViewConfigKeys[] = {InfoSysLanguage, UPIDDispMode, RawDataDispMode,
                                                     RelParFilterMode, UnitSystem, ConfigurationDir,
                                                     WorkspaceDir, CheckForUpdates, LICOK, ExitWarning};
inline constexpr TViewSettingKey LoginConfigKeys[] = {DevMACID, PortName, UserName, IPAddress,
                                                      InterfaceName, GroupSelEnabled, GroupNumber,
                                                      ShowObjectInspector};
inline constexpr TViewSettingKey InstallConfigKeys[] = {InstIPAddress, InstDevMACID, InstPortName, InstUserName};
inline constexpr TViewSettingKey CANDriverConfigKeys[] = {InterfaceSelection, BaudRateSelection, OvraMasterMACID};
inline constexpr TViewSettingKey OscilloscopeSettingsKeys[] = {DefaultSettings};

} // namespace ViewKeys

// The sections in the order of the file (and of their registries).
inline constexpr TViewSettingSection ViewSettingSections[] = {
    {"ViewConfig", ViewKeys::ViewConfigKeys},
    {"LoginConfig", ViewKeys::LoginConfigKeys},
    {"InstallConfig", ViewKeys::InstallConfigKeys},
    {"CANDriverConfig", ViewKeys::CANDriverConfigKeys},
    {"OscilloscopeSettings", ViewKeys::OscilloscopeSettingsKeys},
};

} // namespace vo
