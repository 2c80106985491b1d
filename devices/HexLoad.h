#pragma once
// An Intel HEX file into a drive's flash through a loader client, as the
// loader test form runs it: record by record as the file is read, without a
// check of the whole file first (the firmware load checks it: FlashLoad.h).
#include "devices/HexFile.h"

#include <cstdint>
#include <string>

namespace vo {

class TLoaderClient;

class THexLoadJob {
public:
    explicit THexLoadJob(std::string Bytes) : FReader(std::move(Bytes)) {}

    // One callback of the loader client: selects "WriteFlash" first, then
    // hands over the next data record, finishes at the end record ("file
    // successfully loaded.") or aborts at a format error ("format error in
    // hex file.") or at the client's abort request.
    void Step(TLoaderClient& Client);
    bool Done() const noexcept { return FDone; }

private:
    THexReader FReader;
    std::string FBuffer; // the record handed over last; the plug-in reads it
    int FCounter = 1;
    bool FPluginSelected = false;
    bool FDone = false;
};

} // namespace vo
