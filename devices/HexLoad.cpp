/*
 * Feeds a HEX file to the loader client one data record per call, so the client sets the pace.
 * FDone is set before Finish or Abort is called, and from then on Step does nothing.
 */
#include "devices/HexLoad.h"

#include "comm/OvraResults.h"
#include "devices/LoadSrv.h"

namespace vo {

void THexLoadJob::Step(TLoaderClient& Client) {
    if (FDone)
        return;
    if (Client.AbortRequested()) {
        FDone = true;
        Client.AddLogText("file loading aborted by user.");
        Client.Abort();
        return;
    }
    if (!FPluginSelected) {
        Client.SetPlugin("WriteFlash");
        FPluginSelected = true;
    }
    THexResult r;
    // Address records only change the reader's offset and give nothing to write, so they are read
    // through within the same call.
    do {
        r = FReader.Next();
        Client.SetActionText("Line Nr. " + std::to_string(FCounter));
        ++FCounter;
        // An empty file is read through at once.
        const std::size_t size = FReader.Size();
        Client.SetProgress(size == 0 ? 100 : static_cast<int32_t>(FReader.Count() * 100 / size));
    } while (r == hrAddress);
    switch (r) {
    case hrData:
        // Copied into a member because the pointer handed over must outlive this call.
        FBuffer = FReader.Buffer();
        Client.PluginData(static_cast<int32_t>(FReader.Address()), FBuffer.data(),
                          static_cast<int32_t>(FBuffer.size()), false);
        break;
    case hrEnd:
        FDone = true;
        Client.AddLogText("file successfully loaded.");
        Client.Finish();
        break;
    default:
        FDone = true;
        Client.AddLogText("format error in hex file.");
        Client.Abort();
        break;
    }
}

} // namespace vo
