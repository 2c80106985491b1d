#pragma once
// An array an item of the wizard copies from its definition file and keeps
// for itself. A value in the file may hold itself through a back reference;
// its copy then holds itself too, so the copy is emptied when the item lets
// it go (nothing else holds it: the wizard hands only names out of it on).
//
// GUI thread only.
#include "storagelib/RefObj.h"

namespace vo {

class TSLArray;

class TWizArrayCopy {
public:
    TWizArrayCopy() = default;
    TWizArrayCopy(const TWizArrayCopy&) = delete;
    TWizArrayCopy& operator=(const TWizArrayCopy&) = delete;
    ~TWizArrayCopy();
    // Takes Copy in place of the array held so far.
    TWizArrayCopy& operator=(TRef<TSLArray> Copy);

    TSLArray* Get() const noexcept { return FCopy.Get(); }
    TSLArray* operator->() const noexcept { return FCopy.Get(); }
    explicit operator bool() const noexcept { return Get() != nullptr; }
    // A further hold on the copy (for the length of a run over it).
    operator TRef<TSLArray>() const;

private:
    void Empty() noexcept;
    TRef<TSLArray> FCopy;
};

} // namespace vo
