#pragma once
// The chart control (TGraphControl): a plot area in whole divisions
// (TDiagram) with an X axis below it, Y1 left and Y2 right, value labels and
// captions (TLabelDescriptor), a centred information label and up to four
// graphs pulled from data sources (TGraphObject) while painting. Dragging
// with the left button pans the view; the value under the pointer is
// reported through the position events.
#include "curves/GraphCalc.h"

#include <QPoint>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>
#include <utility>

class QLabel;

namespace vo {

class TGraphControl;

// One set of value labels and its axis caption.
class TLabelDescriptor {
public:
    TLabelDescriptor(TGraphControl* Owner, TPlace Place);

    void Update();
    int GetWidth();
    int GetHeight();
    // Creates or frees labels so that Count remain (none without digits).
    void SetCount(int Count);
    void SetDigits(int Digits);
    void SetCaptionText(const MyAnsiString& Text);
    void SetCaptionPos(TPoint2 Pos);

    const TLabelMetrics& GetMetrics() const { return FMetrics; }
    const std::vector<QLabel*>& GetList() const { return FList; }
    QLabel* GetCaption() const { return FCaption; }

    const MyAnsiString& Format() const { return FFormat; }
    void SetFormat(MyAnsiString Value) { FFormat = std::move(Value); }

private:
    MyAnsiString FFormat = "0.00";
    void PlaceCaption();

    TGraphControl* FOwner;
    TLabelMetrics FMetrics;
    std::vector<QLabel*> FList; // children of the control
    QLabel* FCaption;
    TPoint2 FCapPos;
};

// The plot area. Plot pixels count y upwards from the bottom row.
class TDiagram : public QWidget {
public:
    explicit TDiagram(TGraphControl* Owner);

    // Cuts GraphX x GraphY to whole divisions of DivX x DivY.
    void SetGraphWindow(int DivX, int DivY, int& GraphX, int& GraphY);

    TPoint2 NumOfDiv;
    TPoint2 SizeOfDiv;
    TPoint2 SizeOfGraph;
    bool FixMouse = false;
    QPoint FixMousePos;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    int PlotY(int ScreenY) const { return height() - ScreenY - 1; }

    TGraphControl* FOwner;
    // Kept between paints so that painting allocates nothing once grown.
    std::vector<TPoint2> FPoints;
    std::vector<QPoint> FLine;
};

class TGraphControl : public QWidget {
public:
    using TShowPositionEvent = std::function<void(double X, double Y)>;
    using TOrigChangeEvent = std::function<void(double Value)>;

    explicit TGraphControl(QWidget* Parent = nullptr);
    ~TGraphControl() override;

    // Slot Nr 1..4; other numbers raise "Index Error". The source stays the
    // caller's; nullptr empties the slot.
    void SetGraph(int Nr, TGraphObject* GraphObject);

    void SetOfsValX(double V);
    void SetOfsValY1(double V);
    void SetOfsValY2(double V);
    void SetDivValX(double V);
    void SetDivValY1(double V);
    void SetDivValY2(double V);
    void SetDivPixX(int V);
    void SetDivPixY(int V);
    int GetDivCountX() const { return Diagram->NumOfDiv.X; }
    int GetDivCountY() const { return Diagram->NumOfDiv.Y; }
    void SetLabDigitsX(int D) { XLabels.SetDigits(D); }
    void SetLabDigitsY1(int D) { Y1Labels.SetDigits(D); }
    void SetLabDigitsY2(int D) { Y2Labels.SetDigits(D); }
    void SetLabFormatX(const MyAnsiString& F);
    void SetLabFormatY1(const MyAnsiString& F);
    void SetLabFormatY2(const MyAnsiString& F);
    void SetCaptionX(const MyAnsiString& T) { XLabels.SetCaptionText(T); }
    void SetCaptionY1(const MyAnsiString& T) { Y1Labels.SetCaptionText(T); }
    void SetCaptionY2(const MyAnsiString& T) { Y2Labels.SetCaptionText(T); }
    void SetCaptionY1Color(std::uint32_t Color);
    void SetCaptionY2Color(std::uint32_t Color);
    void SetInfoLabelText(const MyAnsiString& Text);

    void SetOnShowPos1(TShowPositionEvent E) { FOnShowPos1 = std::move(E); }
    void SetOnShowPos2(TShowPositionEvent E) { FOnShowPos2 = std::move(E); }
    void SetOnOfsXChange(TOrigChangeEvent E) { FOnOfsXChange = std::move(E); }
    void SetOnOfsY1Change(TOrigChangeEvent E) { FOnOfsY1Change = std::move(E); }
    void SetOnOfsY2Change(TOrigChangeEvent E) { FOnOfsY2Change = std::move(E); }

    // Layout of margins, plot, labels and captions for the current size.
    void Resize();
    // Pans by a mouse step: dx pixels moves X, dy pixels (screen, down)
    // moves both Y axes; reports the new offsets.
    void DiagramMove(int dx, int dy);
    // Reports the values at plot pixel (x, y).
    void DiagramShowPos(int x, int y);
    // Label texts from the division values and offsets.
    void UpdateLabels();

    TDiagram* Diagram;
    QLabel* InfoLabel;
    int DivPixX = 50;
    int DivPixY = 40;
    TAxisMap X;
    TAxisMap Y1;
    TAxisMap Y2;
    std::array<TGraphObject*, 4> GraphObjects{};
    int LeftPanel = 0;
    int RightPanel = 0;
    int TopPanel = 0;
    int BottomPanel = 0;
    TLabelDescriptor XLabels;
    TLabelDescriptor Y1Labels;
    TLabelDescriptor Y2Labels;
    int GraphX = 0;
    int GraphY = 0;

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    friend class TLabelDescriptor;
    void AdjustLabels();
    void CenterInfoLabel();
    void Repaint();

    TShowPositionEvent FOnShowPos1;
    TShowPositionEvent FOnShowPos2;
    TOrigChangeEvent FOnOfsXChange;
    TOrigChangeEvent FOnOfsY1Change;
    TOrigChangeEvent FOnOfsY2Change;
    TChartLayout FLayout;
};

} // namespace vo
