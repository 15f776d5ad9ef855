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
#include "bench/BenchInputs.h"
#include "bench/ProcessMeasure.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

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

std::vector<std::string> ProbeCommand(const BenchInput& input, const Kind& kind)
{
    std::vector<std::string> args = {XPEG_PROBE_PATH, input.path};
    args.insert(args.end(), kind.probeOptions.begin(), kind.probeOptions.end());
    return args;
}

std::vector<std::string> FfmpegCommand(const BenchInput& input, const Kind& kind)
{
    std::vector<std::string> args = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error"};
    args.insert(args.end(), kind.ffmpegBefore.begin(), kind.ffmpegBefore.end());
    args.insert(args.end(), {"-i", input.path});
    args.insert(args.end(), kind.ffmpegAfter.begin(), kind.ffmpegAfter.end());
    return args;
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
bool MeasureRow(const BenchInput& input, const Kind& kind, int runs, bool countsAgree)
{
    const MeasuredRun ours = MeasureBest(ProbeCommand(input, kind), runs);
    const MeasuredRun theirs = MeasureBest(FfmpegCommand(input, kind), runs);
    if (ours.status != 0 || theirs.status != 0) {
        std::printf("%-11s %-12s FAILED (xpeg-probe exit %d, ffmpeg exit %d)\n", input.label.c_str(), kind.name,
                    ours.status, theirs.status);
        return false;
    }
    const double pictures = static_cast<double>(input.pictures);
    std::printf("%-11s %-12s %13.1f %13.1f %8.2f %11.1f %11.1f%s\n", input.label.c_str(), kind.name,
                pictures / ours.seconds, pictures / theirs.seconds, theirs.seconds / ours.seconds, PeakMib(ours),
                PeakMib(theirs), countsAgree ? "" : "  (picture count mismatch)");
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    BenchOptions options{500, 3, (std::filesystem::temp_directory_path() / "decode-bench").string()};
    if (!ParseBenchOptions("decode-bench", argc, argv, options))
        return 2;
    std::vector<BenchInput> inputs;
    if (!PrepareInputs(options.dir, options.frames, inputs))
        return 1;
    const std::vector<bool> agree = CheckPictureCounts(inputs);
    bool ok = std::find(agree.begin(), agree.end(), false) == agree.end();
    PrintHeader();
    for (size_t i = 0; i < inputs.size(); ++i) {
        for (const Kind& kind : kKinds)
            ok = MeasureRow(inputs[i], kind, options.runs, agree[i]) && ok;
    }
    std::printf("\nratio = xpeg-probe pictures/s / ffmpeg pictures/s (above 1: xpeg-probe is faster)\n");
    std::fflush(stdout);
    if (!ok)
        std::fprintf(stderr, "decode-bench: picture counts disagree or a run failed (see above)\n");
    return ok ? 0 : 1;
}
