#include "storagelib/SL20Cmp.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vo {

namespace {
// The names of the named composites (composites may be read and freed on
// any thread). A name stays where it is until its composite is renamed or
// goes, so GetIdent can hand out a reference to it.
struct TIdentTable {
    std::mutex Lock;
    std::unordered_map<const TSLComposite*, MyAnsiString> Names;
};
TIdentTable& IdentTable() {
    static TIdentTable* t = new TIdentTable; // lives to the very end (objects may die at exit)
    return *t;
}
} // namespace

// The flag and the writer's handle fill the space after the object's header.
static_assert(sizeof(TSLComposite) == sizeof(TRefObj) + 8);

const MyAnsiString& TSLComposite::KeptIdent() const noexcept {
    TIdentTable& t = IdentTable();
    std::lock_guard lock(t.Lock);
    return t.Names.find(this)->second;
}

void TSLComposite::KeepIdent(std::string_view Ident) {
    TIdentTable& t = IdentTable();
    MyAnsiString old; // freed outside the lock
    std::lock_guard lock(t.Lock);
    if (Ident.empty()) {
        if (auto it = t.Names.find(this); it != t.Names.end()) {
            old = std::move(it->second);
            t.Names.erase(it);
        }
        FNamed = false;
    } else if (FNamed) {
        // (Ident may be the kept name itself, or a part of it.)
        t.Names.find(this)->second.assign(Ident.data(), Ident.size());
    } else {
        t.Names.emplace(this, MyAnsiString(Ident));
        FNamed = true;
    }
}

void TSLComposite::DropIdent() noexcept {
    TIdentTable& t = IdentTable();
    MyAnsiString old;
    std::lock_guard lock(t.Lock);
    if (auto it = t.Names.find(this); it != t.Names.end()) {
        old = std::move(it->second);
        t.Names.erase(it);
    }
    FNamed = false;
}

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
