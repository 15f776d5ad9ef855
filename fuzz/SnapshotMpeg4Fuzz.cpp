// Decodes each input as an MPEG-4 configuration and frame with the Xvid library: the first
// byte gives the configuration's length, the rest after it is the frame.
#include "snapshot/XvidBinding.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CXvidBinding xvid("libxvidcore.so.4", [](const std::string&, const std::string&) { std::abort(); });
    if (size < 1)
        return 0;
    const size_t configLength = std::min<size_t>(data[0], size - 1);
    CSnapshotPicture picture;
    const int result = xvid.Decode(data + 1, configLength, data + 1 + configLength, size - 1 - configLength, picture);
    if (result != -1 && (result <= 0 || static_cast<uint32_t>(result) != picture.Header().sizeImage))
        std::abort();
    return 0;
}
