#include "snapshot/JpegPicture.h"

#include "snapshot/ReadOnlyFile.h"

#include <turbojpeg.h>

#include <climits>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

struct HandleCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};

// One decompressor and one scratch picture per thread, reused from picture to picture.
struct JpegState {
    std::unique_ptr<void, HandleCloser> handle{tjInitDecompress()};
    CSnapshotPicture scratch;
};

JpegState& State()
{
    thread_local JpegState state;
    return state;
}

// Chroma is upsampled by repeating samples, as the video decoders (and the export pipeline's
// JPEG decoder) do: faster than the smoothing filter, and the same picture everywhere.
int DecodeInto(void* handle, const uint8_t* bytes, size_t length, CSnapshotPicture& target)
{
    return tjDecompress2(handle, bytes, static_cast<unsigned long>(length), target.Data(), target.Width(),
                         static_cast<int>(target.RowBytes()), target.Height(), TJPF_BGR,
                         TJFLAG_FASTUPSAMPLE);
}

} // namespace

bool DecodeJpegBuffer(const uint8_t* bytes, size_t length, CSnapshotPicture& picture)
{
    JpegState& state = State();
    if (!state.handle || bytes == nullptr || length == 0 || length > ULONG_MAX)
        return false;
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(state.handle.get(), bytes, static_cast<unsigned long>(length), &width, &height,
                            &subsampling, &colourspace) != 0)
        return false;
    if (!CSnapshotPicture::Fits(width, height) || !state.scratch.Resize(width, height))
        return false;
    if (DecodeInto(state.handle.get(), bytes, length, state.scratch) != 0) {
        if (tjGetErrorCode(state.handle.get()) == TJERR_FATAL)
            return false;
        // A warning: rows the library could not reach must not show the scratch picture's
        // earlier contents.
        std::memset(state.scratch.Data(), 0, state.scratch.Header().sizeImage);
        if (DecodeInto(state.handle.get(), bytes, length, state.scratch) != 0 &&
            tjGetErrorCode(state.handle.get()) == TJERR_FATAL)
            return false;
    }
    std::swap(state.scratch, picture);
    return true;
}

bool DecodeJpegFile(const std::string& path, CSnapshotPicture& picture)
{
    std::vector<uint8_t> bytes;
    if (!CReadOnlyFile::ReadWhole(path, JpegPicture::kMaxFileBytes, bytes))
        return false;
    return DecodeJpegBuffer(bytes.data(), bytes.size(), picture);
}
