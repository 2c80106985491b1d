/*
 * Drawing calls become plain text lines in Calls, in the order they are made, while font, pen,
 * text colour, clip and page are kept as state, so that each drawn text can be stored in Texts
 * with what was in force. The printer writes its page events into the same list, so one sequence
 * shows page changes and drawing together. BeginDoc has to come before NewPage and EndDoc, which
 * otherwise throw. The helpers at the end prepare a document and fill it with sample text.
 */
#include "tests/support/PrintFakes.h"

#include <cmath>
#include <string>

namespace vo::test {

namespace {
std::string Pt(int X, int Y) { return std::to_string(X) + "," + std::to_string(Y); }
} // namespace

// Looked up afresh by font name alone at each measuring call, so a change to ByFont counts at
// once; a name without an entry gets Default.
const TRecordingCanvas::Metrics& TRecordingCanvas::Current() const {
    auto it = ByFont.find(Font.Name);
    return it == ByFont.end() ? Default : it->second;
}

void TRecordingCanvas::Record(std::string Line) {
    if (Recording) Calls.push_back(std::move(Line));
}

void TRecordingCanvas::SetFont(const TPLFontDef& F) {
    // Stored even with Recording off, because measuring depends on the font's name.
    Font = F;
    // The letters come in the fixed order B, I, U, S: a bold underlined font ends in " BU", a
    // plain one adds nothing, not even the space.
    std::string styles;
    if (F.Styles.Contains(fsBold)) styles += "B";
    if (F.Styles.Contains(fsItalic)) styles += "I";
    if (F.Styles.Contains(fsUnderline)) styles += "U";
    if (F.Styles.Contains(fsStrikeOut)) styles += "S";
    Record("Font " + F.Name + " " + std::to_string(F.Size) + "pt h" + std::to_string(F.Height) +
           (styles.empty() ? "" : " " + styles));
}

TPLTextMetrics TRecordingCanvas::GetTextMetrics() {
    const Metrics& m = Current();
    TPLTextMetrics t;
    t.Ascent = m.Ascent;
    t.Descent = m.Descent;
    t.Height = m.Ascent + m.Descent;
    t.InternalLeading = m.InternalLeading;
    t.AveCharWidth = m.CharWidth;
    return t;
}

TSize TRecordingCanvas::TextExtent(const MyAnsiString& Str) {
    const Metrics& m = Current();
    // With the default metrics "word" is 4 * 50 = 200 wide and 80 + 20 = 100 high; an empty text
    // has width 0 but the full height.
    return {static_cast<int>(Str.size()) * m.CharWidth, m.Ascent + m.Descent};
}

void TRecordingCanvas::TextOut(int X, int Y, const MyAnsiString& Str) {
    // The counter starts at 0 and advances with Recording off and on the failing call too, so the
    // call after the failure goes through. The failing text is not recorded. BeginDoc does not
    // reset the counter: it runs on across jobs.
    if (FTextOuts++ == FailAtTextOut) throw EPLError("TRecordingCanvas.TextOut: device failure");
    Record("TextOut " + Pt(X, Y) + " " + Str);
    if (Recording) Texts.push_back({X, Y, Str, Font, Page, FClipped, FClip, TextColor});
}

void TRecordingCanvas::SetPen(const TPenDef& P) {
    Pen = P;
    Record("Pen w" + std::to_string(P.Width) + " c" + std::to_string(P.Color) + " s" + std::to_string(P.Style) +
           " m" + std::to_string(P.Mode));
}

void TRecordingCanvas::SetTextColor(std::uint32_t Color) {
    TextColor = Color;
    Record("TextColor c" + std::to_string(Color));
}

void TRecordingCanvas::FillRect(const TRect& R, std::uint32_t Color) {
    Record("FillRect " + Pt(R.Left, R.Top) + " " + Pt(R.Right, R.Bottom) + " c" + std::to_string(Color));
}

void TRecordingCanvas::MoveTo(int X, int Y) { Record("MoveTo " + Pt(X, Y)); }
void TRecordingCanvas::LineTo(int X, int Y) { Record("LineTo " + Pt(X, Y)); }
void TRecordingCanvas::Rectangle(int X1, int Y1, int X2, int Y2) { Record("Rectangle " + Pt(X1, Y1) + " " + Pt(X2, Y2)); }
void TRecordingCanvas::Ellipse(int X1, int Y1, int X2, int Y2) { Record("Ellipse " + Pt(X1, Y1) + " " + Pt(X2, Y2)); }

void TRecordingCanvas::SetClipRect(const TRect& R) {
    FClipped = true;
    FClip = R;
    Record("Clip " + Pt(R.Left, R.Top) + " " + Pt(R.Right, R.Bottom));
}

void TRecordingCanvas::CancelClipping() {
    // FClip keeps the last rectangle, so a Text's Clip means something only when its Clipped is
    // true.
    FClipped = false;
    Record("NoClip");
}

std::vector<std::string> TRecordingCanvas::TextsOnPage(int P) const {
    std::vector<std::string> r;
    for (const Text& t : Texts)
        if (t.Page == P) r.push_back(t.Str);
    return r;
}

// The match is at the start of the line only: "Clip" finds "Clip 0,0 5,5" but not "NoClip", and an
// empty Prefix returns every call.
std::vector<std::string> TRecordingCanvas::CallsStartingWith(const std::string& Prefix) const {
    std::vector<std::string> r;
    for (const std::string& c : Calls)
        if (c.rfind(Prefix, 0) == 0) r.push_back(c);
    return r;
}

TFakePrinter::TFakePrinter() {
    // A4 (210 x 297 mm) at 600 pixels per inch; 4 mm margins all round.
    auto px = [](double mm) { return static_cast<int>(std::lround(mm * 600 / 25.4)); };
    // Each length is rounded on its own: 210 mm gives 4961 pixels, 4 mm gives 94 and 202 mm gives
    // 4772, one less than 4961 - 2 * 94.
    Caps.PhysicalWidth = px(210);
    Caps.PhysicalHeight = px(297);
    Caps.PhysicalOffsetX = px(4);
    Caps.PhysicalOffsetY = px(4);
    // These two stay in millimetres: the sheet less both margins, 210 - 8 and 297 - 8.
    Caps.HorzSize = 202;
    Caps.VertSize = 289;
    Caps.HorzRes = px(202);
    Caps.VertRes = px(289);
}

void TFakePrinter::Event(const std::string& Name) {
    Events.push_back(Name);
    // Appended directly instead of through Record, so page events are kept even when the canvas's
    // Recording is off.
    Paper.Calls.push_back(Name);
}

void TFakePrinter::BeginDoc() {
    if (FPrinting) throw EPLError("TFakePrinter.BeginDoc: printing in progress");
    FPrinting = true;
    FPrinted = 0;
    // Only the page number starts again; Texts and Calls of earlier jobs stay, so TextsOnPage(0)
    // then returns the first pages of all jobs.
    Paper.Page = 0;
    Event("BeginDoc");
}

void TFakePrinter::NewPage() {
    if (!FPrinting) throw EPLError("TFakePrinter.NewPage: printer is not printing");
    ++Paper.Page;
    Event("NewPage");
}

void TFakePrinter::EndDoc() {
    if (!FPrinting) throw EPLError("TFakePrinter.EndDoc: printer is not printing");
    FPrinting = false;
    // Page counts from 0: after two NewPage calls it is 2 and the job has 3 pages.
    FPrinted = Paper.Page + 1;
    Event("EndDoc");
}

// Unlike EndDoc this does not throw without an open job.
void TFakePrinter::Abort() {
    FPrinting = false;
    FPrinted = 0;
    Event("Abort");
}

void StartPrintout(TPLPrintContext& Ctx, TPLDocument& Doc) {
    Ctx.SetDocument(&Doc);
    Doc.SetWidth(Ctx.PageSize().X);
    Doc.SetHeight(Ctx.PageSize().Y);
    Ctx.Render();
    Doc.CreatePen(0);
}

void AddSampleContent(TPLDocument& Doc, int Font, int Bold, int Pen, int Index, int Lines) {
    TPLFlowBox& body = Doc.GetBodyTextBox();
    body.SetFontIndex(Bold);
    // A backslash and an n reach AddText here, not a newline character, while the tabs further
    // down are real tab characters.
    body.AddText("Section " + std::to_string(Index) + "\\n");
    body.SetFontIndex(Font);
    for (int i = 0; i < Lines; ++i)
        body.AddText("P" + std::to_string(Index * 100 + i) + "\tMaximum\\_current of the axis\t" + std::to_string(i * 17) +
                     "\tmA\\n");
    auto table = TPLTable::Create(body, 3, 5000);
    table->GetDefaultBorder().SetSpaces(100, 100, 50, 50);
    table->GetDefaultBorder().SetLines(Pen, Pen, Pen, Pen);
    table->SetFontIndex(Bold);
    // Nine cells make the three rows: c from 0 to 2 gives "Header", c from 3 to 8 gives "value 3"
    // to "value 8".
    for (int c = 0; c < 9; ++c) {
        table->NextCell().AddText(c < 3 ? "Header" : "value " + std::to_string(c));
        table->SetFontIndex(Font);
    }
    table->Finish();
}

} // namespace vo::test
