/*
 * Lets a script build a document and print it through a print context. Execute takes the arguments
 * off the script's stack, the last one pushed coming first, and acts on the document that
 * CreateDoc has set up. Doc guards the methods that need a document by throwing when there is
 * none, and Section builds on it to choose header, body or footer from FSection. The document and
 * its context are created and released together, so a present document means a present context.
 */
#include "scripting/prtScript.h"

#include <limits>
#include <string>

#include "kernel/prtPCtx.h"
#include "platform/Exception.h"

namespace vo {

namespace {

// The index is the method id, so the order must match the cases in Execute: 8 is "SetFont" in
// both.
const char* const MethodNames[] = {"CreateDoc", "DestroyDoc", "BeginPrint", "AbortPrint", "FinishPrint",
                                   "AddText", "AddWord", "AddBreak", "SetFont", "CreateFont",
                                   "ClearFont", "SetSection", "SetHorzAlign", "AddTabs"};

// Limits instead of wrapping: 3000000000 becomes 2147483647.
int32_t ToInt32(int64_t Value) {
    if (Value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (Value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(Value);
}

} // namespace

TPrintScriptObject::TPrintScriptObject(TPLPrinter* Printer) : FPrinter(Printer) {}

TPrintScriptObject::~TPrintScriptObject() { DestroyDoc(); }

// With a document already open it returns true without showing the dialog again. A cancelled
// dialog gives false and leaves the object as it was.
bool TPrintScriptObject::CreateDoc() {
    if (FPrintDoc) return true;
    TPLPrinter& printer = FPrinter ? *FPrinter : Printer();
    if (!printer.PrintDialog("Script")) return false;
    FSection = 1;
    // Both objects are built in locals and stored at the end, so an exception on the way leaves no
    // half-prepared document behind for Doc to accept.
    auto ctx = std::make_unique<TPLPrintContext>(printer);
    ctx->Setup(100);
    TPLRef<TPLDocument> doc = MakePL<TPLDocument>();
    doc->SetWidth(ctx->PageSize().X);
    doc->SetHeight(ctx->PageSize().Y);
    ctx->SetDocument(doc.get());
    ctx->Render();
    doc->SetLeftBorder(1000);
    doc->SetRightBorder(1000);
    doc->SetTopBorder(1000);
    doc->SetBottomBorder(1000);
    doc->SetHeaderSpace(500);
    doc->SetFooterSpace(500);
    doc->SetAutoTabSize(400);
    // Pen 0 stands for "no line".
    doc->CreatePen(0);
    FPrintContext = std::move(ctx);
    FPrintDoc = std::move(doc);
    return true;
}

void TPrintScriptObject::DestroyDoc() {
    // The context first: a job still open is aborted with it.
    FPrintContext.reset();
    FPrintDoc = {};
}

TPLDocument& TPrintScriptObject::Doc(const char* Method) const {
    if (!FPrintDoc) throw Exception(std::string("PrintService.") + Method + ": no document");
    return *FPrintDoc;
}

// Section 0 is the header and 2 the footer; other values mean the body.
TPLTextBox& TPrintScriptObject::Section(const char* Method) const {
    TPLDocument& doc = Doc(Method);
    switch (FSection) {
    case 0: return *doc.Header();
    case 2: return *doc.Footer();
    default: return doc.GetBody();
    }
}

void TPrintScriptObject::Execute(int32_t Id, TContextInterface& Ctx) {
    if (Id < 0 || Id >= static_cast<int32_t>(std::size(MethodNames))) return;
    const char* method = MethodNames[Id];
    switch (Id) {
    case 0: Ctx.PushBoolean(CreateDoc()); return;
    case 1: DestroyDoc(); return;
    case 2:
        // Called for its check: without a document FPrintContext would be null in the next line.
        Doc(method);
        FPrintContext->BeginPrint();
        return;
    case 3:
        Doc(method);
        FPrintContext->AbortPrint();
        return;
    case 4:
        Doc(method);
        FPrintContext->FinishPrint();
        return;
    case 5: {
        // The argument is popped before Section can throw, so it does not stay on the stack after
        // an error.
        const MyAnsiString text = Ctx.PopString();
        Section(method).AddText(text);
        return;
    }
    case 6: {
        const MyAnsiString text = Ctx.PopString();
        Section(method).AddWord(text);
        return;
    }
    case 7: Section(method).AddBreak(); return;
    case 8: {
        const int64_t index = Ctx.PopLongint();
        TPLTextBox& box = Section(method);
        // Section has thrown if there is no document, so FPrintDoc can be used here. The test is
        // made on 64 bits, before the cast: 4294967296 would otherwise turn into index 0.
        if (index < 0 || index >= FPrintDoc->GetFontCount())
            throw Exception("PrintService.SetFont: no font with index " + std::to_string(index));
        box.SetFontIndex(static_cast<int>(index));
        return;
    }
    case 9: { // CreateFont
        // A script pushes name, size and flags in that order, so they come off in reverse.
        const int64_t flags = Ctx.PopLongint();
        const int64_t size = Ctx.PopLongint();
        const MyAnsiString name = Ctx.PopString();
        TFontStyles styles;
        // Each style has its own hexadecimal digit: 0x011 is bold and italic, 0x111 adds
        // underline.
        if (flags & 0x001) styles.Include(fsBold);
        if (flags & 0x010) styles.Include(fsItalic);
        if (flags & 0x100) styles.Include(fsUnderline);
        Ctx.PushLongint(Doc(method).CreateFont(name, ToInt32(size), styles));
        return;
    }
    case 10: Doc(method).ClearFont(); return;
    case 11: {
        const int64_t section = Ctx.PopLongint();
        // Values other than 0 and 2 select the body, so 7 is stored as 1. No document is needed
        // here, but CreateDoc sets the section back to 1 when it makes a new one.
        FSection = section == 0 ? 0 : section == 2 ? 2
                                                   : 1;
        return;
    }
    case 12: {
        const int64_t align = Ctx.PopLongint();
        // 1 centres and 2 aligns right; other values align left.
        Section(method).SetHorzAlign(align == 1 ? thaCenter : align == 2 ? thaRight
                                                                         : thaLeft);
        return;
    }
    case 13: {
        const int64_t count = Ctx.PopLongint();
        Section(method).AddTabs(ToInt32(count));
        return;
    }
    default: return;
    }
}

MyAnsiString TPrintScriptClass::GetMethodName(int32_t Id) {
    if (Id < 0 || Id >= static_cast<int32_t>(std::size(MethodNames))) return {};
    return MethodNames[Id];
}

// Built at the first call and shared by later callers.
TPrintScriptClass& PrintScriptClass() {
    static TPrintScriptClass cls;
    return cls;
}

} // namespace vo
