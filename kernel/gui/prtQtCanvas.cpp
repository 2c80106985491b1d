/*
 * Measures and draws for the print library through Qt. Measuring needs just the font and the
 * optional device, while output reaches the painter only between Begin and End. Font, pen, text
 * colour and position are kept in members and may be set beforehand; Begin puts the font and pen
 * on the painter. Clipping is not kept, so it has to be set after Begin. The font metrics are
 * cached and rebuilt on demand after a change of font or device.
 */
#include "kernel/gui/prtQtCanvas.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QString>

#include <algorithm>

#include "platform/Cp1252.h"

namespace vo {

namespace {

QString ToQt(const MyAnsiString& Text) { return QString::fromStdString(Cp1252ToUtf8(Text)); }

// Red sits in the lowest byte: 0x0000FF is red and 0xFF0000 is blue. The top byte is ignored.
QColor ColorOf(std::uint32_t Color) {
    return QColor(static_cast<int>(Color & 0xFF), static_cast<int>((Color >> 8) & 0xFF),
                  static_cast<int>((Color >> 16) & 0xFF));
}

Qt::PenStyle QtPenStyle(std::uint8_t Style) {
    switch (Style) {
    case psDash: return Qt::DashLine;
    case psDot: return Qt::DotLine;
    case psDashDot: return Qt::DashDotLine;
    case psDashDotDot: return Qt::DashDotDotLine;
    case psClear: return Qt::NoPen;
    default: return Qt::SolidLine;
    }
}

} // namespace

TPLQtCanvas::TPLQtCanvas(QPaintDevice* ADevice) : FDevice(ADevice) {}

TPLQtCanvas::~TPLQtCanvas() = default;

// The device is not owned, so it must be replaced or set to null before it is destroyed. The
// cached metrics hold its resolution and go with it.
void TPLQtCanvas::SetDevice(QPaintDevice* ADevice) {
    FDevice = ADevice;
    FMetrics.reset();
}

void TPLQtCanvas::Begin(QPainter& APainter) {
    FPainter = &APainter;
    if (FFontSet) FPainter->setFont(FFont);
    // Without a brush, Rectangle and Ellipse draw outlines only.
    FPainter->setBrush(Qt::NoBrush);
    ApplyPen();
}

// Call this before the painter is destroyed, as only the pointer is held.
void TPLQtCanvas::End() noexcept { FPainter = nullptr; }

QFont TPLQtCanvas::MakeFont(const TPLFontDef& Def) {
    QFont f(ToQt(Def.Name));
    // A positive Size is in points and wins; otherwise Height counts in pixels, at least 1 because
    // Qt rejects a pixel size of 0.
    if (Def.Size > 0)
        f.setPointSize(Def.Size);
    else
        f.setPixelSize(std::max(1, Def.Height));
    f.setBold(Def.Styles.Contains(fsBold));
    f.setItalic(Def.Styles.Contains(fsItalic));
    f.setUnderline(Def.Styles.Contains(fsUnderline));
    f.setStrikeOut(Def.Styles.Contains(fsStrikeOut));
    return f;
}

void TPLQtCanvas::SetFont(const TPLFontDef& Font) {
    // FFontSet is tested too: the first font asked for may equal the default definition while
    // FFont has not been made from it.
    if (FFontSet && Font == FFontDef && FMetrics) return;
    FFontDef = Font;
    FFontSet = true;
    FFont = MakeFont(Font);
    FMetrics.reset();
    if (FPainter) FPainter->setFont(FFont);
}

const QFontMetrics& TPLQtCanvas::Metrics() {
    // Without an earlier SetFont the default definition is used, and SetFont also puts it on an
    // attached painter, so TextOut draws with the font it measured.
    if (!FFontSet) SetFont(FFontDef);
    if (!FMetrics) {
        if (FDevice)
            FMetrics.emplace(FFont, FDevice);
        else
            FMetrics.emplace(FFont);
    }
    return *FMetrics;
}

TPLTextMetrics TPLQtCanvas::GetTextMetrics() {
    const QFontMetrics& fm = Metrics();
    TPLTextMetrics m;
    m.Ascent = fm.ascent();
    m.Descent = fm.descent();
    m.Height = m.Ascent + m.Descent;
    // The em height in pixels: 10 points at 600 dpi give 10 * 600 / 72, rounded to 83. If ascent
    // and descent add up to 97, the internal leading is 14.
    const int em = FFontDef.Size > 0 ? MulDiv(FFontDef.Size, PixelsPerInchY(), 72) : std::max(1, FFontDef.Height);
    m.InternalLeading = std::max(0, m.Height - em);
    m.ExternalLeading = fm.leading();
    m.AveCharWidth = fm.averageCharWidth();
    return m;
}

TSize TPLQtCanvas::TextExtent(const MyAnsiString& Text) {
    const QFontMetrics& fm = Metrics();
    return {fm.horizontalAdvance(ToQt(Text)), fm.ascent() + fm.descent()};
}

void TPLQtCanvas::TextOut(int X, int Y, const MyAnsiString& Text) {
    if (!FPainter) return;
    const QFontMetrics& fm = Metrics();
    // Texts take the text colour, not the line pen.
    const QPen line = FPainter->pen();
    FPainter->setPen(QPen(ColorOf(FTextColor)));
    // Y is the top of the text but Qt draws from the baseline: Y 100 with an ascent of 12 draws at
    // 112.
    FPainter->drawText(QPoint(X, Y + fm.ascent()), ToQt(Text));
    FPainter->setPen(line);
}

void TPLQtCanvas::FillRect(const TRect& R, std::uint32_t Color) {
    // Right and Bottom are exclusive: Left 10 and Right 30 fill 20 pixels, 10 to 29.
    if (FPainter) FPainter->fillRect(QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top), ColorOf(Color));
}

void TPLQtCanvas::SetPen(const TPenDef& Pen) {
    FPenDef = Pen;
    ApplyPen();
}

void TPLQtCanvas::ApplyPen() {
    if (!FPainter) return;
    QPen pen(ColorOf(FPenDef.Color));
    // Width 0 is Qt's cosmetic pen, one pixel wide under any scaling.
    pen.setWidth(std::max(0, FPenDef.Width));
    pen.setStyle(QtPenStyle(FPenDef.Style));
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    switch (FPenDef.Mode) {
    case pmBlack: pen.setColor(Qt::black); break;
    case pmWhite: pen.setColor(Qt::white); break;
    case pmNop: pen.setStyle(Qt::NoPen); break;
    case pmXor: mode = QPainter::RasterOp_SourceXorDestination; break;
    case pmNotXor: mode = QPainter::RasterOp_NotSourceXorDestination; break;
    case pmNot: mode = QPainter::RasterOp_NotDestination; break;
    default: break;
    }
    const QPaintEngine* engine = FPainter->paintEngine();
    // Raster modes are set only if the paint engine has them; otherwise the line is drawn
    // normally. SourceOver is set each time, which ends a raster mode left by an earlier pen.
    if (mode == QPainter::CompositionMode_SourceOver ||
        (engine && engine->hasFeature(QPaintEngine::RasterOpModes)))
        FPainter->setCompositionMode(mode);
    FPainter->setPen(pen);
}

void TPLQtCanvas::MoveTo(int X, int Y) { FPos = QPoint(X, Y); }

void TPLQtCanvas::LineTo(int X, int Y) {
    const QPoint to(X, Y);
    if (FPainter) FPainter->drawLine(FPos, to);
    // The position moves on even without a painter, so a chain of LineTo calls stays consistent.
    FPos = to;
}

void TPLQtCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
    if (FPainter) FPainter->drawRect(QRect(QPoint(X1, Y1), QPoint(X2 - 1, Y2 - 1)));
}

void TPLQtCanvas::Ellipse(int X1, int Y1, int X2, int Y2) {
    if (FPainter) FPainter->drawEllipse(QRect(QPoint(X1, Y1), QPoint(X2 - 1, Y2 - 1)));
}

void TPLQtCanvas::SetClipRect(const TRect& R) {
    // Replaces the earlier clip rather than intersecting with it.
    if (FPainter) FPainter->setClipRect(QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top));
}

void TPLQtCanvas::CancelClipping() {
    if (FPainter) FPainter->setClipping(false);
}

// Without a device, 96 dpi is assumed.
int TPLQtCanvas::PixelsPerInchX() const { return FDevice ? FDevice->logicalDpiX() : 96; }
int TPLQtCanvas::PixelsPerInchY() const { return FDevice ? FDevice->logicalDpiY() : 96; }

} // namespace vo
