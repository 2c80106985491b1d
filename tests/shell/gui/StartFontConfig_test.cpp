// The start-up warm-up made before the application object reads the font
// configuration itself, without fontconfig's pass over its unused
// templates: what it leaves current must be what fontconfig's own start
// reads (the same fonts, folders and caches, and every match the same),
// and Qt's own start must then take it as it is. One warm-up per process:
// nothing may have read the configuration before, so this program makes no
// application object.
#include "shell/gui/StartWarmUp.h"

#include <fontconfig/fontconfig.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace vo {
namespace {

std::set<std::string> Strings(FcStrList* List) {
    std::set<std::string> out;
    while (const FcChar8* s = FcStrListNext(List))
        out.insert(reinterpret_cast<const char*>(s));
    FcStrListDone(List);
    return out;
}

// Every font of the configuration with all it says about the font.
std::set<std::string> Fonts(FcConfig* Config) {
    std::set<std::string> out;
    const FcFontSet* set = FcConfigGetFonts(Config, FcSetSystem);
    for (int i = 0; set && i < set->nfont; ++i) {
        FcChar8* text = FcNameUnparse(set->fonts[i]);
        out.insert(reinterpret_cast<const char*>(text));
        FcStrFree(text);
    }
    return out;
}

// The font the configuration chooses for Name, with the rendering settings
// its rules add (hinting, anti-aliasing, sub-pixel order...).
std::string Match(FcConfig* Config, const char* Name) {
    const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(
        FcNameParse(reinterpret_cast<const FcChar8*>(Name)), &FcPatternDestroy);
    if (!pattern)
        return "(no pattern)";
    FcConfigSubstitute(Config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> match(
        FcFontMatch(Config, pattern.get(), &result), &FcPatternDestroy);
    if (!match)
        return "(no match)";
    FcChar8* text = FcNameUnparse(match.get());
    std::string out = reinterpret_cast<const char*>(text);
    FcStrFree(text);
    return out;
}

TEST(StartFontConfiguration, ReadBeforeTheApplicationAsFontconfigReadsIt) {
    TQtStartWarmUp warmUp;
    warmUp.WaitForFontConfiguration();
    ASSERT_TRUE(warmUp.Progress().FontConfigurationRead);
    FcConfig* current = FcConfigGetCurrent();
    ASSERT_NE(current, nullptr);

    FcConfig* standard = FcInitLoadConfigAndFonts();
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(Fonts(current), Fonts(standard));
    EXPECT_FALSE(Fonts(current).empty());
    EXPECT_EQ(Strings(FcConfigGetFontDirs(current)), Strings(FcConfigGetFontDirs(standard)));
    EXPECT_EQ(Strings(FcConfigGetCacheDirs(current)), Strings(FcConfigGetCacheDirs(standard)));
    EXPECT_EQ(Strings(FcConfigGetConfigDirs(current)), Strings(FcConfigGetConfigDirs(standard)));
    for (const char* name : {"Sans", "Serif", "Monospace", "DejaVu Sans:bold", "Sans:lang=ja", "Sans:lang=ar",
                             "sans-serif:weight=50:slant=100", "Noto Sans:pixelsize=9", "No Such Family"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Match(current, name), Match(standard, name));
    }
    FcConfigDestroy(standard);

    // Qt's start finds the configuration read and keeps it.
    EXPECT_TRUE(FcInit());
    EXPECT_EQ(FcConfigGetCurrent(), current);
    warmUp.Finish();
    // Nothing else of this program uses fontconfig: all of it is given back,
    // so that the leak check sees what the warm-up would leave behind.
    FcFini();
}

} // namespace
} // namespace vo
