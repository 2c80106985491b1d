/*
 * Connects the log window to the error list: rows, print and export texts are made from the
 * service's current errors, and read and clear requests go back to it. Each call casts FService
 * anew, so without an errors service the window shows nothing and requests have no effect.
 */
#include "diagnostics/gui/erErrWnd.h"

#include "diagnostics/erErrSrv.h"

namespace vo {

namespace {
const TErrorsService* Errors(TLogService* S) { return dynamic_cast<const TErrorsService*>(S); }
} // namespace

std::vector<TLogRowTexts> TErrViewForm::RowTexts() const {
    std::vector<TLogRowTexts> r;
    if (const TErrorsService* s = Errors(FService))
        for (const TError* e : EntriesOf(*s)) r.push_back(ErrRowTexts(*e));
    return r;
}

std::vector<TLogRowTexts> TErrViewForm::PrintRows() const {
    const TErrorsService* s = Errors(FService);
    return s ? ErrPrintRows(EntriesOf(*s)) : std::vector<TLogRowTexts>();
}

// The pointers refer to errors the service owns and end when a read, import or clear replaces the
// list.
std::vector<std::pair<TObject*, TPropertyList*>> TErrViewForm::RowObjects() const {
    std::vector<std::pair<TObject*, TPropertyList*>> r;
    if (const TErrorsService* s = Errors(FService))
        for (int i = 0; i < s->ErrCount(); ++i) r.emplace_back(&s->ErrAtIndex(i), &s->ErrAtIndex(i).FPropList);
    return r;
}

MyAnsiString TErrViewForm::ExportText() const {
    const TErrorsService* s = Errors(FService);
    return s ? ErrorsExportText(EntriesOf(*s)) : MyAnsiString();
}

int TErrViewForm::EntryCount() const {
    const TErrorsService* s = Errors(FService);
    return s ? s->ErrCount() : 0;
}

bool TErrViewForm::ReadAllowed() const {
    // Reading is offered for service versions 3 and 4 only.
    return FService && (FService->ServiceVersion() == 3 || FService->ServiceVersion() == 4);
}

void TErrViewForm::Read() {
    if (auto* s = dynamic_cast<TErrorsService*>(FService)) s->ReadErrors();
}

void TErrViewForm::ClearList() {
    if (auto* s = dynamic_cast<TErrorsService*>(FService)) s->ClearErrorsList();
}

std::unique_ptr<TApplicationView> TErrViewFactory::CreateApplicationView() {
    return std::make_unique<TErrViewForm>(*this);
}

} // namespace vo
