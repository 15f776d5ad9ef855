/*
 * Makes the benches' four input files, checks their picture counts, parses the shared options and
 * checks export outputs. PrepareInputs writes the AVI and MP4 files with the program's own writers
 * from generated test pictures, and writes both MPEG-2 files by running ffmpeg. CheckPictureCounts
 * then compares each written count with what xpeg-probe decodes and what ffprobe reads. Failures
 * are printed on stderr and returned as false.
 */
#include "bench/BenchInputs.h"

#include "sequences/download/AVIMJPEG.h"
#include "sequences/download/Mp4WriteFile.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RunProcess.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

constexpr int kWidth = 704;
constexpr int kHeight = 576;
// Ten minutes, the limit for each ffmpeg or xpeg-probe process started here.
constexpr int kTimeoutMs = 600000;

// A few distinct pictures repeated: encoding stays quick, decoding still sees real JPEGs.
// The writer keeps only frames whose timestamp rises, so each frame gets its own.
bool WriteAvi(const std::string& path, int frames)
{
    constexpr int kDistinct = 8;
    std::vector<Bytes> jpegs;
    for (int i = 0; i < kDistinct; ++i)
        jpegs.push_back(EncodeTestJpeg(kWidth, kHeight, i));
    CAVIMJPEG avi;
    if (!avi.OpenFile(path))
        return false;
    RecorderStamp stamp;
    for (int i = 0; i < frames; ++i) {
        // Stamps rise by 20 per frame (1000, 1020, 1040, ...), so no frame is dropped for
        // repeating a timestamp.
        stamp.timestamp = 1000 + 20 * static_cast<uint32_t>(i);
        Bytes frame = MakeRecorderFrame(jpegs[static_cast<size_t>(i % kDistinct)], stamp);
        // A frame counts only when the writer takes all of its bytes; a short write abandons the
        // file.
        if (avi.WriteFrames(frame.data(), frame.size(), '1') != frame.size())
            return false;
    }
    // The final frame count must equal the request, so a writer that skipped frames fails here
    // too.
    return avi.CloseFile() && avi.FrameCount() == static_cast<uint32_t>(frames);
}

// 25 pictures a second (3600 ticks at 90 kHz); the first sample carries the configuration.
bool WriteMp4(const std::string& path, int frames)
{
    const Mpeg4Stream stream = EncodeTestMpeg4(kWidth, kHeight, frames, 25);
    CMp4WriteFile mp4;
    uint32_t first = 0;
    if (!mp4.OpenFile(path, kWidth, kHeight, &first))
        return false;
    for (size_t i = 0; i < stream.packets.size(); ++i) {
        const Bytes& packet = stream.packets[i];
        const bool withConfiguration = i == 0;
        // Only the first packet (i == 0) carries the configuration; later packets pass null and 0.
        // AddSample returning 0 is taken as failure.
        if (mp4.AddSample(withConfiguration ? stream.configuration.data() : nullptr,
                          withConfiguration ? stream.configuration.size() : 0, packet.data(), packet.size(), 3600,
                          stream.keys[i] ? 1 : 0) == 0)
            return false;
    }
    return mp4.CloseFile() > 0 && mp4.SampleCount() == static_cast<uint32_t>(frames);
}

bool WriteMpeg2(const std::string& path, int frames, const std::vector<std::string>& muxer)
{
    // The test source matches kWidth x kHeight at 25 pictures a second. -y overwrites a file left
    // by an earlier run, and -g 12 sets a key picture every 12 pictures.
    std::vector<std::string> args = {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=size=704x576:rate=25", "-frames:v", std::to_string(frames),
                                     "-c:v", "mpeg2video", "-q:v", "3", "-g", "12"};
    // The container options go after the codec options but before the path, since ffmpeg applies
    // them to the next file named.
    args.insert(args.end(), muxer.begin(), muxer.end());
    args.push_back(path);
    const ProcessResult result = RunProcess("/usr/bin/ffmpeg", args, kTimeoutMs);
    if (result.exitCode != 0)
        std::fprintf(stderr, "ffmpeg could not make %s: %s\n", path.c_str(), result.err.c_str());
    return result.exitCode == 0;
}

// The number after `key` in text ("pictures 500"), -1 when there is none.
long long NumberAfter(const std::string& text, const std::string& key)
{
    const size_t at = text.find(key);
    // atoll reads the digits that follow the key: "pictures 500" gives 500.
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + key.size());
}

bool CountsAgree(const BenchInput& input)
{
    const ProcessResult probe = RunProcess(XPEG_PROBE_PATH, {input.path, "--quiet"}, kTimeoutMs);
    // A failed probe gives -1, which never equals a written count of at least 1.
    const long long decoded = probe.exitCode == 0 ? NumberAfter(probe.out, "pictures ") : -1;
    const long long probed = ProbeVideoStream(input.path).pictures;
    // The decoded count includes pictures handed on twice, while ffprobe must see exactly what was
    // written. For MP4 with 500 frames, 501 decoded and 500 probed agree.
    if (decoded == input.pictures + input.repeated && probed == input.pictures)
        return true;
    std::fprintf(stderr, "*** PICTURE COUNT MISMATCH in %s (%s): written %lld, xpeg-probe decoded %lld, ffprobe read %lld\n",
                 input.label.c_str(), input.path.c_str(), input.pictures, decoded, probed);
    if (!probe.err.empty())
        std::fprintf(stderr, "    xpeg-probe said: %s", probe.err.c_str());
    return false;
}

} // namespace

bool ParseBenchOptions(const char* program, int argc, char** argv, BenchOptions& options)
{
    // Options are read in pairs. An unknown option is skipped along with its value, and a last
    // option without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--frames")
            options.frames = std::atoi(argv[i + 1]);
        else if (option == "--runs")
            options.runs = std::atoi(argv[i + 1]);
        else if (option == "--dir")
            options.dir = argv[i + 1];
    }
    // atoi gives 0 for text that is not a number, so such a value fails this check.
    if (options.frames >= 1 && options.runs >= 1)
        return true;
    std::fprintf(stderr, "usage: %s [--frames N] [--runs R] [--dir DIR]\n", program);
    return false;
}

bool PrepareInputs(const std::string& dir, int frames, std::vector<BenchInput>& inputs)
{
    std::filesystem::create_directories(dir);
    // Only the MP4 input has one repeated picture.
    inputs = {{"MJPEG AVI", dir + "/mjpeg.avi", frames},
              {"MPEG-2 PS", dir + "/mpeg2-ps.mpg", frames},
              {"MPEG-2 TS", dir + "/mpeg2-ts.mpg", frames},
              {"MPEG-4 MP4", dir + "/mpeg4.mp4", frames, 1}};
    std::printf("preparing %d pictures of %dx%d per input in %s ...\n", frames, kWidth, kHeight, dir.c_str());
    std::fflush(stdout);
    // The && chain stops at the first writer that fails, so later files are not made.
    const bool written = WriteAvi(inputs[0].path, frames) && WriteMpeg2(inputs[1].path, frames, {"-f", "vob"}) &&
                         WriteMpeg2(inputs[2].path, frames, {"-f", "mpegts", "-mpegts_start_pid", "48"}) &&
                         WriteMp4(inputs[3].path, frames);
    if (!written)
        std::fprintf(stderr, "preparing the inputs failed\n");
    return written;
}

std::vector<bool> CheckPictureCounts(const std::vector<BenchInput>& inputs)
{
    std::vector<bool> agree;
    // One entry per input, in the same order, so callers index it alongside inputs.
    for (const BenchInput& input : inputs)
        agree.push_back(CountsAgree(input));
    return agree;
}

// ProbeVideo answers "codec width height count".
ProbedVideo ProbeVideoStream(const std::string& path)
{
    std::istringstream fields(ProbeVideo(path));
    ProbedVideo video;
    fields >> video.codec >> video.width >> video.height >> video.pictures;
    // A missing or non-numeric field sets the stream's failbit; the fields read before it keep
    // their values.
    if (!fields)
        video.pictures = -1;
    return video;
}

bool OutputRight(const char* side, const std::string& path, long long pictures)
{
    const ProbedVideo video = ProbeVideoStream(path);
    if (video.codec == kOutCodec && video.width == kOutWidth && video.height == kOutHeight &&
        video.pictures == pictures)
        return true;
    std::fprintf(stderr, "*** WRONG OUTPUT from %s: %s holds '%s' %lldx%lld, %lld pictures; expected %s %dx%d, %lld\n",
                 side, path.c_str(), video.codec.c_str(), video.width, video.height, video.pictures, kOutCodec,
                 kOutWidth, kOutHeight, pictures);
    return false;
}
