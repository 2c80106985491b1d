#include "motorwizard/gui/WizPictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vo {

namespace {

// ---- The look ----------------------------------------------------------------

const QColor Ink(0x37, 0x47, 0x4F); // outlines, dimensions, texts
const QColor Still(0xCF, 0xD8, 0xDC); // parts that stand still
const QColor Moves(0x64, 0xB5, 0xF6); // the part that moves
const QColor Dark(0x90, 0xA4, 0xAE); // bearings, magnets, end plates
const QColor Motion(0x2E, 0x7D, 0x32); // directions of motion and search
const QColor Switch(0xEF, 0x6C, 0x00); // switches and stops
const QColor Pulse(0x8E, 0x24, 0xAA); // the index pulse
constexpr qreal Line = 1.5; // outlines
constexpr qreal Thin = 1.0; // dimensions, hatching, scales

QFont Font(qreal Pixels, bool Bold = false) {
    QFont f;
    f.setPixelSize(static_cast<int>(Pixels));
    f.setBold(Bold);
    return f;
}

void Outline(QPainter& P, qreal Width = Line, const QColor& Color = Ink) {
    QPen pen(Color, Width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    P.setPen(pen);
}

void Box(QPainter& P, const QRectF& R, const QColor& Fill, qreal Radius = 2) {
    Outline(P);
    P.setBrush(Fill);
    P.drawRoundedRect(R, Radius, Radius);
}

// An arrow from A to B (a head at B, and at A too when Both).
void Arrow(QPainter& P, QPointF A, QPointF B, const QColor& Color, qreal Width = Line, bool Both = false,
           qreal Head = 6) {
    Outline(P, Width, Color);
    P.drawLine(A, B);
    const auto head = [&](QPointF Tip, QPointF From) {
        const QPointF d = Tip - From;
        const qreal len = std::hypot(d.x(), d.y());
        if (len <= 0)
            return;
        const QPointF u = d / len, n(-u.y(), u.x());
        P.setPen(Qt::NoPen);
        P.setBrush(Color);
        P.drawPolygon(QPolygonF{Tip, Tip - u * Head + n * Head * 0.45, Tip - u * Head - n * Head * 0.45});
        Outline(P, Width, Color);
    };
    head(B, A);
    if (Both)
        head(A, B);
}

void Text(QPainter& P, const QRectF& R, const QString& S, int Align = Qt::AlignCenter, qreal Pixels = 9,
          const QColor& Color = Ink, bool Bold = false) {
    P.setFont(Font(Pixels, Bold));
    P.setPen(Color);
    P.drawText(R, Align, S);
}

// Text centred on At in a frame rotated by Degrees, standing upright.
void UprightText(QPainter& P, QPointF At, const QString& S, qreal Degrees, qreal Pixels, const QColor& Color) {
    P.save();
    P.translate(At);
    P.rotate(Degrees);
    Text(P, {-10, -8, 20, 16}, S, Qt::AlignCenter, Pixels, Color, true);
    P.restore();
}

// Hatching of a fixed mount along the line A-B, on the side of Normal.
void Mount(QPainter& P, QPointF A, QPointF B, QPointF Normal) {
    Outline(P, Line);
    P.drawLine(A, B);
    Outline(P, Thin);
    const QPointF d = B - A;
    const qreal len = std::hypot(d.x(), d.y());
    const int n = std::max(2, static_cast<int>(len / 5));
    for (int i = 0; i <= n; ++i) {
        const QPointF at = A + d * (static_cast<qreal>(i) / n);
        P.drawLine(at, at + Normal * 5 - d / len * 3);
    }
}

// A dimension line from x A to x B at height Y with end ticks; the page's
// labels name it.
void Dimension(QPainter& P, qreal A, qreal B, qreal Y) {
    Arrow(P, {A, Y}, {B, Y}, Ink, Thin, true, 4);
    Outline(P, Thin);
    P.drawLine(QPointF(A, Y - 4), QPointF(A, Y + 4));
    P.drawLine(QPointF(B, Y - 4), QPointF(B, Y + 4));
}

// ---- Actuators -----------------------------------------------------------------

// An actuator along the x axis, centred on the origin: the fixed part with
// its mount, the moving part marked.
struct TActuator {
    QString Kind; // linear, bearing, module, linrot, type9, flat
    bool SliderMoves = true; // else the stator moves (a module's carriage always moves)
    bool Bearing = false; // a linear motor with bearings: bearing length set
    int Notch = 0; // the stator's notch at its cable end: -1 left end, 1 right end, 0 not shown
    qreal Turned = 0; // how far the drawing is turned (degrees, clockwise): texts turn back
    qreal Shift = 0; // how far the moving part stands from its home position (positive: right)

    // The stator (for a module: the rail) and the slider (the rod, the
    // magnet plate; for a module: the carriage), bearings included, where
    // they stand.
    QRectF Stator() const { return StatorMoves() ? HomeStator().translated(Shift, 0) : HomeStator(); }
    QRectF Slider() const { return SliderIsMoving() ? HomeSlider().translated(Shift, 0) : HomeSlider(); }
    // Along the axis: the gap between the left ends, the shorter part and
    // the gap between the right ends.
    struct TSpans {
        QRectF Longer, Shorter;
        std::pair<qreal, qreal> Left, Middle, Right;
    };
    TSpans Spans() const {
        QRectF lng = Slider(), sht = Stator();
        if (lng.width() < sht.width())
            std::swap(lng, sht);
        return {lng, sht, {lng.left(), sht.left()}, {sht.left(), sht.right()}, {sht.right(), lng.right()}};
    }

    QRectF HomeStator() const {
        if (Kind == "module")
            return {-85, 2, 170, 10};
        if (Kind == "flat")
            return {-35, -13, 70, 15};
        if (Kind == "bearing")
            return Bearing ? QRectF(-42, -13, 84, 26) : QRectF(-30, -13, 60, 26);
        if (Kind == "linrot")
            return {-35, -14, 70, 28};
        return {-35, -13, 70, 26};
    }
    QRectF HomeSlider() const {
        if (Kind == "module")
            return {-25, -12, 50, 14};
        if (Kind == "flat")
            return {-75, 4, 150, 8};
        if (Kind == "bearing")
            return {-80, -5, 160, 10};
        return {-75, -5, 150, 10};
    }
    bool StatorMoves() const { return Kind != "module" && !SliderMoves; }
    bool SliderIsMoving() const { return Kind == "module" || SliderMoves; }
    // Where the moving part's travel is shown (a double arrow beside it).
    QLineF Travel() const {
        const QRectF s = Stator(), r = Slider();
        if (Kind == "module")
            return {r.left() + 8, r.top() - 5, r.right() - 8, r.top() - 5};
        if (StatorMoves())
            return {s.left() + 10, s.top() - 5, s.right() - 10, s.top() - 5};
        if (Kind == "flat")
            return {s.right() + 6, r.bottom() + 5, r.right() - 4, r.bottom() + 5};
        return {s.right() + 6, r.top() - 5, r.right() - 4, r.top() - 5};
    }

    void Draw(QPainter& P) const {
        const QRectF s = Stator(), r = Slider();
        const QColor statorFill = StatorMoves() ? Moves : Still;
        const QColor sliderFill = SliderIsMoving() ? Moves : Still;
        // The mounts of the fixed part.
        if (Kind == "module") {
            Mount(P, {s.left() + 10, s.bottom() + 1}, {s.right() - 10, s.bottom() + 1}, {0, 1});
        } else if (!StatorMoves()) {
            if (Kind == "flat")
                Mount(P, {s.left() + 8, s.top() - 1}, {s.right() - 8, s.top() - 1}, {0, -1});
            else
                Mount(P, {s.left() + 8, s.bottom() + 1}, {s.right() - 8, s.bottom() + 1}, {0, 1});
        } else {
            const qreal y = r.bottom() + 1;
            Mount(P, {r.left(), y}, {r.left() + 12, y}, {0, 1});
            Mount(P, {r.right() - 12, y}, {r.right(), y}, {0, 1});
        }
        if (Kind == "module") {
            Box(P, s, statorFill, 1);
            Box(P, {s.left(), s.top() - 8, 5, 20}, Dark, 1);
            Box(P, {s.right() - 5, s.top() - 8, 5, 20}, Dark, 1);
            Box(P, r, sliderFill);
            return;
        }
        if (Kind == "flat") {
            Box(P, r, sliderFill, 1);
            Outline(P, Thin);
            for (qreal x = r.left() + 10; x < r.right() - 4; x += 10) {
                P.setBrush(Dark);
                P.drawRect(QRectF(x, r.top() + 2, 5, r.height() - 4));
            }
            Box(P, s, statorFill);
            DrawNotch(P);
            return;
        }
        Box(P, r, sliderFill, 4);
        const QRectF body = StatorBody();
        Box(P, body, statorFill, 3);
        if (Kind == "bearing" && Bearing)
            for (const qreal x : {s.left(), s.right() - 12}) {
                Box(P, {x, s.top() + 3, 12, s.height() - 6}, Dark, 1);
                Outline(P, Thin);
                P.setBrush(Qt::NoBrush);
                P.drawEllipse(QPointF(x + 6, s.center().y()), 3.5, 3.5);
            }
        // The cable of the stator: at its cable end where the notch marks
        // that end, else from its middle.
        Outline(P, Line);
        const qreal cable = CableX();
        P.drawLine(QPointF(cable, s.top()), QPointF(cable, s.top() - 5));
        if (Kind == "type9") {
            Outline(P, Thin);
            for (qreal x = body.left() + 14; x < body.right() - 12; x += 6)
                if (std::abs(x - body.center().x()) > 7)
                    P.drawLine(QPointF(x, s.top() + 4), QPointF(x, s.bottom() - 4));
            UprightText(P, {body.center().x(), s.center().y()}, "9", Turned, 10, Ink);
        }
        if (Kind == "linrot") {
            // The shaft also turns: an arrow around it at its right end.
            const QRectF e(r.right() - 16, r.top() - 6, 8, r.height() + 12);
            Outline(P, Line, Motion);
            P.setBrush(Qt::NoBrush);
            P.drawArc(e, 60 * 16, 240 * 16);
            Arrow(P, {e.center().x() + 2, e.bottom() - 1}, {e.center().x() + 5, e.bottom() - 2}, Motion, Line, false,
                  5);
        }
        DrawNotch(P);
    }

    // The stator without its bearings.
    QRectF StatorBody() const {
        const QRectF s = Stator();
        return Kind == "bearing" && Bearing ? s.adjusted(12, 0, -12, 0) : s;
    }
    // The notch: a groove across the stator at its cable end.
    QRectF NotchMark() const {
        const QRectF b = StatorBody();
        return {Notch < 0 ? b.left() + 4 : b.right() - 7, b.top() + 1, 3, b.height() - 2};
    }
    qreal CableX() const {
        const QRectF b = StatorBody();
        if (Notch == 0)
            return b.center().x() + 10;
        return Notch < 0 ? b.left() + 11 : b.right() - 11;
    }
    void DrawNotch(QPainter& P) const {
        if (Notch == 0)
            return;
        P.setPen(Qt::NoPen);
        P.setBrush(Ink);
        P.drawRect(NotchMark());
    }

    void DrawTravel(QPainter& P) const {
        const QLineF t = Travel();
        Arrow(P, t.p1(), t.p2(), Motion, Line, true, 5);
    }
};

TActuator ActuatorOf(const TWizDrawing& D) {
    TActuator a;
    a.Kind = QString::fromStdString(D.Get("act"));
    a.SliderMoves = D.Get("moving") != "stator";
    a.Bearing = D.Get("bearing") == "yes";
    const MyAnsiString notch = D.Get("notch");
    a.Notch = notch == "left" ? -1 : notch == "right" ? 1
                                                      : 0;
    return a;
}

// The selection picture's drawing: centred, enlarged.
constexpr qreal SelectScale = 1.25;
QPointF SelectOrigin(QSizeF Size) { return {Size.width() / 2, Size.height() / 2 - 2}; }

// Actuator selection: the actuator kind, the slider's notch against the
// positive direction, the force and the stroke.
void DrawSelect(QPainter& P, const TActuator& A, QSizeF Size) {
    P.translate(SelectOrigin(Size));
    P.scale(SelectScale, SelectScale);
    A.Draw(P);
    const QRectF r = A.Slider();
    // Force: the positive direction; stroke: the travel.
    Arrow(P, {-20, -26}, {24, -26}, Motion, Line);
    Text(P, {26, -32, 12, 12}, "+", Qt::AlignCenter, 10, Motion, true);
    Arrow(P, {r.left() + 6, 25}, {r.right() - 6, 25}, Ink, Thin, true, 5);
}

const char* AngleText(int Degrees) {
    switch (Degrees) {
    case -90: return "\u221290\u00B0";
    case 90: return "+90\u00B0";
    case 0: return "0\u00B0";
    default: return Degrees < 0 ? "\u221290\u00B0 \u2026 0\u00B0" : "0\u00B0 \u2026 +90\u00B0";
    }
}

// The load page: the actuator at its orientation, gravity and the moving
// part, the positive direction.
void DrawLoad(QPainter& P, const TActuator& A, int Degrees, QSizeF Size) {
    const QPointF c(Size.width() / 2 + 6, Size.height() / 2 + 4);
    // The horizontal through the axis and the angle.
    QPen dash(Dark, Thin, Qt::DashLine);
    P.setPen(dash);
    P.drawLine(QPointF(c.x() - 90, c.y()), QPointF(c.x() + 90, c.y()));
    if (Degrees != 0) {
        Outline(P, Thin, Motion);
        P.setBrush(Qt::NoBrush);
        P.drawArc(QRectF(c.x() - 58, c.y() - 58, 116, 116), 0, Degrees * 16);
    }
    Text(P, {Size.width() - 100, Size.height() - 18, 96, 16}, AngleText(Degrees), Qt::AlignRight | Qt::AlignVCenter,
         11, Ink, true);
    // Gravity.
    Arrow(P, {16, 10}, {16, 44}, Ink, 2);
    Text(P, {22, 20, 14, 14}, "g", Qt::AlignCenter, 12, Ink, true);
    P.save();
    P.translate(c);
    P.rotate(-Degrees);
    TActuator turned = A;
    turned.Turned = Degrees;
    turned.Draw(P);
    turned.DrawTravel(P);
    const qreal y = A.Kind == "module" ? 26 : 24;
    Arrow(P, {-20, y}, {22, y}, Motion, Line);
    UprightText(P, {31, y}, "+", Degrees, 12, Motion);
    P.restore();
}

// The physical home position: the longer part's length above it; below,
// the gap between the left ends, the shorter part's length and the gap
// between the right ends (the distances B and A while the slider moves).
// The page's labels name them (WizDistancesLegend).
constexpr qreal DistancesTop = 22, DistancesBottom = 24;
QPointF DistancesOrigin(QSizeF Size) { return {Size.width() / 2, 28}; }
void DrawDistances(QPainter& P, const TActuator& A, QSizeF Size) {
    P.translate(DistancesOrigin(Size));
    A.Draw(P);
    const TActuator::TSpans spans = A.Spans();
    Dimension(P, spans.Longer.left(), spans.Longer.right(), -DistancesTop);
    for (const auto& [from, to] : {spans.Left, spans.Middle, spans.Right})
        Dimension(P, from, to, DistancesBottom);
}

// The home and initial positions: the motor at the home position, or at
// the initial position (the moving part moved on in the positive
// direction), the reference point at the stator's right end while the
// slider moves (else at its left end), the positive direction, and below
// the gap between the left ends, the stator and the gap between the right
// ends, which the page's labels name (WizRefSysLegend).
constexpr qreal RefSysShift = 16, RefSysDimension = 25;
QPointF RefSysOrigin(QSizeF Size) { return {Size.width() / 2, 25}; }
// The actuator as drawn at the home or the initial position.
TActuator AtPosition(TActuator A, bool Initial) {
    A.Shift = Initial ? RefSysShift : 0;
    return A;
}
void DrawReference(QPainter& P, const TActuator& Actuator, bool Initial, QSizeF Size) {
    const TActuator A = AtPosition(Actuator, Initial);
    P.translate(RefSysOrigin(Size));
    A.Draw(P);
    const bool m0 = A.SliderMoves || A.Kind == "module";
    const QRectF ref = A.Kind == "module" ? A.Slider() : A.Stator();
    const qreal x = m0 ? ref.right() : ref.left();
    QPen dash(Pulse, Thin, Qt::DashLine);
    P.setPen(dash);
    P.drawLine(QPointF(x, -19), QPointF(x, RefSysDimension - 4));
    P.setPen(Qt::NoPen);
    P.setBrush(Pulse);
    P.drawPolygon(QPolygonF{{x, -17}, {x - 5, -24}, {x + 5, -24}});
    // The positive direction, top right.
    const qreal right = Size.width() / 2 - 6;
    Arrow(P, {right - 34, -19}, {right - 12, -19}, Motion, Line, false, 5);
    Text(P, {right - 12, -25, 12, 12}, "+", Qt::AlignCenter, 10, Motion, true);
    // The gaps and the stator below.
    const TActuator::TSpans spans = A.Spans();
    for (const auto& [from, to] : {spans.Left, spans.Middle, spans.Right})
        Dimension(P, from, to, RefSysDimension);
}

// ---- Cooling ---------------------------------------------------------------------

// The stator of a linear motor mounted on a finned cooling flange, the
// slider through it, the heat flowing from the stator into the flange.
void DrawCooling(QPainter& P, QSizeF Size) {
    const QColor heat(0xE6, 0x51, 0x00);
    P.translate(Size.width() / 2, 0);
    const QRectF slider(-80, 13, 160, 10), stator(-35, 5, 70, 26), flange(-50, 31, 100, 7);
    Box(P, slider, Moves, 4);
    Box(P, stator, Still, 3);
    // The flange with its fins below the stator.
    Box(P, flange, Dark, 1);
    Outline(P, Thin);
    P.setBrush(Dark);
    for (qreal x = flange.left() + 4; x < flange.right() - 2; x += 8)
        P.drawRect(QRectF(x, flange.bottom(), 4, 11));
    Mount(P, {flange.left() - 6, 51}, {flange.right() + 6, 51}, {0, 1});
    // The heat: from the stator into the flange and out of its fins.
    for (const qreal x : {-20.0, 0.0, 20.0})
        Arrow(P, {x, 24}, {x, 37}, heat, Line, false, 4);
    for (const qreal x : {-70.0, 70.0}) {
        const qreal dir = x < 0 ? -1 : 1;
        Arrow(P, {dir * 54, 44}, {x, 44}, heat, Line, false, 4);
    }
}

// ---- Home modes ----------------------------------------------------------------

void DrawHomeMode(QPainter& P, const TWizDrawing& D, int Mode, QSizeF Size, const QStringList& Inputs) {
    const auto input = [&](int Label) {
        return Label >= 1 && Label <= Inputs.size() ? Inputs[Label - 1] : QString();
    };
    const qreal w = Size.width();
    // The mode's number.
    Outline(P, Thin);
    P.setBrush(Qt::white);
    P.drawEllipse(QPointF(12, 11), 9, 9);
    Text(P, {2, 1, 20, 20}, QString::number(Mode), Qt::AlignCenter, 10, Ink, true);
    // The rail and the carriage.
    const QRectF rail(15, 60, w - 30, 6), carriage(62, 46, 36, 14);
    Box(P, rail, Still, 1);
    Box(P, carriage, Moves);
    const MyAnsiString stop = D.Get("stop");
    for (const bool neg : {true, false}) {
        if (stop != (neg ? "neg" : "pos"))
            continue;
        const QRectF wall(neg ? 6 : w - 15, 38, 9, 38);
        Outline(P, Line, Switch);
        P.setBrush(QColor(Switch.red(), Switch.green(), Switch.blue(), 60));
        P.drawRect(wall);
        Outline(P, Thin, Switch);
        for (qreal y = wall.top() + 4; y < wall.bottom(); y += 6)
            P.drawLine(QPointF(wall.left(), y + 4), QPointF(wall.right(), y));
    }
    // Limit switches at the ends of the travel, their inputs below.
    const auto limit = [&](bool Neg, int Label) {
        const qreal x = Neg ? 24 : w - 34;
        Box(P, {x, 48, 10, 12}, Switch, 1);
        Outline(P, Line, Switch);
        P.drawLine(QPointF(Neg ? x + 10 : x, 50), QPointF(Neg ? x + 15 : x - 5, 46));
        Text(P, {Neg ? 4 : w - 84, 80, 80, 14}, input(Label), (Neg ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter,
             10, Switch, true);
    };
    if (const int l = D.Number("neg"))
        limit(true, l);
    if (const int l = D.Number("pos"))
        limit(false, l);
    const qreal mid = 138;
    if (const int l = D.Number("home")) {
        // The home switch above the carriage's path, its cam reaching down.
        Box(P, {mid - 6, 32, 12, 9}, Switch, 1);
        Outline(P, Line, Switch);
        P.drawLine(QPointF(mid, 41), QPointF(mid, 46));
        Text(P, {mid - 45, 18, 90, 13}, input(l), Qt::AlignCenter, 10, Switch, true);
    }
    if (const int l = D.Number("index")) {
        // The encoder's scale under the rail, one pulse per revolution or
        // length: the index.
        Outline(P, Thin, Dark);
        for (qreal x = rail.left() + 3; x < rail.right(); x += 5)
            P.drawLine(QPointF(x, 67), QPointF(x, 71));
        Outline(P, 2.5, Pulse);
        P.drawLine(QPointF(mid, 32), QPointF(mid, 74));
        Text(P, {mid - 45, 18, 90, 13}, input(l), Qt::AlignCenter, 10, Pulse, true);
    }
    // The direction of the search where a stop or a limit switch gives it.
    const MyAnsiString search = D.Get("search");
    if (search == "neg")
        Arrow(P, {carriage.right() + 12, 8}, {34, 8}, Motion, 2);
    else if (search == "pos")
        Arrow(P, {carriage.left(), 8}, {w - 30, 8}, Motion, 2);
}

// ---- Encoders ------------------------------------------------------------------

void DrawEncoder(QPainter& P, const TWizDrawing& D, QSizeF Size) {
    const MyAnsiString kind = D.Get("signals");
    const bool sine = kind == "sincos", z = kind == "abz";
    const QStringList names = sine ? QStringList{"sin", "cos"} : z ? QStringList{"A", "B", "Z"}
                                                                   : QStringList{"A", "B"};
    const int n = static_cast<int>(names.size());
    const qreal rowH = (Size.height() - 4) / n, x0 = 28, x1 = Size.width() - 4, period = 40;
    for (int i = 0; i < n; ++i) {
        const qreal top = 2 + i * rowH + 3, bottom = 2 + (i + 1) * rowH - 3;
        Text(P, {0, top, x0 - 4, bottom - top}, names[i], Qt::AlignRight | Qt::AlignVCenter, 10, Ink, true);
        Outline(P, Thin, Dark);
        const qreal base = sine ? (top + bottom) / 2 : bottom;
        P.drawLine(QPointF(x0, base), QPointF(x1, base));
        QPainterPath path;
        const qreal shift = i == 1 ? period / 4 : 0;
        if (sine) {
            for (qreal x = x0; x <= x1; x += 1) {
                const qreal v = std::sin((x - x0 - shift) / period * 2 * std::numbers::pi);
                const QPointF pt(x, (top + bottom) / 2 - v * (bottom - top) / 2);
                if (x == x0)
                    path.moveTo(pt);
                else
                    path.lineTo(pt);
            }
        } else if (i == 2) {
            // The index: one pulse in the whole stretch.
            const qreal at = x0 + period * 2 + period / 4;
            path.moveTo(x0, bottom);
            path.lineTo(at, bottom);
            path.lineTo(at, top);
            path.lineTo(at + period / 4, top);
            path.lineTo(at + period / 4, bottom);
            path.lineTo(x1, bottom);
        } else {
            bool high = false;
            path.moveTo(x0, bottom);
            for (qreal x = x0 + shift; x < x1; x += period / 2) {
                path.lineTo(x, high ? top : bottom);
                high = !high;
                path.lineTo(x, high ? top : bottom);
            }
            path.lineTo(x1, high ? top : bottom);
        }
        Outline(P, Line, i == 2 ? Pulse : Motion);
        P.setBrush(Qt::NoBrush);
        P.drawPath(path);
    }
}

} // namespace

QPixmap WizPicture(const TWizPictureList& List, int Index, qreal Dpr, const QStringList& Inputs, bool Initial) {
    if (Index < 0 || Index >= List.Count() || List.Width() <= 0 || List.Height() <= 0)
        return {};
    const qreal dpr = std::max<qreal>(1, Dpr);
    const QSizeF size(List.Width(), List.Height());
    QPixmap pix(static_cast<int>(std::ceil(size.width() * dpr)), static_cast<int>(std::ceil(size.height() * dpr)));
    pix.setDevicePixelRatio(dpr);
    pix.fill(Qt::white);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const TWizDrawing d = WizParseDrawing(List.Drawing(Index));
    if (d.Kind == "actuator") {
        const TActuator a = ActuatorOf(d);
        const MyAnsiString view = d.Get("view");
        if (view == "select")
            DrawSelect(p, a, size);
        else if (view == "load")
            DrawLoad(p, a, d.Number("angle"), size);
        else if (view == "distances")
            DrawDistances(p, a, size);
        else if (view == "refsys")
            DrawReference(p, a, Initial, size);
    } else if (d.Kind == "cooling") {
        DrawCooling(p, size);
    } else if (d.Kind == "homemode") {
        DrawHomeMode(p, d, Index + 1, size, Inputs);
    } else if (d.Kind == "encoder") {
        DrawEncoder(p, d, size);
    } else {
        // A drawing this program does not know: its text, framed.
        Outline(p, Thin);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1));
        Text(p, QRectF(QPointF(0, 0), size).adjusted(4, 4, -4, -4), QString::fromStdString(List.Text(Index)),
             Qt::AlignCenter | Qt::TextWordWrap, 9);
    }
    p.end();
    return pix;
}

TWizSelectLegend WizSelectLegend(const TWizPictureList& List, int Index) {
    TWizSelectLegend l;
    if (Index < 0 || Index >= List.Count())
        return l;
    const TWizDrawing d = WizParseDrawing(List.Drawing(Index));
    if (d.Kind != "actuator" || d.Get("view") != "select")
        return l;
    const TActuator a = ActuatorOf(d);
    const QPointF o = SelectOrigin(QSizeF(List.Width(), List.Height()));
    const auto at = [&o](qreal X, qreal Y) { return o + QPointF(X, Y) * SelectScale; };
    const QRectF r = a.Slider();
    const QRectF body = a.StatorBody();
    l.Valid = true;
    l.Force = at(40, -32); // right of the "+" (drawn at 26..38)
    l.Stroke = at((r.left() + r.right()) / 2, 25);
    l.Stator = QRectF(at(body.left(), body.top()), at(body.right(), body.bottom()));
    l.NotchSide = a.Notch;
    l.CableX = at(a.CableX(), 0).x();
    if (a.Notch != 0)
        l.Notch = at(a.NotchMark().center().x(), a.NotchMark().center().y());
    return l;
}

namespace {
TWizDimensionLegend DimensionLegend(const TActuator& A, QPointF Origin, qreal Above, qreal Below) {
    const TActuator::TSpans spans = A.Spans();
    const auto span = [&Origin](qreal From, qreal To, qreal Y) {
        return QRectF(Origin.x() + From, Origin.y() + Y - 6, To - From, 12);
    };
    TWizDimensionLegend l;
    l.Valid = true;
    l.StatorLonger = spans.Longer == A.Stator();
    if (Above != 0)
        l.Longer = span(spans.Longer.left(), spans.Longer.right(), Above);
    l.Left = span(spans.Left.first, spans.Left.second, Below);
    l.Middle = span(spans.Middle.first, spans.Middle.second, Below);
    l.Right = span(spans.Right.first, spans.Right.second, Below);
    return l;
}

bool ActuatorView(const TWizPictureList& List, int Index, const char* View, TActuator& A) {
    if (Index < 0 || Index >= List.Count())
        return false;
    const TWizDrawing d = WizParseDrawing(List.Drawing(Index));
    if (d.Kind != "actuator" || d.Get("view") != View)
        return false;
    A = ActuatorOf(d);
    return true;
}
} // namespace

TWizDimensionLegend WizDistancesLegend(const TWizPictureList& List, int Index) {
    TActuator a;
    if (!ActuatorView(List, Index, "distances", a))
        return {};
    return DimensionLegend(a, DistancesOrigin(QSizeF(List.Width(), List.Height())), -DistancesTop, DistancesBottom);
}

TWizDimensionLegend WizRefSysLegend(const TWizPictureList& List, int Index, bool Initial) {
    TActuator a;
    if (!ActuatorView(List, Index, "refsys", a))
        return {};
    return DimensionLegend(AtPosition(a, Initial), RefSysOrigin(QSizeF(List.Width(), List.Height())), 0,
                           RefSysDimension);
}

QIcon WizOrientationIcon(int Degrees) {
    QIcon icon;
    for (const qreal dpr : {1.0, 2.0}) {
        QPixmap pix(static_cast<int>(20 * dpr), static_cast<int>(20 * dpr));
        pix.setDevicePixelRatio(dpr);
        pix.fill(Qt::transparent);
        QPainter p(&pix);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(10, 10);
        p.rotate(-Degrees);
        Arrow(p, {-7, 0}, {8, 0}, Motion, 2.5, false, 8);
        p.end();
        icon.addPixmap(pix);
    }
    return icon;
}

} // namespace vo
