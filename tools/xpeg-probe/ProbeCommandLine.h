#pragma once

#include <string>
#include <vector>

// What xpeg-probe was asked to do.
struct ProbeOptions {
    std::string file;
    int streamType = -1;     // from the file's extension
    long long frame = -1;    // the picture to write, counted from 0; -1 for none
    std::string out;         // where to write it (PNG)
    bool quiet = false;      // no line per payload and picture
    bool walkOnly = false;   // read the payloads without decoding them
};

// "xpeg-probe FILE [--frame N --out PICTURE.png | --walk-only] [--quiet]". False with `error` set for
// anything else.
bool ParseProbeCommandLine(const std::vector<std::string>& args, ProbeOptions& options, std::string& error);
