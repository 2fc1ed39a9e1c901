// The arrange panel and the satin column editor follow the document fields they read: an
// autosave, a playback tick, a zoom or the dirty flag tells them nothing, and an edit of the
// objects or the selection does.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <functional>
#include <memory>

#include "Document/StitchDocument.h"
#include "Editors/LayoutToolsController.h"
#include "Editors/LayoutToolsView.h"
#include "Editors/SatinColumnEditorController.h"
#include "Support/DocumentNotices.h"
#include "Support/StraightContours.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace layout_refresh_tests {

namespace {

using Field = StitchDocument::Field;

// Fields neither view reads that change many times while a design is open.
const QList<Field> frequentUnshownFields{Field::lastRecoveryDate, Field::stitchProgress, Field::isPlaying, Field::zoom,
                                         Field::pan,              Field::isDirty,        Field::canUndo,   Field::stitches};

EmbroideryShape square(double x, double y)
{
    EmbroideryShape s;
    s.name = QStringLiteral("Square");
    s.polygonContours = {StraightContours::rect(x, y, x + 10, y + 10)};
    s.colorHex = QStringLiteral("#AA0000");
    s.stitchType = StitchType::satin;
    return s;
}

// A controller whose `changed` signal tells its view to read again.
struct ControllerCase {
    const char* controller;
    QObject* object;
    const char* changedSignal;
    StitchDocument::Fields shown;
    std::function<void()> editShown;
    std::function<void()> expectEdited;
};

TEST(LayoutRefresh, ANoticeOfAFieldAControllerDoesNotReadChangesNothingAndAnEditOfOneItReadsDoes)
{
    StitchDocument document(QUuid::createUuid(), QStringLiteral("Layout"), {square(0, 0), square(20, 0)});
    document.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>{}; });
    document.setSelectedIDs({document.shapes()[0].id});
    endTurn(document);
    LayoutToolsView layout(&document);
    SatinColumnEditorController satin(&document, document.shapes()[1]);
    ASSERT_EQ(layout.selectionCount()->text(), QStringLiteral("1 selected"));
    ASSERT_EQ(satin.status(), SatinColumnEditorController::Status::ready);

    const QList<ControllerCase> cases{
        {"arrange panel", layout.controller(), SIGNAL(changed()), LayoutToolsController::shownFields,
         [&document] {
             document.setSelectedIDs({document.shapes()[0].id, document.shapes()[1].id});
             endTurn(document);
         },
         [&layout] {
             EXPECT_EQ(layout.selectionCount()->text(), QStringLiteral("2 selected"));
             EXPECT_TRUE(layout.controller()->canAlign());
         }},
        {"satin column editor", &satin, SIGNAL(changed()), SatinColumnEditorController::shownFields,
         [&document] {
             // The edited object is locked elsewhere: the sheet's copy is no longer current.
             document.edit([](StitchDocument::Edit& edit) {
                 ShapeList shapes = edit.shapes();
                 shapes.edit(1).locked = true;
                 edit.setShapes(std::move(shapes));
             });
         },
         [&satin] {
             EXPECT_EQ(satin.status(), SatinColumnEditorController::Status::stale);
             EXPECT_FALSE(satin.canApply());
         }},
    };
    for (const ControllerCase& c : cases) {
        QSignalSpy spy(c.object, c.changedSignal);
        for (const Field field : frequentUnshownFields) {
            ASSERT_FALSE(c.shown.contains(field)) << c.controller << " field " << int(field);
            assignOnly(document, field);
        }
        EXPECT_EQ(spy.count(), 0) << c.controller;
        c.editShown();
        EXPECT_GE(spy.count(), 1) << c.controller;
        c.expectEdited();
    }
}

} // namespace
} // namespace layout_refresh_tests
