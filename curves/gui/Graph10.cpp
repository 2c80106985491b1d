/*
 * Draws up to four graphs over a grid of divisions, with one X axis and two Y axes, and lets the
 * user drag the plot. TGraphControl holds the axis maps (offset, value per division, value per
 * pixel), TDiagram paints and takes the mouse, and TLabelDescriptor keeps one axis's caption and
 * row of labels. Setters change a map and repaint; changes of size go through Resize, which lays
 * out the chart, then the diagram, then the labels. A drag returns from the diagram to
 * DiagramMove, which shifts the offsets and informs the callbacks.
 */
#include "curves/gui/Graph10.h"

#include "kernel/gui/QtText.h"
#include "platform/Exception.h"

#include <QCursor>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <limits>

namespace vo {

namespace {

// The lowest byte is red: 0xFF8000 gives red 0, green 128, blue 255.
QColor ToQColor(std::uint32_t C) { return QColor(C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF); }

// Qt's raster routines may return with the upper halves of the AVX registers
// in use. Until they are cleared, every SSE instruction of plain code (the
// sources' arithmetic, libm, the pixel mapping) pays for the switch between
// the two register states, which made walking a long source about twenty
// times slower on AVX-512 processors. Cleared before each source is walked.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
__attribute__((target("avx"))) void ZeroUpperVectorHalves() { __builtin_ia32_vzeroupper(); }

void ClearVectorState() {
    // Asked once per process. The check must stay in front of the call, because a processor
    // without AVX cannot execute the instruction.
    static const bool HasAvx = __builtin_cpu_supports("avx");
    if (HasAvx)
        ZeroUpperVectorHalves();
}
#else
void ClearVectorState() {}
#endif

// Screen row of plot row Y in a diagram of height H; plot rows far outside
// (held to the 32-bit range by the pixel mapping) stay on their side.
int ScreenY(int H, int Y) {
    // Plot rows count upwards from the bottom: with H 200, row 0 is screen row 199 and row 199 is
    // screen row 0. The sum is taken in 64 bits because a Y near the int limits would overflow.
    const std::int64_t S = std::int64_t{H} - Y - 1;
    return static_cast<int>(
        std::clamp<std::int64_t>(S, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

// --- TLabelDescriptor ---

TLabelDescriptor::TLabelDescriptor(TGraphControl* Owner, TPlace Place)
    : FOwner(Owner), FCaption(new QLabel(Owner)) {
    FMetrics.Place = Place;
    FCaption->setVisible(Place != plTop);
}

void TLabelDescriptor::Update() {
    const QFontMetrics FM(FOwner->font());
    // A row of zeros stands in for the widest label text. No measured digits give width 0, which
    // GetWidth and GetHeight take as not yet measured.
    const int N = FMetrics.MeasuredDigits();
    FMetrics.Update(N > 0 ? FM.horizontalAdvance(QString(N, QChar('0'))) : 0, FM.height());
}

int TLabelDescriptor::GetWidth() {
    if (FMetrics.Width == 0)
        Update();
    return FMetrics.GetWidth();
}

int TLabelDescriptor::GetHeight() {
    // Tests the width although the height is wanted, as Update sets both together.
    if (FMetrics.Width == 0)
        Update();
    return FMetrics.GetHeight();
}

void TLabelDescriptor::SetCount(int Count) {
    // An axis without digits gets no labels whatever count is asked for, so callers have to go by
    // the list's real size.
    if (FMetrics.Digits <= 0)
        Count = 0;
    while (static_cast<int>(FList.size()) > Count) {
        delete FList.back();
        FList.pop_back();
    }
    while (static_cast<int>(FList.size()) < Count) {
        auto* L = new QLabel(FOwner);
        switch (FMetrics.Place) {
        case plLeft:
            L->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            break;
        case plRight:
            L->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            break;
        case plTop:
        case plBottom:
            L->setAlignment(Qt::AlignCenter);
            break;
        }
        // A child widget created after its parent became visible stays hidden until shown.
        L->show();
        FList.push_back(L);
    }
}

void TLabelDescriptor::SetDigits(int Digits) {
    FMetrics.Digits = Digits;
    Update();
    // Drops all labels; the Resize that follows creates them again through AdjustLabels, with the
    // new width.
    SetCount(0);
    FOwner->Resize();
}

void TLabelDescriptor::SetCaptionText(const MyAnsiString& Text) {
    FCaption->setText(ToQt(Text));
    // The size must be settled before placing, since the caption's position is worked out from its
    // width.
    FCaption->adjustSize();
    PlaceCaption();
}

void TLabelDescriptor::SetCaptionPos(TPoint2 Pos) {
    FCapPos = Pos;
    PlaceCaption();
}

void TLabelDescriptor::PlaceCaption() {
    if (FMetrics.Place == plTop)
        return;
    const TPoint2 P = CaptionPos(FMetrics, FCapPos, FCaption->width());
    FCaption->move(P.X, P.Y);
}

// --- TDiagram ---

TDiagram::TDiagram(TGraphControl* Owner) : QWidget(Owner), FOwner(Owner) {
    setCursor(Qt::CrossCursor);
    // Without tracking, moves arrive only while a button is held, and the position display would
    // not follow the free pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// Cuts the offered area down to whole divisions and writes the result back: 430 pixels at 50 per
// division give 8 divisions and 400 pixels. A division size of 0 gives no divisions instead of a
// division by zero.
void TDiagram::SetGraphWindow(int DivX, int DivY, int& GraphX, int& GraphY) {
    SizeOfDiv = {DivX, DivY};
    NumOfDiv = {DivX > 0 ? GraphX / DivX : 0, DivY > 0 ? GraphY / DivY : 0};
    SizeOfGraph = {NumOfDiv.X * DivX, NumOfDiv.Y * DivY};
    GraphX = SizeOfGraph.X;
    GraphY = SizeOfGraph.Y;
}

void TDiagram::paintEvent(QPaintEvent*) {
    // Past this point both division sizes are positive, so the grid loops below advance with every
    // step.
    if (NumOfDiv.X <= 0 || NumOfDiv.Y <= 0)
        return;
    QPainter P(this);
    P.fillRect(rect(), palette().color(QPalette::Base));
    const int H = height();
    auto SY = [H](int Y) { return ScreenY(H, Y); };
    // Frame, then the dotted inner division lines.
    P.setPen(QPen(Qt::black, 0, Qt::SolidLine));
    P.drawLine(0, SY(0), SizeOfGraph.X, SY(0));
    P.drawLine(0, SY(0), 0, SY(SizeOfGraph.Y));
    P.drawLine(SizeOfGraph.X, SY(0), SizeOfGraph.X, SY(SizeOfGraph.Y));
    P.drawLine(0, SY(SizeOfGraph.Y), SizeOfGraph.X, SY(SizeOfGraph.Y));
    P.setPen(QPen(Qt::gray, 0, Qt::DotLine));
    // Starts at the first inner division and stops short of the frame: 400 pixels at 50 give lines
    // at 50 to 350.
    for (int X = SizeOfDiv.X; X < SizeOfGraph.X; X += SizeOfDiv.X)
        P.drawLine(X, SY(0), X, SY(SizeOfGraph.Y));
    for (int Y = SizeOfDiv.Y; Y < SizeOfGraph.Y; Y += SizeOfDiv.Y)
        P.drawLine(0, SY(Y), SizeOfGraph.X, SY(Y));
    // Graphs, each walked from the plot's left edge.
    std::uint32_t Color = 0;
    // Drawn in slot order, so a later graph covers an earlier one where they cross.
    for (TGraphObject* G : FOwner->GraphObjects) {
        if (!G)
            continue;
        Color = G->Color;
        ClearVectorState();
        CollectGraphPoints(*G, FOwner->X, FOwner->Y1, FOwner->Y2, SizeOfGraph.X, FPoints);
        if (FPoints.size() < 2)
            continue;
        // A dense curve has many points per pixel column; drawn with a solid
        // one-pixel pen, their column's extremes give the same picture.
        ReduceToPixelColumns(FPoints, {0, 0, width(), H});
        // FPoints and FLine are members, so their memory is reused from graph to graph and from
        // paint to paint.
        FLine.resize(FPoints.size());
        for (std::size_t I = 0; I < FPoints.size(); ++I)
            FLine[I] = QPoint(FPoints[I].X, ScreenY(H, FPoints[I].Y));
        P.setPen(QPen(ToQColor(Color), 0, Qt::SolidLine));
        P.drawPolyline(FLine.data(), static_cast<int>(FLine.size()));
    }
    FOwner->UpdateLabels();
}

void TDiagram::mousePressEvent(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton)
        return;
    FixMouse = true;
    setCursor(Qt::BlankCursor);
    FixMousePos = Event->globalPosition().toPoint();
    // Keeps moves and the release coming here even when the pointer leaves the diagram during the
    // drag.
    grabMouse();
    // While dragging, the pointer is hidden and its place means nothing, so the values at the
    // plot's origin are shown instead.
    FOwner->DiagramShowPos(0, 0);
}

void TDiagram::mouseMoveEvent(QMouseEvent* Event) {
    if (!FixMouse) {
        const QPoint L = Event->position().toPoint();
        FOwner->DiagramShowPos(L.x(), PlotY(L.y()));
        return;
    }
    const QPoint Now = Event->globalPosition().toPoint();
    // Setting the pointer back can itself produce a move event; its position equals FixMousePos,
    // so it shifts nothing.
    if (Now != FixMousePos) {
        FOwner->DiagramMove(FixMousePos.x() - Now.x(), FixMousePos.y() - Now.y());
        // Put the pointer back so that the drag has no screen limits; where
        // the platform cannot (Wayland, offscreen) the next step is measured
        // from here.
        QCursor::setPos(FixMousePos);
        if (QCursor::pos() != FixMousePos)
            FixMousePos = Now;
    }
    FOwner->DiagramShowPos(0, 0);
}

void TDiagram::mouseReleaseEvent(QMouseEvent* Event) {
    // A release without a drag started here is ignored, so releaseMouse stays paired with
    // grabMouse.
    if (Event->button() != Qt::LeftButton || !FixMouse)
        return;
    FixMouse = false;
    setCursor(Qt::CrossCursor);
    releaseMouse();
    const QPoint L = Event->position().toPoint();
    FOwner->DiagramShowPos(L.x(), PlotY(L.y()));
}

// --- TGraphControl ---

TGraphControl::TGraphControl(QWidget* Parent)
    : QWidget(Parent), Diagram(new TDiagram(this)), InfoLabel(new QLabel(Diagram)),
      XLabels(this, plBottom), Y1Labels(this, plLeft), Y2Labels(this, plRight) {
    InfoLabel->setAttribute(Qt::WA_TranslucentBackground);
    // Lets presses and moves over the text reach the diagram beneath.
    InfoLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Goes through the setters so that the value per pixel is worked out along with the value per
    // division.
    SetDivValX(1);
    SetDivValY1(1);
    SetDivValY2(1);
    Resize();
}

TGraphControl::~TGraphControl() = default;

// Slots are numbered 1 to 4, and null empties one. The pointer is kept and read at every paint, so
// the object must live until its slot is replaced.
void TGraphControl::SetGraph(int Nr, TGraphObject* GraphObject) {
    if (Nr < 1 || Nr > 4)
        throw Exception("Index Error");
    GraphObjects[Nr - 1] = GraphObject;
    Repaint();
}

void TGraphControl::Repaint() {
    Diagram->update();
    UpdateLabels();
}

void TGraphControl::SetOfsValX(double V) {
    X.OfsVal = V;
    Repaint();
}

void TGraphControl::SetOfsValY1(double V) {
    Y1.OfsVal = V;
    Repaint();
}

void TGraphControl::SetOfsValY2(double V) {
    Y2.OfsVal = V;
    Repaint();
}

void TGraphControl::SetDivValX(double V) {
    X.DivVal = V;
    // A division worth 10 units and 50 pixels wide gives 0.2 units per pixel.
    X.PixVal = V / DivPixX;
    Repaint();
}

void TGraphControl::SetDivValY1(double V) {
    Y1.DivVal = V;
    Y1.PixVal = V / DivPixY;
    Repaint();
}

void TGraphControl::SetDivValY2(double V) {
    Y2.DivVal = V;
    Y2.PixVal = V / DivPixY;
    Repaint();
}

void TGraphControl::SetDivPixX(int V) {
    DivPixX = V;
    Resize();
}

void TGraphControl::SetDivPixY(int V) {
    DivPixY = V;
    Resize();
}

void TGraphControl::SetLabFormatX(const MyAnsiString& F) {
    XLabels.SetFormat(F);
    Repaint();
}

void TGraphControl::SetLabFormatY1(const MyAnsiString& F) {
    Y1Labels.SetFormat(F);
    Repaint();
}

void TGraphControl::SetLabFormatY2(const MyAnsiString& F) {
    Y2Labels.SetFormat(F);
    Repaint();
}

void TGraphControl::SetCaptionY1Color(std::uint32_t Color) {
    // Works on a copy of the caption's palette, so that its other colours are kept.
    QPalette P = Y1Labels.GetCaption()->palette();
    P.setColor(QPalette::WindowText, ToQColor(Color));
    Y1Labels.GetCaption()->setPalette(P);
}

void TGraphControl::SetCaptionY2Color(std::uint32_t Color) {
    QPalette P = Y2Labels.GetCaption()->palette();
    P.setColor(QPalette::WindowText, ToQColor(Color));
    Y2Labels.GetCaption()->setPalette(P);
}

void TGraphControl::SetInfoLabelText(const MyAnsiString& Text) {
    InfoLabel->setText(ToQt(Text));
    InfoLabel->adjustSize();
    CenterInfoLabel();
}

void TGraphControl::CenterInfoLabel() {
    InfoLabel->move((Diagram->width() - InfoLabel->width()) / 2,
                    (Diagram->height() - InfoLabel->height()) / 2);
}

void TGraphControl::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    Resize();
}

void TGraphControl::Resize() {
    // These getters come first because they measure labels not measured so far, and LayoutChart
    // works from the metrics.
    LeftPanel = Y1Labels.GetWidth();
    RightPanel = Y2Labels.GetWidth();
    TopPanel = Y1Labels.GetHeight();
    BottomPanel = XLabels.GetHeight();
    FLayout = LayoutChart(width(), height(), DivPixX, DivPixY, XLabels.GetMetrics(),
                          Y1Labels.GetMetrics(), Y2Labels.GetMetrics());
    GraphX = FLayout.GraphX;
    GraphY = FLayout.GraphY;
    // SetGraphWindow overwrites its arguments with the rounded size; the copies keep the layout's
    // figures in GraphX and GraphY.
    int GX = GraphX;
    int GY = GraphY;
    Diagram->SetGraphWindow(DivPixX, DivPixY, GX, GY);
    TopPanel = FLayout.TopPanel;
    Diagram->setGeometry(FLayout.Diagram.Left, FLayout.Diagram.Top, FLayout.Diagram.Width,
                         FLayout.Diagram.Height);
    XLabels.Update();
    Y1Labels.Update();
    Y2Labels.Update();
    // Needs the division counts from SetGraphWindow and the anchors in FLayout, so it follows
    // both.
    AdjustLabels();
    XLabels.SetCaptionPos(FLayout.CapX);
    Y1Labels.SetCaptionPos(FLayout.CapY1);
    Y2Labels.SetCaptionPos(FLayout.CapY2);
    CenterInfoLabel();
    Repaint();
}

void TGraphControl::AdjustLabels() {
    auto Place = [](TLabelDescriptor& D, int Count, auto Anchor) {
        D.SetCount(Count);
        const TLabelMetrics& M = D.GetMetrics();
        // Runs over the list rather than Count, since SetCount creates nothing for an axis without
        // digits.
        for (int K = 0; K < static_cast<int>(D.GetList().size()); ++K) {
            const TPoint2 P = LabelPos(M, Anchor(K));
            D.GetList()[K]->setGeometry(P.X, P.Y, M.Width, M.Height);
        }
    };
    // One label more than divisions, as both ends of the axis carry one: 8 divisions take 9
    // labels.
    Place(XLabels, Diagram->NumOfDiv.X + 1, [this](int K) { return FLayout.XLabelAnchor(K); });
    Place(Y1Labels, Diagram->NumOfDiv.Y + 1, [this](int K) { return FLayout.Y1LabelAnchor(K); });
    Place(Y2Labels, Diagram->NumOfDiv.Y + 1, [this](int K) { return FLayout.Y2LabelAnchor(K); });
    UpdateLabels();
}

void TGraphControl::UpdateLabels() {
    auto Texts = [](TLabelDescriptor& D, const TAxisMap& A) {
        for (int K = 0; K < static_cast<int>(D.GetList().size()); ++K)
            D.GetList()[K]->setText(ToQt(LabelText(K, A.DivVal, A.OfsVal, D.Format())));
    };
    Texts(XLabels, X);
    Texts(Y1Labels, Y1);
    Texts(Y2Labels, Y2);
    // Long values side by side would run into each other under the X axis:
    // then only every n-th label is shown, n the fewest divisions that the
    // widest text (with a blank between) fits into.
    const std::vector<QLabel*>& XL = XLabels.GetList();
    int Widest = 0;
    for (const QLabel* L : XL) Widest = std::max(Widest, L->fontMetrics().horizontalAdvance(L->text()));
    const int Gap = XL.empty() ? 0 : XL.front()->fontMetrics().horizontalAdvance(' ');
    // Keeps the next line from dividing by zero when the division size is 0.
    const int Div = std::max(1, Diagram->SizeOfDiv.X);
    // Rounds up: a widest text of 90 and a blank of 4 at 50 pixels per division give 143 / 50 = 2,
    // so every second label shows. Label 0 stays visible at any step.
    const int Step = std::max(1, (Widest + Gap + Div - 1) / Div);
    for (int K = 0; K < static_cast<int>(XL.size()); ++K) XL[static_cast<std::size_t>(K)]->setVisible(K % Step == 0);
}

// The distances are old minus new pointer position, so the curves follow the pointer: 10 pixels to
// the left give dx 10, and at 0.2 per pixel the X offset grows by 2. Y is subtracted because
// screen rows grow downwards; both Y axes move by the same pixels, each in its own scale.
void TGraphControl::DiagramMove(int dx, int dy) {
    if (dx != 0) {
        X.OfsVal += dx * X.PixVal;
        // The offset setters do not call back, so a handler may call them without starting a loop.
        if (FOnOfsXChange)
            FOnOfsXChange(X.OfsVal);
    }
    if (dy != 0) {
        Y1.OfsVal -= dy * Y1.PixVal;
        if (FOnOfsY1Change)
            FOnOfsY1Change(Y1.OfsVal);
        Y2.OfsVal -= dy * Y2.PixVal;
        if (FOnOfsY2Change)
            FOnOfsY2Change(Y2.OfsVal);
    }
    Repaint();
}

// Turns a plot pixel into values on both Y axes: x 100 at 0.2 per pixel with offset 5 is 25. For
// (0, 0) the results are the offsets themselves.
void TGraphControl::DiagramShowPos(int x, int y) {
    if (FOnShowPos1)
        FOnShowPos1(x * X.PixVal + X.OfsVal, y * Y1.PixVal + Y1.OfsVal);
    if (FOnShowPos2)
        FOnShowPos2(x * X.PixVal + X.OfsVal, y * Y2.PixVal + Y2.OfsVal);
}

} // namespace vo
