/*
 * Looks for a drive's parameter or variable by device UPID or by caption and takes the window to
 * the one found. A candidate counts only if the user's level may read it; ParameterFindable and
 * VariableFindable decide that for both searches. The UPID search jumps straight to its match,
 * while the caption search shows each hit and lets the user step on, back or across to the other
 * kind. Both end in GoToParameter or GoToVariable, which open the page and mark the item in its
 * service.
 */
#include "shell/TreeSearch.h"

#include "kernel/CsServices.h"
#include "parameters/ParSrv.h"
#include "parameters/Parameter.h"
#include "parameters/PtRadio.h"
#include "parameters/varService.h"

#include <cstdio>
#include <vector>

namespace vo {

namespace {

bool IsRadioDir(const TParameter& P) {
    return dynamic_cast<const TRadioDir32Parameter*>(&P) || dynamic_cast<const TRadioDir16Parameter*>(&P) ||
        dynamic_cast<const TRadioDirBitParameter*>(&P);
}

MyAnsiString UPIDText(std::int32_t UPID, bool Hex) {
    if (!Hex)
        return std::to_string(UPID);
    char buf[16];
    // At least four digits, padded with zeros: 0x561 becomes "0561h". The buffer has room for the
    // eight digits a 32-bit value can need.
    std::snprintf(buf, sizeof buf, "%4.4X", static_cast<unsigned>(UPID));
    return MyAnsiString(buf) + "h";
}

// The captions of the ancestors from the topmost down, each followed by "\",
// and a radio directory's own caption.
MyAnsiString AncestorPath(const TParameter& P) {
    // The walk goes from the parent upwards, so the chain is read backwards afterwards to start at
    // the top. Ancestors without a caption are left out, which avoids empty steps in the path.
    std::vector<const TParameter*> chain;
    for (const TParameter* p = P.Parent(); p; p = p->Parent())
        chain.push_back(p);
    MyAnsiString path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (!(*it)->GetCaption().empty())
            path += (*it)->GetCaption() + "\\";
    // For other parameters the path ends with the parent's backslash and leaves the parameter's
    // own caption out.
    if (IsRadioDir(P))
        path += P.GetCaption();
    return path;
}

// Null when the variable has no parent or the parent is no TDirItem; callers must test it.
const TDirItem* Section(const TVarItem& V) {
    return dynamic_cast<const TDirItem*>(V.Parent());
}

// C.Parameters must not be null; the searches get here only with a parameter that this service
// returned. The parameter is marked before the page opens, whereas GoToVariable marks after it.
// The update pair comes last in both.
void GoToParameter(TParameter& P, const TTreeSearchContext& C, TTreeSearchUI& UI) {
    C.Parameters->SetSearchedParameter(&P);
    UI.GoTo(ParameterSearchPath(P, C));
    C.Parameters->Provider().BeginUpdate();
    C.Parameters->Provider().EndOfUpdate();
}

void GoToVariable(TVarItem& V, const TTreeSearchContext& C, TTreeSearchUI& UI) {
    UI.GoTo(VariableSearchPath(V, C));
    C.Variables->SetSearchedVariable(&V);
    C.Variables->Provider().BeginUpdate();
    C.Variables->Provider().EndOfUpdate();
}

TSearchHit ParameterHit(const TParameter& P, const TTreeSearchContext& C) {
    TSearchHit h;
    h.Type = "Parameter";
    h.Caption = P.GetCaption();
    h.Path = AncestorPath(P);
    std::int32_t upid = P.UPID();
    // An entry of a radio directory is shown with the UPID of the directory. Numbers from
    // PseudoUPID upwards are not shown, and the text stays empty.
    if (P.Parent() && IsRadioDir(*P.Parent()))
        upid = P.Parent()->UPID();
    if (upid < PseudoUPID)
        h.UPIDText = UPIDText(upid, C.Hex);
    return h;
}

TSearchHit VariableHit(const TVarItem& V, const TTreeSearchContext& C) {
    TSearchHit h;
    h.Type = "Variable";
    h.Caption = V.Caption();
    if (const TDirItem* s = Section(V))
        h.Path = s->Caption();
    h.UPIDText = UPIDText(V.DeviceUPID(), C.Hex);
    return h;
}

} // namespace

// Any other level gives an empty mask, with which no variable is findable.
std::uint8_t SearchMask(int Level) {
    switch (Level) {
    case 1: return 0x40;
    case 3: return 0x03;
    case 7: return 0x0C;
    case 15: return 0x30;
    default: return 0;
    }
}

bool ParameterFindable(const TParameter& P, const TTreeSearchContext& C) {
    // FilterDisabled lifts the visibility test only; the read permission is required either way.
    return (P.GetVisible() || C.FilterDisabled) && P.CanRead(SearchMask(C.Level));
}

bool VariableFindable(const TVarItem& V, const TTreeSearchContext& C) {
    // 0x55 keeps the lower bit of each pair: level 7 gives 0x0C & 0x55 = 0x04. The variable and
    // its section must both grant that bit, and a variable without a section is not findable.
    const std::uint8_t read = SearchMask(C.Level) & 0x55;
    const TDirItem* s = Section(V);
    return (V.Permission() & read) != 0 && s && (s->Permission() & read) != 0;
}

MyAnsiString ParameterSearchPath(const TParameter& P, const TTreeSearchContext& C) {
    return "Project:\\\\" + C.ModelCaption + "\\Parameters\\" + AncestorPath(P);
}

MyAnsiString VariableSearchPath(const TVarItem& V, const TTreeSearchContext& C) {
    const TDirItem* s = Section(V);
    return "Project:\\\\" + C.ModelCaption + "\\Variables\\" + (s ? s->Caption() : MyAnsiString());
}

// Parameters come first. A parameter that matches but is not findable does not end the search: the
// variables are still tried, and then the message appears.
void FindByUPID(const TTreeSearchContext& C, std::int32_t UPID, TTreeSearchUI& UI) {
    if (!C.Parameters && !C.Variables)
        return;
    if (C.Parameters)
        if (TParameter* p = C.Parameters->FindParameterWithDeviceUPID(UPID); p && ParameterFindable(*p, C)) {
            GoToParameter(*p, C, UI);
            return;
        }
    if (C.Variables)
        if (TVarItem* v = C.Variables->FindVarWithDeviceUPID(UPID); v && VariableFindable(*v, C)) {
            GoToVariable(*v, C, UI);
            return;
        }
    UI.Message("UPID: " + UPIDText(UPID, C.Hex) + " not found!");
}

void FindByCaption(const TTreeSearchContext& C, const MyAnsiString& Caption, TTreeSearchUI& UI) {
    if (!C.Parameters && !C.Variables)
        return;
    const TParameter* lastPar = nullptr;
    const TVarItem* lastVar = nullptr;
    bool skipParameters = false;
    // The search starts at what the window shows: a parameter becomes the starting point, and a
    // variable section skips the first parameter round and starts from its first variable.
    if (auto* p = dynamic_cast<TParameter*>(C.CurrentData)) {
        lastPar = p;
    } else if (auto* s = dynamic_cast<TDirItem*>(C.CurrentData)) {
        if (s->GetCount() > 0)
            lastVar = &s->GetVarItem(0);
        skipParameters = true;
    }
    // The direction outlives a change between parameters and variables: after Previous, the next
    // kind is searched backwards too.
    bool forward = true;
    for (;;) {
        if (C.Parameters && !skipParameters)
            for (;;) {
                TParameter* p = forward ? C.Parameters->FindNextWithCaption(lastPar, Caption)
                                        : C.Parameters->FindPreviousWithCaption(lastPar, Caption);
                if (!p) {
                    // The next cycle starts over from the other end.
                    lastPar = nullptr;
                    if (!UI.AskYesNo("Parameter with name " + Caption + " not found! Search for variables?"))
                        return;
                    break;
                }
                // The position moves before the test, so an item the user may not see is stepped
                // over and not found again endlessly.
                lastPar = p;
                if (!ParameterFindable(*p, C))
                    continue;
                // The break in a case leaves only the switch; the inner loop then goes on from
                // this hit in the chosen direction.
                switch (UI.ShowHit(ParameterHit(*p, C))) {
                case TSearchAnswer::saOk: GoToParameter(*p, C, UI); return;
                case TSearchAnswer::saCancel: return;
                case TSearchAnswer::saNext: forward = true; break;
                case TSearchAnswer::saPrevious: forward = false; break;
                }
            }
        // The skip holds for the first round only, so a later yes does reach the parameters.
        skipParameters = false;
        if (C.Variables)
            for (;;) {
                TVarItem* v = forward ? C.Variables->FindNextWithCaption(lastVar, Caption)
                                      : C.Variables->FindPreviousWithCaption(lastVar, Caption);
                if (!v) {
                    lastVar = nullptr;
                    break;
                }
                lastVar = v;
                if (!VariableFindable(*v, C))
                    continue;
                switch (UI.ShowHit(VariableHit(*v, C))) {
                case TSearchAnswer::saOk: GoToVariable(*v, C, UI); return;
                case TSearchAnswer::saCancel: return;
                case TSearchAnswer::saNext: forward = true; break;
                case TSearchAnswer::saPrevious: forward = false; break;
                }
            }
        // Asked each time the variables run out, even after hits. Yes starts again with the
        // parameters, no ends the search.
        if (!UI.AskYesNo("Variable with name " + Caption + " not found! Search for parameters?"))
            return;
    }
}

} // namespace vo
