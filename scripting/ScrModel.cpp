/*
 * Keeps the marks and breakpoints of a debugged run and reports each change through one
 * synchronous callback. A mutator stores its data and the kind of change in FState, then calls
 * Notify; the handler reads the details back from the model, using FStorageID to find the script
 * and FBrkIndex to find the breakpoint. Changes that remove or grey a mark notify first and alter
 * the mark afterwards, so the handler can still see the old range. TScriptDebugger connects such a
 * model to a window and disconnects whichever side goes first.
 */
#include "scripting/ScrModel.h"

#include <algorithm>
#include <string>

#include "storagelib/SL20Col.h"
#include "storagelib/SL20Dbg.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Exe.h"
#include "storagelib/SL20Sto.h"

namespace vo {

namespace {

TScriptDebuggerViewFactory& ViewFactory() {
    // Built on the first call, so a factory can be installed even during static initialisation of
    // another source file.
    static TScriptDebuggerViewFactory factory;
    return factory;
}

// The first identifier token of Root read from StorageID whose text covers
// Pos (its end included).
TSLObject* FindIdentAt(TSLObject* Root, uint16_t StorageID, int32_t Pos) {
    auto* collection = dynamic_cast<TSLCollection*>(Root);
    if (!collection) return nullptr;
    TSLObject* found = nullptr;
    collection->ForEach(
        [&](const TForEachInfo& Info, bool& Stop) {
            TSLObject* obj = Info.Obj;
            if (!obj || !obj->InheritsFrom(TSLIdent::ClassInfo)) return;
            const TDbgInfo* info = obj->GetDbgInfo();
            if (!info || info->GetStorageID() != StorageID) return;
            // Both ends count: a token at 10 with length 3 is found for positions 10 to 13, so a
            // caret just behind the name still hits it.
            if (info->GetTokPos() <= Pos && Pos <= info->GetTokPos() + info->GetTokLength()) {
                found = obj;
                Stop = true;
            }
        },
        false);
    return found;
}

} // namespace

void SetScriptDebuggerViewFactory(TScriptDebuggerViewFactory Factory) { ViewFactory() = std::move(Factory); }

// ---------------------------------------------------------------- TScriptSelection

void TScriptSelection::AddBreak(int32_t Pos, int32_t Len, int32_t UserData) {
    FBrkSelList.push_back({Pos, Len, UserData});
}

// Here the end is excluded: a mark at 10 with length 3 covers 10 to 12. When nothing matches, the
// list is unchanged.
void TScriptSelection::DelBreakAtPos(int32_t Pos) {
    const auto it = std::find_if(FBrkSelList.begin(), FBrkSelList.end(),
                                 [Pos](const TTextSelection& S) { return S.Pos <= Pos && Pos < S.Pos + S.Len; });
    if (it == FBrkSelList.end())
        throw Exception(std::string(ClassName()) + ".DelBreakAtPos: no selection at pos: " + std::to_string(Pos) +
                        " found");
    FBrkSelList.erase(it);
}

// ---------------------------------------------------------------- TScrModel

void TScrModel::SetContext(TRef<TSLContextImplementation> Value) { FContext = std::move(Value); }

void TScrModel::Notify() {
    if (FOnChange) FOnChange(*this);
}

void TScrModel::SetState(TScrMdlState Value) {
    if (FState == Value) return;
    FState = Value;
    Notify();
}

void TScrModel::Clear() {
    // FState is written directly, because SetState would stay silent on a model that is already
    // clear.
    FFileList.clear();
    FScrSelList.clear();
    FState = smsClear;
    Notify();
}

void TScrModel::AddScript(const MyAnsiString& FileName, uint16_t ID) {
    // Files are compared by name alone; a listed name with another ID leaves even FStorageID as it
    // was.
    if (std::find(FFileList.begin(), FFileList.end(), FileName) != FFileList.end()) return;
    FFileList.push_back(FileName);
    FState = smsAddFile;
    FScrSelList.push_back(std::make_unique<TScriptSelection>(ID));
    FStorageID = ID;
    Notify();
}

// Bypasses SetState so that several status lines in a row are each reported.
void TScrModel::SetStatusLine(const MyAnsiString& Msg) {
    FStatusLine = Msg;
    FState = smsSetStatusLine;
    Notify();
}

TScriptSelection* TScrModel::GetScrSel(uint16_t StorageID) const {
    for (const auto& s : FScrSelList)
        if (s->StorageID() == StorageID) return s.get();
    return nullptr;
}

void TScrModel::SelectNextInstruction(uint16_t StorageID, int32_t Pos, int32_t Len) {
    FStorageID = StorageID;
    TScriptSelection* sel = GetScrSel(StorageID);
    if (!sel) {
        TStorageManager* manager = StorageManager();
        // Valid ids run from 1 to the count, so 0 is refused before the lookup.
        if (manager && StorageID != 0 && StorageID <= manager->GetStorageIDManager().GetCount()) {
            const MyAnsiString name = manager->GetStorageIDManager().GetIDInfo(StorageID).Name;
            if (!name.empty()) {
                AddScript(name, StorageID);
                sel = GetScrSel(StorageID);
            }
        }
    }
    if (!sel) return;
    FStorageID = StorageID;
    // A mark that is shown (0) or greyed (2) has a range on display to undo; one never shown (1)
    // has none.
    if (sel->NISel().UserData != 1) {
        // The window unmarks the old token first.
        FState = smsDeselectNextInstruction;
        Notify();
    }
    FState = smsSelectNextInstruction;
    // UserData 0 makes the mark count as shown, which DeselectNextInstruction tests for.
    sel->SetNISel({Pos, Len, 0});
    Notify();
}

void TScrModel::DeselectNextInstruction() {
    TScriptSelection* sel = GetScrSel(FStorageID);
    if (!sel || sel->NISel().UserData != 0) return;
    FState = smsDisableNextInstruction;
    // The handler runs while the mark still reads as shown; greying it afterwards makes a second
    // call do nothing.
    Notify();
    sel->GreyNISel();
}

bool TScrModel::ToggleBreak(uint16_t StorageID, int32_t Pos) {
    // The parsed scripts of the run: the task's script and the dictionaries
    // the script imported.
    TSLObject* token = nullptr;
    // The task's own script is searched first, the context's dictionaries only if that finds
    // nothing.
    if (FScrTask) token = FindIdentAt(FScrTask->GetScript(), StorageID, Pos);
    if (!token && FContext) token = FindIdentAt(&FContext->NameSpaceDict(), StorageID, Pos);
    if (!token) return false;
    TDbgInfo& info = *token->GetDbgInfo();
    if (info.GetBreakpoint()) {
        TScriptSelection* sel = GetScrSel(StorageID);
        int32_t index = -1;
        for (int32_t i = 0; sel && i < sel->GetBrkCount(); ++i)
            if (sel->GetBrkSel(i).Pos == info.GetTokPos()) {
                index = i;
                break;
            }
        // Thrown before the flag, FBrkIndex or the state is touched.
        if (index < 0) throw Exception(std::string(ClassName()) + ".ToggleBreak: internal error");
        FBrkIndex = index;
        FStorageID = StorageID;
        info.SetBreakpoint(false);
        FState = smsDeselectBreak;
        // The mark must outlive this call, since FBrkIndex points at it; erasing it shifts the
        // later indexes down.
        Notify();
        sel->DelBreakAtPos(info.GetTokPos());
        return true;
    }
    TScriptSelection* sel = GetScrSel(StorageID);
    // The entry goes straight into FScrSelList, so the file list does not grow and no smsAddFile
    // is reported.
    if (!sel) {
        // A script without a tab has nothing to mark.
        FScrSelList.push_back(std::make_unique<TScriptSelection>(StorageID));
        sel = FScrSelList.back().get();
    }
    sel->AddBreak(info.GetTokPos(), info.GetTokLength(), StorageID);
    // New marks go to the end: with two already there, the new index is 2.
    FBrkIndex = sel->GetBrkCount() - 1;
    FStorageID = StorageID;
    info.SetBreakpoint(true);
    FState = smsSelectBreak;
    Notify();
    return true;
}

// ---------------------------------------------------------------- TScriptDebugger

TScriptDebugger::TScriptDebugger() : DebuggerModel(std::make_unique<TScrModel>()) {
    if (ViewFactory()) DebuggerForm = ViewFactory()();
    if (DebuggerForm) {
        TScriptDebuggerView* view = DebuggerForm;
        DebuggerModel->SetOnChange([view](TScrModel& Sender) { view->ScrModelChange(Sender); });
        // The change handler holds the bare window pointer, so it has to be removed when the
        // window goes, or the next Notify would call a destroyed object.
        DebuggerForm->OnViewGone = [this] {
            DebuggerForm = nullptr;
            DebuggerModel->SetOnChange(nullptr);
        };
        // Comes last, so both callbacks are in place when the window receives the model.
        DebuggerForm->SetModel(DebuggerModel.get());
    }
}

TScriptDebugger::~TScriptDebugger() {
    if (DebuggerForm) {
        // The callback captures this debugger, and the window lives on, so it is cleared before
        // the model is destroyed.
        DebuggerForm->OnViewGone = nullptr;
        DebuggerForm->SetModel(nullptr);
    }
}

TSLContext* TScriptDebugger::GetContext() { return DebuggerModel->Context().Get(); }

void TScriptDebugger::SetContext(TSLContext* Value) {
    // A null Value empties the model's context reference.
    DebuggerModel->SetContext(TRef<TSLContextImplementation>(Value ? &SLContextImpl(Value) : nullptr));
}

std::unique_ptr<TScriptDebuggerInterface> TScriptDebuggerFactory::CreateScriptDebugger() {
    return std::make_unique<TScriptDebugger>();
}

} // namespace vo
