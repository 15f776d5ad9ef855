// Feeds arbitrary bytes to the decoder of the request block that other processes (of any
// user) write. A block it accepts must encode again and decode to the same request.
#include "app/core/DownloaderRequest.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::array<uint8_t, CDownloaderRequest::kBlockSize> block{};
    std::memcpy(block.data(), data, std::min(size, block.size()));
    std::string error;
    const std::optional<CDownloaderRequest> request = CDownloaderRequest::Decode(block, error);
    if (!request) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    std::array<uint8_t, CDownloaderRequest::kBlockSize> again{};
    if (!request->Encode(again, error))
        __builtin_trap();
    const std::optional<CDownloaderRequest> back = CDownloaderRequest::Decode(again, error);
    if (!back || back->IsWizard() != request->IsWizard() || back->IsFile() != request->IsFile() ||
        back->TaskFile() != request->TaskFile() || back->CameraFile() != request->CameraFile() ||
        back->Center() != request->Center() || back->Answer() != request->Answer())
        __builtin_trap();
    return 0;
}
