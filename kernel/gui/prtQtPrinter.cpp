#include "kernel/gui/prtQtPrinter.h"
#include "kernel/gui/QtUserPrompt.h"

#include <QDir>
#include <QFile>
#include <QMarginsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>

#include "kernel/gui/QtText.h"

#include <cmath>
#include <string>

namespace vo {

namespace {

int Round(double v) { return static_cast<int>(std::lround(v)); }

// Capabilities from the sheet and the printable area in device pixels, and
// the printable area in millimetres.
TPLDeviceCaps Caps(const QRect& Paper, const QRect& Page, const QRectF& PageMM) {
    TPLDeviceCaps c;
    c.PhysicalWidth = Paper.width();
    c.PhysicalHeight = Paper.height();
    c.PhysicalOffsetX = Page.left() - Paper.left();
    c.PhysicalOffsetY = Page.top() - Paper.top();
    c.HorzSize = Round(PageMM.width());
    c.VertSize = Round(PageMM.height());
    c.HorzRes = Page.width();
    c.VertRes = Page.height();
    return c;
}

} // namespace

// --- TPLQtPaintPrinter ------------------------------------------------------

TPLQtPaintPrinter::~TPLQtPaintPrinter() { StopPainting(); }

void TPLQtPaintPrinter::StartPainting(QPagedPaintDevice& Device, const char* Who) {
    if (FPainter) throw EPLError(std::string(Who) + ".BeginDoc: printing in progress");
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(&Device)) throw EPLError(std::string(Who) + ".BeginDoc: the printer cannot start a job");
    FPainter = std::move(painter);
    FCanvas.SetDevice(&Device);
    FCanvas.Begin(*FPainter);
}

void TPLQtPaintPrinter::NextPage(QPagedPaintDevice& Device, const char* Who) {
    if (!FPainter) throw EPLError(std::string(Who) + ".NewPage: printer is not printing");
    if (!Device.newPage()) throw EPLError(std::string(Who) + ".NewPage: the printer cannot start a new page");
}

bool TPLQtPaintPrinter::StopPainting() noexcept {
    FCanvas.End();
    if (!FPainter) return true;
    const bool ok = FPainter->end();
    FPainter.reset();
    return ok;
}

// --- TPLQtPrinter -----------------------------------------------------------

QString PrintDocName(const MyAnsiString& ATitle) {
    QString name = ToQt(ATitle);
    for (QChar& c : name)
        if (c == u'/' || c == u'\\' || c == u':')
            c = u'_';
    return name;
}

QString PrintFileBase(const MyAnsiString& ATitle) {
    // A name that a shell takes as one word: blanks become "_", and no
    // "_" is doubled or stands at an end.
    QString name;
    for (const QChar c : PrintDocName(ATitle)) {
        const QChar d = c.isSpace() ? u'_' : c;
        if (d == u'_' && (name.isEmpty() || name.endsWith(u'_'))) continue;
        name += d;
    }
    while (name.endsWith(u'_')) name.chop(1);
    return name.isEmpty() ? QStringLiteral("print") : name;
}

QString ProposedPrintFile(const MyAnsiString& ATitle, const QString& AFolder) {
    QString folder = AFolder;
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    // A file that is not there yet: an earlier printout is never proposed
    // for overwriting.
    const QString base = PrintFileBase(ATitle);
    QString file = QDir(folder).filePath(base + ".pdf");
    for (int n = 2; QFileInfo::exists(file); ++n)
        file = QDir(folder).filePath(base + "_" + QString::number(n) + ".pdf");
    return file;
}

bool TPLQtPrinter::PrintDialog(const MyAnsiString& ATitle) {
    FJobTitle = ATitle;
    // The dialog proposes the file of "print to file" from the document
    // name (below the current or home folder), so the name holds no folder
    // separator; without any printer the file is the only choice, proposed
    // in the documents folder.
    FPrinter->setDocName(PrintDocName(ATitle));
    // Printing into a file again: a new file for this document, in the
    // folder of the last one.
    const QString last = FPrinter->outputFileName();
    if (!last.isEmpty())
        FPrinter->setOutputFileName(ProposedPrintFile(ATitle, QFileInfo(last).absolutePath()));
    else if (QPrinterInfo::availablePrinterNames().isEmpty())
        FPrinter->setOutputFileName(ProposedPrintFile(ATitle));
    QPrintDialog dialog(FPrinter.get());
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    return ExecModal(dialog) == QDialog::Accepted;
}

TPLQtPrinter::TPLQtPrinter() : FPrinter(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
    FCanvas.SetDevice(FPrinter.get());
}

TPLQtPrinter::~TPLQtPrinter() {
    if (Printing()) {
        FPrinter->abort();
        StopPainting();
    }
}

TPLDeviceCaps TPLQtPrinter::GetDeviceCaps() {
    return Caps(FPrinter->paperRect(QPrinter::DevicePixel).toRect(), FPrinter->pageRect(QPrinter::DevicePixel).toRect(),
                FPrinter->pageRect(QPrinter::Millimeter));
}

void TPLQtPrinter::BeginDoc() { StartPainting(*FPrinter, "TPLQtPrinter"); }

void TPLQtPrinter::NewPage() { NextPage(*FPrinter, "TPLQtPrinter"); }

void TPLQtPrinter::EndDoc() {
    if (!Printing()) throw EPLError("TPLQtPrinter.EndDoc: printer is not printing");
    if (!StopPainting() || FPrinter->printerState() == QPrinter::Error)
        throw EPLError("TPLQtPrinter.EndDoc: the printer reported an error");
    FCanvas.SetDevice(FPrinter.get());
}

void TPLQtPrinter::Abort() {
    if (!Printing()) return;
    FPrinter->abort();
    StopPainting();
    FCanvas.SetDevice(FPrinter.get());
}

// --- TPLPdfPrinter ----------------------------------------------------------

QPageLayout TPLPdfPrinter::DefaultLayout() {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(5, 5, 5, 5), QPageLayout::Millimeter);
}

TPLPdfPrinter::TPLPdfPrinter(const QString& AFileName, int AResolution, const QPageLayout& ALayout)
    : FFileName(AFileName), FResolution(AResolution), FLayout(ALayout) {
    NewWriter();
}

TPLPdfPrinter::~TPLPdfPrinter() { Abort(); }

void TPLPdfPrinter::NewWriter() {
    FCanvas.SetDevice(nullptr);
    FWriter = std::make_unique<QPdfWriter>(FFileName);
    FWriter->setResolution(FResolution);
    FWriter->setPageLayout(FLayout);
    FWriter->setCreator(QStringLiteral("Velkor-Ovra"));
    FCanvas.SetDevice(FWriter.get());
}

TPLDeviceCaps TPLPdfPrinter::GetDeviceCaps() {
    return Caps(FLayout.fullRectPixels(FResolution), FLayout.paintRectPixels(FResolution),
                FLayout.paintRect(QPageLayout::Millimeter));
}

void TPLPdfPrinter::BeginDoc() {
    if (Printing()) throw EPLError("TPLPdfPrinter.BeginDoc: printing in progress");
    // One writer per job, on the file name of now; the file is written when
    // the painter ends.
    NewWriter();
    StartPainting(*FWriter, "TPLPdfPrinter");
}

void TPLPdfPrinter::NewPage() { NextPage(*FWriter, "TPLPdfPrinter"); }

void TPLPdfPrinter::EndDoc() {
    if (!Printing()) throw EPLError("TPLPdfPrinter.EndDoc: printer is not printing");
    const bool ok = StopPainting();
    NewWriter(); // closes the file
    if (!ok) throw EPLError("TPLPdfPrinter.EndDoc: cannot write '" + FFileName.toStdString() + "'");
}

void TPLPdfPrinter::Abort() {
    if (!Printing()) return;
    StopPainting();
    NewWriter();
    QFile::remove(FFileName);
}

} // namespace vo
