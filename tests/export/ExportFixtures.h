#pragma once

#include "export/XpegFileDecoder.h"
#include "tests/support/MediaFixtures.h"

#include <memory>
#include <string>
#include <vector>

// Video files for the export tests, made with the project's writers or with ffmpeg, and
// what ffmpeg decodes from them.

// A Motion-JPEG AVI of `frames` recorder frames of a moving pattern, written by the
// download's AVI writer; frame i carries the text texts[i % texts.size()].
void WriteTestAvi(const std::string& path, int width, int height, int frames,
                  const std::vector<std::string>& texts = {"Entrada"});
// An MP4 of the stream written by the download's MP4 writer, 3600 ticks of 90 kHz apart.
void WriteTestMp4(const std::string& path, const Mpeg4Stream& stream);
// An MPEG-2 video file made by ffmpeg from one of its sources (by default its test
// pattern; "color=c=black" for a black picture): `muxer` "vob" for a program stream,
// "mpegts" for a transport stream (the video PID is `pid`).
void WriteFfmpegMpeg2(const std::string& path, int width, int height, int frames, const std::string& muxer,
                      int pid = 48, const std::string& source = "testsrc2");
// Where a box type first occurs in an MP4 file (the offset of its size field).
size_t BoxAt(const Bytes& file, const char* type);

// The names of the entries of a folder, sorted: what a run left behind, temporary files
// of any name included.
std::vector<std::string> FilesIn(const std::string& folder);
// The temporary files an AVI writer of `finalPath` has beside it ("<name>.XXXXXX.part"),
// as paths, sorted.
std::vector<std::string> TemporaryFilesOf(const std::string& finalPath);

// Every picture ffmpeg decodes from a file, as 32-bit blue, green, red, alpha rows.
std::vector<Bytes> FfmpegPictures(const std::string& path, int width, int height);

// Peak signal-to-noise ratio over the blue, green and red bytes of two 32-bit pictures of
// `width` x `height` (the first with row stride `stride`, the second packed).
double Psnr(const uint8_t* picture, size_t stride, const Bytes& reference, int width, int height);

// Keeps a copy of every payload a reader hands on.
class CPayloadRecorder : public XPegVideoFile::IXpegParserNotify {
public:
    struct Payload {
        int type;
        Bytes data;
        uint64_t pts;
        uint64_t dts;
    };

    int32_t OnParserData(int type, const uint8_t* data, uint32_t size, uint64_t pts, uint64_t dts) override
    {
        payloads.push_back({type, Bytes(data, data + size), pts, dts});
        if (reader != nullptr)
            progress.push_back(reader->GetProgress());
        return 0;
    }
    int32_t OnParserEnd(int type, bool aborted) override
    {
        ends.push_back({type, aborted});
        return 0;
    }
    // All payloads back to back.
    Bytes Joined() const;

    std::vector<Payload> payloads;
    std::vector<std::pair<int, bool>> ends;
    // When set, its progress is noted at each payload.
    const XPegVideoFile::CXpegParser* reader = nullptr;
    std::vector<float> progress;
};

// Collects what a whole-file decode hands on.
class CCollectingDecoder : public XPegVideoFile::CXpegFileDecoder {
public:
    struct Payload {
        int type;
        uint32_t size;
        uint64_t pts;
    };

    int32_t OnParserData(int type, const uint8_t* data, uint32_t size, uint64_t pts, uint64_t dts) override;
    int32_t OnParserEnd(int type, bool aborted) override;
    int32_t OnFrameDecoded(int type, std::unique_ptr<XPegVideoFile::CXpegVideoFrame> frame) override;

    std::vector<Payload> payloads;
    std::vector<std::unique_ptr<XPegVideoFile::CXpegVideoFrame>> frames;
    std::vector<int> frameTypes;
    int ends = 0;
    bool endAborted = false;
};
