// Feeds arbitrary bytes to the Motion-JPEG AVI writer as frame data, in two calls as a
// stream would arrive, then finishes the file. Some inputs also get a size limit that
// half of the data passes, so that a refused frame ends the file.
#include "sequences/download/AVIMJPEG.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/dev/shm/fuzz-avi-" + std::to_string(getpid()) + ".avi";
    std::vector<uint8_t> buffer(data, data + size);
    CAVIMJPEG avi;
    if (!avi.OpenFile(path))
        return 0;
    if (size > 0 && data[0] & 1)
        avi.SetTimeWindow(0, 12 * 3600 * 1000);
    if (size > 0 && data[0] & 2)
        avi.SetSizeLimit(248 + size / 2); // an empty finished file takes 248 bytes
    const size_t first = avi.WriteFrames(buffer.data(), buffer.size() / 2, '1');
    avi.WriteFrames(buffer.data() + first, buffer.size() - first, '2');
    avi.CloseFile();
    unlink(path.c_str());
    return 0;
}
