// Opens each input as a Motion-JPEG AVI file and reads every indexed frame; each must lie in
// the input and the frame buffer.
#include "fuzz/ReaderFuzz.h"
#include "snapshot/AviReadFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ReaderFuzz::CInputFile input;
    input.Write(data, size);
    CAviReadFile file;
    if (!file.Open(input.Path()))
        return 0;
    for (size_t i = 0; i < file.FrameCount(); ++i) {
        const int length = file.ReadFrame(i);
        if (length < 0 || static_cast<size_t>(length) > CAviReadFile::kMaxFrameBytes ||
            static_cast<size_t>(length) > size || file.Entry(i).dataOffset + static_cast<size_t>(length) > size)
            ReaderFuzz::Fail("frame outside the file");
        volatile uint8_t sum = 0;
        for (int b = 0; b < length; ++b)
            sum = static_cast<uint8_t>(sum + file.FrameData()[b]);
    }
    return 0;
}
