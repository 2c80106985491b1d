// 10,000 log lines written into a LogMemo window (each repainted at once, as
// "Log" does), next to the same lines appended to a bare text widget with a
// repaint each. Offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>

#include <string>

#include "scripting/gui/ScrLog.h"
#include "tests/support/BenchReport.h"

namespace {

// Times the script log window against a plain Qt text widget and reports the ratio of the two.
// Both loops call App() first, because widgets need a QApplication; it is created once and never
// deleted.
QApplication& App() {
    static int argc = 1;
    // Static because QApplication keeps referring to argc and argv for as long as it lives.
    static char arg0[] = "bench";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

constexpr int Lines = 10000;

void LogMemoLines(benchmark::State& State) {
    App();
    for (auto _ : State) {
        // Window creation and showing are timed too, in both loops alike.
        vo::TScrLogForm form;
        form.show();
        for (int i = 0; i < Lines; ++i) form.Log("line " + std::to_string(i) + " of the script's output");
    }
    State.SetItemsProcessed(State.iterations() * Lines);
}
BENCHMARK(LogMemoLines)->Unit(benchmark::kMillisecond);

void BareTextWidgetLines(benchmark::State& State) {
    App();
    for (auto _ : State) {
        QPlainTextEdit edit;
        edit.setReadOnly(true);
        edit.resize(528, 295);
        edit.show();
        for (int i = 0; i < Lines; ++i) {
            edit.appendPlainText(QString::fromStdString("line " + std::to_string(i) + " of the script's output"));
            // repaint() draws at once; update() would merge many lines into one paint and make the
            // comparison unfair.
            edit.viewport()->repaint();
        }
    }
    State.SetItemsProcessed(State.iterations() * Lines);
}
BENCHMARK(BareTextWidgetLines)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The two names must match the functions registered above.
    return vo::test::RunWithRatios(argc, argv,
                                   {{"10,000 lines into the script log window", "LogMemoLines", "BareTextWidgetLines",
                                     "bare text widget", "<= 2"}});
}
