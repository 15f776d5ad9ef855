#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// What the simulator received, for tests to read back: one file gets each request target
// (without its leading '/'), one each request head followed by an empty line, and one each
// request target after the time its head arrived ("MS TARGET", MS in milliseconds of the
// system's steady clock, CLOCK_MONOTONIC). All are appended to and flushed before the reply
// goes out; any may be left out.
class CRequestLog {
public:
    // An empty path leaves that log out.
    bool Open(const std::string& targetsPath, const std::string& headsPath, const std::string& timesPath,
              std::string& error);
    void AddTarget(std::string_view target);
    void AddHead(const std::vector<std::string>& lines);

private:
    struct SCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    using File = std::unique_ptr<std::FILE, SCloser>;

    static bool OpenFile(const std::string& path, File& file, std::string& error);

    std::mutex m_mutex;
    File m_targets;
    File m_heads;
    File m_times;
};
