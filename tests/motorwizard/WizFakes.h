/*
 * Stands in for the drive and the dialog, so that TMotWizManager can be driven in memory with no
 * connection. A test fills FakeTree with parameters and units, writes a definition file below
 * TempFolder, then calls WizardTest::Start, which hands the tree to the manager. Calls that would
 * act on a drive only add a line to the tree's log, which its parameters write to as well, so one
 * list shows the order across both. Answers come from plain fields that a test sets beforehand,
 * and nothing here changes them in reply to a call.
 */
#pragma once
// A drive tree of the test's own for the motor wizard, definition files in
// a temporary Motors folder, and a dialog that records what the manager asks
// of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/LanguageMan.h"
#include "motorwizard/MotWizMan.h"
#include "motorwizard/WizTree.h"
#include "parameters/UniSrv.h"
#include "platform/Exception.h"
#include "storagelib/SL20Dic.h"
#include "tests/support/DataDir.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestShell.h"

namespace vo::test {

// One drive parameter whose getters return the public fields. The setters log the request and
// leave the fields alone, so a value read after a write is still the old one.
struct FakePar : TWizTreePar {
    TWizTreeKind kind = TWizTreeKind::tkInteger;
    std::int32_t upid = 0;
    MyAnsiString caption, path;
    std::int32_t uuid = 0;
    double defSI = 0, minSI = 0, maxSI = 0, valueSI = 0;
    std::int64_t defInt = 0, intValue = 0;
    MyAnsiString defStr, strValue;
    bool defBool = false, boolValue = false;
    std::vector<std::pair<std::int64_t, MyAnsiString>> children;
    // Checked before logging, so a refused set leaves no line in the log. Modify ignores it.
    bool refuse = false; // setters raise
    // Whether it holds a value: without one the value getters raise, as a
    // drive parameter's do.
    bool valid = true;
    // Points at the owning tree's log, which must outlive the parameter; null turns recording off.
    std::vector<MyAnsiString>* log = nullptr; // "set <upid> <value>", "modify <upid>"

    TWizTreeKind Kind() const override { return kind; }
    std::int32_t UPID() const override { return upid; }
    MyAnsiString Caption() const override { return caption; }
    MyAnsiString Path() const override { return path; }
    bool HoldsValue() const override { return valid; }
    MyAnsiString NotValidText() const override { return valid ? MyAnsiString() : "COM7: parameter '" + caption + "': lost"; }
    std::int32_t UnitUUID() const override { return uuid; }
    double DefaultSI() const override { return defSI; }
    double MinSI() const override { return minSI; }
    double MaxSI() const override { return maxSI; }
    double ValueSI() const override { return Known(valueSI); }
    std::int64_t DefaultInt() const override { return defInt; }
    std::int64_t IntValue() const override { return Known(intValue); }
    MyAnsiString DefaultStr() const override { return defStr; }
    MyAnsiString StrValue() const override { return Known(strValue); }
    bool DefaultBool() const override { return defBool; }
    bool BoolValue() const override { return Known(boolValue); }
    // Gate for the current-value getters: it passes the field through or raises with NotValidText.
    // Defaults, limits and children bypass it and stay readable while valid is false. It returns a
    // reference, so Value has to be a member, not a temporary.
    template <class T>
    const T& Known(const T& Value) const {
        if (!valid)
            throw Exception("Parameter not valid", NotValidText());
        return Value;
    }
    int ChildCount() const override { return static_cast<int>(children.size()); }
    // An index outside 0 to ChildCount() - 1 raises std::out_of_range through at().
    std::int64_t ChildValue(int i) const override { return children.at(static_cast<std::size_t>(i)).first; }
    MyAnsiString ChildCaption(int i) const override { return children.at(static_cast<std::size_t>(i)).second; }

    // Common end of the three setters, which turn their value into text first: SetBoolValue(true)
    // on parameter 1371 logs "set 1371 true".
    void Record(const MyAnsiString& what) {
        if (refuse)
            throw Exception("value refused");
        if (log)
            log->push_back("set " + std::to_string(upid) + " " + what);
    }
    void SetScaledValue(const MyAnsiString& Text) override { Record(Text); }
    void SetIntValue(std::int64_t Value) override { Record(std::to_string(Value)); }
    void SetBoolValue(bool Value) override { Record(Value ? "true" : "false"); }
    void Modify() override {
        if (log)
            log->push_back("modify " + std::to_string(upid));
    }
};

// The parameters hold a pointer to this tree's log, so the tree must stay at one address while
// they are in use.
struct FakeTree : TWizTree {
    std::map<std::int32_t, std::unique_ptr<FakePar>> pars;
    std::map<std::int32_t, TDeviceUnit> units;
    bool online = true;
    bool lost = false; // the connection to the drive is lost
    MyAnsiString ext = "adf";
    bool running = false;
    std::vector<std::pair<MyAnsiString, MyAnsiString>> failed; // the batch's failed writes
    // Kept from Bind and not called by the tree itself; a test has to invoke them to play the
    // drive's replies.
    THandlers handlers;
    std::vector<MyAnsiString> log;

    // The two parameters make up the firmware 4.2 that AdfHead is written for; a test can replace
    // them by adding the same numbers again.
    FakeTree() {
        Integer(1370, 4);
        Integer(1371, 2);
    }

    // Adding a number that exists destroys the earlier parameter, so references to it dangle. The
    // new one starts from the defaults: Add(1370, ...) gives caption "Par 1370" and path
    // "Motor\Par 1370".
    FakePar& Add(std::int32_t upid, TWizTreeKind kind) {
        auto& p = pars[upid];
        p = std::make_unique<FakePar>();
        p->upid = upid;
        p->kind = kind;
        p->caption = "Par " + std::to_string(upid);
        p->path = "Motor\\Par " + std::to_string(upid);
        p->log = &log;
        return *p;
    }
    // Sets the raw and the SI value alike, as if one step were one SI unit. Default and limits
    // stay 0 until the test sets them.
    FakePar& Integer(std::int32_t upid, std::int64_t value) {
        FakePar& p = Add(upid, TWizTreeKind::tkInteger);
        p.intValue = value;
        p.valueSI = static_cast<double>(value);
        return p;
    }
    FakePar& String(std::int32_t upid, const MyAnsiString& value) {
        FakePar& p = Add(upid, TWizTreeKind::tkString);
        p.strValue = value;
        return p;
    }
    // A unit of scale Scale (SI per raw step) with the metric caption.
    void Unit(std::int32_t uuid, double siScale, const MyAnsiString& metricCaption, double metricScale);

    // Uses find, not [], so that asking for an absent number yields null and does not create an
    // empty entry.
    TWizTreePar* FindParameter(std::int32_t UPID) override {
        auto it = pars.find(UPID);
        return it == pars.end() ? nullptr : it->second.get();
    }
    const TDeviceUnit* FindUnit(std::int32_t UUID) const override {
        auto it = units.find(UUID);
        return it == units.end() ? nullptr : &it->second;
    }
    bool Online() const override { return online; }
    bool ConnectionLost() const override { return lost; }
    std::vector<std::pair<MyAnsiString, MyAnsiString>> FailedWrites() const override { return failed; }
    MyAnsiString ADFFileExt() const override { return ext; }
    void Bind(THandlers H) override { handlers = std::move(H); }
    bool GetRunning() const override { return running; }
    void RequestStatusTurn() override { log.push_back("status turn"); }
    // Leaves running as it is: the drive counts as moving until the test clears the flag.
    void StopDevice() override { log.push_back("stop"); }
    void ReleaseStatus() override { log.push_back("status release"); }
    void DisconnectStatus() override { log.push_back("status disconnect"); }
    void RequestParameterTurn() override { log.push_back("parameter turn"); }
    void PrepareModify() override { log.push_back("prepare"); }
    void ExecuteModify() override { log.push_back("execute"); }
    void ReleaseParameter() override { log.push_back("parameter release"); }
};

// Offsets are 0, and the imperial side is a fixed "in" with scale 1. As emplace keeps an existing
// entry, a second call for the same uuid changes nothing.
inline void FakeTree::Unit(std::int32_t uuid, double siScale, const MyAnsiString& metricCaption, double metricScale) {
    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    d->SetIntWithName("UUID", uuid);
    d->SetStrWithName("UnitName", "U" + std::to_string(uuid));
    d->SetStrWithName("SICaption", "si");
    d->SetFloatWithName("SIScale", siScale);
    d->SetFloatWithName("SIOffset", 0);
    d->SetStrWithName("MetricCaption", metricCaption);
    d->SetFloatWithName("MetricScale", metricScale);
    d->SetFloatWithName("MetricOffset", 0);
    d->SetStrWithName("ImperialCaption", "in");
    d->SetFloatWithName("ImperialScale", 1);
    d->SetFloatWithName("ImperialOffset", 0);
    units.emplace(uuid, TDeviceUnit(*d));
}

// Answers at once from preset fields, so no user interaction is waited for.
struct FakeDialog : TMotWizDialog {
    // Index returned by ChoosePart whatever the list holds; the initial -1 matches no entry.
    int partChoice = -1;
    std::vector<std::vector<MyAnsiString>> partLists;
    int closed = 0;
    std::vector<bool> busy;
    std::map<int, bool> finishChecks; // page -> answer of its finish check
    std::vector<std::string> refreshes; // "all", "page <n>" (visibility update)
    int ChoosePart(const std::vector<MyAnsiString>& Captions) override {
        partLists.push_back(Captions);
        return partChoice;
    }
    void CloseDialog() override { ++closed; }
    void SetBusy(bool B) override { busy.push_back(B); }
    void UpdateAll() override { refreshes.push_back("all"); }
    // The handlers capture this, so the dialog must outlive their last use.
    TWizardPageHandlers PageHandlers(int Page) override {
        TWizardPageHandlers h;
        h.UpdateVisibility = [this, Page] { refreshes.push_back("page " + std::to_string(Page)); };
        // Looks the page up when called, so an answer changed after the handlers were handed out
        // still counts. A page without an entry passes.
        h.FinishCheck = [this, Page] {
            auto it = finishChecks.find(Page);
            return it == finishChecks.end() || it->second;
        };
        return h;
    }
};

// Writes text files below a temporary folder that is removed afterwards.
class TempFolder {
public:
    TempFolder() {
        // A writable array, because mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/motwiz-XXXXXX";
        root_ = mkdtemp(tmpl);
    }
    ~TempFolder() {
        // With an error code remove_all reports failure without a filesystem exception, which must
        // not leave a destructor.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    const std::filesystem::path& Root() const { return root_; }
    std::filesystem::path Write(const std::filesystem::path& rel, const std::string& text) const {
        const auto p = root_ / rel;
        std::filesystem::create_directories(p.parent_path());
        // The temporary stream closes at the end of this statement, so the file is complete when
        // its path is returned. Binary mode keeps line ends as given.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

private:
    std::filesystem::path root_;
};

// The head of a definition file that the fake firmware 4.2 accepts.
inline std::string AdfHead(int version = 21, const std::string& more = "/MinMCSubVersionR4 1") {
    // By default this gives "/Type 'Actuator Definition File' /Version 21 /MinMCSubVersionR4 1"
    // and a line end. Passing more replaces the sub-version entry, it does not add to it.
    return "/Type 'Actuator Definition File' /Version " + std::to_string(version) + " " + more + "\n";
}

inline void LoadLanguageTexts() {
    // The texts are loaded once per process and shared by later tests. The flag is set after the
    // load, so one that raises is tried again.
    static bool done = false;
    if (!done)
        LanguageManager().InitWithFile(DataDir() + "/LanguageDef/LanguageDef.csv");
    done = true;
}

// A manager with the seven classes, a fake tree, a dialog, a Motors folder
// and a scripted prompt.
class WizardTest : public ::testing::Test {
protected:
    // Stops short of Init, leaving the test time to write its files and fill the tree before
    // Start.
    void SetUp() override {
        LoadLanguageTexts();
        RegisterWizardClasses(man);
        man.SetMotorsFolder(files.Root() / "Motors");
        man.SetDialog(&dialog);
    }
    // Writes Motors/<rel> with the head and Body inside one dictionary.
    std::filesystem::path Adf(const std::filesystem::path& rel, const std::string& body,
                              const std::string& head = AdfHead()) {
        return files.Write(std::filesystem::path("Motors") / rel, "[D " + head + body + "]\n");
    }
    bool Start(bool changeActuator = false) {
        // Initializing is the opposite of changing the actuator: Start() is an ordinary start,
        // Start(true) a change of actuator.
        man.SetInitializing(!changeActuator);
        return man.Init(tree, changeActuator);
    }
    // The name must exist in the loaded definition; a parameter of another class raises
    // std::bad_cast. The same holds for the next two.
    TWizParDouble& D(const char* n) { return dynamic_cast<TWizParDouble&>(*man.GetWizParWithName(n)); }
    TWizParEnum& E(const char* n) { return dynamic_cast<TWizParEnum&>(*man.GetWizParWithName(n)); }
    TWizParString& S(const char* n) { return dynamic_cast<TWizParString&>(*man.GetWizParWithName(n)); }

    // Members are destroyed in reverse order: the manager goes first, while the dialog and tree it
    // was given still exist, and the folder goes last.
    TempFolder files;
    TestShell shell;
    TScriptedPromptScope prompt;
    FakeTree tree;
    FakeDialog dialog;
    TMotWizManager man;
};

} // namespace vo::test
