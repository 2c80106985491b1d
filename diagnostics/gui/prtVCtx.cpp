/*
 * Shows a print document in a widget by handing layout and drawing to a view context that works on
 * the control's own canvas. The setters change the context, the brush or the pen and then schedule
 * a repaint. Drawing happens in paintEvent, which binds the canvas to a painter for one paint.
 * Mouse and resize events are passed on to the owner's handlers where these are set.
 */
#include "diagnostics/gui/prtVCtx.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

namespace vo {

TPLViewControl::TPLViewControl(QWidget* AOwner) : QWidget(AOwner), FCanvas(this) {
    FViewContext.SetCanvas(&FCanvas);
    // Qt does not erase an opaque widget before painting, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TPLViewControl::~TPLViewControl() = default;

void TPLViewControl::Setup(int LogBase, int PixBase) {
    FViewContext.Setup(LogBase, PixBase, width(), height());
    update();
}

void TPLViewControl::SetLogicalOffset(int LeftOffs, int TopOffs) {
    FViewContext.SetLogicalOffset(LeftOffs, TopOffs);
    Render();
    update();
}

void TPLViewControl::Render() {
    if (!FViewContext.SetupRequest()) FViewContext.Render();
}

void TPLViewControl::InitBackground(const QColor& AColor, Qt::BrushStyle AStyle) {
    FBrush = QBrush(AColor, AStyle);
    update();
}

void TPLViewControl::InitPen(const QColor& AColor, Qt::PenStyle AStyle) {
    FPen = QPen(AColor, 1, AStyle);
    update();
}

void TPLViewControl::SetDocument(TPLDocument* ADocument) {
    FViewContext.SetDocument(ADocument);
    update();
}

void TPLViewControl::SetCurrentPage(int Index) {
    FViewContext.SetCurrentPageIndex(Index);
    update();
}

void TPLViewControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(FPen);
    painter.fillRect(rect(), FBrush);
    // While the context still asks for a setup, the background alone is shown.
    if (FViewContext.SetupRequest()) return;
    FCanvas.Begin(painter);
    try {
        FViewContext.Paint();
    } catch (const EPLError&) {
        // A document that cannot be drawn leaves the background; the next
        // layout or resize paints again.
    }
    // The painter is local to this call, so the canvas lets go of it here, also after a caught
    // EPLError.
    FCanvas.End();
}

void TPLViewControl::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    FViewContext.Resize(width(), height());
    if (OnResize) OnResize();
}

void TPLViewControl::mousePressEvent(QMouseEvent* Event) {
    if (OnMousePress) OnMousePress(*Event);
}
void TPLViewControl::mouseMoveEvent(QMouseEvent* Event) {
    if (OnMouseMove) OnMouseMove(*Event);
}
void TPLViewControl::mouseReleaseEvent(QMouseEvent* Event) {
    if (OnMouseRelease) OnMouseRelease(*Event);
}

} // namespace vo
