#pragma once

#include <string>

// The user's crontab line that starts the due-run pass every minute where no systemd user
// manager runs: "* * * * * 'PROGRAM' --run-due # clipharvest-run-due". The comment at its end
// marks it as this program's own, so that it is found again and is the only line changed.
class CRunnerCronLine {
public:
    static constexpr const char* kMark = "# clipharvest-run-due";

    // The line (without its newline) for `program`, an absolute path quoted for the shell
    // cron runs. False, with the reason in `error`, for a path cron cannot carry: control
    // characters (a newline would end the line) or "%" (cron makes it a newline).
    static bool Make(const std::string& program, std::string& line, std::string& error);

    // The table with exactly one marked line, `line`: the first marked line is replaced in
    // place, further ones dropped; without one it is appended. Every other line stays as it
    // was, byte for byte.
    static std::string With(const std::string& table, const std::string& line);
    // The table without its marked lines; every other line stays as it was, byte for byte.
    static std::string Without(const std::string& table);
    static bool IsMarked(const std::string& tableLine);
};
