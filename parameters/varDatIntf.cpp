/*
 * Saves the variable sections of a TVariableService into data items and puts them back from there.
 * GetDataCount and GetDataInfo number the saveable sections afresh on each call, and Execute then
 * handles one item in up to two passes, told apart by the status. A restore, and a save that still
 * has to read values, wait in between for a turn of the service provider; ExecuteSetData and
 * ExecuteSave are the callbacks of that turn and wake the waiting control. TemporaryClient and
 * WaitingExecCtrl tie such a callback to its request, and ReleaseClient drops both together. FDefs
 * shares record definitions between sections until a begin or end command clears it.
 */
#include "parameters/varDatIntf.h"

#include "kernel/CsServices.h"
#include "kernel/ExeCtrl.h"
#include "devices/QsBasic.h"
#include "kernel/HexBytes.h"
#include "parameters/varItem.h"
#include "parameters/varService.h"
#include "platform/Cp1252.h"
#include "platform/Exception.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Rec.h"

#include <cctype>
#include <climits>
#include <utility>

namespace vo {

namespace {

constexpr const char* TypeName = "Variables";
constexpr const char* MasterUPIDKey = "MASTER_UPID";
constexpr std::uint8_t RestoredDirPermission = 3;

// The provider's update bracket, closed however the block ends.
class TServiceBracket {
public:
    explicit TServiceBracket(TVariableService& S) : FService(S) { FService.BeginUpdate(); }
    ~TServiceBracket() { FService.EndOfUpdate(); }
    TServiceBracket(const TServiceBracket&) = delete;
    TServiceBracket& operator=(const TServiceBracket&) = delete;

private:
    TVariableService& FService;
};

bool Has(const TSLNamedCollection& C, const char* Name) { return C.GetIndexOfName(Name) >= 0; }

int LiveCount(const TDirItem& Dir) {
    int n = 0;
    for (int i = 0; i < Dir.GetCount(); ++i)
        n += !Dir.GetVarItem(i).CheckFlag(vfDeleted);
    return n;
}

bool HasValidVar(const TDirItem& Dir) {
    for (int i = 0; i < Dir.GetCount(); ++i) {
        const TVarItem& v = Dir.GetVarItem(i);
        if (v.CheckFlag(vfValid) && !v.CheckFlag(vfDeleted))
            return true;
    }
    return false;
}

// The live section with that caption (a deleted one is on its way out).
TDirItem* FindLiveDirWithCaption(const TVariableService& S, const MyAnsiString& ACaption) {
    for (int i = 0; i < S.DirCount(); ++i) {
        TDirItem& d = S.GetDirItem(i);
        if (!d.CheckFlag(dfDeleted) && d.Caption() == ACaption)
            return &d;
    }
    return nullptr;
}

// The first live match wins; null when there is none.
TVarItem* FindVarWithMasterUpid(const TDirItem& Dir, std::int64_t AUPID) {
    for (int i = 0; i < Dir.GetCount(); ++i) {
        TVarItem& v = Dir.GetVarItem(i);
        if (!v.CheckFlag(vfDeleted) && v.MasterUPID() == AUPID)
            return &v;
    }
    return nullptr;
}

// A null entry is refused like one of a wrong type, since the cast yields null for both.
const TSLNamedCollection& EntryAt(const TSLArray& Items, int Index) {
    const auto* e = dynamic_cast<const TSLNamedCollection*>(Items.GetObjAtIndex(Index));
    if (!e)
        throw Exception("TVariableDataInterface: entry " + std::to_string(Index) + " of \"Items\" is not a record");
    return *e;
}

// The entry as SetConfig of a variable from the module descriptions reads
// it: the stored device UPID as "DEVICE_UPID" and the master UPID as "UPID".
TRef<TSLDictionary> WithMasterUPID(const TSLNamedCollection& Entry) {
    // An entry with UPID 7 and MASTER_UPID 1234 comes out with UPID 1234 and DEVICE_UPID 7. The
    // result is a new dictionary, so the stored entry keeps its own numbers.
    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    for (int i = 0; i < Entry.GetCount(); ++i) {
        const MyAnsiString name = Entry.GetNameAtIndex(i);
        // The three number fields are left out of the copy whatever their case, because they are
        // set from the entry under their exchanged names below.
        if (!Cp1252SameText(name, "UPID") && !Cp1252SameText(name, MasterUPIDKey) && !Cp1252SameText(name, "DEVICE_UPID"))
            if (TSLObject* o = Entry.GetObjAtIndex(i))
                d->AddObject(name, o);
    }
    d->SetIntWithName("UPID", Entry.GetIntWithName(MasterUPIDKey));
    d->SetIntWithName("DEVICE_UPID", Entry.GetIntWithName("UPID"));
    return d;
}

// A variable's value goes into a file as its raw bytes ("Data"): the
// notation's string escapes carry every byte, and every version of the
// program reads it. Files of one version carry the bytes as hexadecimal
// digits in "DataHex" beside an empty "Data"; they are read still.
constexpr const char* DataHexKey = "DataHex";

MyAnsiString BytesOfHex(const MyAnsiString& Hex) {
    if (Hex.size() % 2 != 0)
        throw Exception("TVariableDataInterface: \"DataHex\" holds an odd number of digits");
    // Two digits make one byte, so "4A0F" gives the two bytes 4A and 0F. An empty string gives an
    // empty value.
    MyAnsiString out(Hex.size() / 2, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
        // HexDigitValue reports a character that is no digit as a negative number; that must be
        // tested before the shift below.
        const int hi = HexDigitValue(Hex[2 * i]);
        const int lo = HexDigitValue(Hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            throw Exception("TVariableDataInterface: \"DataHex\" holds '" + Hex.substr(2 * i, 2) +
                            "', which is no hexadecimal byte");
        out[i] = static_cast<char>(hi << 4 | lo);
    }
    return out;
}

// The entry as the variables read it: a "DataHex" of a file becomes the
// raw bytes of "Data" again.
TRef<TSLDictionary> WithRawData(const TSLNamedCollection& Entry) {
    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    for (int i = 0; i < Entry.GetCount(); ++i) {
        const MyAnsiString name = Entry.GetNameAtIndex(i);
        // The digits themselves are dropped, and "Data" is set after the loop so that the decoded
        // bytes win over the empty "Data" copied here.
        if (!Cp1252SameText(name, DataHexKey))
            if (TSLObject* o = Entry.GetObjAtIndex(i))
                d->AddObject(name, o);
    }
    d->SetStrWithName("Data", BytesOfHex(Entry.GetStrWithName(DataHexKey)));
    return d;
}

} // namespace

// ------------------------------------------------------------------ entries

TRef<TSLRecord> TVarConfigDefs::Entry(const TVarItem& V, const MyAnsiString& AName) {
    // Builds the record of one variable on a definition shared by all variables of the same type
    // and field names. The caller chooses the name, which replaces the one in the configuration.
    TRef<TSLRecord> config = V.GetConfig();
    if (!config || !config->GetRecDef())
        throw Exception("TVariableDataInterface: variable '" + V.Caption() + "' has no configuration");
    // A UInt16 with the fields Name and UPID gets the key "UInt16/Name/UPID". The field names
    // belong in the key because two variables of one type may carry different fields and then need
    // separate definitions.
    MyAnsiString signature = V.VarType();
    for (int i = 0; i < config->GetCount(); ++i) signature += "/" + config->GetNameAtIndex(i);
    TRef<TSLDictionary>& def = FBySignature[signature];
    if (!def) {
        // The fields go into a new dictionary because some are added or changed below and the
        // configuration's own definition must keep its list.
        def = MakeRef<TSLDictionary>();
        const TSLDictionary& own = *config->GetRecDef();
        for (int i = 0; i < own.GetCount(); ++i) {
            TSLObject* d = own.GetObjAtIndex(i);
            def->AddObject(own.GetNameAtIndex(i), d ? d->CopyRef().Get() : nullptr);
        }
        if (!Has(*def, MasterUPIDKey))
            def->AddObject(MasterUPIDKey, MakeRef<TSLLongint>(-1).Get());
        // The definition comes from the first variable with this signature; its value must not
        // become the default for the others.
        if (Has(*def, "Data"))
            def->SetStrWithName("Data", "");
        // A file names each definition once: "VarUInt16", "VarUInt16_2" ...
        MyAnsiString base = "Var";
        for (char c : V.VarType())
            if (std::isalnum(static_cast<unsigned char>(c)))
                base += c;
        // Names count as taken regardless of case. If "VarUInt16" is in use, insert fails and the
        // loop tries "VarUInt16_2", then "VarUInt16_3", until one is new.
        MyAnsiString name = base;
        for (int n = 2; !FNames.insert(Cp1252UpperCase(name)).second; ++n) name = base + "_" + std::to_string(n);
        def->SetIdent(name);
    }
    TRef<TSLRecord> entry = MakeRef<TSLRecord>(def.Get());
    for (int i = 0; i < config->GetCount(); ++i)
        if (TSLObject* o = config->GetObjAtIndex(i))
            entry->SetObjWithName(config->GetNameAtIndex(i), o);
    // These two are set after the copy so that they override what the configuration brought along.
    entry->SetStrWithName("Name", AName);
    entry->SetIntWithName(MasterUPIDKey, V.MasterUPID());
    return entry;
}

// Both go together: definitions kept without their names would let a later one take a name already
// in use.
void TVarConfigDefs::Clear() {
    FBySignature.clear();
    FNames.clear();
}

// ------------------------------------------------------------------ sections

std::vector<TDirItem*> SaveableVarSections(const TVariableService& S) {
    std::vector<TDirItem*> out;
    // A section that is not user-defined needs at least one permission bit in common with this
    // mask: permission 3 passes a mask of 2 but not one of 4.
    const std::uint8_t mask = S.GetPermissionRead();
    for (int i = 0; i < S.DirCount(); ++i) {
        TDirItem& d = S.GetDirItem(i);
        if (d.CheckFlag(dfDeleted))
            continue;
        // A user-defined section counts with any live variable, even one without a value, since
        // its list of variables is itself the data. Other sections need a valid value to save.
        if (d.UserDefined() ? LiveCount(d) > 0 : (d.Permission() & mask) && HasValidVar(d))
            out.push_back(&d);
    }
    return out;
}

// A null section still yields an empty "Items" array, so the entry is always present in the data.
void SaveVarSection(const TDirItem* Dir, TSLDictionary& AData, TVarConfigDefs& Defs) {
    TRef<TSLArray> items = MakeRef<TSLArray>();
    if (Dir)
        for (int i = 0; i < Dir->GetCount(); ++i) {
            const TVarItem& v = Dir->GetVarItem(i);
            // Variables without a valid value are kept only for a user-defined section, where
            // restoring has to create them again.
            if (v.CheckFlag(vfDeleted) || (!Dir->UserDefined() && !v.CheckFlag(vfValid)))
                continue;
            items->AddObject(Defs.Entry(v, Dir->GetVarName(i)).Get());
        }
    AData.SetObjWithName("Items", items.Get());
}

// Live variables without a value whose read failed, is requested or is running. Those nobody asked
// to read are not listed, so they do not hold up a save; user-defined sections are saved without
// waiting and give an empty list.
std::vector<TVarItem*> VarsWithoutValue(const TDirItem* Dir) {
    std::vector<TVarItem*> out;
    if (!Dir || Dir->UserDefined())
        return out;
    for (int i = 0; i < Dir->GetCount(); ++i) {
        TVarItem& v = Dir->GetVarItem(i);
        if (!v.CheckFlag(vfDeleted) && !v.CheckFlag(vfValid) &&
            (v.CheckFlag(vfReadFailed) || v.CheckFlag(vfReadReq) || v.CheckFlag(vfReadExe)))
            out.push_back(&v);
    }
    return out;
}

bool AwaitsRead(const TDirItem* Dir) { return !VarsWithoutValue(Dir).empty(); }

// A user-defined section is emptied and rebuilt from the entries, while any other keeps its
// variables and only takes over values. An exception part way leaves the entries already handled
// in place; the bracket still closes the update.
void RestoreVarSection(TVariableService& S, const MyAnsiString& AName, const TSLNamedCollection& AData) {
    TServiceBracket bracket(S);
    TDirItem* dir = FindLiveDirWithCaption(S, AName);
    if (!dir)
        dir = &S.CreateDir(AName, AName, RestoredDirPermission, true);
    else if (dir->UserDefined())
        dir->Clear();
    const TSLArray* items = SLCast<TSLArray>(AData.GetObjWithName("Items"));
    for (int i = 0; i < items->GetCount(); ++i) {
        const TSLNamedCollection& stored = EntryAt(*items, i);
        // raw owns the decoded copy and must live as long as entry, which refers into it.
        TRef<TSLDictionary> raw = Has(stored, DataHexKey) ? WithRawData(stored) : TRef<TSLDictionary>();
        const TSLNamedCollection& entry = raw ? *raw : stored;
        // Kept in 64 bits until the range check below: cut to 32 bits, 4294967297 would become 1
        // and could find a different variable.
        const std::int64_t upid = entry.GetIntWithName("UPID");
        if (dir->UserDefined()) {
            const MyAnsiString name = entry.GetStrWithName("Name");
            // A device UPID of -1 marks a variable the user defined; any other makes it a system
            // variable, which reads its configuration with the UPIDs exchanged if a master UPID is
            // stored.
            TVarItem& v = dir->CreateVar(name, name, entry.GetStrWithName("VarType"), -1,
                                         upid == -1 ? vstUserDefined : vstSystem);
            if (upid != -1 && Has(entry, MasterUPIDKey))
                v.SetConfig(*WithMasterUPID(entry));
            else
                v.SetConfig(entry);
            continue;
        }
        // Files of older versions carry only the device UPID.
        TVarItem* v = Has(entry, MasterUPIDKey) ? FindVarWithMasterUpid(*dir, entry.GetIntWithName(MasterUPIDKey))
            : upid >= INT32_MIN && upid <= INT32_MAX
            ? dir->FindVarWithDeviceUpid(static_cast<std::int32_t>(upid))
            : nullptr;
        // An entry that matches no variable is passed over; nothing is created in a section that
        // is not user-defined.
        if (v && Has(entry, "Data"))
            v->SetDataCache(entry.GetStrWithName("Data"));
    }
}

// ------------------------------------------------------------------ interface

TVariableDataInterface::TVariableDataInterface(TVariableService& AOwner) : FOwner(AOwner) { SetCaption(TypeName); }

// Gives up a pending or held client, whose callback captures this object.
TVariableDataInterface::~TVariableDataInterface() { ReleaseClient(); }

MyAnsiString TVariableDataInterface::GetTypeName(int AIndex) {
    if (AIndex != 0)
        throw Exception("index out of bounds");
    return TypeName;
}

// The index of GetDataInfo refers to this same list, so it holds only while the set of saveable
// sections stays unchanged.
int TVariableDataInterface::GetDataCount() { return static_cast<int>(SaveableVarSections(FOwner).size()); }

void TVariableDataInterface::GetDataInfo(int AIndex, TDataItem& ADataItem) {
    const std::vector<TDirItem*> dirs = SaveableVarSections(FOwner);
    if (AIndex < 0 || AIndex >= static_cast<int>(dirs.size()))
        throw Exception("index out of bounds");
    ADataItem.SetTypeName(TypeName);
    ADataItem.SetVersion(1);
    ADataItem.SetDataName(dirs[static_cast<std::size_t>(AIndex)]->Caption());
    ADataItem.SetDataPath(TypeName);
}

// Status 0 is the first pass of a save or restore and sets status 1; the second pass sets it back
// to 0, even when it throws. Unknown commands finish at once.
void TVariableDataInterface::Execute(TExecuteControl& ExecCtrl) {
    auto* item = dynamic_cast<TDataItem*>(ExecCtrl.Data());
    switch (ExecCtrl.Command()) {
    case 2: // save
        if (ExecCtrl.Status() == 0) {
            ExecCtrl.SetStatus(1);
            // The section is looked up by caption on every pass instead of keeping a pointer, as
            // it may be deleted while the control waits.
            const TDirItem* dir = item ? FindLiveDirWithCaption(FOwner, item->GetDataName()) : nullptr;
            if (!item || !item->DataDict() || !AwaitsRead(dir))
                return;
            // A read failed or is under way: the entries are taken in a turn
            // of the provider (no batch in flight), after reading again what
            // holds no value.
            FSaveItem = item;
            // The attempts and the failure text belong to one save and start afresh with each
            // item.
            FSaveReads = 0;
            FSaveFailure.clear();
            TemporaryClient = FOwner.Provider().RequestClient([this](TServiceClient& Client) { ExecuteSave(Client); });
            ExecCtrl.Wait(this);
            WaitingExecCtrl = &ExecCtrl;
            return;
        }
        ExecCtrl.SetStatus(0);
        // Set only when the provider's turn was used. ExecuteSave has then already written the
        // entries, so this pass just reports its failure, if any.
        if (FSaveItem) {
            FSaveItem = nullptr;
            if (!FSaveFailure.empty())
                throw Exception(std::exchange(FSaveFailure, MyAnsiString()));
            return;
        }
        // Nothing had to be read, so the section is written directly here.
        if (item && item->DataDict())
            SaveVarSection(FindLiveDirWithCaption(FOwner, item->GetDataName()), *item->DataDict(), FDefs);
        return;
    case 3: // restore
        if (ExecCtrl.Status() == 0) {
            TemporaryClient =
                FOwner.Provider().RequestClient([this](TServiceClient& Client) { ExecuteSetData(Client); });
            ExecCtrl.Wait(this);
            WaitingExecCtrl = &ExecCtrl;
            ExecCtrl.SetStatus(1);
            return;
        }
        // The client is still held from ExecuteSetData, so the restore runs while the provider
        // serves nobody else.
        ExecCtrl.SetStatus(0);
        try {
            if (item && item->DataDict())
                RestoreVarSection(FOwner, item->GetDataName(), *item->DataDict());
        } catch (...) {
            // A refused entry must not keep the service held for ever.
            ReleaseClient();
            throw;
        }
        ReleaseClient();
        return;
    case 4: // begin
    case 7: // end
        // Definitions and their names are shared by the sections saved between begin and end, and
        // must not leak into the next run.
        FDefs.Clear();
        ExecCtrl.SetStatus(0);
        return;
    default: ExecCtrl.SetStatus(0); return;
    }
}

void TVariableDataInterface::ExecuteSetData(TServiceClient& Client) {
    // A turn that belongs to no current request is handed back at once.
    if (!WaitingExecCtrl || &Client != TemporaryClient) {
        Client.Release();
        return;
    }
    // Held until the item is in: the provider serves nobody else meanwhile.
    Client.Wait(INT32_MAX);
    // Wakes the control for the second pass of Execute, which restores the section and releases
    // the client.
    WaitingExecCtrl->Continue(this);
}

// Runs once per provider turn. While values are missing and can be read, it starts a read and asks
// for another turn; otherwise it writes the entries or records why not, then wakes the control.
void TVariableDataInterface::ExecuteSave(TServiceClient& Client) {
    if (!WaitingExecCtrl || !FSaveItem || &Client != TemporaryClient) {
        Client.Release();
        return;
    }
    const TDirItem* dir = FindLiveDirWithCaption(FOwner, FSaveItem->GetDataName());
    const std::vector<TVarItem*> missing = VarsWithoutValue(dir);
    const TBasicOvraService* link = FOwner.OvraService();
    // A new batch needs an online device, a started service and no update running or open;
    // otherwise the save goes on with what is there.
    const bool canRead = link && link->DeviceOnline() && FOwner.ServiceStatus() == dsStarted &&
        !FOwner.GetUpdateRunning() && FOwner.UpdateCounter() == 0;
    if (!missing.empty() && canRead && FSaveReads < SaveReadAttempts) {
        // Read them again; this turn ends so that the batch can run, and the
        // next one comes after it.
        ++FSaveReads;
        FOwner.PrepareValueRequest();
        for (TVarItem* v : missing) v->RequestRead();
        FOwner.ExecuteValueRequest();
        // Cleared before the release so that ReleaseClient cannot release this client a second
        // time. The new request then takes its place and is the one the next callback is compared
        // with.
        TemporaryClient = nullptr;
        Client.Release();
        TemporaryClient = FOwner.Provider().RequestClient([this](TServiceClient& C) { ExecuteSave(C); });
        return;
    }
    try {
        // With the attempts used up or no way to read, a single missing value fails the whole
        // section, and the message names every variable concerned.
        if (!missing.empty()) {
            MyAnsiString names;
            for (const TVarItem* v : missing) names += (names.empty() ? "" : ", ") + ("'" + v->Caption() + "'");
            throw Exception("no value could be read for the variable" + MyAnsiString(missing.size() > 1 ? "s " : " ") +
                            names);
        }
        SaveVarSection(dir, *FSaveItem->DataDict(), FDefs);
    } catch (const std::exception& e) {
        // The failure is kept as text and thrown from Execute's second pass, where the caller of
        // the save sees it. An empty text means success there, hence the substitute below.
        FSaveFailure = e.what();
        if (FSaveFailure.empty())
            FSaveFailure = "the section could not be saved";
    }
    // Copied first because ReleaseClient sets the member to null. The client is released before
    // the control goes on, so the provider is free by then.
    TExecuteControl* ctrl = WaitingExecCtrl;
    ReleaseClient();
    ctrl->Continue(this);
}

// May be called repeatedly: the pointer is taken out of the member before the release, so a client
// is released once and a second call does nothing.
void TVariableDataInterface::ReleaseClient() {
    WaitingExecCtrl = nullptr;
    if (TServiceClient* c = std::exchange(TemporaryClient, nullptr))
        c->Release();
}

} // namespace vo
