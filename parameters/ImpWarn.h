#pragma once
// The import log: what an import of parameters met in the drive that differs
// from the stored values (missing parameters, changed limits, clipped
// values, changed units, defaults, read-only parameters). The imports into
// several drives at the same time each keep their own entries and file
// (Select).
//
// The import of the parameter tree data adds the entries; the configuration
// transfer clears the log before an import, writes it to an automatic log
// file afterwards and offers the user the log window (the form in
// parameters/gui/ImpWarnForm.h, which shows the entries). The log file is a
// text in code page 1252 with lines ending CR LF:
//   "Date: dd.mm.yyyy", "Time: hh:mm:ss", "Configuration File Name: <name>",
//   "", then with entries "Type of Message, UPID, Path, Message", "" and one
//   line per entry: "Change,0A1Fh, <path>, <message>".
// An automatic log goes to the user's data folder + "LOG\" (created when
// missing) as "ImpLog_<yyyymmdd>_<hhmmss>.log", or, where a file has that
// name already (another import's log of the same second), as
// "ImpLog_<yyyymmdd>_<hhmmss>_2.log", "_3", ...: each a new file, whose name
// is taken in one step, never a file written over.
//
// GUI thread only.
#include "devices/DataIntf.h"
#include "platform/AnsiString.h"

#include <cstdint>
#include <map>
#include <vector>

namespace vo {

struct TSLDateTime;

enum TImpWarnType : std::int32_t { iwInfo = 1,
                                   iwWarning = 2,
                                   iwChange = 3,
                                   iwError = 4 }; // a part of the import that failed

// The Change entries that say a stored value went into the drive otherwise
// than the file holds it: brought into the drive's limits, or a choice the
// drive lacks replaced by its default. (A text the drive cannot hold as the
// file has it is not written at all: a Warning with the refusal's words,
// parameters/PtStr.h.)
inline constexpr const char* ImpMsgTooSmall = "Parameter value too small! It has been set to the minimal value!";
inline constexpr const char* ImpMsgTooBig = "Parameter value too big! It has been set to the maximal value!";
inline constexpr const char* ImpMsgNoChild = "The selected child in the source system does not exist in the "
                                             "destination system! The parameter has been set to default!";

// One entry.
struct TImpWarnItem {
    MyAnsiString Path; // the parameter's path, or the stored caption of a missing one
    std::int32_t UPID = 0; // device UPID of an existing parameter, stored master UPID of a missing one
    MyAnsiString Msg;
    std::int32_t MsgType = iwInfo;
};

// The UPID as the list and the file show it: at least four upper-case
// hexadecimal digits and "h" (0x12 "0012h", 0x12345 "12345h").
MyAnsiString ImpWarnUPIDText(std::int32_t UPID);
// "Info,", "Warning,", "Change,", "Error," ("" for another type).
const char* ImpWarnTypeWord(std::int32_t MsgType);
// The row icon (the shared image list): 116 Info, 115 Warning, 117 Change,
// 107 Error; -1 else.
int ImpWarnImage(std::int32_t MsgType);
// The lines of a log file (without line ends).
std::vector<MyAnsiString> ImpWarnFileLines(const TSLDateTime& Now, const MyAnsiString& ConfigFileName,
                                           const std::vector<TImpWarnItem>& Items);
// A file as the log names it: by its real path, in code page 1252 as the log
// is ("?" for a letter it lacks); a name with such letters is followed by the
// file's URI (FileUri), which names it exactly: "/home/anna/???.vkc
// (file:///home/anna/%CE%BD%CE%AD%CE%BF.vkc)".
MyAnsiString ImpWarnLoggedFileName(const MyAnsiString& Name);
// The automatic log file's stored name for a time; Taken > 0: the name when
// the Taken names before it are taken ("_2" for 1).
MyAnsiString ImpWarnAutoFileName(const TSLDateTime& Now, int Taken = 0);
// How many names of one second an automatic log tries.
inline constexpr int ImpWarnNameTries = 1000;

// The entries and the file writer. The program's log is the form, which
// shows them too; headless programs and tests install this one.
class TImpWarnLog : public TImportWarnings {
public:
    TImpWarnLog() = default;
    ~TImpWarnLog() override = default;
    TImpWarnLog(const TImpWarnLog&) = delete;
    TImpWarnLog& operator=(const TImpWarnLog&) = delete;

    // The entries and the file name of the import into Drive become the
    // ones in use; those of the drive selected before are kept for it.
    void Select(const MyAnsiString& Drive) override;
    // The drive whose import is selected ("" at first).
    const MyAnsiString& Selected() const noexcept { return FSelected; }
    void Clear() override { FImpWarnList.clear(); }
    void Add(std::int32_t AMsgType, const MyAnsiString& APath, std::int32_t AUPID, const MyAnsiString& AMsg) override;
    int MsgCount() override { return static_cast<int>(FImpWarnList.size()); }
    // Nothing to show here.
    void UpdateAll() override {}
    // Writes the log file. ChooseFile: the user names it in the shared save
    // dialog (Cancel: nothing happens); else the automatic name, a new file
    // (ImpWarnAutoFileName). AFileName
    // (the configuration file's name on entry) becomes the log file's name.
    // A file that cannot be written is reported to the user with its name;
    // AFileName then stays.
    void SaveWarnings(bool ChooseFile) override;
    // Warnings, errors, and the Change entries of values that went in
    // otherwise than the file holds them ("Changed: <path> (UPID 0A1Fh):
    // <message>"): an import with any of them was not whole.
    std::vector<MyAnsiString> ProblemLines() const override;

    const std::vector<TImpWarnItem>& Items() const noexcept { return FImpWarnList; }

protected:
    // The selected import's entries (AFileName: its file name).
    std::vector<TImpWarnItem> FImpWarnList;

private:
    struct TImport {
        std::vector<TImpWarnItem> Items;
        MyAnsiString FileName;
    };
    MyAnsiString FSelected;
    std::map<MyAnsiString, TImport> FOthers; // the imports not selected, by drive
};

} // namespace vo
