/*
 * Holds one process-wide pointer without owning it: setting another deletes nothing.
 */
#include "curves/psProfMan.h"

namespace vo {

namespace {
TProfileManager* GManager = nullptr;
} // namespace

TProfileManager* ProfileManager() noexcept { return GManager; }
void SetProfileManager(TProfileManager* Manager) noexcept { GManager = Manager; }

} // namespace vo
