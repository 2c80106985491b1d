#pragma once
// The script class "PrintService": a print document built from text in three
// sections (header, body, footer) and printed on the printer the user picks
// in the program's printer set-up.
//
// Methods (arguments popped in this order; a script pushes them in reverse):
//   0 "CreateDoc"               -> true once a document exists (the printer
//                                  set-up is shown for a new one; false when
//                                  the user cancels it)
//   1 "DestroyDoc"
//   2 "BeginPrint"   3 "AbortPrint"   4 "FinishPrint"
//   5 "AddText"      text          6 "AddWord" text       7 "AddBreak"
//   8 "SetFont"      font index
//   9 "CreateFont"   style flags, size, font name -> font index
//                    (0x001 bold, 0x010 italic, 0x100 underline)
//  10 "ClearFont"
//  11 "SetSection"   section       0 header, 2 footer, else body
//  12 "SetHorzAlign" alignment     1 centre, 2 right, else left
//  13 "AddTabs"      count
// Every method but "CreateDoc" and "DestroyDoc" needs a document:
// "PrintService.<method>: no document".
#include <cstdint>
#include <memory>

#include "kernel/prtLib10.h"
#include "storagelib/SL20Cla.h"

namespace vo {

class TPLPrintContext;
class TPLPrinter;

class TPrintScriptObject {
public:
    // Printer nil: the program's current printer, looked up at "CreateDoc".
    explicit TPrintScriptObject(TPLPrinter* Printer = nullptr);
    ~TPrintScriptObject();
    TPrintScriptObject(const TPrintScriptObject&) = delete;
    TPrintScriptObject& operator=(const TPrintScriptObject&) = delete;

    void Execute(int32_t Id, TContextInterface& Ctx);

    // True when a document exists afterwards.
    bool CreateDoc();
    void DestroyDoc();
    TPLDocument* Document() const noexcept { return FPrintDoc.get(); }
    TPLPrintContext* Context() const noexcept { return FPrintContext.get(); }
    int32_t GetSection() const noexcept { return FSection; }

private:
    TPLDocument& Doc(const char* Method) const;
    TPLTextBox& Section(const char* Method) const;

    TPLPrinter* FPrinter;
    std::unique_ptr<TPLPrintContext> FPrintContext;
    TPLRef<TPLDocument> FPrintDoc;
    int32_t FSection = 1;
};

class TPrintScriptClass final : public TNativeScriptClass<TPrintScriptObject> {
public:
    explicit TPrintScriptClass(TPLPrinter* Printer = nullptr)
        : TNativeScriptClass("PrintService"), FPrinter(Printer) {}
    MyAnsiString GetMethodName(int32_t Id) override;

protected:
    std::unique_ptr<TPrintScriptObject> NewObject(TContextInterface&) override {
        return std::make_unique<TPrintScriptObject>(FPrinter);
    }
    void Execute(TPrintScriptObject& Obj, int32_t Id, TContextInterface& Ctx) override { Obj.Execute(Id, Ctx); }

private:
    TPLPrinter* FPrinter;
};

TPrintScriptClass& PrintScriptClass();

} // namespace vo
