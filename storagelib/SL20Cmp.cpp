#include "storagelib/SL20Cmp.h"

#include <string>
#include <vector>

namespace vo {

TSLObject* TSLListCompData::GetFirstElement() {
    FNext = 0;
    return GetNextElement();
}

TSLObject* TSLListCompData::GetNextElement() {
    if (FNext >= FElements.size()) throw Exception("Internal error: no more objects on stack");
    return FElements[FNext++].Get();
}

TSLObject* TSLListCompData::GetElementAtIndex(int Index) {
    if (Index < 0 || static_cast<std::size_t>(Index) >= FElements.size())
        throw Exception("Internal error: index (" + std::to_string(Index) + ") is out of bounds (" +
                        std::to_string(FElements.size()) + ")");
    return FElements[static_cast<std::size_t>(Index)].Get();
}

TSLSizeLimits& SLSizeLimits() noexcept {
    static TSLSizeLimits limits;
    return limits;
}

void SLCheckCapacity(const char* ClassName, int64_t Value) {
    if (Value > SLSizeLimits().MaxCapacity)
        throw Exception(std::string(ClassName) + ".SetCapacity: capacity (" + std::to_string(Value) +
                        ") out of bounds");
}

void SLNestedTooDeeply() { throw Exception("composites nested too deeply"); }

namespace {
// Levels of destruction of composites in progress, and the references left
// to the outermost one (each held by the list).
constexpr int MaxReleaseDepth = 64;
thread_local int ReleaseDepth = 0;
thread_local std::vector<TSLObject*> DeferredReleases;
} // namespace

TSLReleaseGuard::TSLReleaseGuard() noexcept : FDefer(++ReleaseDepth > MaxReleaseDepth) {}

TSLReleaseGuard::~TSLReleaseGuard() {
    if (ReleaseDepth == 1) {
        // Each release may leave more.
        while (!DeferredReleases.empty()) {
            TSLObject* e = DeferredReleases.back();
            DeferredReleases.pop_back();
            e->Release();
        }
    }
    --ReleaseDepth;
}

void TSLReleaseGuard::Defer(TSLObject* Element) { DeferredReleases.push_back(Element); }

} // namespace vo
