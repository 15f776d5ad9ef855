#include "export/AviFrameCounter.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace AviFrameCounter {

namespace {

std::string Reason(int averror)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

// Closes the demuxer and frees the packet when it goes out of scope.
struct Demuxer {
    AVFormatContext* format = nullptr;
    AVPacket* packet = av_packet_alloc();
    ~Demuxer()
    {
        av_packet_free(&packet);
        avformat_close_input(&format);
    }
};

} // namespace

bool Count(const std::string& path, uint64_t& frames, std::string& error)
{
    Demuxer demuxer;
    const AVInputFormat* avi = av_find_input_format("avi");
    // The "file:" prefix keeps any name a local file.
    int result = demuxer.packet == nullptr ? AVERROR(ENOMEM)
                                           : avformat_open_input(&demuxer.format, ("file:" + path).c_str(), avi, nullptr);
    if (result >= 0)
        result = avformat_find_stream_info(demuxer.format, nullptr);
    const int stream = result >= 0 ? av_find_best_stream(demuxer.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : result;
    if (stream < 0) {
        error = path + ": not an AVI with a video stream (" + Reason(stream) + ")";
        return false;
    }
    frames = 0;
    // Each read moves on through the file, so the walk ends with the file.
    while ((result = av_read_frame(demuxer.format, demuxer.packet)) >= 0) {
        if (demuxer.packet->stream_index == stream)
            ++frames;
        av_packet_unref(demuxer.packet);
    }
    if (result != AVERROR_EOF) {
        error = path + ": " + Reason(result);
        return false;
    }
    return true;
}

} // namespace AviFrameCounter
