#pragma once
// The window control that shows a print document on screen at a chosen
// scale: it owns a view context on its own Qt canvas, paints its background
// and then the context's page, and keeps the scale when it is resized.
#include <QBrush>
#include <QPen>
#include <QWidget>

#include <functional>

#include "diagnostics/prtVCtx.h"
#include "kernel/gui/prtQtCanvas.h"

class QMouseEvent;

namespace vo {

class TPLViewControl : public QWidget {
    Q_OBJECT
public:
    explicit TPLViewControl(QWidget* AOwner = nullptr);
    ~TPLViewControl() override;

    // PixBase pixels for LogBase logical units; see TPLViewContext::Setup.
    void Setup(int LogBase, int PixBase);
    void SetLogicalOffset(int LeftOffs, int TopOffs);
    // Lays the document out again.
    void Render();
    void InitBackground(const QColor& AColor, Qt::BrushStyle AStyle = Qt::SolidPattern);
    void InitPen(const QColor& AColor, Qt::PenStyle AStyle = Qt::SolidLine);

    TPLDocument* Document() const noexcept { return FViewContext.DocumentPtr(); }
    void SetDocument(TPLDocument* ADocument);
    int CurrentPage() const noexcept { return FViewContext.CurrentPageIndex(); }
    void SetCurrentPage(int Index);

    int GetLogicalWidth() const noexcept { return FViewContext.DsToLsX(width()); }
    int GetLogicalHeight() const noexcept { return FViewContext.DsToLsY(height()); }
    int GetLogicalLeft() const noexcept { return FViewContext.GetLogicalLeft(); }
    int GetLogicalTop() const noexcept { return FViewContext.GetLogicalTop(); }
    int GetPxToLogX(int Value) const noexcept { return FViewContext.DsToLsX(Value); }
    int GetPxToLogY(int Value) const noexcept { return FViewContext.DsToLsY(Value); }
    int GetLogToPxX(int Value) const noexcept { return FViewContext.LsToDsX(Value); }
    int GetLogToPxY(int Value) const noexcept { return FViewContext.LsToDsY(Value); }

    const TPLViewContext& ViewContext() const noexcept { return FViewContext; }
    bool SetupRequest() const noexcept { return FViewContext.SetupRequest(); }

    // The owner's handlers: after a resize (the scale already applied) and
    // for the mouse.
    std::function<void()> OnResize;
    std::function<void(QMouseEvent&)> OnMousePress;
    std::function<void(QMouseEvent&)> OnMouseMove;
    std::function<void(QMouseEvent&)> OnMouseRelease;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    TPLQtCanvas FCanvas;
    TPLViewContext FViewContext;
    QBrush FBrush{Qt::white};
    QPen FPen{Qt::black};
};

} // namespace vo
