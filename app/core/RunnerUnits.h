#pragma once

#include <string>

// The systemd user units that start the due-run pass every minute: a one-shot service that
// runs "PROGRAM --run-due" and a timer that starts it on every minute. They live in the
// user's unit folder, $XDG_CONFIG_HOME/systemd/user (by default ~/.config/systemd/user).
class CRunnerUnits {
public:
    static constexpr const char* kService = "clipharvest-run-due.service";
    static constexpr const char* kTimer = "clipharvest-run-due.timer";

    static std::string Folder();

    // The service's text for `program`, an absolute path. False, with the reason in `error`,
    // for a path systemd refuses as a program: quotes, backslashes or control characters.
    static bool ServiceText(const std::string& program, std::string& text, std::string& error);
    static std::string TimerText();

    // Writes both units into `folder` (created when missing), each file whole beside its
    // final name and then named. False, with the reason in `error`.
    static bool Write(const std::string& folder, const std::string& program, std::string& error);
    // Removes both units from `folder`, and the link that enabled the timer; missing ones
    // are no failure.
    static bool Remove(const std::string& folder, std::string& error);
    // Whether either unit file is in `folder`.
    static bool Present(const std::string& folder);
};
