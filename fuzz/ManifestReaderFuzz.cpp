// Feeds arbitrary bytes to the reader of export manifests (clipharvest --verify reads any
// file it is given). What it accepts must keep its bounds: digests of 64 lower-case hex
// digits, texts within their length, a bounded number of files and a video named without
// a folder; what it refuses must say why.
#include "app/core/ManifestReader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

bool Bounded(const CManifestReader::Item& item)
{
    if (item.path.empty() || item.path.size() > CManifestReader::kMaxText || item.sha256.size() != 64)
        return false;
    for (char c : item.sha256) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CManifestReader reader;
    std::string error;
    if (!reader.Parse(std::string_view(reinterpret_cast<const char*>(data), size), error)) {
        if (error.empty() || !reader.Inputs().empty())
            __builtin_trap();
        return 0;
    }
    if (!Bounded(reader.Output()) || reader.Output().path.find('/') != std::string::npos ||
        reader.Inputs().size() > CManifestReader::kMaxInputs)
        __builtin_trap();
    for (const CManifestReader::Item& input : reader.Inputs()) {
        if (!Bounded(input))
            __builtin_trap();
    }
    return 0;
}
