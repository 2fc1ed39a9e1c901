#pragma once
#include <QByteArray>
#include <QHashFunctions>
#include <QImage>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "Model/EmbroideryShape.h"
#include "Model/Models.h"
#include "Platform/Core/UserFacingError.h"

// The tracer's errors; compared by kind. message() is the sentence shown to the user.
class DigitizerError : public UserFacingError {
public:
    enum class Kind { unreadableImage, invalidSize, noForeground, tooComplex };

    explicit DigitizerError(Kind kind);
    Kind kind() const noexcept { return m_kind; }
    static QString description(Kind kind);

    friend bool operator==(const DigitizerError& a, const DigitizerError& b) { return a.m_kind == b.m_kind; }
    friend size_t qHash(const DigitizerError& e, size_t seed = 0) noexcept { return ::qHash(int(e.m_kind), seed); }

private:
    Kind m_kind;
};

// Turns a raster image into coloured fill shapes. Stateless: every call works only on its
// arguments, so concurrent calls need no locking. Long steps poll the calling thread's
// cancellation token (Platform/Core/Cancellation.h) and stop with CancellationError.
namespace ImageDigitizer {

// One fill shape per kept region, centred on the origin and exactly options.widthMM wide;
// y keeps the image's downward direction. Throws DigitizerError or CancellationError.
QList<EmbroideryShape> digitize(const QByteArray& data, const DigitizationOptions& options);

// The decoded raster (premultiplied RGBA, sRGB) cropped to the kept regions.
// Throws DigitizerError or CancellationError.
QImage croppedPreview(const QByteArray& data, const DigitizationOptions& options);

// ---- The steps of the pipeline, exposed for the tests. ----

// The options after clamping; widthMM is checked, not clamped.
struct EffectiveOptions {
    double widthMM = 0.0;
    double threshold = 0.45;
    int colorCount = 1;
    int resolution = 850;
    int smoothingPasses = 1;
    double minimumAreaMM2 = 0.05;
    double simplificationMM = 0.035;
};
// Throws DigitizerError(invalidSize) for a width that is not finite or outside 0.1 to 2,000 mm.
EffectiveOptions effectiveOptions(const DigitizationOptions& options);

// The working image: QImage::Format_RGBA8888_Premultiplied, sRGB, rows of exactly 4 × width bytes.
struct Raster {
    QImage image;
    int width() const { return image.width(); }
    int height() const { return image.height(); }
    const std::uint8_t* bytes() const { return image.constBits(); }
};

// A straight (not premultiplied) colour, channels 0 to 1.
struct RGB {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    // "#RRGGBB", channels rounded half away from zero and clamped.
    QString hex() const;
    friend bool operator==(const RGB& one, const RGB& other) { return one.r == other.r && one.g == other.g && one.b == other.b; }
};

// One connected region of equal label.
struct Component {
    int id = 0;
    int paletteIndex = 0;
    QList<int> pixels; // pixel indices in discovery order
    int minX = 0;
    int minY = 0;
    int maxX = 0;
    int maxY = 0;
};

using Labels = std::vector<int>;

struct Prepared {
    Raster raster;
    QList<RGB> colors;            // 1 to 6 entries, darkest first
    QList<Component> components;  // the kept regions in discovery order
    std::vector<int> membership;  // per pixel: region identifier, or -1 for background
};

using Loop = QList<Point2D>; // lattice points, not closed

Prepared prepare(const QByteArray& data, const DigitizationOptions& options);
Raster decode(const QByteArray& data, int resolution);
std::optional<RGB> blackPlateBackground(const Raster& raster);
std::optional<RGB> cornerBackground(const Raster& raster);
// The palette of the foreground: seeded from the colours drawn in flat areas, never from the
// blends at their edges (with each other or with `background`, the removed colour), then
// refined by k-means over the samples.
QList<RGB> makePalette(const Raster& raster, const std::vector<int>& indices, int count,
                       std::optional<RGB> background = std::nullopt);
Labels smoothColorLabels(const Labels& labels, int width, int height);

struct ComponentsResult {
    QList<Component> components;
    std::vector<int> membership;
};
ComponentsResult connectedComponents(const Labels& labels, int width, int height);
// Gives every region no wider than the blend at an edge (one or two pixels: none of its pixels
// has all eight neighbours in it) the label of the neighbouring region it shares the most pixel
// sides with; a thin region bordering no region keeps its label. Returns whether any label
// changed; the regions are then to be found again.
bool joinEdgeSlivers(Labels& labels, const ComponentsResult& found, int width, int height);
QList<Loop> contours(const Component& component, const std::vector<int>& membership, int width, int height);
QList<Point2D> simplifyOpen(const QList<Point2D>& points, double tolerance);
// Simplifies one closed loop: split at the point farthest from point 0, both halves with simplifyOpen.
Loop simplifyLoop(const Loop& loop, double tolerance);

} // namespace ImageDigitizer
