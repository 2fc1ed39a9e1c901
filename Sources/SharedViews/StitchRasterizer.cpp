#include "SharedViews/StitchRasterizer.h"

#include "Platform/Threads/ParallelWork.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace StitchRasterizer {
namespace {

// The image drawn into, and the columns left…width-1 any pixel written lies in (the whole
// row, or a clip's): drawing clipped to columns writes exactly the pixels a whole drawing
// writes there, since every pixel's coverage comes from its own place alone.
struct Target {
    uchar* bits;
    qsizetype stride;
    int width; // one past the last column drawn
    int height;
    int left = 0;
};

struct Pen {
    float radius;      // half width plus half a pixel: the reach of any coverage
    float halfWidth;
    float strength;    // thinner than a pixel: fainter instead of narrower
    quint32 color;     // premultiplied ARGB at full coverage
};

// Two channels at once, in the 0x00ff00ff lanes of a pixel: each v * f / 255, rounded, as
// (x + (x >> 8)) >> 8 with x = v * f + 128. A lane's product stays below 65,536, so lanes
// never carry into each other and the result is the same as channel by channel.
inline quint32 scaleLanes(quint32 lanes, quint32 f)
{
    quint32 x = lanes * f + 0x00800080u;
    x += (x >> 8) & 0x00ff00ffu;
    return (x >> 8) & 0x00ff00ffu;
}

// Source over for a premultiplied colour at coverage c (0…255). Every channel of a
// premultiplied colour is at most its alpha, so colour * c plus pixel * (255 - alpha * c)
// never exceeds 255 in a channel: the lanes add without carries.
inline void blend(quint32* pixel, quint32 color, quint32 c)
{
    if (c >= 255 && qAlpha(color) == 255) {
        *pixel = color;
        return;
    }
    const quint32 d = *pixel;
    const quint32 inv = 255 - scaleLanes(qAlpha(color), c); // one byte in the low lane
    const quint32 rb = scaleLanes(color & 0x00ff00ffu, c) + scaleLanes(d & 0x00ff00ffu, inv);
    const quint32 ag = scaleLanes((color >> 8) & 0x00ff00ffu, c) + scaleLanes((d >> 8) & 0x00ff00ffu, inv);
    *pixel = rb | (ag << 8);
}

// One capsule from (ax, ay) to (bx, by), pixel coordinates, clipped to rows y0…y1-1.
void capsule(const Target& t, const Pen& pen, float ax, float ay, float bx, float by, int y0, int y1)
{
    const float R = pen.radius;
    const int rowStart = std::max(y0, int(std::floor(std::min(ay, by) - R)));
    const int rowEnd = std::min(y1, int(std::ceil(std::max(ay, by) + R)));
    if (rowStart >= rowEnd)
        return;
    const float dx = bx - ax;
    const float dy = by - ay;
    const float lengthSquared = dx * dx + dy * dy;
    const float inverseLength = lengthSquared > 1e-12f ? 1.0f / lengthSquared : 0.0f;
    const float R2 = R * R;
    const float inner = pen.halfWidth - 0.5f; // within it a pixel is fully covered
    const float inner2 = inner > 0.0f ? inner * inner : -1.0f;
    for (int row = rowStart; row < rowEnd; ++row) {
        const float yc = float(row) + 0.5f;
        // The segment's parameter range within vertical reach of this row.
        float t0 = 0.0f, t1 = 1.0f;
        if (std::abs(dy) > 1e-6f) {
            float ta = (yc - R - ay) / dy;
            float tb = (yc + R - ay) / dy;
            if (ta > tb)
                std::swap(ta, tb);
            t0 = std::max(0.0f, ta);
            t1 = std::min(1.0f, tb);
            if (t0 > t1)
                continue;
        } else if (std::abs(yc - ay) > R) {
            continue;
        }
        const float xa = ax + t0 * dx;
        const float xb = ax + t1 * dx;
        const int colStart = std::max(t.left, int(std::floor(std::min(xa, xb) - R)));
        const int colEnd = std::min(t.width, int(std::ceil(std::max(xa, xb) + R)));
        auto* line = reinterpret_cast<quint32*>(t.bits + qsizetype(row) * t.stride);
        for (int col = colStart; col < colEnd; ++col) {
            const float xc = float(col) + 0.5f;
            float u = ((xc - ax) * dx + (yc - ay) * dy) * inverseLength;
            u = std::clamp(u, 0.0f, 1.0f);
            const float ex = xc - (ax + u * dx);
            const float ey = yc - (ay + u * dy);
            const float d2 = ex * ex + ey * ey;
            if (d2 >= R2)
                continue;
            float coverage = d2 <= inner2 ? 1.0f : std::min(1.0f, pen.halfWidth + 0.5f - std::sqrt(d2));
            coverage *= pen.strength;
            blend(line + col, pen.color, quint32(coverage * 255.0f + 0.5f));
        }
    }
}

#if defined(__SSE2__)
// Four pixels at once with exactly the arithmetic of `blend` and of `stripe`'s scalar form
// in every lane (SSE2 is part of every x86-64 processor): the same float operations in the
// same order, min and max with their operands placed so that ties pick the same value.
// Channels are widened to 16 bits: a product plus 128 and its eighth-bit carry stay below
// 65,536, so nothing wraps.
inline __m128i scaleChannels(__m128i v, __m128i f)
{
    __m128i x = _mm_add_epi16(_mm_mullo_epi16(v, f), _mm_set1_epi16(0x80));
    x = _mm_add_epi16(x, _mm_srli_epi16(x, 8));
    return _mm_srli_epi16(x, 8);
}

// Source over for two pixels widened to 16-bit channels: `color` is the premultiplied colour
// in both, `coverage` each pixel's coverage in all four of its channels.
inline __m128i blendWide(__m128i pixels, __m128i color, __m128i coverage)
{
    const __m128i source = scaleChannels(color, coverage);
    // Alpha is the fourth channel of each pixel (ARGB32 is B, G, R, A in memory).
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(source, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    return _mm_add_epi16(source, scaleChannels(pixels, _mm_sub_epi16(_mm_set1_epi16(255), alpha)));
}

// Blends `color` into four pixels with the coverages 0…255 in `coverage`'s 32-bit lanes;
// a pixel at coverage 0 keeps its value exactly, and an opaque colour at 255 replaces it
// (as `blend`'s shortcut does).
inline __m128i blendFour(__m128i pixels, __m128i color, __m128i coverage)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i c16 = _mm_packs_epi32(coverage, coverage); // c0 c1 c2 c3 …
    const __m128i pairs = _mm_unpacklo_epi16(c16, c16);      // c0 c0 c1 c1 c2 c2 c3 c3
    const __m128i low = blendWide(_mm_unpacklo_epi8(pixels, zero), color, _mm_unpacklo_epi32(pairs, pairs));
    const __m128i high = blendWide(_mm_unpackhi_epi8(pixels, zero), color, _mm_unpackhi_epi32(pairs, pairs));
    return _mm_packus_epi16(low, high);
}

inline __m128i widenColor(quint32 color)
{
    const __m128i c = _mm_cvtsi32_si128(int(color));
    const __m128i wide = _mm_unpacklo_epi8(c, _mm_setzero_si128());
    return _mm_unpacklo_epi64(wide, wide);
}

// overlap(lo, hi, cell) = std::max(0, std::min(hi, cell + 1) - std::max(lo, cell)).
inline __m128 overlapFour(__m128 lo, __m128 hi, __m128 cell)
{
    const __m128 top = _mm_min_ps(_mm_add_ps(cell, _mm_set1_ps(1.0f)), hi);
    return _mm_max_ps(_mm_sub_ps(top, _mm_max_ps(cell, lo)), _mm_setzero_ps());
}

// The coverage 0…255 of a pixel: std::min(1, overlap) * factor, rounded.
inline __m128i coverageFour(__m128 overlap, __m128 factor)
{
    const __m128 coverage = _mm_mul_ps(_mm_min_ps(overlap, _mm_set1_ps(1.0f)), factor);
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(coverage, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
}

inline __m128i indexFour(int first) { return _mm_add_epi32(_mm_set1_epi32(first), _mm_setr_epi32(0, 1, 2, 3)); }

// Lanes whose index lies in from…end-1.
inline __m128i withinFour(__m128i index, int from, int end)
{
    return _mm_andnot_si128(_mm_cmplt_epi32(index, _mm_set1_epi32(from)), _mm_cmplt_epi32(index, _mm_set1_epi32(end)));
}

// floor and ceil of four floats as integers. Pixel coordinates this far out draw nothing
// either way; within ±2^30 the results are exact.
inline __m128i floorFour(__m128 x)
{
    x = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-1073741824.0f)), _mm_set1_ps(1073741824.0f));
    const __m128i truncated = _mm_cvttps_epi32(x);
    return _mm_add_epi32(truncated, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(truncated), x)));
}

inline __m128i ceilFour(__m128 x) { return _mm_sub_epi32(_mm_setzero_si128(), floorFour(_mm_sub_ps(_mm_setzero_ps(), x))); }

inline __m128i maxFour(__m128i a, __m128i b)
{
    const __m128i greater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(greater, a), _mm_andnot_si128(greater, b));
}

inline __m128i minFour(__m128i a, __m128i b)
{
    const __m128i greater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(greater, b), _mm_andnot_si128(greater, a));
}

// One step along a stripe's major axis is a row of a steep stripe or a column of a flat one;
// its cross-section is the span lo…hi on the other axis. For four steps from `first`: the
// overlap of each step with the stripe's ends from…to (`along`), the span, and the cells
// floor(lo)…ceil(hi)-1 it covers. The centre of the span follows the line through
// (a0, c0) (major, other) with `slope`, taken at the step's middle clamped to aLow…aHigh.
struct Steps {
    __m128 along, lo, hi;
    __m128i start, end;
};

inline Steps stepsFour(int first, float from, float to, float aLow, float aHigh, float a0, float c0, float slope, float across)
{
    const __m128 cell = _mm_cvtepi32_ps(indexFour(first));
    Steps s;
    s.along = overlapFour(_mm_set1_ps(from), _mm_set1_ps(to), cell);
    // std::clamp(cell + 0.5, aLow, aHigh)
    const __m128 middle = _mm_min_ps(_mm_max_ps(_mm_add_ps(cell, _mm_set1_ps(0.5f)), _mm_set1_ps(aLow)), _mm_set1_ps(aHigh));
    const __m128 centre = _mm_add_ps(_mm_set1_ps(c0), _mm_mul_ps(_mm_sub_ps(middle, _mm_set1_ps(a0)), _mm_set1_ps(slope)));
    s.lo = _mm_sub_ps(centre, _mm_set1_ps(across));
    s.hi = _mm_add_ps(centre, _mm_set1_ps(across));
    s.start = floorFour(s.lo);
    s.end = ceilFour(s.hi);
    return s;
}

// A row of a steep stripe: its pixels four at a time. The last step slides back inside the
// row; pixels already done or outside the span blend at coverage 0, which keeps them.
inline void stripeRow(quint32* line, int width, __m128i color, float along, float lo, float hi, int start, int end)
{
    for (int col = start; col < end; col += 4) {
        const int first = std::min(col, width - 4);
        const __m128i index = indexFour(first);
        const __m128i coverage = coverageFour(overlapFour(_mm_set1_ps(lo), _mm_set1_ps(hi), _mm_cvtepi32_ps(index)), _mm_set1_ps(along));
        auto* at = reinterpret_cast<__m128i*>(line + first);
        _mm_storeu_si128(at, blendFour(_mm_loadu_si128(at), color, _mm_and_si128(coverage, withinFour(index, col, end))));
    }
}

// Four rows' spans, kept for the rows' pixel steps.
struct RowSpans {
    alignas(16) float along[4], lo[4], hi[4];
    alignas(16) int start[4], end[4];

    RowSpans(const Steps& s, int left, int width)
    {
        _mm_store_ps(along, s.along);
        _mm_store_ps(lo, s.lo);
        _mm_store_ps(hi, s.hi);
        _mm_store_si128(reinterpret_cast<__m128i*>(start), maxFour(s.start, _mm_set1_epi32(left)));
        _mm_store_si128(reinterpret_cast<__m128i*>(end), minFour(s.end, _mm_set1_epi32(width)));
    }
};

// A steep stripe (rows rowStart…rowEnd-1, see `stripe`): four rows' spans at a time.
void stripeRows(const Target& t, quint32 color, float ymin, float ymax, float ay, float by, float ax, float slope, float w,
                int rowStart, int rowEnd)
{
    const __m128i wideColor = widenColor(color);
    for (int row = rowStart; row < rowEnd; row += 4) {
        const RowSpans spans(stepsFour(row, ymin, ymax, std::min(ay, by), std::max(ay, by), ay, ax, slope, w), t.left, t.width);
        const int count = std::min(4, rowEnd - row);
        for (int k = 0; k < count; ++k)
            stripeRow(reinterpret_cast<quint32*>(t.bits + qsizetype(row + k) * t.stride), t.width, wideColor, spans.along[k],
                      spans.lo[k], spans.hi[k], spans.start[k], spans.end[k]);
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CORVELLO_STITCH_AVX2 1
// Eight pixels in one AVX2 register (two rows of a steep stripe, or eight columns of a flat
// one), each 128-bit half working as the SSE2 form above: every AVX2 operation used here
// stays within the halves. Built for AVX2 here and chosen at run time, so the program still
// runs on processors without it. No fused multiply-add is enabled, so every product and sum
// rounds as in the scalar form.
__attribute__((target("avx2"))) inline __m256i scaleChannels8(__m256i v, __m256i f)
{
    __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(v, f), _mm256_set1_epi16(0x80));
    x = _mm256_add_epi16(x, _mm256_srli_epi16(x, 8));
    return _mm256_srli_epi16(x, 8);
}

__attribute__((target("avx2"))) inline __m256i blendWide8(__m256i pixels, __m256i color, __m256i coverage)
{
    const __m256i source = scaleChannels8(color, coverage);
    const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(source, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    return _mm256_add_epi16(source, scaleChannels8(pixels, _mm256_sub_epi16(_mm256_set1_epi16(255), alpha)));
}

__attribute__((target("avx2"))) inline __m256i blendEight(__m256i pixels, __m256i color, __m256i coverage)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i c16 = _mm256_packs_epi32(coverage, coverage);
    const __m256i pairs = _mm256_unpacklo_epi16(c16, c16);
    const __m256i low = blendWide8(_mm256_unpacklo_epi8(pixels, zero), color, _mm256_unpacklo_epi32(pairs, pairs));
    const __m256i high = blendWide8(_mm256_unpackhi_epi8(pixels, zero), color, _mm256_unpackhi_epi32(pairs, pairs));
    return _mm256_packus_epi16(low, high);
}

// coverageFour(overlapFour(lo, hi, cell), along) in eight lanes.
__attribute__((target("avx2"))) inline __m256i coverageEight(__m256 lo, __m256 hi, __m256 along, __m256 cell)
{
    const __m256 top = _mm256_min_ps(_mm256_add_ps(cell, _mm256_set1_ps(1.0f)), hi);
    const __m256 overlap = _mm256_max_ps(_mm256_sub_ps(top, _mm256_max_ps(cell, lo)), _mm256_setzero_ps());
    const __m256 coverage = _mm256_mul_ps(_mm256_min_ps(overlap, _mm256_set1_ps(1.0f)), along);
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(coverage, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
}

// Two rows' values in the two halves.
__attribute__((target("avx2"))) inline __m256 halves(float first, float second)
{
    return _mm256_set_m128(_mm_set1_ps(second), _mm_set1_ps(first));
}

__attribute__((target("avx2"))) void stripeRowsAvx2(const Target& t, quint32 color, float ymin, float ymax, float ay, float by,
                                                    float ax, float slope, float w, int rowStart, int rowEnd)
{
    const __m128i wideColor = widenColor(color);
    const __m256i wideColor2 = _mm256_broadcastsi128_si256(wideColor);
    for (int row = rowStart; row < rowEnd; row += 4) {
        const RowSpans spans(stepsFour(row, ymin, ymax, std::min(ay, by), std::max(ay, by), ay, ax, slope, w), t.left, t.width);
        const int count = std::min(4, rowEnd - row);
        int k = 0;
        // Two rows whose spans take one step each go together.
        for (; k + 1 < count; k += 2) {
            if (spans.end[k] - spans.start[k] > 4 || spans.end[k + 1] - spans.start[k + 1] > 4)
                break;
            auto* lineA = reinterpret_cast<quint32*>(t.bits + qsizetype(row + k) * t.stride);
            auto* lineB = reinterpret_cast<quint32*>(t.bits + qsizetype(row + k + 1) * t.stride);
            const int firstA = std::min(spans.start[k], t.width - 4);
            const int firstB = std::min(spans.start[k + 1], t.width - 4);
            const __m256i index = _mm256_setr_epi32(firstA, firstA + 1, firstA + 2, firstA + 3, firstB, firstB + 1, firstB + 2, firstB + 3);
            const __m256i c = coverageEight(halves(spans.lo[k], spans.lo[k + 1]), halves(spans.hi[k], spans.hi[k + 1]),
                                            halves(spans.along[k], spans.along[k + 1]), _mm256_cvtepi32_ps(index));
            const __m256i from = _mm256_set_m128i(_mm_set1_epi32(spans.start[k + 1]), _mm_set1_epi32(spans.start[k]));
            const __m256i end = _mm256_set_m128i(_mm_set1_epi32(spans.end[k + 1]), _mm_set1_epi32(spans.end[k]));
            const __m256i inside = _mm256_andnot_si256(_mm256_cmpgt_epi32(from, index), _mm256_cmpgt_epi32(end, index));
            auto* atA = reinterpret_cast<__m128i*>(lineA + firstA);
            auto* atB = reinterpret_cast<__m128i*>(lineB + firstB);
            const __m256i pixels = _mm256_set_m128i(_mm_loadu_si128(atB), _mm_loadu_si128(atA));
            const __m256i result = blendEight(pixels, wideColor2, _mm256_and_si256(c, inside));
            _mm_storeu_si128(atA, _mm256_castsi256_si128(result));
            _mm_storeu_si128(atB, _mm256_extracti128_si256(result, 1));
        }
        for (; k < count; ++k)
            stripeRow(reinterpret_cast<quint32*>(t.bits + qsizetype(row + k) * t.stride), t.width, wideColor, spans.along[k],
                      spans.lo[k], spans.hi[k], spans.start[k], spans.end[k]);
    }
}

// A flat stripe eight columns at a time: two sets of four columns' spans, each row they
// reach as eight neighbouring pixels.
__attribute__((target("avx2"))) void stripeColumnsAvx2(const Target& t, quint32 color, float xmin, float xmax, float ax,
                                                       float bx, float ay, float slope, float h, int colStart, int colEnd,
                                                       int y0, int y1)
{
    const __m256i wideColor = _mm256_broadcastsi128_si256(widenColor(color));
    for (int col = colStart; col < colEnd; col += 8) {
        const int first = std::min(col, t.width - 8);
        const Steps left = stepsFour(first, xmin, xmax, std::min(ax, bx), std::max(ax, bx), ax, ay, slope, h);
        const Steps right = stepsFour(first + 4, xmin, xmax, std::min(ax, bx), std::max(ax, bx), ax, ay, slope, h);
        const __m128i insideLeft = withinFour(indexFour(first), col, colEnd);
        const __m128i insideRight = withinFour(indexFour(first + 4), col, colEnd);
        // The rows any of the inside columns reach, within the band.
        alignas(16) int start[8], end[8];
        auto keep = [](__m128i inside, __m128i value, int otherwise) {
            return _mm_or_si128(_mm_and_si128(inside, value), _mm_andnot_si128(inside, _mm_set1_epi32(otherwise)));
        };
        _mm_store_si128(reinterpret_cast<__m128i*>(start), minFour(keep(insideLeft, left.start, y1), keep(insideRight, right.start, y1)));
        _mm_store_si128(reinterpret_cast<__m128i*>(end), maxFour(keep(insideLeft, left.end, y0), keep(insideRight, right.end, y0)));
        const int rowStart = std::max(y0, std::min(std::min(start[0], start[1]), std::min(start[2], start[3])));
        const int rowEnd = std::min(y1, std::max(std::max(end[0], end[1]), std::max(end[2], end[3])));
        const __m256 lo = _mm256_set_m128(right.lo, left.lo);
        const __m256 hi = _mm256_set_m128(right.hi, left.hi);
        const __m256 along = _mm256_set_m128(right.along, left.along);
        const __m256i inside = _mm256_set_m128i(insideRight, insideLeft);
        for (int row = rowStart; row < rowEnd; ++row) {
            // Rows outside a column's span overlap it by 0.
            const __m256i c = coverageEight(lo, hi, along, _mm256_set1_ps(float(row)));
            auto* at = reinterpret_cast<__m256i*>(reinterpret_cast<quint32*>(t.bits + qsizetype(row) * t.stride) + first);
            _mm256_storeu_si256(at, blendEight(_mm256_loadu_si256(at), wideColor, _mm256_and_si256(c, inside)));
        }
    }
}
#endif

Path widestPath()
{
#if defined(CORVELLO_STITCH_AVX2)
    __builtin_cpu_init(); // this runs while the program's statics are set up
    if (__builtin_cpu_supports("avx2"))
        return Path::avx2;
#endif
#if defined(__SSE2__)
    return Path::sse2;
#else
    return Path::plain;
#endif
}

const Path processorPath = widestPath();
std::atomic<Path> drawingPath{processorPath};

// A flat stripe (columns colStart…colEnd-1, rows within y0…y1-1): four columns' spans at a
// time, then each row those spans reach as four neighbouring pixels. Within one stripe every
// pixel is blended once, so the order of its pixels does not change the result.
void stripeColumns(const Target& t, quint32 color, float xmin, float xmax, float ax, float bx, float ay, float slope, float h,
                   int colStart, int colEnd, int y0, int y1)
{
    const __m128i wideColor = widenColor(color);
    for (int col = colStart; col < colEnd; col += 4) {
        const int first = std::min(col, t.width - 4);
        const Steps s = stepsFour(first, xmin, xmax, std::min(ax, bx), std::max(ax, bx), ax, ay, slope, h);
        const __m128i inside = withinFour(indexFour(first), col, colEnd);
        // The rows any of the inside columns reach, within the band.
        alignas(16) int start[4], end[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(start),
                        _mm_or_si128(_mm_and_si128(inside, s.start), _mm_andnot_si128(inside, _mm_set1_epi32(y1))));
        _mm_store_si128(reinterpret_cast<__m128i*>(end),
                        _mm_or_si128(_mm_and_si128(inside, s.end), _mm_andnot_si128(inside, _mm_set1_epi32(y0))));
        const int rowStart = std::max(y0, std::min(std::min(start[0], start[1]), std::min(start[2], start[3])));
        const int rowEnd = std::min(y1, std::max(std::max(end[0], end[1]), std::max(end[2], end[3])));
        for (int row = rowStart; row < rowEnd; ++row) {
            // Rows outside a column's span overlap it by 0.
            const __m128i coverage = coverageFour(overlapFour(s.lo, s.hi, _mm_set1_ps(float(row))), s.along);
            auto* at = reinterpret_cast<__m128i*>(reinterpret_cast<quint32*>(t.bits + qsizetype(row) * t.stride) + first);
            _mm_storeu_si128(at, blendFour(_mm_loadu_si128(at), wideColor, _mm_and_si128(coverage, inside)));
        }
    }
}
#endif

// A thin line (a few pixels wide) as a stripe: along the major axis, each row (or column)
// gets the pixels under the stripe's cross-section, with coverage from the exact overlap of
// that cross-section with each pixel. No square roots and a handful of pixels per step;
// the ends reach half the width beyond the points, which at this width looks like a round cap.
void stripe(const Target& t, Path path, quint32 color, float halfWidth, float ax, float ay, float bx, float by, int y0, int y1)
{
    const float dx = bx - ax;
    const float dy = by - ay;
    const float length = std::sqrt(dx * dx + dy * dy);
    auto overlap = [](float lo, float hi, float cell) { return std::max(0.0f, std::min(hi, cell + 1.0f) - std::max(lo, cell)); };
    // The plain sweep along either axis: for each cell of the major axis in [start, end), the
    // cells of the minor axis in [low, high) under the stripe's cross-section, each blended
    // by plot(major, minor, alpha).
    auto sweep = [&overlap](float from, float to, float a, float b, float origin, float slope, float half, int start,
                            int end, int low, int high, auto plot) {
        for (int major = start; major < end; ++major) {
            const float along = overlap(from, to, float(major));
            const float c = std::clamp(float(major) + 0.5f, std::min(a, b), std::max(a, b));
            const float centre = origin + (c - a) * slope;
            const float lo = centre - half;
            const float hi = centre + half;
            const int minorStart = std::max(low, int(std::floor(lo)));
            const int minorEnd = std::min(high, int(std::ceil(hi)));
            for (int minor = minorStart; minor < minorEnd; ++minor) {
                const float coverage = std::min(1.0f, overlap(lo, hi, float(minor))) * along;
                plot(major, minor, quint32(coverage * 255.0f + 0.5f));
            }
        }
    };
    auto pixel = [&t, color](int row, int col, quint32 alpha) {
        blend(reinterpret_cast<quint32*>(t.bits + qsizetype(row) * t.stride) + col, color, alpha);
    };
#if defined(__SSE2__)
    // Four pixels a step where a step fits in the image.
    const bool wide = t.width - t.left >= 4 && path != Path::plain;
#else
    Q_UNUSED(path);
#endif
    if (std::abs(dy) >= std::abs(dx)) {
        if (length < 1e-6f)
            return;
        const float w = halfWidth * length / std::abs(dy); // horizontal half-width of the stripe
        const float ymin = std::min(ay, by) - halfWidth;
        const float ymax = std::max(ay, by) + halfWidth;
        const int rowStart = std::max(y0, int(std::floor(ymin)));
        const int rowEnd = std::min(y1, int(std::ceil(ymax)));
        const float slope = dx / dy;
#if defined(__SSE2__)
#if defined(CORVELLO_STITCH_AVX2)
        if (wide && path == Path::avx2)
            return stripeRowsAvx2(t, color, ymin, ymax, ay, by, ax, slope, w, rowStart, rowEnd);
#endif
        if (wide)
            return stripeRows(t, color, ymin, ymax, ay, by, ax, slope, w, rowStart, rowEnd);
#endif
        sweep(ymin, ymax, ay, by, ax, slope, w, rowStart, rowEnd, t.left, t.width, pixel);
    } else {
        const float h = halfWidth * length / std::abs(dx); // vertical half-width of the stripe
        const float xmin = std::min(ax, bx) - halfWidth;
        const float xmax = std::max(ax, bx) + halfWidth;
        const int colStart = std::max(t.left, int(std::floor(xmin)));
        const int colEnd = std::min(t.width, int(std::ceil(xmax)));
        const float slope = dy / dx;
#if defined(__SSE2__)
#if defined(CORVELLO_STITCH_AVX2)
        if (t.width - t.left >= 8 && path == Path::avx2)
            return stripeColumnsAvx2(t, color, xmin, xmax, ax, bx, ay, slope, h, colStart, colEnd, y0, y1);
#endif
        if (wide)
            return stripeColumns(t, color, xmin, xmax, ax, bx, ay, slope, h, colStart, colEnd, y0, y1);
#endif
        sweep(xmin, xmax, ax, bx, ay, slope, h, colStart, colEnd, y0, y1,
              [&pixel](int col, int row, quint32 alpha) { pixel(row, col, alpha); });
    }
}

// A stretch of one run's commands and the image rows its segments lie in (the least and
// greatest y of its points and of the point before it, computed exactly as drawBand computes
// them). Runs are cut into stretches so that a band walks only the stitches that can reach
// it: a fill's consecutive stitches stay close together, so most stretches miss most bands.
// A stretch lies within one chunk of the list, so its commands are read from one array.
struct Stretch {
    const StitchPoint* commands = nullptr; // the stretch's first command
    qsizetype count = 0;
    qsizetype run = 0;
    QPointF before; // the needle position before its first command
    float top = 0;
    float bottom = -1;
};

constexpr qsizetype stretchLength = 256;

void measure(Stretch& stretch, float s, float oy)
{
    const StitchPoint* data = stretch.commands;
    float top = float(stretch.before.y()) * s + oy;
    float bottom = top;
    for (qsizetype i = 0; i < stretch.count; ++i) {
        const float y = float(data[i].y) * s + oy;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    stretch.top = top;
    stretch.bottom = bottom;
}

// How one line width is drawn: thin lines take the cheap stripe, wide ones (close zoom, few
// segments) exact capsules.
struct LineShape {
    bool thin = true;
    float half = 0;
    Pen pen{};
    float reach = 0; // how far the line's pixels reach beyond its points

    explicit LineShape(double widthPixels)
    {
        thin = widthPixels <= 4.0;
        half = float((thin ? widthPixels : std::max(widthPixels, 1.0)) / 2.0);
        pen = Pen{half + 0.5f, half, float(std::min(widthPixels, 1.0)), 0};
        // A capsule reaches its radius; a stripe half its width along the major axis and up to
        // √2 times that across it (a diagonal line).
        reach = thin ? half * 1.4143f + 0.5f : pen.radius;
    }
    void draw(const Target& t, Path path, quint32 color, float ax, float ay, float bx, float by, int y0, int y1) const
    {
        if (thin) {
            stripe(t, path, color, half, ax, ay, bx, by, y0, y1);
        } else {
            Pen colored = pen;
            colored.color = color;
            capsule(t, colored, ax, ay, bx, by, y0, y1);
        }
    }
};

void drawBand(const Target& t, const std::vector<Stretch>& stretches, const std::vector<quint32>& colors,
              const std::vector<quint32>& edges, double scale, QPointF offset, double widthPixels, double edgePixels, int y0,
              int y1)
{
    const LineShape line(widthPixels);
    // The edge of a thread too close to the canvas colour: the same segment, wider, drawn just
    // before it, so that each segment lies on its own edge and a later segment covers the
    // edge of an earlier one as its thread does.
    const bool anyEdge = edgePixels > 0 && std::any_of(edges.begin(), edges.end(), [](quint32 e) { return e != 0; });
    const LineShape edge(widthPixels + 2 * std::max(edgePixels, 0.0));
    const float s = float(scale);
    const float ox = float(offset.x());
    const float oy = float(offset.y());
    const float reach = anyEdge ? std::max(line.reach, edge.reach) : line.reach;
    const float top = float(y0) - reach;
    const float bottom = float(y1) + reach;
    const float left = float(t.left) - reach;
    const float right = float(t.width) + reach;
    const Path path = drawingPath.load(std::memory_order_relaxed);
    for (const Stretch& stretch : stretches) {
        // A stretch wholly above or below the band has every segment culled below.
        if (stretch.bottom < top || stretch.top > bottom)
            continue;
        const quint32 color = colors[std::size_t(stretch.run)];
        const quint32 edgeColor = anyEdge ? edges[std::size_t(stretch.run)] : 0;
        const StitchPoint* data = stretch.commands;
        float px = float(stretch.before.x()) * s + ox;
        float py = float(stretch.before.y()) * s + oy;
        for (qsizetype i = 0; i < stretch.count; ++i) {
            const float x = float(data[i].x) * s + ox;
            const float y = float(data[i].y) * s + oy;
            if (data[i].command == StitchCommand::stitch) {
                // Cull segments that cannot reach this band or the image.
                if (!((py < top && y < top) || (py > bottom && y > bottom) || (px < left && x < left)
                      || (px > right && x > right)))
                {
                    if (edgeColor)
                        edge.draw(t, path, edgeColor, px, py, x, y, y0, y1);
                    line.draw(t, path, color, px, py, x, y, y0, y1);
                }
            }
            px = x;
            py = y;
        }
    }
}

} // namespace

Path limitPath(Path widest)
{
    const Path path = std::min(widest, processorPath);
    drawingPath.store(path);
    return path;
}

void strokeStitches(QImage& image, const StitchList& commands, const QList<Run>& runs, double scale,
                    QPointF offset, double widthPixels, int bandCount, const QRect& clip, double edgePixels)
{
    if (image.isNull() || runs.isEmpty() || !std::isfinite(scale) || !std::isfinite(widthPixels))
        return;
    const QRect area = clip.isNull() ? image.rect() : clip.intersected(image.rect());
    if (area.isEmpty())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    const Target target{image.bits(), image.bytesPerLine(), area.right() + 1, image.height(), area.left()};
    std::vector<Stretch> stretches;
    std::vector<quint32> colors(std::size_t(runs.size()));
    std::vector<quint32> edges(std::size_t(runs.size()), 0); // 0: no edge (a clear edge draws nothing)
    qsizetype work = 0;
    for (qsizetype r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        colors[std::size_t(r)] = qPremultiply(run.color.rgba());
        if (run.edge.isValid())
            edges[std::size_t(r)] = qPremultiply(run.edge.rgba());
        work += std::max<qsizetype>(0, run.end - run.first);
        QPointF before = run.start;
        commands.forEachSpan(std::max<qsizetype>(run.first, 0), std::min(run.end, commands.size()),
                             [&](std::span<const StitchPoint> span, qsizetype) {
                                 for (std::size_t at = 0; at < span.size(); at += stretchLength) {
                                     const std::size_t count = std::min<std::size_t>(stretchLength, span.size() - at);
                                     stretches.push_back(Stretch{span.data() + at, qsizetype(count), r, before});
                                     const StitchPoint& last = span[at + count - 1];
                                     before = QPointF(last.x, last.y);
                                 }
                             });
    }
    const float s = float(scale);
    const float oy = float(offset.y());
    // Bands of rows drawn on all cores, several per thread so that a band crowded with
    // stitches does not hold up the others; each band walks only the stretches that reach it.
    const int threads = work < 20000 ? 1 : ParallelWork::threadCount();
    ParallelWork::forEach(
        qsizetype(stretches.size()),
        [&](qsizetype i) { measure(stretches[std::size_t(i)], s, oy); },
        threads);
    const int rows = area.height();
    const int bands = bandCount > 0 ? std::min(rows, bandCount)
                      : threads == 1 ? 1
                                     : std::min(rows, threads * 6);
    ParallelWork::forEach(
        bands,
        [&](qsizetype b) {
            const int y0 = area.top() + int(qint64(rows) * b / bands);
            const int y1 = area.top() + int(qint64(rows) * (b + 1) / bands);
            if (y0 < y1)
                drawBand(target, stretches, colors, edges, scale, offset, widthPixels, edgePixels, y0, y1);
        },
        threads);
}

} // namespace StitchRasterizer
