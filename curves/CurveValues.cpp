/*
 * Lets a user edit, import and export the set points of one curve. The Request methods check and
 * store a single waiting change, and Execute performs it later, after asking for whatever is still
 * needed and within an update bracket of the provider. The number of points noted at recording
 * ties a change to the curve as it was then. A curve made by a generator is turned into a manual
 * one, with the user's consent, before its points change.
 */
#include "curves/CurveValues.h"

#include "curves/CurWizar.h"
#include "curves/Curve.h"
#include "curves/ocCurSrv.h"
#include "kernel/CsServices.h"
#include "kernel/UserPrompt.h"
#include "parameters/UniSrv.h"
#include "platform/Exception.h"
#include "platform/ReplaceFile.h"
#include "platform/FileNames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace vo {

// Returns a reference to the one shared string, so callers both read and set the folder through
// it; it is empty until a file has been noted.
MyAnsiString& CurveValuesFolder() {
    static MyAnsiString folder;
    return folder;
}

// A name without a folder part leaves the remembered folder as it is.
void NoteCurveValuesFile(const MyAnsiString& StoredFile) {
    if (MyAnsiString folder = FolderPart(StoredFile); !folder.empty()) CurveValuesFolder() = std::move(folder);
}

using enum TActionRequest;

namespace {

const TDeviceUnit* YUnitOf(const TCurve& C) {
    return C.Units() ? C.Units()->GetUnitWithUUID(C.GetYDimUUID()) : nullptr;
}

// The text is parsed into 64 bits so that a value beyond the raw range can be noticed: 2147483647
// passes, 2147483648 raises EConvertError instead of wrapping round.
std::int64_t TextToRaw(const TCurve& C, const MyAnsiString& Text, TUnitSystem US) {
    static const TDeviceUnit Identity;
    const TDeviceUnit* U = YUnitOf(C);
    const std::int64_t Raw = (U ? *U : Identity).ValStrToInt(Text, US);
    if (Raw < std::numeric_limits<std::int32_t>::min() || Raw > std::numeric_limits<std::int32_t>::max())
        throw EConvertError("'" + Text + "' is out of the curve's range");
    return Raw;
}

// One update bracket of the provider, closed also on error.
class TUpdateBracket {
public:
    // A null provider is accepted and makes the bracket do nothing, so callers need no test of
    // their own.
    explicit TUpdateBracket(TServiceProvider* P) : FP(P) {
        if (FP)
            FP->BeginUpdate();
    }
    ~TUpdateBracket() {
        if (FP)
            FP->EndOfUpdate();
    }
    // A copy would close the same bracket a second time.
    TUpdateBracket(const TUpdateBracket&) = delete;
    TUpdateBracket& operator=(const TUpdateBracket&) = delete;

private:
    TServiceProvider* FP;
};

} // namespace

// A waiting request is dropped because its indexes and point count belong to the former curve.
void TCurveValuesModel::SetCurve(TCurve* ACurve) {
    FCurve = ACurve;
    FActionRequest = arNone;
}

MyAnsiString TCurveValuesModel::ValueHeader(TUnitSystem US) const {
    const TDeviceUnit* U = FCurve ? YUnitOf(*FCurve) : nullptr;
    return "Value [" + (U ? U->GetUnitCaption(US) : MyAnsiString()) + "]";
}

MyAnsiString TCurveValuesModel::ValueText(int Index, TUnitSystem US) const {
    return FCurve ? FCurve->GetDataString(Index, US) : MyAnsiString();
}

// At least two points must remain, as a curve with fewer has no resolution: with 5 points, up to 3
// rows may be removed.
bool TCurveValuesModel::CanRemove(int SelectedRows) const {
    return FCurve && FCurve->GetNoOfSetPoints() - 2 >= SelectedRows;
}

// The point count is kept so that Execute can tell whether the curve has grown or shrunk since.
bool TCurveValuesModel::Record(TActionRequest R) {
    if (!FCurve || FActionRequest != arNone)
        return false;
    FActionRequest = R;
    FPointCount = FCurve->GetNoOfSetPoints();
    return true;
}

bool TCurveValuesModel::RequestAdd() { return Record(arAddPoints); }

bool TCurveValuesModel::RequestInsert(int FirstPoint) {
    // Tested before FFirstPoint is written, because a waiting request may still need the stored
    // value; Record alone would refuse too late.
    if (FActionRequest != arNone)
        return false;
    FFirstPoint = FirstPoint;
    return Record(arInsertPoints);
}

bool TCurveValuesModel::RequestRemove(int FirstPoint, int Count) {
    if (FActionRequest != arNone || !CanRemove(Count) || Count <= 0)
        return false;
    FFirstPoint = FirstPoint;
    FPointToDelete = Count;
    return Record(arRemovePoints);
}

bool TCurveValuesModel::RequestSetValue(int Index, const MyAnsiString& Text, TUnitSystem US) {
    if (!FCurve || Index < 0 || Index >= FCurve->GetNoOfSetPoints())
        return false;
    // The text is read before the test for a waiting request, so a bad entry raises in either
    // case. A value equal to the stored one is not recorded, which spares the user the generator
    // question.
    const std::int64_t Raw = TextToRaw(*FCurve, Text, US);
    if (Raw == FCurve->GetDataInt(Index) || FActionRequest != arNone)
        return false;
    static const TDeviceUnit Identity;
    const TDeviceUnit* U = YUnitOf(*FCurve);
    FRowIndex = Index;
    FDoubleValue = (U ? *U : Identity).IntToVal(usSI, Raw);
    return Record(arSetValue);
}

bool TCurveValuesModel::RequestImport() { return Record(arImportValues); }

// Needs a curve to be set. A result of true means that the curve is manual by now, so further
// edits do not ask again; on any answer but Yes it keeps its generator.
bool TCurveValuesModel::MayDropGenerator(const char* Verb) {
    if (FCurve->GetIsManualType())
        return true;
    const MyAnsiString Text = "This curve is calculated with the setpoint generation wizard '" +
        FCurve->GetWizardCaption() + "'.\r" + Verb +
        " will delete the wizard infomations. Proceed anyway?";
    if (MessageDlg(Text, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) != mrYes)
        return false;
    FCurve->ChangeToManual();
    return true;
}

bool TCurveValuesModel::Execute(TServiceProvider* Provider, TUnitSystem US) {
    const TActionRequest R = FActionRequest;
    // Cleared before anything else, so a request that is refused, cancelled or ends in an
    // exception is not run again. An import is exempt from the count test below because it
    // replaces all the points.
    FActionRequest = arNone;
    if (!FCurve || R == arNone)
        return false;
    // A change of points recorded against another number of points is stale.
    if (R != arImportValues && FCurve->GetNoOfSetPoints() != FPointCount)
        return false;
    const int N = FCurve->GetNoOfSetPoints();
    switch (R) {
    case arAddPoints:
    case arInsertPoints: {
        if (!MayDropGenerator(R == arAddPoints ? "Adding points" : "Inserting points"))
            return false;
        int Count = 1;
        const MyAnsiString Label = R == arAddPoints ? "How many points do you wish to add?"
                                                    : "How many points do you wish to insert?";
        // The curve goes with its drive while the user is asked.
        if (!AskCount || !AskCount(Count, 0, MaxCurvePoints - N, Label) || Count <= 0 || !FCurve)
            return false;
        // The answer is limited again here, so the room left below MaxCurvePoints holds whatever
        // the callback returned.
        Count = std::min(Count, MaxCurvePoints - N);
        TUpdateBracket B(Provider);
        // Added points go in with one call. Inserted ones all go in at the same index, clamped to
        // 0..N, where N means behind the last point; as they are all 0, their order does not
        // matter.
        if (R == arAddPoints)
            FCurve->AddNewSIData(std::vector<double>(Count, 0.0));
        else
            for (int I = 0; I < Count; ++I)
                FCurve->InsertNewSIData(std::clamp(FFirstPoint, 0, N), 0.0);
        return true;
    }
    case arRemovePoints: {
        if (!MayDropGenerator("Removing points"))
            return false;
        // With 6 points, removing 2 from index 4 passes: 4 + 2 is not beyond 6, and 4 points
        // remain.
        if (FFirstPoint < 0 || FFirstPoint + FPointToDelete > N || N - FPointToDelete < 2)
            return false;
        TUpdateBracket B(Provider);
        // The index stays the same because the following points move down: removing 2 from index 3
        // takes the former points 3 and 4.
        for (int I = 0; I < FPointToDelete; ++I)
            FCurve->RemoveDataAtIndex(FFirstPoint);
        return true;
    }
    case arSetValue: {
        if (!MayDropGenerator("Changing values"))
            return false;
        TUpdateBracket B(Provider);
        FCurve->SetDataSI(FRowIndex, FDoubleValue);
        return true;
    }
    case arImportValues: {
        MyAnsiString FileName;
        if (!AskImportFile || !AskImportFile(FileName) || !FCurve)
            return false;
        const std::filesystem::path Real = StoredPathToRealPath(FileName);
        std::ifstream In(Real, std::ios::binary);
        if (!In)
            throw Exception("File: " + FileName + ": " + std::strerror(errno));
        std::stringstream Text;
        Text << In.rdbuf();
        // Every value is checked before anything changes or is asked.
        static const TDeviceUnit Identity;
        const TDeviceUnit* U = YUnitOf(*FCurve);
        const std::vector<std::int32_t> Values = ReadCurveValues(Text.str(), U ? *U : Identity, US);
        if (Values.size() < 2)
            throw Exception("The list you want to import has to contain at least two setpoints!");
        // Opened before the question, so a refusal also closes the bracket on its way out.
        TUpdateBracket B(Provider);
        if (!MayDropGenerator("Importing values"))
            return false;
        ImportValues(Values);
        return true;
    }
    case arNone:
        break;
    }
    return false;
}

void TCurveValuesModel::ImportValues(const std::vector<std::int32_t>& Raw) {
    if (!FCurve)
        return;
    if (Raw.size() < 2)
        throw Exception("The list you want to import has to contain at least two setpoints!");
    // The old count is taken before it grows. The new values are appended first and the old ones
    // then removed from the front, so the curve never falls below two points: 3 old and 5 new
    // values give 8, then 5.
    const int Old = FCurve->GetNoOfSetPoints();
    for (std::int32_t V : Raw)
        FCurve->AddNewIntData(V);
    for (int I = 0; I < Old; ++I)
        FCurve->RemoveDataAtIndex(0);
}

// Starts from the raw values, so the text shows exactly what the curve stores; without a unit the
// identity unit formats them.
std::vector<MyAnsiString> TCurveValuesModel::ExportLines(TUnitSystem US) const {
    std::vector<MyAnsiString> Out;
    if (!FCurve)
        return Out;
    static const TDeviceUnit Identity;
    const TDeviceUnit* U = YUnitOf(*FCurve);
    for (int I = 0; I < FCurve->GetNoOfSetPoints(); ++I)
        Out.push_back((U ? *U : Identity).IntToValStr(US, FCurve->GetDataInt(I)));
    return Out;
}

void TCurveValuesModel::ExportToFile(const MyAnsiString& StoredName, TUnitSystem US) const {
    // The whole text is built before the file is touched, so an error while formatting leaves an
    // existing file alone. Without a curve the text is empty and is still written.
    MyAnsiString text;
    for (const MyAnsiString& L : ExportLines(US))
        text += L + "\r\n";
    if (const int error = ReplaceFileContent(StoredPathToRealPath(StoredName), text))
        throw Exception("Cannot write file " + StoredName + ": " + FileErrorText(error));
}

} // namespace vo
