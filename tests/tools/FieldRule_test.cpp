// The field rule read from header texts: which public F fields break it.
#include "tools/fieldrule/FieldRule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of a table: a header text and the findings expected from it. An empty Broken says that
// the text keeps the rule.
struct TFieldRuleCase {
    // Shown only when the row fails, to tell which of the loop's rows it was.
    const char* Name;
    // Lines count from 1 at the start of this text, so each \n matters to the number after the @
    // in Broken.
    const char* Text;
    // A getter is written with the field it hands out, as in "TSrv::State()->FState@3".
    std::vector<std::string> Broken; // "Type::Field@line"
};

// Flattens each finding into one string, so that a row can state its expectation as plain text and
// a failure prints readably. FGetter decides the form: empty for a field that is itself public,
// otherwise the getter's name followed by the field. The checker's order is kept.
std::vector<std::string> Findings(const char* text) {
    std::vector<std::string> out;
    for (const auto& f : fieldrule::CheckFieldRule(text))
        out.push_back(f.FType + "::" + (f.FGetter.empty() ? f.FField : f.FGetter + "()->" + f.FField) + "@" + std::to_string(f.FLine));
    return out;
}

// The same field is judged by its surroundings: a struct with public data alone is a record and
// passes, while one with a private section is held to the rule like a class, so TMix::FShown is
// named and TRec::FSize is not.
TEST(FieldRule, NamesThePublicFieldsOfLiveStateOnly) {
    // Rows with an empty list guard against false alarms. One of them packs a commented-out field,
    // a static, a friend, a method, a constructor's initialiser list and a string holding "FNot;"
    // into a single class, and none of these may be taken for a public field.
    const TFieldRuleCase cases[] = {
        {"a record's fields", "struct TRec {\n  int FSize = 0;\n  double FScale{1.0};\n  int Twice() const { return 2 * FSize; }\n};\n", {}},
        {"a class's private fields", "class TSrv {\npublic:\n  int Count() const { return FCount; }\nprivate:\n  int FCount = 0;\n};\n", {}},
        {"a class's public field", "class TSrv {\npublic:\n  TSrv();\n  int FCount = 0;\n};\n", {"TSrv::FCount@4"}},
        {"a class's field public by a later access", "class TSrv {\n  int FA;\npublic:\n  std::vector<int> FList;\n};\n", {"TSrv::FList@4"}},
        {"a brace-initialised public field", "class TSrv {\npublic:\n  int FCount{0};\n};\n", {"TSrv::FCount@3"}},
        {"a callback field", "class TSrv {\npublic:\n  std::function<void(int)> FOnChange;\n};\n", {"TSrv::FOnChange@3"}},
        {"a struct mixing fields and private data", "struct TMix {\n  int FShown;\nprivate:\n  int FHidden;\n};\n", {"TMix::FShown@2"}},
        {"methods, friends, statics and comments", "class TSrv {\npublic:\n  // int FNot;\n  static int FShared;\n  friend class TOther;\n  int FGet() const;\n  TSrv() : FA(1), FB{2} {}\n  const char* Text = \"FNot;\";\nprivate:\n  int FA, FB;\n};\n", {}},
        {"nested types are checked alone", "class TOuter {\npublic:\n  struct TInner { int FX; };\n  TInner Get() const;\nprivate:\n  TInner FValue;\n};\n", {}},
        {"Qt's signals are public, slots keep theirs", "class TForm : public QDialog {\n  Q_OBJECT\nprivate slots:\n  void OnOk();\nsignals:\n  void Done();\nprivate:\n  int FState;\n};\n", {}},
        {"a template's field", "template <class T>\nclass TBox {\npublic:\n  T FValue;\n};\n", {"TBox::FValue@4"}},
    };
    // The whole lists are compared, so a missing finding, an extra one or another order fails the
    // row. EXPECT lets the remaining rows run after a failure.
    for (const auto& c : cases) EXPECT_EQ(Findings(c.Text), c.Broken) << c.Name;
}

// A member handing out a writable reference to a field is the public field
// under another name; reading through const, handing out what a reference or
// pointer member refers to, and records' members are not.
TEST(FieldRule, NamesWritableReferenceGettersOfLiveState) {
    const TFieldRuleCase cases[] = {
        {"a writable getter", "class TSrv {\npublic:\n  TState& State() { return FState; }\nprivate:\n  TState FState;\n};\n", {"TSrv::State()->FState@3"}},
        {"a writable getter over lines, noexcept",
         "class TSrv {\npublic:\n  std::vector<int>& List() noexcept\n  {\n    return this->FList;\n  }\nprivate:\n  std::vector<int> FList;\n};\n",
         {"TSrv::List()->FList@3"}},
        {"a writable getter of a field without the prefix", "class TSrv {\npublic:\n  TQueue& Queue() { return Arr; }\nprivate:\n  TQueue Arr;\n};\n", {"TSrv::Queue()->Arr@3"}},
        {"a writable getter of a base's field", "class TSrv : public TBase {\npublic:\n  MyAnsiString &Name() { return FName; }\n};\n", {"TSrv::Name()->FName@3"}},
        {"a struct with private data", "struct TMix {\n  int& Count() { return FCount; }\nprivate:\n  int FCount;\n};\n", {"TMix::Count()->FCount@2"}},
        {"const getters", "class TSrv {\npublic:\n  const TState& State() const { return FState; }\n  TState const& Other() const { return FState; }\n  TState Copy() const { return FState; }\nprivate:\n  TState FState;\n};\n", {}},
        {"a getter that is not public", "class TSrv {\nprotected:\n  TState& State() { return FState; }\nprivate:\n  TState FState;\n};\n", {}},
        {"what a pointer or reference member refers to",
         "class TSrv {\npublic:\n  TTask& Task() { return *FTask; }\n  TLog& Log() { return FLog; }\n  TLog& Global() { return TheLog; }\nprivate:\n  std::unique_ptr<TTask> FTask;\n  TLog& FLog;\n};\n",
         {}},
        {"an interface's member", "class TPrinter : public TBase {\npublic:\n  TCanvas& Canvas() override { return FCanvas; }\nprivate:\n  TQtCanvas FCanvas;\n};\n", {}},
        {"a static instance", "class TSrv {\npublic:\n  static TSrv& Instance() { return FInstance; }\nprivate:\n  static TSrv FInstance;\n};\n", {}},
        {"a static member through an object", "class TSrv {\npublic:\n  TConf& Conf() { return Shared; }\nprivate:\n  static TConf Shared;\n  int FN = 0;\n};\n", {}},
        {"more than a return, parameters, operators",
         "class TSrv {\npublic:\n  TState& State() { Touch(); return FState; }\n  TState& At(int i) { return FState; }\n  TSrv& operator=(const TSrv&) { return *this; }\n  TState&& Take() { return FState; }\nprivate:\n  TState FState;\n};\n",
         {}},
        {"a record's getter", "struct TRec {\n  int FSize = 0;\n  int& Size() { return FSize; }\n};\n", {}},
        {"beside a public field, by line", "class TSrv {\npublic:\n  int& Count() { return FCount; }\n  int FShown;\nprivate:\n  int FCount;\n};\n", {"TSrv::Count()->FCount@3", "TSrv::FShown@4"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Findings(c.Text), c.Broken) << c.Name;
}

} // namespace
