#include "shell/RawDataTree.h"

#include "devices/DataIntf.h"
#include "parameters/ParPrt.h"
#include "parameters/ParSrv.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "platform/ReplaceFile.h"

#include <functional>

namespace vo {

namespace {

TRawDataNode& Add(TRawDataNode& Parent, const MyAnsiString& Text, std::uint8_t State) {
    auto n = std::make_unique<TRawDataNode>();
    n->Text = Text;
    n->State = State;
    n->Parent = &Parent;
    Parent.Children.push_back(std::move(n));
    return *Parent.Children.back();
}

bool IsBox(std::uint8_t S) { return S == rsChecked || S == rsUnchecked; }
bool IsRadio(std::uint8_t S) { return S == rsSelected || S == rsUnselected; }

// The value of a box handed to a child: boxes take it, radio buttons turn
// off with an unchecked parent and the first of them turns on with a
// checked one. Depth counts the levels below the pressed node (at most
// three are reached).
void PassDown(TRawDataNode& Node, std::uint8_t Value, int Depth) {
    for (auto& c : Node.Children) {
        if (Depth == 3) {
            c->State = Value;
        } else if (IsBox(c->State)) {
            c->State = Value;
            PassDown(*c, Value, Depth + 1);
        } else if (IsRadio(c->State)) {
            if (Value == rsUnchecked)
                c->State = rsUnselected;
            else
                Node.Children.front()->State = rsSelected;
        }
    }
}

} // namespace

void TRawDataTree::Init(bool Parameters, const std::vector<MyAnsiString>& HelpCurves,
                        const std::vector<MyAnsiString>& DownloadCurves, bool CommandTable) {
    FRoot = std::make_unique<TRawDataNode>();
    FRoot->Text = "Export Raw Data";
    FRoot->State = rsChecked;
    TRawDataNode& parameters = Add(*FRoot, "Parameters", Parameters ? rsChecked : rsNone);
    Add(parameters, "All Parameters", rsSelected);
    Add(parameters, "Changed Parameters Only", rsUnselected);
    if (!HelpCurves.empty() || !DownloadCurves.empty()) {
        TRawDataNode& curves = Add(*FRoot, "Curves", rsUnchecked);
        if (!HelpCurves.empty()) {
            TRawDataNode& help = Add(curves, "Help Curves", rsUnchecked);
            for (const MyAnsiString& c : HelpCurves) Add(help, c, rsUnchecked);
        }
        if (!DownloadCurves.empty()) {
            curves.State = rsChecked;
            TRawDataNode& download = Add(curves, "Download Curves", rsChecked);
            for (const MyAnsiString& c : DownloadCurves) Add(download, c, rsChecked);
        }
    }
    if (CommandTable)
        Add(*FRoot, "Command Table Entries", rsChecked);
}

MyAnsiString TRawDataTree::Press(TRawDataNode& Node) {
    switch (Node.State) {
    case rsChecked: {
        Node.State = rsUnchecked;
        for (TRawDataNode* a = Node.Parent; a; a = a->Parent) {
            bool anyChecked = false;
            for (auto& c : a->Children) anyChecked |= c->State == rsChecked;
            if (!anyChecked)
                a->State = rsUnchecked;
        }
        PassDown(Node, rsUnchecked, 1);
        return {};
    }
    case rsUnchecked:
        for (TRawDataNode* n = &Node; n; n = n->Parent) n->State = rsChecked;
        PassDown(Node, rsChecked, 1);
        return {};
    case rsUnselected:
        if (Node.Parent)
            for (auto& c : Node.Parent->Children)
                if (IsRadio(c->State))
                    c->State = rsUnselected;
        Node.State = rsSelected;
        for (TRawDataNode* a = Node.Parent; a; a = a->Parent) a->State = rsChecked;
        return {};
    case rsSelected: return {};
    default: return "Unknown state index!";
    }
}

TRawDataNode* TRawDataTree::Find(const MyAnsiString& Text) const {
    TRawDataNode* found = nullptr;
    std::function<void(TRawDataNode&)> walk = [&](TRawDataNode& N) {
        if (found)
            return;
        if (N.Text == Text) {
            found = &N;
            return;
        }
        for (auto& c : N.Children) walk(*c);
    };
    if (FRoot)
        walk(*FRoot);
    return found;
}

bool TRawDataTree::Is(const MyAnsiString& Text, std::uint8_t State) const {
    const TRawDataNode* n = Find(Text);
    return n && n->State == State;
}

bool TRawDataTree::ChildIs(const MyAnsiString& Text, int Index) const {
    const TRawDataNode* n = Find(Text);
    return n && Index >= 0 && Index < static_cast<int>(n->Children.size()) &&
        n->Children[static_cast<std::size_t>(Index)]->State == rsChecked;
}

void WriteRawDataFile(const MyAnsiString& FileName, const TRawDataTree& Choices, TParameterService* Parameters,
                      TCurveDownloadState* Curves, TCommandTableSaveCheck* Commands) {
    // Every part goes to a temporary file beside the target, which replaces
    // the old file only once all parts are in: a kill or a full disk on the
    // way leaves the old file whole. The parts append to that one temporary
    // (none of them replaces it: a kill would leave a second one). The
    // parameter values hold the drive's passwords: the file is its owner's
    // only. The user never sees the hidden temporary: every part names the
    // chosen file in its messages.
    const MyAnsiString shown = DisplayPath(FileName);
    TStagedFile staged;
    if (const int error = staged.Begin(StoredPathToRealPath(FileName), fsOwnerOnly))
        throw Exception("Cannot write file " + shown + ": " + FileErrorText(error));
    const MyAnsiString part = RealPathToStored(staged.Path());
    TParameterTreePrint::AppendListHead(staged.Path(), "PVL", shown);
    if (Choices.GetExportParameters() && Parameters)
        TParameterTreePrint::AppendValueList(*Parameters, Choices.GetExportParametersAll() ? 2 : 1, staged.Path(), shown);
    if (Choices.GetExportCurves() && Curves) {
        for (int i = 0; i < Curves->GetNumberOfHelpCurves(); ++i)
            if (Choices.GetExportHelpCurveWithIndex(i))
                Curves->WriteRawDataToFile(true, i, part, shown);
        for (int i = 0; i < Curves->GetNumberOfDownloadCurves(); ++i)
            if (Choices.GetExportDownloadCurveWithIndex(i))
                Curves->WriteRawDataToFile(false, i, part, shown);
    }
    if (Choices.GetExportCommandTable() && Commands)
        Commands->WriteRawDataToFile(part, shown);
    if (const int error = staged.Commit())
        throw Exception("Cannot write file " + shown + ": " + FileErrorText(error));
}

} // namespace vo
