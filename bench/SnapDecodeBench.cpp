// Measures how fast kivora-snap turns the first picture of a file into a PNG, against
// ffmpeg doing the same with one thread, in the same run: a 704x576 JPEG picture, and the
// first frame of a Motion-JPEG AVI, MPEG-2 program and transport streams and an MPEG-4 MP4
// of 704x576 pictures. Whole processes, median wall time of R runs each.
//
//   snap-decode-bench [--frames N] [--runs R] [--dir DIR]
#include "bench/BenchInputs.h"
#include "bench/ProcessMeasure.h"
#include "tests/support/MediaFixtures.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

struct SnapInput {
    std::string label;
    std::string path;
};

// The JPEG picture and the inputs the other benches share.
bool PrepareSnapInputs(const BenchOptions& options, std::vector<SnapInput>& inputs)
{
    std::vector<BenchInput> files;
    if (!PrepareInputs(options.dir, options.frames, files))
        return false;
    const std::string jpeg = options.dir + "/still.jpg";
    const Bytes picture = EncodeTestJpeg(704, 576, 1, 90);
    std::ofstream(jpeg, std::ios::binary).write(reinterpret_cast<const char*>(picture.data()),
                                                 static_cast<std::streamsize>(picture.size()));
    inputs.push_back({"jpeg", jpeg});
    for (const BenchInput& file : files)
        inputs.push_back({file.label, file.path});
    return true;
}

bool MeasureRow(const SnapInput& input, const BenchOptions& options)
{
    const std::string name = std::filesystem::path(input.path).stem().string();
    const std::string ours = options.dir + "/snap-" + name + ".png";
    const std::string theirs = options.dir + "/ffmpeg-" + name + ".png";
    const MeasuredRun snap = MeasureMedian({KIVORA_SNAP_PATH, "decode", input.path, "--out", ours}, options.runs);
    const MeasuredRun ffmpeg = MeasureMedian({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-threads", "1", "-i",
                                              input.path, "-frames:v", "1", theirs},
                                             options.runs);
    if (snap.status != 0 || ffmpeg.status != 0) {
        std::printf("%-11s FAILED (kivora-snap exit %d, ffmpeg exit %d)\n", input.label.c_str(), snap.status,
                    ffmpeg.status);
        return false;
    }
    std::printf("%-11s %11.1f ms %11.1f ms %8.2f %9.1f MiB %9.1f MiB\n", input.label.c_str(), snap.seconds * 1000,
                ffmpeg.seconds * 1000, ffmpeg.seconds / snap.seconds, PeakMib(snap), PeakMib(ffmpeg));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    BenchOptions options{25, 15, (std::filesystem::temp_directory_path() / "snap-decode-bench").string()};
    if (!ParseBenchOptions("snap-decode-bench", argc, argv, options))
        return 2;
    std::vector<SnapInput> inputs;
    if (!PrepareSnapInputs(options, inputs))
        return 1;
    std::printf("\n%-11s %14s %14s %8s %13s %13s\n", "input", "kivora-snap", "ffmpeg", "ratio", "kivora-snap",
                "ffmpeg");
    bool ok = true;
    for (const SnapInput& input : inputs)
        ok = MeasureRow(input, options) && ok;
    std::printf("\nmedian wall time of %d runs each; ratio = ffmpeg time / kivora-snap time "
                "(above 1: kivora-snap is faster)\n",
                options.runs);
    return ok ? 0 : 1;
}
