/*
 * Derives the page and view from the control's pixel size and the stored scale, then lets the
 * inherited context compute its mapping. Resize replays Setup with the stored scale, and Paint
 * lays a white background before Draw.
 */
#include "diagnostics/prtVCtx.h"

#include <cmath>

namespace vo {

void TPLViewContext::Setup(int LogBase, int PixBase, int ClientWidth, int ClientHeight) {
    FLogBase = LogBase;
    FPixBase = PixBase;
    if (ClientWidth <= 0 || ClientHeight <= 0 || LogBase <= 0 || PixBase <= 0) {
        FSetupRequest = true;
        return;
    }
    const double f = static_cast<double>(PixBase) / LogBase;
    const TPoint page{static_cast<int>(std::nearbyint(ClientWidth / f)),
                      static_cast<int>(std::nearbyint(ClientHeight / f))};
    // A tiny client can round to nothing: 1 pixel at 4 pixels per unit is 0.25, hence 0.
    if (page.X <= 0 || page.Y <= 0) {
        FSetupRequest = true;
        return;
    }
    SetPage(page, {0, 0}, page);
    SetView({0, 0}, {ClientWidth, ClientHeight});
    ComputeScale();
    FSetupRequest = false;
}

void TPLViewContext::Resize(int ClientWidth, int ClientHeight) {
    if (ClientWidth > 0 && ClientHeight > 0) Setup(FLogBase, FPixBase, ClientWidth, ClientHeight);
}

void TPLViewContext::Paint() {
    if (!DocumentPtr()) return;
    const TPoint offs = GetLogicalOffset();
    // The background is placed from the initial offset; the saved offset must return before Draw.
    RestoreLogicalOffset(InitLogOffs());
    constexpr std::uint32_t white = 0xFFFFFF;
    FillRect(0, 0, DocumentPtr()->Width() + 10, DocumentPtr()->Height() + 10, white);
    Canvas().SetPen({1, white, psSolid, pmCopy});
    Rectangle(0, 0, DocumentPtr()->Width() + 10, DocumentPtr()->Height() + 10);
    RestoreLogicalOffset(offs);
    Draw();
}

} // namespace vo
