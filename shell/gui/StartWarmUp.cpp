#include "shell/gui/StartWarmUp.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>

#include <atomic>
#include <clocale>
#include <dlfcn.h>

namespace vo {

namespace {

template <typename TFunction>
TFunction FontConfigFunction(const char* Name) {
    return reinterpret_cast<TFunction>(::dlsym(RTLD_DEFAULT, Name));
}

// Loads the font configuration as FcInit does, without the pass over the
// templates of fontconfig's conf.avail folder: FcInit reads every one of
// them after the configuration itself, only to keep their descriptions for
// tools that list configuration files; a third of its time. The files and
// rules read, the fonts and the caches are the same, and so is every match.
// False (with nothing changed) when a step fails or the configuration names
// no cache folder (FcInit then adds its fallbacks): FcInit does it all. Only
// with fontconfig 2.14 or later, whose current configuration holds a
// reference of its own (Qt gives that one back when its font database goes).
bool LoadFontConfigurationWithoutTemplates() {
    using TConfig = void*;
    const auto version = FontConfigFunction<int (*)()>("FcGetVersion");
    if (!version || version() < 21400)
        return false;
    const auto create = FontConfigFunction<TConfig (*)()>("FcConfigCreate");
    const auto parseAndLoad = FontConfigFunction<int (*)(TConfig, const unsigned char*, int)>("FcConfigParseAndLoad");
    const auto cacheDirs = FontConfigFunction<void* (*)(TConfig)>("FcConfigGetCacheDirs");
    const auto nextString = FontConfigFunction<unsigned char* (*)(void*)>("FcStrListNext");
    const auto listDone = FontConfigFunction<void (*)(void*)>("FcStrListDone");
    const auto buildFonts = FontConfigFunction<int (*)(TConfig)>("FcConfigBuildFonts");
    const auto setCurrent = FontConfigFunction<int (*)(TConfig)>("FcConfigSetCurrent");
    const auto destroy = FontConfigFunction<void (*)(TConfig)>("FcConfigDestroy");
    if (!create || !parseAndLoad || !cacheDirs || !nextString || !listDone || !buildFonts || !setCurrent || !destroy)
        return false;
    const TConfig config = create();
    if (!config)
        return false;
    bool ok = parseAndLoad(config, nullptr, 1) != 0;
    if (ok) {
        void* dirs = cacheDirs(config);
        ok = dirs && nextString(dirs);
        if (dirs)
            listDone(dirs);
    }
    ok = ok && buildFonts(config) && setCurrent(config);
    destroy(config); // when current, fontconfig holds it
    return ok;
}

// The first start of the process reads the configuration without the
// templates; FcInit then finds it current.
std::atomic<bool> GFontConfigurationLoaded{false};

// Reads the system's font configuration (its files and font caches), the
// larger part of Qt's first font lookup. The font configuration library is
// there when Qt's font database uses it; it is looked up rather than linked,
// so a Qt without it costs nothing. Qt's own call later finds it read or
// waits for it. The application object sets the program's locale meanwhile:
// the worker reads with a locale of its own thread, so numbers in the
// configuration files are read the same whatever the global locale is.
// Nothing else reads the configuration before the application object exists
// (the first window waits for this reading): only then does the worker load
// it itself, once per process; otherwise FcInit finds what is there.
void ReadFontConfiguration(bool BeforeApplication) {
    using TFcInit = int (*)();
    auto init = FontConfigFunction<TFcInit>("FcInit");
    if (!init)
        return;
    locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    if (c)
        ::uselocale(c);
    if (!BeforeApplication || GFontConfigurationLoaded.exchange(true) || !LoadFontConfigurationWithoutTemplates())
        (void)init();
    if (c) {
        ::uselocale(LC_GLOBAL_LOCALE);
        ::freelocale(c);
    }
}

} // namespace

TQtStartWarmUp::TQtStartWarmUp()
    : FBeforeApplication(QCoreApplication::instance() == nullptr), FFonts([this] { Fonts(); }) {}

TQtStartWarmUp::~TQtStartWarmUp() {
    Finish();
}

void TQtStartWarmUp::ApplicationReady() {
    {
        std::lock_guard lock(FLock);
        if (FApplicationReady || FFinishing)
            return;
        FApplicationReady = true;
        FImagesStarted = true;
    }
    FChanged.notify_all();
    FImages = std::thread([] { (void)QImageReader::supportedImageFormats(); });
}

void TQtStartWarmUp::WaitForFontConfiguration() {
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [this] { return FFontConfigurationRead || !FFonts.joinable(); });
}

void TQtStartWarmUp::Finish() {
    {
        std::lock_guard lock(FLock);
        FFinishing = true;
    }
    FChanged.notify_all();
    if (FFonts.joinable())
        FFonts.join();
    if (FImages.joinable())
        FImages.join();
}

void TQtStartWarmUp::Fonts() {
    ReadFontConfiguration(FBeforeApplication);
    {
        std::unique_lock lock(FLock);
        FFontConfigurationRead = true;
        FChanged.notify_all();
        FChanged.wait(lock, [this] { return FApplicationReady || FFinishing; });
        if (!FApplicationReady)
            return;
    }
    (void)QFontDatabase::families();
    // Measuring a text finds the application font's match and its fallbacks,
    // which Qt keeps for all threads; only the font's glyph cache is the
    // thread's own.
    (void)QFontMetrics(QGuiApplication::font()).horizontalAdvance(QStringLiteral("Project"));
    std::lock_guard lock(FLock);
    FFontDatabaseRead = true;
}

TQtStartWarmUp::TProgress TQtStartWarmUp::Progress() const {
    std::lock_guard lock(FLock);
    return {FFontConfigurationRead, FFontDatabaseRead, FImagesStarted};
}

} // namespace vo
