#pragma once
// The oscilloscope's part of configuration and workspace files (data
// interface "Oscilloscope": one item record per oscilloscope item), and the
// item's recording file (".vko") and CSV export, which live with it in
// osDatInt.cpp.
//
// Item record ("Data" of a data item): "Comment", "GeneralSettings",
// "DisplaySettings", "OsciDescription" ("AddrRes", "IncrTime", "MaxBufSize",
// "ChanCount", "TrigChanCount") and "ChanDataArray" (one dictionary per
// drive channel: "DataArray" when the channel is on, empty when it is off).
//
// Recording file: "Info" ("Version" 1, "Type" "Oscilloscope data file"),
// "Comment", "GeneralSettings" (the active set), "DisplaySettings",
// "ChanDataArray". A file whose "Info" names another type or a version above
// 1 is refused; a file without "Info" is read as it is.
#include "devices/DataIntf.h"
#include "storagelib/RefObj.h"

namespace vo {

class TOsciClient;
class TOsciService;
class TSLDictionary;

inline constexpr const char* OsciTypeName = "Oscilloscope";
inline constexpr const char* OsciFileType = "Oscilloscope data file";
inline constexpr int OsciFileVersion = 1;

// The item record of a configuration file.
TRef<TSLDictionary> OsciItemRecord(const TOsciClient& Item);

class TOsciDataInterface : public TDataInterface {
public:
    // Caption "Oscilloscope".
    explicit TOsciDataInterface(TOsciService& AOwner);

    const char* ClassName() const override { return "TOsciDataInterface"; }
    int GetTypeCount() override { return 1; }
    MyAnsiString GetTypeName(int AIndex) override;
    int GetDataCount() override;
    // 2 saves the item named like the data item, 3 adds one from its "Data",
    // 4 and 7 open and close an update pass of the service's provider.
    void Execute(TExecuteControl& ExecCtrl) override;
    void GetDataInfo(int AIndex, TDataItem& ADataItem) override;

private:
    TOsciService& FOwner;
};

} // namespace vo
