// The field rule read from header texts: which public F fields break it.
#include "tools/fieldrule/FieldRule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TFieldRuleCase {
    const char* Name;
    const char* Text;
    std::vector<std::string> Broken; // "Type::Field@line"
};

std::vector<std::string> Findings(const char* text) {
    std::vector<std::string> out;
    for (const auto& f : fieldrule::CheckFieldRule(text)) out.push_back(f.FType + "::" + f.FField + "@" + std::to_string(f.FLine));
    return out;
}

TEST(FieldRule, NamesThePublicFieldsOfLiveStateOnly) {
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
    for (const auto& c : cases) EXPECT_EQ(Findings(c.Text), c.Broken) << c.Name;
}

} // namespace
