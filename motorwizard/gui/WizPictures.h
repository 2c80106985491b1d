#pragma once
// The pictures of the motor wizard's pages, drawn from the drawings of the
// picture lists (data/MotorWizard/*ImgList.txt, TWizPictureList): the
// actuator kinds on the selection page, the actuator at its orientation with
// gravity and the moving part on the load page, the distances and the
// reference point of the homing pages, the stops, switches and index pulse
// of the home modes and the signals of the encoder kinds; also the arrows of
// the orientation buttons. Drawn as vectors at the screen's pixel ratio, so
// that they stay sharp on a high-resolution screen. GUI thread only.
#include <QIcon>
#include <QPixmap>
#include <QPointF>
#include <QStringList>

#include "motorwizard/WizDialogRules.h"

namespace vo {

// Picture Index of List at the list's size (logical pixels) for a screen of
// pixel ratio Dpr; Inputs names the drive inputs of a home mode's switches
// and index pulse (the texts of the page's input labels, by label number).
// A null pixmap for an index beyond the list.
QPixmap WizPicture(const TWizPictureList& List, int Index, qreal Dpr, const QStringList& Inputs = {});

// Where selection picture Index of List (view "select") draws what its
// legend words name, in the picture's logical pixels: Force, the top left
// of the free space right of the force arrow's "+"; Stroke, the middle of
// the stroke arrow; Notch, the slider's notch (NotchSide -1 at the slider's
// left end, 1 at its right end, 0 none drawn) and SliderTop, the slider's
// upper edge. Valid is false for any other picture.
struct TWizSelectLegend {
    bool Valid = false;
    QPointF Force, Stroke, Notch;
    qreal SliderTop = 0;
    int NotchSide = 0;
};
TWizSelectLegend WizSelectLegend(const TWizPictureList& List, int Index);

// The arrow of an orientation button: Degrees 0 points right (horizontal),
// 90 up, -90 down.
QIcon WizOrientationIcon(int Degrees);

} // namespace vo
