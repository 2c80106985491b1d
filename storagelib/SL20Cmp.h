#pragma once
// Composites: values that hold other values, written in the text notation
// between square brackets after a one-letter type (A array, B block,
// D dictionary, P procedure, R record, S stack), and the element source
// through which the reader fills a new composite.
#include <cstdint>
#include <vector>

#include "storagelib/SL20Bas.h"
#include "storagelib/SL20Elm.h"

namespace vo {

// The elements the reader collected between a composite's brackets, in text
// order.
class TSLCompData : public TSLObject {
    VO_REFOBJ_CLASS(TSLCompData, TSLObject)
public:
    virtual int GetElementCount() = 0;
    // The first element; restarts the sequence there.
    virtual TSLObject* GetFirstElement() = 0;
    // The next element of the sequence (the first one right after the start).
    virtual TSLObject* GetNextElement() = 0;
    virtual TSLObject* GetElementAtIndex(int Index) = 0;

protected:
    TSLCompData() = default;
};

// An element source over a list of values held by it; builds composites from
// code the way the reader does.
class TSLListCompData : public TSLCompData {
    VO_REFOBJ_CLASS(TSLListCompData, TSLCompData)
public:
    TSLListCompData() = default;
    explicit TSLListCompData(TSLObjectList Elements) : FElements(std::move(Elements)) {}
    void Add(TSLObject* Obj) { FElements.emplace_back(Obj); }

    int GetElementCount() override { return static_cast<int>(FElements.size()); }
    TSLObject* GetFirstElement() override;
    TSLObject* GetNextElement() override;
    TSLObject* GetElementAtIndex(int Index) override;

private:
    TSLObjectList FElements;
    std::size_t FNext = 0;
};

class TSLComposite;

// A composite class as the reader keeps it: its letter and how to make an empty
// one.
struct TSLCompositeClass {
    const TClassInfo* Class;
    char CompositeType;
    TRef<TSLComposite> (*CreateEmptyComposite)();
};

class TSLComposite : public TSLObject {
    VO_REFOBJ_CLASS(TSLComposite, TSLObject)
public:
    // The composite's name (empty for an unnamed one).
    const MyAnsiString& GetIdent() const noexcept { return FNamed ? KeptIdent() : NoIdent(); }
    // Whether GetIdent is empty, asked without a call.
    bool IsUnnamed() const noexcept { return !FNamed; }
    void SetIdent(std::string_view Ident) {
        if (!Ident.empty() || FNamed) KeepIdent(Ident);
    }

    // An empty composite (count 0) of the receiver's class.
    virtual TRef<TSLComposite> CreateEmptyComposite() const = 0;
    // Fills a new composite from the reader's elements.
    virtual void InitComposite(TSLCompData* CompData) = 0;
    // Writes the contents (without the brackets).
    virtual void EncodeCompositeContent(TEncoderInterface& Encoder) = 0;
    // The letter of the receiver's class.
    virtual char AGetCompositeType() const = 0;

    // Lets the writer decide between a back reference and a full write.
    void Encode(TEncoderInterface& Encoder) override { Encoder.EncodeObject(this); }

protected:
    TSLComposite() = default;
    ~TSLComposite() override {
        if (FNamed) [[unlikely]]
            DropIdent();
    }

private:
    static const MyAnsiString& NoIdent() noexcept {
        static const MyAnsiString none;
        return none;
    }
    // Most composites are unnamed: the names are kept apart, in a table by
    // composite, so that a composite carries only the flag.
    const MyAnsiString& KeptIdent() const noexcept;
    void KeepIdent(std::string_view Ident);
    void DropIdent() noexcept;
    // (In the space after the object's header: costs no memory.)
    bool FNamed = false; // a name is kept for it (never an empty one)

public:
    // The writer's cache of this composite's back-reference number during one
    // write; no meaning otherwise. (Declared last: the small fields of the
    // concrete composites fill the space after it.)
    int32_t CompositeHandle = 0;
};

// Declares a concrete composite class: its letter (GetCompositeType, callable
// on the class), the instance's letter, the empty-composite constructor and
// the class record the reader registers.
#define VO_SL_COMPOSITE(Self, Letter) \
public: \
    static constexpr char GetCompositeType() noexcept { return Letter; } \
    char AGetCompositeType() const override { return Letter; } \
    ::vo::TRef<::vo::TSLComposite> CreateEmptyComposite() const override { \
        return ::vo::MakeRef<Self>(); \
    } \
    static const ::vo::TSLCompositeClass& CompositeClass() noexcept { \
        static const ::vo::TSLCompositeClass c{&Self::ClassInfo, Letter, \
                                               [] { return ::vo::TRef<::vo::TSLComposite>( \
                                                        ::vo::MakeRef<Self>()); }}; \
        return c; \
    } \
\
private:

// The most a script may ask for in one operation, so that a number too large
// for the platform is refused with an error instead of being cut to 32 bits
// or ending the program when its memory cannot be had. The program keeps the
// defaults; a fuzz target lowers them to its own memory limit.
struct TSLSizeLimits {
    // Entries a composite reserves room for (the platform's largest list).
    static constexpr int64_t MaxCapacityDefault = 134217727;
    int64_t MaxCapacity = MaxCapacityDefault;
    // Bytes of a string made to a given width (the largest 32-bit length).
    static constexpr int64_t MaxStringLengthDefault = 2147483647;
    int64_t MaxStringLength = MaxStringLengthDefault;
};
TSLSizeLimits& SLSizeLimits() noexcept;

// Refuses a capacity above the limit: "%s.SetCapacity: capacity (%d) out of
// bounds" with the class name (a negative one reserves nothing).
void SLCheckCapacity(const char* ClassName, int64_t Value);

// How deep composites may be nested where a value is copied, compared or
// written (as deep as the reader reads them): deeper ones are refused with
// "composites nested too deeply" before the walk could overflow the stack.
inline constexpr int32_t SLMaxNesting = 2000;
[[noreturn]] void SLNestedTooDeeply();

// The release of a composite's elements in its destructor. Destroying a value
// nested deeper than the stack could recurse through (a script can build one)
// is done in a loop: beyond a few levels the elements are left to the
// outermost destruction, which releases them after its own.
class TSLReleaseGuard {
public:
    TSLReleaseGuard() noexcept;
    ~TSLReleaseGuard();
    TSLReleaseGuard(const TSLReleaseGuard&) = delete;
    TSLReleaseGuard& operator=(const TSLReleaseGuard&) = delete;
    // Drops the element's reference now or leaves it to the outermost
    // destruction.
    void Drop(TRef<TSLObject>& Element) {
        if (!FDefer) {
            if (TSLObject* e = Element.Detach()) SLReleaseElement(e);
        } else if (Element) {
            Defer(Element.Detach());
        }
    }
    bool Defers() const noexcept { return FDefer; }

private:
    static void Defer(TSLObject* Element);
    bool FDefer;
};

} // namespace vo
