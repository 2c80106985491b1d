#pragma once
// Stored file names -> real paths. Names stored in settings, configurations,
// scripts and archives are CP1252 text with "\" as separator and compare
// without regard to case (they come from Windows). Everything that opens a
// file goes through StoredPathToRealPath, which refuses a name it cannot
// pass to the system whole (NameNulProblem).
#include "platform/AnsiString.h"

#include <filesystem>
#include <string_view>

namespace vo {

// Maps a stored name to a real path:
// - "\" and "/" both separate components; the text is converted to UTF-8;
// - a leading separator makes the path absolute, otherwise it is relative to
//   Base (the current folder when Base is empty);
// - "." components are dropped and ".." goes up one component;
// - every component that exists is matched without regard to case (an exact
//   match wins; among several case variants the first in name order);
//   components from the first one that does not exist on are kept as given,
//   so new files and folders can be created under the stored name;
// - characters code page 1252 lacks, kept in the name (Cp1252.h), are the
//   characters the user gave, and a kept byte of a name that is no UTF-8 is
//   that byte: they match only themselves.
// Raises vo::Exception for an empty name, a drive letter ("C:...") or a
// network name ("\\server\..."), and for a name holding a NUL character
// (NameNulProblem), which no file of the system has: the system's calls end
// a name at its first NUL, so the rest would be dropped without a word and
// the name would act on another file ("victim.txt<NUL>.bak" on
// "victim.txt").
std::filesystem::path StoredPathToRealPath(const MyAnsiString& Stored, const std::filesystem::path& Base = {});

// Why a name cannot reach the system whole: it holds a NUL character (00h).
// "" for a name without one; else the words for the user, naming the name as
// it was given with each NUL shown ("the name 'victim.txt<NUL>.bak' holds a
// NUL character (00h), where the system's file names end").
MyAnsiString NameNulProblem(std::string_view Name);
// A name for a message: each NUL shown as "<NUL>", the rest as it is.
MyAnsiString NulShown(std::string_view Name);

// The stored form of a real path: UTF-8 to CP1252 with the characters code
// page 1252 lacks kept (Cp1252.h), "/" to "\". A byte that is no UTF-8 (a
// name in another code page) is kept as well, so every name on the disk has
// a stored form of its own, which maps back to it.
MyAnsiString RealPathToStored(const std::filesystem::path& Real);

// A stored name as the user knows the file: the real path it maps to, with
// this system's separators, as CP1252 text for messages and logs. A name
// with "file://" is the file after it; one with another scheme (an
// archive's entry "archive://...", a memory object) names no file and stays
// as it is. Never raises: a name that maps to no path only gets its
// separators turned. A NUL in the name is shown as "<NUL>" (NulShown).
MyAnsiString DisplayPath(const MyAnsiString& Stored);

// The file a stored name maps to as a "file://" URI: its absolute real path
// with each byte other than ASCII letters, digits, "-._~" and "/" written as
// "%" and two hex digits. ASCII that names the file exactly, also where a text
// in code page 1252 cannot hold its letters.
MyAnsiString FileUri(const MyAnsiString& Stored);

// The stored form of a name the user sees or typed in a field that shows
// DisplayPath: this system's separators become "\". A name given in the
// stored form stays as it is.
MyAnsiString StoredPathFromDisplay(const MyAnsiString& Shown);

// A file name made of a text the user knows (a drive's caption, a curve's
// name) to propose in a save dialog: characters no file name may hold
// ("\ / : * ? " < > |" and control characters) become "_", blanks and dots
// at the end go; Fallback when nothing is left.
MyAnsiString FileNameFromText(const MyAnsiString& Text, const MyAnsiString& Fallback);

// The parts of a name, split at the last of Separators. A stored name's
// folders end in "\" or "/" (StoredPathToRealPath takes both), the default;
// a scheme ("archive://") ends in "/" as well. The script language's file-name
// procedures split at "\", "/" and ":" (`ScriptSeparators`): a script takes
// ordinary paths as well as stored names.
inline constexpr std::string_view StoredSeparators = "\\/";
inline constexpr std::string_view ScriptSeparators = "\\/:";
// The name after the last separator; all of Path when it has none.
MyAnsiString NamePart(std::string_view Path, std::string_view Separators = StoredSeparators);
// Path up to and with its last separator; "" when it has none.
MyAnsiString FolderPart(std::string_view Path, std::string_view Separators = StoredSeparators);
// The name's extension with its "." (the part from the last "." after the
// last separator); "" when the name has none.
MyAnsiString ExtensionPart(std::string_view Path, std::string_view Separators = StoredSeparators);
// Path with its extension replaced by Ext ("" removes it; a name without one
// gets Ext added).
MyAnsiString ChangeExtension(std::string_view Path, std::string_view Ext,
                             std::string_view Separators = StoredSeparators);

} // namespace vo
