#pragma once

// The video files the export benches read, and the options they share.
//
// Each input holds N pictures of 704x576: a Motion-JPEG AVI from the AVI writer, MPEG-2 in a
// program stream and in a transport stream made by ffmpeg, MPEG-4 in MP4 from the MP4
// writer. The picture counts are checked against what xpeg-probe decodes and what ffprobe
// reads.

#include <string>
#include <vector>

struct BenchInput {
    std::string label;
    std::string path;
    long long pictures = 0; // as written
    long long repeated = 0; // handed on twice: the MPEG-4 decoder's first picture after its first opening
};

// "[--frames N] [--runs R] [--dir DIR]"; what is not given keeps the value `options` brings.
struct BenchOptions {
    int frames = 0;
    int runs = 0;
    std::string dir;
};

// False after printing the usage of `program` when the numbers are not positive.
bool ParseBenchOptions(const char* program, int argc, char** argv, BenchOptions& options);

// Writes the four inputs of `frames` pictures into `dir`, made when missing.
bool PrepareInputs(const std::string& dir, int frames, std::vector<BenchInput>& inputs);

// For each input whether written, decoded and probed counts agree; a disagreement is
// reported on stderr.
std::vector<bool> CheckPictureCounts(const std::vector<BenchInput>& inputs);

// What ffprobe reads from a file's first video stream; pictures is -1 when it fails.
struct ProbedVideo {
    std::string codec;
    long long width = 0;
    long long height = 0;
    long long pictures = -1;
};

ProbedVideo ProbeVideoStream(const std::string& path);

// What the exports of the benches write: MP42 (msmpeg4v2) at 352x288.
constexpr int kOutWidth = 352;
constexpr int kOutHeight = 288;
constexpr const char* kOutCodec = "msmpeg4v2";

// True when ffprobe finds such a stream of `pictures` pictures in what `side` wrote;
// reported on standard error otherwise.
bool OutputRight(const char* side, const std::string& path, long long pictures);
