#pragma once

#include <string>
#include <vector>

// Runs another program to its end: found on PATH like a shell would, started with its
// arguments as they are (never through a shell), `input` on its standard input, its output
// and errors collected. A program that runs past the time limit, or writes more than
// kMaxOutputBytes to either stream, is killed and counts as failed.
class CExternalCommand {
public:
    static constexpr size_t kMaxOutputBytes = 4 * 1024 * 1024;
    static constexpr int kDefaultTimeoutMs = 30000;

    struct Result {
        bool started = false; // false: no such program on PATH, or it could not be started
        int exitCode = -1;    // the program's exit status; -1 when it did not exit by itself
        std::string out;
        std::string err;
        std::string error; // why it did not start or was stopped; empty otherwise

        bool Succeeded() const { return started && exitCode == 0 && error.empty(); }
    };

    // argv[0] names the program. `timeoutMs` bounds the whole run.
    static Result Run(const std::vector<std::string>& argv, const std::string& input = {},
                      int timeoutMs = kDefaultTimeoutMs);
};
