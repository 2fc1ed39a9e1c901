#pragma once
#include <QList>
#include <QString>

#include "Model/EmbroideryShape.h"
#include "Platform/Core/UserFacingError.h"

// The settings of a stitched patch. Sizes in millimetres; the colour texts are used as given.
struct PatchOptions {
    double widthMM = 101.6;        // overall, outer border included; 12 to 500
    double heightMM = 27.0;        // 12 to 500
    double cornerRadiusMM = 4.0;   // 0 to half the shorter floored side
    double outerBorderMM = 2.2;    // 1 to 5
    double innerTrimMM = 0.8;      // 0.4 to 3
    double artworkPaddingMM = 2.0; // 0 to 30
    double fillSpacingMM = 0.4;    // 0.25 to 0.6
    QString backgroundHex = QStringLiteral("#111111");
    QString trimHex = QStringLiteral("#C0C0C0");
    QString edgeHex = QStringLiteral("#111111");
    bool includePlacement = true;
    bool scaleArtworkToFit = true;

    friend bool operator==(const PatchOptions& a, const PatchOptions& b) = default;
};

struct PatchBuildResult {
    QList<EmbroideryShape> shapes; // in sewing order
    double widthMM = 0.0;          // the patch size floored to 0.1 mm
    double heightMM = 0.0;
    double artworkScale = 1.0;     // 1 without artwork or without fitting
};

// The patch builder's one failure: the message tells the user what to change.
class PatchBuildError : public UserFacingError {
public:
    explicit PatchBuildError(QString message) : UserFacingError(std::move(message)) {}
};

// A complete stitched patch from options and the design's artwork: placement line,
// fully stitched background, the artwork fitted into the interior, inner trim ring and
// outer finishing border, in that sewing order.
namespace PatchBuilder {

using BuildError = PatchBuildError;

// New shapes with new identifiers; the artwork is copied, never changed. The patch's outer
// edges lie on the 0.1 mm grid of DST. Throws PatchBuildError with the sentence to show.
PatchBuildResult build(const PatchOptions& options, const QList<EmbroideryShape>& artwork);

} // namespace PatchBuilder
