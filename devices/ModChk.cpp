/*
 * Turns a configuration transfer's items into a tree of check boxes and carries the user's choice
 * back. InitExport or InitImport builds the nodes, Click changes their states, and Apply reads the
 * leaves and writes to the interfaces or the item array. The link between tree and data is the
 * ItemIndex of each leaf, so the source must keep its order between building and Apply. The
 * selector at the end runs these steps in sequence around the dialog it is given.
 */
#include "devices/ModChk.h"

#include "devices/ConfXfer.h"
#include "devices/DataIntf.h"
#include "devices/DevMan.h"
#include "kernel/DriveQuestion.h"
#include "kernel/MxTLib20.h"
#include "kernel/UserPrompt.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"

#include <algorithm>
#include <functional>

namespace vo {

namespace {

// A missing entry (null) and an entry of another type both give the empty string, so callers need
// no check of their own.
MyAnsiString StrOf(TSLObject* O) {
    auto* s = dynamic_cast<TSLString*>(O);
    return s ? MyAnsiString(s->GetStringValue()) : MyAnsiString();
}

// Null passes through, so lookups can be nested: in DictOf(DictOf(item, "Data"), "Info") a missing
// "Data" makes the whole result null.
TSLDictionary* DictOf(TSLObject* O, const char* Key) {
    auto* d = dynamic_cast<TSLDictionary*>(O);
    return d ? dynamic_cast<TSLDictionary*>(d->FindObjWithName(Key)) : nullptr;
}

void SetAll(TModCheckNode& N, bool Value) {
    N.Checked = Value;
    for (auto& c : N.Children)
        SetAll(*c, Value);
}

// Visits a node before its children and calls F for item nodes only; interface, type and group
// nodes keep ItemIndex -1 and are passed over.
void Leaves(TModCheckNode& N, const std::function<void(TModCheckNode&)>& F) {
    if (N.IsItem())
        F(N);
    for (auto& c : N.Children)
        Leaves(*c, F);
}

} // namespace

// The returned reference stays valid when Children grows, since the vector moves only the owning
// pointers and not the nodes. Parent and the group pointers of both Init methods rely on this.
TModCheckNode& TModCheckNode::Add(MyAnsiString ACaption) {
    Children.push_back(std::make_unique<TModCheckNode>());
    TModCheckNode& n = *Children.back();
    n.Caption = std::move(ACaption);
    n.Parent = this;
    return n;
}

void TModCheckTree::InitExport(const std::vector<TDataInterface*>& Interfaces, TDevice* Device) {
    FExportFlag = true;
    FCaption = "Select the data to be exported.";
    FRoot = std::make_unique<TModCheckNode>();
    FRoot->Caption = "Export All";
    FRoot->ImageIndex = 14;
    FInterfaces.clear();
    // Without a device the type is dtUnknown, which neither permission test matches; only
    // interfaces without data are then left out.
    const TDeviceType type = Device ? Device->DeviceType() : dtUnknown;
    for (TDataInterface* i : Interfaces) {
        // What the dialog does not show is not exported: the interface's
        // selection of an earlier export goes.
        if (i->GetDataCount() == 0 || (type == dtOnline && !(i->ExportPermission() & ipOnline)) ||
            (type == dtOffline && !(i->ExportPermission() & ipOffline))) {
            i->ClearImpExpList();
            continue;
        }
        FInterfaces.push_back(i);
        TModCheckNode& node = FRoot->Add(i->Caption());
        node.Interface = i;
        node.ImageIndex = i->ImageIndex();
        // The list must be empty before the loop below appends to it: Apply addresses its entries
        // by item index, so entry k has to belong to item k.
        i->ClearImpExpList();
        int help = 0;
        int download = 0;
        const bool curves = i->Caption() == "Curves";
        if (curves && Device)
            if (auto* c = dynamic_cast<TCurveDownloadState*>(Device->FindService<TDeviceService>("CurveService"))) {
                help = c->GetNumberOfHelpCurves();
                download = c->GetNumberOfDownloadCurves();
            }
        TModCheckNode* helpNode = curves && help > 0 ? &node.Add("Help Curve") : nullptr;
        TModCheckNode* downloadNode = curves && download > 0 ? &node.Add("Download Curve") : nullptr;
        for (TModCheckNode* group : {helpNode, downloadNode})
            if (group)
                group->ImageIndex = i->ImageIndex();
        for (int k = 0; k < i->GetDataCount(); ++k) {
            TModCheckNode* parent = &node;
            if (curves) {
                // Curves are ordered help first, then download. With help = 2 and download = 1,
                // items 0 and 1 go under "Help Curve", item 2 under "Download Curve", and item 3
                // gets neither leaf nor list entry. As skipped items are at the end, the earlier
                // list positions still equal their item indexes.
                parent = k < help ? helpNode : k < help + download ? downloadNode
                                                                   : nullptr;
                if (!parent)
                    continue;
            }
            TDataItem scratch;
            scratch.CreateDataDict();
            i->GetDataInfo(k, scratch);
            TModCheckNode& leaf = parent->Add(scratch.GetDataName());
            leaf.ItemIndex = k;
            // Matches the checked state each new leaf starts with.
            i->AddToImpExpList("TRUE");
        }
    }
}

void TModCheckTree::InitImport(TSLArray* ItemsArr, const std::function<int(const MyAnsiString& Type)>& ImageOf) {
    FExportFlag = false;
    FCaption = "Select the data to be imported.";
    FRoot = std::make_unique<TModCheckNode>();
    FRoot->Caption = "Import All";
    FRoot->ImageIndex = 14;
    // Only the pointer is kept, so the array has to outlive the tree's use up to Apply.
    FItemsArray = ItemsArr;
    FInterfaces.clear();
    MyAnsiString previous;
    TModCheckNode* typeNode = nullptr;
    TModCheckNode* helpNode = nullptr;
    TModCheckNode* downloadNode = nullptr;
    for (int k = 0; ItemsArr && k < ItemsArr->GetCount(); ++k) {
        TSLObject* item = ItemsArr->GetObjAtIndex(k);
        TSLDictionary* info = DictOf(item, "Info");
        const MyAnsiString type = info ? StrOf(info->FindObjWithName("Type")) : MyAnsiString();
        // The test for a null typeNode matters when the first item has no type: its empty string
        // equals the initial previous, and no node would be made for it.
        if (!typeNode || type != previous) {
            typeNode = &FRoot->Add(type);
            if (ImageOf)
                typeNode->ImageIndex = ImageOf(type);
            // Groups belong to one type node; a later, separate run of curves gets its own.
            helpNode = downloadNode = nullptr;
            previous = type;
        }
        TModCheckNode* parent = typeNode;
        if (type == "Curves") {
            TSLDictionary* dataInfo = DictOf(DictOf(item, "Data"), "Info");
            bool downloaded = false;
            try {
                // A flag that is missing, or whose reading raises, counts as not downloaded, which
                // puts the curve under "Help Curve".
                downloaded = dataInfo && dataInfo->FindObjWithName("Downloaded") && dataInfo->GetBoolWithName("Downloaded");
            } catch (const std::exception&) {
                downloaded = false;
            }
            if (downloaded) {
                // Groups are made when first needed and then reused within the run: for help,
                // download, help the first group holds array indexes 0 and 2, the second index 1.
                if (!downloadNode) {
                    downloadNode = &typeNode->Add("Download Curve");
                    downloadNode->ImageIndex = typeNode->ImageIndex;
                }
                parent = downloadNode;
            } else {
                if (!helpNode) {
                    helpNode = &typeNode->Add("Help Curve");
                    helpNode->ImageIndex = typeNode->ImageIndex;
                }
                parent = helpNode;
            }
        }
        TModCheckNode& leaf = parent->Add(info ? StrOf(info->FindObjWithName("Name")) : MyAnsiString());
        leaf.ItemIndex = k;
    }
}

void TModCheckTree::Click(TModCheckNode& Node) {
    // Taken before SetAll, which overwrites Node.Checked.
    const bool value = !Node.Checked;
    SetAll(Node, value);
    // Goes upwards from the parent, so each ancestor is judged by children whose state is already
    // up to date.
    for (TModCheckNode* p = Node.Parent; p; p = p->Parent) {
        if (value)
            p->Checked = true;
        else
            p->Checked = std::any_of(p->Children.begin(), p->Children.end(), [](const auto& c) { return c->Checked; });
    }
}

// An import tree can be applied once only: its leaves hold the indexes from before the removal.
void TModCheckTree::Apply() {
    if (!FRoot)
        return;
    if (FExportFlag) {
        std::vector<TDataInterface*> kept;
        for (auto& n : FRoot->Children) {
            if (!n->Checked) {
                // The interface is not exported at all.
                n->Interface->ClearImpExpList();
                continue;
            }
            kept.push_back(n->Interface);
            Leaves(*n, [&](TModCheckNode& Leaf) { n->Interface->SetImpExpDataAt(Leaf.ItemIndex, Leaf.Checked); });
        }
        FInterfaces = kept;
        return;
    }
    if (!FItemsArray)
        return;
    std::vector<int> drop;
    Leaves(*FRoot, [&](TModCheckNode& Leaf) {
        if (!Leaf.Checked)
            drop.push_back(Leaf.ItemIndex);
    });
    // Sorting through reverse iterators gives descending order. For items 1 and 4, item 4 goes
    // first; removing 1 first would move the other to index 3.
    std::sort(drop.rbegin(), drop.rend());
    for (int k : drop)
        FItemsArray->RemoveObject(k);
}

TConfigItemSelector MakeModCheckSelector(std::function<bool(TModCheckTree& Tree)> ShowModal) {
    return [Show = std::move(ShowModal)](TConfigTransfer& Transfer, TSLArray* Items) {
        TModCheckTree tree;
        if (Items) {
            tree.InitImport(Items, [&Transfer](const MyAnsiString& Type) {
                // A type without an interface gets -1, the value for no picture.
                TDataInterface* i = Transfer.GetInterfaceForType(Type);
                return i ? i->ImageIndex() : -1;
            });
        } else {
            std::vector<TDataInterface*> list;
            for (int i = 0; i < Transfer.GetInterfaceCount(); ++i)
                list.push_back(&Transfer.GetInterface(i));
            tree.InitExport(list, &Transfer.Device());
            if (tree.Root()->Children.empty()) {
                // An empty tree could only be cancelled, or write an empty file.
                ShowMessage("There is no data to export: " + MyAnsiString(Transfer.GetInterfaceCount() == 0 ? "the drive's services offer none." : "every part of the configuration is empty, or cannot be exported from this device."));
                return false;
            }
        }
        // Every other task runs inside the dialog's loop: when the drive is
        // logged out meanwhile, the transfer goes with it and its step
        // unwinds (the dialog closes as it goes); the user hears what came
        // of the choice. Nothing of the transfer is reached after.
        const MyAnsiString notDone =
            (Items ? "Nothing was imported into " : "Nothing was exported of ") + DriveNameAndPlace(Transfer.Device());
        try {
            if (!Show(tree))
                return false;
        } catch (const TMxStepAbandoned&) {
            TellLoggedOut(notDone);
            // Passed on so that the step unwinds; returning false would look like an ordinary
            // cancel.
            throw;
        }
        tree.Apply();
        return true;
    };
}

} // namespace vo
