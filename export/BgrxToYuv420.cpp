/*
 * Converts 32-bit pictures (bytes blue, green, red, unused) to planar 4:2:0 luma and chroma, two
 * rows at a time. For each row pair, when SSE2 is compiled in and both rows exist, the vector path
 * converts the leftmost whole groups of eight columns and returns how many it did. The plain path
 * then finishes the remaining columns and any lone last row. Both paths use the same fixed-point
 * weights and rounding.
 */
#include "export/BgrxToYuv420.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Blue is p[0] and red p[2]; white gives ((220·255 + 128) >> 8) + 16 = 235, and black gives 16.
inline uint8_t Luma(const uint8_t* p)
{
    return static_cast<uint8_t>(((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) >> 8) + 16);
}

// The chroma of the block whose top-left pixel is (x, y); sums of four pixels.
void BlockChroma(const uint8_t* pixels, ptrdiff_t stride, uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                 uint8_t& cb, uint8_t& cr)
{
    // At an odd right or bottom edge the clamp makes the block reuse its last column or row, so a
    // 13-wide row's last block at x = 12 sums column 12 twice.
    const uint32_t right = std::min(x + 1, width - 1);
    const uint32_t below = std::min(y + 1, height - 1);
    int32_t sum[3] = {0, 0, 0};
    for (const uint32_t row : {y, below}) {
        for (const uint32_t column : {x, right}) {
            const uint8_t* p = pixels + row * stride + 4 * column;
            for (int c = 0; c < 3; ++c)
                sum[c] += p[c];
        }
    }
    // A four-pixel sum is four times one pixel's value, so >> 10 and 512 stand for the >> 8 and
    // 128 of a single pixel; a grey block with 1020 in each channel gives (0 + 512) >> 10 = 0, so
    // Cb = Cr = 128.
    cb = static_cast<uint8_t>(((-38 * sum[2] - 74 * sum[1] + 112 * sum[0] + 512) >> 10) + 128);
    cr = static_cast<uint8_t>(((112 * sum[2] - 94 * sum[1] - 18 * sum[0] + 512) >> 10) + 128);
}

// Plain conversion of the columns [from, width) of the row pair starting at row y.
void ConvertPairPlain(const uint8_t* pixels, ptrdiff_t stride, uint32_t width, uint32_t height, uint32_t y,
                      uint32_t from, const YuvOutput& out)
{
    // When the height is odd and y is the last row, there is no second row to convert.
    for (const uint32_t row : {y, y + 1}) {
        if (row >= height)
            break;
        for (uint32_t x = from; x < width; ++x)
            out.y[row * out.yStride + x] = Luma(pixels + row * stride + 4 * x);
    }
    // `from` is 0 or a multiple of eight, so x stays even and each step starts a new 2x2 block at
    // chroma column x / 2.
    for (uint32_t x = from; x < width; x += 2)
        BlockChroma(pixels, stride, width, height, x, y, out.cb[(y / 2) * out.cbStride + x / 2],
                    out.cr[(y / 2) * out.crStride + x / 2]);
}

#if defined(__SSE2__)

struct Channels {
    __m128i blue, green, red; // eight 16-bit values each
};

// Eight pixels' channels as 16-bit values.
inline Channels LoadEight(const uint8_t* p)
{
    // Each pixel is shifted so the wanted byte is lowest and masked to 0..255; packing two
    // registers of four 32-bit lanes then gives eight 16-bit lanes without saturating.
    const __m128i mask = _mm_set1_epi32(0xFF);
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    auto channel = [&](int shift) {
        return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(first, shift), mask),
                               _mm_and_si128(_mm_srli_epi32(second, shift), mask));
    };
    return {channel(0), channel(8), channel(16)};
}

// Eight luma bytes. The weighted sum stays below 65536, so 16-bit lanes hold it unsigned.
inline void StoreLuma(const Channels& c, uint8_t* out)
{
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(c.red, _mm_set1_epi16(66)), _mm_mullo_epi16(c.green, _mm_set1_epi16(129)));
    sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_mullo_epi16(c.blue, _mm_set1_epi16(25)), _mm_set1_epi16(128)));
    // The logical shift keeps the sum unsigned; the results lie in 16..235, so the unsigned pack
    // never clips, and only the low eight bytes are stored.
    const __m128i luma = _mm_add_epi16(_mm_srli_epi16(sum, 8), _mm_set1_epi16(16));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(luma, luma));
}

// Puts a in the low 16 bits and b in the high 16 bits of every 32-bit lane, which is the order in
// which _mm_madd_epi16 pairs interleaved values.
inline __m128i Pairs(int16_t a, int16_t b)
{
    return _mm_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(a)) | (static_cast<int32_t>(b) << 16));
}

// One chroma plane's four samples from the 2x2 sums (16-bit, in the low four lanes).
inline void StoreChroma(__m128i first, __m128i second, __m128i third, int16_t k1, int16_t k2, int16_t k3, uint8_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    // Interleaving first with second, and third with zero, lets two multiply-adds form k1·first +
    // k2·second + k3·third per block in 32 bits.
    __m128i sum = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(first, second), Pairs(k1, k2)),
                                _mm_madd_epi16(_mm_unpacklo_epi16(third, zero), Pairs(k3, 0)));
    sum = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(512)), 10), _mm_set1_epi32(128));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sum, zero), zero);
    const int32_t four = _mm_cvtsi128_si32(bytes);
    std::memcpy(out, &four, 4);
}

// Sixteen pixels of two rows: sixteen luma samples and four of each chroma.
inline void ConvertBlockOfEight(const uint8_t* top, const uint8_t* bottom, uint8_t* yTop, uint8_t* yBottom,
                                uint8_t* cb, uint8_t* cr)
{
    const Channels upper = LoadEight(top);
    const Channels lower = LoadEight(bottom);
    StoreLuma(upper, yTop);
    StoreLuma(lower, yBottom);
    const __m128i ones = _mm_set1_epi16(1);
    // Adding the two rows and then multiply-adding by one sums neighbouring columns, which gives
    // each 2x2 block's total (at most 1020); the pack repeats the four totals in the low lanes.
    auto blockSums = [&](__m128i a, __m128i b) {
        const __m128i sums = _mm_madd_epi16(_mm_add_epi16(a, b), ones); // four 32-bit block sums
        return _mm_packs_epi32(sums, sums);
    };
    const __m128i blue = blockSums(upper.blue, lower.blue);
    const __m128i green = blockSums(upper.green, lower.green);
    const __m128i red = blockSums(upper.red, lower.red);
    // The argument order picks the weights: blue, green, red for Cb, and red, green, blue for Cr.
    StoreChroma(blue, green, red, 112, -74, -38, cb);
    StoreChroma(red, green, blue, 112, -94, -18, cr);
}

// Needs rows y and y + 1 to exist. Converts whole groups of eight columns and returns the first
// column left over, for example 8 for a width of 13.
uint32_t ConvertPairFast(const uint8_t* pixels, ptrdiff_t stride, uint32_t width, uint32_t y, const YuvOutput& out)
{
    const uint8_t* top = pixels + y * stride;
    const uint8_t* bottom = top + stride;
    uint8_t* yTop = out.y + y * out.yStride;
    uint8_t* yBottom = yTop + out.yStride;
    uint8_t* cb = out.cb + (y / 2) * out.cbStride;
    uint8_t* cr = out.cr + (y / 2) * out.crStride;
    uint32_t x = 0;
    for (; x + 8 <= width; x += 8)
        ConvertBlockOfEight(top + 4 * x, bottom + 4 * x, yTop + x, yBottom + x, cb + x / 2, cr + x / 2);
    return x;
}

#else

// Without SSE2 no columns are done here, so the plain path converts every row pair in full.
uint32_t ConvertPairFast(const uint8_t*, ptrdiff_t, uint32_t, uint32_t, const YuvOutput&)
{
    return 0;
}

#endif

} // namespace

void ConvertBgrxToYuv420(const uint8_t* pixels, ptrdiff_t stride, uint32_t width, uint32_t height,
                         const YuvOutput& out)
{
    for (uint32_t y = 0; y < height; y += 2) {
        // The fast path reads two rows, so a lone last row of an odd height goes wholly to the
        // plain path.
        const uint32_t done = y + 1 < height ? ConvertPairFast(pixels, stride, width, y, out) : 0;
        ConvertPairPlain(pixels, stride, width, height, y, done, out);
    }
}
