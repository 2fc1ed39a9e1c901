#pragma once
#include <QList>
#include <memory>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Model/EmbroideryShape.h"

namespace InspectorTest {

// An axis-aligned rectangle shape with its lower corner at (x, y).
inline EmbroideryShape rect(double x, double y, double w, double h, const QString& name = QStringLiteral("Box"))
{
    EmbroideryShape s;
    s.name = name;
    s.polygonContours = {Contour{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}};
    return s;
}

// A store without recovery and a fresh document in it with `shapes`, generating nothing
// (regeneration gives an empty plan at once), so edits can be observed synchronously.
struct Fixture {
    std::unique_ptr<VantorStore> store = std::make_unique<VantorStore>(std::nullopt);
    StitchDocument* doc = nullptr;

    explicit Fixture(const QList<EmbroideryShape>& shapes = {})
    {
        doc = store->newDocument();
        doc->setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>{}; });
        doc->edit([&](StitchDocument::Edit& starting) { starting.setShapes(shapes); }, startingContent);
        doc->setIsDirty(false);
    }
    void select(const QList<qsizetype>& indices)
    {
        QSet<QUuid> ids;
        for (qsizetype i : indices)
            ids.insert(doc->shapes()[i].id);
        doc->setSelectedIDs(ids);
    }
};

} // namespace InspectorTest
