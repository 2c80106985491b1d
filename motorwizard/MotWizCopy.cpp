/*
 * Holds one counted array and breaks its reference cycles before letting it go, on assignment as
 * well as on destruction.
 */
#include "motorwizard/MotWizCopy.h"

#include <utility>

#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dec.h"

namespace vo {

TWizArrayCopy::~TWizArrayCopy() { Empty(); }

TWizArrayCopy& TWizArrayCopy::operator=(TRef<TSLArray> Copy) {
    Empty();
    FCopy = std::move(Copy);
    return *this;
}

TWizArrayCopy::operator TRef<TSLArray>() const { return FCopy; }

void TWizArrayCopy::Empty() noexcept {
    if (FCopy) SLBreakReferenceCycles(FCopy.Get());
}

} // namespace vo
