#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What kivora-snap was asked to do.
struct SnapOptions {
    enum class Command { None, Fetch, Decode, Register, Unregister };
    enum class RawKind { None, Jpeg, Mpeg2, Mpeg4 };

    Command command = Command::None;
    // fetch
    std::string host;
    uint16_t port = 80;
    std::string user;
    std::string password;
    std::string passwordFile;
    uint32_t camera = 0;
    bool cameraGiven = false;
    int32_t periodMs = 1000;
    uint32_t count = 1;
    uint32_t timeoutSeconds = 60;
    // decode
    std::string file;
    RawKind as = RawKind::None; // a raw frame instead of a file read by its extension
    std::string configFile;     // MPEG-4 decoder configuration of a raw frame
    // both
    std::string out;            // fetch: prefix of PREFIX-NNNN.png; decode: the PNG
};

// kivora-snap's arguments (without the program name). False with `error` for anything
// the usage does not allow.
bool ParseSnapCommandLine(const std::vector<std::string>& args, SnapOptions& options, std::string& error);
// The usage text.
const char* SnapUsage();
