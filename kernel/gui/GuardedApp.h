#pragma once
// The program's application object: the last net under every event
// handler. Handlers catch what the model throws and show it themselves; an
// exception one of them lets through anyway is shown here as an error box
// (and written to the error stream) instead of ending the program with the
// user's unsaved work.
#include <QApplication>

namespace vo {

class TGuardedApplication : public QApplication {
public:
    TGuardedApplication(int& Argc, char** Argv);

    bool notify(QObject* Receiver, QEvent* Event) override;
};

} // namespace vo
