#pragma once

#include <string>
#include <vector>

// A program run to its end, measured from outside: wall time and peak resident memory.
struct MeasuredRun {
    double seconds = 0;
    long peakKb = 0;
    int status = -1;
};

MeasuredRun MeasureProcess(const std::vector<std::string>& args);

// The fastest of `runs` runs; the first failing run instead, if one fails.
MeasuredRun MeasureBest(const std::vector<std::string>& args, int runs);

// The run of median wall time among `runs` runs; the first failing run instead, if one fails.
MeasuredRun MeasureMedian(const std::vector<std::string>& args, int runs);

double PeakMib(const MeasuredRun& run);
