#pragma once

#include <string>
#include <vector>

// Installs and removes what starts "clipharvest --run-due" every minute for the user: a
// systemd user timer and its service where the user's systemd manager runs, else a marked
// line in the user's crontab. Commands (systemctl, crontab) are found on PATH and run
// without a shell.
class CRunnerInstaller {
public:
    enum class Method { None, SystemdTimer, Crontab };
    struct Outcome {
        bool ok = false;
        Method method = Method::None;
        std::vector<std::string> notes; // what was done, for the user
        std::string error;              // !ok: why not
    };

    // Installs the runner for `program` (an absolute path), or updates the one installed
    // before: running it again leaves the same units, or one crontab line.
    static Outcome Install(const std::string& program);
    // Removes the units (stopped and disabled first) and the marked crontab line; every
    // other line of the crontab stays as it was. Nothing installed is no failure.
    static Outcome Uninstall();

    // Whether this user's systemd manager runs: `systemctl --user is-system-running` names
    // a state in which it can start a timer.
    static bool UserManagerRuns();
    // Whether `program` lies in a CMake build tree (CMakeCache.txt in its folder or in one of
    // the three above it): a path that a rebuild or a clean may take away.
    static bool InBuildTree(const std::string& program);

private:
    static Outcome InstallUnits(const std::string& program);
    static Outcome InstallCronLine(const std::string& program);
    static bool RemoveUnits(std::string& error, std::vector<std::string>& notes);
    static bool RemoveCronLine(std::string& error, std::vector<std::string>& notes);
};
