/*
 * Builds test shapes and documents and waits for their plans. outlineDocument returns once its new
 * document is idle, while stitchDocument fills an empty document through an edit and asks for a
 * plan without waiting. Tests that need that plan finished, or that start another, call
 * waitForPlan before checking.
 */
#pragma once
#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "Document/StitchDocument.h"
#include "Support/Waiting.h"

namespace EditingTestSupport {

inline EmbroideryShape polygonShape(const QList<Point2D>& points, const QString& color = QStringLiteral("#FF0000"))
{
    EmbroideryShape s;
    s.name = QStringLiteral("Shape");
    s.polygonContours = {points};
    s.colorHex = color;
    return s;
}

inline EmbroideryShape square(double x, double y, double size, const QString& color = QStringLiteral("#FF0000"))
{
    return polygonShape({{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}}, color);
}

// A document whose plan (if any) has been generated, with a clean undo history.
inline std::unique_ptr<StitchDocument> outlineDocument(const QList<EmbroideryShape>& shapes)
{
    auto doc = std::make_unique<StitchDocument>(QUuid::createUuid(), QStringLiteral("Design"), shapes);
    // A timeout is recorded with ADD_FAILURE because the ASSERT macros cannot be used in a
    // function that returns a value. The caller still gets the document.
    if (!QTest::qWaitFor([&] { return !doc->isGenerating(); }, TestWaiting::generousMS))
        ADD_FAILURE() << "The design's stitches were still being generated after 20 s.";
    return doc;
}

// A document in stitch form holding exactly `commands`.
inline std::unique_ptr<StitchDocument> stitchDocument(const QList<StitchPoint>& commands,
                                                      const QStringList& colors = {})
{
    auto doc = std::make_unique<StitchDocument>(QUuid::createUuid(), QStringLiteral("Stitches"), QList<EmbroideryShape>{});
    doc->edit(
        [&](StitchDocument::Edit& starting) {
            starting.setRawStitches(commands);
            starting.setRawThreadColors(colors);
        },
        startingContent);
    doc->regenerate();
    return doc;
}

// Returns false on a timeout, so the caller decides whether that fails the test.
inline bool waitForPlan(StitchDocument& doc)
{
    return QTest::qWaitFor([&] { return !doc.isGenerating(); }, TestWaiting::generousMS);
}

} // namespace EditingTestSupport
