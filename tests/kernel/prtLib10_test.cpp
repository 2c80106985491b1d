// Print documents on a recording canvas with fixed metrics: every character
// 50 pixels wide, cells 100 high (ascent 80), 600 pixels per inch. A fresh
// context maps one logical unit to one pixel.
#include "kernel/prtLib10.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/KernelFixtures.h"
#include "tests/support/PrintFakes.h"

namespace vo {
namespace {

using test::ExpectError;
using test::TRecordingCanvas;

// The items of a box as short texts: "w:<word>", "tab", "br", "page", "box".
std::vector<std::string> ItemsOf(const TPLTextBox& Box) {
    // The casts go from item to name, and what matches none of them becomes "other". The entry
    // that a finished table adds for itself ends up there.
    std::vector<std::string> r;
    for (int i = 0; i < Box.Items().GetCount(); ++i) {
        TPLObject* o = Box.Items().GetItem(i);
        if (auto* t = dynamic_cast<TPLText*>(o))
            r.push_back("w:" + t->FText);
        else if (dynamic_cast<TPLHorzTab*>(o))
            r.push_back("tab");
        else if (dynamic_cast<TPLLineBreak*>(o))
            r.push_back("br");
        else if (dynamic_cast<TPLPageBreak*>(o))
            r.push_back("page");
        else if (dynamic_cast<TPLClipBox*>(o))
            r.push_back("box");
        else
            r.push_back("other");
    }
    return r;
}

// The index counts all items, tabs and breaks included. The cast to a reference throws
// std::bad_cast when the item is not a word, so a miscounted index fails the test at once.
TPLText& WordAt(const TPLTextBox& Box, int Index) { return dynamic_cast<TPLText&>(*Box.Items().GetItem(Index)); }

class PrintDoc : public ::testing::Test {
protected:
    PrintDoc() {
        Ctx.SetCanvas(&Canvas);
        // This pen takes index 0, which draws no border line, so pens that a test creates later
        // start at index 1.
        Doc.CreatePen(0);
        Font = Doc.CreateFont("Arial", 300, {});
        Ctx.SetDocument(&Doc);
    }
    // A document on a page of Width x Height without borders or spaces.
    void SmallPage(int Width, int Height) {
        Doc.SetWidth(Width);
        Doc.SetHeight(Height);
        Doc.SetLeftBorder(0);
        Doc.SetRightBorder(0);
        Doc.SetTopBorder(0);
        Doc.SetBottomBorder(0);
        Doc.SetHeaderSpace(0);
        Doc.SetFooterSpace(0);
    }
    // A plain text box of the given client size inside the body.
    TPLTextBox& BoxInBody(int Width, int Height) {
        auto box = TPLTextBox::CreateWithValues(0, 0, Width, Height);
        // The body holds its own reference to the box, which keeps the returned reference valid
        // after the local pointer is gone, until the body is cleared.
        Doc.GetBodyTextBox().AddFrame(box);
        return *box;
    }

    TRecordingCanvas Canvas;
    TPLContext Ctx;
    TPLDocument Doc;
    int Font = 0;
};

TEST(PrintContext, ScaleIsAPowerOfTwoFractionWithinOnePerMille) {
    TRecordingCanvas canvas;
    TPLContext ctx;
    ctx.SetCanvas(&canvas);
    EXPECT_EQ(ctx.GetScaleNum(), (TPoint{1, 1}));
    EXPECT_EQ(ctx.GetScaleDen(), (TPoint{1, 1}));

    ctx.SetPage({21000, 29700}, {0, 0}, {21000, 29700});
    ctx.SetView({0, 0}, {4961, 7016});
    // The ratio in x is 4961 / 21000 = 0.23624. In 256ths the nearest value is 60, off by almost
    // 0.8 percent; 121 / 512 = 0.23633 is off by 0.04 percent and so within the limit.
    ctx.ComputeScale();
    EXPECT_EQ(ctx.GetScaleNum().X, 121);
    EXPECT_EQ(ctx.GetScaleDen().X, 512);
    const double y = static_cast<double>(ctx.GetScaleNum().Y) / ctx.GetScaleDen().Y;
    EXPECT_NEAR(y, 7016.0 / 29700, 7016.0 / 29700 / 1000);

    // Conversions truncate toward zero on both sides of it.
    EXPECT_EQ(ctx.LcToDcX(1000), 236); // 236.33
    EXPECT_EQ(ctx.LcToDcX(-1000), -236);
    // With both minimum corners at zero, LsToDsX gives the same result as LcToDcX. The two differ
    // once a corner or an offset is set.
    EXPECT_EQ(ctx.LsToDsX(-1000), -236);
    EXPECT_EQ(ctx.DsToLsX(100), 423); // 423.1
    EXPECT_EQ(ctx.DsToLsX(-100), -423);

    // The page's minimum corner maps onto the view's.
    ctx.SetPage({2000, 2000}, {-1000, 500}, {1000, 2500});
    // The scale is now about one tenth: the 2000 units from -1000 to 1000 cover the 200 pixels
    // from 10 to 210.
    ctx.SetView({10, 20}, {210, 220});
    ctx.ComputeScale();
    EXPECT_EQ(ctx.LcToDcX(-1000), 10);
    EXPECT_EQ(ctx.LcToDcY(500), 20);
    EXPECT_EQ(ctx.LcToDcX(1000), 210);
    // A shift of 100 units is 10 pixels. In x, -1000 moves from 10 to 20; in y the shift is
    // negative, so 600 lands on pixel 20, where 500 was before. The returned old offset is what
    // undoes the shift.
    const TPoint old = ctx.ShiftLogicalOffset(100, -100);
    EXPECT_EQ(ctx.LcToDcX(-1000), 20);
    EXPECT_EQ(ctx.LcToDcY(600), 20);
    ctx.RestoreLogicalOffset(old);
    EXPECT_EQ(ctx.LcToDcX(-1000), 10);
}

TEST(PrintContext, PageOrViewWithoutExtentIsAnError) {
    TRecordingCanvas canvas;
    TPLDocument doc;
    // Each case takes the extent from one axis of one rectangle, which would leave a zero in the
    // ratio of view to page. The message must name both the rectangle and the axis.
    struct Case {
        TPoint PageMin, PageMax, ViewMin, ViewMax;
        const char* Text;
    } cases[] = {
        {{0, 0}, {0, 100}, {0, 0}, {100, 100}, "TPLContext.ComputeScale: the page has no extent in x"},
        {{0, 50}, {100, 50}, {0, 0}, {100, 100}, "TPLContext.ComputeScale: the page has no extent in y"},
        {{0, 0}, {100, 100}, {7, 0}, {7, 100}, "TPLContext.ComputeScale: the view has no extent in x"},
        {{0, 0}, {100, 100}, {0, 0}, {100, 0}, "TPLContext.ComputeScale: the view has no extent in y"},
    };
    for (const Case& c : cases) {
        TPLContext ctx;
        ctx.SetCanvas(&canvas);
        ctx.SetDocument(&doc);
        ctx.SetPage({100, 100}, c.PageMin, c.PageMax);
        ctx.SetView(c.ViewMin, c.ViewMax);
        // Render and Draw each have to report the error by themselves, since a caller may reach
        // either one first.
        ExpectError([&] { ctx.Render(); }, c.Text);
        ExpectError([&] { ctx.Draw(); }, c.Text);
    }
    // A scale that no 32-bit fraction reaches.
    TPLContext ctx;
    // The ratio in x is 1 / 2000000000. The largest power of two in a signed 32-bit integer is
    // 1073741824, which would need a numerator of 0.54; neither 0 nor 1 comes within one per
    // mille.
    ctx.SetPage({2000000000, 1}, {0, 0}, {2000000000, 1});
    ctx.SetView({0, 0}, {1, 1});
    EXPECT_NE(test::ExceptionText([&] { ctx.ComputeScale(); }).find("out of range"), std::string::npos);
}

TEST_F(PrintDoc, FontSizeInPointsFromTheDeviceHeight) {
    const int tiny = Doc.CreateFont("Arial", 1, {fsBold, fsItalic});
    Ctx.Render();
    // 300 pixels at 600 pixels per inch are 36 points.
    EXPECT_EQ(Doc.GetFont(Font).FFont.Size, 36);
    // Size and Height exclude each other: a font of at least one point has its size in points and
    // height 0, a smaller one has size 0 and a height in pixels.
    EXPECT_EQ(Doc.GetFont(Font).FFont.Height, 0);
    // Less than one point: one device pixel high.
    EXPECT_EQ(Doc.GetFont(tiny).FFont.Size, 0);
    EXPECT_EQ(Doc.GetFont(tiny).FFont.Height, 1);
    EXPECT_EQ(Canvas.CallsStartingWith("Font Arial 0pt").back(), "Font Arial 0pt h1 BI");
    // The metrics in logical units; the blank measured.
    const TPLFont& f = Doc.GetFont(Font);
    EXPECT_EQ(f.GetHeight(Ctx), 100);
    EXPECT_EQ(f.GetAscent(Ctx), 80);
    EXPECT_EQ(f.GetDescent(Ctx), 20);
    EXPECT_EQ(f.GetIntLead(Ctx), 10);
    EXPECT_EQ(f.GetMiddle(Ctx), 50);
    EXPECT_EQ(f.GetSpace(), 50);

    // On paper scale (121/512) 3 mm are 70 pixels, 8 points.
    Ctx.SetPage({21000, 29700}, {0, 0}, {21000, 29700});
    // The height of 300 units gives 300 * 121 / 512 = 70.9, cut to 70 pixels, and 70 * 72 / 600 =
    // 8.4 gives size 8. The blank stays 50 pixels wide on the canvas, which is 50 * 512 / 121 =
    // 211 units.
    Ctx.SetView({0, 0}, {4961, 7016});
    Ctx.Render();
    EXPECT_EQ(Doc.GetFont(Font).FFont.Size, 8);
    EXPECT_EQ(Doc.GetFont(Font).GetSpace(), Ctx.DsToLsX(50));
}

TEST_F(PrintDoc, ClearFontDropsTheFirstAndRenumbers) {
    Doc.CreateFont("B", 300, {});
    Doc.CreateFont("C", 300, {});
    ASSERT_EQ(Doc.GetFontCount(), 3);
    // The call removes one font, not the whole list. B moves to index 0 and C to 1, so an index
    // kept from before, such as Font, now stands for another font.
    Doc.ClearFont();
    ASSERT_EQ(Doc.GetFontCount(), 2);
    EXPECT_EQ(Doc.GetFont(0).FFont.Name, "B");
    EXPECT_EQ(Doc.GetFont(0).FIndex, 0);
    EXPECT_EQ(Doc.GetFont(1).FFont.Name, "C");
    EXPECT_EQ(Doc.GetFont(1).FIndex, 1);
    ExpectError([&] { Doc.GetFont(2); }, "TPLDocument.GetFont: List index out of bounds (2)");
    ExpectError([&] { Doc.GetPen(-1); }, "TPLDocument.GetPen: List index out of bounds (-1)");
    Doc.ClearFont();
    Doc.ClearFont();
    Doc.ClearFont(); // nothing left: no error
    EXPECT_EQ(Doc.GetFontCount(), 0);
    // With the list empty, numbering starts again at 0.
    EXPECT_EQ(Doc.CreateFont("D", 300, {}), 0);
}

TEST(PrintObjects, ReferencesKeepObjectsAlive) {
    // The destructor writes through the reference, so the flag has to be declared outside the
    // block in which the object dies.
    struct Probe : TPLControl {
        explicit Probe(bool& d) : Dead(d) {}
        ~Probe() override { Dead = true; }
        bool& Dead;
    };
    bool dead = false;
    {
        auto list = MakePL<TPLCollection>();
        {
            auto p = MakePL<Probe>(dead);
            list->Add(p);
            // One reference is held by p and one by the list. When p leaves its block, the list's
            // reference alone keeps the object alive.
            EXPECT_EQ(p->RefCount(), 2);
        }
        EXPECT_FALSE(dead);
        EXPECT_EQ(list->GetCount(), 1);
        ExpectError([&] { list->GetItem(1); }, "TPLCollection.GetItem: List index out of bounds (1)");
        // GetItem hands out a plain pointer without a share in the ownership. The object is
        // destroyed inside Remove, so the pointer must not be used afterwards.
        list->Remove(list->GetItem(0));
        EXPECT_TRUE(dead);
    }
}

TEST(PrintText, AddTextSplitsIntoItems) {
    // A doubled backslash in these literals is one backslash in the text, which AddText interprets
    // itself. So "\\n" reaches it as two characters and makes a line break, while "\n" is a single
    // line feed that stays in the word.
    struct Case {
        std::string Text;
        std::vector<std::string> Items;
    } cases[] = {
        {"one two\tthree\\nfour", {"w:one", "w:two", "tab", "w:three", "br", "w:four"}},
        {"a\\_b", {"w:a b"}},
        {"x\ny", {"w:x\ny"}}, // a line feed is an ordinary character
        {"a\rb", {"w:a", "br", "w:b"}},
        {"a\\tb c", {"w:a", "tab", "w:b", "w:c"}},
        {"a\\\\b", {"w:a\\b"}},
        {"a\\qb", {"w:ab"}}, // unknown escapes are dropped
        {"end\\", {"w:end"}}, // a lone backslash at the end
        {"\\", {}},
        {"  a   b  ", {"w:a", "w:b"}},
        {"\t\t", {"tab", "tab"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        TPLTextBox box;
        box.AddText(c.Text);
        EXPECT_EQ(ItemsOf(box), c.Items) << c.Text;
    }
    TPLTextBox box;
    box.AddText("a\\_b");
    // The backslash and the underscore together become one blank inside the word, so four
    // characters give three and no second word is made.
    EXPECT_EQ(WordAt(box, 0).FText.size(), 3u);

    TPLTextBox longWord;
    // The font index is set first because words take over the one that the box has when they are
    // added.
    longWord.SetFontIndex(4);
    // A word keeps at most 255 characters. The other 45 are dropped and do not become a word of
    // their own, so there are two items.
    longWord.AddText(std::string(300, 'x') + " y");
    ASSERT_EQ(longWord.Items().GetCount(), 2);
    EXPECT_EQ(WordAt(longWord, 0).FText, std::string(255, 'x'));
    EXPECT_EQ(WordAt(longWord, 0).FFontIndex, 4);
    EXPECT_EQ(WordAt(longWord, 0).FVertAlign, tvaBase);
    EXPECT_EQ(WordAt(longWord, 1).FText, "y");
}

TEST_F(PrintDoc, WordsFlowIntoLines) {
    // Client width 1000; words of 400 and a blank of 50.
    TPLTextBox& box = BoxInBody(1000, 5000);
    box.AddText("AAAAAAAA BBBBBBBB CCCCCCCC");
    // The first two words need 400 + 50 + 400 = 850 of the 1000 pixels. The third would bring the
    // line to 1300 and therefore opens the second one.
    Ctx.Render();
    EXPECT_EQ(WordAt(box, 0).FLeft, 0);
    EXPECT_EQ(WordAt(box, 1).FLeft, 450);
    EXPECT_EQ(WordAt(box, 2).FLeft, 0);
    EXPECT_EQ(WordAt(box, 0).FTop, 0);
    EXPECT_EQ(WordAt(box, 1).FTop, 0);
    EXPECT_EQ(WordAt(box, 2).FTop, 100);
    EXPECT_EQ(box.ContentHeight(), 200);
}

TEST_F(PrintDoc, AWordWiderThanTheBoxStandsAlone) {
    TPLTextBox& box = BoxInBody(1000, 5000);
    // Thirty characters are 1500 pixels, more than a whole line. The word still gets a line to
    // itself instead of being split, and "cd" cannot follow it there.
    box.AddText("ab " + std::string(30, 'L') + " cd");
    Ctx.Render();
    EXPECT_EQ(WordAt(box, 0).FTop, 0);
    EXPECT_EQ(WordAt(box, 1).FTop, 100);
    EXPECT_EQ(WordAt(box, 1).FLeft, 0);
    EXPECT_EQ(WordAt(box, 2).FTop, 200);
    EXPECT_EQ(WordAt(box, 2).FLeft, 0);

    // Drawn clipped to the box.
    Ctx.Draw();
    const auto& t = Canvas.Texts.at(1);
    EXPECT_EQ(t.Str, std::string(30, 'L'));
    EXPECT_TRUE(t.Clipped);
    EXPECT_EQ(t.Clip.Right, 2000 + 1000 + 1);
}

TEST_F(PrintDoc, LinesAlignAndShareOneBaseLine) {
    // Letters in Big are 100 wide with 160 above the base line and 40 below it, against 50, 80 and
    // 20 for the default font.
    Canvas.ByFont["Big"] = {100, 160, 40, 20};
    const int big = Doc.CreateFont("Big", 600, {});
    struct Case {
        TTextHorzAlign Align;
        int Left;
    } cases[] = {{thaLeft, 0}, {thaCenter, 325}, {thaRight, 650}};
    for (const Case& c : cases) {
        // Without this the boxes of earlier cases would stay in the body and be laid out and
        // counted along with the new one.
        Doc.GetBodyTextBox().Clear();
        TPLTextBox& box = BoxInBody(1000, 5000);
        box.SetHorzAlign(c.Align);
        box.AddWord("ab"); // 100 wide
        box.SetFontIndex(big);
        box.AddWord("cd"); // 200 wide after a blank of 50
        // The line is 100 + 50 + 200 = 350 wide, which leaves 650: half of it for centering, all
        // of it for right alignment. The blank is that of the word before it; one in Big would be
        // 100. The small word starts at 160 - 80 = 80 to meet the common base line.
        Ctx.Render();
        EXPECT_EQ(WordAt(box, 0).FLeft, c.Left);
        EXPECT_EQ(WordAt(box, 1).FLeft, c.Left + 150);
        // Base line at 160 for both.
        EXPECT_EQ(WordAt(box, 0).FTop, 80);
        EXPECT_EQ(WordAt(box, 1).FTop, 0);
        EXPECT_EQ(box.ContentHeight(), 200);
    }
}

TEST(PrintTabs, StopsAndAutomaticSteps) {
    TPLTabList tabs;
    tabs.SetAutoTab(500);
    struct Case {
        // An automatic stop is the next multiple of the step strictly beyond the start. From 1000
        // the tab therefore goes on to 1500, and from -200 it goes up to 0.
        int From, To;
    } autoCases[] = {{730, 1000}, {1000, 1500}, {0, 500}, {499, 500}, {-200, 0}};
    for (const Case& c : autoCases) {
        int p = c.From;
        // Starting with right alignment shows that NextPosition really writes the left alignment
        // of an automatic stop.
        TTextHorzAlign a = thaRight;
        tabs.NextPosition(p, a);
        EXPECT_EQ(p, c.To) << c.From;
        EXPECT_EQ(a, thaLeft);
    }

    // The stops are added out of order; the list keeps them sorted by position, with one stop for
    // each position.
    tabs.Add(300, thaCenter);
    tabs.Add(100, thaLeft);
    tabs.Add(300, thaRight); // updates the stop at 300
    ASSERT_EQ(tabs.Count(), 2);
    EXPECT_EQ(tabs.GetPosition(0), 100);
    EXPECT_EQ(tabs.GetPosition(1), 300);
    EXPECT_EQ(tabs.GetAlignment(1), thaRight);
    int index = -1;
    EXPECT_TRUE(tabs.Find(300, index));
    EXPECT_EQ(index, 1);
    // When nothing is found, the index is the place where the position would be inserted: 301
    // would come after both stops.
    EXPECT_FALSE(tabs.Find(301, index));
    EXPECT_EQ(index, 2);
    int p = 100;
    TTextHorzAlign a = thaLeft;
    tabs.NextPosition(p, a); // exactly at a stop: the next one
    EXPECT_EQ(p, 300);
    EXPECT_EQ(a, thaRight);
    tabs.NextPosition(p, a); // past the last stop: automatic
    EXPECT_EQ(p, 500);
    tabs.SetAutoTab(0);
    p = 300;
    tabs.NextPosition(p, a); // neither: stays
    EXPECT_EQ(p, 300);
    EXPECT_EQ(a, thaLeft);

    ExpectError([&] { tabs.GetPosition(2); }, "TPLTabList.GetPosition: tabulator index error");
    ExpectError([&] { tabs.GetAlignment(-1); }, "TPLTabList.GetAlignment: tabulator index error");
}

TEST_F(PrintDoc, TabsInTheBodyUseTheAutomaticStep) {
    SmallPage(2900, 5000);
    TPLFlowBox& body = Doc.GetBodyTextBox();
    // The items are word, tab, word and break on each of the first two lines, so "b" is item 2 and
    // "d" is item 6. The third line starts at item 8, which makes "g" item 11.
    body.AddText(std::string(14, 'a') + "\tb\\n" + std::string(20, 'c') + "\td\\n" + std::string(50, 'e') + " f\tg");
    Ctx.Render();
    EXPECT_EQ(WordAt(body, 2).FLeft, 1000); // after 700
    EXPECT_EQ(WordAt(body, 6).FLeft, 1500); // after exactly 1000
    // Line 3 ends at 2600; its tab goes to 3000, past the client width, and
    // "g" opens the next line.
    EXPECT_EQ(WordAt(body, 11).FText, "g");
    EXPECT_EQ(WordAt(body, 11).FLeft, 0);
    EXPECT_EQ(WordAt(body, 11).FTop, 300);

    // Without a tab list a tab does nothing.
    TPLTextBox& plain = BoxInBody(2000, 1000);
    plain.AddText("ab\tcd");
    Ctx.Render();
    EXPECT_EQ(plain.GetHorzTabs(), nullptr);
    // The tab moves nothing, so "cd" stands after the 100 pixels of "ab" and one blank of 50.
    EXPECT_EQ(WordAt(plain, 2).FLeft, 150);
}

TEST_F(PrintDoc, BodyIsCutIntoPages) {
    SmallPage(3000, 2000); // 20 lines of 100 a page
    TPLFlowBox& body = Doc.GetBodyTextBox();
    Ctx.Render();
    EXPECT_EQ(Doc.GetPageCount(), 1); // empty body

    // Each pass adds two items, a word and a break. The 20 lines of a page are 40 items, so the
    // second page begins at item 40.
    for (int i = 0; i < 50; ++i) body.AddText("line" + std::to_string(i) + "\\n");
    Ctx.Render();
    ASSERT_EQ(Doc.GetPageCount(), 3);
    EXPECT_EQ(body.GetPage(0).FFirst, 0);
    EXPECT_EQ(body.GetPage(1).FFirst, 40);
    EXPECT_EQ(WordAt(body, 40).FText, "line20");
    EXPECT_EQ(WordAt(body, 40).FTop, 0); // each page starts at the top

    Ctx.SetCurrentPageIndex(2);
    Ctx.Draw();
    std::vector<std::string> expected;
    for (int i = 40; i < 50; ++i) expected.push_back("line" + std::to_string(i));
    // The canvas files these texts under its own page 0, although the third page of the document
    // was selected.
    EXPECT_EQ(Canvas.TextsOnPage(0), expected);
    Canvas.Texts.clear();
    Ctx.SetCurrentPageIndex(3); // out of range: nothing
    Ctx.Draw();
    EXPECT_TRUE(Canvas.Texts.empty());

    // The break closes the third page and opens a fourth that has no items yet; its first index
    // lies beyond its last. Text added later fills that page and does not open another.
    body.NewPage();
    Ctx.Render();
    ASSERT_EQ(Doc.GetPageCount(), 4);
    EXPECT_GT(body.GetPage(3).FFirst, body.GetPage(3).FLast); // empty

    body.AddText("after");
    Ctx.Render();
    ASSERT_EQ(Doc.GetPageCount(), 4);
    Canvas.Texts.clear();
    Ctx.SetCurrentPageIndex(3);
    Ctx.Draw();
    EXPECT_EQ(Canvas.TextsOnPage(0), std::vector<std::string>{"after"});
}

TEST_F(PrintDoc, ALineTallerThanThePageStandsOnItsOwnPage) {
    SmallPage(3000, 2000);
    TPLFlowBox& body = Doc.GetBodyTextBox();
    // The box is 500 higher than the page. Cutting before it when nothing precedes it would only
    // leave an empty page, so it stays on the first one, and the break after it belongs to its
    // line.
    body.AddFrame(TPLTextBox::CreateWithValues(0, 0, 500, 2500));
    body.AddText("\\nnext");
    Ctx.Render();
    ASSERT_EQ(Doc.GetPageCount(), 2);
    EXPECT_EQ(body.GetPage(0).FFirst, 0); // no empty page before it
    EXPECT_EQ(ItemsOf(body).at(static_cast<std::size_t>(body.GetPage(1).FFirst)), "w:next");

    body.Clear();
    body.AddText("first\\n");
    // The first line leaves 1900 of the 2000 pixels, too little for the box, so here the cut does
    // come before it.
    body.AddFrame(TPLTextBox::CreateWithValues(0, 0, 500, 2500));
    Ctx.Render();
    ASSERT_EQ(Doc.GetPageCount(), 2);
    EXPECT_EQ(ItemsOf(body).at(static_cast<std::size_t>(body.GetPage(1).FFirst)), "box");
}

TEST_F(PrintDoc, HeaderAndFooterOnEveryPage) {
    Doc.SetWidth(3000);
    Doc.SetHeight(2000);
    Doc.SetLeftBorder(100);
    Doc.SetRightBorder(200);
    Doc.SetTopBorder(150);
    Doc.SetBottomBorder(120);
    Doc.SetHeaderSpace(50);
    Doc.SetFooterSpace(30);
    Doc.Header()->AddText("HEAD");
    Doc.Footer()->SetHorzAlign(thaRight);
    Doc.Footer()->AddText("FOOT");
    TPLFlowBox& body = Doc.GetBodyTextBox();
    for (int i = 0; i < 40; ++i) body.AddText("L" + std::to_string(i) + "\\n");
    Ctx.Render();
    // Body: top 100 + 150 + 50 = 300, height 2000 - 300 - 30 - 100 - 120.
    EXPECT_EQ(body.FTop, 300);
    // The 1450 pixels hold 14 whole lines with 50 left over, so the 40 lines are spread as 14, 14
    // and 12. The page starts are therefore L0, L14 and L28.
    EXPECT_EQ(body.FHeight, 1450);
    EXPECT_EQ(body.FLeft, 100);
    EXPECT_EQ(body.FWidth, 2700);
    ASSERT_EQ(Doc.GetPageCount(), 3); // 14 lines a page

    for (int page = 0; page < 3; ++page) {
        Canvas.Texts.clear();
        Ctx.SetCurrentPageIndex(page);
        Ctx.Draw();
        ASSERT_GE(Canvas.Texts.size(), 3u);
        // Each page draws the header first, then the footer and then the body, and the indexes 0,
        // 1 and 2 rely on this order.
        const auto& head = Canvas.Texts[0];
        EXPECT_EQ(head.Str, "HEAD");
        EXPECT_EQ(head.X, 100);
        EXPECT_EQ(head.Y, 150);
        const auto& foot = Canvas.Texts[1];
        EXPECT_EQ(foot.Str, "FOOT");
        EXPECT_EQ(foot.X, 100 + 2700 - 200); // right-aligned
        EXPECT_EQ(foot.Y, 2000 - 120 - 100);
        const auto& first = Canvas.Texts[2];
        EXPECT_EQ(first.Str, "L" + std::to_string(page * 14));
        EXPECT_EQ(first.Y, 300);
    }
}

TEST_F(PrintDoc, HiddenBoxTakesNoPart) {
    TPLTextBox& box = BoxInBody(1000, 1000);
    auto hidden = TPLTextBox::CreateWithValues(0, 0, 400, 300);
    hidden->AddText("secret");
    hidden->SetVisible(false);
    box.AddWord("ab");
    box.AddFrame(hidden);
    box.AddWord("cd");
    // The line is laid out as if the hidden box were absent: "cd" follows "ab" after a single
    // blank, at 100 + 50, and the height stays 100 instead of growing to 300.
    Ctx.Render();
    EXPECT_EQ(hidden->GetClientWidth(), 0);
    EXPECT_EQ(hidden->GetClientHeight(), 0);
    EXPECT_EQ(WordAt(*hidden, 0).FWidth, 0); // never measured
    EXPECT_EQ(WordAt(box, 2).FLeft, 150);
    EXPECT_EQ(box.ContentHeight(), 100);
    Ctx.Draw();
    for (const auto& t : Canvas.Texts) EXPECT_NE(t.Str, "secret");
}

TEST_F(PrintDoc, BordersDrawTheirLinesAndMoveTheContent) {
    for (int w : {10, 20, 30, 40}) Doc.CreatePen(w);
    // The position given here has no effect on the result, since the body places the box as an
    // item of a line. The size counts: less the spaces on each side, 800 - 100 - 30 = 670 and 600
    // - 200 - 40 = 360 remain for the content.
    auto box = TPLTextBox::CreateWithValues(1000, 2000, 800, 600);
    box->GetBorder().SetSpaces(100, 30, 200, 40);
    box->AddWord("x");
    Doc.GetBodyTextBox().AddFrame(box);
    Doc.GetBodyTextBox().SetHorzAlign(thaRight); // the box moves to the right edge
    Ctx.Render();
    EXPECT_EQ(box->GetClientWidth(), 670);
    EXPECT_EQ(box->GetClientHeight(), 360);
    const int left = 2000 + (17000 - 800); // body left + right alignment
    Canvas.Calls.clear();
    Ctx.Draw();
    EXPECT_TRUE(Canvas.CallsStartingWith("LineTo").empty()); // pens 0: no lines
    EXPECT_EQ(Canvas.CallsStartingWith("TextOut"), std::vector<std::string>{"TextOut " + std::to_string(left + 100) + ",3000 x"});

    // Lines take no room in the layout, so drawing again is enough to show them and no Render is
    // needed. The order drawn is top, bottom, left, right, unlike the order of these arguments.
    box->GetBorder().SetLines(1, 2, 3, 4); // left, right, top, bottom
    Canvas.Calls.clear();
    Ctx.Draw();
    auto at = [&](int x, int y) { return std::to_string(x) + "," + std::to_string(y); };
    const int t = 2000 + 800; // the body's top: border and header space
    const int r = left + 800, b = t + 600;
    const std::vector<std::string> lines = {
        "Pen w30 c0 s0 m4", "MoveTo " + at(left, t), "LineTo " + at(r, t),
        "Pen w40 c0 s0 m4", "MoveTo " + at(left, b), "LineTo " + at(r, b),
        "Pen w10 c0 s0 m4", "MoveTo " + at(left, t), "LineTo " + at(left, b),
        "Pen w20 c0 s0 m4", "MoveTo " + at(r, t), "LineTo " + at(r, b)};
    std::vector<std::string> drawn;
    for (const auto& c : Canvas.Calls)
        if (c.rfind("Pen", 0) == 0 || c.rfind("MoveTo", 0) == 0 || c.rfind("LineTo", 0) == 0) drawn.push_back(c);
    EXPECT_EQ(drawn, lines);
}

TEST_F(PrintDoc, NestedClippingComesBackToTheOuterBox) {
    TPLTextBox& outer = BoxInBody(1000, 1000);
    auto inner = TPLTextBox::CreateWithValues(0, 0, 300, 200);
    inner->AddWord("in");
    outer.AddFrame(inner);
    outer.AddWord("out");
    Ctx.Render();
    Ctx.Draw();
    ASSERT_EQ(Canvas.Texts.size(), 2u);
    // "out" is drawn after the inner box, still clipped to the outer one.
    EXPECT_EQ(Canvas.Texts[1].Str, "out");
    EXPECT_TRUE(Canvas.Texts[1].Clipped);
    // The outer box is 1000 wide and its clip one pixel more. Had the clip of the inner box stayed
    // in force, the width would be 301.
    EXPECT_EQ(Canvas.Texts[1].Clip.Right - Canvas.Texts[1].Clip.Left, 1001);
}

TEST_F(PrintDoc, TableRowsAndCells) {
    TPLFlowBox& body = Doc.GetBodyTextBox();
    auto table = TPLTable::Create(body, 3, 700);
    // The default border is set before the first cell is made, and its spaces above and below add
    // 80 to each cell: 180 for one line of text and 280 for two.
    table->GetDefaultBorder().SetSpaces(100, 60, 50, 30);
    EXPECT_EQ(table->GetColWidth(2), 700);
    table->SetColWidth(1, 900);
    const int bold = Doc.CreateFont("Arial", 300, {fsBold});
    table->SetFontIndex(bold);
    for (int i = 0; i < 7; ++i) {
        TPLTextBox& cell = table->NextCell();
        cell.AddText(i == 4 ? "two\\nlines" : "c" + std::to_string(i));
        // A cell has its font from the moment NextCell makes it. The change comes after the first
        // call, so cell 0 alone is bold.
        table->SetFontIndex(Font); // header row bold, the rest plain
    }
    EXPECT_EQ(table->GetRowCount(), 2);
    EXPECT_EQ(table->GetCellCount(), 7);
    EXPECT_EQ(ItemsOf(body), (std::vector<std::string>{"box", "box", "box", "br", "box", "box", "box", "br", "box"}));
    // Seven cells leave the third row with one. Finish adds the two missing cells, the third break
    // and the table's own entry, which makes 9 + 3 + 1 = 13 items.
    table->Finish();
    EXPECT_EQ(table->GetRowCount(), 3);
    EXPECT_EQ(table->GetCellCount(), 9);
    EXPECT_EQ(ItemsOf(body).size(), 9u + 3u + 1u);
    EXPECT_EQ(ItemsOf(body).back(), "other");
    table->Finish(); // once only
    EXPECT_EQ(ItemsOf(body).size(), 13u);

    Ctx.Render();
    // Widths by column, cells touch, rows as tall as their tallest cell.
    for (int c = 0; c < 9; ++c) {
        const TPLTextBox& cell = table->GetCell(c);
        EXPECT_EQ(cell.FWidth, c % 3 == 1 ? 900 : 700) << c;
        EXPECT_EQ(cell.FLeft, (c % 3 == 0 ? 0 : c % 3 == 1 ? 700
                                                           : 1600))
            << c;
        EXPECT_EQ(cell.FHeight, c / 3 == 1 ? 280 : 180) << c;
        EXPECT_EQ(cell.FTop, c / 3 == 0 ? 0 : c / 3 == 1 ? 180
                                                         : 460)
            << c;
        EXPECT_EQ(cell.FontIndex(), c == 0 ? bold : Font);
    }
    // The rows are 180, 280 and 180 high, 640 together.
    EXPECT_EQ(body.ContentHeight(), 640); // the table's own entry takes no room

    // The set height replaces the measured ones at the next Render. Two rows of 400 put the last
    // row at 800.
    table->SetRowHeight(400);
    Ctx.Render();
    EXPECT_EQ(table->GetCell(8).FHeight, 400);
    EXPECT_EQ(table->GetCell(8).FTop, 800);

    ExpectError([&] { table->SetColWidth(3, 1); }, "TPLTable.SetColWidth: List index out of bounds (3)");
    ExpectError([&] { TPLTable::Create(body, 0, 700); }, "TPLTable.Create: column count 0 is not positive");
}

TEST_F(PrintDoc, ATableRowWiderThanItsBoxWraps) {
    TPLTextBox& box = BoxInBody(1000, 5000);
    auto table = TPLTable::Create(box, 2, 600);
    table->NextCell().AddWord("a");
    // Two cells of 600 exceed the 1000 of the box. Cells flow like words, so the second one moves
    // to the next line.
    table->NextCell().AddWord("b");
    table->Finish();
    Ctx.Render();
    EXPECT_EQ(table->GetCell(0).FLeft, 0);
    EXPECT_EQ(table->GetCell(1).FLeft, 0);
    EXPECT_EQ(table->GetCell(1).FTop, 100);
}

TEST_F(PrintDoc, ClearEmptiesTheDocumentForReuse) {
    Doc.GetBodyTextBox().AddText("a b c");
    Doc.Header()->AddText("h");
    Ctx.Render();
    Doc.Clear();
    EXPECT_EQ(Doc.GetFontCount(), 0);
    EXPECT_EQ(Doc.GetPenCount(), 0);
    EXPECT_EQ(Doc.GetBodyTextBox().Items().GetCount(), 0);
    EXPECT_EQ(Doc.Header()->Items().GetCount(), 0);
    // A cleared document has no page at all until the next Render, which gives even an empty body
    // one page.
    EXPECT_EQ(Doc.GetPageCount(), 0);
    // Clearing takes the items out of the body but leaves it with a tab list, so tabs still work
    // in new text.
    ASSERT_NE(Doc.GetBodyTextBox().GetHorzTabs(), nullptr);
    // The fonts are gone too, so one has to be created before text can be measured. It gets index
    // 0 again, and the context still points to the same document.
    Doc.CreateFont("Arial", 300, {});
    Doc.GetBodyTextBox().AddText("again");
    Ctx.Render();
    EXPECT_EQ(Doc.GetPageCount(), 1);
}

} // namespace
} // namespace vo
