/*
 * Encodes a short clip of solid colour frames, muxes it and, on request, gives it a cover picture
 * that readers list first. The writer sets up the streams, opens the encoder, writes the header,
 * sends the cover's packet, then the frames, and finishes with the trailer; the streams must be
 * fully described before the header goes out. Only once the file is closed does a second pass
 * reorder the boxes inside it. A separate function moves a finished clip into a folder under a
 * name taken from its content hash.
 */
#include "TestVideo.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
}

namespace quillmere::test {

namespace {

// A grey 1000 by 1000 PNG as the cover stream's one packet.
bool writeCover(AVFormatContext* output, AVStream* cover)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    AVCodecContext* encoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!encoder)
        return false;
    encoder->width = 1000;
    encoder->height = 1000;
    encoder->pix_fmt = AV_PIX_FMT_RGB24;
    encoder->time_base = AVRational{1, 25};
    AVFrame* picture = av_frame_alloc();
    picture->format = encoder->pix_fmt;
    picture->width = encoder->width;
    picture->height = encoder->height;
    AVPacket* packet = av_packet_alloc();
    bool ok = avcodec_open2(encoder, codec, nullptr) >= 0 && av_frame_get_buffer(picture, 0) >= 0;
    // Rows lie linesize bytes apart, which can be more than the 3000 bytes of pixels, so each row
    // is filled on its own.
    for (int row = 0; ok && row < picture->height; ++row)
        memset(picture->data[0] + row * picture->linesize[0], 128, picture->width * 3);
    ok = ok && avcodec_send_frame(encoder, picture) >= 0 && avcodec_receive_packet(encoder, packet) >= 0;
    if (ok) {
        packet->stream_index = cover->index;
        packet->flags |= AV_PKT_FLAG_KEY;
        ok = av_write_frame(output, packet) >= 0;
    }
    av_packet_free(&packet);
    av_frame_free(&picture);
    avcodec_free_context(&encoder);
    return ok;
}

quint32 boxSize(const QByteArray& bytes, qsizetype at)
{
    // Box sizes are big-endian: the bytes 00 00 01 0A give 266. The caller makes sure that four
    // bytes can be read here.
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

// Moves the movie's user data (where the cover lives) in front of its tracks, so a reader lists
// the cover as the first stream. The movie box keeps its size and place, so no offset changes.
bool coverFirst(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    // A box holds its four-byte size and then its type, so it begins four bytes before the name.
    // With no match this is -1 - 4 = -5, which the check below catches.
    const qsizetype moov = bytes.indexOf("moov") - 4;
    if (moov < 0)
        return false;
    const qsizetype end = moov + boxSize(bytes, moov);
    QByteArray head, userData, rest;
    // Walks the boxes directly inside the movie box, starting past its own 8-byte header. A size
    // below 8 could not even cover a box header, and 0 would keep the loop in place, so such a
    // file is refused.
    for (qsizetype at = moov + 8; at + 8 <= end;) {
        const qsizetype size = boxSize(bytes, at);
        if (size < 8 || at + size > end)
            return false;
        const QByteArray box = bytes.mid(at, size);
        const QByteArray type = box.mid(4, 4);
        (type == "mvhd" ? head : type == "udta" ? userData : rest) += box;
        at += size;
    }
    if (userData.isEmpty())
        return false;
    // The same bytes go back in a new order, so a 1000-byte movie box has exactly 992 bytes
    // replaced. The tracks keep their order among themselves.
    bytes.replace(moov + 8, end - moov - 8, QByteArray(head + userData + rest));
    return file.seek(0) && file.write(bytes) == bytes.size();
}

} // namespace

bool writeTestVideo(const QString& path, const TestVideoSpec& spec)
{
    const QByteArray file = QFile::encodeName(path);
    AVFormatContext* output = nullptr;
    const char* container = path.endsWith(QLatin1String(".mov"), Qt::CaseInsensitive) ? "mov" : "mp4";
    if (avformat_alloc_output_context2(&output, nullptr, container, file.constData()) < 0)
        return false;
    AVStream* cover = spec.coverPicture ? avformat_new_stream(output, nullptr) : nullptr;
    if (cover) {
        cover->disposition |= AV_DISPOSITION_ATTACHED_PIC;
        cover->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        cover->codecpar->codec_id = AV_CODEC_ID_PNG;
        cover->codecpar->width = 1000;
        cover->codecpar->height = 1000;
    }
    const AVCodec* codec = avcodec_find_encoder_by_name(spec.encoder);
    if (!codec)
        return false;
    AVStream* stream = avformat_new_stream(output, nullptr);
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->width = spec.width;
    encoder->height = spec.height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = AVRational{1, spec.framesPerSecond};
    encoder->framerate = AVRational{spec.framesPerSecond, 1};
    encoder->gop_size = 1;
    encoder->bit_rate = 400000;
    if (spec.sampleAspectWidth > 0 && spec.sampleAspectHeight > 0)
        encoder->sample_aspect_ratio = AVRational{spec.sampleAspectWidth, spec.sampleAspectHeight};
    // Has to be set before the encoder opens, so that the codec's setup data lands in the
    // parameters copied to the stream below.
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    bool ok = avcodec_open2(encoder, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, encoder) >= 0;
    stream->time_base = encoder->time_base;
    stream->sample_aspect_ratio = encoder->sample_aspect_ratio;
    if (ok && spec.rotation) {
        auto* matrix = reinterpret_cast<int32_t*>(av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        av_display_rotation_set(matrix, spec.rotation);
    }
    ok = ok && avio_open(&output->pb, file.constData(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(output, nullptr) >= 0;

    if (ok && cover)
        ok = writeCover(output, cover);

    AVFrame* frame = av_frame_alloc();
    frame->format = encoder->pix_fmt;
    frame->width = spec.width;
    frame->height = spec.height;
    ok = ok && av_frame_get_buffer(frame, 0) >= 0;
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(encoder, packet) >= 0) {
            // Writing the header may change the stream's time base, so frame ticks are converted
            // here: tick 2 at 5 frames per second is 0.4 s in either base.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(output, packet);
        }
    };
    for (int i = 0; ok && i < spec.frames; ++i) {
        // The encoder may still hold a reference to the previous frame's buffer, so it must not be
        // painted over in place.
        av_frame_make_writable(frame);
        // At 5 frames per second, frames 0 and 1 (0 s and 0.2 s) are red and frame 2 (0.4 s) is
        // the first blue one.
        const bool red = double(i) / spec.framesPerSecond < 0.3;
        // Red and blue in YUV (BT.601).
        const uint8_t y = red ? 81 : 41, u = red ? 90 : 240, v = red ? 240 : 110;
        for (int row = 0; row < spec.height; ++row)
            memset(frame->data[0] + row * frame->linesize[0], y, spec.width);
        for (int row = 0; row < spec.height / 2; ++row) {
            memset(frame->data[1] + row * frame->linesize[1], u, spec.width / 2);
            memset(frame->data[2] + row * frame->linesize[2], v, spec.width / 2);
        }
        frame->pts = i;
        ok = avcodec_send_frame(encoder, frame) >= 0;
        drain();
    }
    if (ok) {
        // A null frame tells the encoder that no more input comes, so the drain after it collects
        // the packets it held back.
        avcodec_send_frame(encoder, nullptr);
        drain();
        ok = av_write_trailer(output) >= 0;
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    // Closing flushes the buffered bytes to disk, which must happen before coverFirst reads the
    // file back.
    if (output->pb)
        avio_closep(&output->pb);
    avformat_free_context(output);
    return ok && (!spec.coverPicture || coverFirst(path));
}

StoredTestVideo storeAsAttached(const QString& file, const QString& videosFolder)
{
    QFile source(file);
    if (!QDir().mkpath(videosFolder) || !source.open(QIODevice::ReadOnly))
        return {};
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(source.readAll(), QCryptographicHash::Sha256).toHex());
    source.close();
    const QString path = QDir(videosFolder).filePath(hash + QLatin1Char('.') + QFileInfo(file).suffix().toLower());
    // The rename does not overwrite, so storing the same content twice in one folder yields an
    // empty result the second time.
    if (!QFile::rename(file, path))
        return {};
    return {path, hash};
}

} // namespace quillmere::test
