/*
 * Reads a local video's metadata and pulls one thumbnail picture from it. probeVideo hands WebM to
 * readWebMMetadata and takes MP4 and MOV through openInput, firstVideoStream, shownSize and
 * rotationOf, throwing VideoError at the first check that fails. videoFrame opens its input with
 * the same helper but goes on to decode, and answers a failure with a null image instead. Apart
 * from the inline av_q2d, FFmpeg is called through the object videoLibraries() returns; both paths
 * test it for null first, and the helpers and deleters rely on that test.
 */
#include "platform/video/VideoProbe.h"

#include "platform/video/VideoLibraries.h"
#include "platform/video/WebMReader.h"

#include <QFile>
#include <QFileInfo>
#include <QTransform>

#include <cmath>
#include <memory>

namespace quillmere::video {

namespace {

// VideoProbe.h quotes these three sentences word for word, and readWebMMetadata repeats the
// wording of the last two in its own literals, so a change here has to be made there too.
const QString unopenable = QStringLiteral("This video couldn’t be opened. Try an H.264 MP4 or MOV file.");
const QString tooLong = QStringLiteral("Choose a playable video of up to ten minutes.");
const QString badSize = QStringLiteral("Video width and height must each be between 360 and 4,096 pixels.");

// avformat_close_input wants the address of the pointer so that it can null it; here it nulls only
// the by-value parameter. unique_ptr does not call this for a null context.
struct InputCloser {
    void operator()(AVFormatContext* context) const { videoLibraries()->avformat_close_input(&context); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

// The container reader for a file of an accepted type: QuickTime's for MP4 and MOV, Matroska's for
// WebM, so a file named as a video is never handed to a reader that follows playlists or opens
// other files. Only the file protocol is allowed for the same reason.
Input openInput(const VideoLibraries* av, const QString& path, const QString& extension, bool readStreams)
{
    // The comparison is exact, so callers pass the extension in lower case. Any other extension
    // leaves the reader null and ends in an empty Input.
    const char* reader = extension == QLatin1String("webm") ? "matroska"
                         : extension == QLatin1String("mp4") || extension == QLatin1String("mov") ? "mov"
                                                                                                   : nullptr;
    const AVInputFormat* format = reader ? av->av_find_input_format(reader) : nullptr;
    if (!format)
        return {};
    AVDictionary* options = nullptr;
    av->av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* context = nullptr;
    // The explicit protocol prefix keeps a file name that contains a colon, such as "a:b.mp4",
    // from being parsed as a protocol name.
    const QByteArray local = "file:" + QFile::encodeName(path);
    const int opened = av->avformat_open_input(&context, local.constData(), format, &options);
    // avformat_open_input leaves the entries it did not use in the dictionary, so it is freed
    // before the result is looked at, on success and failure alike.
    av->av_dict_free(&options);
    if (opened < 0)
        return {};
    // Ownership starts here, so the early return below closes the context. After a failed open
    // there is nothing to close, because the library leaves the pointer null.
    Input input(context);
    // This step reads packets and may decode some, so probeVideo passes false and calls it itself
    // only when the size is missing, while videoFrame passes true.
    if (readStreams && av->avformat_find_stream_info(context, nullptr) < 0)
        return {};
    return input;
}

// The first video stream that is not an attached cover picture; -1 when there is none.
int firstVideoStream(const AVFormatContext* input)
{
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}

// Gives the nine 32-bit values of the matrix, or null when the stream has none or the data is
// shorter than 36 bytes. The memory belongs to the stream, so callers must not free it or use it
// after the input closes.
const int32_t* displayMatrix(const VideoLibraries* av, const AVStream* stream)
{
    size_t size = 0;
    const uint8_t* matrix = av->av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    return matrix && size >= 9 * sizeof(int32_t) ? reinterpret_cast<const int32_t*>(matrix) : nullptr;
}

// Gives the clockwise turn snapped to 0, 90, 180 or 270; a missing matrix counts as no turn.
int rotationOf(const VideoLibraries* av, const AVStream* stream)
{
    const int32_t* matrix = displayMatrix(av, stream);
    if (!matrix)
        return 0;
    // The library answers NaN for a matrix that has no usable scale, and NaN must not reach
    // lround.
    const double angle = av->av_display_rotation_get(matrix);
    if (std::isnan(angle))
        return 0;
    // The matrix turns counter-clockwise; shown rotation is clockwise.
    int degrees = static_cast<int>(std::lround(-angle)) % 360;
    // The remainder keeps the sign of its dividend, so a turn of -90 is still -90 here and becomes
    // 270.
    if (degrees < 0)
        degrees += 360;
    // Integer division rounds to the nearest quarter: 44 gives 0, 45 gives 90, and 350 gives 395 /
    // 90 * 90 = 360, which the last remainder brings back to 0.
    return (degrees + 45) / 90 * 90 % 360;
}

// The stored picture size stretched by the sample aspect ratio, then taken through the display
// matrix: the width and height of the box that holds the transformed picture.
QSizeF shownSize(const VideoLibraries* av, const AVStream* stream)
{
    double width = stream->codecpar->width;
    const double height = stream->codecpar->height;
    // The stream's own aspect ratio comes first and the codec parameters' second; with neither
    // set, pixels count as square. A stored width of 1440 at 4:3 becomes 1920.
    AVRational aspect = stream->sample_aspect_ratio;
    if (aspect.num <= 0 || aspect.den <= 0)
        aspect = stream->codecpar->sample_aspect_ratio;
    if (aspect.num > 0 && aspect.den > 0)
        width = width * aspect.num / aspect.den;
    const int32_t* matrix = displayMatrix(av, stream);
    if (!matrix)
        return {width, height};
    // Fixed point 16.16: x' = a x + c y, y' = b x + d y (the translation does not change the size).
    const double a = matrix[0] / 65536.0, b = matrix[1] / 65536.0, c = matrix[3] / 65536.0, d = matrix[4] / 65536.0;
    // Absolute values keep mirrored or negative terms from cancelling out. For a quarter turn a
    // and d are 0 and b and c are 1 and -1, so 1920 by 1080 becomes 1080 by 1920.
    const QSizeF turned(std::abs(a * width) + std::abs(c * height), std::abs(b * width) + std::abs(d * height));
    // A matrix that flattens the picture is damaged; the stored size serves then.
    if (!std::isfinite(turned.width()) || !std::isfinite(turned.height()) || turned.width() < 1 || turned.height() < 1)
        return {width, height};
    return turned;
}

// Being noreturn, it lets the code after a check count on that check having passed, as probeVideo
// does when it uses the stream.
[[noreturn]] void refuse(const QString& sentence)
{
    throw VideoError(sentence);
}

} // namespace

std::optional<QString> videoMimeType(const QString& extension)
{
    const QString lower = extension.toLower();
    if (lower == QLatin1String("mp4"))
        return QStringLiteral("video/mp4");
    if (lower == QLatin1String("mov"))
        return QStringLiteral("video/quicktime");
    if (lower == QLatin1String("webm"))
        return QStringLiteral("video/webm");
    return std::nullopt;
}

VideoMetadata probeVideo(const QString& path)
{
    // suffix() is the text after the last dot, so "clip.v2.MP4" gives "MP4"; the overload lowers
    // its case.
    return probeVideo(path, QFileInfo(path).suffix());
}

VideoMetadata probeVideo(const QString& path, const QString& type)
{
    const QString extension = type.toLower();
    // WebM leaves before the library test, so its metadata can be read even when videoLibraries()
    // gives null.
    if (extension == QLatin1String("webm"))
        return readWebMMetadata(path);
    const VideoLibraries* av = videoLibraries();
    if (!av)
        refuse(unopenable);
    // The headers alone: no frame is decoded to learn the metadata.
    const Input input = openInput(av, path, extension, false);
    if (!input)
        refuse(unopenable);
    const int index = firstVideoStream(input.get());
    // The stream may still be null here. The duration check below refuses that case with the same
    // sentence as a bad length, and everything after it uses the pointer freely, so that check has
    // to stay first.
    const AVStream* stream = index >= 0 ? input->streams[index] : nullptr;
    // The container's length is in units of 1 / AV_TIME_BASE second, so 90000000 is 90 s. The
    // stream's own length, counted in its time base, serves only when the container gives none.
    std::optional<double> duration;
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
        duration = double(input->duration) / AV_TIME_BASE;
    else if (stream && stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        duration = stream->duration * av_q2d(stream->time_base);
    if (!duration || !std::isfinite(*duration) || *duration <= 0 || *duration > 600 || !stream)
        refuse(tooLong);
    // A codec whose sample description leaves the picture size to its own headers (MPEG-4 part 2)
    // needs the stream's first packets to learn it; H.264 and HEVC never come here.
    if ((stream->codecpar->width <= 0 || stream->codecpar->height <= 0)
        && av->avformat_find_stream_info(input.get(), nullptr) < 0)
        refuse(unopenable);
    // Reading packets can succeed and still leave the size unknown, so it is tested again before
    // shownSize uses it.
    if (stream->codecpar->width <= 0 || stream->codecpar->height <= 0)
        refuse(unopenable);

    VideoMetadata metadata;
    metadata.duration = duration;
    const QSizeF shown = shownSize(av, stream);
    // The limits apply before rounding, so a shown width of 359.6 is refused although it would
    // round to 360.
    if (shown.width() < 360 || shown.width() > 4096 || shown.height() < 360 || shown.height() > 4096)
        refuse(badSize);
    metadata.width = int(std::lround(shown.width()));
    metadata.height = int(std::lround(shown.height()));
    // Width and height already include this turn; a caller that swapped them by the rotation would
    // turn the picture twice.
    metadata.rotation = rotationOf(av, stream);
    // The container's nominal rate; the average is skewed by how the last frame's length is counted.
    const AVRational rate = stream->r_frame_rate.num > 0 && stream->r_frame_rate.den > 0 ? stream->r_frame_rate
                                                                                          : stream->avg_frame_rate;
    // A rate of 30000/1001 comes out as about 29.97.
    metadata.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
    metadata.videoCodec = QString::fromLatin1(av->avcodec_get_name(stream->codecpar->codec_id));
    for (unsigned i = 0; i < input->nb_streams; ++i)
        metadata.hasAudio = metadata.hasAudio || input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    return metadata;
}

double thumbnailTime(std::optional<double> duration)
{
    // NaN and infinity count as no duration, so the result is finite and from 0 to 4. A 10 s video
    // gives 2, and from 20 s on the answer stays 4.
    if (!duration || !std::isfinite(*duration) || *duration <= 0)
        return 0;
    return std::min(*duration * 0.2, 4.0);
}

// Seeks to a keyframe before the thumbnail time, decodes forward to the first frame at or after
// it, then converts, rotates and shrinks that frame. A WebM file goes through libavformat's
// Matroska reader here, unlike in probeVideo.
QImage videoFrame(const QString& path, int maxSide)
{
    const VideoLibraries* av = videoLibraries();
    if (!av)
        return {};
    const Input input = openInput(av, path, QFileInfo(path).suffix().toLower(), true);
    if (!input)
        return {};
    const int index = firstVideoStream(input.get());
    if (index < 0)
        return {};
    const AVCodec* codec = nullptr;
    // Asking for this exact stream also looks up its decoder; a result other than the index means
    // that no decoder was found for it.
    if (av->av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, index, -1, &codec, 0) != index || !codec)
        return {};
    AVStream* stream = input->streams[index];
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> decoder(av->avcodec_alloc_context3(codec),
                                                                      [](AVCodecContext* c) { videoLibraries()->avcodec_free_context(&c); });
    // The parameters must be copied before the decoder is opened, since they carry the size and
    // setup data it starts from.
    if (!decoder || av->avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0
        || av->avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return {};

    std::optional<double> duration;
    if (input->duration != AV_NOPTS_VALUE && input->duration > 0)
        duration = double(input->duration) / AV_TIME_BASE;
    const double seconds = thumbnailTime(duration);
    // The target is in the stream's time base, like the frame stamps compared with it: at 1/1000,
    // 4 s is 4000.
    const int64_t target = static_cast<int64_t>(seconds / av_q2d(stream->time_base));
    // Seeking backward lands on a keyframe at or before the target, so the frames in between have
    // what they are built from. A failed seek is tolerated: reading goes on from the current
    // position and the time test below still skips early frames.
    if (seconds > 0)
        av->av_seek_frame(input.get(), index, target, AVSEEK_FLAG_BACKWARD);

    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av->av_packet_alloc(), [](AVPacket* p) { videoLibraries()->av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av->av_frame_alloc(), [](AVFrame* f) { videoLibraries()->av_frame_free(&f); });
    QImage picture;
    bool flushed = false;
    // Each round feeds at most one packet and then drains what the decoder has ready.
    while (picture.isNull()) {
        if (!flushed) {
            const int read = av->av_read_frame(input.get(), packet.get());
            if (read < 0) {
                // A null packet tells the decoder that no more input follows, so it hands out the
                // frames it still holds. Any read error counts as the end, not just the end of the
                // file.
                av->avcodec_send_packet(decoder.get(), nullptr);
                flushed = true;
            } else {
                if (packet->stream_index == index)
                    av->avcodec_send_packet(decoder.get(), packet.get());
                // Packets of other streams are released too, since the same packet object is
                // filled again by the next read.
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
            QImage converted(frame->width, frame->height, QImage::Format_RGB32);
            // Both sizes are equal, so only the pixel format changes here. BGRA bytes match
            // Format_RGB32 on a little-endian machine.
            SwsContext* scaler = av->sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                                frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                                nullptr, nullptr);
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
        // Before the flush a negative result only leads to the next packet, so one damaged packet
        // does not end the search. After it, an empty decoder or a real error means that no
        // picture is coming.
        if (flushed && picture.isNull() && received == AVERROR_EOF)
            break;
        if (flushed && picture.isNull() && received < 0 && received != AVERROR(EAGAIN))
            break;
    }
    if (picture.isNull())
        return {};
    // A positive QTransform angle turns clockwise on screen, the same sense as rotationOf.
    if (const int rotation = rotationOf(av, stream))
        picture = picture.transformed(QTransform().rotate(rotation));
    // Small pictures are not enlarged. With a limit of 256, 1920 by 1080 becomes 256 by 144.
    if (std::max(picture.width(), picture.height()) > maxSide)
        picture = picture.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return picture;
}

} // namespace quillmere::video
