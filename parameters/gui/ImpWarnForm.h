#pragma once
// The window "Parameter Import Log": the entries of the import log (ImpWarn.h)
// in a list (UPID, path, message, an icon by type), "Save Warnings" to write
// them to a file the user chooses, and "Close". The list shows the entries
// only after UpdateAll. One window per program (ImpWarnForm), installed as
// the program's import log at start and made when an import first asks for
// the log.
#include "parameters/ImpWarn.h"

#include <QWidget>

class QAction;
class QPushButton;
class QToolBar;
class QTreeWidget;

namespace vo {

class TImpWarnForm : public QWidget, public TImpWarnLog {
public:
    explicit TImpWarnForm(QWidget* Parent = nullptr);
    ~TImpWarnForm() override;

    // Refills the list from the entries of the selected import.
    void UpdateAll() override;
    void ShowWindow() override;
    // "Save Warnings": SaveWarnings(true) of the import the list shows.
    void SaveWarningsExecute();

    // The image number of a list row (the shared image list), -1 without.
    static int RowImage(const QTreeWidget& List, int Row);

    QToolBar* ToolBar1;
    QAction* ToolButton1;
    QTreeWidget* ListView1;
    QWidget* Panel1;
    QPushButton* Button1;

protected:
    void showEvent(QShowEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    void PlaceButton();

    MyAnsiString FShown; // the drive whose import the list shows
};

// The program's window (nullptr until made).
TImpWarnForm* ImpWarnForm();
// Installs the window as the import log; it is made when ImportWarnings() is
// first asked for.
void InstallImpWarnForm();

} // namespace vo
