#pragma once
// The curve list window's work, free of Qt: the rows of the edit and
// download lists with their drive-state images and hints, the questions it
// asks, and the list changes it requests from the curve service, each
// recorded as one waiting request and performed in the window's turn.
#include "devices/DriveHandle.h"
#include "parameters/DatTypes.h"
#include "platform/AnsiString.h"

#include <functional>
#include <memory>
#include <vector>

namespace vo {

class TCurve;
class TCurveService;

struct TCurveListRow {
    TCurve* Curve = nullptr;
    MyAnsiString Name;
    MyAnsiString ID;
    MyAnsiString Type;
    MyAnsiString Wizard;
    MyAnsiString Length;
    MyAnsiString Points;
    int Image = -1; // -1: none
    MyAnsiString HintKey; // language keyword, empty: no hint
};

// Images of the rows.
inline constexpr int EditCurveImage = 27;
inline constexpr int CurveNewImage = 129;
inline constexpr int CurveDeletedImage = 128;
inline constexpr int CurveChangedImage = 127;
inline constexpr int CurveDownloadedImage = 126;

TCurveListRow EditCurveRow(TCurve& Curve, TUnitSystem US);
// Online rows carry the drive state's image and hint; offline rows none.
TCurveListRow DownloadCurveRow(TCurve& Curve, bool Online, TUnitSystem US);

// "Delete the selected curve?" / "Delete the selected curves?".
MyAnsiString DeleteQuestion(int Selected);
// The download confirmations, while the drive's firmware runs and while it
// does not.
extern const char* const DownloadStopQuestion;
extern const char* const DownloadQuestionText;
// The download question about one drive, by whether its firmware runs: a
// line naming the drive as the user tells it from others
// (DriveNameAndPlace), then the confirmation whole.
MyAnsiString DownloadQuestion(bool FirmwareRunning, const MyAnsiString& Drive);
extern const char* const UploadQuestion;
// The upload question about one drive: the drive as the user tells it from
// others, then UploadQuestion.
MyAnsiString UploadQuestionFor(const MyAnsiString& Drive);

// A copy of a curve through its saved info and data. A copy for the edit
// list is not downloaded; one for the download list keeps the flag.
std::unique_ptr<TCurve> CopyCurve(TCurve& Source, bool KeepDownloaded);

enum TCurveListRequest {
    lrNone = 0,
    lrCreateNew = 1,
    lrJoin = 4,
    lrRemoveEdit = 5,
    lrEditProperties = 6,
    lrMoveEdit = 7,
    lrAutoNumerate = 8,
    lrCopyToDownload = 9,
    lrCopyToEdit = 10,
    lrRemoveDownload = 11,
    lrUndelete = 12,
};

// The list window keeps its curve service only as its drive's handle and
// the service's name: Service() finds it anew at each call, nil once the
// drive was logged out (OnDriveGone is told then, while the service is
// still there but no longer reached).
class TCurveListRequests {
public:
    void SetService(TCurveService* Service);
    TCurveService* Service() const;
    bool DriveGone() const { return FDrive.Gone(); }
    std::function<void()> OnDriveGone;
    TCurveListRequest Pending() const noexcept { return FRequest; }
    void Cancel() { FRequest = lrNone; }

    // Records a request with its curves; false while another waits or
    // without a service.
    bool Record(TCurveListRequest R, std::vector<TCurve*> Curves = {});
    // Dropping edit rows Selected (list order) onto row MoveToIndex.
    bool RecordMove(const std::vector<int>& Selected, int MoveToIndex);

    // The turn: performs the request inside one update bracket of the
    // service's provider, then clears it. A request whose drive goes while
    // it runs (inside a question's or the creation dialog's loop) leaves
    // the provider, gone with its service, alone.
    void Execute();

    // A curve the graph window may show is going away.
    std::function<void(TCurve*)> OnCurveGone;

private:
    TDriveHandle FDrive;
    MyAnsiString FServiceName;
    TCurveListRequest FRequest = lrNone;
    std::vector<TCurve*> FCurves;
    std::vector<TCurve*> FOver;
    std::vector<TCurve*> FUnder;
    int FMoveToIndex = 0;
};

} // namespace vo
