#include "bench/ProcessMeasure.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

MeasuredRun MeasureProcess(const std::vector<std::string>& args)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    MeasuredRun result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peakKb = usage.ru_maxrss;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

MeasuredRun MeasureBest(const std::vector<std::string>& args, int runs)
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

MeasuredRun MeasureMedian(const std::vector<std::string>& args, int runs)
{
    std::vector<MeasuredRun> measured;
    for (int i = 0; i < runs; ++i) {
        const MeasuredRun run = MeasureProcess(args);
        if (run.status != 0)
            return run;
        measured.push_back(run);
    }
    if (measured.empty())
        return {};
    std::sort(measured.begin(), measured.end(),
              [](const MeasuredRun& a, const MeasuredRun& b) { return a.seconds < b.seconds; });
    return measured[measured.size() / 2];
}

double PeakMib(const MeasuredRun& run)
{
    return static_cast<double>(run.peakKb) / 1024.0;
}
