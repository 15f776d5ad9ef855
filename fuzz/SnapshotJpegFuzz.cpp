// Decodes each input as a JPEG picture in memory; a picture that comes out must fit.
#include "snapshot/JpegPicture.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSnapshotPicture picture;
    if (DecodeJpegBuffer(data, size, picture) &&
        (!CSnapshotPicture::Fits(picture.Width(), picture.Height()) ||
         picture.Header().sizeImage != CSnapshotPicture::Stride(picture.Width()) * picture.Height()))
        std::abort();
    return 0;
}
