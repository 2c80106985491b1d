// The Manuals menus built from the documents found: one submenu per folder
// level (shared by documents of the same folder), documents of the searched
// folder directly in the menu, the chosen item's file name handed on, an
// empty list disabling the menu, and a refill replacing the old items.
#include "shell/DocSearch.h"
#include "shell/gui/ModApp.h"
#include "tests/support/QtTestApp.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace vo {
namespace {

QAction* Find(QMenu& M, const char* Text) {
    for (QAction* a : M.actions())
        if (a->text() == Text)
            return a;
    return nullptr;
}

TEST(DocumentMenus, SubmenusMirrorTheFolders) {
    QMenu root("All Documents");
    std::vector<MyAnsiString> clicked;
    const std::vector<TDocumentEntry> docs = {
        {{}, "a.pdf"}, {{"A", "B"}, "c.pdf"}, {{"A", "B"}, "d.pdf"}, {{"A"}, "e.pdf"}};
    FillDocumentMenu(root, docs, [&](const MyAnsiString& Name) { clicked.push_back(Name); });
    EXPECT_TRUE(root.menuAction()->isEnabled());
    ASSERT_EQ(root.actions().size(), 2);
    QAction* a = Find(root, "A");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->menu(), nullptr);
    QAction* b = Find(*a->menu(), "B");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->menu(), nullptr);
    EXPECT_EQ(b->menu()->actions().size(), 2);
    EXPECT_NE(Find(*a->menu(), "e.pdf"), nullptr);
    Find(*b->menu(), "d.pdf")->trigger();
    Find(root, "a.pdf")->trigger();
    EXPECT_EQ(clicked, (std::vector<MyAnsiString>{"d.pdf", "a.pdf"}));

    FillDocumentMenu(root, {}, [&](const MyAnsiString&) {});
    EXPECT_TRUE(root.actions().isEmpty());
    EXPECT_FALSE(root.menuAction()->isEnabled());
}

} // namespace
} // namespace vo
