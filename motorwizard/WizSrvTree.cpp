/*
 * Puts a device's services behind the TWizTree interface, so the wizard never holds a service
 * pointer itself. Parameters are looked up by UPID and wrapped in nodes that the tree owns and
 * hands out again. Tree and nodes share one drive handle: once the drive is logged out, reads
 * answer empty, while writes and passes raise. Stopping the firmware runs through the status
 * client. Writing runs through the parameter client in the order RequestParameterTurn,
 * PrepareModify, Modify on the nodes, ExecuteModify, ReleaseParameter, with the bound handlers
 * called back in between.
 */
#include "motorwizard/WizSrvTree.h"

#include "kernel/functions.h"

#include <map>

#include "comm/ServActr.h"
#include "devices/DevMan.h"
#include "devices/DriveHandle.h"
#include "devices/ModulSrv.h"
#include "devices/StatSrv.h"
#include "kernel/CsServices.h"
#include "kernel/MxTLib20.h"
#include "parameters/ParSrv.h"
#include "parameters/Parameter.h"
#include "parameters/PtGen.h"
#include "parameters/PtRadio.h"
#include "parameters/PtStr.h"
#include "parameters/UniSrv.h"
#include "platform/Exception.h"

namespace vo {

namespace {

// The first match wins, and the integer test comes before the casts. Whatever matches no test ends
// as tkOther.
TWizTreeKind KindOf(const TParameter& P) {
    if (P.IsInteger())
        return TWizTreeKind::tkInteger;
    if (dynamic_cast<const TRadioDir16Parameter*>(&P))
        return TWizTreeKind::tkRadio16;
    if (dynamic_cast<const TRadioDir32Parameter*>(&P))
        return TWizTreeKind::tkRadio32;
    if (dynamic_cast<const TRadioDirBitParameter*>(&P))
        return TWizTreeKind::tkRadioBit;
    if (P.IsString())
        return TWizTreeKind::tkString;
    if (P.IsBoolean())
        return TWizTreeKind::tkBoolean;
    return TWizTreeKind::tkOther;
}

class TServiceTree;

// The text of what a drive logged out meanwhile refuses.
constexpr const char* DriveGoneText = "the drive was logged out while the motor wizard was open";

// One parameter of the drive. FPar dangles once the drive is logged out, so each access to it
// first goes through Live(), Int() or LiveForWrite(). The kind is taken at construction and can
// therefore still be asked afterwards.
class TServicePar : public TWizTreePar {
public:
    // Drive: the handle of the drive whose parameter service holds P; P
    // goes with the drive.
    TServicePar(TServiceTree& Tree, TParameter& P, const TDriveHandle& Drive)
        : FTree(Tree), FPar(P), FDrive(Drive), FKind(KindOf(P)) {}

    // Hands out the reference without reading the parameter; FindParameter compares only its
    // address.
    TParameter& Node() const { return FPar; }
    TWizTreeKind Kind() const override { return FKind; }
    std::int32_t UPID() const override { return Live() ? FPar.UPID() : 0; }
    MyAnsiString Caption() const override { return Live() ? FPar.Caption() : MyAnsiString(); }
    MyAnsiString Path() const override { return Live() ? FPar.GetPath() : MyAnsiString(); }

    bool HoldsValue() const override { return Live() && FPar.GetValid(); }
    MyAnsiString NotValidText() const override {
        if (!Live())
            return DriveGoneText;
        return FPar.GetValid() ? MyAnsiString() : FPar.NotValidText();
    }

    // Int() is null both for a node that is no integer and for a drive that is gone, so one test
    // covers both here and in the getters below.
    std::int32_t UnitUUID() const override { return Int() ? Int()->UUID() : 0; }
    // Default and limits do not depend on the value: known also without one.
    double DefaultSI() const override { return Int() ? Int()->Unit().IntToVal(usSI, Int()->GetDefaultValue()) : 0.0; }
    double MinSI() const override { return Int() ? Int()->Unit().IntToVal(usSI, Int()->MinLimit()) : 0.0; }
    double MaxSI() const override { return Int() ? Int()->Unit().IntToVal(usSI, Int()->MaxLimit()) : 0.0; }
    double ValueSI() const override { return Live() ? FPar.GetValue(usSI) : 0.0; }
    // Each enumerator class brings its own DefaultValue(), hence one cast per class. Strings,
    // booleans and other kinds give 0.
    std::int64_t DefaultInt() const override {
        if (!Live())
            return 0;
        if (Int())
            return Int()->GetDefaultValue();
        if (auto* r = dynamic_cast<const TRadioDir16Parameter*>(&FPar))
            return r->DefaultValue();
        if (auto* r = dynamic_cast<const TRadioDir32Parameter*>(&FPar))
            return r->DefaultValue();
        if (auto* r = dynamic_cast<const TRadioDirBitParameter*>(&FPar))
            return r->DefaultValue();
        return 0;
    }
    std::int64_t IntValue() const override { return Live() ? FPar.GetIntValue() : 0; }
    MyAnsiString DefaultStr() const override { return DefaultText("SCALED"); }
    MyAnsiString StrValue() const override {
        if (!Live())
            return {};
        // Strings are read in their own display mode instead of through GetStrValue().
        if (FKind != TWizTreeKind::tkString)
            return FPar.GetStrValue();
        TValueRec v;
        FPar.GetScaledValue(v, usMetric, FPar.GetDisplayModeStr());
        return v.ValueStr;
    }
    // Exactly these three spellings count as true. Any other text gives false, as does the empty
    // one DefaultText returns after a logout.
    bool DefaultBool() const override {
        const MyAnsiString t = DefaultText("SCALED");
        return t == "True" || t == "TRUE" || t == "1";
    }
    bool BoolValue() const override { return Live() && FPar.GetBoolValue(); }
    int ChildCount() const override {
        // Called for its effect: it refills FChildren, which is counted next.
        Children();
        return static_cast<int>(FChildren.size());
    }
    // at() raises std::out_of_range for an index beyond the list. A negative index turns into a
    // huge size_t and raises too, and after a logout the list is empty, so every index does.
    std::int64_t ChildValue(int Index) const override { return Children().at(static_cast<std::size_t>(Index))->GetChildValue(); }
    MyAnsiString ChildCaption(int Index) const override { return Children().at(static_cast<std::size_t>(Index))->Caption(); }

    MyAnsiString TextRefusal(const MyAnsiString& KeptText) const override {
        // vo:: is needed: unqualified, the name would find this member and not the free function.
        return Live() ? vo::TextRefusal(FPar, DriveTextOfKept(KeptText)) : MyAnsiString(DriveGoneText);
    }
    void SetScaledValue(const MyAnsiString& Text) override { LiveForWrite().SetScaledValue(Text, usSI, "SCALED"); }
    void SetIntValue(std::int64_t Value) override { LiveForWrite().SetIntValue(usSI, Value); }
    void SetBoolValue(bool Value) override { LiveForWrite().SetBoolValue(Value); }
    void Modify() override;

private:
    bool Live() const { return !FDrive.Gone(); }
    // The gate of the setters and of Modify. It raises where the getters answer empty, because a
    // write that quietly did nothing would look done.
    TParameter& LiveForWrite() const {
        if (!Live())
            throw Exception(DriveGoneText);
        return FPar;
    }
    const TGenericIntParameter* Int() const { return Live() ? dynamic_cast<const TGenericIntParameter*>(&FPar) : nullptr; }
    MyAnsiString DefaultText(const char* Mode) const {
        if (!Live())
            return {};
        TValueRec v;
        FPar.GetDefaultStr(v, usSI, Mode);
        return v.ValueStr;
    }
    // Walks the parameter's children anew at each call, so no child pointer from before a logout
    // is used. The result is the shared member and holds only until the next call. Reading four
    // captions after one ChildCount() walks the children five times.
    const std::vector<TParameter*>& Children() const {
        FChildren.clear();
        if (Live())
            FPar.ForEachChild([&](TParameter& C, bool&) { FChildren.push_back(&C); });
        return FChildren;
    }

    TServiceTree& FTree;
    TParameter& FPar;
    // The tree's own handle, by reference: a node must not outlive its tree.
    const TDriveHandle& FDrive;
    TWizTreeKind FKind;
    mutable std::vector<TParameter*> FChildren;
};

// The callbacks set in the constructor capture this and look at FHandlers and FOnDeviceGone only
// when they run. Bind and SetOnDeviceGone may therefore come after construction, and an unset
// handler is skipped.
class TServiceTree : public TWizTree {
public:
    // The drive is kept as its handle: its services are found anew at each
    // use, none once it was logged out.
    explicit TServiceTree(TDevice& Device) : FDrive(Device), FShown(DriveNameAndPlace(Device)) {
        FDrive.SetOnGone([this] {
            if (FOnDeviceGone)
                FOnDeviceGone();
        });
        FStatusClient.SetOnExecute([this](TServiceClient&) {
            if (FHandlers.StatusExecute)
                FHandlers.StatusExecute();
        });
        FStatusClient.SetOnUpdate([this](TServiceClient&) {
            if (FHandlers.StatusUpdate)
                FHandlers.StatusUpdate();
        });
        // This callback has two meanings, told apart by FInBatch: the client has got its turn, or
        // the batch that ExecuteModify started is done.
        FParameterClient.SetOnExecute([this](TServiceClient&) {
            if (FInBatch) {
                // Cleared before the handler runs, so that a turn requested from within the
                // handler is not taken for the end of another batch.
                FInBatch = false;
                if (FHandlers.ParameterNotify)
                    FHandlers.ParameterNotify();
            } else if (FHandlers.ParameterExecute) {
                FHandlers.ParameterExecute();
            }
        });
        FParameterClient.SetOnNotify([this](TObject*) {
            TParameterService* params = Params();
            // During a batch a provider that waits for its client is told to go on at once.
            // Outside a batch it is left waiting, since the client still has its changes to
            // prepare.
            if (params && FInBatch && params->Provider().Status() == psWaitClient)
                FParameterClient.Continue();
        });
    }

    bool DeviceGone() const override { return FDrive.Gone(); }
    // Taken at construction, because the device can no longer be asked once it is gone.
    MyAnsiString DriveName() const override { return FShown; }
    void SetOnDeviceGone(std::function<void()> Handler) override { FOnDeviceGone = std::move(Handler); }

    // Returns a node the tree owns. The pointer holds until a later call for the same UPID finds
    // no parameter, which erases the node, or finds another object under it, which replaces the
    // node. Don't keep it across a logout.
    TWizTreePar* FindParameter(std::int32_t UPID) override {
        TParameterService* params = Params();
        TParameter* p = params ? params->FindParameter(UPID) : nullptr;
        if (!p) {
            FPars.erase(UPID);
            return nullptr;
        }
        auto& slot = FPars[UPID];
        if (!slot || &slot->Node() != p)
            slot = std::make_unique<TServicePar>(*this, *p, FDrive);
        return slot.get();
    }
    const TDeviceUnit* FindUnit(std::int32_t UUID) const override {
        const TUnitService* units = Units();
        return units ? units->GetUnitWithUUID(UUID) : nullptr;
    }
    bool Online() const override { return FDrive.Device() && FDrive.Device()->DeviceType() == dtOnline; }
    MyAnsiString QuestionPrefix() const override { return DriveQuestionPrefix(FDrive.Device()); }
    // A device type of its own: while the connection is lost, Online() is false as well.
    bool ConnectionLost() const override {
        return FDrive.Device() && FDrive.Device()->DeviceType() == dtConnectionLost;
    }
    MyAnsiString ADFFileExt() const override {
        const TModuleService* modules = Modules();
        return modules ? modules->ADFFileExt() : MyAnsiString("adf");
    }

    void Bind(THandlers Handlers) override { FHandlers = std::move(Handlers); }
    // After a stop request the status service shows the firmware stopped as
    // soon as the drive acknowledges; the drive's own status is known once
    // two more status words were read.
    bool GetRunning() const override {
        const TStatusService* status = Status();
        if (!status)
            return false;
        // Until enough status words have been read since the stop request, the firmware counts as
        // running, whatever the service says.
        if (FStopPhase && status->StatusReadCount() < FStopReads)
            return true;
        return status->GetRunning();
    }
    // Without a status service nothing is requested; GetRunning() is false for such a device, so
    // there is nothing to stop.
    void RequestStatusTurn() override {
        Alive();
        TStatusService* status = Status();
        if (!status)
            return;
        if (!FStatusClient.GetConnected())
            FStatusClient.Connect(status->Provider());
        FStatusClient.Request();
    }
    void StopDevice() override {
        Alive();
        TStatusService* status = Status();
        if (!status)
            return;
        // With 10 status words read so far the limit is 12: GetRunning() stays true at 10 and 11
        // and asks the service from 12 on. Limit and flag are set before the stop goes out, so an
        // update arriving during that call already meets them.
        FStopReads = status->StatusReadCount() + 2;
        FStopPhase = true;
        status->StopDevice();
        // The status service tells of changes only; the wait checks again
        // every poll interval.
        if (!FTicker) {
            FTicker = TMxTask::CreateMain("MotorWizard.StopWait");
            FTicker->SetOnExecute([this](TMxTask& Sender) {
                // DisconnectStatus ends the stop phase; the task then ends itself at its next run.
                if (!FStopPhase) {
                    Sender.Terminate();
                    return;
                }
                Sender.Sleep(static_cast<std::int32_t>(StatusServicePollInterval.Milliseconds()));
                // Calls the same handler as a real status update, so the waiting side needs no
                // second path.
                if (FHandlers.StatusUpdate)
                    FHandlers.StatusUpdate();
            });
        }
        // The task is created once and kept, so a later stop starts it again here unless it is
        // already tsReady.
        if (FTicker->State() != tsReady)
            FTicker->Start();
    }
    // Gives up the turn but keeps the connection and the stop phase; DisconnectStatus ends both.
    // Neither calls Alive(), so cleaning up after a logout does not raise.
    void ReleaseStatus() override {
        if (FStatusClient.GetConnected())
            FStatusClient.Release();
    }
    void DisconnectStatus() override {
        FStopPhase = false;
        if (FStatusClient.GetConnected())
            FStatusClient.Disconnect();
    }
    // Unlike the status turn this raises when the service is missing, since nothing could be
    // written without it. It connects when needed, because ReleaseParameter disconnects after each
    // pass.
    void RequestParameterTurn() override {
        Alive();
        TParameterService* params = Params();
        if (!params)
            throw Exception("the device has no parameter service");
        if (!FParameterClient.GetConnected())
            FParameterClient.Connect(params->Provider());
        FParameterClient.Request();
    }
    // Must follow RequestParameterTurn, which refuses a device without a parameter service; the
    // service is not tested again here.
    void PrepareModify() override {
        Alive();
        Params()->PrepareModify(FParameterClient);
    }
    void ExecuteModify() override {
        Alive();
        FParameterClient.Wait(0x7FFFFFFF);
        // Set after the wait and before the service starts the batch: from here on the client's
        // next execute callback means the batch is done. Set later, a callback during the call
        // would pass for a new turn.
        FInBatch = true;
        Params()->ExecuteModify(FParameterClient);
    }
    // Does nothing when not connected, so a second call does no harm.
    void ReleaseParameter() override {
        if (!FParameterClient.GetConnected())
            return;
        FParameterClient.Release();
        FParameterClient.Disconnect();
    }
    // The list is also empty when the parameter service cannot be found, as after a logout.
    std::vector<std::pair<MyAnsiString, MyAnsiString>> FailedWrites() const override {
        std::vector<std::pair<MyAnsiString, MyAnsiString>> out;
        if (const TParameterService* params = Params())
            for (const TParameterFailure& f : params->WriteFailures())
                out.emplace_back("\"" + f.Node->Caption() + "\" (UPID " + TParameter::UPIDText(f.Node->UPID()) + ")",
                                 WizardWriteFailureText(f));
        return out;
    }

    // Modify on a node must name the same client that prepares and executes the batch.
    TServiceClient& ParameterClient() { return FParameterClient; }

private:
    void Alive() const {
        if (DeviceGone())
            throw Exception(DriveGoneText);
    }

    // Looks the service up at each call, so that no pointer is kept past a logout. Null when the
    // drive is gone or lacks the service.
    template <class T>
    T* ServiceOf(const char* Name) const {
        TDevice* d = FDrive.Device();
        return d ? d->FindService<T>(Name) : nullptr;
    }
    TParameterService* Params() const { return ServiceOf<TParameterService>("ParameterService"); }
    TUnitService* Units() const { return ServiceOf<TUnitService>("UnitService"); }
    TStatusService* Status() const { return ServiceOf<TStatusService>("StatusService"); }
    TModuleService* Modules() const { return ServiceOf<TModuleService>("ModuleService"); }

    // Declared before FPars and so destroyed after it: the nodes refer to this handle.
    TDriveHandle FDrive;
    MyAnsiString FShown; // the drive as the project window shows it
    std::function<void()> FOnDeviceGone;
    THandlers FHandlers;
    TServiceClient FStatusClient;
    TServiceClient FParameterClient;
    // True from ExecuteModify until the parameter client's next execute callback.
    bool FInBatch = false;
    // True from StopDevice until DisconnectStatus.
    bool FStopPhase = false;
    // The status read count from which GetRunning() believes the service again.
    std::uint32_t FStopReads = 0;
    std::unique_ptr<TMxTask> FTicker;
    std::map<std::int32_t, std::unique_ptr<TServicePar>> FPars;
};

// Defined down here because it needs the complete TServiceTree.
void TServicePar::Modify() { LiveForWrite().Modify(FTree.ParameterClient()); }

} // namespace

// Only a value read back differently needs the whole failure for its text; the other results are
// told by their code alone.
MyAnsiString WizardWriteFailureText(const TParameterFailure& Failure) {
    if (Failure.Result == OvraResHeldOther)
        return "not sent again: " + HeldOtherFailureText(Failure);
    return WizardWriteFailureText(Failure.Result);
}

// Expects the result of a failed write: there is no branch for success, and what the three tests
// leave over is worded as a refusal.
MyAnsiString WizardWriteFailureText(std::uint8_t Result) {
    if (OvraResUnanswered(Result))
        return "no answer from the drive, the value is unknown";
    if (OvraResNotSent(Result))
        return ParameterResultText(Result);
    // Answered among answers the link doubled: nothing refused it.
    if (OvraResWriteUnknown(Result))
        return "not confirmed: " + ParameterResultText(Result) + "; the value is unknown";
    // Words that say the refusal already are not prefixed with it again.
    const MyAnsiString words = ParameterResultText(Result);
    // rfind with position 0 compares at the start only, so the phrase further inside the text does
    // not count.
    if (words.rfind("the drive refused", 0) == 0)
        return words;
    return "refused by the drive: " + words;
}

// The caller owns the tree, which may outlive the drive's login because it holds the device
// through a handle.
std::unique_ptr<TWizTree> MakeServiceTree(TDevice& Device) { return std::make_unique<TServiceTree>(Device); }

} // namespace vo
