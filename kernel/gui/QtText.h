#pragma once
// Texts between the model (code page 1252) and Qt (UTF-16). A character code
// page 1252 lacks becomes "?" in a text (a name, a value that may go to a
// drive), but is kept in a file name (platform/Cp1252.h): a file name typed
// or chosen comes back as the user gave it.
#include "kernel/UserPrompt.h"
#include "platform/AnsiString.h"
#include "platform/Cp1252.h"
#include "platform/FileNames.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <vector>

namespace vo {

inline QString ToQt(const MyAnsiString& Text) {
    return QString::fromStdString(Cp1252ToUtf8(Text));
}

inline MyAnsiString FromQt(const QString& Text) {
    return Utf8ToCp1252(Text.toStdString());
}

// A file name from a field the user typed it in (or a path Qt gave).
inline MyAnsiString FileNameFromQt(const QString& Text) {
    return Utf8ToCp1252Kept(Text.toStdString());
}

// The stored name of the file a file dialog chose. A name on the disk that
// is no UTF-8 reaches Qt with stand-in characters, which would name another
// file: it is refused, and the user told which.
inline std::optional<MyAnsiString> ChosenFileName(const QString& Path) {
    if (Path.contains(QChar(QChar::ReplacementCharacter))) {
        ShowErrorMessage("The file name '" + FileNameFromQt(Path) +
                         "' cannot be used: it is not written in UTF-8, the character set this program reads "
                         "file names in. Rename the file and choose it again.");
        return std::nullopt;
    }
    return RealPathToStored(std::filesystem::path(Path.toStdString()));
}

inline QStringList ToQt(const std::vector<MyAnsiString>& Items) {
    QStringList out;
    for (const auto& s : Items)
        out << ToQt(s);
    return out;
}

} // namespace vo
