/*
 * Carries out the rarer steps of reference counting: the last release, queueing in the autorelease
 * pool and the purge. Release comes here only at a count of 1 or 0. The pool holds plain pointers,
 * each standing for one counted reference that a purge gives back through Release.
 */
#include "storagelib/RefObj.h"

#include <exception>

#include "platform/Exception.h"

namespace vo {

namespace {
constexpr std::size_t PoolInitialCapacity = 2000;
}

TRefObjManager& RefObjManager() noexcept {
    static TRefObjManager manager;
    return manager;
}

void PurgeAutoReleasePool() { RefObjManager().PurgeAutoReleasePool(); }

void TRefObj::ReleaseLast() {
    // ReleaseAtZero throws, so neither the object nor the program-wide count is touched.
    if (FRefCount == 0) ReleaseAtZero();
    FRefCount = 0;
    TRefObjManager::DecrementRefCount();
    delete this;
}

void TRefObj::ReleaseAtZero() const {
    throw Exception(std::string(ClassName()) + ".Release: reference counter is zero");
}

void TRefObj::AutoRelease() {
    if (FRefCount == 0) throw Exception(std::string(ClassName()) + ".AutoRelease: reference counter is zero");
    RefObjManager().AutoReleaseObject(this);
}

void TRefObj::RetainAndAutoRelease() {
    // Gives the queued entry a reference of its own: a count of 0 becomes 1, and the purge may end
    // the object.
    Retain();
    RefObjManager().AutoReleaseObject(this);
}

void TRefObj::Destroy() {
    if (FRefCount != 0) throw Exception("Error using reference counting");
    delete this;
}

TRefObjManager::TRefObjManager() { AutoReleasePool.reserve(PoolInitialCapacity); }

void TRefObjManager::PurgeAutoReleasePool() {
    // Entries appended by destructors during the purge lie beyond n and wait for
    // the next purge. Index access: the list may grow (and move) meanwhile.
    const std::size_t n = AutoReleasePool.size();
    std::exception_ptr first;
    for (std::size_t i = 0; i < n; ++i) {
        try {
            AutoReleasePool[i]->Release();
        } catch (...) {
            // One failing release must not stop the others; the error is raised after the handled
            // entries are erased, so none is released twice.
            if (!first) first = std::current_exception();
        }
    }
    AutoReleasePool.erase(AutoReleasePool.begin(), AutoReleasePool.begin() + static_cast<std::ptrdiff_t>(n));
    if (first) std::rethrow_exception(first);
}

} // namespace vo
