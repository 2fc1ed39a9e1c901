#pragma once
#include <QByteArray>
#include <QImage>
#include <optional>

class StitchDocument;
struct ProjectFile;

// The small picture of a design's outlines kept with its recent-projects entry.
namespace ProjectThumbnail {

inline constexpr int width = 360;
inline constexpr int height = 180;
// Thumbnails read back from the recent-projects file are decoded only up to this size.
inline constexpr qint64 maximumDecodedPixels = 4 * width * height;

// PNG of the visible shapes filled in their thread colours on dark grey, fitted into the
// middle 330 × 150 with one scale; holes of nested contours stay open. The preserved
// artwork stands in for a design edited as needle commands. Nothing when there is nothing
// to draw or the picture cannot be encoded. Main thread.
std::optional<QByteArray> make(const StitchDocument& document);
// The same picture of a project's values (a design's, shared with it): on any thread, so a
// save draws the file it wrote beside the write.
std::optional<QByteArray> make(const ProjectFile& project);

// Decodes a stored thumbnail, refusing anything but PNG and anything that declares more
// than maximumDecodedPixels before its pixels are decoded. A null image when refused.
QImage decode(const QByteArray& png);

} // namespace ProjectThumbnail
