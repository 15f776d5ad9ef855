// Feeds arbitrary bytes to the MP4 writer: the first byte says how long a decoder
// configuration in front is, the rest is cut into samples at every byte 0xFE. An odd last
// byte sets a size limit that about half of the samples pass.
#include "sequences/download/Mp4WriteFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/dev/shm/fuzz-mp4-" + std::to_string(getpid()) + ".mp4";
    if (size == 0)
        return 0;
    const size_t configLength = data[0] < size - 1 ? data[0] : size - 1;
    const uint8_t* configuration = data + 1;
    CMp4WriteFile mp4;
    uint32_t firstOffset = 0;
    if (!mp4.OpenFile(path, 0, 0, &firstOffset))
        return 0;
    if (data[size - 1] & 1)
        mp4.SetSizeLimit(firstOffset + size / 2);
    size_t start = 1 + configLength;
    bool first = true;
    for (size_t i = start; i <= size; ++i) {
        if (i == size || data[i] == 0xFE) {
            mp4.AddSample(first ? configuration : nullptr, first ? configLength : 0, data + start, i - start,
                          i % 3 ? 3600 : 3003, static_cast<uint8_t>(i % 4));
            first = false;
            start = i + 1;
        }
    }
    mp4.CloseFile();
    unlink(path.c_str());
    return 0;
}
