/*
 * Keeps a Boolean drive value in two stages: TempCache holds the pending value and DataCache the
 * committed one. Setters and drive answers fill TempCache, and CopyTempToData commits it and marks
 * the node valid. A write sends TempCache, which is committed only when ProcessModify sees a
 * successful answer or an offline pass. GetBoolValue reads DataCache, so an edit stays unseen
 * until then.
 */
#include "parameters/PtBool.h"

#include "comm/OvraClnt.h"
#include "kernel/Debug.h"
#include "kernel/PropList.h"
#include "parameters/ParSrv.h"
#include "parameters/PtInt.h"
#include "platform/Exception.h"
#include "storagelib/SL20Rec.h"

namespace vo {

TBoolParameter::TBoolParameter(TParameterService& AOwner, TSLRecord* ARecord) : TGenericBoolParameter(AOwner, ARecord) {
    FTypeStr = "Bool";
    EnsurePropList().SetObjType("Bool Parameter");
    AddStrProperty("Name", 1);
    AddStrProperty("UPID", 2);
    if (ARecord)
        FDefaultValue = ARecord->GetIntWithName("DefValue") != 0;
}

bool TBoolParameter::GetBoolValue() const {
    if (!GetValid())
        RaiseNotValid();
    return DataCache;
}

MyAnsiString TBoolParameter::GetTrueValueStr(const MyAnsiString& DisplayMode) const {
    if (DisplayMode == "SCALED")
        return "True";
    return DisplayMode == "HEX" ? "1h" : "1";
}

MyAnsiString TBoolParameter::GetFalseValueStr(const MyAnsiString& DisplayMode) const {
    if (DisplayMode == "SCALED")
        return "False";
    return DisplayMode == "HEX" ? "0h" : "0";
}

void TBoolParameter::GetDefaultStr(TValueRec& V, TUnitSystem, const MyAnsiString& DisplayMode) const {
    V.ValueStr = FDefaultValue ? GetTrueValueStr(DisplayMode) : GetFalseValueStr(DisplayMode);
    V.UnitStr.clear();
}

// The mode is tested first, so "SCALED" gives an empty text even on a node that is not valid,
// while "HEX" and "DEC" raise there.
MyAnsiString TBoolParameter::GetRawDataStr(const MyAnsiString& DisplayMode) const {
    if (DisplayMode != "HEX" && DisplayMode != "DEC")
        return {};
    return GetBoolValue() ? GetTrueValueStr(DisplayMode) : GetFalseValueStr(DisplayMode);
}

void TBoolParameter::SetDefaultValue(TUnitSystem) {
    SetBoolValue(FDefaultValue);
    CopyTempToData();
}

void TBoolParameter::CopyTempToData() {
    // An equal value is skipped only on a valid node: a first read of false matches the initial
    // DataCache and must still set AttrValid.
    if (TempCache == DataCache && GetValid())
        return;
    DataCache = TempCache;
    SetAttrFlag(AttrChanged | AttrValid);
}

MyAnsiString TBoolParameter::ValueToData(bool Value) {
    MyAnsiString bytes;
    ParAppendLE(bytes, Value ? 1 : 0, 2);
    return bytes;
}

std::uint16_t TBoolParameter::DataToValue(const MyAnsiString& Bytes) { return static_cast<std::uint16_t>(ParReadLE(Bytes, 2)); }

void TBoolParameter::RequestUpdate(TOvraActor&, TBasicOvraService&, TParameterResponse Response) {
    // A negative sub-command sends nothing and drops Response, so no answer follows for this node.
    const int sub = ParReadSubCommand(FAddrUsage);
    if (sub >= 0)
        FOwner->GetRequest(ParUPIDRequest(sub, FUPID), std::move(Response)); // any size (ProcessUpdate)
}

bool TBoolParameter::ProcessUpdate(TOvraActor& Actor, TBasicOvraService&) {
    // False is kept for a successful answer without a value; a failed telegram returns true and
    // leaves both caches alone.
    if (ParReadSubCommand(FAddrUsage) < 0 || Actor.GetResult() != 0)
        return true;
    const MyAnsiString answer = FOwner->GetResponse(Actor);
    // The value is the first two bytes, a missing second byte counting as
    // 0: a drive that answers a Boolean with one byte answered in full. An
    // answer without any value byte carries no value: a failed read.
    if (answer.empty()) {
        FOwner->AnswerCarriesNoValue("the drive answered no value byte");
        LogWarning(MyAnsiString(ClassName()) + ".ProcessUpdate: answer for UPID " + UPIDText(FUPID) +
                   " carries no value");
        return false;
    }
    // Any set bit counts: the bytes 00 01 read as 0x0100 and give true. A pending edit is
    // overwritten here.
    TempCache = DataToValue(answer) != 0;
    CopyTempToData();
    return true;
}

void TBoolParameter::RequestModify(TOvraActor&, TBasicOvraService&, TParameterResponse Response) {
    const int sub = ParWriteSubCommand(FAddrUsage);
    if (sub >= 0)
        FOwner->SetRequest(ParUPIDRequest(sub, FUPID) + ValueToData(TempCache), std::move(Response));
}

void TBoolParameter::ProcessModify(TOvraActor& Actor, TBasicOvraService&, int Kind) {
    // Kind 2 has no telegram behind it, so the actor's result is not asked for.
    if ((Kind == 1 && ParWriteSubCommand(FAddrUsage) >= 0 && Actor.GetResult() == 0) || Kind == 2)
        CopyTempToData();
}

} // namespace vo
