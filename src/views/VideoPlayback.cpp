#include "views/VideoPlayback.h"

#include <QCoreApplication>
#include <QFileInfo>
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

// Beside the program when it is installed; where the build put it when run from the build folder.
QString modulePath()
{
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(moduleName);
    if (QFileInfo::exists(beside))
        return beside;
#ifdef QUILLMERE_VIDEO_PLAYER_BUILT
    const QString built = QStringLiteral(QUILLMERE_VIDEO_PLAYER_BUILT);
    if (QFileInfo::exists(built))
        return built;
#endif
    return {};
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
    std::call_once(once, [] { loaded = load(); });
    if (!loaded.make) {
        if (failure)
            *failure = loaded.failure;
        return nullptr;
    }
    return std::unique_ptr<VideoPlayback>(loaded.make(parent, &notices));
}

} // namespace quillmere::library
