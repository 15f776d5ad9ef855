#include "export/YuvToBgrx.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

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

// The plain conversion of pixels [from, width) of a row; two pixels share one chroma sample.
void ConvertRowPlain(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t from, uint32_t width,
                     uint8_t* out)
{
    for (uint32_t x = from; x < width; ++x) {
        const int32_t u = cb[x / 2] - 128;
        const int32_t v = cr[x / 2] - 128;
        const int32_t luma = kLuma * (y[x] - 16);
        uint8_t* p = out + 4 * x;
        p[0] = Clamp((luma + kBlueFromCb * u) >> kShift);
        p[1] = Clamp((luma - kGreenFromCb * u - kGreenFromCr * v) >> kShift);
        p[2] = Clamp((luma + kRedFromCr * v) >> kShift);
        p[3] = 0;
    }
}

#if defined(__SSE2__)

// Sums of two 16-bit products per 32-bit lane (pmaddwd) give each term exactly; the
// shift is arithmetic like the plain one, and the saturating packs clamp to 0..255.
inline __m128i Pairs(int16_t a, int16_t b)
{
    return _mm_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(a)) | (static_cast<int32_t>(b) << 16));
}

// Eight pixels from eight luma samples and four chroma samples of each kind.
inline void ConvertEight(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i luma = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)), zero),
                                       _mm_set1_epi16(16));
    int32_t cbBytes;
    int32_t crBytes;
    std::memcpy(&cbBytes, cb, 4);
    std::memcpy(&crBytes, cr, 4);
    __m128i u = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(cbBytes), zero), _mm_set1_epi16(128));
    __m128i v = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(crBytes), zero), _mm_set1_epi16(128));
    u = _mm_unpacklo_epi16(u, u); // each chroma sample for its two pixels
    v = _mm_unpacklo_epi16(v, v);

    const __m128i yuLo = _mm_unpacklo_epi16(luma, u);
    const __m128i yuHi = _mm_unpackhi_epi16(luma, u);
    const __m128i yvLo = _mm_unpacklo_epi16(luma, v);
    const __m128i yvHi = _mm_unpackhi_epi16(luma, v);
    const __m128i blueK = Pairs(kLuma, kBlueFromCb);
    const __m128i redK = Pairs(kLuma, kRedFromCr);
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

    const __m128i blueGreen = _mm_packus_epi16(blue, green); // b0..b7 g0..g7
    const __m128i interleaved = _mm_unpacklo_epi8(blueGreen, _mm_srli_si128(blueGreen, 8));
    const __m128i redZero = _mm_unpacklo_epi8(_mm_packus_epi16(red, red), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(interleaved, redZero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(interleaved, redZero));
}

void ConvertRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t width, uint8_t* out)
{
    uint32_t x = 0;
    for (; x + 8 <= width; x += 8)
        ConvertEight(y + x, cb + x / 2, cr + x / 2, out + 4 * x);
    ConvertRowPlain(y, cb, cr, x, width, out);
}

#else

void ConvertRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t width, uint8_t* out)
{
    ConvertRowPlain(y, cb, cr, 0, width, out);
}

#endif

} // namespace

void ConvertYuv420ToBgrx(const YuvPlanes& planes, uint32_t width, uint32_t height, uint8_t* out, ptrdiff_t outStride)
{
    for (uint32_t row = 0; row < height; ++row) {
        const ptrdiff_t chromaRow = row >> planes.chromaRowShift;
        ConvertRow(planes.y + row * planes.yStride, planes.cb + chromaRow * planes.cbStride,
                   planes.cr + chromaRow * planes.crStride, width, out + row * outStride);
    }
}
