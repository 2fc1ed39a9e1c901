#include "ImageDigitizer.h"

#include <QRect>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

#include "Platform/Core/Cancellation.h"
#include "Platform/Images/ImageCodec.h"
#include "Platform/Threads/ParallelWork.h"

DigitizerError::DigitizerError(Kind kind) : UserFacingError(description(kind)), m_kind(kind) {}

QString DigitizerError::description(Kind kind)
{
    switch (kind) {
    case Kind::unreadableImage:
        return QStringLiteral("The image could not be opened. Choose a PNG, JPEG, TIFF, or HEIC image.");
    case Kind::invalidSize:
        return QStringLiteral("Choose a finished width between 0.1 and 2,000 mm.");
    case Kind::noForeground:
        return QStringLiteral("No artwork was found. Lower the threshold or turn off background removal.");
    case Kind::tooComplex:
        return QStringLiteral("This image contains too many separate details. Use fewer colors, raise the "
                              "threshold, or import simpler artwork.");
    }
    return {};
}

namespace ImageDigitizer {

namespace {

using Kind = DigitizerError::Kind;

// Regions kept after the area filter beyond this count make the image too complex to trace.
constexpr int maximumRegionCount = 768;
// Opacity below which a pixel counts as translucent / not opaque.
constexpr double opaqueOpacity = 0.96;

inline bool pollPoint(std::size_t index) { return (index & 4095u) == 0; }

inline double opacityOf(const std::uint8_t* px) { return px[3] / 255.0; }

inline RGB straightColor(const std::uint8_t* px)
{
    const double alpha = std::max<int>(px[3], 1);
    return RGB{std::min(px[0] / alpha, 1.0), std::min(px[1] / alpha, 1.0), std::min(px[2] / alpha, 1.0)};
}

inline double squaredDistance(const RGB& a, const RGB& b)
{
    const double dr = a.r - b.r;
    const double dg = a.g - b.g;
    const double db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// Index of the nearest entry; the lowest index wins ties.
inline int nearestIndex(const RGB& color, const QList<RGB>& palette)
{
    int best = 0;
    double bestDistance = squaredDistance(color, palette[0]);
    for (int i = 1; i < palette.size(); ++i) {
        const double d = squaredDistance(color, palette[i]);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// Colours closer than this (squared, about 6 of 255 in each channel) are one colour to the
// palette's eye: what resampling, rounding and compression leave in a flat area.
constexpr double sameColourLimit = 3.0 * (6.0 / 255.0) * (6.0 / 255.0);

// How far (squared, about 12 of 255 in each channel) a blend may lie off the straight line
// between the colours it mixes: edges also mix in the near-background shades of antialiasing,
// and colour conversion bends the line.
constexpr double blendLimit = 3.0 * (12.0 / 255.0) * (12.0 / 255.0);

// Whether a pixel lies in flat colour, so its colour is a drawn one and not the blend at an
// edge: its eight neighbours all have nearly its colour.
bool liesInFlatColour(const Raster& raster, int pixel, const RGB& colour)
{
    const int width = raster.width();
    const int x = pixel % width;
    const int y = pixel / width;
    if (x == 0 || y == 0 || x + 1 >= width || y + 1 >= raster.height())
        return false;
    const std::uint8_t* bytes = raster.bytes();
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const std::size_t q = std::size_t(pixel + dy * width + dx);
            if ((dx != 0 || dy != 0) && squaredDistance(straightColor(bytes + q * 4), colour) > sameColourLimit)
                return false;
        }
    return true;
}

// Whether a colour lies on the straight line between two others, where the edge between
// them blends them (antialiasing and resampling mix colours linearly).
bool liesBetween(const RGB& colour, const RGB& a, const RGB& b)
{
    const double dr = b.r - a.r;
    const double dg = b.g - a.g;
    const double db = b.b - a.b;
    const double lengthSquared = dr * dr + dg * dg + db * db;
    if (lengthSquared == 0.0)
        return false;
    const double t = ((colour.r - a.r) * dr + (colour.g - a.g) * dg + (colour.b - a.b) * db) / lengthSquared;
    if (t <= 0.0 || t >= 1.0)
        return false;
    return squaredDistance(colour, RGB{a.r + t * dr, a.g + t * dg, a.b + t * db}) <= blendLimit;
}

double shoelaceArea(const Loop& loop)
{
    const qsizetype n = loop.size();
    if (n < 3)
        return 0.0;
    double sum = 0.0;
    for (qsizetype i = 0; i < n; ++i) {
        const Point2D& a = loop[i];
        const Point2D& b = loop[(i + 1) % n];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum / 2.0;
}

// Boundary tracing of one component. The vertex table (one entry per lattice vertex of the
// component's bounding box, -1 when no edge starts there) is sized to the component, so
// tracing stays linear in its boundary edges and components can be traced side by side,
// each with a tracer of its own.
class ContourTracer {
public:
    ContourTracer(const std::vector<int>& membership, int width, int height)
        : m_membership(membership), m_width(width), m_height(height)
    {
    }

    QList<Loop> trace(const Component& component)
    {
        // Vertices are numbered within the bounding box, one column and row wider than it.
        m_originX = component.minX;
        m_originY = component.minY;
        m_stride = component.maxX - component.minX + 2;
        m_firstEdgeAt.assign(std::size_t(m_stride) * std::size_t(component.maxY - component.minY + 2), -1);
        collectEdges(component);
        QList<Loop> loops = link();

        // Largest loop first; outer boundaries enclose their holes, so they come first.
        QList<double> areas;
        areas.reserve(loops.size());
        for (const Loop& loop : loops)
            areas.append(std::abs(shoelaceArea(loop)));
        std::vector<int> order(std::size_t(loops.size()));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return areas[a] > areas[b]; });
        QList<Loop> sorted;
        sorted.reserve(loops.size());
        for (int i : order)
            sorted.append(std::move(loops[i]));
        return sorted;
    }

private:
    void addEdge(int start, int end, int direction)
    {
        const int index = int(m_start.size());
        m_start.push_back(start);
        m_end.push_back(end);
        m_direction.push_back(direction);
        // Edges at a vertex are chained newest first; linking breaks ties by edge number.
        m_nextAtVertex.push_back(m_firstEdgeAt[std::size_t(start)]);
        m_firstEdgeAt[std::size_t(start)] = index;
    }

    void collectEdges(const Component& component)
    {
        m_start.clear();
        m_end.clear();
        m_direction.clear();
        m_nextAtVertex.clear();
        const int id = component.id;
        const int stride = m_stride;
        std::size_t counter = 0;
        for (int p : component.pixels) {
            if (pollPoint(counter++))
                Cancellation::checkCancelled();
            const int x = p % m_width;
            const int y = p / m_width;
            const int v = (y - m_originY) * stride + (x - m_originX); // top-left corner of the pixel
            if (y == 0 || m_membership[std::size_t(p - m_width)] != id)
                addEdge(v, v + 1, 0);
            if (x + 1 >= m_width || m_membership[std::size_t(p + 1)] != id)
                addEdge(v + 1, v + 1 + stride, 1);
            if (y + 1 >= m_height || m_membership[std::size_t(p + m_width)] != id)
                addEdge(v + 1 + stride, v + stride, 2);
            if (x == 0 || m_membership[std::size_t(p - 1)] != id)
                addEdge(v + stride, v, 3);
        }
    }

    QList<Loop> link()
    {
        // Preference of a turn (next direction − current direction) mod 4: clockwise as seen
        // with y downward first, then straight on, anticlockwise, reversal.
        static constexpr std::array<int, 4> turnRank = {1, 0, 3, 2}; // rank of turn 0, 1, 2, 3
        const std::size_t edgeCount = m_start.size();
        std::vector<bool> used(edgeCount, false);
        const int stride = m_stride;
        QList<Loop> loops;
        for (std::size_t first = 0; first < edgeCount; ++first) {
            if (used[first])
                continue;
            Cancellation::checkCancelled();
            const int loopStart = m_start[first];
            Loop points;
            int current = int(first);
            std::size_t steps = 0;
            bool complete = false;
            while (true) {
                if (steps > 0 && steps % 512 == 0)
                    Cancellation::checkCancelled();
                if (steps > edgeCount + 1 || used[std::size_t(current)])
                    break;
                used[std::size_t(current)] = true;
                ++steps;
                const int vertex = m_start[std::size_t(current)];
                points.append(Point2D{double(vertex % stride + m_originX), double(vertex / stride + m_originY)});
                const int endVertex = m_end[std::size_t(current)];
                if (endVertex == loopStart) {
                    complete = true;
                    break;
                }
                const int direction = m_direction[std::size_t(current)];
                int next = -1;
                int nextRank = 4;
                for (int e = m_firstEdgeAt[std::size_t(endVertex)]; e != -1; e = m_nextAtVertex[std::size_t(e)]) {
                    if (used[std::size_t(e)])
                        continue;
                    const int rank = turnRank[std::size_t((m_direction[std::size_t(e)] - direction + 4) % 4)];
                    if (rank < nextRank || (rank == nextRank && e < next)) {
                        nextRank = rank;
                        next = e;
                    }
                }
                if (next == -1)
                    break;
                current = next;
            }
            if (complete && points.size() >= 3)
                loops.append(std::move(points));
        }
        return loops;
    }

    const std::vector<int>& m_membership;
    int m_width;
    int m_height;
    int m_originX = 0;
    int m_originY = 0;
    int m_stride = 0;
    std::vector<int> m_firstEdgeAt;
    std::vector<int> m_start;
    std::vector<int> m_end;
    std::vector<int> m_direction;
    std::vector<int> m_nextAtVertex;
};

inline double squaredSegmentDistance(const Point2D& p, const Point2D& a, const Point2D& b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double lengthSquared = dx * dx + dy * dy;
    if (lengthSquared == 0.0) {
        const double ex = p.x - a.x;
        const double ey = p.y - a.y;
        return ex * ex + ey * ey;
    }
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared, 0.0, 1.0);
    const double ex = p.x - (a.x + t * dx);
    const double ey = p.y - (a.y + t * dy);
    return ex * ex + ey * ey;
}

EmbroideryShape makeShape(int number, QList<Contour> contours, const QString& colorHex)
{
    // Every other field keeps the shape's defaults: a traced region is a plain fill.
    EmbroideryShape shape;
    shape.name = QStringLiteral("Shape %1").arg(number);
    shape.polygonContours = std::move(contours);
    shape.colorHex = colorHex;
    return shape;
}

// Scales and centres the result so it spans exactly widthMM across, centred on the origin.
void normalise(QList<EmbroideryShape>& shapes, double widthMM)
{
    double minX = std::numeric_limits<double>::infinity();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    for (const EmbroideryShape& shape : std::as_const(shapes))
        for (const Contour& contour : shape.polygonContours)
            for (const Point2D& p : contour) {
                minX = std::min(minX, p.x);
                maxX = std::max(maxX, p.x);
                minY = std::min(minY, p.y);
                maxY = std::max(maxY, p.y);
            }
    const double k = widthMM / (maxX - minX);
    const double mx = (minX + maxX) / 2.0;
    const double my = (minY + maxY) / 2.0;
    for (EmbroideryShape& shape : shapes)
        for (Contour& contour : shape.polygonContours)
            for (Point2D& p : contour)
                p = Point2D{(p.x - mx) * k, (p.y - my) * k};
}

// The pixels the regions cover, ends exclusive; the list is never empty (an image without
// foreground is refused first).
struct PixelArea {
    int x0, y0, x1, y1;
};
PixelArea coveredPixels(const QList<Component>& components)
{
    PixelArea a{std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), -1, -1};
    for (const Component& c : components) {
        a.x0 = std::min(a.x0, c.minX);
        a.y0 = std::min(a.y0, c.minY);
        a.x1 = std::max(a.x1, c.maxX + 1);
        a.y1 = std::max(a.y1, c.maxY + 1);
    }
    return a;
}

} // namespace

QString RGB::hex() const
{
    auto channel = [](double value) {
        const double scaled = std::round(value * 255.0); // halves away from zero
        return int(std::clamp(std::isfinite(scaled) ? scaled : 0.0, 0.0, 255.0));
    };
    return QStringLiteral("#%1%2%3")
        .arg(channel(r), 2, 16, QLatin1Char('0'))
        .arg(channel(g), 2, 16, QLatin1Char('0'))
        .arg(channel(b), 2, 16, QLatin1Char('0'))
        .toUpper();
}

EffectiveOptions effectiveOptions(const DigitizationOptions& options)
{
    if (!std::isfinite(options.widthMM) || options.widthMM < 0.1 || options.widthMM > 2000.0)
        throw DigitizerError(Kind::invalidSize);
    EffectiveOptions e;
    e.widthMM = options.widthMM;
    e.threshold = std::isfinite(options.threshold) ? std::clamp(options.threshold, 0.0, 1.0) : 0.45;
    e.colorCount = int(std::clamp<std::int64_t>(options.colorCount, 1, 6));
    if (options.detail) {
        const DigitizationDetail& d = *options.detail;
        e.resolution = int(std::clamp<std::int64_t>(d.resolution, 400, 1600));
        e.smoothingPasses = int(std::clamp<std::int64_t>(d.smoothingPasses, 0, 3));
        e.minimumAreaMM2 = std::isfinite(d.minimumAreaMM2) ? std::clamp(d.minimumAreaMM2, 0.0, 5.0) : 0.05;
        e.simplificationMM = std::isfinite(d.simplificationMM) ? std::clamp(d.simplificationMM, 0.005, 0.3) : 0.035;
    }
    return e;
}

Raster decode(const QByteArray& data, int resolution)
{
    Cancellation::checkCancelled();
    QImage image;
    try {
        image = ImageCodec::decode(data, resolution);
    } catch (const ImageCodec::ImageCodecError&) {
        throw DigitizerError(Kind::unreadableImage);
    }
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        throw DigitizerError(Kind::unreadableImage);
    Cancellation::checkCancelled();
    if (image.format() != QImage::Format_RGBA8888_Premultiplied)
        image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull() || image.bytesPerLine() != qsizetype(image.width()) * 4)
        throw DigitizerError(Kind::unreadableImage);
    return Raster{image};
}

std::optional<RGB> blackPlateBackground(const Raster& raster)
{
    const int width = raster.width();
    const std::size_t count = std::size_t(width) * std::size_t(raster.height());
    const std::uint8_t* bytes = raster.bytes();
    std::size_t opaque = 0;
    std::size_t dark = 0;
    std::size_t bright = 0;
    int firstColumn = std::numeric_limits<int>::max();
    int lastColumn = -1;
    int firstRow = std::numeric_limits<int>::max();
    int lastRow = -1;
    for (std::size_t i = 0; i < count; ++i) {
        if (pollPoint(i))
            Cancellation::checkCancelled();
        const std::uint8_t* px = bytes + i * 4;
        if (opacityOf(px) < opaqueOpacity)
            continue;
        ++opaque;
        const RGB c = straightColor(px);
        const double brightness = (c.r + c.g + c.b) / 3.0;
        if (brightness < 0.09)
            ++dark;
        if (brightness > 0.3)
            ++bright;
        const int x = int(i % std::size_t(width));
        const int y = int(i / std::size_t(width));
        firstColumn = std::min(firstColumn, x);
        lastColumn = std::max(lastColumn, x);
        firstRow = std::min(firstRow, y);
        lastRow = std::max(lastRow, y);
    }
    if (opaque == 0)
        return std::nullopt;
    const double n = double(opaque);
    const double boxArea = double(lastColumn - firstColumn + 1) * double(lastRow - firstRow + 1);
    if (dark / n > 0.58 && bright / n > 0.03 && n / std::max(boxArea, 1.0) > 0.6)
        return RGB{0.0, 0.0, 0.0};
    return std::nullopt;
}

std::optional<RGB> cornerBackground(const Raster& raster)
{
    const int width = raster.width();
    const int height = raster.height();
    auto patchSize = [](int size) { return size < 20 ? 1 : (size < 400 ? size / 20 : 20); };
    const int patchWidth = patchSize(width);
    const int patchHeight = patchSize(height);
    struct Bucket {
        std::size_t count = 0;
        double r = 0.0, g = 0.0, b = 0.0;
    };
    std::vector<Bucket> buckets(4096);
    std::size_t samples = 0;
    const std::array<std::pair<int, int>, 4> origins = {{{0, 0},
                                                         {width - patchWidth, 0},
                                                         {0, height - patchHeight},
                                                         {width - patchWidth, height - patchHeight}}};
    const std::uint8_t* bytes = raster.bytes();
    for (const auto& [ox, oy] : origins) {
        for (int y = oy; y < oy + patchHeight; ++y) {
            for (int x = ox; x < ox + patchWidth; ++x) {
                const std::uint8_t* px = bytes + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
                if (opacityOf(px) < opaqueOpacity)
                    continue;
                const RGB c = straightColor(px);
                const int key = int(c.r * 15.0) * 256 + int(c.g * 15.0) * 16 + int(c.b * 15.0);
                Bucket& bucket = buckets[std::size_t(key)];
                ++bucket.count;
                bucket.r += c.r;
                bucket.g += c.g;
                bucket.b += c.b;
                ++samples;
            }
        }
    }
    // Among equally large buckets the first in key order is taken.
    const auto best = std::max_element(buckets.begin(), buckets.end(),
                                       [](const Bucket& a, const Bucket& b) { return a.count < b.count; });
    if (samples == 0 || 2 * best->count < samples)
        return std::nullopt;
    const double n = double(best->count);
    return RGB{best->r / n, best->g / n, best->b / n};
}

namespace {

struct Palette {
    QList<RGB> colors;
    // Most of the foreground lies in flat colour: drawn artwork, whose edges blend its colours.
    bool drawnArtwork = false;
};

Palette findPalette(const Raster& raster, const std::vector<int>& indices, int count, std::optional<RGB> background)
{
    const int k = std::clamp(count, 1, 6);
    if (k < 2)
        return {{RGB{0.66, 0.66, 0.66}}};
    const std::size_t n = indices.size();
    const std::size_t step = n < 20000 ? 1 : n / 20000;
    std::vector<RGB> samples;
    std::vector<std::size_t> drawn; // positions of the samples that lie in flat colour
    samples.reserve(n / step + 1);
    const std::uint8_t* bytes = raster.bytes();
    for (std::size_t i = 0; i < n; i += step) {
        const RGB colour = straightColor(bytes + std::size_t(indices[i]) * 4);
        if (liesInFlatColour(raster, indices[i], colour))
            drawn.push_back(samples.size());
        samples.push_back(colour);
    }
    if (samples.empty())
        return {{RGB{0.66, 0.66, 0.66}}};

    // Farthest-point seeding; the smallest distance of each sample to the entries so far is
    // kept up to date as entries are added. The seeds come from the drawn colours: a blend
    // at an edge between two of them is far from both, so the plain farthest sample on
    // artwork is such a blend, which would take an entry and leave two drawn colours to
    // share another. Only when the drawn colours are fewer than the entries asked for do the
    // remaining entries go to other samples that are no blend of colours already chosen (a
    // colour drawn only in lines too thin to be flat anywhere). An image without flat colour
    // (a photograph's grain) is seeded from all its samples.
    Cancellation::checkCancelled();
    QList<RGB> palette{samples[drawn.empty() ? samples.size() / 2 : drawn[drawn.size() / 2]]};
    std::vector<double> nearest(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        nearest[i] = squaredDistance(samples[i], palette[0]);
    auto add = [&](const RGB& entry) {
        palette.append(entry);
        for (std::size_t i = 0; i < samples.size(); ++i)
            nearest[i] = std::min(nearest[i], squaredDistance(samples[i], entry));
    };
    // The farthest of the given samples from the entries so far (the first wins ties), unless
    // it is as good as one of them.
    auto farthestOf = [&](const std::vector<std::size_t>& positions) -> std::optional<std::size_t> {
        if (positions.empty())
            return std::nullopt;
        std::size_t candidate = positions.front();
        for (std::size_t i : positions)
            if (nearest[i] > nearest[candidate])
                candidate = i;
        return nearest[candidate] < 0.001 ? std::nullopt : std::optional<std::size_t>(candidate);
    };
    int seed = 1;
    if (!drawn.empty()) {
        for (; seed < k; ++seed) {
            Cancellation::checkCancelled();
            const std::optional<std::size_t> candidate = farthestOf(drawn);
            if (!candidate)
                break;
            add(samples[*candidate]);
        }
    }
    // The samples that may still take an entry: on artwork, none that mixes two entries or an
    // entry and the removed background.
    std::vector<bool> blend(samples.size(), false);
    qsizetype blendsCheckedUpTo = 0;
    std::vector<std::size_t> others;
    for (; seed < k; ++seed) {
        Cancellation::checkCancelled();
        for (; !drawn.empty() && blendsCheckedUpTo < palette.size(); ++blendsCheckedUpTo) {
            const RGB& entry = palette[blendsCheckedUpTo];
            for (std::size_t i = 0; i < samples.size(); ++i) {
                bool mixed = blend[i] || (background && liesBetween(samples[i], entry, *background));
                for (qsizetype other = 0; !mixed && other < blendsCheckedUpTo; ++other)
                    mixed = liesBetween(samples[i], entry, palette[other]);
                blend[i] = mixed;
            }
        }
        others.clear();
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (!blend[i])
                others.push_back(i);
        const std::optional<std::size_t> candidate = farthestOf(others);
        if (!candidate)
            break;
        add(samples[*candidate]);
    }

    std::vector<RGB> sums(std::size_t(palette.size()));
    std::vector<std::size_t> counts(std::size_t(palette.size()));
    for (int iteration = 0; iteration < 9; ++iteration) {
        Cancellation::checkCancelled();
        std::fill(sums.begin(), sums.end(), RGB{});
        std::fill(counts.begin(), counts.end(), 0);
        for (const RGB& sample : samples) {
            const std::size_t index = std::size_t(nearestIndex(sample, palette));
            sums[index].r += sample.r;
            sums[index].g += sample.g;
            sums[index].b += sample.b;
            ++counts[index];
        }
        for (std::size_t i = 0; i < sums.size(); ++i) {
            if (counts[i] == 0)
                continue;
            const double c = double(counts[i]);
            palette[qsizetype(i)] = RGB{sums[i].r / c, sums[i].g / c, sums[i].b / c};
        }
    }
    std::stable_sort(palette.begin(), palette.end(),
                     [](const RGB& a, const RGB& b) { return a.r + a.g + a.b < b.r + b.g + b.b; });
    return {palette, drawn.size() * 2 >= samples.size()};
}

} // namespace

QList<RGB> makePalette(const Raster& raster, const std::vector<int>& indices, int count,
                       std::optional<RGB> background)
{
    return findPalette(raster, indices, count, background).colors;
}

Labels smoothColorLabels(const Labels& labels, int width, int height)
{
    if (width < 3 || height < 3)
        return labels;
    Labels result = labels;
    // Each row of the result reads only the input: the inner rows are smoothed on all cores,
    // 32 at a time.
    ParallelWork::forEachRange(height - 2, 32, [&](qsizetype first, qsizetype end) {
        for (int y = 1 + int(first); y < 1 + int(end); ++y) {
            Cancellation::checkCancelled();
            for (int x = 1; x + 1 < width; ++x) {
                const std::size_t p = std::size_t(y) * std::size_t(width) + std::size_t(x);
                if (labels[p] == -1)
                    continue;
                std::array<int, 6> counts{};
                for (int dy = -1; dy <= 1; ++dy) {
                    const int* row = labels.data() + (std::size_t(y + dy) * std::size_t(width) + std::size_t(x));
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int label = row[dx];
                        if (label >= 0 && label < 6)
                            ++counts[std::size_t(label)];
                    }
                }
                int best = 0;
                for (int label = 1; label < 6; ++label)
                    if (counts[std::size_t(label)] > counts[std::size_t(best)])
                        best = label;
                if (counts[std::size_t(best)] > 5)
                    result[p] = best;
            }
        }
    });
    return result;
}

namespace {

// The regions of `labels` into `result`, whose arrays are filled afresh in the room they hold.
void findRegions(const Labels& labels, int width, int height, ComponentsResult& result)
{
    const std::size_t count = std::size_t(width) * std::size_t(height);
    result.components.clear();
    result.membership.assign(count, -1);
    std::vector<int>& membership = result.membership;
    std::vector<int> queue;
    int j = 0;
    for (std::size_t start = 0; start < count; ++start) {
        if (pollPoint(start))
            Cancellation::checkCancelled();
        const int label = labels[start];
        if (label == -1 || membership[start] != -1)
            continue;
        queue.clear();
        queue.push_back(int(start));
        membership[start] = j;
        int minX = std::numeric_limits<int>::max();
        int minY = minX;
        int maxX = -1;
        int maxY = -1;
        for (std::size_t position = 0; position < queue.size(); ++position) {
            if (pollPoint(position))
                Cancellation::checkCancelled();
            const int p = queue[position];
            const int x = p % width;
            const int y = p / width;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
            auto visit = [&](int q) {
                if (labels[std::size_t(q)] == label && membership[std::size_t(q)] == -1) {
                    membership[std::size_t(q)] = j;
                    queue.push_back(q);
                }
            };
            if (x > 0)
                visit(p - 1);
            if (x + 1 < width)
                visit(p + 1);
            if (y > 0)
                visit(p - width);
            if (y + 1 < height)
                visit(p + width);
        }
        // Specks of one or two pixels are no region, but keep their membership.
        if (queue.size() > 2)
            result.components.append(Component{j, label, QList<int>(queue.begin(), queue.end()), minX, minY, maxX, maxY});
        ++j;
    }
}

} // namespace

ComponentsResult connectedComponents(const Labels& labels, int width, int height)
{
    ComponentsResult result;
    findRegions(labels, width, height, result);
    return result;
}

bool joinEdgeSlivers(Labels& labels, const ComponentsResult& found, int width, int height)
{
    const std::vector<int>& membership = found.membership;
    const QList<Component>& components = found.components;
    if (components.size() < 2)
        return false;
    // Identifiers count the specks too; a speck has no index.
    int identifiers = 0;
    for (const Component& c : components)
        identifiers = std::max(identifiers, c.id + 1);
    std::vector<int> indexOf(std::size_t(identifiers), -1);
    for (qsizetype i = 0; i < components.size(); ++i)
        indexOf[std::size_t(components[i].id)] = int(i);
    auto componentAt = [&](std::size_t p) {
        const int id = membership[p];
        return id < 0 || id >= identifiers ? -1 : indexOf[std::size_t(id)];
    };

    // A region is no wider than the blend at an edge, one or two pixels, when none of its
    // pixels has all eight neighbours in it: every pixel touches something else.
    std::vector<std::uint8_t> sliver(std::size_t(components.size()), 0);
    ParallelWork::forEach(components.size(), [&](qsizetype i) {
        Cancellation::checkCancelled();
        const Component& c = components[i];
        if (c.maxX - c.minX > 1 && c.maxY - c.minY > 1) {
            for (int p : c.pixels) {
                const int x = p % width;
                const int y = p / width;
                if (x == 0 || y == 0 || x + 1 >= width || y + 1 >= height)
                    continue;
                bool surrounded = true;
                for (int dy = -1; dy <= 1 && surrounded; ++dy)
                    for (int dx = -1; dx <= 1 && surrounded; ++dx)
                        surrounded = membership[std::size_t(p + dy * width + dx)] == c.id;
                if (surrounded)
                    return;
            }
        }
        sliver[std::size_t(i)] = 1;
    });

    // Each sliver joins the region it shares the most pixel sides with; a sliver that borders
    // only other slivers waits until one of them has joined a region, and one that borders no
    // region (a thin line on the background) stays as it is.
    std::vector<int> joins(std::size_t(components.size()), -1);
    std::vector<int> queue;
    std::vector<std::uint8_t> queued(std::size_t(components.size()), 0);
    for (qsizetype i = 0; i < components.size(); ++i)
        if (sliver[std::size_t(i)]) {
            queue.push_back(int(i));
            queued[std::size_t(i)] = 1;
        }
    bool joined = false;
    std::vector<std::pair<int, int>> borders; // region, shared pixel sides
    std::vector<int> waiting;                 // slivers alongside that have joined nothing yet
    for (std::size_t position = 0; position < queue.size(); ++position) {
        Cancellation::checkCancelled();
        const int i = queue[position];
        queued[std::size_t(i)] = 0;
        if (joins[std::size_t(i)] != -1)
            continue;
        borders.clear();
        waiting.clear();
        auto count = [&](std::size_t q) {
            const int neighbour = componentAt(q);
            if (neighbour == -1 || neighbour == i)
                return;
            const int region = sliver[std::size_t(neighbour)] ? joins[std::size_t(neighbour)] : neighbour;
            if (region == -1) {
                if (std::find(waiting.begin(), waiting.end(), neighbour) == waiting.end())
                    waiting.push_back(neighbour);
                return;
            }
            auto it = std::find_if(borders.begin(), borders.end(), [&](const auto& b) { return b.first == region; });
            if (it == borders.end())
                borders.emplace_back(region, 1);
            else
                ++it->second;
        };
        for (int p : components[i].pixels) {
            const int x = p % width;
            const int y = p / width;
            if (x > 0)
                count(std::size_t(p - 1));
            if (x + 1 < width)
                count(std::size_t(p + 1));
            if (y > 0)
                count(std::size_t(p - width));
            if (y + 1 < height)
                count(std::size_t(p + width));
        }
        if (borders.empty())
            continue;
        // The longest border wins; of equal ones, the region found first.
        const auto best = std::min_element(borders.begin(), borders.end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        });
        joins[std::size_t(i)] = best->first;
        joined = true;
        for (int w : waiting)
            if (!queued[std::size_t(w)]) {
                queued[std::size_t(w)] = 1;
                queue.push_back(w);
            }
    }
    if (!joined)
        return false;
    for (qsizetype i = 0; i < components.size(); ++i) {
        const int region = joins[std::size_t(i)];
        if (region == -1)
            continue;
        const int label = components[region].paletteIndex;
        for (int p : components[i].pixels)
            labels[std::size_t(p)] = label;
    }
    return true;
}

QList<Loop> contours(const Component& component, const std::vector<int>& membership, int width, int height)
{
    ContourTracer tracer(membership, width, height);
    return tracer.trace(component);
}

QList<Point2D> simplifyOpen(const QList<Point2D>& points, double tolerance)
{
    const qsizetype n = points.size();
    if (n < 3)
        return points;
    const double limit = tolerance * tolerance;
    std::vector<bool> keep(std::size_t(n), false);
    keep.front() = true;
    keep.back() = true;
    std::vector<std::pair<qsizetype, qsizetype>> stack{{0, n - 1}};
    while (!stack.empty()) {
        Cancellation::checkCancelled();
        const auto [first, last] = stack.back();
        stack.pop_back();
        if (last - first < 2)
            continue;
        const Point2D& a = points[first];
        const Point2D& b = points[last];
        qsizetype farthest = -1;
        double farthestDistance = -1.0;
        std::size_t counter = 0;
        for (qsizetype i = first + 1; i < last; ++i) {
            if (pollPoint(counter++))
                Cancellation::checkCancelled();
            const double d = squaredSegmentDistance(points[i], a, b);
            if (d > farthestDistance) {
                farthestDistance = d;
                farthest = i;
            }
        }
        if (farthestDistance > limit) {
            keep[std::size_t(farthest)] = true;
            stack.emplace_back(first, farthest);
            stack.emplace_back(farthest, last);
        }
    }
    QList<Point2D> result;
    for (qsizetype i = 0; i < n; ++i)
        if (keep[std::size_t(i)])
            result.append(points[i]);
    return result;
}

Loop simplifyLoop(const Loop& loop, double tolerance)
{
    const qsizetype n = loop.size();
    if (n < 5)
        return loop;
    qsizetype farthest = 0;
    double farthestDistance = -1.0;
    const Point2D& origin = loop[0];
    for (qsizetype i = 1; i < n; ++i) {
        if (pollPoint(std::size_t(i)))
            Cancellation::checkCancelled();
        const double dx = loop[i].x - origin.x;
        const double dy = loop[i].y - origin.y;
        const double d = dx * dx + dy * dy;
        if (d > farthestDistance) {
            farthestDistance = d;
            farthest = i;
        }
    }
    QList<Point2D> second = loop.mid(farthest);
    second.append(origin);
    const QList<Point2D> firstResult = simplifyOpen(loop.mid(0, farthest + 1), tolerance);
    const QList<Point2D> secondResult = simplifyOpen(second, tolerance);
    Loop result;
    result.reserve(firstResult.size() + secondResult.size() - 2);
    result.append(firstResult.mid(0, firstResult.size() - 1));
    result.append(secondResult.mid(0, secondResult.size() - 1));
    return result;
}

Prepared prepare(const QByteArray& data, const DigitizationOptions& options)
{
    Cancellation::checkCancelled();
    const EffectiveOptions effective = effectiveOptions(options);
    Raster raster = decode(data, effective.resolution);
    const int width = raster.width();
    const int height = raster.height();
    const std::size_t count = std::size_t(width) * std::size_t(height);
    const std::uint8_t* bytes = raster.bytes();

    // The per-pixel passes run on all cores, whole rows at a time; what each range of rows
    // finds is joined in order, so the result is the one a single pass gives.
    const qsizetype bandPixels = qsizetype(width) * std::max(1, 65536 / std::max(width, 1));
    const std::size_t bands = std::size_t(ParallelWork::rangeCount(qsizetype(count), bandPixels));
    auto bandOf = [&](qsizetype begin) { return std::size_t(begin / bandPixels); };

    std::vector<std::size_t> translucentInBand(bands, 0);
    ParallelWork::forEachRange(qsizetype(count), bandPixels, [&](qsizetype begin, qsizetype end) {
        std::size_t n = 0;
        for (std::size_t i = std::size_t(begin); i < std::size_t(end); ++i) {
            if (pollPoint(i))
                Cancellation::checkCancelled();
            if (opacityOf(bytes + i * 4) < opaqueOpacity)
                ++n;
        }
        translucentInBand[bandOf(begin)] = n;
    });
    const std::size_t translucent = std::accumulate(translucentInBand.begin(), translucentInBand.end(), std::size_t(0));

    std::optional<RGB> background;
    if (options.ignoreBackground) {
        // Strictly more than 5 % translucent pixels: the image brings its own transparency.
        if (translucent * 20 > count)
            background = blackPlateBackground(raster);
        else
            background = cornerBackground(raster);
    }

    const double minimumOpacity = 0.05 + 0.4 * effective.threshold;
    const double colorLimit = 0.02 + 0.75 * effective.threshold;
    const double colorLimitSquared = 3.0 * colorLimit * colorLimit;
    std::vector<std::vector<int>> foregroundInBand(bands);
    ParallelWork::forEachRange(qsizetype(count), bandPixels, [&](qsizetype begin, qsizetype end) {
        std::vector<int>& found = foregroundInBand[bandOf(begin)];
        found.reserve(std::size_t(end - begin));
        for (std::size_t i = std::size_t(begin); i < std::size_t(end); ++i) {
            if (pollPoint(i))
                Cancellation::checkCancelled();
            const std::uint8_t* px = bytes + i * 4;
            if (opacityOf(px) < minimumOpacity)
                continue;
            if (background && squaredDistance(straightColor(px), *background) <= colorLimitSquared)
                continue;
            found.push_back(int(i));
        }
    });
    std::vector<int> foreground;
    std::size_t foregroundCount = 0;
    for (const std::vector<int>& found : foregroundInBand)
        foregroundCount += found.size();
    foreground.reserve(foregroundCount);
    for (std::vector<int>& found : foregroundInBand) {
        foreground.insert(foreground.end(), found.begin(), found.end());
        std::vector<int>().swap(found);
    }
    if (foreground.empty())
        throw DigitizerError(Kind::noForeground);

    Palette chosen = findPalette(raster, foreground, effective.colorCount, background);
    QList<RGB> palette = std::move(chosen.colors);

    Labels labels(count, -1);
    if (palette.size() == 1) {
        for (std::size_t i = 0; i < foreground.size(); ++i) {
            if (pollPoint(i))
                Cancellation::checkCancelled();
            labels[std::size_t(foreground[i])] = 0;
        }
    } else {
        ParallelWork::forEachRange(qsizetype(foreground.size()), 65536, [&](qsizetype begin, qsizetype end) {
            for (std::size_t i = std::size_t(begin); i < std::size_t(end); ++i) {
                if (pollPoint(i))
                    Cancellation::checkCancelled();
                const std::size_t p = std::size_t(foreground[i]);
                labels[p] = nearestIndex(straightColor(bytes + p * 4), palette);
            }
        });
        for (int pass = 0; pass < effective.smoothingPasses; ++pass)
            labels = smoothColorLabels(labels, width, height);
    }
    std::vector<int>().swap(foreground);

    ComponentsResult regions = connectedComponents(labels, width, height);
    // On drawn artwork, slivers of blended edge join their neighbours, and regions of one colour
    // that now touch through them become one region. A photograph's thin regions are its
    // grain, not edges: they stay, and a noisy image still counts as too complex.
    if (chosen.drawnArtwork && palette.size() > 1 && joinEdgeSlivers(labels, regions, width, height)) {
        findRegions(labels, width, height, regions);
    }
    Labels().swap(labels);
    if (regions.components.isEmpty())
        throw DigitizerError(Kind::noForeground);
    const PixelArea area = coveredPixels(regions.components);
    const double q = effective.widthMM / double(area.x1 - area.x0);
    QList<Component> kept;
    for (const Component& c : std::as_const(regions.components))
        if (effective.minimumAreaMM2 <= q * q * double(c.pixels.size()))
            kept.append(c);
    if (kept.isEmpty())
        throw DigitizerError(Kind::noForeground);
    if (kept.size() > maximumRegionCount)
        throw DigitizerError(Kind::tooComplex);

    return Prepared{std::move(raster), std::move(palette), std::move(kept), std::move(regions.membership)};
}

QList<EmbroideryShape> digitize(const QByteArray& data, const DigitizationOptions& options)
{
    const Prepared prepared = prepare(data, options);
    const EffectiveOptions effective = effectiveOptions(options);
    const int width = prepared.raster.width();
    const int height = prepared.raster.height();

    const auto [x0, y0, x1, y1] = coveredPixels(prepared.components);
    const double s = effective.widthMM / double(x1 - x0);
    const double cx = (x0 + x1) / 2.0;
    const double cy = (y0 + y1) / 2.0;
    const double tolerance = std::min(std::max(effective.simplificationMM / s, 0.15), 6.0);

    // Darker colours first (the palette is sorted darkest first), then left to right, top to bottom.
    std::vector<int> order(std::size_t(prepared.components.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const Component& ca = prepared.components[a];
        const Component& cb = prepared.components[b];
        if (ca.paletteIndex != cb.paletteIndex)
            return ca.paletteIndex < cb.paletteIndex;
        if (ca.minX != cb.minX)
            return ca.minX < cb.minX;
        return ca.minY < cb.minY;
    });

    // Components are traced on all cores, each on its own; the shapes are made in the order above.
    std::vector<QList<Contour>> contoursOf(order.size());
    ParallelWork::forEach(qsizetype(order.size()), [&](qsizetype k) {
        Cancellation::checkCancelled();
        ContourTracer tracer(prepared.membership, width, height);
        QList<Contour>& contoursMM = contoursOf[std::size_t(k)];
        for (const Loop& loop : tracer.trace(prepared.components[order[std::size_t(k)]])) {
            const Loop simplified = simplifyLoop(loop, tolerance);
            if (simplified.size() < 3 || std::abs(shoelaceArea(simplified)) < 0.5)
                continue;
            Contour contour;
            contour.reserve(simplified.size());
            for (const Point2D& p : simplified)
                contour.append(Point2D{(p.x - cx) * s, (p.y - cy) * s});
            contoursMM.append(std::move(contour));
        }
    });
    const bool singleColor = prepared.colors.size() == 1;
    QList<EmbroideryShape> shapes;
    for (std::size_t k = 0; k < order.size(); ++k) {
        Cancellation::checkCancelled();
        const Component& component = prepared.components[order[k]];
        QList<Contour>& contoursMM = contoursOf[k];
        if (contoursMM.isEmpty())
            continue;
        const QString colorHex = singleColor ? QStringLiteral("#A8A8A8")
                                             : prepared.colors[component.paletteIndex].hex();
        shapes.append(makeShape(int(shapes.size()) + 1, std::move(contoursMM), colorHex));
    }
    if (shapes.isEmpty())
        throw DigitizerError(Kind::noForeground);
    normalise(shapes, effective.widthMM);
    return shapes;
}

QImage croppedPreview(const QByteArray& data, const DigitizationOptions& options)
{
    const Prepared prepared = prepare(data, options);
    const auto [x0, y0, x1, y1] = coveredPixels(prepared.components);
    const QImage preview = prepared.raster.image.copy(QRect(x0, y0, x1 - x0, y1 - y0));
    if (preview.isNull())
        throw DigitizerError(Kind::unreadableImage);
    return preview;
}

} // namespace ImageDigitizer
