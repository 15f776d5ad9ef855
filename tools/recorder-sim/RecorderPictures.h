#pragma once

#include "tools/recorder-sim/FramedCatalogue.h"
#include "tools/recorder-sim/JpegPictureEncoder.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CJpegPictureCache;

// The pictures a recorder sends of its sequences, whichever way they travel: picture n of a
// sequence is the camera's JPEG picture of the time of day sequence start + n × 40 ms, as a
// recorder JPEG frame (date, time and camera segments, padded to the configured size).
// Pictures come from the shared cache, encoded on a miss; one object serves one thread.
class CRecorderPictures {
public:
    // `width` and `height` even; `paddedBytes` 0 keeps pictures as encoded.
    CRecorderPictures(CJpegPictureCache& cache, int width, int height, size_t paddedBytes);

    // Appends picture `number` (from 0) of the sequence to `out`; false, `out` untouched,
    // when it cannot be encoded.
    bool Append(std::string& out, const SFramedSequence& found, int64_t number);

private:
    CJpegPictureCache& m_cache;
    CJpegPictureEncoder m_encoder;
    const size_t m_paddedBytes;
};
