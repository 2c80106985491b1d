/*
 * Collects the messages of parameter imports, one list and file name per drive, and writes the
 * selected drive's list to a log file. Select swaps the list in use, so it has to come before the
 * Add calls for a drive, as Add appends to whatever is selected. SaveWarnings builds the text with
 * ImpWarnFileLines, which takes the configuration file's name as worded by ImpWarnLoggedFileName,
 * and on success puts the log's own name into AFileName. ProblemLines reads the same entries
 * without changing them.
 */
#include "parameters/ImpWarn.h"

#include "kernel/Debug.h"
#include "kernel/HexBytes.h"
#include "kernel/PrgVars.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "platform/Cp1252.h"
#include "platform/FileNames.h"
#include "platform/ReplaceFile.h"
#include "storagelib/SL20PrcFil.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace vo {

namespace {

MyAnsiString Format(const char* Picture, int A, int B, int C) {
    char buf[32];
    std::snprintf(buf, sizeof buf, Picture, A, B, C);
    return buf;
}

} // namespace

MyAnsiString ImpWarnUPIDText(std::int32_t UPID) {
    return HexText(static_cast<unsigned>(UPID), 4) + "h";
}

const char* ImpWarnTypeWord(std::int32_t MsgType) {
    switch (MsgType) {
    case iwInfo: return "Info,";
    case iwWarning: return "Warning,";
    case iwChange: return "Change,";
    case iwError: return "Error,";
    default: return "";
    }
}

int ImpWarnImage(std::int32_t MsgType) {
    switch (MsgType) {
    case iwInfo: return 116;
    case iwWarning: return 115;
    case iwChange: return 117;
    case iwError: return 107;
    default: return -1;
    }
}

std::vector<MyAnsiString> ImpWarnFileLines(const TSLDateTime& Now, const MyAnsiString& ConfigFileName,
                                           const std::vector<TImpWarnItem>& Items) {
    std::vector<MyAnsiString> lines{"Date: " + SLDateText(Now), "Time: " + SLTimeText(Now, true),
                                    "Configuration File Name: " + ConfigFileName, ""};
    // Without entries the text ends after the header's blank line; the column titles appear only
    // when entries follow.
    if (Items.empty())
        return lines;
    lines.push_back("Type of Message, UPID, Path, Message");
    lines.emplace_back();
    // The type word brings its own comma and no space, so a line starts "Change,0A1Fh, ".
    for (const TImpWarnItem& i : Items)
        lines.push_back(ImpWarnTypeWord(i.MsgType) + ImpWarnUPIDText(i.UPID) + ", " + i.Path + ", " + i.Msg);
    return lines;
}

MyAnsiString ImpWarnLoggedFileName(const MyAnsiString& Name) {
    const MyAnsiString shown = DisplayPath(Name);
    // A name that code page 1252 holds whole needs no URI beside it.
    if (!HasKeptCharacters(shown))
        return shown;
    MyAnsiString uri;
    try {
        uri = FileUri(Name);
    } catch (const std::exception&) {
        // When no URI can be made, the name with its replaced letters has to do, so that the log
        // is still written.
        return WithoutKeptCharacters(shown);
    }
    return WithoutKeptCharacters(shown) + " (" + uri + ")";
}

MyAnsiString ImpWarnAutoFileName(const TSLDateTime& Now, int Taken) {
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 give 2024 and 01.
    const MyAnsiString date =
        Format("%04d%02d%02d", Now.Local.tm_year + 1900, Now.Local.tm_mon + 1, Now.Local.tm_mday);
    const MyAnsiString time = Format("%02d%02d%02d", Now.Local.tm_hour, Now.Local.tm_min, Now.Local.tm_sec);
    const MyAnsiString folder = UserDataDir().empty() ? WorkDir() : UserDataDir();
    // The plain name counts as the first, so Taken 1 gives "_2" and Taken 2 gives "_3".
    const MyAnsiString again = Taken > 0 ? "_" + std::to_string(Taken + 1) : MyAnsiString();
    return folder + "LOG\\ImpLog_" + date + "_" + time + again + ".log";
}

void TImpWarnLog::Select(const MyAnsiString& Drive) {
    if (Drive == FSelected)
        return;
    // The index operator makes the slot when the drive has none yet; the entries added before any
    // drive was selected are kept under the empty name.
    TImport& before = FOthers[FSelected];
    before.Items = std::move(FImpWarnList);
    before.FileName = std::move(AFileName);
    // A moved-from string may still hold something, so both are cleared; a drive without kept
    // entries then starts with an empty list and no file name.
    FImpWarnList.clear();
    AFileName.clear();
    if (const auto it = FOthers.find(Drive); it != FOthers.end()) {
        FImpWarnList = std::move(it->second.Items);
        AFileName = std::move(it->second.FileName);
        // The slot goes once its content is in use, so that a drive is either the selected one or
        // in FOthers, not both.
        FOthers.erase(it);
    }
    FSelected = Drive;
}

void TImpWarnLog::Add(std::int32_t AMsgType, const MyAnsiString& APath, std::int32_t AUPID, const MyAnsiString& AMsg) {
    FImpWarnList.push_back({APath, AUPID, AMsg, AMsgType});
}

namespace {

bool ValueAltered(const TImpWarnItem& Item) {
    if (Item.MsgType != iwChange)
        return false;
    // The match is on the whole message text, so whoever adds such an entry must pass one of these
    // constants unchanged, or the altered value is missing from ProblemLines.
    for (const char* m : {ImpMsgTooSmall, ImpMsgTooBig, ImpMsgNoChild})
        if (Item.Msg == m)
            return true;
    return false;
}

} // namespace

std::vector<MyAnsiString> TImpWarnLog::ProblemLines() const {
    std::vector<MyAnsiString> lines;
    for (const TImpWarnItem& i : FImpWarnList) {
        const bool altered = ValueAltered(i);
        // Info entries and Change entries with any other message are left out.
        if (i.MsgType != iwWarning && i.MsgType != iwError && !altered)
            continue;
        MyAnsiString line = altered ? "Changed: " : i.MsgType == iwWarning ? "Warning: "
                                                                           : "Error: ";
        line += i.Path;
        // A UPID of 0 is left out rather than shown as 0000h.
        if (i.UPID != 0)
            line += " (UPID " + ImpWarnUPIDText(i.UPID) + ")";
        lines.push_back(line + ": " + i.Msg);
    }
    return lines;
}

void TImpWarnLog::SaveWarnings(bool ChooseFile) {
    MyAnsiString name;
    // All automatic names below are made from this one time, so that the name rebuilt after the
    // write is that of the file written.
    const TSLDateTime now = SLNow();
    if (ChooseFile) {
        TSaveDialogRequest r;
        r.Filter = "Import warnings(*.log)|*.log";
        r.DefaultExt = "log";
        if (!ShellServices().SaveDialog(r))
            return;
        name = r.FileName;
    } else {
        name = ImpWarnAutoFileName(now);
    }
    try {
        // Done inside the try, so that an exception from the path conversion is reported like a
        // failed write.
        const std::filesystem::path real = StoredPathToRealPath(name);
        if (!ChooseFile) {
            // The log folder below the user's data folder is made when
            // missing; a folder that cannot be made is the reason to tell
            // (a read-only data folder), not the missing file it leads to.
            std::error_code ec;
            // A folder that exists already sets no error here.
            std::filesystem::create_directories(real.parent_path(), ec);
            if (ec)
                throw Exception("the folder '" + real.parent_path().string() + "' could not be made: " +
                                FileErrorText(ec.value()));
        }
        MyAnsiString text;
        for (const MyAnsiString& line : ImpWarnFileLines(SLNow(), ImpWarnLoggedFileName(AFileName), FImpWarnList))
            text += WithoutKeptCharacters(line) + "\r\n";
        if (ChooseFile) {
            // The file the user chose (and agreed to replace).
            if (const int error = ReplaceFileContent(real, text))
                throw Exception(FileErrorText(error));
        } else {
            // Each import's log a file of its own: the time's name, or where
            // a log (of another drive's import in the same second, say) has
            // it, the same with "_2", "_3", ..., taken where no file is.
            int tried = 0;
            std::filesystem::path taken;
            // Keeps the number asked for last in tried: when the file is made with N = 2, its name
            // ends in "_3". N = 0 is the plain name, whose folder was made above.
            const auto candidate = [&](int N) {
                tried = N;
                return N == 0 ? real : StoredPathToRealPath(ImpWarnAutoFileName(now, N));
            };
            if (const int error = WriteNewFile(candidate, ImpWarnNameTries, text, taken))
                throw Exception(FileErrorText(error));
            // AFileName takes the stored form of a name, while taken is a real path, so the stored
            // name is made again from the number.
            name = ImpWarnAutoFileName(now, tried);
        }
        AFileName = name;
    } catch (const std::exception& e) {
        // The failure ends here, logged and shown; the caller gets no exception for it.
        const MyAnsiString msg = "The import log '" + DisplayPath(name) + "' could not be written (" + e.what() + ")";
        LogError(msg);
        ShowErrorMessage(msg);
    }
}

} // namespace vo
