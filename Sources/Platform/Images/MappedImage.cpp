/*
 * Maps each image's pixels with mmap and gives QImage a cleanup function, so the last copy sharing
 * those pixels unmaps them.
 */
#include "Platform/Images/MappedImage.h"

#include <QPixelFormat>
#include <limits>
#include <sys/mman.h>

namespace MappedImage {

namespace {
// The cleanup function receives a single pointer, but munmap needs both address and length.
struct Mapping {
    void* address;
    size_t length;
};

void unmap(void* info)
{
    const auto* mapping = static_cast<Mapping*>(info);
    ::munmap(mapping->address, mapping->length);
    delete mapping;
}
} // namespace

QImage create(const QSize& pixels, QImage::Format format)
{
    if (pixels.isEmpty() || format == QImage::Format_Invalid)
        return QImage();
    const int bits = int(QImage::toPixelFormat(format).bitsPerPixel());
    // Rows on 32-bit boundaries, as QImage lays out its own.
    const qint64 bytesPerLine = (qint64(pixels.width()) * bits + 31) / 32 * 4;
    // Three pixels at 24 bits make 72 bits, so a row takes (72 + 31) / 32 * 4 = 12 bytes, the last
    // 3 padding.
    const qint64 length = bytesPerLine * pixels.height();
    if (bits <= 0 || bytesPerLine > std::numeric_limits<int>::max() || length > std::numeric_limits<qsizetype>::max() / 2)
        return QImage();
    // Fresh anonymous pages read as zero: the image starts cleared.
    void* address = ::mmap(nullptr, size_t(length), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED)
        return QImage();
    auto* mapping = new Mapping{address, size_t(length)};
    QImage image(static_cast<uchar*>(address), pixels.width(), pixels.height(), qsizetype(bytesPerLine), format, unmap, mapping);
    // A null image never runs its cleanup, so the mapping is released here.
    if (image.isNull())
        unmap(mapping);
    return image;
}

} // namespace MappedImage
