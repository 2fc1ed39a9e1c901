// A production package's manifest, and the approval record beside it. What reads is
// written back in a form that reads again.
#include "FuzzSupport.h"

#include "Production/PackageAssembly.h"
#include "Production/SharedLibrary.h"

FUZZ_INITIALISE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzSupport::bytes(data, size);
    FuzzSupport::refusalsAllowed([&] {
        const ExportPipeline::Manifest manifest = ExportPipeline::Manifest::decode(bytes);
        QByteArray again;
        FuzzSupport::refusalsAllowed([&] { again = manifest.encoded(); });
        if (!again.isEmpty())
            ExportPipeline::Manifest::decode(again);
    });
    FuzzSupport::refusalsAllowed([&] {
        const SharedApprovalRecord approval = SharedApprovalRecord::decode(bytes);
        FUZZ_CHECK(SharedApprovalRecord::decode(approval.encoded()) == approval);
    });
    return 0;
}
