#include "TestVideo.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
}

namespace quillmere::test {

bool writeTestVideo(const QString& path, const TestVideoSpec& spec)
{
    const QByteArray file = QFile::encodeName(path);
    AVFormatContext* output = nullptr;
    if (avformat_alloc_output_context2(&output, nullptr, "mp4", file.constData()) < 0)
        return false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    AVStream* stream = avformat_new_stream(output, nullptr);
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->width = spec.width;
    encoder->height = spec.height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = AVRational{1, spec.framesPerSecond};
    encoder->framerate = AVRational{spec.framesPerSecond, 1};
    encoder->gop_size = 1;
    encoder->bit_rate = 400000;
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    bool ok = avcodec_open2(encoder, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, encoder) >= 0;
    stream->time_base = encoder->time_base;
    if (ok && spec.rotation) {
        auto* matrix = reinterpret_cast<int32_t*>(av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
        av_display_rotation_set(matrix, spec.rotation);
    }
    ok = ok && avio_open(&output->pb, file.constData(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(output, nullptr) >= 0;

    AVFrame* frame = av_frame_alloc();
    frame->format = encoder->pix_fmt;
    frame->width = spec.width;
    frame->height = spec.height;
    ok = ok && av_frame_get_buffer(frame, 0) >= 0;
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(encoder, packet) >= 0) {
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(output, packet);
        }
    };
    for (int i = 0; ok && i < spec.frames; ++i) {
        av_frame_make_writable(frame);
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
        avcodec_send_frame(encoder, nullptr);
        drain();
        ok = av_write_trailer(output) >= 0;
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    if (output->pb)
        avio_closep(&output->pb);
    avformat_free_context(output);
    return ok;
}

} // namespace quillmere::test
