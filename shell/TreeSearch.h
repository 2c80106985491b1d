#pragma once
// Finding a parameter or variable of the project window's drive, without
// widgets: by device UPID, or by caption in a cycle over the parameters and
// the variables with "Find Next" and "Find Previous". The window supplies
// the drive's services and what it shows (TTreeSearchContext) and answers
// the questions through TTreeSearchUI; the search moves the window to a hit
// and marks it as the service's searched item, which the docked view shows.
#include "platform/AnsiString.h"

#include <cstdint>

namespace vo {

class TObject;
class TParameter;
class TParameterService;
class TVarItem;
class TVariableService;

// The read bit mask of a user level: 1 GUEST 0x40, 3 USER 0x03, 7 SERVICE
// 0x0C, 15 DEVELOPER 0x30, anything else 0.
std::uint8_t SearchMask(int Level);

struct TTreeSearchContext {
    TParameterService* Parameters = nullptr;
    TVariableService* Variables = nullptr;
    MyAnsiString ModelCaption; // the drive's caption in the tree
    int Level = 0; // the drive's user level
    bool FilterDisabled = true; // relevant-parameter filter mode "Disabled"
    bool Hex = true; // UPID display mode "HEX"
    TObject* CurrentData = nullptr; // the data of the shown entry's model item
};

// One hit as the search-next dialog shows it.
struct TSearchHit {
    MyAnsiString Type; // "Parameter" or "Variable"
    MyAnsiString Caption;
    MyAnsiString Path;
    MyAnsiString UPIDText;
};

enum class TSearchAnswer : std::uint8_t { saOk,
                                          saCancel,
                                          saNext,
                                          saPrevious };

class TTreeSearchUI {
public:
    virtual ~TTreeSearchUI() = default;
    virtual TSearchAnswer ShowHit(const TSearchHit& Hit) = 0;
    // An information box with Yes and No; true for Yes.
    virtual bool AskYesNo(const MyAnsiString& Text) = 0;
    virtual void Message(const MyAnsiString& Text) = 0;
    // Moves the window to an entry path ("Project:\\" ...).
    virtual void GoTo(const MyAnsiString& Path) = 0;
};

bool ParameterFindable(const TParameter& P, const TTreeSearchContext& C);
bool VariableFindable(const TVarItem& V, const TTreeSearchContext& C);

// The entry path the window goes to for a parameter (its directory; a radio
// directory itself) and for a variable (its section).
MyAnsiString ParameterSearchPath(const TParameter& P, const TTreeSearchContext& C);
MyAnsiString VariableSearchPath(const TVarItem& V, const TTreeSearchContext& C);

// "Find UPID...": moves to the parameter, else the variable, of that device
// UPID; else "UPID: <n> not found!" ("UPID: 0100h not found!" in hex).
void FindByUPID(const TTreeSearchContext& C, std::int32_t UPID, TTreeSearchUI& UI);
// "Find Caption...": the cycle over parameters and variables.
void FindByCaption(const TTreeSearchContext& C, const MyAnsiString& Caption, TTreeSearchUI& UI);

} // namespace vo
