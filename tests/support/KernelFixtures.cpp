/*
 * Installs the main scheduler around each test, and swaps in a debug manager that keeps its trace
 * lines while a CapturedTrace lives.
 */
#include "tests/support/KernelFixtures.h"

namespace vo::test {

void MainSchedulerFixture::SetUp() {
    // MainLoop is virtual, so a derived fixture's loop is picked up here.
    Scheduler = &MxCreateMainScheduler(MainLoop());
}

void MainSchedulerFixture::TearDown() {
    MxFreeMainScheduler();
    Scheduler = nullptr;
}

CapturedTrace::CapturedTrace() : FPrevious(DebugManager()) {
    FManager.SetDebugMemo(&FSink);
    FManager.SetDebugingEnabled(true);
    SetDebugManager(&FManager);
}

CapturedTrace::~CapturedTrace() {
    // Restoring the previous manager lets captures nest when they end in reverse order.
    SetDebugManager(FPrevious);
    FManager.SetDebugMemo(nullptr);
}

std::vector<std::string> CapturedTrace::Lines() {
    // Draining empties the sink, so FKept gathers the lines and later calls still return earlier
    // ones.
    for (auto& l : FSink.Drain())
        FKept.push_back(std::move(l));
    return FKept;
}

bool CapturedTrace::Contains(const std::string& Part) {
    for (const auto& l : Lines())
        if (l.find(Part) != std::string::npos)
            return true;
    return false;
}

} // namespace vo::test
