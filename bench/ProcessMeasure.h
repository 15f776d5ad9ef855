#pragma once

#include <string>
#include <vector>

// A program run to its end, measured from outside: wall time and peak resident memory.
struct MeasuredRun {
    double seconds = 0;
    double cpuSeconds = 0; // user and system time of the process and the descendants it waited for
    long peakKb = 0; // of the process, or of its largest descendant that it waited for
    int status = -1; // the exit status; -1 when it was killed or ended by a signal
};

// How a measured program runs: how long it may take before it is killed, and where its
// standard error goes (empty: the bench's own), each line after the seconds since the start
// when `stampLines` is set. Its standard output is discarded.
struct RunLimits {
    double timeoutSeconds = 3600;
    std::string errPath;
    bool stampLines = false;
};

MeasuredRun MeasureProcess(const std::vector<std::string>& args, const RunLimits& limits = {});

// The fastest of `runs` runs; the first failing run instead, if one fails.
MeasuredRun MeasureBest(const std::vector<std::string>& args, int runs);

// The run of median wall time among `runs` runs; the first failing run instead, if one fails.
MeasuredRun MeasureMedian(const std::vector<std::string>& args, int runs);

double PeakMib(const MeasuredRun& run);

// The middle value (the upper of the two middle ones for an even count); 0 for none.
double Median(std::vector<double> values);
