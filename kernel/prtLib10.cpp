/*
 * Measures, arranges and draws paged documents that are described in logical units, on a canvas
 * that works in device pixels. A context holds the document, the canvas and the scale, and sends
 * actions down the object tree: Render sends gaRender, which measures and places the objects, then
 * gaExtent; Draw sends gaDraw. Text boxes keep words, tabs, breaks and frames in one flat item
 * list, which the render pass breaks into lines and a flow box also cuts into page ranges. Drawing
 * relies on font sizes, pen widths, positions and pages stored in the objects by the render pass,
 * so Render has to come before Draw and again after the scale changes.
 */
#include "kernel/prtLib10.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

namespace vo {

// Computes a * b / c rounded to the nearest integer, halves away from zero: 5 * 1 / 2 gives (5 +
// 1) / 2 = 3, and -5 * 1 / 2 gives -3. A zero divisor or a result beyond int returns -1, which a
// caller cannot tell from a true -1.
int MulDiv(int a, int b, int c) noexcept {
    if (c == 0) return -1;
    const long long p = static_cast<long long>(a) * b;
    const long long h = std::llabs(static_cast<long long>(c)) / 2;
    long long q = (std::llabs(p) + h) / std::llabs(static_cast<long long>(c));
    // Rounding was done on absolute values, so the sign is put back here; it is negative when
    // exactly one of product and divisor is.
    if ((p < 0) != (c < 0)) q = -q;
    if (q > INT_MAX || q < INT_MIN) return -1;
    return static_cast<int>(q);
}

namespace {

// Does not return, so a caller can go on to use the index after the check. The message reads like
// "TPLTable.GetCell: List index out of bounds (7)".
[[noreturn]] void IndexError(const char* Cls, const char* Op, int Index) {
    throw EPLError(std::string(Cls) + "." + Op + ": List index out of bounds (" + std::to_string(Index) + ")");
}

// Integer scaling with a 64-bit intermediate; the division truncates toward
// zero. Results beyond 32 bits saturate.
int Scale(long long v, int num, int den) noexcept {
    // Truncation makes -7 * 1 / 2 come out as -3, not -4. The context also calls this with num and
    // den swapped to convert back; that cannot divide by zero, because ScaleFraction does not
    // accept a zero numerator.
    const long long r = v * num / den;
    return static_cast<int>(std::clamp<long long>(r, INT_MIN, INT_MAX));
}

} // namespace

// --- TPLFont ----------------------------------------------------------------

TPLFont::TPLFont(int AIndex, const MyAnsiString& AName, int ASize, TFontStyles AStyles)
    : FIndex(AIndex), FSize(ASize) {
    FFont.Name = AName;
    FFont.Styles = AStyles;
}

// Turns the logical size into device pixels and then into points for the canvas: 50 pixels at 300
// pixels per inch are 50 * 72 / 300 = 12 points. FSize itself stays logical, so rendering again at
// another scale starts from the same value.
void TPLFont::Execute(TGraphicAction Action, TPLContext& Context) {
    if (Action != gaRender) return;
    TPLCanvas& canvas = Context.Canvas();
    const int ppi = canvas.PixelsPerInchY();
    FFont.Size = MulDiv(Context.LsToDsY(FSize), 72, ppi);
    // Clears the one-pixel height that an earlier render at a smaller scale may have left.
    FFont.Height = 0;
    // A size below one point would ask the platform for its default font
    // height: draw such a font one device pixel high instead.
    if (FFont.Size <= 0 || MulDiv(FFont.Size, ppi, 72) <= 0) {
        FFont.Size = 0;
        FFont.Height = 1;
    }
    // The font has to be selected before the next two calls, which measure with the canvas's
    // current font.
    canvas.SetFont(FFont);
    FMetrics = canvas.GetTextMetrics();
    // The width of a blank is kept in logical units, while FMetrics stays in device units and is
    // converted by the getters.
    FSpace = Context.DsToLsX(canvas.TextExtent(" ").cx);
}

// These getters convert the stored device metrics with the scale of the context passed in, so they
// give meaningful values only after gaRender and under the same scale.
int TPLFont::GetHeight(const TPLContext& Context) const { return Context.DsToLsY(FMetrics.Height); }
int TPLFont::GetAscent(const TPLContext& Context) const { return Context.DsToLsY(FMetrics.Ascent); }
int TPLFont::GetDescent(const TPLContext& Context) const { return Context.DsToLsY(FMetrics.Descent); }
int TPLFont::GetIntLead(const TPLContext& Context) const { return Context.DsToLsY(FMetrics.InternalLeading); }
int TPLFont::GetOverhang(const TPLContext& Context) const { return Context.DsToLsX(FMetrics.Overhang); }

// --- TPLPen -----------------------------------------------------------------

TPLPen::TPLPen(int AIndex, int AWidth) : FIndex(AIndex), FWidth(AWidth) {}

// The vertical scale sets the width for lines of both directions. FWidth stays logical, so
// repeated renders do not scale it twice.
void TPLPen::Execute(TGraphicAction Action, TPLContext& Context) {
    if (Action == gaRender) FPen.Width = Context.LsToDsY(FWidth);
}

// --- TPLText ----------------------------------------------------------------

TPLText::TPLText(const MyAnsiString& AText, int AFontIndex, TTextHorzAlign AHorzAlign, TTextVertAlign AVertAlign)
    : FText(AText), FFontIndex(AFontIndex), FHorzAlign(AHorzAlign), FVertAlign(AVertAlign) {}

// The render pass stores size, baseline and anchor in logical units; the draw pass only uses the
// position the enclosing box has set since.
void TPLText::Execute(TGraphicAction Action, TPLContext& Context) {
    switch (Action) {
    case gaRender: {
        Context.SetFont(FFontIndex);
        const TSize ext = Context.GetTextExtent(FText);
        FWidth = ext.cx;
        FHeight = ext.cy;
        const TPLFont& font = Context.GetFont(FFontIndex);
        // ArrangeItems of the enclosing text box reads FBase to align the baselines of a line, and
        // FSpace as the gap before the next frame.
        FBase = font.GetAscent(Context);
        FSpace = font.GetSpace();
        // FOrigin is the anchor within the text's own rectangle, counted from its top left corner:
        // a centred text 40 wide has its anchor at X = 20.
        switch (FHorzAlign) {
        case thaLeft: FOrigin.X = 0; break;
        case thaCenter: FOrigin.X = FWidth / 2; break;
        case thaRight: FOrigin.X = FWidth; break;
        }
        switch (FVertAlign) {
        case tvaTop: FOrigin.Y = 0; break;
        case tvaRoof: FOrigin.Y = font.GetIntLead(Context); break;
        case tvaMid: FOrigin.Y = font.GetMiddle(Context); break;
        case tvaBase: FOrigin.Y = FBase; break;
        case tvaBottom: FOrigin.Y = FHeight; break;
        }
        break;
    }
    case gaExtent:
        Context.AdaptExtent({0, 0});
        Context.AdaptExtent({FWidth, FHeight});
        break;
    case gaDraw: {
        // The offset moves to the text's corner, so the text is put out at 0, 0. The font is
        // selected anew because other items may have changed it since the render pass.
        const TPoint old = Context.ShiftLogicalOffset(FLeft, FTop);
        Context.SetFont(FFontIndex);
        Context.TextOut(0, 0, FText);
        Context.RestoreLogicalOffset(old);
        break;
    }
    case gaPreRender: break;
    }
}

// --- TPLCollection ----------------------------------------------------------

void TPLCollection::Execute(TGraphicAction Action, TPLContext& Context) {
    // By index: an object may add to the collection while it runs.
    for (std::size_t i = 0; i < FList.size(); ++i) FList[i]->Execute(Action, Context);
}

// Limit is exclusive. Insert passes GetCount() + 1, so an index equal to the count is accepted and
// appends.
void TPLCollection::CheckIndex(const char* Op, int Index, int Limit) const {
    if (Index < 0 || Index >= Limit) IndexError("TPLCollection", Op, Index);
}

// Null objects are refused on entry, here and in Insert, because Execute calls each entry without
// a check.
void TPLCollection::Add(TPLRef<TPLObject> AObject) {
    if (!AObject) throw EPLError("TPLCollection.Add: no object");
    FList.push_back(std::move(AObject));
}

void TPLCollection::Insert(int Index, TPLRef<TPLObject> AObject) {
    if (!AObject) throw EPLError("TPLCollection.Insert: no object");
    CheckIndex("Insert", Index, GetCount() + 1);
    FList.insert(FList.begin() + Index, std::move(AObject));
}

// Takes out the first entry that is this very object; an object not in the list is ignored, unlike
// a bad index in Delete, which throws.
void TPLCollection::Remove(const TPLObject* AObject) {
    const int i = IndexOf(AObject);
    if (i >= 0) FList.erase(FList.begin() + i);
}

void TPLCollection::Delete(int Index) {
    CheckIndex("Delete", Index, GetCount());
    FList.erase(FList.begin() + Index);
}

TPLObject* TPLCollection::GetItem(int Index) const {
    CheckIndex("GetItem", Index, GetCount());
    return FList[static_cast<std::size_t>(Index)].get();
}

int TPLCollection::IndexOf(const TPLObject* AObject) const noexcept {
    for (std::size_t i = 0; i < FList.size(); ++i)
        if (FList[i].get() == AObject) return static_cast<int>(i);
    return -1;
}

// --- TPLBorder --------------------------------------------------------------

void TPLBorder::Draw(TPLContext& Context, int X, int Y, int W, int H) const {
    const int right = X + W;
    const int bottom = Y + H;
    // The line fields hold pen indexes of the document. Zero or less means no line on that side,
    // so the pen with index 0 cannot be used for a border.
    auto line = [&](int pen, int x1, int y1, int x2, int y2) {
        if (pen <= 0) return;
        Context.SetPen(pen);
        Context.MoveTo(x1, y1);
        Context.LineTo(x2, y2);
    };
    line(FTopLine, X, Y, right, Y);
    line(FBottomLine, X, bottom, right, bottom);
    line(FLeftLine, X, Y, X, bottom);
    line(FRightLine, right, Y, right, bottom);
}

// The spaces lie between the outer edge and the client area; they shrink the client size and shift
// the items when drawing. The order is left, right, top, bottom.
void TPLBorder::SetSpaces(int ALeft, int ARight, int ATop, int ABottom) noexcept {
    FLeftSpace = ALeft;
    FRightSpace = ARight;
    FTopSpace = ATop;
    FBottomSpace = ABottom;
}

void TPLBorder::SetLines(int ALeft, int ARight, int ATop, int ABottom) noexcept {
    FLeftLine = ALeft;
    FRightLine = ARight;
    FTopLine = ATop;
    FBottomLine = ABottom;
}

// --- TPLClipBox -------------------------------------------------------------

TPLClipBox::TPLClipBox() : FItems(MakePL<TPLCollection>()) {}

void TPLClipBox::Clear() { FItems->Clear(); }

// The width left for items: a box 200 wide with 5 of space on both sides has 190. A hidden box has
// none.
int TPLClipBox::GetClientWidth() const noexcept {
    if (!FVisible) return 0;
    return FBorder ? FWidth - FBorder->FLeftSpace - FBorder->FRightSpace : FWidth;
}

int TPLClipBox::GetClientHeight() const noexcept {
    if (!FVisible) return 0;
    return FBorder ? FHeight - FBorder->FTopSpace - FBorder->FBottomSpace : FHeight;
}

// The inverse of GetClientWidth for a visible box: a client width of 190 with spaces of 5 and 5
// sets FWidth to 200.
void TPLClipBox::SetClientWidth(int Value) noexcept {
    FWidth = FBorder ? Value + FBorder->FLeftSpace + FBorder->FRightSpace : Value;
}

void TPLClipBox::SetClientHeight(int Value) noexcept {
    FHeight = FBorder ? Value + FBorder->FTopSpace + FBorder->FBottomSpace : Value;
}

// Creates the border on first use, so merely asking for it gives the box one. Cells of a table
// share one border object, and a change made through one cell shows in the others.
TPLBorder& TPLClipBox::GetBorder() {
    if (!FBorder) FBorder = MakePL<TPLBorder>();
    return *FBorder;
}

// A hidden box skips all actions, its items included, so they keep whatever an earlier render
// stored.
void TPLClipBox::Execute(TGraphicAction Action, TPLContext& Context) {
    if (!FVisible) return;
    switch (Action) {
    case gaRender:
        // Items are rendered first because ArrangeItems needs their sizes; the automatic height
        // and width can follow only when the content size is known.
        FItems->Execute(gaRender, Context);
        ArrangeItems(Context);
        if (FAutoHeight) SetClientHeight(FContentHeight);
        if (FAutoWidth) SetClientWidth(FContentWidth);
        break;
    case gaDraw: {
        // Two nested shifts: first to the corner of the box, then past the border spaces to the
        // client area, where item coordinates start.
        const TPoint outer = Context.ShiftLogicalOffset(FLeft, FTop);
        TPoint inner;
        if (FBorder) inner = Context.ShiftLogicalOffset(FBorder->FLeftSpace, FBorder->FTopSpace);
        // The rectangle is given in shifted coordinates, so clipping must be set after both
        // shifts.
        Context.SetClipRect(0, 0, GetClientWidth(), GetClientHeight());
        DrawItems(Context);
        Context.CancelClipping();
        if (FBorder) {
            // The border lies outside the client area. Clipping is therefore cancelled and the
            // inner shift undone before its lines are drawn from the outer corner.
            Context.RestoreLogicalOffset(inner);
            FBorder->Draw(Context, 0, 0, FWidth, FHeight);
        }
        Context.RestoreLogicalOffset(outer);
        break;
    }
    default: FItems->Execute(Action, Context); break;
    }
}

// --- TPLTabList -------------------------------------------------------------

void TPLTabList::Add(int Position, TTextHorzAlign Alignment) {
    // Find supplies the place for the new entry, which keeps the list sorted as its binary search
    // requires. A position already present gets the new alignment instead of a second entry.
    int i = 0;
    if (Find(Position, i))
        FList[static_cast<std::size_t>(i)].Alignment = Alignment;
    else
        FList.insert(FList.begin() + i, TPLTabListItem{Position, Alignment});
}

// Index receives the first entry at or after Position, whether or not it matches. With tabs at 100
// and 200, 150 gives false and 1, 200 gives true and 1, and 250 gives false and 2, the count.
bool TPLTabList::Find(int Position, int& Index) const noexcept {
    auto it = std::lower_bound(FList.begin(), FList.end(), Position,
                               [](const TPLTabListItem& t, int p) { return t.Position < p; });
    Index = static_cast<int>(it - FList.begin());
    return it != FList.end() && it->Position == Position;
}

int TPLTabList::GetPosition(int Index) const {
    if (Index < 0 || Index >= Count()) throw EPLError("TPLTabList.GetPosition: tabulator index error");
    return FList[static_cast<std::size_t>(Index)].Position;
}

TTextHorzAlign TPLTabList::GetAlignment(int Index) const {
    if (Index < 0 || Index >= Count()) throw EPLError("TPLTabList.GetAlignment: tabulator index error");
    return FList[static_cast<std::size_t>(Index)].Alignment;
}

// Moves Position to the next tab strictly after it: the list is asked first, then the automatic
// grid. With neither, Position stays where it is.
void TPLTabList::NextPosition(int& Position, TTextHorzAlign& Alignment) const noexcept {
    int i = 0;
    // On an exact hit the next entry is wanted; otherwise a tab typed at a tab position would not
    // advance.
    if (Find(Position, i)) ++i;
    if (i < Count()) {
        Position = FList[static_cast<std::size_t>(i)].Position;
        Alignment = FList[static_cast<std::size_t>(i)].Alignment;
    } else if (FAutoTab > 0) {
        // The next multiple strictly after the position (floor division, so
        // that positions left of the client area work too).
        long long q = Position / FAutoTab;
        // Division truncates toward zero, so negative positions need this step: with a grid of 50,
        // -70 gives q = -1, corrected to -2, and the next position is -50. Position 100 gives 150.
        if (Position % FAutoTab != 0 && Position < 0) --q;
        Position = static_cast<int>(std::min<long long>((q + 1) * FAutoTab, INT_MAX));
        Alignment = thaLeft;
    } else {
        Alignment = thaLeft;
    }
}

// --- TPLTextBox -------------------------------------------------------------

TPLTextBox::TPLTextBox(int ALeft, int ATop, int AWidth, int AHeight) {
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
}

// The tab list is dropped too, and tabs have no effect without one. An owner that relies on tabs
// has to call HorzTabs again.
void TPLTextBox::Clear() {
    TPLClipBox::Clear();
    ClearPages();
    FHorzTabs = nullptr;
}

TPLTabList& TPLTextBox::HorzTabs() {
    if (!FHorzTabs) FHorzTabs = MakePL<TPLTabList>();
    return *FHorzTabs;
}

// The word takes the font index valid now; a later change of FFontIndex affects only words added
// afterwards. Base alignment lets words of different fonts share one baseline.
void TPLTextBox::AddWord(const MyAnsiString& AText) { FItems->Add(MakePL<TPLText>(AText, FFontIndex, thaLeft, tvaBase)); }

void TPLTextBox::AddFrame(TPLRef<TPLFrame> AFrame) {
    if (!AFrame) throw EPLError("TPLTextBox.AddFrame: no frame");
    FItems->Add(std::move(AFrame));
}

void TPLTextBox::AddTabs(int ACount) {
    for (int i = 0; i < ACount; ++i) FItems->Add(MakePL<TPLHorzTab>());
}

void TPLTextBox::AddBreak() { FItems->Add(MakePL<TPLLineBreak>()); }

void TPLTextBox::NewPage() { FItems->Add(MakePL<TPLPageBreak>()); }

// Splits marked-up text into items. Blanks separate words, a tab character or \t adds a tab, a
// carriage return or \n written as an escape adds a line break, and \_ puts a blank inside a word.
// So "Max\_Value 5\nEnd" gives the words "Max Value" and "5", a break and "End". A real line feed
// is no separator; AddPlainText converts it beforehand.
void TPLTextBox::AddText(const MyAnsiString& AText) {
    constexpr std::size_t MaxWord = 255;
    MyAnsiString word;
    auto put = [&](char c) {
        // A word keeps its first 255 characters; those after them are dropped until the next
        // separator.
        if (word.size() < MaxWord) word.push_back(c);
    };
    auto flush = [&] {
        // Empty words make no items, so a run of blanks counts as one separator. The visible gap
        // comes from the font's blank width during layout.
        if (!word.empty()) AddWord(word);
        word.clear();
    };
    for (std::size_t i = 0; i < AText.size(); ++i) {
        const char c = AText[i];
        switch (c) {
        case ' ': flush(); break;
        case '\t':
            flush();
            AddTabs(1);
            break;
        case '\r':
            flush();
            AddBreak();
            break;
        case '\\': {
            if (i + 1 >= AText.size()) break; // a lone backslash at the end is dropped
            // The character after the backslash is consumed here, so an unknown escape disappears
            // with both its characters.
            const char e = AText[++i];
            switch (e) {
            case '\\': put('\\'); break;
            case '_': put(' '); break;
            case 'n':
                flush();
                AddBreak();
                break;
            case 't':
                flush();
                AddTabs(1);
                break;
            default: break;
            }
            break;
        }
        default: put(c); break;
        }
    }
    // The last word has no separator behind it and would otherwise be lost.
    flush();
}

// Prepares text without markup for AddText: backslashes are doubled so that they print, a lone
// line feed becomes a carriage return, and the line feed of a CR LF pair is dropped so that the
// pair breaks only once. Blanks and tabs still separate words.
void TPLTextBox::AddPlainText(const MyAnsiString& AText) {
    MyAnsiString text;
    text.reserve(AText.size());
    for (std::size_t i = 0; i < AText.size(); ++i) {
        const char c = AText[i];
        if (c == '\\')
            text += "\\\\";
        else if (c == '\n' && (i == 0 || AText[i - 1] != '\r'))
            text += '\r';
        else if (c != '\n')
            text += c;
    }
    AddText(text);
}

// A plain box has no pages. As WorkVertPos is not reset here, lines that do not fit simply go on
// below.
void TPLTextBox::FinishPage(TTextBoxRenderData&) {}

namespace {

TPLItemKind KindOf(TPLObject* Item) {
    // Clip boxes are tested before other frames because only they can be hidden; a hidden one
    // takes no room in the line.
    if (auto* box = dynamic_cast<TPLClipBox*>(Item)) return box->GetVisible() ? ikFrame : ikHidden;
    if (dynamic_cast<TPLFrame*>(Item)) return ikFrame;
    if (dynamic_cast<TPLHorzTab*>(Item)) return ikTab;
    if (dynamic_cast<TPLLineBreak*>(Item)) return ikLineBreak;
    if (dynamic_cast<TPLPageBreak*>(Item)) return ikPageBreak;
    return ikNone;
}

} // namespace

// Places the items from left to right and closes a line when one does not fit. In a width of 100,
// words of 40, 40 and 30 with blanks of 5 start at 0 and 45; the third would end at 90 + 30 = 120,
// so it opens the next line.
void TPLTextBox::ArrangeItems(TPLContext&) {
    ClearPages();
    TTextBoxRenderData d;
    const int cw = GetClientWidth();
    const int n = FItems->GetCount();
    for (d.WorkIndex = 0; d.WorkIndex < n; ++d.WorkIndex) {
        d.CurrentItem = FItems->GetItem(d.WorkIndex);
        // Other objects (a table's own entry) take no room.
        d.CurrentItemType = KindOf(d.CurrentItem);
        TPLFrame* frame = nullptr;
        switch (d.CurrentItemType) {
        case ikFrame: {
            frame = static_cast<TPLFrame*>(d.CurrentItem);
            // The blank of the previous frame is added only when another frame follows, so a
            // trailing blank cannot push a word over the edge.
            const int x = d.WorkHorzPos + d.WorkSpace;
            frame->FLeft = x;
            if (x + frame->FWidth > cw) {
                d.LineBreakRequest = true;
                d.RepeatCurrentItem = true;
                d.WorkSpace = 0;
            } else {
                d.WorkHorzPos = x + frame->FWidth;
                d.WorkSpace = frame->FSpace;
            }
            break;
        }
        case ikTab:
            // Tabs count only when a tab list exists. The pending blank is dropped, as the next
            // frame starts exactly at the tab position.
            if (FHorzTabs) {
                TTextHorzAlign align = thaLeft;
                FHorzTabs->NextPosition(d.WorkHorzPos, align);
                // The tab is used up by the break and not repeated, so the next line starts at 0.
                if (d.WorkHorzPos > cw) d.LineBreakRequest = true;
                d.WorkSpace = 0;
            }
            break;
        case ikLineBreak:
            d.LineBreakRequest = true;
            d.WorkSpace = 0;
            break;
        case ikPageBreak:
            d.LineBreakRequest = true;
            // FinishLine acts on this request after it has placed the line, so the items before
            // the break stay on the old page.
            d.PageBreakRequest = true;
            d.WorkSpace = 0;
            break;
        case ikHidden:
        case ikNone: break;
        }
        // Called only for a frame that stays on the current line, so a frame moved to the next
        // line does not raise the height of this one.
        auto count = [&] {
            if (!frame) return;
            d.BaseHeight = std::max(d.BaseHeight, frame->FBase);
            d.LineHeight = std::max(d.LineHeight, frame->FHeight);
        };
        if (d.LineBreakRequest || d.WorkHorzPos > cw) {
            // The item is repeated only when it is not the first of its line. Without this test an
            // item wider than the box would be moved on to a new line forever.
            if (d.RepeatCurrentItem && d.WorkIndex != d.FirstIndex) {
                --d.WorkIndex; // the item opens the next line
            } else {
                if (frame) frame->FLeft = 0; // alone on its line
                count();
            }
            FinishLine(d);
            d.LineBreakRequest = false;
            d.RepeatCurrentItem = false;
        } else {
            count();
        }
        // If the last item was moved to the next line, WorkIndex is n - 2 here and the loop runs
        // once more. If it has just closed its line, this second call finds no items and adds no
        // height.
        if (d.WorkIndex == n - 1) FinishLine(d);
    }
    // The height has to be taken before FinishPage, because a flow box sets WorkVertPos back to 0
    // there.
    SetContentHeight(d.WorkVertPos);
    SetContentWidth(cw);
    FinishPage(d);
}

// Places the items from FirstIndex to WorkIndex as one line and prepares the next. When the line
// does not fit, the page is finished first, while FirstIndex still names this line's first item:
// the old page ends just before it, and the line gets its position on the new page.
void TPLTextBox::FinishLine(TTextBoxRenderData& d) {
    // A line that does not fit below the lines already on the page opens the
    // next one; a line taller than the page stands alone on its page.
    if (d.WorkVertPos > 0 && d.WorkVertPos + d.LineHeight > GetClientHeight()) FinishPage(d);
    int right = 0;
    const int last = std::min(d.WorkIndex, FItems->GetCount() - 1);
    for (int i = d.FirstIndex; i <= last; ++i) {
        TPLObject* item = FItems->GetItem(i);
        if (KindOf(item) != ikFrame) continue;
        auto* f = static_cast<TPLFrame*>(item);
        // All frames of the line get the same vertical anchor, the largest baseline of the line
        // below its top.
        f->SetY(d.WorkVertPos + d.BaseHeight);
        right = f->FLeft + f->FWidth;
    }
    const int cw = GetClientWidth();
    int offset = 0;
    // With a client width of 100 and a line ending at 60, centring shifts by 20 and right
    // alignment by 40. A line wider than the box gives a negative offset and stays at the left
    // edge.
    if (FHorzAlign == thaCenter) offset = (cw - right) / 2;
    if (FHorzAlign == thaRight) offset = cw - right;
    if (offset > 0) {
        for (int i = d.FirstIndex; i <= last; ++i) {
            TPLObject* item = FItems->GetItem(i);
            if (KindOf(item) == ikFrame) static_cast<TPLFrame*>(item)->FLeft += offset;
        }
    }
    d.WorkVertPos += d.LineHeight;
    d.LineHeight = 0;
    d.BaseHeight = 0;
    d.WorkHorzPos = 0;
    d.WorkSpace = 0;
    // Must be set before the page break below, since FinishPage takes FirstIndex - 1 as the last
    // item of the page.
    d.FirstIndex = d.WorkIndex + 1;
    if (d.PageBreakRequest) {
        FinishPage(d);
        d.PageBreakRequest = false;
    }
}

void TPLTextBox::DrawItems(TPLContext& Context) { FItems->Execute(gaDraw, Context); }

// --- TPLFlowPage, TPLFlowBox ------------------------------------------------

void TPLFlowPage::Execute(TGraphicAction Action, TPLContext& Context) {
    if (Action != gaDraw) return;
    // The range is limited to the items present; a page whose last index lies before its first
    // draws nothing.
    const int last = std::min(FLast, FItems->GetCount() - 1);
    for (int i = std::max(FFirst, 0); i <= last; ++i) FItems->GetItem(i)->Execute(gaDraw, Context);
}

void TPLFlowBox::DrawItems(TPLContext& Context) {
    const int page = Context.CurrentPageIndex();
    // A page index outside the pages found by the last render draws nothing, without an error.
    if (page >= 0 && page < GetPageCount()) FPages[static_cast<std::size_t>(page)]->Execute(gaDraw, Context);
}

void TPLFlowBox::Clear() {
    TPLTextBox::Clear();
    FPages.clear();
}

// Pages follow each other without gaps: if the last page ended with item 11 and FirstIndex is 20,
// the new one covers 12 to 19. Resetting WorkVertPos makes the next line start at the top.
void TPLFlowBox::FinishPage(TTextBoxRenderData& Data) {
    const int first = FPages.empty() ? 0 : FPages.back()->FLast + 1;
    FPages.push_back(MakePL<TPLFlowPage>(*FItems, first, Data.FirstIndex - 1));
    Data.WorkVertPos = 0;
}

const TPLFlowPage& TPLFlowBox::GetPage(int Index) const {
    if (Index < 0 || Index >= GetPageCount()) IndexError("TPLFlowBox", "GetPage", Index);
    return *FPages[static_cast<std::size_t>(Index)];
}

// --- TPLTable ---------------------------------------------------------------

TPLTable::TPLTable(TPLTextBox& Parent, int AColCount, int AColWidth) : FParent(&Parent) {
    // NextCell and Finish divide by the column count, so it must not be zero.
    if (AColCount <= 0)
        throw EPLError("TPLTable.Create: column count " + std::to_string(AColCount) + " is not positive");
    if (AColWidth < 0) throw EPLError("TPLTable.Create: column width " + std::to_string(AColWidth) + " is negative");
    FCols.assign(static_cast<std::size_t>(AColCount), AColWidth);
}

void TPLTable::SetColWidth(int Index, int Value) {
    if (Index < 0 || Index >= GetColCount()) IndexError("TPLTable", "SetColWidth", Index);
    FCols[static_cast<std::size_t>(Index)] = Value;
}

int TPLTable::GetColWidth(int Index) const {
    if (Index < 0 || Index >= GetColCount()) IndexError("TPLTable", "GetColWidth", Index);
    return FCols[static_cast<std::size_t>(Index)];
}

TPLBorder& TPLTable::GetDefaultBorder() {
    if (!FDefaultBorder) FDefaultBorder = MakePL<TPLBorder>();
    return *FDefaultBorder;
}

TPLTextBox& TPLTable::GetCell(int Index) const {
    if (Index < 0 || Index >= GetCellCount()) IndexError("TPLTable", "GetCell", Index);
    return *FCells[static_cast<std::size_t>(Index)];
}

// Appends a cell and returns it for filling. Cells run row by row: with 3 columns, the fifth cell
// has index 4 and takes the width of column 1.
TPLTextBox& TPLTable::NextCell() {
    const int cols = GetColCount();
    auto cell = MakePL<TPLTextBox>();
    cell->FWidth = FCols[static_cast<std::size_t>(GetCellCount() % cols)];
    cell->SetAutoHeight(true);
    // Called only to create the border if there is none yet, so that the cell gets an existing
    // one. The object is shared by the cells made here.
    GetDefaultBorder();
    cell->SetBorder(FDefaultBorder);
    cell->SetFontIndex(FFontIndex);
    FParent->AddFrame(cell);
    FCells.push_back(cell);
    FCurrentCell = cell.get();
    // The count already includes the new cell; when it completes the row, a line break in the
    // parent makes the next cell start below.
    if (GetCellCount() % cols == 0) {
        FParent->AddBreak();
        ++FRowCount;
    }
    return *cell;
}

void TPLTable::Finish() {
    while (GetCellCount() % GetColCount() != 0) NextCell();
    // The table adds itself behind its cells, and only once. During gaRender the cells are thus
    // measured before the table evens out their heights, and both happen before the parent
    // arranges its items.
    if (!FFinished) {
        FFinished = true;
        FParent->Items().Add(TPLRef<TPLObject>(this));
    }
}

// Gives the cells of a row one height: with FRowHeight 25 and cells of 30, 45 and 20, all become
// 45. Cells work out their automatic height anew on each render, so heights do not build up.
void TPLTable::Execute(TGraphicAction Action, TPLContext&) {
    if (Action != gaRender) return;
    const std::size_t cols = FCols.size();
    for (int r = 0; r < FRowCount; ++r) {
        const std::size_t first = static_cast<std::size_t>(r) * cols;
        if (first + cols > FCells.size()) break;
        int height = FRowHeight;
        for (std::size_t c = 0; c < cols; ++c) height = std::max(height, FCells[first + c]->FHeight);
        for (std::size_t c = 0; c < cols; ++c) FCells[first + c]->FHeight = height;
    }
}

// --- TPLDocument ------------------------------------------------------------

TPLDocument::TPLDocument()
    : FHeader(MakePL<TPLTextBox>()), FFooter(MakePL<TPLTextBox>()), FFonts(MakePL<TPLCollection>()),
      FPens(MakePL<TPLCollection>()), FBody(MakePL<TPLFlowBox>()) {
    FHeader->SetAutoHeight(true);
    FFooter->SetAutoHeight(true);
    // The list must exist for tabs in the body to have an effect, even when only automatic tabs
    // are used.
    FBody->HorzTabs();
}

// The returned index is the font's place in the collection, and texts refer to the font by it.
int TPLDocument::CreateFont(const MyAnsiString& AName, int ASize, TFontStyles Styles) {
    const int index = FFonts->GetCount();
    FFonts->Add(MakePL<TPLFont>(index, AName, ASize, Styles));
    return index;
}

int TPLDocument::CreatePen(int AWidth) {
    const int index = FPens->GetCount();
    FPens->Add(MakePL<TPLPen>(index, AWidth));
    return index;
}

// Removes only the first font and renumbers the rest. Texts keep the index they were made with, so
// after this call index 1 names what was font 2.
void TPLDocument::ClearFont() {
    if (FFonts->GetCount() == 0) return;
    FFonts->Delete(0);
    for (int i = 0; i < FFonts->GetCount(); ++i) static_cast<TPLFont*>(FFonts->GetItem(i))->FIndex = i;
}

TPLFont& TPLDocument::GetFont(int Index) const {
    if (Index < 0 || Index >= FFonts->GetCount()) IndexError("TPLDocument", "GetFont", Index);
    // The cast relies on the collection holding nothing but fonts, which CreateFont adds.
    return *static_cast<TPLFont*>(FFonts->GetItem(Index));
}

TPLPen& TPLDocument::GetPen(int Index) const {
    if (Index < 0 || Index >= FPens->GetCount()) IndexError("TPLDocument", "GetPen", Index);
    return *static_cast<TPLPen*>(FPens->GetItem(Index));
}

void TPLDocument::Clear() {
    FBody->Clear();
    // Clearing the body has dropped its tab list, so it is created again as in the constructor.
    FBody->HorzTabs();
    FHeader->Clear();
    FFooter->Clear();
    FFonts->Clear();
    FPens->Clear();
}

// The order matters for rendering: fonts come first because texts measure with them, then header
// and footer, whose automatic heights decide how much room the body gets.
void TPLDocument::Execute(TGraphicAction Action, TPLContext& Context) {
    const int width = FWidth - FLeftBorder - FRightBorder;
    if (Action == gaRender) {
        FHeader->FLeft = FLeftBorder;
        FHeader->FTop = FTopBorder;
        FHeader->FWidth = width;
        FHeader->FHeight = FHeaderHeight;
        FFooter->FLeft = FLeftBorder;
        // A provisional place from the preset height; it is corrected below when the rendered
        // height of the footer is known.
        FFooter->FTop = FHeight - FBottomBorder - FFooterHeight;
        FFooter->FWidth = width;
        FFooter->FHeight = FFooterHeight;
    }
    FFonts->Execute(Action, Context);
    FPens->Execute(Action, Context);
    FHeader->Execute(Action, Context);
    FFooter->Execute(Action, Context);
    if (Action == gaRender) {
        // The body height is fixed because it is the limit at which FinishLine starts a new page.
        FBody->SetAutoHeight(false);
        FBody->HorzTabs().SetAutoTab(FAutoTabSize);
        // With a page height of 1000, borders of 50, a header of 60, a footer of 40 and spaces of
        // 10, the body starts at 120 and is 1000 - 120 - 10 - 40 - 50 = 780 high; the footer then
        // starts at 910.
        FBody->FTop = FHeader->FHeight + FTopBorder + FHeaderSpace;
        FBody->FHeight = FHeight - FBody->FTop - FFooterSpace - FFooter->FHeight - FBottomBorder;
        FBody->FLeft = FLeftBorder;
        FBody->FWidth = width;
        FFooter->FTop = FHeight - FBottomBorder - FFooter->FHeight;
    }
    FBody->Execute(Action, Context);
}

// --- TPLContext -------------------------------------------------------------

TPLContext::TPLContext() {
    // Equal page and view extents give a scale of 1:1, so conversions work before the caller sets
    // either. Zero extents would make ComputeScale throw.
    FPageSize = {100, 100};
    FPageMax = {100, 100};
    FViewMax = {100, 100};
    ComputeScale();
}

TPLContext::~TPLContext() = default;

void TPLContext::SetDocument(TPLDocument* Value) { FDocument = Value; }

TPLDocument& TPLContext::Document() const {
    if (!FDocument) throw EPLError("TPLContext: no document");
    return *FDocument;
}

TPLCanvas& TPLContext::Canvas() const {
    if (!FCanvas) throw EPLError("TPLContext: no canvas to draw on");
    return *FCanvas;
}

// Only marks the scale as outdated; conversions keep using the old one until Render or Draw
// recomputes it.
void TPLContext::SetPage(TPoint Size, TPoint Min, TPoint Max) {
    FPageSize = Size;
    FPageMin = Min;
    FPageMax = Max;
    ScaleChanged = true;
}

void TPLContext::SetView(TPoint P1, TPoint P2) {
    FViewMin = P1;
    FViewMax = P2;
    ScaleChanged = true;
}

namespace {

// The scale view / page as a fraction num/den with den a power of two, within
// 0.1 %.
void ScaleFraction(const char* Axis, int PageExt, int ViewExt, int& Num, int& Den) {
    if (PageExt == 0)
        throw EPLError(std::string("TPLContext.ComputeScale: the page has no extent in ") + Axis);
    if (ViewExt == 0)
        throw EPLError(std::string("TPLContext.ComputeScale: the view has no extent in ") + Axis);
    // The extents may be negative, which flips the axis; the sign ends up in the numerator.
    const double scale = static_cast<double>(ViewExt) / PageExt;
    // Doubles the denominator until the rounded numerator is close enough: 100 / 300 is accepted
    // at 341 / 1024, while 171 / 512 is still off by about 0.2 %.
    for (long long den = 1; den <= (1LL << 30); den *= 2) {
        const double num = std::nearbyint(static_cast<double>(den) * scale);
        if (std::fabs(num) > INT_MAX) break;
        if (std::fabs(num / static_cast<double>(den) - scale) / std::fabs(scale) < 0.001) {
            Num = static_cast<int>(num);
            Den = static_cast<int>(den);
            return;
        }
    }
    throw EPLError(std::string("TPLContext.ComputeScale: the scale ") + std::to_string(ViewExt) + "/" +
                   std::to_string(PageExt) + " in " + Axis + " is out of range");
}

} // namespace

void TPLContext::ComputeScale() {
    // Both axes are computed into locals first, so an exception leaves the previous scale in
    // place.
    TPoint num, den;
    ScaleFraction("x", FPageMax.X - FPageMin.X, FViewMax.X - FViewMin.X, num.X, den.X);
    ScaleFraction("y", FPageMax.Y - FPageMin.Y, FViewMax.Y - FViewMin.Y, num.Y, den.Y);
    FScaleNum = num;
    FScaleDen = den;
    // Uses the scale stored just above, so it has to follow it. The offset maps the page minimum
    // to the view minimum: with scale 2, page minimum 100 and view minimum 10 it is -200 + 10 =
    // -190, and 100 maps to 200 - 190 = 10.
    FDevOffs = {LsToDsX(-FPageMin.X) + FViewMin.X, LsToDsY(-FPageMin.Y) + FViewMin.Y};
    ScaleChanged = false;
}

// Converts a position, so the logical and device offsets both apply. The Ls and Ds functions
// convert lengths and leave the offsets out.
int TPLContext::LcToDcX(int v) const noexcept {
    return Scale(static_cast<long long>(v) + FLogOffs.X, FScaleNum.X, FScaleDen.X) + FDevOffs.X;
}
int TPLContext::LcToDcY(int v) const noexcept {
    return Scale(static_cast<long long>(v) + FLogOffs.Y, FScaleNum.Y, FScaleDen.Y) + FDevOffs.Y;
}
int TPLContext::LsToDsX(int v) const noexcept { return Scale(v, FScaleNum.X, FScaleDen.X); }
int TPLContext::LsToDsY(int v) const noexcept { return Scale(v, FScaleNum.Y, FScaleDen.Y); }
int TPLContext::DsToLsX(int v) const noexcept { return Scale(v, FScaleDen.X, FScaleNum.X); }
int TPLContext::DsToLsY(int v) const noexcept { return Scale(v, FScaleDen.Y, FScaleNum.Y); }

// Returns the previous offset, which the caller hands to RestoreLogicalOffset; nested shifts have
// to be undone in reverse order.
TPoint TPLContext::ShiftLogicalOffset(int dx, int dy) noexcept {
    const TPoint old = FLogOffs;
    FLogOffs.X += dx;
    FLogOffs.Y += dy;
    return old;
}

void TPLContext::Render() {
    if (!FDocument) return;
    if (ScaleChanged) ComputeScale();
    // Called for its check alone: without a canvas it throws before any object is touched.
    Canvas();
    FClipStack.clear();
    FDocument->Execute(gaRender, *this);
    // The extent starts inverted, so the first point passed to AdaptExtent sets both the minimum
    // and the maximum.
    FMinExt = {INT_MAX, INT_MAX};
    FMaxExt = {INT_MIN, INT_MIN};
    FLogOffs = FInitLogOffs;
    FDocument->Execute(gaExtent, *this);
}

// Does not measure anything. After a change of page or view the new scale is taken over here, but
// font sizes and pen widths remain those of the last Render.
void TPLContext::Draw() {
    if (!FDocument) return;
    if (ScaleChanged) ComputeScale();
    Canvas();
    FLogOffs = FInitLogOffs;
    FClipStack.clear();
    FDocument->Execute(gaDraw, *this);
}

void TPLContext::MoveTo(int x, int y) { Canvas().MoveTo(LcToDcX(x), LcToDcY(y)); }
void TPLContext::LineTo(int x, int y) { Canvas().LineTo(LcToDcX(x), LcToDcY(y)); }
void TPLContext::Rectangle(int x1, int y1, int x2, int y2) {
    Canvas().Rectangle(LcToDcX(x1), LcToDcY(y1), LcToDcX(x2), LcToDcY(y2));
}
void TPLContext::Ellipse(int x1, int y1, int x2, int y2) {
    Canvas().Ellipse(LcToDcX(x1), LcToDcY(y1), LcToDcX(x2), LcToDcY(y2));
}
void TPLContext::TextOut(int x, int y, const MyAnsiString& AText) { Canvas().TextOut(LcToDcX(x), LcToDcY(y), AText); }

void TPLContext::SetFont(int Index) {
    // While FTextColor is empty, a font without a colour of its own leaves the canvas colour
    // alone.
    const TPLFont& font = GetFont(Index);
    Canvas().SetFont(font.FFont);
    // A font of its own colour brings it; any other font draws black, so
    // that a colour set for one text does not reach the next.
    if (font.FColor)
        SetTextColor(*font.FColor);
    else if (FTextColor && *FTextColor != 0)
        SetTextColor(0);
}
void TPLContext::SetPen(int Index) { Canvas().SetPen(GetPen(Index).FPen); }

// Works on a copy, so the caller's definition stays in logical units. The width follows the
// horizontal scale here, whereas pens of the document follow the vertical one.
void TPLContext::SetPenDef(const TPenDef& APenDef) {
    TPenDef pen = APenDef;
    pen.Width = LsToDsX(APenDef.Width);
    Canvas().SetPen(pen);
}

void TPLContext::SetTextColor(std::uint32_t Color) {
    Canvas().SetTextColor(Color);
    // Remembered so that SetFont can tell whether the colour has to go back to black.
    FTextColor = Color;
}

void TPLContext::FillRect(int x1, int y1, int x2, int y2, std::uint32_t Color) {
    Canvas().FillRect({LcToDcX(x1), LcToDcY(y1), LcToDcX(x2), LcToDcY(y2)}, Color);
}

int TPLContext::GetTextWidth(const MyAnsiString& AText) { return GetTextExtent(AText).cx; }

TSize TPLContext::GetTextExtent(const MyAnsiString& AText) {
    const TSize s = Canvas().TextExtent(AText);
    return {DsToLsX(s.cx), DsToLsY(s.cy)};
}

// Despite their names, dx and dy are the right and bottom coordinates, converted as positions like
// x and y. The result is cut to the enclosing clip rectangle: 50 to 151 inside 0 to 101 leaves 50
// to 101.
void TPLContext::SetClipRect(int x, int y, int dx, int dy) {
    TRect r{LcToDcX(x), LcToDcY(y), LcToDcX(dx) + 1, LcToDcY(dy) + 1};
    if (!FClipStack.empty()) {
        const TRect& o = FClipStack.back();
        r = {std::max(r.Left, o.Left), std::max(r.Top, o.Top), std::min(r.Right, o.Right), std::min(r.Bottom, o.Bottom)};
    }
    // Rectangles that do not overlap would give a right edge left of the left one; this turns them
    // into an empty rectangle.
    r.Right = std::max(r.Right, r.Left);
    r.Bottom = std::max(r.Bottom, r.Top);
    FClipStack.push_back(r);
    Canvas().SetClipRect(r);
}

// Ends the innermost clipping and puts the enclosing rectangle back on the canvas, so each
// SetClipRect needs one call of this. A surplus call just turns clipping off.
void TPLContext::CancelClipping() {
    if (!FClipStack.empty()) FClipStack.pop_back();
    if (FClipStack.empty())
        Canvas().CancelClipping();
    else
        Canvas().SetClipRect(FClipStack.back());
}

void TPLContext::AdaptExtent(TPoint P) noexcept {
    FMinExt.X = std::min(FMinExt.X, P.X);
    FMinExt.Y = std::min(FMinExt.Y, P.Y);
    FMaxExt.X = std::max(FMaxExt.X, P.X);
    FMaxExt.Y = std::max(FMaxExt.Y, P.Y);
}

TPLFont& TPLContext::GetFont(int Index) const { return Document().GetFont(Index); }
TPLPen& TPLContext::GetPen(int Index) const { return Document().GetPen(Index); }

} // namespace vo
