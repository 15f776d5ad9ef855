// Walks each input as an MPEG-2 program or transport stream buffer and decodes its first
// picture; what comes out must fit and be as large as reported.
#include "snapshot/MPEG2Frame.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CMPEG2Frame decoder;
    CSnapshotPicture picture;
    const int result = decoder.Decode(data, size, picture);
    if (result != -1 && (result <= 0 || static_cast<uint32_t>(result) != picture.Header().sizeImage ||
                         !CSnapshotPicture::Fits(picture.Width(), picture.Height())))
        std::abort();
    return 0;
}
