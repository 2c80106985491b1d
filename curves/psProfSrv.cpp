/*
 * Runs a device's profile list as a service with a node in the model tree and a work task that
 * only waits. StartUp moves the status from stopped through starting to started over repeated
 * calls, following the module service. CreateNew asks for a name through the installed dialog and
 * adds the profile to both the node and the list, which owns it.
 */
#include "curves/psProfSrv.h"

#include "devices/DevMan.h"
#include "devices/DriveHandle.h"
#include "kernel/DriveQuestion.h"

#include "curves/psProfMan.h"
#include "curves/psProfObj.h"
#include "devices/ModulSrv.h"
#include "kernel/CsServices.h"
#include "kernel/Debug.h"
#include "kernel/ModTree.h"
#include "kernel/MxTLib20.h"
#include "kernel/UserPrompt.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"

namespace vo {

namespace {
TProfileTypeSelect* GSelect = nullptr;
} // namespace

// The pointer is not owned; the previous one is returned so that a caller can put it back.
TProfileTypeSelect* SetProfileTypeSelect(TProfileTypeSelect* Dialog) {
    TProfileTypeSelect* prev = GSelect;
    GSelect = Dialog;
    return prev;
}
TProfileTypeSelect* ProfileTypeSelect() { return GSelect; }

TProfileService::TProfileService(TDevice& AOwner, TSLDictionary* AProfDict)
    : TDeviceService(AOwner, AProfDict), WorkSignal(std::make_unique<TMxSignal>()) {
    CreateServiceModel(ModelImageIndex, ProfileManager() ? ProfileManager()->ServiceView() : nullptr);
    FServiceProvider = std::make_unique<TServiceProvider>(this, "Profile Service");
    // The work step only waits for its signal: the profile transfers are
    // not built.
    WorkTask = std::make_unique<TMxTask>("ProfileService.Create");
    WorkTask->SetOnExecute([this](TMxTask& T) {
        WorkSignal->SetReady(false);
        T.WaitFor(*WorkSignal, MxInfinite);
    });
    WorkTask->Start();
}

TProfileService::~TProfileService() {
    // The profiles go first, while the service node that CreateNew hung their nodes under still
    // exists.
    ProfileList.clear();
    // WorkSignal is declared after WorkTask and would be destroyed before it, so the task must end
    // here while the signal it waits on is still there.
    WorkTask.reset();
    if (FModel) {
        if (FModel->Parent()) FModel->Parent()->RemoveChild(*FModel);
        FModel->Release();
    }
}

void TProfileService::StartUp(bool&) {
    if (FServiceStatus == dsStopped) {
        FModuleService = Owner().FindService<TModuleService>("ModuleService");
        if (!FModuleService) {
            LogError("couldn't start data service: module service does not exist");
            SetServiceStatus(dsError);
            return;
        }
        SetServiceStatus(dsStarting);
        return;
    }
    // A call that finds the module service not yet started changes nothing; a later call has to
    // try again.
    if (FServiceStatus == dsStarting && FModuleService->ServiceStatus() == dsStarted) SetServiceStatus(dsStarted);
}

void TProfileService::ShutDown(bool&) {
    // The node is only detached here and the service keeps its reference, which the destructor
    // releases.
    if (FServiceStatus == dsStarted && FModel && FModel->Parent()) FModel->Parent()->RemoveChild(*FModel);
    if (FServiceStatus == dsStarted) SetServiceStatus(dsStopped);
}

void TProfileService::Kill() { SetServiceStatus(dsStopped); }

TProfile* TProfileService::GetProfileAtIndex(int Index) const {
    return Index >= 0 && Index < GetNumberOfProfiles() ? ProfileList[std::size_t(Index)].get() : nullptr;
}

TProfile* TProfileService::CreateNew() {
    try {
        TProfileTypeSelect* dialog = ProfileTypeSelect();
        MyAnsiString name;
        // The dialog's loop runs every other task: the drive, with this
        // service, may go meanwhile.
        const TDriveHandle drive(Owner());
        // The text is taken before the dialog runs, because Owner() can't be used once the drive
        // is gone.
        const MyAnsiString shown = DriveNameAndPlace(Owner());
        if (!dialog || !dialog->Execute(name)) return nullptr;
        if (drive.Gone()) {
            TellLoggedOut("No profile was added to " + shown);
            return nullptr;
        }
        auto p = std::make_unique<TProfile>(&Owner().Owner().ModelManager());
        p->SetProfileService(this);
        p->SetName(name);
        FModel->AddChild(p->Model());
        ProfileList.push_back(std::move(p));
        return ProfileList.back().get();
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
        return nullptr;
    }
}

} // namespace vo
