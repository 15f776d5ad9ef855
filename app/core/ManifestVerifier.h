#pragma once

#include <cstdio>
#include <string>

// `clipharvest --verify=MANIFEST`: checks an exported video against the record written
// beside it. The video (in the record's folder, under the name the record gives) must have
// the recorded size and SHA-256 and, read back with libavformat, the recorded number of
// pictures; each downloaded file still present must have its recorded size and SHA-256.
// One line per item: OK, MISMATCH (with what differs) or MISSING; then the record's own
// SHA-256, for a custody log.
class CManifestVerifier {
public:
    static constexpr int kVerified = 0;   // the video is there and every item present matches
    static constexpr int kMismatch = 1;   // the video is missing, or an item present differs
    static constexpr int kUnreadable = 2; // the record cannot be read or is not one

    // Prints to `out` (the report) and `err` (why the record is unreadable).
    static int Run(const std::string& manifestPath, std::FILE* out, std::FILE* err);
};
