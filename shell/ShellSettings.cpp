/*
 * Reads the program's configuration, vendor information and view settings at the start and writes
 * changed view settings back at the close, with TShellSettings as the shared state. Each step
 * builds on the one before: ReadVendorInfo gives the product name from which CreateDataFolders
 * forms the folders, ReadViewConfig looks there for the user's file, and TakeViewConfig copies the
 * checked values into the fields. Five registries each hold a copy of the whole view settings
 * file, and each serves one section. Wrong values become defaults and a note for the user.
 * WriteSettingsAtClose compares the fields with the dictionaries and replaces one section of the
 * file at a time.
 */
#include "shell/ShellSettings.h"

#include "kernel/Debug.h"
#include "kernel/UserPrompt.h"
#include "parameters/DatTypes.h"
#include "parameters/ParInit.h"
#include "parameters/UniMan.h"
#include "platform/Cp1252.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "storagelib/PrgRegs.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Enc.h"
#include "storagelib/SL20Sto.h"
#include "storagelib/ViewSettingKeys.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <span>
#include <system_error>

namespace fs = std::filesystem;

namespace vo {

namespace {

constexpr int SectionCount = static_cast<int>(std::size(ViewSettingSections));

// One section is enough for a file to count as view settings. ReadViewConfig and WriteSection both
// decide by this whether a file's content is used or the template's.
bool HasAnySection(TSLDictionary* D) {
    return std::any_of(std::begin(ViewSettingSections), std::end(ViewSettingSections),
                       [&](const TViewSettingSection& S) { return D->FindObjWithName(S.Name) != nullptr; });
}

// Index counts as in ViewSettingSections, so the two orders have to stay in step: ReadViewConfig
// puts the default section named by entry i into registry i. Any index above 3 gives the
// oscilloscope's registry.
TProgramRegistry& SectionRegistry(int Index) {
    switch (Index) {
    case 0: return ViewConfigRegistry();
    case 1: return LoginConfigRegistry();
    case 2: return InstallConfigRegistry();
    case 3: return CANDriverConfigRegistry();
    default: return OscilloscopeSettingsRegistry();
    }
}

// Null comes back for a null D, for an absent name and for an entry of another type alike, so
// callers need a single check.
TSLDictionary* SubDict(TSLDictionary* D, const char* Name) {
    return D ? dynamic_cast<TSLDictionary*>(D->FindObjWithName(Name)) : nullptr;
}

bool HasKey(TSLDictionary* D, const char* Name) {
    return D && D->FindObjWithName(Name) != nullptr;
}

// Gives "" for a null pointer as for any type that is neither text nor number, because both casts
// then fail. Callers can therefore pass the result of FindObjWithName without testing it first.
MyAnsiString StrOf(TSLObject* O) {
    if (auto* s = dynamic_cast<TSLString*>(O))
        return MyAnsiString(s->GetStringValue());
    if (auto* n = dynamic_cast<TSLNumber*>(O))
        return n->GetStringValue();
    return {};
}

// Accepts a number or a text that reads as one. A text that does not convert throws inside
// GetLongintValue; that is caught here, so it looks to the caller like a value of the wrong type
// or a null pointer.
std::optional<int64_t> IntOf(TSLObject* O) {
    if (auto* n = dynamic_cast<TSLNumber*>(O))
        return n->GetLongintValue();
    if (auto* s = dynamic_cast<TSLString*>(O)) {
        try {
            return s->GetLongintValue();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// An entry of that name is deleted before the new one is set. The old value may end with it, so a
// pointer fetched earlier with FindObjWithName must not be used after this call.
void Replace(TSLDictionary* D, const char* Name, TSLObject* Value) {
    if (D->FindObjWithName(Name))
        D->DelObjWithName(Name);
    D->SetObjWithName(Name, Value);
}

// (The settings hold names: a folder keeps the letters code page 1252 lacks,
// which the file keeps as the writer of the notation gives them.)
void PutStr(TSLDictionary* D, const char* Name, const MyAnsiString& Value) {
    Replace(D, Name, MakeRef<TSLString>(Value, TSLString::TForm::Text).Get());
}

// The number is stored as a TSLLongint, the type that the Integer check in CheckSettingKeys leaves
// untouched.
void PutInt(TSLDictionary* D, const char* Name, int64_t Value) {
    Replace(D, Name, MakeRef<TSLLongint>(Value).Get());
}

// The string of Key, or its default added. (The start has replaced a value
// that is none of the allowed ones by the default already.)
MyAnsiString TakeStr(TSLDictionary* D, const TViewSettingKey& Key) {
    if (TSLObject* o = D->FindObjWithName(Key.Name))
        return StrOf(o);
    // The default goes into the dictionary as well as to the caller. WriteSettingsAtClose compares
    // with this dictionary, so a key that was merely absent does not count as changed by the user.
    PutStr(D, Key.Name, Key.DefaultText);
    return Key.DefaultText;
}

int32_t TakeInt(TSLDictionary* D, const TViewSettingKey& Key) {
    if (TSLObject* o = D->FindObjWithName(Key.Name))
        if (auto v = IntOf(o))
            return static_cast<int32_t>(*v);
    // Reached for an absent key and also for a value that gives no number; in the second case the
    // default overwrites what was there.
    PutInt(D, Key.Name, Key.DefaultInt);
    return static_cast<int32_t>(Key.DefaultInt);
}

// What a value is, for the user: a text or number as it stands, anything
// else in the notation, cut short.
MyAnsiString ValueText(TSLObject* O) {
    if (dynamic_cast<TSLString*>(O) || dynamic_cast<TSLNumber*>(O))
        return "'" + StrOf(O) + "'";
    MyAnsiString text = SLEncodeToString(O);
    // The notation's text can end in line breaks or spaces, which would tear the message that the
    // value is put into.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    // Up to 40 characters stay whole; from 41 on, the first 37 and three dots make 40 again.
    return text.size() > 40 ? text.substr(0, 37) + "..." : text;
}

std::optional<double> RealOf(TSLObject* O) {
    double v = 0;
    if (auto* n = dynamic_cast<TSLNumber*>(O))
        v = n->GetDoubleValue();
    else if (auto* s = dynamic_cast<TSLString*>(O)) {
        const MyAnsiString text(s->GetStringValue());
        char* end = nullptr;
        v = std::strtod(text.c_str(), &end);
        // strtod stops at the first character it cannot use, so the whole text has to be consumed:
        // "1.5" passes, "1.5 bar" does not. The empty text needs its own test, since there the end
        // pointer equals the end of the text although nothing was read.
        if (text.empty() || end != text.c_str() + text.size())
            return std::nullopt;
    } else
        return std::nullopt;
    // strtod also accepts texts such as "inf" and "nan"; they end here, so callers can compare the
    // result with limits without thinking of them.
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

void PutReal(TSLDictionary* D, const char* Name, double Value) {
    Replace(D, Name, MakeRef<TSLDouble>(Value).Get());
}

// The allowed values of the kinds that the program's own files give.
struct TViewSettingChoices {
    std::vector<MyAnsiString> Languages; // empty: not checked
    std::vector<MyAnsiString> TimeUnits; // empty: not checked
};

MyAnsiString QuotedList(const std::vector<MyAnsiString>& Items) {
    MyAnsiString list;
    for (const MyAnsiString& a : Items)
        list += MyAnsiString(list.empty() ? "" : ", ") + "'" + a + "'";
    return list;
}

bool IsLoginPort(const MyAnsiString& Name) {
    if (Name == "CAN" || Name == "ETH" || Name == "OQP1" || Name == "OQP2")
        return true;
    // "COM1" to "COM256" as the login dialog names them.
    if (Name.size() < 4 || Name.compare(0, 3, "COM") != 0 || Name[3] == '0')
        return false;
    // With at most three characters, all of them digits, std::stoi below can neither throw nor
    // overflow. "COM12" gives 12 and passes, "COM257" reaches the range test and fails there, and
    // "COM01" has already failed on its leading zero.
    const MyAnsiString digits = Name.substr(3);
    if (digits.size() > 3 || digits.find_first_not_of("0123456789") != MyAnsiString::npos)
        return false;
    const int n = std::stoi(digits);
    return n >= 1 && n <= 256;
}

// Tells, into Notes, every key of D that Keys does not name and every value
// that is none of its key's allowed ones; such a value is replaced by its
// key's default, which the readers then take. Path names the dictionaries
// above D inside the section.
void CheckSettingKeys(std::vector<MyAnsiString>& Notes, const char* Section, const MyAnsiString& Path,
                      TSLDictionary* D, std::span<const TViewSettingKey> Keys, const TViewSettingChoices& Choices) {
    // Names the place of a nested key in the messages, as in " in 'A\B'"; for a key directly in
    // the section it stays empty and the sentence closes up.
    const MyAnsiString in = Path.empty() ? MyAnsiString() : " in '" + Path + "'";
    // Unknown keys are only told and stay in D, so a later write of the section carries them along
    // unchanged.
    for (int i = 0; i < D->GetCount(); ++i) {
        const MyAnsiString name = D->GetNameAtIndex(i);
        if (std::none_of(Keys.begin(), Keys.end(), [&name](const TViewSettingKey& K) { return name == K.Name; }))
            Notes.push_back(MyAnsiString("The view settings' section '") + Section + "' holds the unknown key '" +
                            name + "'" + in +
                            "; it is not read (a setting whose key is misspelt keeps its default)");
    }
    for (const TViewSettingKey& key : Keys) {
        TSLObject* o = D->FindObjWithName(key.Name);
        if (!o)
            continue;
        // Put together before the switch, because the branches replace the entry that o points to
        // and the message has to show the value as it was found.
        const MyAnsiString said = MyAnsiString("In the view settings' section '") + Section + "' the key '" +
            key.Name + "'" + in + " holds " + ValueText(o) + ", which is ";
        switch (key.Kind) {
        // Values of this kind pass without a test or a note.
        case TViewSettingKind::Own:
            break;
        case TViewSettingKind::Text:
            if (!dynamic_cast<TSLString*>(o) && !dynamic_cast<TSLIdent*>(o)) {
                Notes.push_back(said + "no text; '" + key.DefaultText + "' is used");
                PutStr(D, key.Name, key.DefaultText);
            }
            break;
        case TViewSettingKind::Choice:
        case TViewSettingKind::Flag: {
            std::vector<const char*> allowed(key.Allowed.begin(), key.Allowed.end());
            // A flag may be a boolean of the notation or one of two texts, and the key's own
            // Allowed list plays no part for it. The comparison below is exact, so the text "true"
            // is told and replaced by the default.
            if (key.Kind == TViewSettingKind::Flag) {
                if (dynamic_cast<TSLBoolean*>(o))
                    break;
                allowed = {"TRUE", "FALSE"};
            }
            // A value that is no text leaves v empty. The separate type test in the condition
            // below keeps it from matching an empty text in the allowed list.
            const MyAnsiString v = dynamic_cast<TSLString*>(o) ? StrOf(o) : MyAnsiString();
            if (dynamic_cast<TSLString*>(o) &&
                std::any_of(allowed.begin(), allowed.end(), [&v](const char* A) { return v == A; }))
                break;
            MyAnsiString list;
            for (const char* a : allowed)
                list += MyAnsiString(list.empty() ? "" : ", ") + "'" + a + "'";
            Notes.push_back(said + "none of " + list + "; '" + key.DefaultText + "' is used");
            PutStr(D, key.Name, key.DefaultText);
            break;
        }
        case TViewSettingKind::Integer: {
            // A boolean counts as no number here, whatever IntOf would make of it.
            const std::optional<int64_t> v = dynamic_cast<TSLBoolean*>(o) ? std::nullopt : IntOf(o);
            if (!v)
                Notes.push_back(said + "no number; " + std::to_string(key.DefaultInt) + " is used");
            else if (*v < key.Min || *v > key.Max)
                Notes.push_back(said + "outside " + std::to_string(key.Min) + " to " + std::to_string(key.Max) + "; " +
                                std::to_string(key.DefaultInt) + " is used");
            else {
                // A number written as a text counts; every reader takes it
                // as a number.
                if (!dynamic_cast<TSLLongint*>(o))
                    PutInt(D, key.Name, *v);
                break;
            }
            // Only the two failing branches get here, since a good value has left the switch
            // above. With limits 1 to 127, for example, 127 stays and 128 is replaced by
            // DefaultInt.
            PutInt(D, key.Name, key.DefaultInt);
            break;
        }
        case TViewSettingKind::Real:
        case TViewSettingKind::PositiveReal:
            if (const std::optional<double> v = RealOf(o)) {
                // Zero is refused along with the negative values. The note gives the default in
                // the general number format.
                if (key.Kind == TViewSettingKind::PositiveReal && !(*v > 0)) {
                    Notes.push_back(said + "not above 0; " + SLFloatToStrGeneral(key.DefaultReal) + " is used");
                    PutReal(D, key.Name, key.DefaultReal);
                    break;
                }
                // A text that reads as a number is stored as a real, so that readers find a
                // number. Whole numbers already are numbers and stay as they are.
                if (!dynamic_cast<TSLNumber*>(o))
                    PutReal(D, key.Name, *v);
                break;
            }
            Notes.push_back(said + "no number; " + SLFloatToStrGeneral(key.DefaultReal) + " is used");
            PutReal(D, key.Name, key.DefaultReal);
            break;
        case TViewSettingKind::Language: {
            const auto* text = dynamic_cast<TSLString*>(o);
            const MyAnsiString v = text ? MyAnsiString(text->GetStringValue()) : MyAnsiString();
            // Without a known list of languages nothing is checked. With one, the empty text
            // passes as well as a listed name, while a value that is no text is refused.
            if (Choices.Languages.empty() || (text && (v.empty() || std::find(Choices.Languages.begin(), Choices.Languages.end(), v) != Choices.Languages.end())))
                break;
            Notes.push_back(said + "none of the program's languages " + QuotedList(Choices.Languages) +
                            "; the language is asked for when the first window opens (until then, and without "
                            "a window, the texts are English)");
            PutStr(D, key.Name, key.DefaultText);
            break;
        }
        case TViewSettingKind::Port:
            if (const auto* text = dynamic_cast<TSLString*>(o); text && IsLoginPort(MyAnsiString(text->GetStringValue())))
                break;
            Notes.push_back(said + "no port of the login dialog (COM1 to COM256, OQP1, OQP2, CAN, ETH); '" +
                            key.DefaultText + "' is used");
            PutStr(D, key.Name, key.DefaultText);
            break;
        case TViewSettingKind::TimeUnit: {
            const auto* text = dynamic_cast<TSLString*>(o);
            const MyAnsiString v = text ? MyAnsiString(text->GetStringValue()) : MyAnsiString();
            // The units are compared with Cp1252SameText and not byte for byte as the languages
            // are. An empty list, as when the catalogue cannot be read, lets any value pass.
            if (Choices.TimeUnits.empty() ||
                (text && std::any_of(Choices.TimeUnits.begin(), Choices.TimeUnits.end(), [&v](const MyAnsiString& U) { return Cp1252SameText(U, v); })))
                break;
            Notes.push_back(said + "none of the time units " + QuotedList(Choices.TimeUnits) + "; '" +
                            key.DefaultText + "' is used");
            PutStr(D, key.Name, key.DefaultText);
            break;
        }
        case TViewSettingKind::Dictionary:
            if (auto* sub = dynamic_cast<TSLDictionary*>(o)) {
                // A key without a key list of its own has free content, which is not looked into.
                // Otherwise the same check runs one level deeper with the path extended: key "B"
                // below path "A" is told as "A\B".
                if (!key.Keys.empty())
                    CheckSettingKeys(Notes, Section, Path.empty() ? MyAnsiString(key.Name) : Path + "\\" + key.Name,
                                     sub, key.Keys, Choices);
            } else {
                Notes.push_back(said + "no dictionary; an empty one is used");
                // The empty dictionary lets readers go on as if the entry had been there without
                // any keys.
                Replace(D, key.Name, MakeRef<TSLDictionary>().Get());
            }
            break;
        case TViewSettingKind::Dictionaries:
            // Each element's keys; what is no array of dictionaries is left
            // to the reader, which tells it.
            if (auto* arr = dynamic_cast<TSLArray*>(o); arr && !key.Keys.empty()) {
                const MyAnsiString at = Path.empty() ? MyAnsiString(key.Name) : Path + "\\" + key.Name;
                // Elements are numbered from 1 in the messages, so the first one of "A" is told as
                // "A\1". Elements that are no dictionaries are passed over.
                for (int e = 0; e < arr->GetCount(); ++e)
                    if (auto* sub = dynamic_cast<TSLDictionary*>(arr->GetObjAtIndex(e)))
                        CheckSettingKeys(Notes, Section, at + "\\" + std::to_string(e + 1), sub, key.Keys, Choices);
            }
            break;
        }
    }
}

fs::path RealDir(const MyAnsiString& Stored) {
    return StoredPathToRealPath(Stored);
}

// The result ends in a backslash, also for an empty path. Callers depend on it, because they
// append file and folder names directly, as ViewConfigFile does.
MyAnsiString StoredDir(const fs::path& Real) {
    MyAnsiString s = RealPathToStored(Real);
    if (s.empty() || s.back() != '\\')
        s += '\\';
    return s;
}

// A failure is logged and the start goes on without the folder. A folder that exists already is no
// error for create_directories.
void EnsureDir(const fs::path& P) {
    std::error_code ec;
    fs::create_directories(P, ec);
    if (ec)
        LogWarning("Could not create the folder '" + P.string() + "': " + ec.message());
}

// The defaults of a section that the file lacks.
TRef<TSLDictionary> DefaultSection(int Index) {
    auto d = MakeRef<TSLDictionary>();
    // The login and CAN settings with every key; the others get theirs
    // when the start takes them, or have none.
    if (Index == 1 || Index == 3) {
        // Any kind other than Integer gets DefaultText. A key in these two sections whose default
        // lies in another field, such as DefaultReal, would need a branch of its own.
        for (const TViewSettingKey& key : ViewSettingSections[Index].Keys) {
            if (key.Kind == TViewSettingKind::Integer)
                PutInt(d.Get(), key.Name, key.DefaultInt);
            else
                PutStr(d.Get(), key.Name, key.DefaultText);
        }
    } else if (Index == 4) {
        // The oscilloscope's section starts with an empty dictionary of default settings, the
        // entry that WriteSettingsAtClose later replaces.
        d->SetObjWithName(ViewKeys::DefaultSettings.Name, MakeRef<TSLDictionary>().Get());
    }
    return d;
}

// The time units of the unit catalogue, which the oscilloscope offers;
// empty when it cannot be read (its reading at the composition root tells
// why).
std::vector<MyAnsiString> CatalogueTimeUnits() {
    std::vector<MyAnsiString> names;
    try {
        TStorageManager* m = StorageManager();
        if (!m)
            return names;
        TRef<TSLStorageObject> o = m->GetObject(UnitsFileName, saRead);
        o->Read();
        TRef<TSLObject> data = o->GetData();
        auto* dict = dynamic_cast<TSLDictionary*>(data.Get());
        if (!dict)
            return names;
        // A local manager takes the catalogue, so the program's own UnitManager() keeps its state
        // while the names are collected.
        TUnitManager catalogue;
        catalogue.LoadFromDictionary(*dict);
        if (const TBaseUnit* time = catalogue.GetBaseUnitWithName("Time"))
            for (int i = 0; i < time->GetCount(); ++i)
                if (!time->GetUnitAtIndex(i).Name().empty())
                    names.push_back(time->GetUnitAtIndex(i).Name());
    } catch (const std::exception&) {
        // Names gathered before the error are dropped. A partial list would make the check refuse
        // valid units, while an empty one switches the check off.
        names.clear();
    }
    return names;
}

// Only a regular file counts; a folder of that name does not. The error code form makes a failed
// query give false instead of an exception.
bool FileExists(const MyAnsiString& Stored) {
    std::error_code ec;
    return fs::is_regular_file(StoredPathToRealPath(Stored), ec);
}

} // namespace

// Climbs from the file's folder towards the root and gives the nearest folder that still exists.
// If the last folder of the path was deleted, its parent is the answer; if none exists, the result
// is empty.
MyAnsiString RememberedFolder(const MyAnsiString& FileName) {
    MyAnsiString dir = FolderPart(FileName);
    while (!dir.empty()) {
        std::error_code ec;
        try {
            if (fs::is_directory(RealDir(dir), ec))
                return dir;
        } catch (const std::exception&) {
            return {}; // a name no real path stands for
        }
        // The last character is cut before the next step, so the text gets shorter in each round
        // and the loop comes to an end.
        dir = FolderPart(std::string_view(dir).substr(0, dir.size() - 1));
    }
    return {};
}

// ------------------------------------------------------------------ vendor information

MyAnsiString TShellSettings::CompanyInfoStr(const MyAnsiString& Name) const {
    return CompanyInfo ? StrOf(CompanyInfo->FindObjWithName(Name)) : MyAnsiString();
}

MyAnsiString TShellSettings::ProductInfoStr(const MyAnsiString& Name) const {
    return ProductInfo ? StrOf(ProductInfo->FindObjWithName(Name)) : MyAnsiString();
}

// -1 stands for an unknown number, whether the dictionary, the key or a readable value is lacking.
// CreateDataFolders uses the same -1 for its version fields.
int32_t TShellSettings::ProductInfoInt(const MyAnsiString& Name) const {
    if (!ProductInfo)
        return -1;
    const auto v = IntOf(ProductInfo->FindObjWithName(Name));
    return v ? static_cast<int32_t>(*v) : -1;
}

// Unlike ProductInfoInt, an unknown number is 0 here.
int32_t TShellSettings::CompanyID() const {
    if (!CompanyInfo)
        return 0;
    const auto v = IntOf(CompanyInfo->FindObjWithName("CompanyID"));
    return v ? static_cast<int32_t>(*v) : 0;
}

int TShellSettings::NumberOfContacts() const {
    auto* a = CompanyInfo ? dynamic_cast<TSLArray*>(CompanyInfo->FindObjWithName("Contacts")) : nullptr;
    return a ? a->GetCount() : 0;
}

// Null covers an index outside 0 to NumberOfContacts() - 1 as well as an element that is no array,
// so a valid index alone does not guarantee a result.
TSLArray* TShellSettings::Contact(int Index) const {
    auto* a = CompanyInfo ? dynamic_cast<TSLArray*>(CompanyInfo->FindObjWithName("Contacts")) : nullptr;
    if (!a || Index < 0 || Index >= a->GetCount())
        return nullptr;
    return dynamic_cast<TSLArray*>(a->GetObjAtIndex(Index));
}

TSLArray* TShellSettings::InfoSysLangArr() const {
    return ViewInfo ? dynamic_cast<TSLArray*>(ViewInfo->FindObjWithName("InfoSystemLanguages")) : nullptr;
}

// An element that is neither text nor number becomes "" and is not skipped, so the positions match
// those of the array. CheckViewSettings takes this list as the allowed languages.
std::vector<MyAnsiString> TShellSettings::InfoSysLanguages() const {
    std::vector<MyAnsiString> out;
    if (TSLArray* a = InfoSysLangArr())
        for (int i = 0; i < a->GetCount(); ++i)
            out.push_back(StrOf(a->GetObjAtIndex(i)));
    return out;
}

std::optional<fs::path> TShellSettings::IconFile() const {
    if (!ViewInfo)
        return std::nullopt;
    TSLObject* o = ViewInfo->FindObjWithName("IconFile");
    const MyAnsiString name = StrOf(o);
    if (name.empty())
        return std::nullopt;
    const fs::path given = StoredPathToRealPath(name);
    // A relative name is looked up below WorkDir and not in the process's current folder; an
    // absolute one is taken as it stands.
    const fs::path file = given.is_absolute() ? given : StoredPathToRealPath(WorkDir) / given;
    std::error_code ec;
    if (fs::is_regular_file(file, ec))
        return file;
    LogWarning("The program's icon '" + DisplayPath(RealPathToStored(file)) +
               "' (ViewInfo, IconFile) does not exist; the program shows the default icon");
    return std::nullopt;
}

// ViewConfigDir already ends in a backslash, as StoredDir gives it, so it has to be set by
// CreateDataFolders before this name means anything.
MyAnsiString TShellSettings::ViewConfigFile() const {
    return ViewConfigDir + "ViewConfig.ini";
}

// Has the same file name as the user's settings but lies in WorkDir, which must end in a separator
// too. The template is read as a fallback and is not written to here.
MyAnsiString TShellSettings::TemplateFile() const {
    return WorkDir + "ViewConfig.ini";
}

// ------------------------------------------------------------------ reading

void ReadProgramConfiguration(TShellSettings& S, const MyAnsiString& IniName, bool Named) {
    const MyAnsiString folder = "archive://Archives\\Config\\";
    const MyAnsiString name = folder + IniName;
    // A configuration named on the command line that is not there is the
    // name's fault, not the installation's.
    TStorageManager* storage = StorageManager();
    if (Named && storage && !storage->ObjectExists(name)) {
        MyAnsiString text = "The program configuration '" + IniName +
            "' given by -INIFile is not among the program's configurations (Archives/Config)";
        const MyAnsiString ini = IniName + ".ini";
        // The hint appears only when the name came without an extension and the name with ".ini"
        // exists: -INIFile:Service is answered with -INIFile:Service.ini if that one is there.
        if (ExtensionPart(IniName).empty() && storage->ObjectExists(folder + ini))
            text += "; did you mean -INIFile:" + ini + "?";
        throw EShellStartError(text);
    }
    try {
        // Without this configuration there is no start, so any failure becomes an
        // EShellStartError. The text blames the installation only when the user did not name the
        // configuration.
        ProgramRegistry().ReadFromFile(name);
    } catch (const std::exception& E) {
        throw EShellStartError("The program configuration '" + IniName + "' could not be read" +
                               (Named ? MyAnsiString(": ") : MyAnsiString("; the installation is incomplete: ")) +
                               E.what());
    }
    TSLDictionary* root = ProgramRegistry().GetRegData();
    // Either entry may stay null when the configuration lacks it, and the methods that read
    // ViewInfo test for that.
    S.ViewInfo = SubDict(root, "ViewInfo");
    S.AutoLogin = SubDict(root, "AUTOLOGIN");
}

// A failed reading only costs the product details: it is logged and the start continues, in
// contrast to the program configuration.
void ReadVendorInfo(TShellSettings& S) {
    try {
        CompanyRegistry().ReadFromFile("archive://Archives\\Config\\VendorInfo.stx");
    } catch (const std::exception& E) {
        LogWarning(MyAnsiString("The vendor information could not be read; product information stays empty: ") +
                   E.what());
    }
    TSLDictionary* root = CompanyRegistry().GetRegData();
    S.CompanyInfo = SubDict(root, "CompanyInfos");
    S.ProductInfo = SubDict(root, "ProductInfos");
    // Empty dictionaries take the place of absent ones, so later queries find no keys and give
    // their fallback values.
    if (!S.CompanyInfo)
        S.CompanyInfo = MakeRef<TSLDictionary>();
    if (!S.ProductInfo)
        S.ProductInfo = MakeRef<TSLDictionary>();
}

// An empty variable counts as unset, as the XDG rules ask. With HOME as /home/u the result is
// /home/u/.local/share, and without HOME it lies below /tmp.
fs::path XdgDataHome() {
    if (const char* v = std::getenv("XDG_DATA_HOME"); v && *v)
        return v;
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/tmp") / ".local" / "share";
}

fs::path XdgConfigHome() {
    if (const char* v = std::getenv("XDG_CONFIG_HOME"); v && *v)
        return v;
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/tmp") / ".config";
}

void CreateDataFolders(TShellSettings& S, const fs::path& DataHome, const fs::path& ConfigHome) {
    // Values of an earlier call must not survive when the vendor information names no program, so
    // all are reset first. The version and sub version stay at -1 in this function.
    S.ProductVersion = S.ProductSubVersion = S.ProductBuildDate = -1;
    S.ProductName.clear();
    const MyAnsiString program = S.ProductInfoStr("ProgramName");
    if (!program.empty()) {
        const MyAnsiString caption = S.ProductInfoStr("ProgramVersionCaption");
        // "Tool" with the caption "V4" gives "Tool - V4"; without a caption the program name
        // stands alone. The result also becomes the folder name below, so a new caption leads to
        // new data and settings folders.
        S.ProductName = caption.empty() ? program : program + " - " + caption;
        S.ProductBuildDate = S.ProductInfoInt("ProgramBuildDate");
    }
    fs::path data = DataHome / "Velkor";
    fs::path config = ConfigHome / "Velkor";
    if (!S.ProductName.empty()) {
        // Only the last component of the converted name is used, so a separator in the product
        // name cannot add more than one folder level.
        data /= StoredPathToRealPath(S.ProductName, "/").filename();
        config /= StoredPathToRealPath(S.ProductName, "/").filename();
    }
    EnsureDir(data);
    S.AppDataDir = StoredDir(data);
    // The settings folder is only named here; WriteSection creates it once there is something to
    // write.
    S.ViewConfigDir = StoredDir(config);
    S.InfoFileName = S.AppDataDir + "velkorovra4releaseinfo.txt";
    std::error_code ec;
    if (!fs::is_directory(data / "DOC" / "RefDoc", ec))
        EnsureDir(data / "DOC" / "RefDoc");
    if (!fs::is_directory(data / "Configurations" / "VKC", ec))
        EnsureDir(data / "Configurations" / "VKC");
    if (!fs::is_directory(data / "Configurations" / "VKW", ec))
        EnsureDir(data / "Configurations" / "VKW");
    S.OfflineConfigDir = S.AppDataDir + "Configurations\\VKC\\";
    // These are starting values for the file dialogs. TakeViewConfig replaces them by the folders
    // remembered in the view settings when those exist.
    S.OpenSaveConfigDir = S.OfflineConfigDir;
    S.OpenSaveWorkspaceDir = S.AppDataDir + "Configurations\\VKW\\";
}

void ReadViewConfig(TShellSettings& S) {
    const MyAnsiString user = S.ViewConfigFile();
    // The user's own file wins; before the first save there is none and the template supplies the
    // values.
    const MyAnsiString first = FileExists(user) ? user : S.TemplateFile();
    // Each section's registry holds the whole file: it is read once, the
    // others take copies of what it holds.
    auto readAll = [](const MyAnsiString& File) {
        TProgramRegistry& first = SectionRegistry(0);
        first.ReadFromFile(File);
        TSLDictionary* read = first.GetRegData();
        for (int i = 1; i < 5; ++i) {
            TSLDictionary* d = SectionRegistry(i).GetRegData();
            // Emptied first, so that after a failed file nothing of it mixes with the template
            // read next. The entries are copied and not shared, so a change in one section's
            // registry leaves the other registries alone.
            d->Clear();
            for (int n = 0; n < read->GetCount(); ++n)
                d->SetObjWithName(read->GetNameAtIndex(n), read->GetObjAtIndex(n)->CopyRef().Get());
        }
    };
    // Set before the reading, so it names the file that was tried last even if that attempt fails.
    S.ViewConfigRead = first;
    try {
        readAll(first);
        // A file that holds none of the sections (empty, zeroed, another
        // kind of file) is as good as unreadable: nothing of it is taken.
        if (!HasAnySection(SectionRegistry(0).GetRegData()))
            throw Exception("it holds none of the settings sections; it is empty or another kind of file");
    } catch (const std::exception& E) {
        MyAnsiString text = "The view settings '" + DisplayPath(first) + "' could not be read (" + E.what() +
            "); the program folder's template is used";
        // The next close writes the file anew: what it held is kept beside
        // it for whoever wants to look at it or take something back.
        if (first == user) {
            std::error_code ec;
            const fs::path real = StoredPathToRealPath(user);
            // The copy is named by adding to the full file name: ViewConfig.ini becomes
            // ViewConfig.ini.broken. An earlier copy is overwritten, so only the latest one is
            // kept, and a failure to copy is told in the message without stopping the start.
            fs::path copy = real;
            copy += ".broken";
            fs::copy_file(real, copy, fs::copy_options::overwrite_existing, ec);
            text += ec ? MyAnsiString("; it could not be kept (") + ec.message() + ")"
                       : "; the file is kept as '" + DisplayPath(user) + ".broken'";
        }
        LogWarning(text);
        // The user learns that the settings were not taken, which file is
        // broken and where (the reader's text names the line).
        MessageDlg(text, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
        try {
            S.ViewConfigRead = S.TemplateFile();
            readAll(S.TemplateFile());
        } catch (const std::exception& E2) {
            const MyAnsiString text2 = "The template of the view settings could not be read either (" +
                MyAnsiString(E2.what()) + "); defaults are used";
            LogWarning(text2);
            MessageDlg(text2, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
        }
    }
    // After this loop each section exists as a dictionary in its own registry, even if neither
    // file could be read. An entry of that name with another type is removed before the default
    // section is added.
    for (int i = 0; i < SectionCount; ++i) {
        TProgramRegistry& r = SectionRegistry(i);
        const char* name = ViewSettingSections[i].Name;
        if (!dynamic_cast<TSLDictionary*>(r.GetRegData()->FindObjWithName(name))) {
            LogWarning(MyAnsiString("The view settings have no section '") + name + "'; its defaults are used");
            if (r.GetRegData()->FindObjWithName(name))
                r.RemoveObject(name);
            r.AddObject(name, DefaultSection(i).Get());
        }
    }
    // The check needs the sections to be present and corrects them in place. It therefore stands
    // after the loop and before anything takes values from them.
    CheckViewSettings(S);
    S.OscilloscopeSettings = SubDict(OscilloscopeSettingsRegistry().GetRegData(), "OscilloscopeSettings");
    S.ViewConfig = SubDict(ViewConfigRegistry().GetRegData(), "ViewConfig");
}

void CheckViewSettings(TShellSettings& S) {
    // Starts the notes afresh. TakeViewConfig appends its own later, so checking again after it
    // would drop those.
    S.SettingsNotes.clear();
    // Time units already in S are preferred; the catalogue is read only when there are none.
    const TViewSettingChoices choices{S.InfoSysLanguages(), S.TimeUnits.empty() ? CatalogueTimeUnits() : S.TimeUnits};
    // A section or key whose name was mangled is not read: its settings fall
    // back to their defaults, which the user learns here, as of a value that
    // is none of the allowed ones.
    TSLDictionary* file = SectionRegistry(0).GetRegData();
    // Registry 0 holds the whole file, so one pass over it finds every section name that is not
    // known.
    for (int i = 0; i < file->GetCount(); ++i) {
        const MyAnsiString name = file->GetNameAtIndex(i);
        if (std::none_of(std::begin(ViewSettingSections), std::end(ViewSettingSections),
                         [&name](const TViewSettingSection& Section) { return name == Section.Name; }))
            S.SettingsNotes.push_back("The view settings hold the unknown section '" + name +
                                      "'; it is not read (the settings of a misspelt section keep their defaults)");
    }
    for (int k = 0; k < SectionCount; ++k) {
        const TViewSettingSection& section = ViewSettingSections[k];
        // Each section is checked in its own registry, because the corrected values must land in
        // the copy that its readers use.
        TSLDictionary* d = SubDict(SectionRegistry(k).GetRegData(), section.Name);
        if (!d)
            continue;
        CheckSettingKeys(S.SettingsNotes, section.Name, {}, d, section.Keys, choices);
    }
    // The CAN driver keeps a bit rate of its own for a key it is not given:
    // it is given the settings' default instead, as for a wrong value.
    if (TSLDictionary* can = SubDict(CANDriverConfigRegistry().GetRegData(), "CANDriverConfig"))
        for (const TViewSettingKey& key : ViewKeys::CANDriverConfigKeys)
            if (!can->FindObjWithName(key.Name))
                PutInt(can, key.Name, key.DefaultInt);
    // Logged in one go, after all sections have added their notes, so each note appears once in
    // the log.
    for (const MyAnsiString& note : S.SettingsNotes)
        LogWarning(note);
}

// Needs S.ViewConfig as ReadViewConfig sets it, and the folders from CreateDataFolders as
// fallbacks.
void TakeViewConfig(TShellSettings& S) {
    TSLDictionary* v = S.ViewConfig.Get();
    S.InfoSysLang = TakeStr(v, ViewKeys::InfoSysLanguage);
    S.UPIDDispMode = TakeStr(v, ViewKeys::UPIDDispMode);
    S.RawDataDispMode = TakeStr(v, ViewKeys::RawDataDispMode);
    S.RelParFilterMode = TakeStr(v, ViewKeys::RelParFilterMode);
    // The metric system is set first, so it holds when the key is absent and also when
    // StrToUnitSystem throws on an unknown text, since the second call is then not reached.
    UnitManager().SetUnitSystem(usMetric);
    if (TSLObject* o = v->FindObjWithName(ViewKeys::UnitSystem.Name)) {
        const MyAnsiString text = StrOf(o);
        try {
            UnitManager().SetUnitSystem(StrToUnitSystem(text));
        } catch (const std::exception& E) {
            S.SettingsNotes.push_back("Unknown unit system '" + text + "' in the view settings; the metric one is used (" +
                                      E.what() + ")");
            LogWarning(S.SettingsNotes.back());
        }
    }
    std::error_code ec;
    // A folder that is not there gives way to the program's own, and the
    // user hears which one the dialogs open instead.
    const auto missingFolder = [&S](const char* Key, const MyAnsiString& Dir, const MyAnsiString& Used) {
        S.SettingsNotes.push_back(MyAnsiString("In the view settings' section 'ViewConfig' the key '") + Key +
                                  "' holds '" + (Dir.empty() ? Dir : DisplayPath(Dir)) + "', which is no folder; '" + DisplayPath(Used) + "' is used");
        LogWarning(S.SettingsNotes.back());
    };
    if (TSLObject* o = v->FindObjWithName(ViewKeys::ConfigurationDir.Name)) {
        const MyAnsiString dir = StrOf(o);
        if (!dir.empty() && fs::is_directory(RealDir(dir), ec)) {
            S.OpenSaveConfigDir = dir;
        } else {
            // The stored key keeps the folder that was not found. At the close it differs from
            // OpenSaveConfigDir, so the folder in use is written in its place.
            S.OpenSaveConfigDir = S.OfflineConfigDir;
            missingFolder(ViewKeys::ConfigurationDir.Name, dir, S.OpenSaveConfigDir);
        }
    } else {
        // The program's own folder is entered for an absent key, so the comparison at the close
        // sees no change as long as the user picks no other.
        PutStr(v, ViewKeys::ConfigurationDir.Name, S.OpenSaveConfigDir);
    }
    if (TSLObject* o = v->FindObjWithName(ViewKeys::WorkspaceDir.Name)) {
        const MyAnsiString dir = StrOf(o);
        // When the folder is not there, OpenSaveWorkspaceDir just keeps the value from
        // CreateDataFolders, so no assignment is needed in the other branch.
        if (!dir.empty() && fs::is_directory(RealDir(dir), ec))
            S.OpenSaveWorkspaceDir = dir;
        else
            missingFolder(ViewKeys::WorkspaceDir.Name, dir, S.OpenSaveWorkspaceDir);
    } else {
        PutStr(v, ViewKeys::WorkspaceDir.Name, S.OpenSaveWorkspaceDir);
    }
    S.AutoCheckForUpdates = TakeInt(v, ViewKeys::CheckForUpdates);
    S.LicenseValue = TakeInt(v, ViewKeys::LICOK);
    S.ExitProgramWarning = TakeInt(v, ViewKeys::ExitWarning);
}

// ------------------------------------------------------------------ writing

namespace {

// The file's current content with Section replaced by Dict, written whole
// in place of the old file.
void WriteSection(const TShellSettings& S, const char* Section, TSLDictionary* Dict) {
    // The file is read afresh instead of being written from the registries, so sections other than
    // the given one keep what the file holds at this moment, including those written just before
    // in the same close.
    const MyAnsiString user = S.ViewConfigFile();
    const fs::path real = StoredPathToRealPath(user);
    // Two registries are used so that whatever a failed reading left in the first cannot get into
    // a file built on the template.
    TProgramRegistry stored, fromTemplate;
    const bool exists = FileExists(user);
    bool usable = false;
    if (exists) {
        try {
            stored.ReadFromFile(user);
            usable = HasAnySection(stored.GetRegData());
        } catch (const std::exception& E) {
            LogWarning("The view settings could not be read before writing: " + MyAnsiString(E.what()));
        }
    }
    // A file that holds none of the sections (the start used the template
    // instead, and kept the file as .broken) is rebuilt on the template, so
    // that the sections not written now are not lost.
    if (!usable && FileExists(S.TemplateFile())) {
        try {
            fromTemplate.ReadFromFile(S.TemplateFile());
        } catch (const std::exception& E) {
            // Then the file is rebuilt from the sections written now.
            LogWarning("The template of the view settings could not be read before writing: " +
                       MyAnsiString(E.what()));
        }
    }
    // If neither file was usable, fromTemplate is empty and the new file holds just this section.
    // The next section written then finds a usable file and is added to it.
    TProgramRegistry& content = usable ? stored : fromTemplate;
    if (content.GetRegData()->FindObjWithName(Section))
        content.RemoveObject(Section);
    content.AddObject(Section, Dict);

    std::error_code ec;
    fs::create_directories(real.parent_path(), ec);
    // The exception text becomes the reason in the failure list, which is why it is worded to
    // follow the file's name.
    if (ec)
        throw Exception("its folder could not be created: " + ec.message());
    if (exists) {
        // A write-protected file gets the owner's write bit added while its other rights stay. An
        // error here is not reported; whether the file can be written shows in WriteToFile below.
        const fs::perms p = fs::status(real, ec).permissions();
        if (!ec && (p & fs::perms::owner_write) == fs::perms::none)
            fs::permissions(real, fs::perms::owner_write, fs::perm_options::add, ec);
    }
    // The write itself replaces the file in one step (a temporary beside it,
    // renamed over it), so a kill leaves the old settings whole. A staging
    // file left by an older version goes.
    fs::remove(real.parent_path() / (real.filename().string() + "." + Section + ".tmp"), ec);
    content.WriteToFile(RealPathToStored(real));
}

// Gives a deep enough copy to change entries without touching the settings in use, and an empty
// dictionary for null, so callers can set keys in either case.
TRef<TSLDictionary> CopyOf(TSLDictionary* D) {
    if (!D)
        return MakeRef<TSLDictionary>();
    TRef<TSLObject> c = D->CopyRef();
    return TRef<TSLDictionary>(dynamic_cast<TSLDictionary*>(c.Get()));
}

// Sets Name to Value when it differs; true when it did.
bool SetStrChanged(TSLDictionary* D, const char* Name, const MyAnsiString& Value) {
    TSLObject* o = D->FindObjWithName(Name);
    // The type counts as well as the content: a number 5 in the file differs from the text "5",
    // although StrOf gives the same for both, and is then stored as text.
    if (o && dynamic_cast<TSLString*>(o) && StrOf(o) == Value)
        return false;
    PutStr(D, Name, Value);
    return true;
}

bool SetIntChanged(TSLDictionary* D, const char* Name, int64_t Value) {
    TSLObject* o = D->FindObjWithName(Name);
    // The counterpart for numbers: a text "5" differs from the number 5 and is replaced. An entry
    // without a whole number value gives no value in IntOf and so never equals Value.
    if (o && dynamic_cast<TSLNumber*>(o) && IntOf(o) == Value)
        return false;
    PutInt(D, Name, Value);
    return true;
}

} // namespace

std::vector<TSettingsWriteFailure> WriteSettingsAtClose(TShellSettings& S, const TCloseValues& Values) {
    std::vector<TSettingsWriteFailure> failed;
    // An error is caught per section, so one that fails does not keep the following ones from
    // being written. The caller gets each failed section with its reason in the result.
    auto write = [&](const char* Section, TSLDictionary* Dict) {
        try {
            WriteSection(S, Section, Dict);
        } catch (const std::exception& E) {
            LogError(MyAnsiString("The view settings' section '") + Section + "' could not be written to '" +
                     DisplayPath(S.ViewConfigFile()) + "': " + ExplainedText(E));
            failed.push_back({Section, ExplainedText(E)});
        }
    };

    // ViewConfig: every key that differs from the stored one.
    {
        // The changes go into a copy; S.ViewConfig keeps the values of the start, which the
        // comparison further down still needs.
        TRef<TSLDictionary> d = CopyOf(S.ViewConfig.Get());
        bool changed = false;
        // The results are joined with |= and not with ||, which would skip the remaining calls
        // after the first change and leave those keys with their old values.
        changed |= SetStrChanged(d.Get(), ViewKeys::UnitSystem.Name, UnitSystemToStr(UnitManager().GetUnitSystem()));
        changed |= SetStrChanged(d.Get(), ViewKeys::InfoSysLanguage.Name, S.InfoSysLang);
        changed |= SetStrChanged(d.Get(), ViewKeys::UPIDDispMode.Name, S.UPIDDispMode);
        changed |= SetStrChanged(d.Get(), ViewKeys::RawDataDispMode.Name, S.RawDataDispMode);
        changed |= SetStrChanged(d.Get(), ViewKeys::RelParFilterMode.Name, S.RelParFilterMode);
        changed |= SetStrChanged(d.Get(), ViewKeys::ConfigurationDir.Name, S.OpenSaveConfigDir);
        changed |= SetIntChanged(d.Get(), ViewKeys::CheckForUpdates.Name, S.AutoCheckForUpdates);
        changed |= SetStrChanged(d.Get(), ViewKeys::WorkspaceDir.Name, S.OpenSaveWorkspaceDir);
        changed |= SetIntChanged(d.Get(), ViewKeys::LICOK.Name, S.LicenseValue);
        changed |= SetIntChanged(d.Get(), ViewKeys::ExitWarning.Name, S.ExitProgramWarning);
        // A missing "UnitSystem" only counts when the unit system is not the
        // metric one that its absence stands for.
        if (changed && !HasKey(S.ViewConfig.Get(), ViewKeys::UnitSystem.Name) &&
            UnitManager().GetUnitSystem() == usMetric) {
            // The probe is the stored section plus the metric entry. If it encodes to the same
            // text as d, the added entry was the only difference and nothing is written; if, say,
            // the language changed too, the texts differ and the section is written with both.
            TRef<TSLDictionary> probe = CopyOf(S.ViewConfig.Get());
            PutStr(probe.Get(), ViewKeys::UnitSystem.Name, UnitSystemToStr(usMetric));
            changed = SLEncodeToString(probe.Get()) != SLEncodeToString(d.Get());
        }
        if (changed)
            write("ViewConfig", d.Get());
    }

    // OscilloscopeSettings: when the user changed the default settings.
    if (Values.OsciDefaults) {
        // The presence of OsciDefaults alone triggers the write, without comparing. Other keys of
        // the section are kept by starting from the stored one, and the new defaults are copied so
        // that the file's data does not share them.
        TRef<TSLDictionary> d = CopyOf(S.OscilloscopeSettings.Get());
        Replace(d.Get(), ViewKeys::DefaultSettings.Name, CopyOf(Values.OsciDefaults).Get());
        write("OscilloscopeSettings", d.Get());
    }

    // InstallConfig: when a script changed it.
    if (S.InstallConfigChangedByScript) {
        // Cleared before the write, so the flag tells nothing about its success; that is found in
        // the returned list.
        S.InstallConfigChangedByScript = false;
        write("InstallConfig", CopyOf(SubDict(InstallConfigRegistry().GetRegData(), "InstallConfig")).Get());
    }

    // LoginConfig: the login and adapter dialogs' choices.
    if (Values.Login) {
        // The comparison is with the login registry's section, which the start has filled with
        // defaults if the file had none. Unchanged choices therefore leave the file untouched.
        TRef<TSLDictionary> d = CopyOf(SubDict(LoginConfigRegistry().GetRegData(), "LoginConfig"));
        const TLoginConfigValues& v = *Values.Login;
        bool changed = false;
        changed |= SetIntChanged(d.Get(), ViewKeys::DevMACID.Name, v.DevMACID);
        changed |= SetStrChanged(d.Get(), ViewKeys::PortName.Name, v.PortName);
        changed |= SetStrChanged(d.Get(), ViewKeys::UserName.Name, v.UserName);
        changed |= SetIntChanged(d.Get(), ViewKeys::IPAddress.Name, v.IPAddress);
        changed |= SetStrChanged(d.Get(), ViewKeys::InterfaceName.Name, v.InterfaceName);
        changed |= SetIntChanged(d.Get(), ViewKeys::GroupSelEnabled.Name, v.GroupSelEnabled);
        changed |= SetIntChanged(d.Get(), ViewKeys::GroupNumber.Name, v.GroupNumber);
        // Stored as one of the two texts that the check of flags accepts, not as a boolean of the
        // notation.
        changed |= SetStrChanged(d.Get(), ViewKeys::ShowObjectInspector.Name, v.ShowObjectInspector ? "TRUE" : "FALSE");
        if (changed)
            write("LoginConfig", d.Get());
    }

    // CANDriverConfig: only with a CAN driver.
    if (Values.CAN) {
        // CheckViewSettings has entered a default for each CAN key that was absent, so only a
        // selection that differs from the one in use since the start causes a write.
        TRef<TSLDictionary> d = CopyOf(SubDict(CANDriverConfigRegistry().GetRegData(), "CANDriverConfig"));
        bool changed = false;
        changed |= SetIntChanged(d.Get(), ViewKeys::InterfaceSelection.Name, Values.CAN->InterfaceSelection);
        changed |= SetIntChanged(d.Get(), ViewKeys::BaudRateSelection.Name, Values.CAN->BaudRateSelection);
        changed |= SetIntChanged(d.Get(), ViewKeys::OvraMasterMACID.Name, Values.CAN->OvraMasterMACID);
        if (changed)
            write("CANDriverConfig", d.Get());
    }
    return failed;
}

MyAnsiString SettingsNotSavedText(const TShellSettings& S, const std::vector<TSettingsWriteFailure>& Failed) {
    MyAnsiString text = "The view settings could not be saved to '" + DisplayPath(S.ViewConfigFile()) + "'";
    // One reason for all sections (a full disk, a folder without rights) is
    // said once.
    const bool one = std::all_of(Failed.begin(), Failed.end(),
                                 [&Failed](const TSettingsWriteFailure& F) { return F.Reason == Failed.front().Reason; });
    // all_of is true for an empty list, so the test for emptiness is what keeps front() from being
    // called without an element.
    if (one && !Failed.empty()) {
        text += ": " + Failed.front().Reason + ". Not saved:";
        // Two sections failing for the same reason read as ": disk full. Not saved: ViewConfig,
        // LoginConfig".
        for (std::size_t i = 0; i < Failed.size(); ++i)
            text += (i == 0 ? " " : ", ") + Failed[i].Section;
        return text;
    }
    text += ":";
    // With differing reasons each section gets a line of its own, as in "LoginConfig: disk full".
    for (const TSettingsWriteFailure& f : Failed)
        text += "\r\n" + f.Section + ": " + f.Reason;
    return text;
}

} // namespace vo
