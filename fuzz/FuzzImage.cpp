// Image import and thumbnails: every decoded image has the one pixel format, the asked-for
// longest side and no more pixels than allowed; a thumbnail is a PNG within its limit.
#include "FuzzSupport.h"

#include "App/ProjectThumbnail.h"
#include "Platform/ImageCodec.h"

FUZZ_INITIALISE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzSupport::bytes(data, size);
    const QSize declared = ImageCodec::declaredSize(bytes);
    FuzzSupport::refusalsAllowed([&] {
        const QImage image = ImageCodec::decode(bytes, 512);
        FUZZ_CHECK(!image.isNull() && image.format() == QImage::Format_RGBA8888_Premultiplied);
        FUZZ_CHECK(std::max(image.width(), image.height()) <= 512);
        FUZZ_CHECK(declared.isValid());
        FUZZ_CHECK(qint64(declared.width()) * declared.height() <= ImageCodec::maximumPixelCount);
    });
    const QImage thumbnail = ProjectThumbnail::decode(bytes);
    if (!thumbnail.isNull()) {
        FUZZ_CHECK(ImageCodec::isPng(bytes));
        FUZZ_CHECK(qint64(thumbnail.width()) * thumbnail.height() <= ProjectThumbnail::maximumDecodedPixels);
    }
    return 0;
}
