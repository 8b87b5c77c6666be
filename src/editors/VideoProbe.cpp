/*
 * Opens a video file through FFmpeg and takes from it either its properties or one picture. FFmpeg
 * functions that need the libraries are reached through the table from videoLibraries(), which may
 * be null, so both entry points check it first. They then share openInput for opening and
 * rotationOf for the turn stored in the stream. probeVideo throws when it can't give a usable
 * answer, while videoFrame returns a null image. FFmpeg objects are held in smart pointers, so
 * early returns release them.
 */
#include "editors/VideoProbe.h"

#include "workspace/WorkspaceError.h"

#include <QFile>
#include <QTransform>

#include <cmath>
#include <memory>

#include "editors/VideoLibraries.h"

namespace quillmere::editors {

namespace {

// Fetches the function table itself so that the deleter needs no state. An Input is only created
// once the table is known to exist, and unique_ptr doesn't call the deleter for null.
struct InputCloser {
    void operator()(AVFormatContext* context) const { videoLibraries()->avformat_close_input(&context); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

Input openInput(const VideoLibraries* av, const QString& path)
{
    AVFormatContext* context = nullptr;
    const QByteArray local = QFile::encodeName(path);
    // On failure avformat_open_input frees the context itself, so ownership is taken only after it
    // succeeds. From then on an early return closes the file.
    if (av->avformat_open_input(&context, local.constData(), nullptr, nullptr) < 0)
        return {};
    Input input(context);
    // Some containers carry too little in their header. This call reads some packets to fill in
    // missing stream details such as size and frame rate.
    if (av->avformat_find_stream_info(context, nullptr) < 0)
        return {};
    return input;
}

int rotationOf(const VideoLibraries* av, const AVStream* stream)
{
    size_t size = 0;
    const uint8_t* matrix = av->av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The display matrix is nine 32-bit integers. Anything shorter is ignored, since reading it
    // would run past the data.
    if (!matrix || size < 9 * sizeof(int32_t))
        return 0;
    const double angle = av->av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(angle))
        return 0;
    // The matrix turns counter-clockwise; shown rotation is clockwise.
    int degrees = static_cast<int>(std::lround(-angle)) % 360;
    if (degrees < 0)
        degrees += 360;
    // Rounds to the nearest quarter turn, and the last remainder turns 360 back into 0. A matrix
    // angle of 90 becomes -90, then 270, and (270 + 45) / 90 * 90 stays 270; 350 gives 360 and so
    // 0.
    return (degrees + 45) / 90 * 90 % 360;
}

[[noreturn]] void unreadable()
{
    throw WorkspaceError(QStringLiteral("This video couldn’t be opened. Try an H.264 MP4 or MOV file."));
}

} // namespace

VideoMetadata probeVideo(const QString& path)
{
    const VideoLibraries* av = videoLibraries();
    if (!av)
        unreadable();
    const Input input = openInput(av, path);
    if (!input)
        unreadable();
    const int index = av->av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        unreadable();
    const AVStream* stream = input->streams[index];
    VideoMetadata metadata;
    // The container's duration counts in AV_TIME_BASE units, the stream's in its own time base.
    // The stream is asked only when the container has none, and if neither knows, the duration
    // stays unset.
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
        metadata.duration = double(input->duration) / AV_TIME_BASE;
    else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        metadata.duration = stream->duration * av_q2d(stream->time_base);
    metadata.rotation = rotationOf(av, stream);
    const bool turned = metadata.rotation == 90 || metadata.rotation == 270;
    // The stored size is the one before rotation, so a quarter turn swaps the sides: 1920 by 1080
    // with a rotation of 90 is reported as 1080 by 1920.
    metadata.width = turned ? stream->codecpar->height : stream->codecpar->width;
    metadata.height = turned ? stream->codecpar->width : stream->codecpar->height;
    // The container's nominal rate; the average is skewed by how the last frame's length is counted.
    const AVRational rate = stream->r_frame_rate.num ? stream->r_frame_rate : stream->avg_frame_rate;
    // An unknown rate can be 0/0, so the denominator is checked before dividing.
    metadata.frameRate = rate.den ? av_q2d(rate) : 0;
    metadata.videoCodec = QString::fromLatin1(av->avcodec_get_name(stream->codecpar->codec_id));
    metadata.hasAudio = av->av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    if (metadata.width <= 0 || metadata.height <= 0)
        unreadable();
    return metadata;
}

double thumbnailTime(std::optional<double> duration)
{
    // Rules out values that would give no usable position. Otherwise 10 seconds gives 2, while 20
    // seconds and anything longer gives 4.
    if (!duration || !std::isfinite(*duration) || *duration <= 0)
        return 0;
    return std::min(*duration * 0.2, 4.0);
}

QImage videoFrame(const QString& path, int maxSide)
{
    const VideoLibraries* av = videoLibraries();
    if (!av)
        return {};
    const Input input = openInput(av, path);
    if (!input)
        return {};
    const AVCodec* codec = nullptr;
    const int index = av->av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec)
        return {};
    AVStream* stream = input->streams[index];
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> decoder(av->avcodec_alloc_context3(codec),
                                                                      [](AVCodecContext* c) { videoLibraries()->avcodec_free_context(&c); });
    // The stream's parameters must be copied into the decoder before it is opened, because many
    // codecs need the size and setup data stored there.
    if (!decoder || av->avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0
        || av->avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return {};

    std::optional<double> duration;
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
        duration = double(input->duration) / AV_TIME_BASE;
    const double seconds = thumbnailTime(duration);
    // Frame timestamps count in the stream's time base, so the seconds are converted: 2 seconds at
    // 1/90000 is 180000.
    const int64_t target = static_cast<int64_t>(seconds / av_q2d(stream->time_base));
    // Seeking backward lands on a key frame at or before the target, where decoding can start. The
    // loop below then decodes forward to the target.
    if (seconds > 0)
        av->av_seek_frame(input.get(), index, target, AVSEEK_FLAG_BACKWARD);

    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av->av_packet_alloc(), [](AVPacket* p) { videoLibraries()->av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av->av_frame_alloc(), [](AVFrame* f) { videoLibraries()->av_frame_free(&f); });
    QImage picture;
    bool flushed = false;
    // Each round feeds the decoder at most one packet and then takes what it has ready. A decoder
    // may need several packets before it gives its first frame, so an empty round is normal.
    while (picture.isNull()) {
        if (!flushed) {
            const int read = av->av_read_frame(input.get(), packet.get());
            if (read < 0) {
                // A null packet tells the decoder that no more input is coming, and it then hands
                // out the frames it was still holding back.
                av->avcodec_send_packet(decoder.get(), nullptr);
                flushed = true;
            } else {
                if (packet->stream_index == index)
                    av->avcodec_send_packet(decoder.get(), packet.get());
                // The same packet object is used for every read, so its data is released each
                // round, also for packets of other streams.
                av->av_packet_unref(packet.get());
            }
        }
        int received = 0;
        while ((received = av->avcodec_receive_frame(decoder.get(), frame.get())) >= 0) {
            const int64_t stamp = frame->best_effort_timestamp;
            // Frames before the chosen moment are decoded only to reach it; the last one serves
            // when the stream ends first.
            if (stamp != AV_NOPTS_VALUE && stamp < target && !flushed) {
                av->av_frame_unref(frame.get());
                continue;
            }
            // On little-endian machines Format_RGB32 lies in memory as blue, green, red and a
            // filler byte, which is the layout AV_PIX_FMT_BGRA writes. The scaler only converts
            // the pixel format here; the size stays the same.
            QImage converted(frame->width, frame->height, QImage::Format_RGB32);
            SwsContext* scaler = av->sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                                frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                                nullptr, nullptr);
            // If no scaler can be made for a frame, `picture` stays null and the loop goes on to
            // the next one.
            if (scaler) {
                uint8_t* planes[1] = {converted.bits()};
                const int strides[1] = {static_cast<int>(converted.bytesPerLine())};
                av->sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
                av->sws_freeContext(scaler);
                picture = converted;
            }
            av->av_frame_unref(frame.get());
            break;
        }
        // Once the decoder is drained, its end-of-stream answer ends the search; without this the
        // loop would never finish for a file that gives no picture.
        if (flushed && picture.isNull() && received == AVERROR_EOF)
            break;
        if (flushed && picture.isNull() && received < 0 && received != AVERROR(EAGAIN))
            break;
    }
    if (picture.isNull())
        return {};
    // QTransform turns clockwise on screen for positive angles, the same direction rotationOf
    // reports.
    if (const int rotation = rotationOf(av, stream))
        picture = picture.transformed(QTransform().rotate(rotation));
    // Only larger pictures are scaled, so small ones aren't blown up. With a limit of 256, 1080 by
    // 1920 becomes 144 by 256.
    if (std::max(picture.width(), picture.height()) > maxSide)
        picture = picture.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return picture;
}

} // namespace quillmere::editors
