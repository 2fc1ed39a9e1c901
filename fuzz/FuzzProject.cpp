// Opening a project: the bytes of a project file are decoded and validated. A project that
// opens must save again: its encoding opens and encodes to the same bytes.
#include "FuzzSupport.h"

#include "App/ProjectLoading.h"

FUZZ_INITIALISE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::optional<ProjectFile> project;
    FuzzSupport::refusalsAllowed([&] { project = ProjectLoading::decodeValidated(FuzzSupport::bytes(data, size)); });
    if (!project)
        return 0;
    const QByteArray saved = project->encoded();
    std::optional<ProjectFile> reopened;
    try {
        reopened = ProjectLoading::decodeValidated(saved);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "a project that opened does not open once saved: %s\n", error.what());
        FUZZ_CHECK(false);
    }
    FUZZ_CHECK(reopened->encoded() == saved);
    return 0;
}
