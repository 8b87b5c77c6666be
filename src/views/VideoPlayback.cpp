/*
 * Loads the video player module once per process and asks it for playback objects. The first call
 * to makeVideoPlayback finds and opens the module, and the outcome, a factory function or a
 * failure text, is kept for later calls. A failed load is therefore not tried again while the
 * process runs.
 */
#include "views/VideoPlayback.h"

#include "platform/process/HelperPrograms.h"

#include <QLibrary>

#include <mutex>

namespace quillmere::library {

namespace {

using Make = VideoPlayback* (*)(QWidget*, const VideoPlaybackNotices*);

constexpr const char* moduleName = "quillmere-video-player.so";

struct Loaded {
    Make make = nullptr;
    QString failure;
};

QString modulePath()
{
#ifdef QUILLMERE_VIDEO_PLAYER_BUILT
    return helperPath(QLatin1String(moduleName), QStringLiteral(QUILLMERE_VIDEO_PLAYER_BUILT), false);
#else
    return helperPath(QLatin1String(moduleName), QString(), false);
#endif
}

Loaded load()
{
    Loaded loaded;
    const QString path = modulePath();
    if (path.isEmpty()) {
        loaded.failure = QStringLiteral("The video player module %1 is missing.").arg(QLatin1String(moduleName));
        return loaded;
    }
    // Stays loaded for the rest of the process: the players it made outlive any one view.
    QLibrary library(path);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    // The cast checks nothing, so Make has to match the signature of the exported function
    // exactly.
    loaded.make = reinterpret_cast<Make>(library.resolve("quillmereMakeVideoPlayback"));
    if (!loaded.make)
        loaded.failure = QStringLiteral("The video player module could not be loaded: %1").arg(library.errorString());
    return loaded;
}

} // namespace

std::unique_ptr<VideoPlayback> makeVideoPlayback(QWidget* parent, VideoPlaybackNotices notices, QString* failure)
{
    static std::once_flag once;
    static Loaded loaded;
    // Callers on other threads wait here until the one load is done, so the read of `loaded` below
    // needs no lock.
    std::call_once(once, [] { loaded = load(); });
    if (!loaded.make) {
        if (failure)
            *failure = loaded.failure;
        return nullptr;
    }
    // `notices` ends with this call, so the module has to copy what it keeps.
    return std::unique_ptr<VideoPlayback>(loaded.make(parent, &notices));
}

} // namespace quillmere::library
