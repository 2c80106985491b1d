// Reference counting, the autorelease pool and the handle that owners use.
#include "storagelib/AutoReleaseTask.h"
#include "storagelib/RefObj.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"

#include "tests/support/KernelFixtures.h"
#include "tests/storagelib/SLTestUtil.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vo {
namespace {

using test::ValueTest;

// Counts its own destruction.
class TProbe : public TRefObj {
    // Names the class and its base. Refusal texts begin with the class name, as in
    // "TProbe.Release: reference counter is zero".
    VO_REFOBJ_CLASS(TProbe, TRefObj)
public:
    explicit TProbe(int* Destroyed = nullptr) : FDestroyed(Destroyed) {}

protected:
    // Being protected, the destructor keeps tests from deleting a probe or placing it on the
    // stack; it ends through its reference count or Destroy.
    ~TProbe() override {
        if (FDestroyed) ++*FDestroyed;
    }

private:
    // Not owned: the counter has to outlive the probe, also one that is still waiting in the pool.
    int* FDestroyed;
};

// Queues a new probe from its destructor (a destructor that autoreleases).
class TQueuingProbe : public TRefObj {
    VO_REFOBJ_CLASS(TQueuingProbe, TRefObj)
public:
    explicit TQueuingProbe(int* Destroyed) : FDestroyed(Destroyed) {}

protected:
    // The counter goes to the new probe and is not raised here, so it moves only when that second
    // object dies.
    ~TQueuingProbe() override { NewRefObj<TProbe>(true, FDestroyed); }

private:
    int* FDestroyed;
};

// Its constructor never completes, so no usable object ever comes out of NewRefObj.
class TFailingProbe : public TRefObj {
    VO_REFOBJ_CLASS(TFailingProbe, TRefObj)
public:
    TFailingProbe() { throw std::runtime_error("constructor failed"); }
};

using RefObjTest = ValueTest;

// An autoreleased object starts with one reference, which belongs to the pool. Retain lifts kept
// to 2 and the purge takes it back to 1, while the other probe falls from 1 to 0 and dies.
TEST_F(RefObjTest, AutoreleasedObjectDiesAtThePurgeUnlessRetained) {
    int destroyed = 0;
    const int32_t before = RefObjManager().GetObjCount();
    TProbe* kept = NewRefObj<TProbe>(true, &destroyed);
    NewRefObj<TProbe>(true, &destroyed);
    EXPECT_EQ(kept->GetRefCount(), 1);
    EXPECT_EQ(RefObjManager().GetObjCount(), before + 2);
    // The exact count holds only if the pool was empty when the test began.
    EXPECT_EQ(RefObjManager().GetPoolCount(), 2u);
    kept->Retain();

    PurgeAutoReleasePool();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(kept->GetRefCount(), 1);
    EXPECT_EQ(RefObjManager().GetPoolCount(), 0u);
    kept->Release();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(RefObjManager().GetObjCount(), before);
}

TEST_F(RefObjTest, ValueStoredInADictionarySurvivesThePurgeAndDiesWithTheDictionary) {
    TRef<TSLDictionary> dict = MakeRef<TSLDictionary>();
    TSLLongint* value = NewRefObj<TSLLongint>(true, 5);
    // The dictionary takes its own reference, making 2; the purge removes the pool's and leaves 1.
    dict->AddObject("Count", value);
    PurgeAutoReleasePool();
    EXPECT_EQ(value->GetRefCount(), 1);
    const int32_t objects = RefObjManager().GetObjCount();
    // This drops the last reference, so the value is freed at once, without waiting for a purge.
    dict->RemoveObject("Count");
    EXPECT_EQ(RefObjManager().GetObjCount(), objects - 1);
}

TEST_F(RefObjTest, RetainAndAutoReleaseKeepsTheObjectUntilThePurge) {
    TRef<TSLString> s = MakeRef<TSLString>("x");
    // Adds a reference and queues its release in one step, so the count is 2 now and 1 after the
    // purge.
    s->RetainAndAutoRelease();
    EXPECT_EQ(s->GetRefCount(), 2);
    EXPECT_EQ(RefObjManager().GetPoolCount(), 1u);
    PurgeAutoReleasePool();
    EXPECT_EQ(s->GetRefCount(), 1);
}

TEST_F(RefObjTest, ObjectQueuedTwiceIsReleasedTwiceByOnePurge) {
    int destroyed = 0;
    // With false the object is not queued and starts at zero references; three retains make 3, and
    // two queued releases bring it to 1.
    TProbe* p = NewRefObj<TProbe>(false, &destroyed);
    p->Retain();
    p->Retain();
    p->Retain();
    p->AutoRelease();
    p->AutoRelease();
    PurgeAutoReleasePool();
    EXPECT_EQ(p->GetRefCount(), 1);
    EXPECT_EQ(destroyed, 0);
    p->Release();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(RefObjTest, RefusalsRaiseTheirTextsAndChangeNothing) {
    int destroyed = 0;
    TProbe* p = NewRefObj<TProbe>(false, &destroyed);
    const int32_t refs = RefObjManager().GetRefCount();
    // The object stays alive at count zero, which is why p can still be used after each refusal.
    EXPECT_THROW_MSG(p->Release(), Exception, "TProbe.Release: reference counter is zero");
    EXPECT_THROW_MSG(p->AutoRelease(), Exception, "TProbe.AutoRelease: reference counter is zero");
    EXPECT_EQ(p->GetRefCount(), 0);
    EXPECT_EQ(RefObjManager().GetRefCount(), refs);
    EXPECT_EQ(RefObjManager().GetPoolCount(), 0u);

    p->Retain();
    p->Retain();
    // Destroy refuses while there are two references, since their holders would be left with
    // dangling pointers.
    EXPECT_THROW_MSG(p->Destroy(), Exception, "Error using reference counting");
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(p->GetRefCount(), 2);
    p->Release();
    p->Release();
    EXPECT_EQ(destroyed, 1);

    // An object nobody retained may be destroyed directly.
    NewRefObj<TProbe>(false, &destroyed)->Destroy();
    EXPECT_EQ(destroyed, 2);
}

TEST_F(RefObjTest, ObjectsQueuedByDestructorsDuringAPurgeWaitForTheNextPurge) {
    int destroyed = 0;
    // A purge handles only what was queued before it began. The first one destroys the queuing
    // probe, whose destructor queues a TProbe; the second destroys that one, so the counter goes
    // from 0 to 1 only then.
    NewRefObj<TQueuingProbe>(true, &destroyed);
    PurgeAutoReleasePool();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(RefObjManager().GetPoolCount(), 1u);
    PurgeAutoReleasePool();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(RefObjTest, FailingConstructorLeavesNothingQueuedOrCounted) {
    const int32_t objects = RefObjManager().GetObjCount();
    // The object must not be in the pool when its constructor throws, or the next purge would
    // release memory that is already gone.
    EXPECT_THROW(NewRefObj<TFailingProbe>(true), std::runtime_error);
    EXPECT_EQ(RefObjManager().GetPoolCount(), 0u);
    EXPECT_EQ(RefObjManager().GetObjCount(), objects);
}

TEST_F(RefObjTest, PoolKeepsItsRoomBetweenPurges) {
    EXPECT_GE(RefObjManager().GetPoolCapacity(), 2000u);
    for (int i = 0; i < 5000; ++i) NewRefObj<TSLLongint>(true, i);
    const std::size_t grown = RefObjManager().GetPoolCapacity();
    // All 5000 objects wait in the pool at once, so it has to grow past its initial room if that
    // is smaller.
    EXPECT_GE(grown, 5000u);
    PurgeAutoReleasePool();
    // The purge empties the pool but keeps the grown room, so the next round of that size need not
    // allocate it again.
    EXPECT_EQ(RefObjManager().GetPoolCapacity(), grown);
}

TEST_F(RefObjTest, HandleHoldsExactlyOneReference) {
    int destroyed = 0;
    TRef<TProbe> a = MakeRef<TProbe>(&destroyed);
    EXPECT_EQ(a->GetRefCount(), 1);
    {
        TRef<TProbe> b = a;
        EXPECT_EQ(a->GetRefCount(), 2);
        // Moving hands over b's reference and leaves b empty; the count stays at 2, held by a and
        // c.
        TRef<TProbe> c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(a->GetRefCount(), 2);
        TRef<TProbe>& same = c;
        c = same; // self-assignment keeps the reference
        EXPECT_EQ(a->GetRefCount(), 2);
    }
    // Leaving the block releases c's reference; b, emptied by the move, has none to give back.
    EXPECT_EQ(a->GetRefCount(), 1);
    TRef<TRefObj> base = a; // converts to a handle of a base class
    EXPECT_EQ(a->GetRefCount(), 2);
    base.Reset();
    // Detach empties the handle without releasing, so the one reference now belongs to the raw
    // pointer and has to be adopted or released by hand.
    TProbe* raw = a.Detach();
    EXPECT_EQ(raw->GetRefCount(), 1);
    // Adopt takes over that reference without retaining. A handle that retained would make the
    // count 2, and the object would never be freed.
    TRef<TProbe> adopted = TRef<TProbe>::Adopt(raw);
    EXPECT_EQ(raw->GetRefCount(), 1);
    // Assigning null releases the last reference, which destroys the probe at once.
    adopted = nullptr;
    EXPECT_EQ(destroyed, 1);
}

TEST_F(RefObjTest, ClassInformationNamesTheClassAndItsAncestors) {
    TRef<TSLLongint> v = MakeRef<TSLLongint>(1);
    EXPECT_STREQ(v->ClassName(), "TSLLongint");
    EXPECT_TRUE(v->InheritsFrom(TSLNumber::ClassInfo));
    EXPECT_TRUE(v->InheritsFrom(TRefObj::ClassInfo));
    // TSLDouble is no ancestor of TSLLongint, so the check follows the chain of base classes and
    // not mere kinship.
    EXPECT_FALSE(v->InheritsFrom(TSLDouble::ClassInfo));
}

class AutoReleaseTaskTest : public test::MainSchedulerFixture {};

TEST_F(AutoReleaseTaskTest, PurgesThePoolPeriodicallyOnTheMainScheduler) {
    // Starts from an empty pool, so the first purge by the task deals only with what this test
    // queues.
    PurgeAutoReleasePool();
    TAutoReleaseTask task(20);
    EXPECT_EQ(task.Caption(), "AutoReleaseTask");
    EXPECT_EQ(TAutoReleaseTask().Interval(), 1000);
    int destroyed = 0;
    task.Start();
    NewRefObj<TProbe>(true, &destroyed);
    // Nothing here purges by hand, so the counter can rise only through the task while RunUntil
    // waits.
    ASSERT_TRUE(RunUntil([&] { return destroyed == 1; }));
    // A second probe, queued after the first purge, shows that the task repeats.
    NewRefObj<TProbe>(true, &destroyed);
    ASSERT_TRUE(RunUntil([&] { return destroyed == 2; }));
    // Only a lower bound is checked, since the task may also run while the pool is empty.
    EXPECT_GE(task.PurgeCount(), 2u);
    task.Kill();
}

} // namespace
} // namespace vo
