#pragma once
// The curve service's data interface "Curves" for configuration files: the
// help curves first, then the download curves, each item the curve's header
// and points; a download curve carries "Downloaded" true. Loading a file
// with download curves replaces the download list and, on an online drive,
// downloads it before the load ends.
#include <cstdint>

#include "devices/DataIntf.h"

namespace vo {

class TCurveService;

class TCurveDataInterface : public TDataInterface {
public:
    explicit TCurveDataInterface(TCurveService& AOwner) : FOwner(AOwner) {}
    const char* ClassName() const override { return "TCurveDataInterface"; }

    int GetTypeCount() override { return 1; }
    MyAnsiString GetTypeName(int) override { return "Curves"; }
    int GetDataCount() override;
    void Execute(TExecuteControl& ExecCtrl) override;
    void GetDataInfo(int AIndex, TDataItem& ADataItem) override;

private:
    void SaveItem(TDataItem& Item);
    void LoadItem(TDataItem& Item);
    void ReportDownload();
    bool FDownloadStarted = false; // the import's download went to the curve service

    TCurveService& FOwner;
    std::int32_t CurveIndex = 0;
    bool DeleteFlag = true;
    bool DownloadCurveFound = false;
};

} // namespace vo
