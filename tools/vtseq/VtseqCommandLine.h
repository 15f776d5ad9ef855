#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What vtseq was asked to do. Parsed from the arguments alone (no Qt), so that bad command
// lines are refused with a clear message before anything connects.
struct VtseqRequest {
    enum class Command {
        None,
        Help,
        Register,
        Unregister,
        Recorders,
        Days,
        Records,
        Details,
        Download,
        DownloadMany,
        Snapshot,
        Play,
        RecordStart,
        RecordStop,
        PrerecordStart,
        PrerecordStop,
        Delete,
    };

    Command command = Command::None;
    // Connection
    int32_t type = -1;
    std::string host = "127.0.0.1";
    int32_t port = 80;
    std::string user;
    std::string password;
    bool hasPassword = false;     // --password was given
    std::string passwordFile;     // --password-file
    int32_t waitMs = 10000;
    bool json = false;
    // Command options
    bool hasGroup = false;
    int32_t group = 0;
    std::string name;
    int32_t month = 0;
    int32_t year = 0;
    int32_t day = 0; // with month and year for `records`
    int64_t recordId = 0;
    // Downloads
    std::string out;
    int32_t startMs = -1;
    int32_t endMs = -1;
    int32_t period = 0;
    int32_t time = -1;
    std::vector<int64_t> recordIds;
    std::string folder;
    // "From" and "to" of download-many: year, month, day, hour, minute, second.
    int32_t from[6] = {};
    int32_t to[6] = {};
    int32_t stallMs = 60000;
    // Players and recordings
    std::string address;
    int32_t playPort = 0;
    std::string camera;
    int32_t cameraPort = 0;
};

// Fills `request`, or returns false with `error` saying what is wrong.
bool ParseVtseqCommandLine(const std::vector<std::string>& args, VtseqRequest& request, std::string& error);

// The environment variable a password may come from.
inline constexpr char kVtseqPasswordVariable[] = "VTSEQ_PASSWORD";

// Sets the password from where it comes, so that it need not stand in the command line (which
// every local user can read in the process list): --password when given; else the first line
// of --password-file (its line end dropped); else `environmentPassword`, the value of
// VTSEQ_PASSWORD (null when it is not set); else none. False with `error` when the password
// file cannot be read or its first line is too long.
bool ResolveVtseqPassword(VtseqRequest& request, const char* environmentPassword, std::string& error);

// The help text.
const char* VtseqUsage();
