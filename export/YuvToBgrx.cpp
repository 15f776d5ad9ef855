/*
 * Converts planar YUV pictures, in which two neighbouring pixels share a chroma sample, into
 * 4-byte blue, green, red, zero pixels. The output is either full size or half size, where each
 * pixel averages a 2x2 luma block. Rows are converted one at a time. With SSE2, eight pixels per
 * step go through fixed-point vector code and the rest through the plain loop; both round alike,
 * so the result does not depend on the split. ConvertToBgrxFrame picks the size from the wanted
 * size.
 */
#include "export/YuvToBgrx.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Fixed-point factors with kShift = 13 fraction bits: kLuma / 8192 ≈ 1.164 and kRedFromCr / 8192 ≈
// 1.596. Each fits a signed 16-bit value, as the pmaddwd path needs.
constexpr int32_t kLuma = 9535;
constexpr int32_t kBlueFromCb = 16531;
constexpr int32_t kGreenFromCb = 3203;
constexpr int32_t kGreenFromCr = 6660;
constexpr int32_t kRedFromCr = 13074;
constexpr int kShift = 13;

inline uint8_t Clamp(int32_t value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

inline void StorePixel(int32_t luma, int32_t u, int32_t v, uint8_t* p)
{
    // Luma 235 with neutral chroma (128, 128) gives 9535 x 219 = 2088165, and >> 13 gives 254 in
    // all three channels; luma 16 gives 0. The fourth byte is always 0.
    const int32_t y = kLuma * (luma - 16);
    u -= 128;
    v -= 128;
    p[0] = Clamp((y + kBlueFromCb * u) >> kShift);
    p[1] = Clamp((y - kGreenFromCb * u - kGreenFromCr * v) >> kShift);
    p[2] = Clamp((y + kRedFromCr * v) >> kShift);
    p[3] = 0;
}

// The mean of a 2x2 block, rounded as the vector code rounds (two rounded halvings).
inline int32_t BlockMean(const uint8_t* top, const uint8_t* bottom, uint32_t x)
{
    // E.g. top 10, 11 and bottom 11, 12: the halves are 11 and 12, and the mean is 12.
    const int32_t left = (top[2 * x] + bottom[2 * x] + 1) >> 1;
    const int32_t right = (top[2 * x + 1] + bottom[2 * x + 1] + 1) >> 1;
    return (left + right + 1) >> 1;
}

// The plain conversion of pixels [from, width) of a row; two pixels share one chroma sample.
void ConvertRowPlain(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t from, uint32_t width,
                     uint8_t* out)
{
    // x / 2 picks the chroma sample shared by pixels 2k and 2k+1.
    for (uint32_t x = from; x < width; ++x)
        StorePixel(y[x], cb[x / 2], cr[x / 2], out + 4 * x);
}

// The same at half size: each output pixel from a 2x2 block of luma and its own chroma.
void ConvertHalfRowPlain(const uint8_t* top, const uint8_t* bottom, const uint8_t* cb, const uint8_t* cr,
                         uint32_t from, uint32_t width, uint8_t* out)
{
    for (uint32_t x = from; x < width; ++x)
        StorePixel(BlockMean(top, bottom, x), cb[x], cr[x], out + 4 * x);
}

#if defined(__SSE2__)

// Sums of two 16-bit products per 32-bit lane (pmaddwd) give each term exactly; the
// shift is arithmetic like the plain one, and the saturating packs clamp to 0..255.
inline __m128i Pairs(int16_t a, int16_t b)
{
    // a goes into the low 16 bits through uint16_t, so a negative a does not spill sign bits into
    // b's half. pmaddwd on a (luma, chroma) pair then yields luma x a + chroma x b in each lane.
    return _mm_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(a)) | (static_cast<int32_t>(b) << 16));
}

// Eight pixels from eight luma values (minus 16) and eight chroma values of each kind
// (minus 128), all 16-bit.
inline void StoreEight(__m128i luma, __m128i u, __m128i v, uint8_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i yuLo = _mm_unpacklo_epi16(luma, u);
    const __m128i yuHi = _mm_unpackhi_epi16(luma, u);
    const __m128i yvLo = _mm_unpacklo_epi16(luma, v);
    const __m128i yvHi = _mm_unpackhi_epi16(luma, v);
    const __m128i blueK = Pairs(kLuma, kBlueFromCb);
    const __m128i redK = Pairs(kLuma, kRedFromCr);
    // Green needs three terms: luma and u come from the pairs, and v is paired with zero so its
    // second product vanishes.
    const __m128i greenK = Pairs(kLuma, -kGreenFromCb);
    const __m128i greenV = Pairs(-kGreenFromCr, 0);
    const __m128i vzLo = _mm_unpacklo_epi16(v, zero);
    const __m128i vzHi = _mm_unpackhi_epi16(v, zero);

    auto shift = [](__m128i value) { return _mm_srai_epi32(value, kShift); };
    const __m128i blue = _mm_packs_epi32(shift(_mm_madd_epi16(yuLo, blueK)), shift(_mm_madd_epi16(yuHi, blueK)));
    const __m128i red = _mm_packs_epi32(shift(_mm_madd_epi16(yvLo, redK)), shift(_mm_madd_epi16(yvHi, redK)));
    const __m128i green =
        _mm_packs_epi32(shift(_mm_add_epi32(_mm_madd_epi16(yuLo, greenK), _mm_madd_epi16(vzLo, greenV))),
                        shift(_mm_add_epi32(_mm_madd_epi16(yuHi, greenK), _mm_madd_epi16(vzHi, greenV))));

    // packs_epi32 saturates to 16 bits and packus_epi16 to 0..255, the same result Clamp gives
    // each channel.
    const __m128i blueGreen = _mm_packus_epi16(blue, green); // b0..b7 g0..g7
    // Interleaving gives b0 g0 b1 g1 and so on. With r0 0 r1 0 from redZero, the 16-bit unpacks
    // write pixels 0-3 and then 4-7 as b g r 0, 32 bytes in all.
    const __m128i interleaved = _mm_unpacklo_epi8(blueGreen, _mm_srli_si128(blueGreen, 8));
    const __m128i redZero = _mm_unpacklo_epi8(_mm_packus_epi16(red, red), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(interleaved, redZero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(interleaved, redZero));
}

// Eight bytes as 16-bit values less `offset`.
inline __m128i LoadEight(const uint8_t* bytes, int16_t offset)
{
    const __m128i wide =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)), _mm_setzero_si128());
    return _mm_sub_epi16(wide, _mm_set1_epi16(offset));
}

// Four chroma samples less 128, each twice: one for each of its two pixels.
inline __m128i LoadFourTwice(const uint8_t* bytes)
{
    int32_t four;
    std::memcpy(&four, bytes, 4);
    const __m128i wide =
        _mm_sub_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), _mm_setzero_si128()), _mm_set1_epi16(128));
    // u0 u1 u2 u3 become u0 u0 u1 u1 u2 u2 u3 u3, one value per pixel.
    return _mm_unpacklo_epi16(wide, wide);
}

// Eight pixels from eight luma samples and four chroma samples of each kind.
inline void ConvertEight(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out)
{
    StoreEight(LoadEight(y, 16), LoadFourTwice(cb), LoadFourTwice(cr), out);
}

// Eight half-size pixels from 16x2 luma samples and eight chroma samples of each kind.
inline void ConvertHalfEight(const uint8_t* top, const uint8_t* bottom, const uint8_t* cb, const uint8_t* cr,
                             uint8_t* out)
{
    // _mm_avg_epu8 is the rounded vertical halving (a + b + 1) >> 1; the even and odd bytes then
    // give the horizontal one, as in BlockMean.
    const __m128i rows = _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom)));
    const __m128i even = _mm_and_si128(rows, _mm_set1_epi16(0x00FF));
    const __m128i odd = _mm_srli_epi16(rows, 8);
    const __m128i mean = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(even, odd), _mm_set1_epi16(1)), 1);
    StoreEight(_mm_sub_epi16(mean, _mm_set1_epi16(16)), LoadEight(cb, 128), LoadEight(cr, 128), out);
}

void ConvertRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t width, uint8_t* out)
{
    uint32_t x = 0;
    // With width 21, two vector steps cover pixels 0-15 and the plain loop does 16-20.
    for (; x + 8 <= width; x += 8)
        ConvertEight(y + x, cb + x / 2, cr + x / 2, out + 4 * x);
    ConvertRowPlain(y, cb, cr, x, width, out);
}

void ConvertHalfRow(const uint8_t* top, const uint8_t* bottom, const uint8_t* cb, const uint8_t* cr, uint32_t width,
                    uint8_t* out)
{
    uint32_t x = 0;
    // Each step reads 16 luma bytes per row from top + 2x and eight chroma bytes from cb + x.
    for (; x + 8 <= width; x += 8)
        ConvertHalfEight(top + 2 * x, bottom + 2 * x, cb + x, cr + x, out + 4 * x);
    ConvertHalfRowPlain(top, bottom, cb, cr, x, width, out);
}

#else

void ConvertRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t width, uint8_t* out)
{
    ConvertRowPlain(y, cb, cr, 0, width, out);
}

void ConvertHalfRow(const uint8_t* top, const uint8_t* bottom, const uint8_t* cb, const uint8_t* cr, uint32_t width,
                    uint8_t* out)
{
    ConvertHalfRowPlain(top, bottom, cb, cr, 0, width, out);
}

#endif

} // namespace

void ConvertYuv420ToBgrx(const YuvPlanes& planes, uint32_t width, uint32_t height, uint8_t* out, ptrdiff_t outStride)
{
    for (uint32_t row = 0; row < height; ++row) {
        // With chromaRowShift 1, rows 0 and 1 share chroma row 0; with 0, each row has its own.
        const ptrdiff_t chromaRow = row >> planes.chromaRowShift;
        ConvertRow(planes.y + row * planes.yStride, planes.cb + chromaRow * planes.cbStride,
                   planes.cr + chromaRow * planes.crStride, width, out + row * outStride);
    }
}

void ConvertYuv420ToBgrxHalf(const YuvPlanes& planes, uint32_t width, uint32_t height, uint8_t* out,
                             ptrdiff_t outStride)
{
    for (uint32_t row = 0; row < height; ++row) {
        // Output row r averages luma rows 2r and 2r+1 and, with shift 1, reads chroma row r. cb[x]
        // is its own sample because the half width equals the chroma width.
        const ptrdiff_t chromaRow = (2 * row) >> planes.chromaRowShift;
        const uint8_t* top = planes.y + 2 * row * planes.yStride;
        ConvertHalfRow(top, top + planes.yStride, planes.cb + chromaRow * planes.cbStride,
                       planes.cr + chromaRow * planes.crStride, width, out + row * outStride);
    }
}

std::unique_ptr<XPegVideoFile::CXpegVideoFrame> ConvertToBgrxFrame(const YuvPlanes& planes, uint32_t width,
                                                                   uint32_t height, XPegVideoFile::WantedSize wanted)
{
    // 1920x1080 wanted at 640x360: 960 >= 640 and 540 >= 360, so a 960x540 frame with stride 3840
    // is made.
    const bool half = wanted.AllowsHalf(width, height);
    const uint32_t outWidth = half ? width / 2 : width;
    const uint32_t outHeight = half ? height / 2 : height;
    auto frame = XPegVideoFile::CXpegVideoFrame::Make(XPegVideoFile::kFormatBgrx32, outWidth, outHeight, 4 * outWidth);
    // Make gives none for an empty or oversized picture.
    if (!frame)
        return nullptr;
    if (half)
        ConvertYuv420ToBgrxHalf(planes, outWidth, outHeight, frame->m_pixels.get(), frame->m_stride);
    else
        ConvertYuv420ToBgrx(planes, outWidth, outHeight, frame->m_pixels.get(), frame->m_stride);
    return frame;
}
