#pragma once
// The screen side of print documents: a drawing context on the canvas of a
// window control, showing a document at a chosen scale (PixBase pixels for
// LogBase logical units) from a logical offset. The control (gui/) owns one
// and hands it its canvas, its size and its paint requests.
#include "kernel/prtLib10.h"

namespace vo {

class TPLViewContext : public TPLContext {
public:
    // Stores the scale; on a control of a positive client size the page
    // becomes the client size in logical units and the view the client size
    // in pixels. On a control without size it only stores and asks for a
    // later Setup (SetupRequest) when the control gets one.
    void Setup(int LogBase, int PixBase, int ClientWidth, int ClientHeight);
    // The control's new client size: applies the stored scale to it.
    void Resize(int ClientWidth, int ClientHeight);
    bool SetupRequest() const noexcept { return FSetupRequest; }
    int LogBase() const noexcept { return FLogBase; }
    int PixBase() const noexcept { return FPixBase; }

    // The logical point shown at the control's top left corner.
    void SetLogicalOffset(int LeftOffs, int TopOffs) noexcept { SetInitLogOffs({-LeftOffs, -TopOffs}); }
    int GetLogicalLeft() const noexcept { return -InitLogOffs().X; }
    int GetLogicalTop() const noexcept { return -InitLogOffs().Y; }

    // With a document: a white page (10 logical units larger than the
    // document) under the document's current page.
    void Paint();

private:
    bool FSetupRequest = false;
    int FLogBase = 1;
    int FPixBase = 1;
};

} // namespace vo
