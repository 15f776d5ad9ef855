/*
 * Builds media files for the export tests and inspects what comes out of them. Motion-JPEG AVIs
 * and MP4s are written through the project's writers, and MPEG-2 program or transport streams
 * through an ffmpeg run. Pictures are decoded back through ffmpeg and scored against references by
 * PSNR. Folder helpers list what a run left behind. The two collector classes only append what
 * their callbacks receive. Every builder throws std::runtime_error when a step fails.
 */
#include "tests/export/ExportFixtures.h"

#include "sequences/download/AVIMJPEG.h"
#include "sequences/download/Mp4WriteFile.h"
#include "tests/support/RunProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

void WriteTestAvi(const std::string& path, int width, int height, int frames, const std::vector<std::string>& texts)
{
    CAVIMJPEG avi;
    if (!avi.OpenFile(path))
        throw std::runtime_error("cannot create " + path);
    for (int i = 0; i < frames; ++i) {
        RecorderStamp stamp;
        // Timestamps start at 1000 and step 40 per frame, matching 25 frames per second on the
        // next line; frame 30 gets 2200 and second 1.
        stamp.timestamp = 1000 + 40 * static_cast<uint32_t>(i);
        stamp.second = (i / 25) % 60;
        // Texts cycle by frame index: with two texts, frame 3 carries texts[1].
        stamp.text = texts[static_cast<size_t>(i) % texts.size()];
        Bytes frame = MakeRecorderFrame(EncodeTestJpeg(width, height, i), stamp);
        // A write that returns fewer bytes than the frame holds counts as a refusal.
        if (avi.WriteFrames(frame.data(), frame.size(), '1') != frame.size())
            throw std::runtime_error("the AVI writer refused frame " + std::to_string(i));
    }
    if (!avi.CloseFile())
        throw std::runtime_error("cannot finish " + path);
}

void WriteTestMp4(const std::string& path, const Mpeg4Stream& stream)
{
    CMp4WriteFile mp4;
    uint32_t first = 0;
    if (!mp4.OpenFile(path, static_cast<uint16_t>(stream.width), static_cast<uint16_t>(stream.height), &first))
        throw std::runtime_error("cannot create " + path);
    for (size_t i = 0; i < stream.packets.size(); ++i) {
        const Bytes& packet = stream.packets[i];
        // Only the first packet carries the stream configuration; later ones pass null and zero.
        const bool withConfiguration = i == 0;
        // Every sample lasts 3600 ticks, and its key flag comes from stream.keys at the same
        // index.
        mp4.AddSample(withConfiguration ? stream.configuration.data() : nullptr,
                      withConfiguration ? stream.configuration.size() : 0, packet.data(), packet.size(), 3600,
                      stream.keys[i] ? 1 : 0);
    }
    if (mp4.CloseFile() == 0)
        throw std::runtime_error("cannot finish " + path + ": " + mp4.ErrorText());
}

void WriteFfmpegMpeg2(const std::string& path, int width, int height, int frames, const std::string& muxer, int pid,
                      const std::string& source)
{
    // A source that already has options takes size and rate after a colon. "testsrc2" becomes
    // "testsrc2=size=320x240:rate=25", and "color=c=black" becomes
    // "color=c=black:size=320x240:rate=25".
    const std::string separator = source.find('=') == std::string::npos ? "=" : ":";
    std::vector<std::string> args = {"-v", "error", "-y", "-f", "lavfi", "-i",
                                     source + separator + "size=" + std::to_string(width) + "x" +
                                         std::to_string(height) + ":rate=25",
                                     "-frames:v", std::to_string(frames), "-c:v", "mpeg2video", "-q:v", "3", "-g", "12",
                                     "-f", muxer};
    // The start PID is an mpegts muxer option, so it is added only for transport streams.
    if (muxer == "mpegts") {
        args.push_back("-mpegts_start_pid");
        args.push_back(std::to_string(pid));
    }
    args.push_back(path);
    const ProcessResult result = RunProcess("/usr/bin/ffmpeg", args);
    if (result.exitCode != 0)
        throw std::runtime_error("ffmpeg failed: " + result.err);
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> TemporaryFilesOf(const std::string& finalPath)
{
    const std::filesystem::path final(finalPath);
    const std::string prefix = final.filename().string() + ".";
    const std::string suffix = ".part";
    // A bare file name is looked up in the current folder.
    const std::filesystem::path folder = final.has_parent_path() ? final.parent_path() : ".";
    std::vector<std::string> paths;
    if (!std::filesystem::is_directory(folder))
        return paths;
    for (const std::string& name : FilesIn(folder.string())) {
        // The middle part must be exactly six characters: for "out.avi", "out.avi.ab12cd.part"
        // matches, but "out.avi.part" does not.
        if (name.size() == prefix.size() + 6 + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix))
            paths.push_back((folder / name).string());
    }
    return paths;
}

size_t BoxAt(const Bytes& file, const char* type)
{
    const auto found = std::search(file.begin(), file.end(), type, type + 4);
    // The type is the first byte match anywhere in the file. It must leave room for the 4-byte
    // size field before it, which the returned offset points at.
    if (found == file.end() || found - file.begin() < 4)
        throw std::runtime_error(std::string("no box ") + type);
    return static_cast<size_t>(found - file.begin()) - 4;
}

std::vector<Bytes> FfmpegPictures(const std::string& path, int width, int height)
{
    const ProcessResult result =
        RunProcess("/usr/bin/ffmpeg", {"-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
    if (result.exitCode != 0)
        throw std::runtime_error("ffmpeg cannot decode " + path + ": " + result.err);
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    std::vector<Bytes> pictures;
    // Pictures are cut at width*height*4 bytes (307200 for 320x240), and a trailing partial
    // picture is dropped.
    for (size_t at = 0; at + size <= result.out.size(); at += size)
        pictures.emplace_back(result.out.begin() + static_cast<ptrdiff_t>(at),
                              result.out.begin() + static_cast<ptrdiff_t>(at + size));
    return pictures;
}

double Psnr(const uint8_t* picture, size_t stride, const Bytes& reference, int width, int height)
{
    double squares = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Only channels 0 to 2 are compared, so alpha never affects the score.
                const double a = picture[static_cast<size_t>(y) * stride + 4 * static_cast<size_t>(x) + c];
                const double b = reference[(static_cast<size_t>(y) * width + x) * 4 + c];
                squares += (a - b) * (a - b);
            }
        }
    }
    const double mse = squares / (3.0 * width * height);
    // Identical pictures return 99 instead of infinity. An MSE of 1 gives 10*log10(65025), about
    // 48.1.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

int32_t CCollectingDecoder::OnParserData(int type, const uint8_t*, uint32_t size, uint64_t pts, uint64_t)
{
    // Only the size is kept, not the bytes.
    payloads.push_back({type, size, pts});
    return 0;
}

int32_t CCollectingDecoder::OnParserEnd(int, bool aborted)
{
    // Every end is counted, but endAborted keeps only the flag of the latest call.
    ++ends;
    endAborted = aborted;
    return 0;
}

int32_t CCollectingDecoder::OnFrameDecoded(int type, std::unique_ptr<XPegVideoFile::CXpegVideoFrame> frame)
{
    frameTypes.push_back(type);
    frames.push_back(std::move(frame));
    return 0;
}

Bytes CPayloadRecorder::Joined() const
{
    Bytes joined;
    for (const Payload& payload : payloads)
        joined.insert(joined.end(), payload.data.begin(), payload.data.end());
    return joined;
}
