// The peer decoder on its own, for bench/flc/compare_peers.py: FILE is
// demuxed once into packets in memory, then only the decoder's send and
// receive calls are timed, PASSES times over all packets. No conversion, no
// output, one thread.
//
//   avcodec_peer FILE PASSES
//
// Prints one line: "<frames> frames in <seconds> s: <fps> frames/s".
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

int fail(const char* what, int code = 0) {
    char text[256] = "";
    if (code)
        av_strerror(code, text, sizeof text);
    std::fprintf(stderr, "avcodec_peer: %s%s%s\n", what, code ? ": " : "", text);
    return 1;
}

// Takes every frame the decoder has ready and lets it go at once, so that
// the decoder's next frame can reuse its picture instead of copying it.
int drain(AVCodecContext* decoder, AVFrame* frame, long& frames) {
    for (;;) {
        const int got = avcodec_receive_frame(decoder, frame);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return 0;
        if (got < 0)
            return got;
        ++frames;
        av_frame_unref(frame);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: avcodec_peer FILE PASSES\n");
        return 2;
    }
    const long passes = std::strtol(argv[2], nullptr, 10);
    if (passes < 1)
        return fail("PASSES must be 1 or more");
    av_log_set_level(AV_LOG_ERROR);

    AVFormatContext* format = nullptr;
    if (const int r = avformat_open_input(&format, argv[1], nullptr, nullptr); r < 0)
        return fail("cannot open the file", r);
    if (const int r = avformat_find_stream_info(format, nullptr); r < 0)
        return fail("cannot read the stream", r);
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0)
        return fail("no video stream", stream);

    std::vector<AVPacket*> packets;
    for (AVPacket* packet = av_packet_alloc(); av_read_frame(format, packet) >= 0;
         packet = av_packet_alloc()) {
        if (packet->stream_index == stream)
            packets.push_back(packet);
        else
            av_packet_free(&packet);
    }

    const AVCodecParameters* parameters = format->streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec)
        return fail("no decoder for the stream");
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, parameters);
    decoder->thread_count = 1;
    if (const int r = avcodec_open2(decoder, codec, nullptr); r < 0)
        return fail("cannot open the decoder", r);
    AVFrame* frame = av_frame_alloc();

    long frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long pass = 0; pass < passes; ++pass) {
        for (AVPacket* packet : packets) {
            if (const int r = avcodec_send_packet(decoder, packet); r < 0)
                return fail("a packet was refused", r);
            if (const int r = drain(decoder, frame, frames); r < 0)
                return fail("a frame failed", r);
        }
        // Each pass starts again from the first frame, as flitool bench's do.
        avcodec_send_packet(decoder, nullptr);
        if (const int r = drain(decoder, frame, frames); r < 0)
            return fail("a frame failed", r);
        avcodec_flush_buffers(decoder);
    }
    const auto stop = std::chrono::steady_clock::now();

    const double seconds = std::chrono::duration<double>(stop - start).count();
    std::printf("%ld frames in %.3f s: %.0f frames/s\n", frames, seconds,
                seconds > 0 ? static_cast<double>(frames) / seconds : 0.0);

    av_frame_free(&frame);
    avcodec_free_context(&decoder);
    for (AVPacket* packet : packets)
        av_packet_free(&packet);
    avformat_close_input(&format);
    return 0;
}
