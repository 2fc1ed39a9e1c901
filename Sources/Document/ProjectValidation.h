#pragma once
#include <QHash>
#include <QList>
#include <QtGlobal>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include "Document/ProjectHistory.h"
#include "Model/EmbroideryShape.h"
#include "Model/ShapeList.h"
#include "Model/Models.h"
#include "Model/StitchList.h"

struct ProjectFile;

// The structural gate every decoded project passes before any of it is used: limits the
// editor, the stitch engine and the history can handle. Pure; runs on any thread.
namespace ProjectValidation {

// Returns normally or throws at the first failed check: a VantorError with the check's
// sentence, the stored workflow's own error, or the outline placement's GeometryError.
void validate(const ProjectFile& project);

// The checks of validate() that an edit of the design's content can break: the outlines
// (the preserved artwork counts toward the same limits) and the needle commands. Every
// edit that moves or creates geometry runs them on its result before it takes its undo
// step, so a design that can be edited can always be saved and recovered.
void validateContent(const QList<EmbroideryShape>& shapes, const std::optional<PreservedArtwork>& retainedArtwork,
                     const std::optional<QList<StitchPoint>>& needleCommands);
void validateContent(const ShapeList& shapes, const std::optional<PreservedArtwork>& retainedArtwork,
                     const std::optional<QList<StitchPoint>>& needleCommands);

// validateContent for a design checked again and again as it is edited: the placed point
// count of each shape is remembered with the shape it was measured from (a shape an edit left
// alone is recognised by sharing, without comparing it), so an edit measures only the shapes
// it changed. The same results as validateContent. One per caller, on one thread at a time.
// Needle commands held in a StitchList are remembered by chunk the same way: the verdict on each
// chunk's commands is kept with the chunk it was found for, so an edit of one command among a
// million checks the chunk it changed and looks the others up.
class ContentCheck {
public:
    void validate(const ShapeList& shapes, const std::optional<PreservedArtwork>& retainedArtwork,
                  const std::optional<QList<StitchPoint>>& needleCommands);
    void validate(const ShapeList& shapes, const std::optional<PreservedArtwork>& retainedArtwork,
                  const std::optional<StitchList>& needleCommands);

private:
    static constexpr qsizetype unmeasured = -1;
    // What the outline checks read of one shape, kept with the shape it was read from: its
    // outline's own point count, whether its placement numbers are finite, and its placed
    // point count once measured. The checks then walk these, not the shapes.
    struct Measured {
        qsizetype points = 0;
        qsizetype placed = unmeasured;
        bool finite = true;
    };
    static Measured measured(const EmbroideryShape& shape);
    void follow(const ShapeList& shapes);
    void checkOutlinesOf(const ShapeList& shapes, const std::optional<PreservedArtwork>& retainedArtwork);
    void checkCommands(const StitchList& commands);

    ShapeList m_shapes;
    std::vector<Measured> m_measured;
    QList<EmbroideryShape> m_artwork;
    std::vector<Measured> m_artworkMeasured;
    // The commands last checked (holding their chunks, so no other chunk takes an identity
    // while it is remembered) and the verdict on each of their chunks.
    StitchList m_commands;
    QHash<const void*, quint8> m_chunkVerdicts;
};

// validate() with the outline and needle-command checks made by `content`, which remembers
// what it measured: a design checked again after an edit measures only what the edit
// changed. The same results as validate().
void validate(const ProjectFile& project, ContentCheck& content);

// True when a failure thrown by the checks above comes from a coordinate (not finite, or
// beyond the ±100,000 mm limit) rather than from a size limit.
bool isCoordinateFailure(const std::exception& error);

// Limits, named for the code that must agree with them.
inline constexpr qsizetype maximumAITasks = 100;
inline constexpr qsizetype maximumObjects = 5000;
inline constexpr qsizetype maximumOutlinePoints = 200000;
inline constexpr qsizetype maximumStitchPoints = 1000000;
inline constexpr double maximumCoordinateMM = 100000.0;
inline constexpr std::int64_t maximumColorIndex = 1000;
inline constexpr qsizetype revisionStorageLimitBytes = 100663296; // 96 MiB

} // namespace ProjectValidation
