/*
 * Lets the user pick a UPID from a private tree and list of one drive's parameters and variables,
 * and turns typed UPIDs into numbers. The constructor copies the drive's nodes into its own model;
 * once the tree has taken them up, SetInitPath goes to the initial item. A newly selected node
 * comes through EntryManagerUpdate to ShowEntry, which fills FRows by the kind of node, and
 * SetUPID then sets the chosen UPID, its field and the path label together. Double clicks and
 * typed UPIDs set a new path in the entry manager. Rows point into the drive's services, so user
 * input passes StopWhenDriveGone first.
 */
#include "parameters/UPIDBrowse.h"

#include "devices/DevMan.h"
#include "kernel/HexBytes.h"
#include "kernel/ModTree.h"
#include "kernel/ShellServices.h"
#include "kernel/TreeView.h"
#include "kernel/functions.h"
#include "parameters/Parameter.h"
#include "parameters/ParSrv.h"
#include "parameters/PtBool.h"
#include "parameters/PtEnum.h"
#include "parameters/PtGen.h"
#include "parameters/PtRoot.h"
#include "parameters/PtStr.h"
#include "parameters/varItem.h"
#include "parameters/varService.h"


namespace vo {

namespace {

constexpr int DeviceImage = 87;
constexpr const char* NoItemText = "Please select an item with UPID!";
constexpr const char* HexRangeText = "Value out of range! UPID must be between 0 and  FFFFh!";
constexpr const char* DecRangeText = "Value out of range! UPID must be between 0 and 65535!";
// Cuts the user mask down to the bits tested for variables: 0x03 leaves 0x01, 0x0C leaves 0x04 and
// 0x30 leaves 0x10. The guest mask 0x40 leaves 0, so a guest gets no variable rows.
constexpr std::uint8_t VariableReadBits = 0x15;

MyAnsiString TrimBlanks(const MyAnsiString& S) {
    std::size_t b = 0, e = S.size();
    while (b < e && (S[b] == ' ' || S[b] == '\t')) ++b;
    while (e > b && (S[e - 1] == ' ' || S[e - 1] == '\t')) --e;
    return S.substr(b, e - b);
}

// The hexadecimal entry shared by the browser and the search dialog.
TUPIDEntry ParseHex(const MyAnsiString& Text) {
    TUPIDEntry r;
    MyAnsiString s = TrimBlanks(Text);
    if (s.empty()) {
        r.Message = "Invalid Hexadecimal Value!";
        return r;
    }
    if (s.back() == 'h' || s.back() == 'H')
        s.pop_back();
    // StrToInt reads a number as hexadecimal by its leading "$", so one is added where the user
    // typed none: "100h" becomes "$100", which is 256.
    if (s.empty() || s.front() != '$')
        s.insert(0, 1, '$');
    try {
        r.Value = StrToInt(s);
    } catch (const std::exception&) {
        r.Message = "Invalid Hexadecimal Value!";
        return r;
    }
    // A number out of range stays in Value although it is refused, so a caller must look at
    // Accepted before using it.
    if (r.Value < 0 || r.Value > 0xFFFF) {
        r.Message = HexRangeText;
        return r;
    }
    r.Accepted = true;
    return r;
}

bool IsParameterDirectory(const TObject* Data) {
    return dynamic_cast<const TGenericDirParameter*>(Data) != nullptr;
}

// A parameter the browser shows: visible and readable with the user mask.
bool Shown(const TParameter& P, std::uint8_t Permission) {
    return P.GetVisible() && P.CanRead(Permission);
}

// The model node of a device's child whose data is of class T (the last).
template <class T>
TModelItem* LastChildWith(const TModelItem& Node) {
    // The loop does not stop at a match, so a later child replaces an earlier one; null when no
    // child fits.
    TModelItem* found = nullptr;
    for (int i = 0; i < Node.GetChildCount(); ++i)
        if (dynamic_cast<T*>(Node.GetChild(i).Data()))
            found = &Node.GetChild(i);
    return found;
}

} // namespace

std::uint8_t BrowserPermission(std::int32_t UserPermission, std::uint8_t Previous) {
    switch (UserPermission) {
    case 1: return 0x40;
    case 3: return 0x03;
    case 7: return 0x0C;
    case 15: return 0x30;
    default: return Previous;
    }
}

MyAnsiString IntToUPIDStr(std::int32_t UPID) {
    if (UPID <= 0 || UPID > 0xFFFF)
        return {};
    return TParameter::UPIDText(UPID);
}

MyAnsiString IntToAccessStr(std::int32_t AddrUsage) {
    if (AddrUsage <= 0)
        return {};
    MyAnsiString s;
    // The two halves are built apart and joined by a comma only when both are there: 0x010D gives
    // "ROM RW, RAM R (Live)", 0x0002 gives "RAM W".
    if (AddrUsage & 0x000C) {
        s = "ROM ";
        if (AddrUsage & 0x0004)
            s += "R";
        if (AddrUsage & 0x0008)
            s += "W";
    }
    if (AddrUsage & 0x0003) {
        if (!s.empty())
            s += ", ";
        s += "RAM ";
        if (AddrUsage & 0x0001)
            s += "R";
        if (AddrUsage & 0x0002)
            s += "W";
    }
    if (AddrUsage & 0x0100)
        s += " (Live)";
    return s;
}

TUPIDEntry ParseBrowserUPID(const MyAnsiString& Text, bool Hex) {
    if (Hex)
        return ParseHex(Text);
    TUPIDEntry r;
    const MyAnsiString s = TrimBlanks(Text);
    try {
        // A blank entry is thrown into the handler below, so it gets the same refusal as text that
        // is no number.
        if (s.empty())
            throw EConvertError("empty");
        r.Value = StrToInt(s);
    } catch (const std::exception&) {
        r.Message = "Invalid Decimal Value!";
        return r;
    }
    if (r.Value < 0 || r.Value > 0xFFFF) {
        r.Message = HexRangeText;
        return r;
    }
    r.Accepted = true;
    return r;
}

TUPIDEntry ParseSearchUPID(const MyAnsiString& Text, bool Hex) {
    if (Hex)
        return ParseHex(Text);
    TUPIDEntry r;
    try {
        // Unlike the browser's field, nothing is trimmed here: StrToInt gets the text with its
        // blanks.
        r.Value = StrToInt(Text);
    } catch (const std::exception&) {
        r.Message = "Invalid Decimal Value!";
        return r;
    }
    if (r.Value < 0 || r.Value > 65535) {
        r.Message = DecRangeText;
        return r;
    }
    r.Accepted = true;
    return r;
}

MyAnsiString SearchUPIDText(std::int32_t UPID, bool Hex) {
    if (!Hex)
        return std::to_string(UPID);
    return HexText(static_cast<std::uint32_t>(UPID), 4) + "h";
}

// ------------------------------------------------------------------ TUPIDBrowserModel

TUPIDBrowserModel::TUPIDBrowserModel(TDevice& ADevice, std::int32_t AInitValue, std::unique_ptr<TImageList> Images)
    : FDeviceCaption(ADevice.Caption()), FDrive(ADevice), FTree(std::make_unique<TTreeView>()) {
    FUPID = FInitUPID = AInitValue;
    // FPermission still holds its initial 0x40 here, so a user permission that BrowserPermission
    // does not list leaves the browser with the guest mask.
    FPermission = BrowserPermission(ADevice.GetUserPermission(), FPermission);
    // The modal loop runs every other task, and a script may log the drive
    // out meanwhile: its services go, and with them what the rows point to.
    // The browser hears of it at once.
    FDrive.SetOnGone([this] { StopWhenDriveGone(); });

    if (!Images)
        Images = std::make_unique<TCountImageList>(0);
    FModelManager = std::make_unique<TModelManager>(std::move(Images));
    TModelManager& mm = *FModelManager;
    TModelItem& root = mm.Root();
    root.SetCaption(ADevice.Caption());
    root.SetImageIndex(DeviceImage);
    root.SetUserType(AllUsers);

    const TModelItem& own = ADevice.Model();
    TModelItem* parNode = LastChildWith<TRootDirParameter>(own);
    TModelItem* varNode = LastChildWith<TVariableService>(own);
    mm.BeginUpdate();
    if (parNode) {
        // The copy hangs under the browser's own root. FParModel stays null when the drive has no
        // parameter node, and its users test for that; the same holds for FVarModel.
        FParModel = &TModelItem::Create(mm, nullptr);
        FParModel->CopyAttributesAndChildrenFrom(*parNode, mm);
        root.AddChild(*FParModel);
    }
    if (varNode) {
        FVarModel = &TModelItem::Create(mm, nullptr);
        FVarModel->CopyAttributesFrom(*varNode);
        for (int i = 0; i < varNode->GetChildCount(); ++i) {
            const TModelItem& section = varNode->GetChild(i);
            const auto* dir = dynamic_cast<const TDirItem*>(section.Data());
            // Variable sections are copied one by one so that user-defined ones can be left out. A
            // child that is no TDirItem is still copied.
            if (dir && dir->UserDefined())
                continue;
            TModelItem& copy = TModelItem::Create(mm, nullptr);
            copy.CopyAttributesAndChildrenFrom(section, mm);
            FVarModel->AddChild(copy);
        }
        root.AddChild(*FVarModel);
    }
    // Once the tree shows the model, the initial item is looked for.
    mm.OnClientUpdateDone = [this] {
        FModelManager->OnClientUpdateDone = nullptr;
        if (!StopWhenDriveGone())
            SetInitPath();
    };
    // The callback set above needs FEntryManager, which is made only after this call. It therefore
    // relies on the refresh coming later from the main scheduler and must not run inside
    // EndOfUpdate.
    mm.EndOfUpdate();

    FEntryManager = std::make_unique<TEntryManager>(mm, *FTree);
    if (TTreeNode* first = FTree->GetFirstNode())
        FTree->Select(first);
    // No entry counts as shown yet, so the first EntryManagerUpdate fills the list whichever node
    // is selected.
    FCurrentEntry = nullptr;
}

TUPIDBrowserModel::~TUPIDBrowserModel() {
    // Both callbacks capture this, so they are dropped before anything is torn down. The entry
    // manager goes next, because it was built on the model manager and the tree, which must
    // outlive it.
    FModelManager->OnClientUpdateDone = nullptr;
    FEntryManager->OnUpdate = nullptr;
    FEntryManager.reset();
}

MyAnsiString TUPIDBrowserModel::Caption() const {
    return "UPID Browser, Device: " + FDeviceCaption;
}

bool TUPIDBrowserModel::DriveGone() const {
    return FDrive.Gone();
}

TParameterService* TUPIDBrowserModel::ParameterService() const {
    // The result is null both when the drive has gone and when it has no such service, so each use
    // tests it.
    TDevice* d = FDrive.Device();
    return d ? d->FindService<TParameterService>("ParameterService") : nullptr;
}

TVariableService* TUPIDBrowserModel::VariableService() const {
    TDevice* d = FDrive.Device();
    return d ? d->FindService<TVariableService>("VariableService") : nullptr;
}

bool TUPIDBrowserModel::StopWhenDriveGone() {
    if (!DriveGone())
        return false;
    if (!FGoneTold) {
        // Set before Changed, so a handler that calls back into the model finds the news already
        // told and does not start a second round.
        FGoneTold = true;
        Changed();
    }
    return true;
}

void TUPIDBrowserModel::Changed() const {
    if (OnChanged)
        OnChanged();
}

MyAnsiString TUPIDBrowserModel::InitPath(std::int32_t AUPID, bool& Exists) const {
    Exists = false;
    // The literal is a colon and two backslashes. SetUPID looks for this double backslash to cut
    // the drive's caption off the label.
    const MyAnsiString top = FDeviceCaption + ":\\\\";
    const MyAnsiString parCaption = FParModel ? FParModel->Caption() : MyAnsiString("Parameters");
    MyAnsiString path = top + parCaption;
    if (TParameterService* ps = ParameterService()) {
        TParameter* p = ps->FindParameterWithDeviceUPID(AUPID);
        if (p && Shown(*p, FPermission)) {
            Exists = true;
            // A directory is looked for in its parent, where it is a row that can be selected; its
            // own path would open it instead. A directory without a parent has only its own path.
            const TParameter* at = p->IsDirectory() && p->Parent() ? p->Parent() : p;
            const MyAnsiString sub = at->GetPath();
            return top + parCaption + (sub.empty() ? MyAnsiString() : "\\" + sub);
        }
    }
    if (TVariableService* vs = VariableService()) {
        if (TVarItem* v = vs->FindVarWithDeviceUPID(AUPID)) {
            // Exists is set before the permissions are tested: a variable the user may not read
            // still counts as existing, but the path then stays at the parameters. A parameter
            // that is not shown does not count, and the search goes on to the variables.
            Exists = true;
            const auto* section = dynamic_cast<const TDirItem*>(v->Parent());
            const std::uint8_t mask = FPermission & VariableReadBits;
            if (section && FVarModel && (mask & v->Permission()) && (mask & section->Permission())) {
                // A section below another one: the captions of the nodes between.
                MyAnsiString sub = section->Model().Caption();
                // The walk ends at the variable service's node, whose caption is put in front
                // below. A section S inside a section G gives "G\S".
                for (const TModelItem* m = section->Model().Parent(); m && !dynamic_cast<TVariableService*>(m->Data()); m = m->Parent())
                    sub = m->Caption() + "\\" + sub;
                path = top + FVarModel->Caption() + "\\" + sub;
            }
        }
    }
    return path;
}

void TUPIDBrowserModel::SetInitPath() {
    const MyAnsiString path = InitPath(FInitUPID, FInitUPIDExist);
    // The handler and the request flag must both be in place before SetPathStr: the selection it
    // changes can lead to ShowEntry, which picks the initial row only while FInitRequest is set.
    FEntryManager->OnUpdate = [this] { EntryManagerUpdate(); };
    FInitRequest = true;
    FEntryManager->SetPathStr(path);
    // The path may name the node shown already: its rows are selected anew.
    if (FInitRequest) {
        // The flag is still set, so no ShowEntry has run for this path. With no node selected it
        // stays set, and the next ShowEntry answers the request.
        if (TTreeNode* node = FTree->Selected(); node && node->Data())
            ShowEntry(*node->Data());
    }
    FReady = true;
    Changed();
}

void TUPIDBrowserModel::EntryManagerUpdate() {
    if (StopWhenDriveGone())
        return;
    TTreeNode* node = FTree->Selected();
    TEntryItem* entry = node ? node->Data() : nullptr;
    // An update for the entry already shown is passed over, since ShowEntry would clear the rows
    // and the user's selection.
    if (entry && entry != FCurrentEntry)
        ShowEntry(*entry);
}

void TUPIDBrowserModel::ShowEntry(TEntryItem& Entry) {
    FCurrentEntry = &Entry;
    ++FRowsGeneration;
    FRows.clear();
    FSelectedRow = -1;
    TObject* data = Entry.Model().Data();
    const auto selectInit = [this] {
        if (!FInitRequest)
            return;
        // The first row with the UPID wins. Rows without a UPID carry -1, hence the test that
        // FInitUPID is not negative: otherwise a start value of -1 would match them.
        for (std::size_t i = 0; i < FRows.size(); ++i)
            if (FRows[i].DeviceUPID == FInitUPID && FInitUPID >= 0) {
                FSelectedRow = static_cast<int>(i);
                break;
            }
    };
    if (IsParameterDirectory(data)) {
        FListKind = TUPIDListKind::lkParameters;
        AddListItemsOfGenericDirPar(*data);
        // Until a row is selected, the directory's own UPID is the chosen one. An initial row
        // replaces it through ListViewChange below.
        SetUPID(dynamic_cast<TGenericDirParameter*>(data)->UPID(), FEntryManager->GetPathStr());
        selectInit();
    } else if (dynamic_cast<TDirItem*>(data)) {
        FListKind = TUPIDListKind::lkVariables;
        AddListItemsOfVarDirItem(*data);
        SetUPID(-1, {});
        selectInit();
    } else {
        FListKind = TUPIDListKind::lkOther;
        SetUPID(-1, {});
        const TModelItem& m = Entry.Model();
        for (int i = 0; i < m.GetChildCount(); ++i) {
            const TModelItem& c = m.GetChild(i);
            if (!c.GetVisible())
                continue;
            // DeviceUPID stays -1 here, even for a parameter whose UPID text is shown: rows of
            // this kind can be opened but not chosen.
            TUPIDBrowserRow row;
            row.Caption = c.Caption();
            row.Image = c.ImageIndex();
            row.Data = c.Data();
            if (const auto* p = dynamic_cast<const TParameter*>(c.Data()))
                row.UPIDText = IntToUPIDStr(p->UPID());
            FRows.push_back(std::move(row));
        }
    }
    // Comes after the rows and FListKind are set, as ListViewChange reads both. It also calls
    // Changed, so OnChanged is called twice when an initial row is found.
    if (FSelectedRow >= 0)
        ListViewChange(FSelectedRow);
    // The request lasts for one fill, whether or not a row matched, so later browsing does not
    // jump back to the initial item.
    FInitRequest = false;
    Changed();
}

void TUPIDBrowserModel::AddListItemsOfGenericDirPar(TObject& Dir) {
    auto& dir = dynamic_cast<TGenericDirParameter&>(Dir);
    dir.ForEachChild([&](TParameter& P, bool&) {
        if (!Shown(P, FPermission))
            return;
        TUPIDBrowserRow row;
        row.Caption = P.Caption();
        row.Data = &P;
        row.TypeText = P.TypeStr();
        row.AccessText = IntToAccessStr(P.AddrUsage());
        // Directories are tested first. A caption directory derives from TGenericDirParameter, so
        // it is listed as a directory that opens, without the stringlets of a string parameter.
        if (const auto* d = dynamic_cast<const TGenericDirParameter*>(&P)) {
            row.Image = d->Model().ImageIndex();
            row.IsDirectory = true;
            row.UPIDText = IntToUPIDStr(P.UPID());
        } else if (P.IsInteger() || dynamic_cast<const TBoolParameter*>(&P) || dynamic_cast<const TEnumDir8Parameter*>(&P) ||
                   dynamic_cast<const TEnumDir16Parameter*>(&P)) {
            row.UPIDText = IntToUPIDStr(P.UPID());
        } else if (const auto* s = dynamic_cast<const TStringParameter*>(&P)) {
            // One stringlet for every four characters, rounded up: a MaxSize of 10 gives (10 + 3)
            // / 4 = 3. At UPID 0100h the text is then "0100h (Stringlets 0101h..0103h)".
            const std::int32_t n = (static_cast<std::int32_t>(s->MaxSize()) + 3) / 4;
            row.UPIDText = IntToUPIDStr(P.UPID()) + " (Stringlets " + IntToUPIDStr(P.UPID() + 1) + ".." + IntToUPIDStr(P.UPID() + n) + ")";
        } else {
            return; // 32-bit enumerators, enumerator and radio children
        }
        row.DeviceUPID = P.UPID();
        FRows.push_back(std::move(row));
    });
}

void TUPIDBrowserModel::AddListItemsOfVarDirItem(TObject& Section) {
    const auto& dir = dynamic_cast<const TDirItem&>(Section);
    const std::uint8_t mask = FPermission & VariableReadBits;
    for (int i = 0; i < dir.GetCount(); ++i) {
        TVarItem& v = dir.GetVarItem(i);
        if (!(v.Permission() & mask))
            continue;
        TUPIDBrowserRow row;
        row.Caption = v.Caption();
        row.Data = &v;
        row.DeviceUPID = v.DeviceUPID();
        row.UPIDText = IntToUPIDStr(v.DeviceUPID());
        // The type text is turned into the type and back, so the row shows the variable manager's
        // own wording.
        row.TypeText = TVariableManager::VarTypeToStr(TVariableManager::StrToVarType(v.VarType()));
        row.AccessText = IntToAccessStr(v.AddrUsage());
        FRows.push_back(std::move(row));
    }
}

void TUPIDBrowserModel::SetUPID(std::int32_t AUPID, const MyAnsiString& Path) {
    // -1 stands for no choice, and 0 is turned into it too. The field, the label and Ok follow
    // from this one value, so they cannot disagree.
    FUPID = AUPID >= 1 && AUPID <= 0xFFFF ? AUPID : -1;
    if (FUPID >= 0) {
        FUPIDField = IntToUPIDStr(FUPID);
        FOkEnabled = true;
        // Keeps what follows the double backslash: "Drive:\\Parameters\Motor" is shown as "Path:
        // Parameters\Motor". A path without one is shown whole.
        const std::size_t sep = Path.find("\\\\");
        FPathLabel = "Path: " + (sep == MyAnsiString::npos ? Path : Path.substr(sep + 2));
    } else {
        FUPIDField.clear();
        FOkEnabled = false;
        FPathLabel = NoItemText;
    }
}

void TUPIDBrowserModel::ListViewChange(int Row) {
    if (StopWhenDriveGone())
        return;
    // An index outside the list counts as no selection. That also withdraws the directory's own
    // UPID that ShowEntry had set.
    FSelectedRow = Row >= 0 && Row < static_cast<int>(FRows.size()) ? Row : -1;
    if (FSelectedRow < 0 || FListKind == TUPIDListKind::lkOther) {
        SetUPID(-1, {});
    } else {
        const TUPIDBrowserRow& r = FRows[static_cast<std::size_t>(FSelectedRow)];
        SetUPID(r.DeviceUPID, FEntryManager->GetPathStr() + "\\" + r.Caption);
    }
    Changed();
}

void TUPIDBrowserModel::ListViewDblClick(int Row) {
    if (StopWhenDriveGone())
        return;
    if (Row < 0 || Row >= static_cast<int>(FRows.size()) || !FCurrentEntry)
        return;
    // r refers into FRows, which ShowEntry clears when the path leads to another node. It may
    // serve only to build the path, not after SetPathStr.
    const TUPIDBrowserRow& r = FRows[static_cast<std::size_t>(Row)];
    const MyAnsiString top = FDeviceCaption + ":\\\\";
    if (FListKind == TUPIDListKind::lkParameters) {
        if (!r.IsDirectory || !FParModel)
            return;
        FEntryManager->SetPathStr(top + FParModel->Caption() + "\\" + dynamic_cast<TParameter*>(r.Data)->GetPath());
    } else if (FListKind == TUPIDListKind::lkOther) {
        // Nodes are told apart by address: below the variables the row is a section, below the
        // root it is one of the two main nodes. Rows of any other node do nothing, nor do variable
        // rows.
        if (&FCurrentEntry->Model() == FVarModel)
            FEntryManager->SetPathStr(top + FVarModel->Caption() + "\\" + r.Caption);
        else if (&FCurrentEntry->Model() == &FModelManager->Root())
            FEntryManager->SetPathStr(top + r.Caption);
    }
}

TUPIDEntry TUPIDBrowserModel::GoToUPID(const MyAnsiString& Text) {
    TUPIDEntry r = ParseBrowserUPID(Text, ShellServices().UPIDDispMode() == "HEX");
    if (!r.Accepted)
        return r;
    // The refusal has an empty Message here; the drive's going is told through OnChanged.
    if (StopWhenDriveGone()) {
        r.Accepted = false;
        return r;
    }
    // A UPID nobody has leaves the tree and the list as they are.
    bool exists = false;
    // Only the answer in exists is wanted; the path is thrown away, and SetInitPath builds it
    // again from FInitUPID.
    InitPath(r.Value, exists);
    if (!exists) {
        r.Accepted = false;
        r.Message = "UPID does not exist!";
        return r;
    }
    // Changed only once the UPID is known to exist, so a refused entry leaves the earlier start
    // item in place.
    FInitUPID = r.Value;
    SetInitPath();
    return r;
}

} // namespace vo
