// The recent-projects file and the thumbnails it holds: a thumbnail is decoded only when it
// is a PNG within the pixel limit.
#include "FuzzSupport.h"

#include "App/ProjectThumbnail.h"
#include "App/RecentProject.h"
#include "Platform/Images/ImageCodec.h"

FUZZ_INITIALISE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::refusalsAllowed([&] {
        const QList<RecentProject> list = RecentProject::decodeList(FuzzSupport::bytes(data, size));
        for (const RecentProject& entry : list) {
            if (!entry.thumbnail)
                continue;
            const QImage image = ProjectThumbnail::decode(*entry.thumbnail);
            if (!image.isNull()) {
                FUZZ_CHECK(ImageCodec::isPng(*entry.thumbnail));
                FUZZ_CHECK(qint64(image.width()) * image.height() <= ProjectThumbnail::maximumDecodedPixels);
            }
        }
        FuzzSupport::refusalsAllowed([&] { RecentProject::decodeList(RecentProject::encodeList(list)); });
    });
    return 0;
}
