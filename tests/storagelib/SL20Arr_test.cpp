// Arrays, stacks, blocks and procedures.
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Stk.h"

#include "tests/storagelib/SLTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vo {
namespace {

using test::V;
using test::ValueTest;
using test::VAs;
using test::W;

using ArrayTest = ValueTest;

// Runs each row of the table on its own: Start is parsed into a fresh array, Op gets that array
// and a fresh string 'x', and the array's printed form is compared with Result. Rows with an Error
// are compared too, which proves that a refused call leaves the array as it was.
TEST_F(ArrayTest, IndexOperationsFollowTheBoundsAndTexts) {
    struct Case {
        const char* Start;
        std::function<void(TSLArray&, TSLObject* X)> Op;
        const char* Result; // the array afterwards
        const char* Error; // nullptr: no error
    };
    // SetObjAtIndex and InsObjAtIndex accept an index equal to the count and then append, while
    // GetObjAtIndex and DelObjAtIndex refuse it. MoveObject takes its target as the position in
    // the finished array: moving 0 to 2 in 0 1 2 3 gives 1 2 0 3. Growing with SetCount fills with
    // nil, printed as @0, and Pack drops the nils. The block row shows that the message carries
    // the class name of the actual object.
    const Case cases[] = {
        {"[A 1 2 ]", [](TSLArray& a, TSLObject* x) { a.SetObjAtIndex(2, x); }, "[A 1 2 'x' ]", nullptr},
        {"[A 1 2 ]", [](TSLArray& a, TSLObject* x) { a.SetObjAtIndex(0, x); }, "[A 'x' 2 ]", nullptr},
        {"[A 1 2 ]", [](TSLArray& a, TSLObject* x) { a.SetObjAtIndex(3, x); }, "[A 1 2 ]",
         "TSLArray.SetObjAtIndex: index (3) out of bounds (2)"},
        {"[A 1 2 ]", [](TSLArray& a, TSLObject* x) { a.SetObjAtIndex(-1, x); }, "[A 1 2 ]",
         "TSLArray.SetObjAtIndex: index (-1) out of bounds (2)"},
        {"[A 1 2 ]", [](TSLArray& a, TSLObject* x) { a.InsObjAtIndex(0, x); }, "[A 'x' 1 2 ]", nullptr},
        {"[A 1 2 ]", [](TSLArray& a, TSLObject* x) { a.InsObjAtIndex(2, x); }, "[A 1 2 'x' ]", nullptr},
        {"[A 1 2 ]", [](TSLArray& a, TSLObject* x) { a.InsObjAtIndex(3, x); }, "[A 1 2 ]",
         "TSLArray.InsObjAtIndex: index (3) out of bounds (2)"},
        {"[A 1 2 ]", [](TSLArray& a, TSLObject*) { a.DelObjAtIndex(0); }, "[A 2 ]", nullptr},
        {"[A 1 2 ]", [](TSLArray& a, TSLObject*) { a.DelObjAtIndex(2); }, "[A 1 2 ]",
         "TSLArray.DelObjAtIndex: index (2) out of bounds (2)"},
        {"[A 1 2 ]", [](TSLArray& a, TSLObject*) { a.GetObjAtIndex(2); }, "[A 1 2 ]",
         "TSLArray.ObjectAtIndex: no object to fetch at index 2"},
        {"[A 1 2 ]", [](TSLArray& a, TSLObject* x) { a.AddObject(x); }, "[A 1 2 'x' ]", nullptr},
        {"[A ]", [](TSLArray& a, TSLObject*) { a.SetCount(5); }, "[A @0 @0 @0 @0 @0 ]", nullptr},
        {"[A 1 2 3 ]", [](TSLArray& a, TSLObject*) { a.SetCount(1); }, "[A 1 ]", nullptr},
        {"[A 1 2 3 ]", [](TSLArray& a, TSLObject*) { a.SetCount(-1); }, "[A 1 2 3 ]",
         "TSLArray.SetCount: count (-1) out of bounds"},
        {"[A 0 1 2 3 ]", [](TSLArray& a, TSLObject*) { a.MoveObject(0, 2); }, "[A 1 2 0 3 ]", nullptr},
        {"[A 0 1 2 3 ]", [](TSLArray& a, TSLObject*) { a.MoveObject(3, 1); }, "[A 0 3 1 2 ]", nullptr},
        {"[A 0 1 2 3 ]", [](TSLArray& a, TSLObject*) { a.MoveObject(2, 2); }, "[A 0 1 2 3 ]", nullptr},
        {"[A 0 1 2 3 ]", [](TSLArray& a, TSLObject*) { a.MoveObject(1, 4); }, "[A 0 1 2 3 ]",
         "TSLArray.MoveObject: Index out of bounds (Elements: 4 FromIndex: 1 ToIndex: 4)"},
        {"[A @0 1 @0 @0 2 @0 ]", [](TSLArray& a, TSLObject*) { a.Pack(); }, "[A 1 2 ]", nullptr},
        {"[A 1 [A 2 ] ]", [](TSLArray& a, TSLObject*) { a.Clear(); }, "[A ]", nullptr},
        {"[B 1 ]", [](TSLArray& a, TSLObject* x) { a.SetObjAtIndex(5, x); }, "[B 1 ]",
         "TSLBlock.SetObjAtIndex: index (5) out of bounds (1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Start) + " -> " + c.Result);
        TRef<TSLArray> a = VAs<TSLArray>(c.Start);
        TRef<TSLString> x = MakeRef<TSLString>("x");
        if (c.Error) {
            EXPECT_THROW_MSG(c.Op(*a, x.Get()), Exception, c.Error);
        } else {
            c.Op(*a, x.Get());
        }
        EXPECT_EQ(W(a), c.Result);
    }
}

// Follows the reference count of one value through adding, replacing and shrinking. The array
// holds one reference per slot, so a value stored twice is counted twice.
TEST_F(ArrayTest, ElementsAreRetainedAndReleasedAfterTheyLeave) {
    TRef<TSLArray> a = MakeRef<TSLArray>();
    TRef<TSLLongint> v = MakeRef<TSLLongint>(1);
    a->AddObject(v.Get());
    a->AddObject(v.Get());
    // One reference from v itself and one from each of the two slots.
    EXPECT_EQ(v->GetRefCount(), 3);
    EXPECT_EQ(a->GetIndexOfObj(v.Get()), 0);
    EXPECT_EQ(a->GetIndexOfObj(MakeRef<TSLLongint>(1).Get()), -1); // identity, not equality
    a->SetObjAtIndex(0, v.Get()); // replacing by itself keeps it alive
    EXPECT_EQ(v->GetRefCount(), 3);
    // The slot stays and becomes nil; only its reference goes, leaving v and slot 1.
    a->SetObjAtIndex(0, nullptr);
    EXPECT_EQ(v->GetRefCount(), 2);
    a->SetCount(0);
    EXPECT_EQ(v->GetRefCount(), 1);

    // A value held only by the array, replaced by one of its own elements.
    a->AddObject(MakeRef<TSLArray>().Get());
    // The temporary string reference ends with this statement, so the inner array is the only
    // owner of 'deep'.
    static_cast<TSLArray*>(a->GetObjAtIndex(0))->AddObject(MakeRef<TSLString>("deep").Get());
    // The new element is a raw pointer to something only the old element keeps alive.
    // SetObjAtIndex must retain the new value before it releases the old one, or 'deep' would be
    // destroyed before it is stored.
    a->SetObjAtIndex(0, static_cast<TSLArray*>(a->GetObjAtIndex(0))->GetObjAtIndex(0));
    EXPECT_EQ(W(a), "[A 'deep' ]");
    a->SetCapacity(100);
    // The capacity is only a lower bound, so the array may reserve more than was asked for.
    EXPECT_GE(a->GetCapacity(), 100);
}

TEST_F(ArrayTest, CompositeNamesAreSetChangedAndCleared) {
    TRef<TSLArray> a = MakeRef<TSLArray>();
    TRef<TSLArray> b = MakeRef<TSLArray>();
    EXPECT_TRUE(a->IsUnnamed());
    EXPECT_EQ(a->GetIdent(), "");
    a->SetIdent("first");
    b->SetIdent("other");
    EXPECT_FALSE(a->IsUnnamed());
    EXPECT_EQ(a->GetIdent(), "first");
    a->SetIdent("a much longer name than the first one");
    EXPECT_EQ(a->GetIdent(), "a much longer name than the first one");
    // A part of its own name.
    a->SetIdent(std::string_view(a->GetIdent()).substr(2, 4));
    // Counting from 0, substr(2, 4) skips "a " and takes the next four characters.
    EXPECT_EQ(a->GetIdent(), "much");
    EXPECT_EQ(W(a), "[A:much ]");
    EXPECT_EQ(static_cast<TSLArray*>(a->CopyRef().Get())->GetIdent(), "much");
    a->SetIdent("");
    EXPECT_TRUE(a->IsUnnamed());
    EXPECT_EQ(a->GetIdent(), "");
    EXPECT_EQ(W(a), "[A ]");
    // Clearing the name of a composite that has none must be harmless.
    a->SetIdent("");
    EXPECT_TRUE(a->IsUnnamed());
    EXPECT_EQ(b->GetIdent(), "other");
    // A new composite where a named one was is unnamed.
    b.Reset();
    // b still had its name when it was released, so a name kept under the object's address would
    // show up here.
    EXPECT_TRUE(MakeRef<TSLArray>()->IsUnnamed());
}

// CopyArray gives a plain, non-executable array whatever the source class, but keeps the name and
// the elements.
TEST_F(ArrayTest, CopiesOfBlocksAndProceduresArePlainArrays) {
    for (const char* text : {"[A:n 1 [A 2 ] @0 ]", "[B:n 1 [A 2 ] @0 ]", "[P:n [A /a ] a [A /a ] ]"}) {
        SCOPED_TRACE(text);
        TRef<TSLArray> a = VAs<TSLArray>(text);
        // Procedures derive from TSLBlock, so this covers them as well. A plain array must be left
        // out because its SetExecutable throws.
        if (dynamic_cast<TSLBlock*>(a.Get())) a->SetExecutable(true);
        TSLArray* copy = a->CopyArray();
        EXPECT_STREQ(copy->ClassName(), "TSLArray");
        EXPECT_FALSE(copy->GetExecutable());
        EXPECT_EQ(copy->GetIdent(), "n");
        // Skips the bracket and the type letter, the only part that may differ: "[B:n 1 ..." and
        // "[A:n 1 ..." both become ":n 1 ...".
        EXPECT_EQ(W(copy).substr(2), W(a).substr(2));
        EXPECT_TRUE(copy->IsEqual(a.Get()));
        // Equality depends on the side it is asked from: the copy accepts the block, but the block
        // does not accept the copy.
        EXPECT_EQ(a->IsEqual(copy), text[1] == 'A'); // a block is not equal to an array
    }
}

TEST_F(ArrayTest, BlocksAndProceduresAreNotExecutableUntilSet) {
    TRef<TSLBlock> b = VAs<TSLBlock>("[B 1 add ]");
    TRef<TSLProcedure> p = VAs<TSLProcedure>("[P [A /x ] x [A /x ] ]");
    EXPECT_FALSE(b->GetExecutable());
    EXPECT_FALSE(p->GetExecutable());
    EXPECT_FALSE(MakeRef<TSLBlock>()->GetExecutable());
    b->SetExecutable(true);
    p->SetExecutable(true);
    EXPECT_TRUE(b->GetExecutable());
    EXPECT_TRUE(p->GetExecutable());
    EXPECT_EQ(b->AGetCompositeType(), 'B');
    EXPECT_EQ(p->AGetCompositeType(), 'P');
    EXPECT_TRUE(p->InheritsFrom(TSLBlock::ClassInfo));
    TRef<TSLArray> a = VAs<TSLArray>("[A ]");
    EXPECT_THROW_MSG(a->SetExecutable(true), Exception, "TSLArray.SetExecutable: method not implemented");
}

// Execute does not run the elements here; it pushes a frame that refers to the block. The
// procedure was executed last, so its frame is at index 0.
TEST_F(ArrayTest, ExecutingABlockOrProcedurePushesItsFrame) {
    TRef<test::TTestContext> context = MakeRef<test::TTestContext>();
    TRef<TSLBlock> b = VAs<TSLBlock>("[B 1 ]");
    TRef<TSLProcedure> p = VAs<TSLProcedure>("[P [A ] [A ] ]");
    b->Execute(context.Get());
    p->Execute(context.Get());
    TSLStack* exec = context->Execution.Stack.Get();
    ASSERT_EQ(exec->GetCount(), 2);
    auto* top = dynamic_cast<test::TTestFrame*>(exec->GetObjAtIndex(0));
    auto* below = dynamic_cast<test::TTestFrame*>(exec->GetObjAtIndex(1));
    ASSERT_TRUE(top && below);
    EXPECT_EQ(top->Block.Get(), p.Get());
    EXPECT_TRUE(top->IsProcedure);
    EXPECT_EQ(below->Block.Get(), b.Get());
    EXPECT_FALSE(below->IsProcedure);
    EXPECT_EQ(top->GetRefCount(), 1); // owned by the execution stack
}

using StackTest = ValueTest;

// Index 0 is the top, and inserting at index i places the object directly beneath element i, so it
// ends up at i + 1. SetObjAtIndex at the count and AddObject both extend the bottom; only Push
// adds on top.
TEST_F(StackTest, IndexZeroIsTheTopAndInsertionGoesBeneath) {
    TRef<TSLStack> s = MakeRef<TSLStack>();
    TRef<TSLString> a = MakeRef<TSLString>("a"), b = MakeRef<TSLString>("b"), c = MakeRef<TSLString>("c");
    s->Push(a.Get());
    s->Push(b.Get());
    s->Push(c.Get());
    EXPECT_EQ(s->GetObjAtIndex(0), c.Get());
    EXPECT_EQ(s->GetObjAtIndex(2), a.Get());
    EXPECT_EQ(s->GetIndexOfObj(a.Get()), 2);
    EXPECT_EQ(s->GetIndexOfObj(MakeRef<TSLString>("z").Get()), -1);
    s->InsObjAtIndex(1, c.Get()); // the exch pattern: c beneath b
    EXPECT_EQ(W(s), "[S 'c' 'b' 'c' 'a' ]");
    s->Pop(false);
    EXPECT_EQ(W(s), "[S 'b' 'c' 'a' ]");
    s->InsObjAtIndex(0, a.Get()); // under the top, not on top
    EXPECT_EQ(W(s), "[S 'b' 'a' 'c' 'a' ]");
    s->SetObjAtIndex(s->GetCount(), b.Get()); // at the bottom
    s->AddObject(c.Get()); // also at the bottom
    EXPECT_EQ(W(s), "[S 'b' 'a' 'c' 'a' 'b' 'c' ]");
    s->SetObjAtIndex(0, c.Get());
    s->DelObjAtIndex(5);
    EXPECT_EQ(W(s), "[S 'c' 'a' 'c' 'a' 'b' ]");
    EXPECT_THROW_MSG(s->SetObjAtIndex(6, a.Get()), Exception, "TSLStack.SetObjAtIndex: index (6) out of bounds (5)");
    EXPECT_THROW_MSG(s->SetObjAtIndex(-1, a.Get()), Exception, "TSLStack.SetObjAtIndex: index (-1) out of bounds (5)");
    // The message shows the index after conversion to bottom-up order: 5 elements - 1 - 5 = -1.
    // The SetObjAtIndex messages above give the caller's own index.
    EXPECT_THROW_MSG(s->GetObjAtIndex(5), Exception, "TSLStack.ObjectAtIndex: no object to fetch at index -1");
    s->SetCount(7); // nil elements at the bottom
    EXPECT_EQ(W(s), "[S 'c' 'a' 'c' 'a' 'b' @0 @0 ]");
    s->SetCount(2); // removed from the bottom
    EXPECT_EQ(W(s), "[S 'c' 'a' ]");
}

// Pop(true) takes the value off the stack but leaves one reference pending until
// PurgeAutoReleasePool, so the raw pointer is valid only up to that call.
TEST_F(StackTest, PopWithResultKeepsTheValueAliveUntilThePurge) {
    TRef<TSLStack> s = MakeRef<TSLStack>();
    s->PushString("only on the stack");
    TSLObject* top = s->Pop(true);
    EXPECT_EQ(s->GetCount(), 0);
    EXPECT_EQ(top->GetRefCount(), 1);
    EXPECT_EQ(static_cast<TSLString*>(top)->GetStringValue(), "only on the stack");
    // Taken after the pop and before the purge, so the difference of one is the popped string
    // being destroyed.
    const int32_t objects = RefObjManager().GetObjCount();
    PurgeAutoReleasePool();
    EXPECT_EQ(RefObjManager().GetObjCount(), objects - 1);

    s->PushLongint(1);
    // Without a result the value is simply dropped and nullptr comes back.
    EXPECT_EQ(s->Pop(false), nullptr);
    // On an empty stack Pop(true) fails while fetching the top, Pop(false) while deleting it,
    // hence the two different messages.
    EXPECT_THROW_MSG(s->Pop(true), Exception, "TSLStack.ObjectAtIndex: no object to fetch at index -1");
    EXPECT_THROW_MSG(s->Pop(false), Exception, "TSLStack.DelObjAtIndex: index (-1) out of bounds (0)");
}

TEST_F(StackTest, TypedPushAndPop) {
    TRef<TSLStack> s = MakeRef<TSLStack>();
    s->PushLongint(-5);
    s->PushDouble(2.75); // keeps its fraction
    s->PushString("s");
    EXPECT_EQ(W(s), "[S 's' 2.75r -5 ]");
    // The string on top is not converted. The type is checked before anything is removed, so a
    // caller can still pop it with the right method.
    EXPECT_THROW_MSG(s->PopLongint(), EInvalidCast, "Invalid class typecast");
    EXPECT_EQ(s->GetCount(), 3); // nothing popped
    EXPECT_EQ(s->PopString(), "s");
    // A real on top is refused as well, not rounded to an integer.
    EXPECT_THROW(s->PopLongint(), EInvalidCast);
    EXPECT_EQ(s->PopDouble(), 2.75);
    EXPECT_EQ(s->PopLongint(), -5);
    // All three values are gone by now, so this is the empty stack and not a wrong type.
    EXPECT_THROW(s->PopString(), Exception);
}

// The first value in the text is the top of the stack, and printing uses the same order, so text
// and stack survive a round trip.
TEST_F(StackTest, ReadFromTopDownAndCopiedInTheSameOrder) {
    TRef<TSLStack> s = VAs<TSLStack>("[S 1 2 3 ]");
    EXPECT_EQ(s->GetIntAtIndex(0), 1);
    EXPECT_EQ(W(s), "[S 1 2 3 ]");
    TSLObject* copy = s->CopyObject();
    // Unlike CopyArray on a block, CopyObject keeps the stack's class.
    EXPECT_STREQ(copy->ClassName(), "TSLStack");
    EXPECT_EQ(W(copy), "[S 1 2 3 ]");
    EXPECT_TRUE(copy->IsEqual(s.Get()));
    // Pushing on the copy must not reach the source, so the two cannot share their list of
    // elements.
    static_cast<TSLStack*>(copy)->Push(MakeRef<TSLLongint>(0).Get());
    EXPECT_EQ(W(s), "[S 1 2 3 ]");
}

} // namespace
} // namespace vo
