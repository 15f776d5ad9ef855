// Opens each input as an MP4 file and reads its first key frame; every byte handed out must
// lie in the reader's bounds.
#include "fuzz/ReaderFuzz.h"
#include "snapshot/Mp4ReadFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ReaderFuzz::CInputFile input;
    input.Write(data, size);
    CMp4ReadFile file;
    if (!file.Open(input.Path()))
        return 0;
    if (file.Config().size() > CMp4ReadFile::kMaxConfiguration)
        ReaderFuzz::Fail("configuration too long");
    const size_t frame = file.ReadFirstFrame();
    if (frame > CMp4ReadFile::kMaxFrameBytes || frame > size)
        ReaderFuzz::Fail("frame too long");
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < frame; ++i)
        sum = static_cast<uint8_t>(sum + file.Frame()[i]);
    return 0;
}
