// Image import and thumbnails. The size a file declares is the size decoding allocates: an
// image decodes to exactly that size (turned by its stored orientation at most), reduced or
// not, and one beyond the caps is refused before decoding. Every decoded image has the one pixel
// format and the asked-for longest side; a thumbnail is a PNG within its limit.
#include "FuzzSupport.h"

#include "App/ProjectThumbnail.h"
#include "Platform/Images/ImageCodec.h"

FUZZ_INITIALISE()

namespace {

// Larger images within the caps are legitimate and only slow to decode under the sanitizers.
constexpr qint64 decodedPixelBudget = 1'000'000;

bool withinCaps(QSize size)
{
    return size.isValid() && !size.isEmpty() && size.width() <= ImageCodec::maximumSideLength
        && size.height() <= ImageCodec::maximumSideLength
        && qint64(size.width()) * size.height() <= ImageCodec::maximumPixelCount;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzSupport::bytes(data, size);
    const QSize declared = ImageCodec::declaredSize(bytes);
    if (declared.isValid() && !withinCaps(declared)) {
        bool refused = false;
        try {
            ImageCodec::decode(bytes, 512);
        } catch (const ImageCodec::ImageCodecError&) {
            refused = true;
        }
        FUZZ_CHECK(refused);
        return 0;
    }
    if (declared.isValid() && qint64(declared.width()) * declared.height() <= decodedPixelBudget) {
        FuzzSupport::refusalsAllowed([&] {
            const QImage image = ImageCodec::decode(bytes);
            FUZZ_CHECK(image.format() == QImage::Format_RGBA8888_Premultiplied);
            FUZZ_CHECK(image.size() == declared || image.size() == declared.transposed());
        });
        FuzzSupport::refusalsAllowed([&] {
            const QImage image = ImageCodec::decode(bytes, 64);
            FUZZ_CHECK(image.format() == QImage::Format_RGBA8888_Premultiplied);
            FUZZ_CHECK(image.size() == ImageCodec::limitedSize(declared, 64)
                       || image.size() == ImageCodec::limitedSize(declared.transposed(), 64));
        });
    }
    const QImage thumbnail = ProjectThumbnail::decode(bytes);
    if (!thumbnail.isNull()) {
        FUZZ_CHECK(ImageCodec::isPng(bytes));
        FUZZ_CHECK(qint64(thumbnail.width()) * thumbnail.height() <= ProjectThumbnail::maximumDecodedPixels);
    }
    return 0;
}
