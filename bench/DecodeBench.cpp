// Measures how many pictures a second the export readers and decoders get through, run as
// xpeg-probe, against ffmpeg on the same files in the same run. Both sides run one thread,
// as a process of their own, best of --runs; wall time includes starting the process.
//
//   decode-bench [--frames N] [--runs R] [--dir DIR]
//
// Inputs (704x576, N pictures each): a Motion-JPEG AVI from the AVI writer, MPEG-2 in a
// program stream and in a transport stream made by ffmpeg, MPEG-4 in MP4 from the MP4
// writer. Kinds of run:
//   decode       xpeg-probe decodes every picture to 32-bit BGRX; ffmpeg decodes to its
//                decoder's own YUV layout and stops there, so it does less work.
//   decode bgrx  the same xpeg-probe run; ffmpeg also converts every picture to BGRX.
//   walk         reading the payloads only: xpeg-probe --walk-only against ffmpeg -c copy.
// A picture count that differs between what was written, what xpeg-probe decodes and what
// ffprobe reads is reported, marks that input's rows and makes the exit status 1; rates
// are always computed from the count written.
#include "bench/ProcessMeasure.h"
#include "sequences/download/AVIMJPEG.h"
#include "sequences/download/Mp4WriteFile.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/RunProcess.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 704;
constexpr int kHeight = 576;
constexpr int kTimeoutMs = 600000;

struct Input {
    std::string label;
    std::string path;
    long long pictures = 0; // as written
    long long repeated = 0; // handed on twice: the MPEG-4 decoder's first picture after its first opening
};

struct Kind {
    const char* name;
    std::vector<std::string> probeOptions;  // after the file
    std::vector<std::string> ffmpegBefore;  // before -i FILE
    std::vector<std::string> ffmpegAfter;   // after -i FILE
};

const std::vector<Kind> kKinds = {
    {"decode", {"--quiet"}, {"-threads", "1"}, {"-f", "null", "-"}},
    {"decode bgrx", {"--quiet"}, {"-filter_threads", "1", "-threads", "1"}, {"-pix_fmt", "bgr0", "-f", "null", "-"}},
    {"walk", {"--walk-only", "--quiet"}, {}, {"-c", "copy", "-f", "null", "-"}},
};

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
        stamp.timestamp = 1000 + 20 * static_cast<uint32_t>(i);
        Bytes frame = MakeRecorderFrame(jpegs[static_cast<size_t>(i % kDistinct)], stamp);
        if (avi.WriteFrames(frame.data(), frame.size(), '1') != frame.size())
            return false;
    }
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
        if (mp4.AddSample(withConfiguration ? stream.configuration.data() : nullptr,
                          withConfiguration ? stream.configuration.size() : 0, packet.data(), packet.size(), 3600,
                          stream.keys[i] ? 1 : 0) == 0)
            return false;
    }
    return mp4.CloseFile() > 0 && mp4.SampleCount() == static_cast<uint32_t>(frames);
}

bool WriteMpeg2(const std::string& path, int frames, const std::vector<std::string>& muxer)
{
    std::vector<std::string> args = {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=size=704x576:rate=25", "-frames:v", std::to_string(frames),
                                     "-c:v", "mpeg2video", "-q:v", "3", "-g", "12"};
    args.insert(args.end(), muxer.begin(), muxer.end());
    args.push_back(path);
    const ProcessResult result = RunProcess("/usr/bin/ffmpeg", args, kTimeoutMs);
    if (result.exitCode != 0)
        std::fprintf(stderr, "ffmpeg could not make %s: %s\n", path.c_str(), result.err.c_str());
    return result.exitCode == 0;
}

bool PrepareInputs(const std::string& dir, int frames, std::vector<Input>& inputs)
{
    inputs = {{"MJPEG AVI", dir + "/mjpeg.avi", frames},
              {"MPEG-2 PS", dir + "/mpeg2-ps.mpg", frames},
              {"MPEG-2 TS", dir + "/mpeg2-ts.mpg", frames},
              {"MPEG-4 MP4", dir + "/mpeg4.mp4", frames, 1}};
    std::printf("preparing %d pictures of %dx%d per input in %s ...\n", frames, kWidth, kHeight, dir.c_str());
    std::fflush(stdout);
    const bool written = WriteAvi(inputs[0].path, frames) && WriteMpeg2(inputs[1].path, frames, {"-f", "vob"}) &&
                         WriteMpeg2(inputs[2].path, frames, {"-f", "mpegts", "-mpegts_start_pid", "48"}) &&
                         WriteMp4(inputs[3].path, frames);
    if (!written)
        std::fprintf(stderr, "preparing the inputs failed\n");
    return written;
}

// The number after `key` in text ("pictures 500"), -1 when there is none.
long long NumberAfter(const std::string& text, const std::string& key)
{
    const size_t at = text.find(key);
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + key.size());
}

// ffprobe's count of read pictures: the fourth field of "codec width height count".
long long ProbedPictures(const std::string& path)
{
    std::istringstream fields(ProbeVideo(path));
    std::string codec;
    long long width = 0, height = 0, count = -1;
    fields >> codec >> width >> height >> count;
    return fields ? count : -1;
}

bool CountsAgree(const Input& input)
{
    const ProcessResult probe = RunProcess(XPEG_PROBE_PATH, {input.path, "--quiet"}, kTimeoutMs);
    const long long decoded = probe.exitCode == 0 ? NumberAfter(probe.out, "pictures ") : -1;
    const long long probed = ProbedPictures(input.path);
    if (decoded == input.pictures + input.repeated && probed == input.pictures)
        return true;
    std::fprintf(stderr, "*** PICTURE COUNT MISMATCH in %s (%s): written %lld, xpeg-probe decoded %lld, ffprobe read %lld\n",
                 input.label.c_str(), input.path.c_str(), input.pictures, decoded, probed);
    if (!probe.err.empty())
        std::fprintf(stderr, "    xpeg-probe said: %s", probe.err.c_str());
    return false;
}

// The fastest of `runs` runs; the first failing run instead, if one fails.
MeasuredRun Best(const std::vector<std::string>& args, int runs)
{
    MeasuredRun best;
    for (int i = 0; i < runs; ++i) {
        const MeasuredRun run = MeasureProcess(args);
        if (run.status != 0)
            return run;
        if (i == 0 || run.seconds < best.seconds)
            best = run;
    }
    return best;
}

std::vector<std::string> ProbeCommand(const Input& input, const Kind& kind)
{
    std::vector<std::string> args = {XPEG_PROBE_PATH, input.path};
    args.insert(args.end(), kind.probeOptions.begin(), kind.probeOptions.end());
    return args;
}

std::vector<std::string> FfmpegCommand(const Input& input, const Kind& kind)
{
    std::vector<std::string> args = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error"};
    args.insert(args.end(), kind.ffmpegBefore.begin(), kind.ffmpegBefore.end());
    args.insert(args.end(), {"-i", input.path});
    args.insert(args.end(), kind.ffmpegAfter.begin(), kind.ffmpegAfter.end());
    return args;
}

double Mib(const MeasuredRun& run)
{
    return static_cast<double>(run.peakKb) / 1024.0;
}

void PrintHeader()
{
    std::printf("\n%-11s %-12s %13s %13s %8s %11s %11s\n", "input", "kind", "xpeg-probe", "ffmpeg", "ratio",
                "xpeg-probe", "ffmpeg");
    std::printf("%-11s %-12s %13s %13s %8s %11s %11s\n", "", "", "pictures/s", "pictures/s", "", "peak MiB",
                "peak MiB");
}

// One table row, marked when the picture counts of the input disagree; false when either
// side failed.
bool MeasureRow(const Input& input, const Kind& kind, int runs, bool countsAgree)
{
    const MeasuredRun ours = Best(ProbeCommand(input, kind), runs);
    const MeasuredRun theirs = Best(FfmpegCommand(input, kind), runs);
    if (ours.status != 0 || theirs.status != 0) {
        std::printf("%-11s %-12s FAILED (xpeg-probe exit %d, ffmpeg exit %d)\n", input.label.c_str(), kind.name,
                    ours.status, theirs.status);
        return false;
    }
    const double pictures = static_cast<double>(input.pictures);
    std::printf("%-11s %-12s %13.1f %13.1f %8.2f %11.1f %11.1f%s\n", input.label.c_str(), kind.name,
                pictures / ours.seconds, pictures / theirs.seconds, theirs.seconds / ours.seconds, Mib(ours),
                Mib(theirs), countsAgree ? "" : "  (picture count mismatch)");
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int frames = 500;
    int runs = 3;
    std::string dir = (std::filesystem::temp_directory_path() / "decode-bench").string();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--frames")
            frames = std::atoi(argv[i + 1]);
        else if (option == "--runs")
            runs = std::atoi(argv[i + 1]);
        else if (option == "--dir")
            dir = argv[i + 1];
    }
    if (frames < 1 || runs < 1) {
        std::fprintf(stderr, "usage: decode-bench [--frames N] [--runs R] [--dir DIR]\n");
        return 2;
    }
    std::filesystem::create_directories(dir);
    std::vector<Input> inputs;
    if (!PrepareInputs(dir, frames, inputs))
        return 1;
    std::vector<bool> agree;
    for (const Input& input : inputs)
        agree.push_back(CountsAgree(input));
    bool ok = std::find(agree.begin(), agree.end(), false) == agree.end();
    PrintHeader();
    for (size_t i = 0; i < inputs.size(); ++i) {
        for (const Kind& kind : kKinds)
            ok = MeasureRow(inputs[i], kind, runs, agree[i]) && ok;
    }
    std::printf("\nratio = xpeg-probe pictures/s / ffmpeg pictures/s (above 1: xpeg-probe is faster)\n");
    std::fflush(stdout);
    if (!ok)
        std::fprintf(stderr, "decode-bench: picture counts disagree or a run failed (see above)\n");
    return ok ? 0 : 1;
}
