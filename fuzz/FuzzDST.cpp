// Reading Tajima DST: the import reader and the export inspector. A plan that reads is
// within the reading limits.
#include "FuzzSupport.h"

#include "Engine/DST.h"
#include "Engine/DSTInspection.h"

FUZZ_INITIALISE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzSupport::bytes(data, size);
    FuzzSupport::refusalsAllowed([&] {
        const QList<StitchPoint> plan = EmbroideryEngine::decodeDST(bytes);
        FUZZ_CHECK(!plan.isEmpty() && plan.last().command == StitchCommand::end);
        FUZZ_CHECK(plan.size() <= EmbroideryEngine::dstMaximumReadCommands + 1);
    });
    FuzzSupport::refusalsAllowed([&] { DSTExportInspector::inspect(bytes); });
    return 0;
}
