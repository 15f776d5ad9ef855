#pragma once

#include "tools/kivora-snap/SnapCommandLine.h"

class CSnapshotPicture;

// Carries out one kivora-snap command; the exit status (0 done, 1 failed with the cause on
// standard error). Fetching runs the snapshot fetcher and the JPEG decoder, decoding the
// library's decoders: neither needs a display.
class CSnapRunner {
public:
    explicit CSnapRunner(const SnapOptions& options) : m_options(options) {}
    int Run();

    // Writes a picture as PNG; false with the cause.
    static bool WritePng(const CSnapshotPicture& picture, const std::string& path, std::string& error);

private:
    int Fetch();
    int Decode();
    int Register(bool unregister);

    SnapOptions m_options;
};
