#include "platform/video/VideoLibraries.h"

#include <dlfcn.h>

#include <iterator>
#include <mutex>

namespace quillmere::video {

namespace {

#define QUILLMERE_TEXT(x) #x
#define QUILLMERE_SONAME(library, major) "lib" library ".so." QUILLMERE_TEXT(major)

struct Loaded {
    VideoLibraries functions;
    bool ok = false;
    QString failure;
};

Loaded load()
{
    Loaded loaded;
    // The versions the headers describe, so the structures the functions fill are the ones this
    // code reads. Each library stays loaded for the rest of the process.
    const char* const names[] = {
        QUILLMERE_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
        QUILLMERE_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
        QUILLMERE_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
        QUILLMERE_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
    };
    void* handles[std::size(names)] = {};
    for (size_t i = 0; i < std::size(names); ++i) {
        handles[i] = dlopen(names[i], RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) {
            loaded.failure = QString::fromLocal8Bit(dlerror());
            return loaded;
        }
    }
    const auto find = [&](const char* name) -> void* {
        for (void* handle : handles)
            if (void* symbol = dlsym(handle, name))
                return symbol;
        if (loaded.failure.isEmpty())
            loaded.failure = QStringLiteral("%1 is missing from the video libraries.").arg(QLatin1StringView(name));
        return nullptr;
    };
#define QUILLMERE_VIDEO_LOOKUP(name) loaded.functions.name = reinterpret_cast<decltype(&::name)>(find(#name));
    QUILLMERE_VIDEO_FUNCTIONS(QUILLMERE_VIDEO_LOOKUP)
#undef QUILLMERE_VIDEO_LOOKUP
    loaded.ok = loaded.failure.isEmpty();
    return loaded;
}

} // namespace

const VideoLibraries* videoLibraries(QString* failure)
{
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] { loaded = load(); });
    if (!loaded.ok && failure)
        *failure = loaded.failure;
    return loaded.ok ? &loaded.functions : nullptr;
}

} // namespace quillmere::video
