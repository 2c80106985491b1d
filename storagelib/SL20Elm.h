#pragma once
// Scalar values: 64-bit integers, doubles, 8-bit strings, booleans and
// identifiers, the text conversions they share, the compact text of both.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "storagelib/SL20Bas.h"
#include "storagelib/SL20Pool.h"

namespace vo {

// Integer text: optional leading blanks, an optional sign, then decimal digits
// or a hexadecimal number after "$", "x", "X", "0x" or "0X" (the 64-bit pattern
// of at most 16 significant digits, negated after "-"). Nothing may follow.
// Raises EConvertError "'<text>' is not a valid integer value".
int64_t SLStrToInt64(std::string_view Text);
// Real text: optional blanks, optional sign, digits with an optional "." and
// fraction, optional exponent, optional trailing blanks; "." is always the
// decimal separator. Raises EConvertError "'<text>' is not a valid floating
// point value".
double SLStrToFloat(std::string_view Text);
// General notation with 15 significant digits (1E20, 1.5E-7, 0.0001, 123.456);
// NaN and the infinities as NAN, INF and -INF.
MyAnsiString SLFloatToStrGeneral(double Value);
// A picture format ("0", "#", ".", ",", "E+00", quoted literals, sections
// separated by ";") with "." as the decimal separator.
MyAnsiString SLFormatFloat(std::string_view Format, double Value);
// The conversion text of a double: the program-wide float format string when
// one is set, else the general notation.
MyAnsiString SLFloatToStr(double Value);

class TSLNumber : public TSLObject {
    VO_REFOBJ_CLASS(TSLNumber, TSLObject)
public:
    virtual int64_t GetLongintValue() const = 0;
    virtual void SetLongintValue(int64_t Value) = 0;
    virtual double GetDoubleValue() const = 0;
    virtual void SetDoubleValue(double Value) = 0;
    virtual MyAnsiString GetStringValue() const = 0;
    virtual void SetStringValue(std::string_view Value) = 0;
    virtual bool GetBooleanValue() const = 0;
    virtual void SetBooleanValue(bool Value) = 0;

    // The program-wide picture format of double-to-text conversions; empty (the
    // general notation) unless somebody sets one.
    static const MyAnsiString& GetFloatFormatString();
    static void SetFloatFormatString(const MyAnsiString& Format);

protected:
    TSLNumber() = default;
};

class TSLLongint final : public TSLNumber {
    VO_REFOBJ_CLASS(TSLLongint, TSLNumber)
    VO_SL_POOLED
public:
    explicit TSLLongint(int64_t Value = 0) noexcept : FLongintValue(Value) { FTraits |= slLongint; }

    int64_t GetLongintValue() const override { return FLongintValue; }
    void SetLongintValue(int64_t Value) override { FLongintValue = Value; }
    double GetDoubleValue() const override { return static_cast<double>(FLongintValue); }
    // Rounds to the nearest integer, halves to the even neighbour.
    void SetDoubleValue(double Value) override;
    MyAnsiString GetStringValue() const override;
    void SetStringValue(std::string_view Value) override;
    bool GetBooleanValue() const override { return FLongintValue != 0; }
    // True gives -1 (all bits set), false 0.
    void SetBooleanValue(bool Value) override { FLongintValue = Value ? -1 : 0; }

    void Encode(TEncoderInterface& Encoder) override;
    void AssignObject(const TSLObject* Obj) override;
    TRef<TSLObject> CopyRef() const override;
    bool IsEqual(const TSLObject* Obj) const override;
    TSLLongint* CopyLongint() const;

private:
    int64_t FLongintValue;
};

class TSLDouble final : public TSLNumber {
    VO_REFOBJ_CLASS(TSLDouble, TSLNumber)
    VO_SL_POOLED
public:
    explicit TSLDouble(double Value = 0.0) noexcept : FDoubleValue(Value) { FTraits |= slDouble; }

    // Truncated toward zero.
    int64_t GetLongintValue() const override;
    void SetLongintValue(int64_t Value) override { FDoubleValue = static_cast<double>(Value); }
    double GetDoubleValue() const override { return FDoubleValue; }
    void SetDoubleValue(double Value) override { FDoubleValue = Value; }
    MyAnsiString GetStringValue() const override { return SLFloatToStr(FDoubleValue); }
    void SetStringValue(std::string_view Value) override { FDoubleValue = SLStrToFloat(Value); }
    bool GetBooleanValue() const override { return FDoubleValue != 0.0; }
    void SetBooleanValue(bool Value) override { FDoubleValue = Value ? 1.0 : 0.0; }

    void Encode(TEncoderInterface& Encoder) override;
    void AssignObject(const TSLObject* Obj) override;
    TRef<TSLObject> CopyRef() const override;
    bool IsEqual(const TSLObject* Obj) const override;
    TSLDouble* CopyDouble() const;

private:
    double FDoubleValue;
};

// A text of any bytes in 16 bytes: up to 15 bytes in place, a longer one in
// a block of the value pool of its length rounded up to 8 bytes. (The values
// of a large stored description hold hundreds of thousands of texts, most of
// them short.)
class TSLCompactText {
public:
    TSLCompactText() noexcept { FBytes[TagByte] = 0; }
    explicit TSLCompactText(std::string_view Text) {
        FBytes[TagByte] = 0;
        Assign(Text);
    }
    TSLCompactText(const TSLCompactText&) = delete;
    TSLCompactText& operator=(const TSLCompactText&) = delete;
    ~TSLCompactText() {
        if (IsInBlock()) FreeBlock(BlockText(), BlockLength());
    }

    std::string_view View() const noexcept {
        if (!IsInBlock()) return {FBytes, static_cast<std::size_t>(FBytes[TagByte])};
        return {BlockText(), BlockLength()};
    }
    // Text may be a part of this text.
    void Assign(std::string_view Text);

private:
    static constexpr std::size_t InPlaceMax = 15;
    static constexpr std::size_t TagByte = 15; // the length of a text in place, or BlockTag
    static constexpr char BlockTag = static_cast<char>(0xFF);
    bool IsInBlock() const noexcept { return FBytes[TagByte] == BlockTag; }
    // (A text in a block: its address in the first 8 bytes, its length in the next 4.)
    char* BlockText() const noexcept {
        char* p;
        std::memcpy(&p, FBytes, sizeof p);
        return p;
    }
    uint32_t BlockLength() const noexcept {
        uint32_t n;
        std::memcpy(&n, FBytes + sizeof(char*), sizeof n);
        return n;
    }
    static std::size_t BlockSize(std::size_t Length) noexcept { return (Length + 7) & ~std::size_t{7}; }
    static void FreeBlock(char* Text, std::size_t Length) noexcept { TSLSmallPool::Free(Text, BlockSize(Length)); }

    alignas(8) char FBytes[16];
};

// A string of the script language: code page 1252 bytes, each a character.
//
// A string may also keep letters code page 1252 lacks (a script written in
// UTF-8, a file name listed or chosen: platform/Cp1252.h): then its bytes are
// in the kept form, each 0x81 the start of a kept letter, and the string
// words count, cut and compare such a letter as one character. Where a kept
// letter may go: GetKeptText for a file name and for what a person reads (the
// window, the terminal), GetCp1252Value for everything else (a drive, a
// file's text), which gets "?" for it. A string without kept letters is its
// bytes for all three.
class TSLString : public TSLObject {
    VO_REFOBJ_CLASS(TSLString, TSLObject)
    VO_SL_POOLED
public:
    // Bytes: code page 1252 as they stand. Text: a text in the kept form of
    // platform/Cp1252.h (a file name, a message that names one): the string
    // keeps its letters when it holds any, and a 0x81 that starts none is the
    // byte 0x81.
    enum class TForm : uint8_t { Bytes,
                                 Text };

    TSLString() = default;
    explicit TSLString(std::string_view Value) : FText(Value) {}
    explicit TSLString(const char* Value) : FText(std::string_view(Value)) {}
    TSLString(std::string_view Value, TForm Form) : FText(Value) {
        if (Form == TForm::Text) SetKeptText(Value);
    }

    // The bytes, valid until the string is changed or freed: with kept
    // letters their kept form.
    std::string_view GetStringValue() const noexcept { return FText.View(); }
    // Bytes; the string keeps no letters.
    void SetStringValue(std::string_view Value) {
        FText.Assign(Value);
        FValueFlags &= static_cast<uint8_t>(~KeptLetters);
    }
    // A text in the kept form (see TForm).
    void SetKeptText(std::string_view Value);
    bool HasKeptLetters() const noexcept { return (FValueFlags & KeptLetters) != 0; }
    // For a file name and for what a person reads: the kept form (bytes of a
    // string without kept letters in the kept form too, so that a 0x81 among
    // them stays the byte it is).
    MyAnsiString GetKeptText() const;
    // For a drive and a file's text: what code page 1252 gives ("?" for each
    // kept letter).
    MyAnsiString GetCp1252Value() const;
    // The number of characters (a kept letter is one).
    int64_t CharacterCount() const noexcept;

    int64_t GetLongintValue() const { return SLStrToInt64(GetStringValue()); }
    void SetLongintValue(int64_t Value);
    double GetDoubleValue() const { return SLStrToFloat(GetStringValue()); }
    void SetDoubleValue(double Value) { SetStringValue(SLFloatToStr(Value)); }
    // "TRUE" and "FALSE", ASCII letters compared without regard to case.
    bool GetBooleanValue() const;
    void SetBooleanValue(bool Value) { SetStringValue(Value ? "true" : "false"); }

    void Encode(TEncoderInterface& Encoder) override;
    void AssignObject(const TSLObject* Obj) override;
    TRef<TSLObject> CopyRef() const override;
    bool IsEqual(const TSLObject* Obj) const override;
    TSLString* CopyString() const;

private:
    static constexpr uint8_t KeptLetters = 1;
    TSLCompactText FText;
};

class TSLBoolean : public TSLObject {
    VO_REFOBJ_CLASS(TSLBoolean, TSLObject)
    VO_SL_POOLED
public:
    explicit TSLBoolean(bool Value = false) noexcept : FBooleanValue(Value) {}

    bool GetBooleanValue() const noexcept { return FBooleanValue; }
    void SetBooleanValue(bool Value) noexcept { FBooleanValue = Value; }
    MyAnsiString GetStringValue() const { return FBooleanValue ? "true" : "false"; }
    // "TRUE" or "FALSE" in any mix of case; anything else is refused.
    void SetStringValue(std::string_view Value);

    void Encode(TEncoderInterface& Encoder) override;
    void AssignObject(const TSLObject* Obj) override;
    TRef<TSLObject> CopyRef() const override;
    bool IsEqual(const TSLObject* Obj) const override;
    TSLBoolean* CopyBoolean() const;

private:
    bool FBooleanValue;
};

// A name: executable (resolved and executed by the interpreter) or literal
// (pushed as data, written with a leading "/").
class TSLIdent : public TSLObject {
    VO_REFOBJ_CLASS(TSLIdent, TSLObject)
    VO_SL_POOLED
public:
    TSLIdent() noexcept { FTraits |= slIdent; }
    TSLIdent(std::string_view Value, bool Executable) : FIdentValue(Value), FExecutable(Executable) { FTraits |= slIdent; }
    TSLIdent(const char* Value, bool Executable) : TSLIdent(std::string_view(Value), Executable) {}
    ~TSLIdent() override;

    // The name, valid until the ident is renamed or freed.
    std::string_view GetIdentValue() const noexcept { return FIdentValue.View(); }
    void SetIdentValue(std::string_view Value) {
        NameChanging();
        FIdentValue.Assign(Value);
    }
    bool GetExecutable() const override { return FExecutable; }
    void SetExecutable(bool Value) override {
        if (Value != FExecutable) SLNoteCodeChange();
        FExecutable = Value;
    }

    void Encode(TEncoderInterface& Encoder) override;
    // Copies the name only; the receiver keeps its own executable flag.
    void AssignObject(const TSLObject* Obj) override;
    TRef<TSLObject> CopyRef() const override;
    // Same name byte for byte; the flags are not compared.
    bool IsEqual(const TSLObject* Obj) const override;
    TSLIdent* CopyIdent() const;

    // Whether the name is plain (neither a namespace prefix nor a path), and
    // the hash of its folded bytes; both worked out on first use. An ident
    // whose hash was asked raises its name's binding epoch when it is renamed
    // or freed, so a lookup cached under its address never outlives it.
    bool IsPlainName() const noexcept {
        if (FNameKind == nkUnknown) ClassifyName();
        return FNameKind == nkPlain;
    }
    uint32_t NameHash() const noexcept {
        if (FNameKind == nkUnknown) ClassifyName();
        return FHash;
    }
    // The entry of the interpreter's name caches this ident uses: 1 to
    // NameCacheSlots - 1 for a plain name, handed out in turn when it is
    // classified (so the names of one body, classified together, use
    // different entries); 0 (an entry that never holds a name) while the
    // name is not classified (new or renamed) or not plain. So an ident with
    // an entry has a plain name and KnownNameHash is its NameHash.
    static constexpr std::size_t NameCacheSlots = 512;
    uint16_t NameCacheSlot() const noexcept { return FCacheSlot; }
    uint32_t KnownNameHash() const noexcept { return FHash; }

private:
    enum : uint8_t { nkUnknown,
                     nkPlain,
                     nkCompound };
    void ClassifyName() const noexcept;
    void NameChanging() noexcept;

    TSLCompactText FIdentValue;
    bool FExecutable = false;
    mutable uint8_t FNameKind = nkUnknown;
    mutable uint16_t FCacheSlot = 0; // (in the space before the hash: costs no memory)
    mutable uint32_t FHash = 0;
};

// Drops a composite's reference to one of its elements (not nil): integers
// and reals, the most common elements of stored data, are freed without a
// virtual call.
inline void SLReleaseElement(TSLObject* Element) {
    if (Element->HasTrait(TSLObject::slLongint))
        TRefObj::ReleaseFinal(static_cast<TSLLongint*>(Element));
    else if (Element->HasTrait(TSLObject::slDouble))
        TRefObj::ReleaseFinal(static_cast<TSLDouble*>(Element));
    else
        Element->Release();
}

} // namespace vo
