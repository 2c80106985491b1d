#pragma once
// The curve values window's work, free of Qt: the grid's texts, and the
// changes the user asks for (add, insert, remove, set a value, import),
// recorded as one waiting request and performed in the window's turn at the
// curve service's provider, after asking whether a generated curve may become
// a manual one. Export writes one value per line.
#include "parameters/DatTypes.h"
#include "platform/AnsiString.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace vo {

class TCurve;
class TServiceProvider;

enum class TActionRequest { arNone,
                            arAddPoints,
                            arInsertPoints,
                            arRemovePoints,
                            arSetValue,
                            arImportValues };

// Most set points a curve may hold.
inline constexpr int MaxCurvePoints = 16001;

// The folder (stored path, ending in "\\") the user last took a file of
// curve values from or wrote one to; empty before the first. The file
// dialogs of value files start there, else in the user's own folder (never
// among the program's configurations).
MyAnsiString& CurveValuesFolder();
// Notes the folder of a chosen value file.
void NoteCurveValuesFile(const MyAnsiString& StoredFile);

class TCurveValuesModel {
public:
    void SetCurve(TCurve* ACurve);
    TCurve* Curve() const noexcept { return FCurve; }

    // "Value [<Y unit caption>]".
    MyAnsiString ValueHeader(TUnitSystem US) const;
    // Text of set point Index.
    MyAnsiString ValueText(int Index, TUnitSystem US) const;
    // At least two set points stay when SelectedRows are removed.
    bool CanRemove(int SelectedRows) const;

    // Records a change; false when another one waits (the caller then asks
    // for no turn).
    bool RequestAdd();
    bool RequestInsert(int FirstPoint);
    bool RequestRemove(int FirstPoint, int Count);
    // Text typed for set point Index; a text that is not a number raises
    // EConvertError; false (nothing recorded) when the raw value is the
    // stored one or another request waits.
    bool RequestSetValue(int Index, const MyAnsiString& Text, TUnitSystem US);
    bool RequestImport();
    TActionRequest Pending() const noexcept { return FActionRequest; }

    // The turn: performs the waiting request once inside one update bracket
    // of Provider (when given) and clears it, also on error. A point change
    // is dropped when the number of points is no longer the recorded one.
    // Returns true when the curve changed.
    bool Execute(TServiceProvider* Provider, TUnitSystem US);

    // Asks for a number of points (value, minimum, maximum, label); false
    // cancels.
    std::function<bool(int& Count, int Min, int Max, const MyAnsiString& Label)> AskCount;
    // Asks for the file to import (stored path); false cancels.
    std::function<bool(MyAnsiString& FileName)> AskImportFile;

    // Replaces the points with the raw values (at least two, else raises).
    void ImportValues(const std::vector<std::int32_t>& Raw);
    // One value per line, as text in the unit system.
    std::vector<MyAnsiString> ExportLines(TUnitSystem US) const;
    // Writes ExportLines to a real file; errors raise.
    void ExportToFile(const MyAnsiString& StoredName, TUnitSystem US) const;

private:
    bool Record(TActionRequest R);
    // The generator question for a curve that is not manual; Verb is
    // "Adding points" ...; false when the user declines.
    bool MayDropGenerator(const char* Verb);

    TCurve* FCurve = nullptr;
    TActionRequest FActionRequest = TActionRequest::arNone;
    int FPointCount = 0;
    int FPointToDelete = 0;
    int FFirstPoint = 0;
    int FRowIndex = 0;
    double FDoubleValue = 0;
};

} // namespace vo
