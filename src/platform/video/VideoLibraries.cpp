#include "platform/video/VideoLibraries.h"

#define QUILLMERE_TEXT(x) #x
#define QUILLMERE_SONAME(library, major) "lib" library ".so." QUILLMERE_TEXT(major)

namespace quillmere::video {

const VideoLibraries* videoLibraries(QString* failure)
{
    // The versions the headers describe, so the structures the functions fill are the ones this
    // code reads.
    return loadedOnce<VideoLibraries>(
        QStringLiteral("the video libraries"),
        {QUILLMERE_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR), QUILLMERE_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
         QUILLMERE_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR), QUILLMERE_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR)},
        [](VideoLibraries& functions, LoadedLibraries& libraries) { QUILLMERE_VIDEO_FUNCTIONS(QUILLMERE_LOAD_FUNCTION) },
        failure);
}

} // namespace quillmere::video
