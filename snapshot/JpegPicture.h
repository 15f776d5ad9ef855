#pragma once

#include "snapshot/SnapshotPicture.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Decoding one JPEG picture into a snapshot picture with libjpeg-turbo.
//
// The picture's size is read from the JPEG header first: one that does not fit a
// CSnapshotPicture is refused before anything is decoded. Decoding goes into a scratch
// picture of the calling thread, which is swapped with `picture` only on success; on failure
// `picture` is left exactly as it was.
//
// A damaged or cut-short JPEG (the library carries on with a warning) is still shown with
// what could be decoded, over a cleared picture, as a viewer shows it: a snapshot cut short by
// the fetch timeout is then not lost. Errors the library calls fatal refuse the picture.
namespace JpegPicture {
// The largest JPEG file DecodeJpegFile reads.
constexpr size_t kMaxFileBytes = 16u << 20;
} // namespace JpegPicture

bool DecodeJpegBuffer(const uint8_t* bytes, size_t length, CSnapshotPicture& picture);
// False also when the file is missing or larger than JpegPicture::kMaxFileBytes.
bool DecodeJpegFile(const std::string& path, CSnapshotPicture& picture);
