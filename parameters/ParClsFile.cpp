/*
 * Moves a parameter class between a drive and a file through the one shared tree data object. A
 * load fills it from the file, then requests the writes; a save requests the reads, then stores
 * what came back. The callback handed to the tree data finishes either transfer.
 */
#include "parameters/ParClsFile.h"

#include "kernel/Debug.h"
#include "kernel/UserPrompt.h"
#include "parameters/ParDat.h"
#include "parameters/PtClass.h"
#include "platform/FileNames.h"

#include <exception>
#include <utility>

namespace vo {

MyAnsiString ParClassFileExtension(const TClassDirParameter& AClass) {
    return AClass.Extension().empty() ? MyAnsiString("cfg") : AClass.Extension();
}

MyAnsiString ParClassFileFilter(const MyAnsiString& Extension) {
    return "Config File (*." + Extension + ")|*." + Extension;
}

bool StartClassFileLoad(TParameterService& AService, const MyAnsiString& FileName, std::function<void()> ADone) {
    TParameterTreeData& data = ParameterTreeData();
    if (data.UserFlag())
        return false;
    data.SetUserFlag(true);
    try {
        data.Clear();
        // With the service given, values that are themselves UPIDs are translated from master
        // UPIDs to this drive's own.
        data.LoadFromFile(FileName, &AService);
        // Without a class argument, PutData derives the classes from the file's items and sets
        // their writable parameters missing there to defaults.
        data.PutData(AService, [Done = std::move(ADone)](TParameterTreeData& Sender) {
            Sender.SetUserFlag(false);
            if (!Sender.LastError().empty())
                ShowErrorMessage(Sender.LastError());
            if (Done)
                Done();
        });
    } catch (const std::exception& e) {
        // Left set after a failed start, the flag would refuse later transfers.
        data.SetUserFlag(false);
        LogWarning(MyAnsiString("class file '") + DisplayPath(FileName) + "': " + e.what());
        ShowErrorMessage(ExplainedText(e));
    }
    return true;
}

bool StartClassFileSave(TParameterService& AService, TParameter& AClass, const MyAnsiString& FileName,
                        std::function<void()> ADone) {
    TParameterTreeData& data = ParameterTreeData();
    if (data.UserFlag())
        return false;
    try {
        data.Clear();
        data.GetData(AService, AClass, [FileName, Done = std::move(ADone)](TParameterTreeData& Sender) {
            // Caught here so that ADone still runs after a failed save.
            try {
                Sender.SaveToFile(FileName);
            } catch (const std::exception& e) {
                const MyAnsiString msg = "The parameter class could not be saved to '" + FileName + "' (" + e.what() + ")";
                LogError(msg);
                ShowErrorMessage(msg);
            }
            if (Done)
                Done();
        });
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
    }
    // True even after an error shown above: it means not refused, not saved.
    return true;
}

} // namespace vo
