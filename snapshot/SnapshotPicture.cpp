/*
 * Resize and Clear both reset the header to an empty 24-bit one. Resize then sets the size.
 */
#include "snapshot/SnapshotPicture.h"

bool CSnapshotPicture::Resize(int32_t width, int32_t height)
{
    if (!Fits(width, height)) {
        Clear();
        return false;
    }
    m_header = BitmapInfoHeader{};
    m_header.bitCount = 24;
    m_header.width = width;
    m_header.height = height;
    // Fits has already bounded this product. For example, 800 x 600 gives a stride of 2400 and
    // exactly kCapacity bytes.
    m_header.sizeImage = static_cast<uint32_t>(Stride(width) * static_cast<size_t>(height));
    m_pixels.resize(m_header.sizeImage);
    return true;
}

void CSnapshotPicture::Clear()
{
    m_header = BitmapInfoHeader{};
    m_header.bitCount = 24;
    m_pixels.clear();
}
