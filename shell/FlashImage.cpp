/*
 * Starts the scripts that save or load a flash image. PrepareTask creates a task with its context
 * and loads the script, the caller pushes the parameters, and Start then gives the task up to
 * itself. The parameters must be pushed before Start, because the caller has no task left
 * afterwards.
 */
#include "shell/FlashImage.h"

#include "storagelib/CtxIntf.h"
#include "storagelib/RefObj.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Sto.h"

#include <memory>

namespace vo {

namespace {

// The caller owns the task until Start, so an exception while loading or pushing parameters still
// deletes it.
std::unique_ptr<TScriptTaskInterface> PrepareTask(TStorageManager& Storage, const char* ScriptName,
                                                  const MyAnsiString& FileName, bool Debug) {
    std::unique_ptr<TScriptTaskInterface> task = Storage.CreateScriptTask();
    TSLContext* context = Storage.CreateContext(false);
    context->SetScriptName(ScriptName);
    task->SetContext(context);
    task->SetDebug(Debug);
    task->LoadScript(FileName);
    return task;
}

void Start(std::unique_ptr<TScriptTaskInterface> Task) {
    // Set before Start, as the task might end at once. The release then keeps the unique_ptr from
    // deleting it a second time.
    Task->SetAutoFree(true);
    Task->Start();
    (void)Task.release(); // frees itself when it ends
}

} // namespace

void StartSaveImage(TStorageManager& Storage, const MyAnsiString& DeviceName, bool Debug) {
    auto task = PrepareTask(Storage, "ExportFlashSectorToFile",
                            "archive://Archives\\BackupRestore\\ExportFlashSectorToFile.sct", Debug);
    task->PushParameter(MakeRef<TSLString>(DeviceName).Get());
    // 0xA7000000 is above the signed range and becomes -1493172224, with the same 32 bits.
    task->PushParameter(MakeRef<TSLLongint>(static_cast<std::int32_t>(FlashImageStart)).Get());
    task->PushParameter(MakeRef<TSLLongint>(FlashImageLength).Get());
    Start(std::move(task));
}

void StartLoadImage(TStorageManager& Storage, const MyAnsiString& WorkDir, const MyAnsiString& DeviceName,
                    bool Debug) {
    MyAnsiString dir = WorkDir;
    while (!dir.empty() && dir.back() == '\\')
        dir.pop_back();
    auto task = PrepareTask(Storage, "Reset&Read", dir + "\\Firmware\\Reset&Read.sct", Debug);
    task->PushParameter(MakeRef<TSLString>(DeviceName).Get());
    Start(std::move(task));
}

} // namespace vo
