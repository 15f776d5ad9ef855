/*
 * Checks an export record against the files on disk and prints one verdict line per file to `out`.
 * Run reads the record within the reader's size bound and parses it. It checks the video beside
 * the record by size, SHA-256 and picture count, then each download by size and SHA-256, and ends
 * by printing the digest of the record itself. An unreadable record goes to `err` as kUnreadable;
 * otherwise the result is kMismatch or kVerified.
 */
#include "app/core/ManifestVerifier.h"

#include "app/core/ManifestReader.h"
#include "export/AviFrameCounter.h"
#include "platform/RegularFile.h"
#include "platform/Sha256.h"

#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace {

enum class Verdict { Ok, Mismatch, Missing };

// Missing breaks out to the final return, which also covers any value outside the enumerators.
const char* Word(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Ok:
        return "OK";
    case Verdict::Mismatch:
        return "MISMATCH";
    case Verdict::Missing:
        break;
    }
    return "MISSING";
}

bool Exists(const std::string& path)
{
    struct stat info {};
    // lstat does not follow a symbolic link, so a link counts as present even when its target is
    // gone.
    return ::lstat(path.c_str(), &info) == 0;
}

// The size and digest of a file against the record's; `why` says what differs.
Verdict CheckFile(const std::string& path, const CManifestReader::Item& item, std::string& why)
{
    if (!Exists(path))
        return Verdict::Missing;
    std::string digest, error;
    uint64_t bytes = 0;
    // A file that exists but cannot be hashed is a mismatch, with the hashing error as the reason.
    if (!CSha256::FileDigest(path, digest, bytes, error)) {
        why = error;
        return Verdict::Mismatch;
    }
    // Size is compared first, so a truncated file is reported by its byte counts rather than by
    // two unrelated digests.
    if (bytes != item.bytes)
        why = std::to_string(bytes) + " bytes, recorded " + std::to_string(item.bytes);
    else if (digest != item.sha256)
        why = "sha256 " + digest + ", recorded " + item.sha256;
    return why.empty() ? Verdict::Ok : Verdict::Mismatch;
}

Verdict CheckVideo(const std::string& path, const CManifestReader::Item& item, std::string& why)
{
    const Verdict file = CheckFile(path, item, why);
    if (file != Verdict::Ok)
        return file;
    uint64_t pictures = 0;
    // Pictures are counted only once size and digest match.
    if (!AviFrameCounter::Count(path, pictures, why))
        return Verdict::Mismatch;
    if (pictures != item.pictures) {
        why = std::to_string(pictures) + " pictures, recorded " + std::to_string(item.pictures);
        return Verdict::Mismatch;
    }
    return Verdict::Ok;
}

void Line(std::FILE* out, const std::string& what, Verdict verdict, const std::string& why)
{
    const std::string detail = why.empty() ? std::string() : " (" + why + ")";
    std::fprintf(out, "%s: %s%s\n", what.c_str(), Word(verdict), detail.c_str());
}

// The record's bytes, refused beyond the reader's bound.
bool ReadManifest(const std::string& path, std::string& text, std::string& error)
{
    std::FILE* file = OpenRegularFile(path, error);
    if (file == nullptr)
        return false;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, &std::fclose);
    // Reading one byte past the bound lets Parse see more than kMaxBytes and refuse the record,
    // without reading a larger file any further.
    text.resize(CManifestReader::kMaxBytes + 1);
    const size_t got = std::fread(text.data(), 1, text.size(), file);
    if (std::ferror(file)) {
        error = path + ": read error";
        return false;
    }
    // Shrinks to what was read, so a short file simply gives a shorter text.
    text.resize(got);
    return true;
}

} // namespace

int CManifestVerifier::Run(const std::string& manifestPath, std::FILE* out, std::FILE* err)
{
    std::string text, error;
    CManifestReader manifest;
    if (!ReadManifest(manifestPath, text, error) || !manifest.Parse(text, error)) {
        std::fprintf(err, "clipharvest: %s: not an export record: %s\n", manifestPath.c_str(), error.c_str());
        return kUnreadable;
    }
    const std::filesystem::path folder = std::filesystem::path(manifestPath).parent_path();
    // The video's name is taken relative to the record's folder; Parse accepts only a bare file
    // name here.
    const std::string video = (folder / manifest.Output().path).string();
    std::string why;
    const Verdict output = CheckVideo(video, manifest.Output(), why);
    Line(out, "output " + video, output, why);
    // The video must be present and must match; a missing video fails the run.
    bool allMatch = output == Verdict::Ok;
    for (const CManifestReader::Item& input : manifest.Inputs()) {
        why.clear();
        const Verdict verdict = CheckFile(input.path, input, why);
        const std::string record = input.record >= 0 ? " (record " + std::to_string(input.record) + ")" : "";
        // Downloads are deleted once exported: one that is gone is reported, not a failure.
        Line(out, "input " + input.path + record, verdict, why);
        // Only a mismatch fails the run, so a missing download still allows kVerified.
        allMatch = allMatch && verdict != Verdict::Mismatch;
    }
    CSha256 own;
    // The digest covers the bytes that were read, so it equals a digest taken of the record file
    // itself.
    own.Update(text.data(), text.size());
    std::fprintf(out, "manifest sha256: %s\n", own.Final().c_str());
    return allMatch ? kVerified : kMismatch;
}
