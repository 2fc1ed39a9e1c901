#pragma once
#include <QtGlobal>
#include <cstdint>

struct ProjectFile;

// The structural gate every decoded project passes before any of it is used: limits the
// editor, the stitch engine and the history can handle. Pure; runs on any thread.
namespace ProjectValidation {

// Returns normally or throws at the first failed check: a VantorError with the check's
// sentence, the stored workflow's own error, or the outline placement's GeometryError.
void validate(const ProjectFile& project);

// Limits, named for the code that must agree with them.
inline constexpr qsizetype maximumAITasks = 100;
inline constexpr qsizetype maximumObjects = 5000;
inline constexpr qsizetype maximumOutlinePoints = 200000;
inline constexpr qsizetype maximumStitchPoints = 1000000;
inline constexpr double maximumCoordinateMM = 100000.0;
inline constexpr std::int64_t maximumColorIndex = 1000;
inline constexpr qsizetype revisionStorageLimitBytes = 100663296; // 96 MiB

} // namespace ProjectValidation
