// The dictionary: case-insensitive names, insertion order, refusal of
// duplicates, building from the reader's elements, and an index that gives
// exactly the results of a scan in order.
#include "storagelib/SL20Dic.h"

#include "tests/storagelib/SLTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vo {
namespace {

using test::V;
using test::ValueTest;
using test::VAs;
using test::W;

using DictionaryTest = ValueTest;

TEST_F(DictionaryTest, NamesCompareWithoutRegardToCase) {
    // Each row gives two spellings and whether they count as one name. The rows "[" against "{"
    // and "@" against "`" differ by 0x20, just as "A" and "a" do, so a fold that merely flips that
    // bit would wrongly match them. The pairs 8A/9A and 9F/FF are letters whose cases lie 0x10 and
    // 0x60 apart, so no single offset covers the whole table.
    struct Case {
        const char* A;
        const char* B;
        bool Same;
    };
    const Case cases[] = {
        {"Version", "VERSION", true},
        {"Version", "version", true},
        {"a_b.c:D9", "A_B.C:d9", true},
        {"Version", "Versio", false},
        {"Version", "Versions", false},
        {"a", "b", false},
        {"_", "_", true},
        {"[", "{", false},
        {"@", "`", false},
        {"\xC4pfel", "\xE4PFEL", true}, // Ä ä
        {"\x8A", "\x9A", true}, // Š š
        {"\x9F", "\xFF", true}, // Ÿ ÿ
        {"\xD7", "\xF7", false}, // × ÷ are no letters
        {"\xDF", "SS", false}, // ß stays itself
        {"", "", true},
        // Each length the comparison treats apart: short, one or two words, longer.
        {"abc", "abD", false},
        {"abcd", "ABCD", true},
        {"abXde", "abYde", false},
        {"k1234567", "K1234567", true},
        {"k1234567", "k1234667", false},
        {"longer_name_9", "LONGER_name_9", true},
        {"longer_name_9", "longer_name_8", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.A) + " / " + c.B);
        EXPECT_EQ(SLSameName(c.A, c.B), c.Same);
        // Equal names must also hash equal, or a lookup by hash would miss an entry stored under
        // another spelling. Nothing is asked of the hashes of different names, since those may
        // collide.
        if (c.Same) {
            EXPECT_EQ(SLHashName(c.A), SLHashName(c.B));
            EXPECT_EQ(SLCompareNames(c.A, c.B), 0);
        }
    }
    // The order ignores case as well: by plain bytes "Banana" would come before "apple", because
    // 'B' is 66 and 'a' is 97.
    EXPECT_LT(SLCompareNames("apple", "Banana"), 0);
    EXPECT_GT(SLCompareNames("b", "A"), 0);
    // A name that is a prefix of another sorts first. Plain bytes would give the opposite here,
    // since 'A' is less than 'a'.
    EXPECT_LT(SLCompareNames("ab", "ABC"), 0);
}

TEST_F(DictionaryTest, LookupFindsTheFirstEntryAndKeepsItsName) {
    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    // The temporary reference is gone at the end of the statement, so the value lives on only
    // through the reference the dictionary takes.
    d->AddObject("Version", MakeRef<TSLLongint>(3).Get());
    // The text quotes the name as the caller spelt it, not as the dictionary stores it.
    EXPECT_THROW_MSG(d->AddObject("VERSION", MakeRef<TSLLongint>(4).Get()), Exception,
                     "TSLDictionary.AddObject: object with name 'VERSION' already exists");
    // The untyped setter refuses a name that is present, just as adding does; it does not replace
    // the value, even when given nil.
    EXPECT_THROW_MSG(d->SetObjWithName("version", nullptr), Exception,
                     "TSLDictionary.SetObjWithName: object with name 'version' already exists");
    EXPECT_EQ(d->GetCount(), 1);
    EXPECT_EQ(d->GetIntWithName("version"), 3);
    EXPECT_EQ(d->GetNameAtIndex(0), "Version");
    EXPECT_TRUE(d->NameExists("vErSiOn"));
    EXPECT_EQ(d->IndexOfName("VERSION"), 0);
    // IndexOfName and FindObjWithName report a missing name by -1 and null, whereas GetObjWithName
    // raises an exception for it.
    EXPECT_EQ(d->IndexOfName("Other"), -1);
    EXPECT_EQ(d->FindObjWithName("Other"), nullptr);
}

TEST_F(DictionaryTest, RefusalsRaiseTheirTextsAndChangeNothing) {
    TRef<TSLDictionary> d = VAs<TSLDictionary>("[D /a 1 /b 2 /c 3 ]");
    EXPECT_THROW_MSG(d->GetObjWithName("Version"), Exception, "TSLDictionary error: no object named Version");
    // The two removal calls have different wordings for a missing name, although both texts begin
    // with RemoveObject. Each is compared in full, so changing either wording breaks this test.
    EXPECT_THROW_MSG(d->DelObjWithName("x"), Exception, "TSLDictionary.RemoveObject: no object found with name 'x'");
    EXPECT_THROW_MSG(d->RemoveObject("x"), Exception, "TSLDictionary.RemoveObject: object with name 'x' not found");
    // The count itself is the first index out of range: three entries have the indexes 0 to 2. The
    // text gives the index asked for and then the count.
    EXPECT_THROW_MSG(d->GetObjAtIndex(3), Exception, "TSLDictionary.GetObjAtIndex: index (3) out of bounds (3)");
    EXPECT_THROW_MSG(d->GetObjAtIndex(-1), Exception, "TSLDictionary.GetObjAtIndex: index (-1) out of bounds (3)");
    EXPECT_THROW_MSG(d->GetNameAtIndex(3), Exception, "TSLDictionary.GetNameAtIndex: index (3) out of bounds (3)");
    // None of the refused calls may have touched the entries, so the written form must equal the
    // text the dictionary was read from.
    EXPECT_EQ(W(d), "[D /a 1 /b 2 /c 3 ]");
}

TEST_F(DictionaryTest, EntriesStayInInsertionOrderAndRemovalMovesTheLaterOnesUp) {
    TRef<TSLDictionary> d = VAs<TSLDictionary>("[D /First 1 /Second 2 /Third 3 ]");
    // This extra reference keeps the value alive through the removal, so that its reference count
    // can be read and the same object added again.
    TRef<TSLObject> first(d->GetObjWithName("first"));
    d->RemoveObject("FIRST");
    EXPECT_EQ(first->GetRefCount(), 1); // only the test holds it now
    EXPECT_EQ(d->GetNameAtIndex(0), "Second");
    EXPECT_EQ(d->IndexOfName("third"), 1);
    // Adding a name again after its removal puts it at the end, not back in its old place.
    d->AddObject("First", first.Get());
    EXPECT_EQ(W(d), "[D /Second 2 /Third 3 /First 1 ]");
    EXPECT_EQ(d->GetIndexOfObj(first.Get()), 2);
    // Searching for nil finds nothing as long as no entry holds nil. Once "Nil" has been added as
    // the fourth entry, the same search gives 3.
    EXPECT_EQ(d->GetIndexOfObj(nullptr), -1);
    d->AddObject("Nil", nullptr);
    EXPECT_EQ(d->GetIndexOfObj(nullptr), 3);
    // A null result here means an entry whose value is nil. A missing name would raise, so the two
    // cases stay distinct.
    EXPECT_EQ(d->GetObjWithName("nil"), nullptr);
    d->Clear();
    EXPECT_EQ(d->GetCount(), 0);
    // Clearing must drop the reference that the second AddObject took, which leaves the test's
    // own.
    EXPECT_EQ(first->GetRefCount(), 1);
}

// Names short and long (around the 16 bytes an entry holds itself) survive
// adding, growing, removal, sorting, redefinition under another spelling and
// copying.
TEST_F(DictionaryTest, NamesOfEveryLengthKeepTheirSpelling) {
    // The lengths 15, 16 and 17 lie on both sides of the 16-byte limit. The empty name and one
    // with a letter outside ASCII are included too.
    const std::vector<std::string> names = {"", "A", "Fifteen_Chars15", "Sixteen_Chars_16",
                                            "Seventeen_Chars17", "Long_Name_" + std::string(40, 'x'), "\xC4rger"};
    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    // The value stored is the position in the list of names, so a later lookup by another spelling
    // shows whether it reached the right entry.
    for (std::size_t i = 0; i < names.size(); ++i) d->AddObject(names[i], MakeRef<TSLLongint>(static_cast<int64_t>(i)).Get());
    for (int i = 0; i < 20; ++i) d->AddObject("filler" + std::to_string(i), nullptr); // moves the entries
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(d->GetNameAtIndex(static_cast<int>(i)), names[i]);
        std::string upper = names[i];
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // The loop above changes ASCII letters only and would leave the first byte as it was.
        // Swapping it makes this letter differ in case from the stored one too.
        if (!upper.empty() && upper[0] == '\xC4') upper[0] = '\xE4'; // the small letter
        EXPECT_EQ(d->GetIntWithName(upper), static_cast<int64_t>(i));
    }
    // This removes "A" at index 1, so the later entries move up by one and the long name goes from
    // index 5 to index 4.
    d->DelObjWithName("a");
    EXPECT_EQ(d->GetNameAtIndex(0), "");
    EXPECT_EQ(d->GetNameAtIndex(1), "Fifteen_Chars15");
    EXPECT_EQ(d->GetNameAtIndex(4), names[5]);
    // The last entry takes the new spelling, long or short.
    TRef<TSLDictionary> last = VAs<TSLDictionary>("[D /a 1 /short 2 ]");
    // Define takes the hash from its caller and, unlike AddObject, accepts a name that is present.
    // The new spelling and value replace the old ones.
    last->Define("Short", SLHashName("Short"), MakeRef<TSLLongint>(3).Get());
    EXPECT_EQ(W(last), "[D /a 1 /Short 3 ]");
    last->AddObject("a_rather_long_name_here", nullptr);
    // The hash of the lower-case spelling serves for the upper-case one, because the hash ignores
    // case.
    last->Define("A_RATHER_LONG_NAME_HERE", SLHashName("a_rather_long_name_here"), MakeRef<TSLLongint>(4).Get());
    // Adding "x" and removing it again makes the long name the last entry once more after another
    // name has followed it. The next Define then has to replace it correctly from that state.
    last->Define("x", SLHashName("x"), nullptr);
    last->DelObjWithName("x");
    last->Define("a_rather_LONG_name_here", SLHashName("a_rather_long_name_here"), MakeRef<TSLLongint>(5).Get());
    EXPECT_EQ(W(last), "[D /a 1 /Short 3 /a_rather_LONG_name_here 5 ]");
    TSLDictionary* copy = d->CopyDictionary();
    // Only the copy is sorted. With "A" gone, the empty name comes first and "Fifteen_Chars15"
    // next, ahead of the fillers because "fif" sorts before "fil".
    copy->SetSorted(true);
    EXPECT_EQ(copy->GetNameAtIndex(0), "");
    EXPECT_EQ(copy->GetNameAtIndex(1), "Fifteen_Chars15");
    EXPECT_EQ(copy->GetIntWithName(names[5]), 5);
    // The original keeps its insertion order, so the long name is still at index 4 there.
    EXPECT_EQ(d->GetNameAtIndex(4), names[5]);
}

TEST_F(DictionaryTest, TypedSetterDoesNotReplaceAValueOfAnotherType) {
    TRef<TSLDictionary> d = VAs<TSLDictionary>("[D /Count 1.5 ]");
    // The stored value is a float, so the integer setter cannot update it. The call ends in the
    // same refusal as setting an object under a name already taken.
    EXPECT_THROW_MSG(d->SetIntWithName("Count", 3), Exception,
                     "TSLDictionary.SetObjWithName: object with name 'Count' already exists");
    EXPECT_EQ(W(d), "[D /Count 1.5r ]");
    // With a matching type the value is replaced and the entry keeps its first spelling, so
    // "Count" is written and not "COUNT".
    d->SetFloatWithName("COUNT", 2.5);
    EXPECT_EQ(W(d), "[D /Count 2.5r ]");
}

TEST_F(DictionaryTest, CopyIsEqualAndIndependent) {
    TRef<TSLDictionary> d = VAs<TSLDictionary>("[D:Cfg /Max 10 /Sub [D /x 'y' ] /Nil @0 ]");
    TSLDictionary* copy = d->CopyDictionary();
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_EQ(W(copy), "[D:Cfg /Max 10 /Sub [D /x 'y' ] /Nil @0 ]");
    EXPECT_TRUE(copy->IsEqual(d.Get()));
    copy->SetIntWithName("max", 11);
    // Changing the nested dictionary through the copy shows that the copy is deep. Had both shared
    // "Sub", the original would now be written with 'z'.
    static_cast<TSLDictionary*>(copy->GetObjWithName("sub"))->SetStrWithName("x", "z");
    EXPECT_EQ(W(d), "[D:Cfg /Max 10 /Sub [D /x 'y' ] /Nil @0 ]");
    EXPECT_FALSE(copy->IsEqual(d.Get()));
}

// Element source whose elements carry debug records on the given lines.
TRef<TSLListCompData> Elements(const std::vector<std::pair<const char*, int>>& Items) {
    TRef<TSLListCompData> data = MakeRef<TSLListCompData>();
    for (const auto& [text, line] : Items) {
        TRef<TSLObject> v = V(text);
        // A line of 0 leaves the element without a debug record, which is how the cases get error
        // texts that carry no position.
        if (line > 0) v->SetDbgInfo(std::make_unique<TElmDbgInfo>(0, 1, line, 0));
        data->Add(v.Get());
    }
    return data;
}

TEST_F(DictionaryTest, BuildingFromTheReaderChecksKeysAndCount) {
    // A row with both Error and Built set describes a build that fails part way: the exception
    // must be raised and the entries made before it must remain.
    struct Case {
        std::vector<std::pair<const char*, int>> Items;
        const char* Error; // nullptr: built
        const char* Built;
    };
    // Texts name a line only if the elements carry one. The index counts elements and not pairs,
    // so the key after "/a 1" has index 2. An illegal key is reported ahead of an odd count: "/a 1
    // 5" has three elements but complains about the key 5. The odd-count text gives the line of
    // the first element, 2 in the example, not that of the leftover one.
    const Case cases[] = {
        {{{"/a", 0}, {"1", 0}, {"/b", 0}, {"'x'", 0}}, nullptr, "[D /a 1 /b 'x' ]"},
        {{}, nullptr, "[D ]"},
        {{{"/a", 0}, {"1", 0}, {"/b", 0}}, "odd number of objects in dictionary ", nullptr},
        {{{"/a", 2}, {"1", 2}, {"/b", 3}}, "odd number of objects in dictionary starting at line 2 ", nullptr},
        {{{"a", 0}, {"1", 0}}, "executable key 'a' in dictionary ", nullptr},
        {{{"5", 0}, {"1", 0}}, "illegal key (TSLLongint) in dictionary ", nullptr},
        {{{"/a", 1}, {"1", 1}, {"5", 3}, {"1", 3}}, "illegal key (TSLLongint) in dictionary at line 3 and index 2", nullptr},
        {{{"/a", 1}, {"1", 1}, {"Name", 4}, {"1", 4}}, "executable key 'Name' in dictionary at line 4 and index 2", nullptr},
        {{{"/a", 0}, {"1", 0}, {"5", 0}}, "illegal key (TSLLongint) in dictionary ", nullptr},
        {{{"'k'", 0}, {"1", 0}, {"x", 0}}, "illegal key (TSLString) in dictionary ", nullptr},
        {{{"/a", 0}, {"1", 0}, {"/A", 0}, {"2", 0}},
         "TSLDictionary.AddObject: object with name 'A' already exists",
         "[D /a 1 ]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Error ? c.Error : c.Built);
        TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
        TRef<TSLListCompData> data = Elements(c.Items);
        if (c.Error) {
            // InitComposite raises from inside the build, so a caller that catches the exception
            // can be left with a partly filled dictionary.
            EXPECT_THROW_MSG(d->InitComposite(data.Get()), Exception, c.Error);
            if (c.Built) {
                EXPECT_EQ(W(d), c.Built); // the pairs before the failure stay
            }
        } else {
            d->InitComposite(data.Get());
            EXPECT_EQ(W(d), c.Built);
        }
    }
    // A nil key (a null pointer in the text) is an illegal key too.
    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    TRef<TSLListCompData> nilKey = MakeRef<TSLListCompData>();
    nilKey->Add(nullptr);
    nilKey->Add(MakeRef<TSLLongint>(1).Get());
    // A nil key has no class to name, so the text says "nil" where the other cases give the class.
    EXPECT_THROW_MSG(d->InitComposite(nilKey.Get()), Exception, "illegal key (nil) in dictionary ");
}

TEST_F(DictionaryTest, WritesLiteralNamesFollowedByValues) {
    TRef<TSLDictionary> d = VAs<TSLDictionary>("[D:Cfg /Max 10 /Name 'abc' /On #1 /L [A ] ]");
    // The written form matches the text that was read, including the part after "D:", the slash
    // before each name and the empty list.
    EXPECT_EQ(W(d), "[D:Cfg /Max 10 /Name 'abc' /On #1 /L [A ] ]");
    EXPECT_EQ(d->AGetCompositeType(), 'D');
    // The letter can be had from an object, from the class without an object, and from an empty
    // composite made through the class description. All three must agree on the letter that
    // follows the opening bracket.
    EXPECT_EQ(TSLDictionary::GetCompositeType(), 'D');
    EXPECT_EQ(TSLDictionary::CompositeClass().CreateEmptyComposite()->AGetCompositeType(), 'D');
}

TEST_F(DictionaryTest, SortedDictionaryKeepsNamesInOrder) {
    TRef<TSLDictionary> d = VAs<TSLDictionary>("[D /pear 1 /Apple 2 /fig 3 ]");
    // Switching sorting on reorders the entries already there, and later additions go straight to
    // their sorted place.
    d->SetSorted(true);
    EXPECT_EQ(W(d), "[D /Apple 2 /fig 3 /pear 1 ]");
    d->AddObject("banana", MakeRef<TSLLongint>(4).Get());
    d->AddObject("Zucchini", MakeRef<TSLLongint>(5).Get());
    EXPECT_EQ(W(d), "[D /Apple 2 /banana 4 /fig 3 /pear 1 /Zucchini 5 ]");
    EXPECT_EQ(d->IndexOfName("FIG"), 2);
    // The duplicate check must hold in sorted mode too, again without regard to case.
    EXPECT_THROW(d->AddObject("APPLE", nullptr), Exception);
    // Switching sorting off leaves the present order alone and only affects later additions.
    // "aardvark" therefore lands at index 5, behind the five sorted entries, and not at the front.
    d->SetSorted(false);
    d->AddObject("aardvark", nullptr);
    EXPECT_EQ(d->GetNameAtIndex(5), "aardvark");
}

// A model of the required behaviour: a list scanned in order.
struct ModelDict {
    std::vector<std::pair<std::string, int64_t>> Entries;
    // Returns the first match or -1, the same contract as IndexOfName, so the two results can be
    // compared directly. It relies on SLSameName, which has its own table of cases above.
    int Find(const std::string& n) const {
        for (std::size_t i = 0; i < Entries.size(); ++i)
            if (SLSameName(Entries[i].first, n)) return static_cast<int>(i);
        return -1;
    }
};

TEST_F(DictionaryTest, IndexedLookupMatchesAnInOrderScanUnderRandomChanges) {
    // A fixed seed gives the same sequence on each run, so a failure at a reported step can be
    // reproduced.
    std::mt19937 rng(4711);
    auto randomName = [&] {
        // The small alphabet and the short names, one to four characters, make the same name come
        // up again often, frequently in another spelling. Without that, duplicates and removals
        // would hardly occur.
        static const char letters[] = "aAbBcC_.:0123\xC4\xE4";
        std::string s;
        const int len = 1 + static_cast<int>(rng() % 4);
        s += letters[rng() % 6]; // a letter first
        // One is subtracted because sizeof also counts the terminating zero byte, which must not
        // get into a name.
        for (int i = 1; i < len; ++i) s += letters[rng() % (sizeof letters - 1)];
        return s;
    };
    for (bool sorted : {false, true}) {
        SCOPED_TRACE(sorted ? "sorted" : "in insertion order");
        TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
        d->SetSorted(sorted);
        ModelDict model;
        for (int step = 0; step < 4000; ++step) {
            const std::string name = randomName();
            // Values 0 to 5 add, 6 to 8 remove, and 9 clears one time in fifty, so about one step
            // in 500 empties the dictionary. The remaining steps only look the name up.
            const int op = static_cast<int>(rng() % 10);
            const int at = model.Find(name);
            if (op < 6) {
                if (at >= 0) {
                    EXPECT_THROW(d->AddObject(name, nullptr), Exception);
                } else {
                    // For a name that is missing the typed setter adds an entry, so this exercises
                    // insertion.
                    d->SetIntWithName(name, step);
                    if (sorted) {
                        // Finds the first entry that sorts after the new name. No equal name can
                        // be present in this branch, so the position is unambiguous.
                        auto it = std::upper_bound(model.Entries.begin(), model.Entries.end(), name,
                                                   [](const std::string& n, const auto& e) {
                                                       return SLCompareNames(n, e.first) < 0;
                                                   });
                        model.Entries.insert(it, {name, step});
                    } else {
                        model.Entries.emplace_back(name, step);
                    }
                }
            } else if (op < 9) {
                if (at < 0) {
                    EXPECT_THROW(d->DelObjWithName(name), Exception);
                } else {
                    d->DelObjWithName(name);
                    model.Entries.erase(model.Entries.begin() + at);
                }
            } else if (rng() % 50 == 0) {
                d->Clear();
                model.Entries.clear();
            }
            // Checked after each step for the name just used, whether it was added, removed or
            // refused. The full comparison of order, names and values follows once the steps are
            // done.
            ASSERT_EQ(d->IndexOfName(name), model.Find(name)) << name << " at step " << step;
        }
        ASSERT_EQ(d->GetCount(), static_cast<int>(model.Entries.size()));
        for (std::size_t i = 0; i < model.Entries.size(); ++i) {
            ASSERT_EQ(d->GetNameAtIndex(static_cast<int>(i)), model.Entries[i].first);
            ASSERT_EQ(d->IndexOfName(model.Entries[i].first), static_cast<int>(i));
            ASSERT_EQ(d->GetIntAtIndex(static_cast<int>(i)), model.Entries[i].second);
        }
    }
}

TEST_F(DictionaryTest, DefinesRenamesAndCutsKeepEveryNameUnderRandomChanges) {
    // Names of every length (up to beyond 255 bytes), defined over and over
    // with other spellings, removed, cut off and cleared: the dictionary
    // keeps its names apart from its entries and rebuilds them as it goes.
    std::mt19937 rng(1234);
    auto randomName = [&] {
        static const char letters[] = "aAbB_0";
        std::string s;
        // Seven in ten names have one to three characters, two in ten have 10 to 19, which spans
        // the 16-byte limit, and one in ten has 251 to 260, which spans 255. The long prefixes
        // have a fixed case, so different spellings come from the last few letters.
        const unsigned kind = rng() % 10;
        if (kind >= 9)
            s = std::string(250 + rng() % 8, 'L');
        else if (kind >= 7)
            s = std::string(9 + rng() % 8, 'm');
        s += letters[rng() % 4];
        for (unsigned i = rng() % 3; i > 0; --i) s += letters[rng() % (sizeof letters - 1)];
        return s;
    };
    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    ModelDict model;
    for (int step = 0; step < 3000; ++step) {
        std::string name = randomName();
        const int at = model.Find(name);
        const int op = static_cast<int>(rng() % 12);
        if (op < 5) {
            // "def": the old entry leaves, the new one comes last
            if (op < 3) {
                d->Define(name, SLHashName(name), MakeRef<TSLLongint>(step).Get());
            } else if (at >= 0 && op == 4) {
                // (the name as the dictionary holds it)
                TRef<TSLObject> value(MakeRef<TSLLongint>(step).Get());
                // The random name may be "aB" while the entry is spelt "Ab". The stored spelling
                // is passed here, and the hash of the random one still fits because case does not
                // affect it.
                d->DefineFrom(d->NameRefAtIndex(at), SLHashName(name), value);
                // The model must expect the stored spelling too. It has to be copied now, because
                // the erase below removes the entry it is read from.
                name = model.Entries[static_cast<std::size_t>(at)].first;
            } else {
                TRef<TSLObject> value(MakeRef<TSLLongint>(step).Get());
                d->DefineFrom(name, SLHashName(name), value);
            }
            // Wherever the old entry stood, it goes, and the new one is appended. A redefined name
            // thus moves to the end, while a new name is simply added.
            if (at >= 0) model.Entries.erase(model.Entries.begin() + at);
            model.Entries.emplace_back(name, step);
        } else if (op < 8) {
            if (at < 0) {
                d->AddObject(name, MakeRef<TSLLongint>(step).Get());
                model.Entries.emplace_back(name, step);
            }
        } else if (op < 10) {
            if (at >= 0) {
                d->DelObjWithName(name);
                model.Entries.erase(model.Entries.begin() + at);
            }
        } else if (op == 10 && rng() % 4 == 0) {
            // The range includes both ends, so cutting to nothing and cutting nothing off both
            // occur.
            const int keep = static_cast<int>(rng() % (model.Entries.size() + 1));
            // The call may decline and return false. The model is then left alone, and the checks
            // below confirm that the dictionary was too.
            if (d->TruncateUnstacked(keep)) model.Entries.resize(static_cast<std::size_t>(keep));
        } else if (op == 11 && rng() % 20 == 0) {
            if (rng() % 2)
                d->ClearUnstacked();
            else
                d->Clear();
            model.Entries.clear();
        }
        ASSERT_EQ(d->GetCount(), static_cast<int>(model.Entries.size())) << "at step " << step;
        // The whole dictionary is compared after each step, not just the name used, so damage to
        // an unrelated name shows at the step that caused it.
        for (std::size_t i = 0; i < model.Entries.size(); ++i) {
            const std::string& n = model.Entries[i].first;
            ASSERT_EQ(d->NameRefAtIndex(static_cast<int>(i)), n) << "at step " << step;
            ASSERT_EQ(d->GetIntAtIndex(static_cast<int>(i)), model.Entries[i].second);
            std::string upper = n;
            for (char& c : upper)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            // Lookup is tried with another case, while the check after it asks for the exact
            // stored spelling. Together they show that folding is used for finding and never
            // alters what is stored.
            ASSERT_EQ(d->IndexOfName(upper), static_cast<int>(i)) << n << " at step " << step;
            ASSERT_TRUE(d->IsSpeltAt(static_cast<int>(i), n));
        }
    }
    TSLDictionary* copy = d->CopyDictionary();
    // The copy must reproduce names and order after all these changes; comparing the written forms
    // covers both at once.
    EXPECT_EQ(W(copy), W(d));
}

TEST_F(DictionaryTest, KeptNamesAreOneCopyOfEachSpelling) {
    // Keep returns a number that stands for the spelling, and Text turns it back. Zero means that
    // the name was not kept.
    const uint32_t alpha = TSLKeptNames::Keep("KeptAlpha");
    ASSERT_NE(alpha, 0u);
    EXPECT_EQ(TSLKeptNames::Keep("KeptAlpha"), alpha);
    EXPECT_EQ(TSLKeptNames::Text(alpha), "KeptAlpha");
    const uint32_t upper = TSLKeptNames::Keep("KEPTALPHA");
    // Unlike lookup in a dictionary, kept names are told apart by case, since each number must
    // give back its exact spelling.
    EXPECT_NE(upper, alpha); // another spelling of the same name
    EXPECT_EQ(TSLKeptNames::Text(upper), "KEPTALPHA");
    // The maximum length is itself allowed; one character more gives 0 instead of an exception or
    // a shortened name.
    const std::string longest(TSLKeptNames::MaxLength, 'k');
    const uint32_t kept = TSLKeptNames::Keep(longest);
    ASSERT_NE(kept, 0u);
    EXPECT_EQ(TSLKeptNames::Text(kept), longest);
    EXPECT_EQ(TSLKeptNames::Keep(longest + "k"), 0u);
}

TEST_F(DictionaryTest, ThousandsOfNamesStayFindableAfterRemovalsFromTheMiddle) {
    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    const int n = 5000;
    for (int i = 0; i < n; ++i) d->SetIntWithName("Par" + std::to_string(i), i);
    // Every third name goes, from 0 to 4998: 1667 names, which leaves 3333. Names are added as
    // "Par", removed as "PAR" and looked up as "par", so each stage uses another spelling.
    for (int i = 0; i < n; i += 3) d->RemoveObject("PAR" + std::to_string(i));
    // Advances only for names that remain, and so gives their index after the gaps have closed:
    // par1 is at 0, par2 at 1 and par4 at 2.
    int expectedIndex = 0;
    for (int i = 0; i < n; ++i) {
        const std::string name = "par" + std::to_string(i);
        if (i % 3 == 0) {
            ASSERT_FALSE(d->NameExists(name));
            continue;
        }
        ASSERT_EQ(d->IndexOfName(name), expectedIndex++);
        ASSERT_EQ(d->GetIntWithName(name), i);
    }
    TSLDictionary* copy = d->CopyDictionary();
    EXPECT_TRUE(copy->IsEqual(d.Get()));
    // 4999 is not a multiple of 3, so that name survives and, as the last one added, must be the
    // last entry of the copy, at index 3332.
    EXPECT_EQ(copy->IndexOfName("PAR4999"), d->GetCount() - 1);
}

} // namespace
} // namespace vo
