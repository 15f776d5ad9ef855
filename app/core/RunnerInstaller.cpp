/*
 * Chooses and applies what starts the due-run pass every minute: systemd user units when the
 * user's manager reports a usable state, else a marked crontab line. Every external command runs
 * through CExternalCommand, and Failure turns a failed result into a "COMMAND: message" string.
 * Install picks one method and adds a note when the program lies in a build tree. Uninstall tries
 * both removals, whichever method was installed, and joins their errors. A crontab read treats a
 * user without a table as having an empty one, and a table is written back only when its text
 * changes.
 */
#include "app/core/RunnerInstaller.h"

#include "app/core/ExternalCommand.h"
#include "app/core/RunnerCronLine.h"
#include "app/core/RunnerUnits.h"

#include <filesystem>

namespace {

constexpr int kBuildTreeLevels = 4; // the program's folder and three above it

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    // The search from the end cannot fail here, because a non-blank was already found; "
    // running\n" gives "running".
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// "COMMAND: what it said" for a command that did not succeed.
std::string Failure(const std::vector<std::string>& argv, const CExternalCommand::Result& result)
{
    std::string command;
    for (const std::string& arg : argv)
        command += (command.empty() ? "" : " ") + arg;
    std::string said = Trimmed(result.err);
    // The command's stderr comes first; when it is blank, result.error is used, and when that is
    // empty too, the exit status, as in "crontab -: exit status 1".
    if (said.empty())
        said = result.error.empty() ? "exit status " + std::to_string(result.exitCode) : result.error;
    return command + ": " + said;
}

bool RunSystemctl(const std::vector<std::string>& args, std::string& error)
{
    // --user addresses the calling user's manager, not the system one.
    std::vector<std::string> argv = {"systemctl", "--user"};
    argv.insert(argv.end(), args.begin(), args.end());
    const CExternalCommand::Result result = CExternalCommand::Run(argv);
    if (result.Succeeded())
        return true;
    error = Failure(argv, result);
    return false;
}

// The user's crontab. `available` false when there is no crontab program to ask; a user
// without a table yet has an empty one.
bool ReadCrontab(std::string& table, bool& available, std::string& error)
{
    const std::vector<std::string> argv = {"crontab", "-l"};
    const CExternalCommand::Result result = CExternalCommand::Run(argv);
    // Only a command that did not start counts as no crontab program; any other failure leaves
    // available true.
    available = result.started;
    if (!result.started) {
        error = result.error;
        return false;
    }
    if (result.Succeeded()) {
        table = result.out;
        return true;
    }
    // crontab -l exits with status 1 and "no crontab for" on stderr when the user has no table;
    // only that case becomes an empty table, so every other failure is still reported.
    if (result.error.empty() && result.exitCode == 1 && result.err.find("no crontab for") != std::string::npos) {
        table.clear();
        return true;
    }
    error = Failure(argv, result);
    return false;
}

bool WriteCrontab(const std::string& table, std::string& error)
{
    const std::vector<std::string> argv = {"crontab", "-"};
    // The whole table is passed as the command's input; "-" makes crontab read it from there and
    // replace the user's table with it.
    const CExternalCommand::Result result = CExternalCommand::Run(argv, table);
    if (result.Succeeded())
        return true;
    error = Failure(argv, result);
    return false;
}

} // namespace

bool CRunnerInstaller::UserManagerRuns()
{
    const CExternalCommand::Result result = CExternalCommand::Run({"systemctl", "--user", "is-system-running"});
    // A command that cannot be started, or that reports its own error, counts as no manager.
    if (!result.started || !result.error.empty())
        return false;
    // The exit status is 0 only for "running"; a degraded manager still starts timers.
    const std::string state = Trimmed(result.out);
    // Any other state, or empty output, gives false.
    for (const char* usable : {"initializing", "starting", "running", "degraded", "maintenance"}) {
        if (state == usable)
            return true;
    }
    return false;
}

bool CRunnerInstaller::InBuildTree(const std::string& program)
{
    // The search begins at the program's folder, not at the program's path itself.
    std::filesystem::path folder = std::filesystem::path(program).parent_path();
    for (int level = 0; level < kBuildTreeLevels && !folder.empty(); ++level) {
        std::error_code ignored;
        if (std::filesystem::is_regular_file(folder / "CMakeCache.txt", ignored))
            return true;
        // At the root, parent_path returns the root again; this stops the loop from testing the
        // same folder repeatedly.
        if (folder == folder.root_path())
            break;
        folder = folder.parent_path();
    }
    return false;
}

CRunnerInstaller::Outcome CRunnerInstaller::Install(const std::string& program)
{
    // The method is decided anew on every install: InstallUnits does not touch the crontab, and
    // InstallCronLine does not touch any unit files.
    Outcome outcome = UserManagerRuns() ? InstallUnits(program) : InstallCronLine(program);
    // The build-tree note is added only after a successful install.
    if (outcome.ok && InBuildTree(program))
        outcome.notes.push_back("note: " + program +
                                " runs from its build tree, which a rebuild or a clean can take away; an install "
                                "(cmake --install) gives scheduled runs a stable path: register the installed "
                                "program");
    return outcome;
}

CRunnerInstaller::Outcome CRunnerInstaller::InstallUnits(const std::string& program)
{
    Outcome outcome;
    // The method is set before any step, so a failed outcome still names it.
    outcome.method = Method::SystemdTimer;
    const std::string folder = CRunnerUnits::Folder();
    // The steps run in order and stop at the first failure, whose message stays in outcome.error:
    // the units are written, the manager reloads so it sees them, then the timer is enabled and
    // started at once.
    if (!CRunnerUnits::Write(folder, program, outcome.error) || !RunSystemctl({"daemon-reload"}, outcome.error) ||
        !RunSystemctl({"enable", "--now", CRunnerUnits::kTimer}, outcome.error))
        return outcome;
    outcome.ok = true;
    outcome.notes.push_back(std::string("runner: the systemd user timer ") + CRunnerUnits::kTimer + " in " + folder +
                            " starts " + program + " --run-due every minute");
    return outcome;
}

CRunnerInstaller::Outcome CRunnerInstaller::InstallCronLine(const std::string& program)
{
    Outcome outcome;
    std::string table;
    bool available = false;
    // The table is read first; when no crontab program exists, the message tells the user that
    // neither method is available.
    if (!ReadCrontab(table, available, outcome.error)) {
        if (!available)
            outcome.error = "no systemd user manager runs and there is no crontab (" + outcome.error +
                            "): nothing can start the scheduled downloads; install cron, or log in to a session "
                            "with a systemd user manager, and register again";
        return outcome;
    }
    // The method is set only once a crontab could be read, so it stays None when neither method is
    // available.
    outcome.method = Method::Crontab;
    std::string line;
    if (!CRunnerCronLine::Make(program, line, outcome.error))
        return outcome;
    const std::string updated = CRunnerCronLine::With(table, line);
    // An unchanged table is not written back, so registering again with the same path only runs
    // crontab -l.
    if (updated != table && !WriteCrontab(updated, outcome.error))
        return outcome;
    outcome.ok = true;
    outcome.notes.push_back("runner: no systemd user manager runs; the crontab line \"" + line +
                            "\" starts it every minute (while cron runs)");
    return outcome;
}

CRunnerInstaller::Outcome CRunnerInstaller::Uninstall()
{
    Outcome outcome;
    std::string unitsError;
    std::string cronError;
    // Both removals run, units first, even when the first one fails, since either method may have
    // been installed before.
    const bool unitsRemoved = RemoveUnits(unitsError, outcome.notes);
    const bool cronRemoved = RemoveCronLine(cronError, outcome.notes);
    outcome.ok = unitsRemoved && cronRemoved;
    // "; " joins the two messages only when both are non-empty.
    outcome.error = unitsError + (unitsError.empty() || cronError.empty() ? "" : "; ") + cronError;
    return outcome;
}

bool CRunnerInstaller::RemoveUnits(std::string& error, std::vector<std::string>& notes)
{
    const std::string folder = CRunnerUnits::Folder();
    // With no unit file present there is nothing to stop, and systemctl is not run at all.
    if (!CRunnerUnits::Present(folder))
        return true;
    // Stopped and disabled while its files are still there for the manager to find.
    const bool manager = UserManagerRuns();
    // Without a running manager the disable step is skipped and counts as done; a failed disable
    // still lets the files be removed, but its message stays in error and the result is false.
    bool ok = !manager || RunSystemctl({"disable", "--now", CRunnerUnits::kTimer}, error);
    std::string removeError;
    // A failed removal ends here, before the reload and the note.
    if (!CRunnerUnits::Remove(folder, removeError)) {
        error += (error.empty() ? "" : "; ") + removeError;
        return false;
    }
    std::string reloadError;
    // The reload makes the manager forget the units whose files are gone.
    if (manager && !RunSystemctl({"daemon-reload"}, reloadError)) {
        error += (error.empty() ? "" : "; ") + reloadError;
        ok = false;
    }
    notes.push_back(std::string("runner: the systemd user units ") + CRunnerUnits::kTimer + " and " +
                    CRunnerUnits::kService + " are removed from " + folder);
    return ok;
}

bool CRunnerInstaller::RemoveCronLine(std::string& error, std::vector<std::string>& notes)
{
    std::string table;
    bool available = false;
    // A crontab program that is present but fails to read is a failure; a missing one clears the
    // message ReadCrontab left and succeeds.
    if (!ReadCrontab(table, available, error)) {
        if (available)
            return false;
        error.clear(); // no crontab program: no line to remove
        return true;
    }
    const std::string updated = CRunnerCronLine::Without(table);
    // With no marked line the table is not written, and no note is added.
    if (updated == table)
        return true;
    if (!WriteCrontab(updated, error))
        return false;
    notes.push_back("runner: the crontab line marked \"" + std::string(CRunnerCronLine::kMark) + "\" is removed");
    return true;
}
