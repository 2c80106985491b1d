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
#include <QRectF>
#include <QStringList>

#include "motorwizard/WizDialogRules.h"

namespace vo {

// Picture Index of List at the list's size (logical pixels) for a screen of
// pixel ratio Dpr; Inputs names the drive inputs of a home mode's switches
// and index pulse (the texts of the page's input labels, by label number).
// Initial draws a reference-system picture (view "refsys") with the motor
// at its initial position instead of its home position. A null pixmap for
// an index beyond the list.
QPixmap WizPicture(const TWizPictureList& List, int Index, qreal Dpr, const QStringList& Inputs = {},
                   bool Initial = false);

// Where selection picture Index of List (view "select") draws what its
// legend words name, in the picture's logical pixels: Force, the top left
// of the free space right of the force arrow's "+"; Stroke, the middle of
// the stroke arrow; Notch, the stator's notch at its cable end (NotchSide
// -1 at the stator's left end, 1 at its right end, 0 none drawn); Stator,
// the stator (without bearings). Valid is false for any other picture.
struct TWizSelectLegend {
    bool Valid = false;
    QPointF Force, Stroke, Notch;
    QRectF Stator;
    int NotchSide = 0;
    qreal CableX = 0; // the stator's cable, drawn up from its top
};
TWizSelectLegend WizSelectLegend(const TWizPictureList& List, int Index);

// Where a distances picture (view "distances") or a reference-system
// picture (view "refsys", at the home or the initial position) draws its
// dimensions, each as the stretch of its line with room for a label on it
// (logical pixels): Longer, the longer part's length above the motor (none
// in a reference-system picture); below it Left, the gap between the left
// ends, Middle, the shorter part, Right, the gap between the right ends.
// StatorLonger: the stator is the longer part. Valid is false for any other
// picture.
struct TWizDimensionLegend {
    bool Valid = false;
    QRectF Longer, Left, Middle, Right;
    bool StatorLonger = false;
};
TWizDimensionLegend WizDistancesLegend(const TWizPictureList& List, int Index);
TWizDimensionLegend WizRefSysLegend(const TWizPictureList& List, int Index, bool Initial);

// The arrow of an orientation button: Degrees 0 points right (horizontal),
// 90 up, -90 down.
QIcon WizOrientationIcon(int Degrees);

} // namespace vo
