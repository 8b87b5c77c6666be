#pragma once
// The video libraries (libavformat, libavcodec, libavutil, libswscale), loaded the first time a
// video is read rather than when the program starts: they bring most of the program's shared
// libraries, and most sessions never touch a video. Only the functions the video probe calls.
// Internal to platform/video: nothing outside it includes the libraries' headers.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

#include "platform/libraries/LoadedLibraries.h"

#include <QString>

namespace quillmere::video {

struct VideoLibraries {
#define QUILLMERE_VIDEO_FUNCTIONS(X)                                                                               \
    X(av_find_input_format)                                                                                         \
    X(av_dict_set)                                                                                                  \
    X(av_dict_free)                                                                                                 \
    X(avformat_open_input)                                                                                          \
    X(avformat_find_stream_info)                                                                                    \
    X(avformat_close_input)                                                                                         \
    X(av_find_best_stream)                                                                                          \
    X(av_stream_get_side_data)                                                                                      \
    X(av_seek_frame)                                                                                                \
    X(av_read_frame)                                                                                                \
    X(avcodec_get_name)                                                                                             \
    X(avcodec_alloc_context3)                                                                                       \
    X(avcodec_free_context)                                                                                         \
    X(avcodec_parameters_to_context)                                                                                \
    X(avcodec_open2)                                                                                                \
    X(avcodec_send_packet)                                                                                          \
    X(avcodec_receive_frame)                                                                                        \
    X(av_packet_alloc)                                                                                              \
    X(av_packet_free)                                                                                               \
    X(av_packet_unref)                                                                                              \
    X(av_display_rotation_get)                                                                                      \
    X(av_frame_alloc)                                                                                               \
    X(av_frame_free)                                                                                                \
    X(av_frame_unref)                                                                                               \
    X(sws_getContext)                                                                                               \
    X(sws_scale)                                                                                                    \
    X(sws_freeContext)
    QUILLMERE_VIDEO_FUNCTIONS(QUILLMERE_LOADED_FUNCTION)
};

// The loaded libraries, loading them on the first call (from any thread); nullptr, with the
// reason in `failure` when given, when they cannot be loaded.
const VideoLibraries* videoLibraries(QString* failure = nullptr);

} // namespace quillmere::video
