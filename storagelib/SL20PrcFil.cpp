/*
 * Carries out the script words for files, folders, date and time, message boxes and stored
 * objects. An Execute method takes its operands from the context's stack, where depth 0 is the
 * top, and pushes a result if the word has one. Script paths are stored names, mapped to real
 * paths before a system call; names read from disk are converted back. Some words report failure
 * as a Boolean through BoolOnPath, others throw EInOutError. The date words share one formatter,
 * one settings object and a replaceable clock, while the storage words go through the global
 * storage manager.
 */
#include "storagelib/SL20PrcFil.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "kernel/UserPrompt.h"
#include "platform/Cp1252.h"
#include "platform/FileNames.h"
#include "storagelib/CtxIntf.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Sto.h"
#include "storagelib/SL20Stu.h"

namespace vo {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- errors

namespace {

std::string InOutErrorText(int32_t Code) {
    switch (Code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 101: return "Disk full";
    default: return "I/O error " + std::to_string(Code);
    }
}

} // namespace

// The base class is built before ErrorCode is set, so the text is made from the parameter and not
// from the member.
EInOutError::EInOutError(int32_t AErrorCode) : Exception(InOutErrorText(AErrorCode)), ErrorCode(AErrorCode) {}

// Folds related errno values into one code, which then selects the text: ENOENT becomes 2, "File
// not found", and EACCES, EPERM and EROFS all become 5, "File access denied".
EInOutError SLInOutErrorFromErrno(int Errno) {
    switch (Errno) {
    case ENOENT: return EInOutError(2);
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL: return EInOutError(3);
    case EMFILE:
    case ENFILE: return EInOutError(4);
    case EACCES:
    case EPERM:
    case EROFS: return EInOutError(5);
    case ENOSPC: return EInOutError(101);
    default: return EInOutError(Errno);
    }
}

// ---------------------------------------------------------------- paths and attributes

namespace {

// The real path of a stored name; false for a name the mapping refuses.
bool MapPath(const MyAnsiString& Stored, fs::path& Real) {
    // The mapping reports a refused name by throwing Exception, which becomes false here with Real
    // left as it was. Exceptions of other types pass through to the caller.
    try {
        Real = StoredPathToRealPath(Stored);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// With the error_code overload, a missing path or a failed lookup gives false and does not throw.
// Links are followed, so a link to a folder counts as a folder.
bool IsDirectory(const fs::path& P) {
    std::error_code ec;
    return fs::is_directory(P, ec);
}

// Exists as anything but a directory (links followed).
bool IsFile(const fs::path& P) {
    std::error_code ec;
    // A dangling link has no target to describe, so it gives false here, while Occupied gives true
    // for it.
    const fs::file_status st = fs::status(P, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

// Something (also a dangling link) is at P.
bool Occupied(const fs::path& P) {
    std::error_code ec;
    // symlink_status looks at the entry itself and not at its target; that is what makes a
    // dangling link count.
    const fs::file_status st = fs::symlink_status(P, ec);
    return !ec && fs::exists(st);
}

// ".profile" is hidden; "." fails the length test and ".." is excluded by name.
bool HiddenName(std::string_view Name) { return Name.size() > 1 && Name.front() == '.' && Name != ".."; }

// Exactly one of the directory, archive and system bits is set from the file type; read-only and
// hidden are added on top. The name is passed in because hidden depends on its leading dot and not
// on anything in the stat data.
int32_t AttrOfStat(const struct stat& St, std::string_view Name) {
    int32_t attr = 0;
    if (S_ISDIR(St.st_mode))
        attr |= faDirectory;
    else if (S_ISREG(St.st_mode))
        attr |= faArchive;
    else
        attr |= faSysFile;
    // Only the owner's write bit is examined, so the flag describes the file's mode and not
    // whether this process may write to it.
    if ((St.st_mode & S_IWUSR) == 0) attr |= faReadOnly;
    if (HiddenName(Name)) attr |= faHidden;
    return attr;
}

// stat of P, links followed; a dangling link is described by the link itself.
bool StatOf(const fs::path& P, struct stat& St, bool FollowLinks = true) {
    // When stat fails, control falls through to lstat, so false means that even the entry itself
    // could not be read.
    if (FollowLinks && ::stat(P.c_str(), &St) == 0) return true;
    return ::lstat(P.c_str(), &St) == 0;
}

std::tm LocalTimeOf(time_t T) {
    std::tm tm{};
    ::localtime_r(&T, &tm);
    return tm;
}

void Push(TSLContext* Context, const TRef<TSLObject>& Obj) { SLPushOperand(Context, Obj); }
void PushBool(TSLContext* Context, bool Value) { Push(Context, MakeRef<TSLBoolean>(Value)); }
// The words of this unit take and give names of files and folders, and texts
// a person reads: their letters code page 1252 lacks are kept
// (TSLString::GetKeptText, TSLString::TForm::Text).
void PushString(TSLContext* Context, const MyAnsiString& Value) {
    Push(Context, MakeRef<TSLString>(Value, TSLString::TForm::Text));
}

// A copy: the operand may be popped while the text is in use.
MyAnsiString StringAt(TSLContext* Context, int Depth) { return SLOperandAs<TSLString>(Context, Depth)->GetKeptText(); }

// A stored path operand is popped and Op(real path) decides the result; a
// path the mapping refuses gives false.
template <class Op>
void BoolOnPath(TSLContext* Context, Op Fn) {
    // The path is copied and its operand popped before Fn runs, so success, refusal and an
    // exception from Fn all leave the same stack: the path replaced by one Boolean.
    const MyAnsiString stored = StringAt(Context, 0);
    SLPopOperands(Context, 1);
    fs::path real;
    bool ok = false;
    if (MapPath(stored, real)) {
        try {
            ok = Fn(real);
        } catch (const std::exception&) {
            ok = false;
        }
    }
    PushBool(Context, ok);
}

MyAnsiString CurrentDirText() {
    std::error_code ec;
    const fs::path p = fs::current_path(ec);
    // The lookup can fail, for example when the current folder has been deleted; that is thrown as
    // an EInOutError and not returned as an empty path.
    if (ec) throw SLInOutErrorFromErrno(ec.value());
    return RealPathToStored(p);
}

} // namespace

// Returns -1 for a refused name or a failed stat, a dangling link included, since there is no
// lstat fallback here. All bits are set in -1, so a caller must compare with -1 before testing
// single attributes.
int32_t SLFileGetAttr(const MyAnsiString& Path) {
    fs::path real;
    if (!MapPath(Path, real)) return -1;
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0) return -1;
    return AttrOfStat(st, Utf8ToCp1252Kept(real.filename().string()));
}

// Packs a local time into the 32-bit DOS form: date in the high half, time in the low half,
// seconds in steps of two. 15 March 2024 14:30:45 gives date 44<<9 | 3<<5 | 15 = 22639 and time
// 14<<11 | 30<<5 | 22 = 29654.
int32_t SLDateTimeToFileDate(const std::tm& Local) {
    const int year = Local.tm_year + 1900;
    // Seven bits hold the year as an offset from 1980, so 2107 (offset 127) is the last that fits;
    // years outside the range give 0.
    if (year < 1980 || year > 2107) return 0;
    const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (static_cast<uint32_t>(Local.tm_mon + 1) << 5) |
        static_cast<uint32_t>(Local.tm_mday);
    // tm_sec may be 60 in a leap second. Capping it at 59 keeps the halved value at 29 or below.
    const uint32_t time = (static_cast<uint32_t>(Local.tm_hour) << 11) | (static_cast<uint32_t>(Local.tm_min) << 5) |
        static_cast<uint32_t>(std::min(Local.tm_sec, 59) / 2);
    // From 2044 on the year offset reaches 64 and sets the top bit, so the result is negative.
    // Compare such values as unsigned if their order matters.
    return static_cast<int32_t>((date << 16) | time);
}

// Compares without regard to case by raising both sides to upper case. "?" stands for exactly one
// character and "*" for any run, the empty one included.
bool SLMatchesMask(std::string_view Name, std::string_view Mask) {
    MyAnsiString name = Cp1252UpperCase(Name);
    MyAnsiString mask = Cp1252UpperCase(Mask);
    // "*.*" has to match names without a dot too, which a literal comparison of the dot would
    // reject.
    if (mask == "*.*") mask = "*";
    if (mask.size() > 1 && mask.back() == '.') {
        // "name." and "*.": only names without an extension.
        mask.pop_back();
        if (name.find('.') != MyAnsiString::npos) return false;
    }
    // Wildcard matching with one back-track point for the last "*".
    std::size_t n = 0, m = 0, starM = MyAnsiString::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            // Remembers the star and first lets it match nothing. For name "ABAC" and mask "*AC",
            // "A" matches, "B" fails against "C", and the branch below restarts after the star
            // with one more character swallowed, until "AC" matches at the end.
            starM = m++;
            starN = n;
        } else if (starM != MyAnsiString::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    // The name is used up and trailing stars have been skipped as empty matches; anything still
    // left in the mask means no match.
    return m == mask.size();
}

// ---------------------------------------------------------------- clock and formats

TSLFormatSettings& SLFormatSettings() {
    // One instance for the whole process, built on first use and returned by reference, so a
    // change made by a caller affects later formatting.
    static TSLFormatSettings settings;
    return settings;
}

namespace {

// Holds an empty function until SLSetClock fills it; callers test it before calling.
std::function<TSLDateTime()>& ClockHook() {
    static std::function<TSLDateTime()> clock;
    return clock;
}

std::function<void()>& BeepHook() {
    static std::function<void()> beep;
    return beep;
}

// Indexed by tm_wday, where Sunday is 0, so the order of both day tables must stay as it is.
constexpr const char* ShortDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* LongDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// Indexed by tm_mon, which counts from 0 for January.
constexpr const char* ShortMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* LongMonthNames[] = {"January", "February", "March", "April", "May", "June",
                                          "July", "August", "September", "October", "November", "December"};

// Pads with zeros on the left and never cuts: 7 at width 2 gives "07", 123 at width 2 stays "123".
std::string Num(int Value, int Width) {
    std::string s = std::to_string(Value);
    if (static_cast<int>(s.size()) < Width) s.insert(0, static_cast<std::size_t>(Width) - s.size(), '0');
    return s;
}

// Changes ASCII letters only, so the result does not depend on the locale and other code page
// bytes stay as they are.
char Up(char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C; }

// Pos must not exceed Text.size(): the subtraction is unsigned and would wrap to a huge length.
// The callers pass an index inside the text.
bool StartsWithNoCase(std::string_view Text, std::size_t Pos, std::string_view Word) {
    if (Text.size() - Pos < Word.size()) return false;
    for (std::size_t i = 0; i < Word.size(); ++i)
        if (Up(Text[Pos + i]) != Up(Word[i])) return false;
    return true;
}

// Whether the picture asks for a 12-hour clock (an am/pm specifier).
bool HasAmPm(std::string_view Format) {
    for (std::size_t i = 0; i < Format.size(); ++i) {
        const char c = Format[i];
        // Quoted text is skipped, so "hh 'a/p'" keeps the 24-hour clock. An unclosed quote makes
        // the rest literal, so no specifier can follow.
        if (c == '"' || c == '\'') {
            const std::size_t close = Format.find(c, i + 1);
            if (close == std::string_view::npos) return false;
            i = close;
            continue;
        }
        if (StartsWithNoCase(Format, i, "am/pm") || StartsWithNoCase(Format, i, "a/p") ||
            StartsWithNoCase(Format, i, "ampm"))
            return true;
    }
    return false;
}

// Expands a date picture into Out, piece by piece. It keeps only references to the time and the
// settings, so both must outlive the formatter.
class TDateTimeFormatter {
public:
    TDateTimeFormatter(const TSLDateTime& T, const TSLFormatSettings& S) : Time(T), Settings(S) {}

    // Reads the picture as runs of one letter, case ignored: "dd/mm/yyyy" splits into dd, /, mm, /
    // and yyyy. Specifiers that stand for a setting call Append again and write to the same Out.
    // Each level decides on the 12-hour clock from its own picture, so an am/pm in the outer text
    // does not affect a nested one.
    void Append(std::string_view Format, int Depth) {
        if (Depth > 2) return; // a setting that names itself
        const bool twelve = HasAmPm(Format);
        bool afterHour = false;
        std::size_t i = 0;
        while (i < Format.size()) {
            const char c = Format[i];
            const char u = Up(c);
            std::size_t run = 1;
            while (i + run < Format.size() && Up(Format[i + run]) == u) ++run;
            const std::tm& tm = Time.Local;
            switch (u) {
            case '"':
            case '\'': {
                // Copies the text between the quotes unchanged. The index is set from the closing
                // quote and not from the run length, hence the continue; without a closing quote
                // the rest of the picture is literal.
                const std::size_t close = Format.find(c, i + 1);
                const std::size_t end = close == std::string_view::npos ? Format.size() : close;
                Out.append(Format.substr(i + 1, end - i - 1));
                i = close == std::string_view::npos ? Format.size() : close + 1;
                continue;
            }
            case 'D':
                if (run == 1)
                    Out += std::to_string(tm.tm_mday);
                else if (run == 2)
                    Out += Num(tm.tm_mday, 2);
                else if (run == 3)
                    Out += ShortDayNames[tm.tm_wday % 7];
                else if (run == 4)
                    Out += LongDayNames[tm.tm_wday % 7];
                else if (run == 5)
                    Append(Settings.ShortDateFormat, Depth + 1);
                else
                    Append(Settings.LongDateFormat, Depth + 1);
                afterHour = false;
                break;
            case 'M':
                // One or two m's after an hour mean minutes. A separator or quoted text leaves
                // afterHour set, so at 14:05 "hh:mm" gives "14:05"; other date or time specifiers
                // clear it, so the mm in "hh:nn dd/mm" is the month. Three or more m's are always
                // a month name.
                if (afterHour && run <= 2) {
                    Out += run == 1 ? std::to_string(tm.tm_min) : Num(tm.tm_min, 2);
                } else if (run == 1) {
                    Out += std::to_string(tm.tm_mon + 1);
                } else if (run == 2) {
                    Out += Num(tm.tm_mon + 1, 2);
                } else if (run == 3) {
                    Out += ShortMonthNames[tm.tm_mon % 12];
                } else {
                    Out += LongMonthNames[tm.tm_mon % 12];
                }
                afterHour = false;
                break;
            case 'Y':
                // One or two y's give the last two digits, so 2005 becomes "05"; longer runs give
                // four digits.
                Out += run <= 2 ? Num((tm.tm_year + 1900) % 100, 2) : Num(tm.tm_year + 1900, 4);
                afterHour = false;
                break;
            case 'H': {
                int hour = tm.tm_hour;
                if (twelve) {
                    // On a 12-hour clock 0 and 12 both show as 12, and 13 shows as 1.
                    hour %= 12;
                    if (hour == 0) hour = 12;
                }
                Out += run == 1 ? std::to_string(hour) : Num(hour, 2);
                afterHour = true;
                break;
            }
            case 'N':
                Out += run == 1 ? std::to_string(tm.tm_min) : Num(tm.tm_min, 2);
                afterHour = false;
                break;
            case 'S':
                Out += run == 1 ? std::to_string(tm.tm_sec) : Num(tm.tm_sec, 2);
                afterHour = false;
                break;
            case 'Z':
                // Below three z's the value is not padded: 7 milliseconds give "7", while "zzz"
                // gives "007".
                Out += run < 3 ? std::to_string(Time.Millisecond) : Num(Time.Millisecond, 3);
                afterHour = false;
                break;
            case 'T':
                Append(run == 1 ? Settings.ShortTimeFormat : Settings.LongTimeFormat, Depth + 1);
                afterHour = false;
                break;
            case 'C':
                Append(Settings.ShortDateFormat, Depth + 1);
                Out += ' ';
                Append(Settings.LongTimeFormat, Depth + 1);
                afterHour = false;
                break;
            case 'A': {
                const bool pm = tm.tm_hour >= 12;
                // The text is copied from the picture itself, so its case is kept: at 15:00
                // "AM/PM" gives "PM" and "am/pm" gives "pm". The run covers only the letter a, so
                // each branch moves the index on by the specifier's full length and skips the
                // common step below.
                if (StartsWithNoCase(Format, i, "am/pm")) {
                    Out += pm ? Format.substr(i + 3, 2) : Format.substr(i, 2);
                    i += 5;
                } else if (StartsWithNoCase(Format, i, "a/p")) {
                    Out += pm ? Format[i + 2] : Format[i];
                    i += 3;
                } else if (StartsWithNoCase(Format, i, "ampm")) {
                    // This form takes its text from the settings and not from the picture.
                    Out += pm ? Settings.TimePMString : Settings.TimeAMString;
                    i += 4;
                } else {
                    // An "a" that starts no specifier is copied alone, so the next character is
                    // examined afresh.
                    Out += c;
                    i += 1;
                }
                continue;
            }
            case '/':
                Out.append(run, Settings.DateSeparator);
                break;
            case ':':
                Out.append(run, Settings.TimeSeparator);
                break;
            default:
                Out.append(Format.substr(i, run));
                break;
            }
            i += run;
        }
    }

    MyAnsiString Out;

private:
    const TSLDateTime& Time;
    const TSLFormatSettings& Settings;
};

} // namespace

// An installed clock replaces the system clock entirely. Otherwise seconds and milliseconds come
// from one reading, so they belong to the same moment.
TSLDateTime SLNow() {
    if (const auto& clock = ClockHook()) return clock();
    const auto now = std::chrono::system_clock::now();
    const time_t t = std::chrono::system_clock::to_time_t(now);
    TSLDateTime dt;
    dt.Local = LocalTimeOf(t);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    // The remainder is negative for times before 1970; adding 1000 keeps the field within 0 to
    // 999.
    dt.Millisecond = static_cast<int32_t>(ms < 0 ? ms + 1000 : ms);
    return dt;
}

// Passing an empty function brings back the system clock, because SLNow tests the hook before
// calling it.
void SLSetClock(std::function<TSLDateTime()> Clock) { ClockHook() = std::move(Clock); }

MyAnsiString SLFormatDateTime(std::string_view Format, const TSLDateTime& Time, const TSLFormatSettings& Settings) {
    TDateTimeFormatter f(Time, Settings);
    f.Append(Format, 0);
    // Out is a member and not a local variable, so it would be copied without the explicit move.
    return std::move(f.Out);
}

// The order of day, month and year is fixed, but "/" is still replaced by the date separator of
// the settings.
MyAnsiString SLDateText(const TSLDateTime& Time) { return SLFormatDateTime("dd/mm/yyyy", Time); }

MyAnsiString SLTimeText(const TSLDateTime& Time, bool Seconds) {
    return SLFormatDateTime(Seconds ? "hh:nn:ss" : "hh:nn", Time);
}

MyAnsiString SLDateTimeText(const TSLDateTime& Time, bool Seconds) {
    return SLDateText(Time) + " " + SLTimeText(Time, Seconds);
}

// An empty handler turns the beep off.
void SLSetBeepHandler(std::function<void()> Handler) { BeepHook() = std::move(Handler); }

// ---------------------------------------------------------------- files and folders

void TSLChDirProcedure::Execute(TSLContext* Context) {
    // Unlike the Boolean form below, this word throws on failure. The operand is popped only after
    // chdir succeeds, so an error leaves the path on the stack.
    const MyAnsiString stored = StringAt(Context, 0);
    fs::path real;
    if (!MapPath(stored, real)) {
        EInOutError error(3);
        error.SetExplanation(NameNulProblem(stored));
        throw error;
    }
    // errno is read straight after the failed call, before anything else can overwrite it.
    if (::chdir(real.c_str()) != 0) throw SLInOutErrorFromErrno(errno);
    SLPopOperands(Context, 1);
}

void TSLSetCurrentDirProcedure::Execute(TSLContext* Context) {
    // The current folder belongs to the process, so the change affects relative paths in all
    // threads and contexts.
    BoolOnPath(Context, [](const fs::path& p) { return ::chdir(p.c_str()) == 0; });
}

void TSLGetCurrentDirProcedure::Execute(TSLContext* Context) { PushString(Context, CurrentDirText()); }

void TSLGetDirProcedure::Execute(TSLContext* Context) {
    // Every drive of this system is the one file-system tree: its current
    // folder is the current folder.
    (void)SLOperandAs<TSLLongint>(Context, 0);
    // Read before the pop, so an exception here leaves the operand in place.
    MyAnsiString dir = CurrentDirText();
    SLPopOperands(Context, 1);
    PushString(Context, std::move(dir));
}

void TSLCreateDirProcedure::Execute(TSLContext* Context) {
    // Creates one level only: a missing parent or an existing folder gives false. The process's
    // umask reduces the 0777 mode.
    BoolOnPath(Context, [](const fs::path& p) { return ::mkdir(p.c_str(), 0777) == 0; });
}

void TSLForceDirectoriesProcedure::Execute(TSLContext* Context) {
    BoolOnPath(Context, [](const fs::path& p) {
        std::error_code ec;
        fs::create_directories(p, ec);
        // create_directories reports whether it created something, which is false for a folder
        // already there. Testing the outcome makes an existing folder count as success.
        return IsDirectory(p);
    });
}

void TSLRemoveDirProcedure::Execute(TSLContext* Context) {
    // rmdir removes only an empty folder; one with contents stays and gives false.
    BoolOnPath(Context, [](const fs::path& p) { return ::rmdir(p.c_str()) == 0; });
}

void TSLDirectoryExistsProcedure::Execute(TSLContext* Context) {
    BoolOnPath(Context, [](const fs::path& p) { return IsDirectory(p); });
}

void TSLFileExistProcedure::Execute(TSLContext* Context) {
    BoolOnPath(Context, [](const fs::path& p) { return IsFile(p); });
}

void TSLDeleteFileProcedure::Execute(TSLContext* Context) {
    BoolOnPath(Context, [](const fs::path& p) {
        std::error_code ec;
        // The entry itself is tested, not its target: a real folder is refused, while a link to a
        // folder is unlinked and the folder stays.
        if (fs::is_directory(fs::symlink_status(p, ec))) return false;
        return ::unlink(p.c_str()) == 0;
    });
}

void TSLRenameFileProcedure::Execute(TSLContext* Context) {
    // The new name is on top of the stack, with the old name below it. Renaming a file to its own
    // name gives false, because the target is then occupied.
    const MyAnsiString newName = StringAt(Context, 0);
    const MyAnsiString oldName = StringAt(Context, 1);
    SLPopOperands(Context, 2);
    fs::path from, to;
    bool ok = false;
    // Like the system's move: an existing target is never replaced.
    if (MapPath(oldName, from) && MapPath(newName, to) && Occupied(from) && !Occupied(to))
        ok = ::rename(from.c_str(), to.c_str()) == 0;
    PushBool(Context, ok);
}

void TSLFileGetAttrProcedure::Execute(TSLContext* Context) {
    const MyAnsiString path = StringAt(Context, 0);
    SLPopOperands(Context, 1);
    Push(Context, MakeRef<TSLLongint>(SLFileGetAttr(path)));
}

void TSLFileSearchProcedure::Execute(TSLContext* Context) {
    const MyAnsiString list = StringAt(Context, 0);
    const MyAnsiString name = StringAt(Context, 1);
    SLPopOperands(Context, 2);
    // An empty candidate counts as not found, and folders do not count as hits.
    auto found = [](const MyAnsiString& Candidate) {
        fs::path real;
        return !Candidate.empty() && MapPath(Candidate, real) && IsFile(real);
    };
    MyAnsiString result;
    // The name is tried as given before the folder list, so a file found that way wins over one in
    // the list. If nothing is found, the empty string is pushed.
    if (found(name)) {
        result = name;
    } else {
        std::size_t pos = 0;
        // The bound includes list.size() so that the last piece is handled like the others. For
        // "a;b" the pieces start at 0 and 2, then pos becomes 4 and the loop ends; an empty list
        // yields one empty piece, which is skipped.
        while (pos <= list.size()) {
            const std::size_t end = std::min(list.find(';', pos), list.size());
            MyAnsiString dir = list.substr(pos, end - pos);
            pos = end + 1;
            if (dir.empty()) continue;
            // A bare drive such as "D:" gets no backslash, so the candidate stays "D:name".
            if (dir.back() != '\\' && dir.back() != ':') dir += '\\';
            if (found(dir + name)) {
                result = dir + name;
                break;
            }
        }
    }
    PushString(Context, std::move(result));
}

// Gathers the matching entries, sorts them, then filters by attribute and builds one dictionary
// for each. A missing folder or an empty mask gives an empty array and no error.
void TSLGetDirContentsProcedure::Execute(TSLContext* Context) {
    const int32_t attr = SLLow32(SLOperandAs<TSLLongint>(Context, 0)->GetLongintValue());
    const MyAnsiString pattern = StringAt(Context, 1);
    SLPopOperands(Context, 2);
    TRef<TSLArray> result = MakeRef<TSLArray>();

    const MyAnsiString folder = FolderPart(pattern);
    const MyAnsiString mask = NamePart(pattern);
    fs::path dir;
    // A pattern without a folder part uses the current folder directly and skips the mapping; the
    // comma expression assigns it and yields true.
    if (!mask.empty() && (folder.empty() ? (dir = ".", true) : MapPath(folder, dir)) && IsDirectory(dir)) {
        struct TFound {
            MyAnsiString Name;
            struct stat St;
        };
        std::vector<TFound> entries;
        auto consider = [&](const MyAnsiString& Name, const fs::path& Real) {
            // The cheap name test comes before the stat call. An entry that can no longer be read,
            // perhaps deleted meanwhile, is left out.
            if (!SLMatchesMask(Name, mask)) return;
            TFound f{Name, {}};
            if (StatOf(Real, f.St)) entries.push_back(std::move(f));
        };
        std::error_code ec;
        const fs::path canonical = fs::weakly_canonical(dir, ec);
        // directory_iterator does not deliver "." and "..", so they are added by hand, except at
        // the root. If the canonical path cannot be found, they are added as well.
        if (ec || canonical != canonical.root_path()) {
            consider(".", dir);
            consider("..", dir / "..");
        }
        // An error while reading ends the loop, and the entries collected so far are still
        // returned.
        for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec))
            consider(Utf8ToCp1252Kept(it->path().filename().string()), it->path());
        // "." and ".." first, then by name without regard to case.
        auto rank = [](const MyAnsiString& n) { return n == "." ? 0 : n == ".." ? 1
                                                                                : 2; };
        std::sort(entries.begin(), entries.end(), [&](const TFound& a, const TFound& b) {
            if (rank(a.Name) != rank(b.Name)) return rank(a.Name) < rank(b.Name);
            const MyAnsiString ua = Cp1252UpperCase(a.Name), ub = Cp1252UpperCase(b.Name);
            // Names that differ only in case are ordered by their bytes, so the result does not
            // depend on the order of the directory.
            return ua != ub ? ua < ub : a.Name < b.Name;
        });
        // Plain files always; hidden, system and directory entries only when
        // the filter has their bit.
        const int32_t exclude = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
        for (const TFound& f : entries) {
            // The two special entries carry the directory bit alone, whatever their write
            // permission.
            const int32_t a = f.Name == "." || f.Name == ".." ? faDirectory : AttrOfStat(f.St, f.Name);
            if ((a & exclude) != 0) continue;
            TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
            d->AddObject("Attr", MakeRef<TSLLongint>(a).Get());
            d->AddObject("Name", MakeRef<TSLString>(f.Name, TSLString::TForm::Text).Get());
            d->AddObject("Size", MakeRef<TSLLongint>(S_ISDIR(f.St.st_mode) ? 0 : int64_t{f.St.st_size}).Get());
            // The modification time is packed as local time, so it has two-second steps and is 0
            // outside 1980 to 2107.
            d->AddObject("Time", MakeRef<TSLLongint>(SLDateTimeToFileDate(LocalTimeOf(f.St.st_mtime))).Get());
            result->AddObject(d.Get());
        }
    }
    Push(Context, result);
}

void TSLExtFilePathProcedure::Execute(TSLContext* Context) {
    MyAnsiString r = FolderPart(StringAt(Context, 0), ScriptSeparators);
    SLPopOperands(Context, 1);
    PushString(Context, std::move(r));
}

void TSLExtFileNameProcedure::Execute(TSLContext* Context) {
    MyAnsiString r = NamePart(StringAt(Context, 0), ScriptSeparators);
    SLPopOperands(Context, 1);
    PushString(Context, std::move(r));
}

void TSLExtFileExtProcedure::Execute(TSLContext* Context) {
    MyAnsiString r = ExtensionPart(StringAt(Context, 0), ScriptSeparators);
    SLPopOperands(Context, 1);
    PushString(Context, std::move(r));
}

void TSLChFileExtProcedure::Execute(TSLContext* Context) {
    // StringAt returns by value; binding the result to a const reference keeps it alive until the
    // method ends. The extension is on top, the path below it.
    const MyAnsiString& ext = StringAt(Context, 0);
    MyAnsiString r = ChangeExtension(StringAt(Context, 1), ext, ScriptSeparators);
    SLPopOperands(Context, 2);
    PushString(Context, std::move(r));
}

// ---------------------------------------------------------------- clock and user

void TSLDateProcedure::Execute(TSLContext* Context) {
    // Settings are read at each call, so a changed date format applies to the next use.
    PushString(Context, SLFormatDateTime(SLFormatSettings().ShortDateFormat, SLNow()));
}

void TSLTimeProcedure::Execute(TSLContext* Context) {
    PushString(Context, SLFormatDateTime(SLFormatSettings().LongTimeFormat, SLNow()));
}

void TSLDateTimeProcedure::Execute(TSLContext* Context) {
    const MyAnsiString format = StringAt(Context, 0);
    SLPopOperands(Context, 1);
    // The picture comes from the script and may use all the formatter's specifiers, nested
    // settings included.
    PushString(Context, SLFormatDateTime(format, SLNow()));
}

void TSLBeepProcedure::Execute(TSLContext*) {
    // Does nothing until a handler is installed, and leaves the stack alone.
    if (const auto& beep = BeepHook()) beep();
}

void TSLMsgDlgProcedure::Execute(TSLContext* Context) {
    const MyAnsiString buttons = StringAt(Context, 0);
    const MyAnsiString type = StringAt(Context, 1);
    const MyAnsiString message = StringAt(Context, 2);
    // All three operands are gone before the letters are checked, so an illegal button or type
    // does not leave them on the stack.
    SLPopOperands(Context, 3);
    TContextInterface& ctx = *Context->ContextInterface();

    TMsgDlgButtons set;
    for (char c : buttons) {
        // Letters count in either case, so "yn" asks for Yes and No.
        switch (Up(c)) {
        case 'Y': set += TMsgDlgBtn::mbYes; break;
        case 'N': set += TMsgDlgBtn::mbNo; break;
        case 'O': set += TMsgDlgBtn::mbOK; break;
        case 'C': set += TMsgDlgBtn::mbCancel; break;
        case 'A': set += TMsgDlgBtn::mbAbort; break;
        case 'R': set += TMsgDlgBtn::mbRetry; break;
        case 'I': set += TMsgDlgBtn::mbIgnore; break;
        default: ctx.RaiseStandardException("illegal button AnsiChar"); return;
        }
    }
    // A message without buttons gets an OK button, in the window and without
    // one alike.
    if (set.Empty()) set += TMsgDlgBtn::mbOK;
    TMsgDlgType kind = TMsgDlgType::mtInformation;
    // Only the first character decides the kind. An empty text is turned into a null character,
    // which ends in the error branch and avoids reading front() of an empty string.
    switch (type.empty() ? '\0' : type.front()) {
    case 'C': kind = TMsgDlgType::mtConfirmation; break;
    case 'E': kind = TMsgDlgType::mtError; break;
    case 'I': kind = TMsgDlgType::mtInformation; break;
    case 'W': kind = TMsgDlgType::mtWarning; break;
    default: ctx.RaiseStandardException("illegal dialog type AnsiChar"); return;
    }
    const char* answer = nullptr;
    // The answer uses the same letters as the button operand, so a script that offered "YN" can
    // compare the result with "Y" or "N".
    switch (MessageDlg(message, kind, set)) {
    case mrOk: answer = "O"; break;
    case mrCancel: answer = "C"; break;
    case mrAbort: answer = "A"; break;
    case mrRetry: answer = "R"; break;
    case mrIgnore: answer = "I"; break;
    case mrYes: answer = "Y"; break;
    case mrNo: answer = "N"; break;
    default: ctx.RaiseStandardException("illegal msgdlg result"); return;
    }
    PushString(Context, answer);
}

// ---------------------------------------------------------------- storage

namespace {

// Throws when no manager is set, so callers can use the reference without a null test.
TStorageManager& Manager() {
    TStorageManager* manager = StorageManager();
    if (!manager) throw Exception("no storage manager");
    return *manager;
}

// Without an interpreter the answer is false. Callers rely on this: they call TellDebugger, which
// uses the interpreter unchecked, only after getting true.
bool ContextDebug(TStorageManager& M, TSLContext* Context) {
    TScriptEngineInterface* engine = M.GetInterpreter();
    return engine && engine->GetContextDebug(Context);
}

// Shows a script the context reads to the debugger of its script task.
void TellDebugger(TStorageManager& M, TSLContext* Context, const MyAnsiString& Name, TSLStorageObject* Obj) {
    uint16_t id = 0;
    // The object's own name is looked up first and the requested name second, and id comes from
    // the first hit. If neither is known, the debugger is told nothing.
    if (M.GetStorageIDManager().NameExist(Obj->GetName(), id) || M.GetStorageIDManager().NameExist(Name, id))
        M.GetInterpreter()->AddScriptToDebugger(Context, Name, id);
}

} // namespace

void TSLLoadObjProcedure::Execute(TSLContext* Context) {
    const MyAnsiString name = StringAt(Context, 0);
    TStorageManager& m = Manager();
    const bool debug = ContextDebug(m, Context);
    TRef<TSLStorageObject> obj(m.GetObject(name, saRead, debug));
    if (debug) TellDebugger(m, Context, name, obj.Get());
    // The data gets its own reference, and the name is popped only after loading succeeded, so an
    // exception on the way leaves it on the stack.
    TRef<TSLObject> data(obj->GetData());
    SLPopOperands(Context, 1);
    SLPushOperand(Context, data.Get());
}

void TSLLoadStoObjProcedure::Execute(TSLContext* Context) {
    // The access text is on top and the name below it. It is converted first, before the manager
    // is asked for anything.
    const TStreamAccess access = ConvertAccessString(StringAt(Context, 0));
    const MyAnsiString name = StringAt(Context, 1);
    TStorageManager& m = Manager();
    const bool debug = ContextDebug(m, Context);
    TRef<TSLStorageObject> obj(m.GetObject(name, access, debug));
    if (debug) TellDebugger(m, Context, name, obj.Get());
    SLPopOperands(Context, 2);
    // Pushes the storage object itself, where the word above pushes only its data.
    SLPushOperand(Context, obj.Get());
}

void TSLSaveObjProcedure::Execute(TSLContext* Context) {
    // Holds a reference of its own to the value while it is stored. Data is set before Write, and
    // both operands stay on the stack until writing has succeeded.
    TRef<TSLObject> data(SLOperand(Context, 0));
    const MyAnsiString name = StringAt(Context, 1);
    TRef<TSLStorageObject> obj(Manager().CreateObject(name));
    obj->SetData(data.Get());
    obj->Write();
    SLPopOperands(Context, 2);
}

} // namespace vo
