#pragma once
// The error list window of a device's error service: the twin of the
// message list window (msMsgWnd) with the error code column, a read only
// for log versions 3 and 4, and a heading line in the export.
#include "diagnostics/gui/msMsgWnd.h"

namespace vo {

class TErrViewForm : public TLogViewForm {
public:
    explicit TErrViewForm(TApplicationViewFactory& AOwner) : TLogViewForm(AOwner, true) {}

protected:
    std::vector<TLogRowTexts> RowTexts() const override;
    TLogRowTexts PrintHeading() const override { return ErrPrintHeading(); }
    std::vector<TLogRowTexts> PrintRows() const override;
    std::vector<std::pair<TObject*, TPropertyList*>> RowObjects() const override;
    MyAnsiString ExportText() const override;
    int EntryCount() const override;
    bool ReadAllowed() const override;
    void Read() override;
    void ClearList() override;
};

class TErrViewFactory : public TApplicationViewFactory {
protected:
    std::unique_ptr<TApplicationView> CreateApplicationView() override;
};

} // namespace vo
