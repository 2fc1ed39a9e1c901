// Crash recovery: the session file and every project it holds.
#include "FuzzSupport.h"

#include "App/ProjectLoading.h"
#include "App/RecoverySession.h"

FUZZ_INITIALISE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::refusalsAllowed([&] {
        const RecoverySession session = RecoverySession::decode(FuzzSupport::bytes(data, size));
        for (const RecoveryDocument& document : session.documents)
            FuzzSupport::refusalsAllowed([&] { ProjectLoading::decodeValidated(document.projectData); });
        // What was read is written back as the next session.
        FuzzSupport::refusalsAllowed([&] { RecoverySession::decode(session.encoded()); });
    });
    return 0;
}
