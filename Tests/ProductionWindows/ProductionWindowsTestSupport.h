#pragma once
#include <QList>
#include <QStringList>
#include <memory>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Model/EmbroideryShape.h"

namespace ProductionWindowsTest {

inline StitchPoint S(double x, double y, std::int64_t block = 0) { return StitchPoint{x, y, StitchCommand::stitch, block}; }
inline StitchPoint C(double x, double y, std::int64_t block) { return StitchPoint{x, y, StitchCommand::color, block}; }
inline StitchPoint E(double x, double y, std::int64_t block = 0) { return StitchPoint{x, y, StitchCommand::end, block}; }

// An axis-aligned rectangle with its lower corner at (x, y).
inline EmbroideryShape rect(double x, double y, double w, double h, const QString& color = QStringLiteral("#FF0000"))
{
    EmbroideryShape s;
    s.name = QStringLiteral("Box");
    s.polygonContours = {Contour{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}};
    s.colorHex = color;
    return s;
}

// A store without recovery that holds only the documents the test opens.
struct StoreFixture {
    std::unique_ptr<VantorStore> store = std::make_unique<VantorStore>(std::nullopt);

    StoreFixture() { store->setDocuments({}); }

    // An open design made of shapes; regeneration gives an empty plan at once.
    StitchDocument* open(const QString& name, const QList<EmbroideryShape>& shapes)
    {
        StitchDocument* d = store->newDocument();
        d->setName(name);
        d->setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>{}; });
        d->edit([&](StitchDocument::Edit& starting) { starting.setShapes(shapes); }, startingContent);
        d->setIsDirty(false);
        return d;
    }

    // An open design made of needle commands: its plan is there at once.
    StitchDocument* openStitched(const QString& name, const QList<StitchPoint>& plan, const QStringList& colors = {})
    {
        StitchDocument* d = store->newDocument();
        d->setName(name);
        d->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(plan); }, startingContent);
        d->edit([&](StitchDocument::Edit& starting) { starting.setRawThreadColors(colors); }, startingContent);
        d->regenerate();
        d->setIsDirty(false);
        return d;
    }
};

} // namespace ProductionWindowsTest
