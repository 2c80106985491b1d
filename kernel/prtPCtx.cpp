/*
 * Runs a print job on a printer, either the one given to the context or the program's current one,
 * which is looked up on first need and then kept. Setup turns device pixels into logical units,
 * BeginPrint opens the job, and FinishPrint lays out, draws page by page and closes it. FPrinting
 * marks a job that this context still has to end or abort.
 */
#include "kernel/prtPCtx.h"

#include <cmath>
#include <string>

namespace vo {

namespace {
TPLPrinter* CurrentPrinter = nullptr;
}

TPLPrinter* SetPrinter(TPLPrinter* APrinter) noexcept {
    TPLPrinter* old = CurrentPrinter;
    CurrentPrinter = APrinter;
    return old;
}

TPLPrinter& Printer() {
    if (!CurrentPrinter) throw EPLError("Printer: no printer is installed");
    return *CurrentPrinter;
}

TPLPrintContext::~TPLPrintContext() {
    if (FPrinting) {
        try {
            GetPrinter().Abort();
        } catch (...) {
        }
    }
}

TPLPrinter& TPLPrintContext::GetPrinter() {
    if (!FPrinter) FPrinter = &Printer();
    return *FPrinter;
}

void TPLPrintContext::Setup(int MS) {
    const TPLDeviceCaps c = GetPrinter().GetDeviceCaps();
    if (MS <= 0) throw EPLError("TPLPrintContext.Setup: " + std::to_string(MS) + " units per millimetre");
    if (c.HorzSize <= 0 || c.VertSize <= 0 || c.HorzRes <= 0 || c.VertRes <= 0 || c.PhysicalWidth <= 0 ||
        c.PhysicalHeight <= 0)
        throw EPLError("TPLPrintContext.Setup: the printer reports a page without extent");
    // Pixels per logical unit: 4800 pixels over 200 mm at 100 units per mm give 0.24, so a sheet
    // 5040 pixels wide becomes 21000 units.
    const double ppuX = static_cast<double>(c.HorzRes) / c.HorzSize / MS;
    const double ppuY = static_cast<double>(c.VertRes) / c.VertSize / MS;
    const TPoint size{static_cast<int>(std::nearbyint(c.PhysicalWidth / ppuX)),
                      static_cast<int>(std::nearbyint(c.PhysicalHeight / ppuY))};
    SetPage(size, {0, 0}, size);
    // Pixel 0 is the corner of the printable area, so the sheet itself starts at minus the offset.
    SetView({-c.PhysicalOffsetX, -c.PhysicalOffsetY},
            {c.PhysicalWidth - c.PhysicalOffsetX, c.PhysicalHeight - c.PhysicalOffsetY});
    ComputeScale();
}

void TPLPrintContext::BeginPrint() {
    if (FPrinting) throw EPLError("already printing");
    TPLPrinter& printer = GetPrinter();
    printer.BeginDoc();
    SetCanvas(&printer.Canvas());
    FPrinting = true;
}

void TPLPrintContext::Render() {
    SetCanvas(&GetPrinter().Canvas());
    TPLContext::Render();
}

void TPLPrintContext::FinishPrint() {
    if (!FPrinting) return;
    // Cleared before any work, so that after a failure the destructor does not abort the job a
    // second time.
    FPrinting = false;
    TPLPrinter& printer = GetPrinter();
    try {
        Render();
        // Counted once, after the layout; a layout redone for OnPage does not change how many
        // pages are printed.
        const int pages = DocumentPtr() ? DocumentPtr()->GetPageCount() : 0;
        for (int i = 0; i < pages; ++i) {
            SetCurrentPageIndex(i);
            if (FOnPage) {
                FOnPage(i, pages);
                Render();
            }
            Draw();
            if (i < pages - 1) printer.NewPage();
        }
        printer.EndDoc();
    } catch (...) {
        try {
            printer.Abort();
        } catch (...) {
        }
        throw;
    }
}

void TPLPrintContext::AbortPrint() {
    if (FPrinting) {
        FPrinting = false;
        GetPrinter().Abort();
    }
}

} // namespace vo
