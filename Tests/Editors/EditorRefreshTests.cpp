// The needle-command editor and the lettering sheet refresh for the document fields they show
// and for nothing else: an autosave, a playback tick or a zoom leaves them as they were, and
// the command table (up to a million rows) is never listed again for one.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <memory>

#include "Document/StitchDocument.h"
#include "Editors/LetteringToolsController.h"
#include "Editors/LetteringToolsView.h"
#include "Editors/NeedleCommandTableModel.h"
#include "Editors/StitchCommandEditor.h"
#include "Editors/StitchCommandEditorController.h"
#include "Generators/LetteringGeometry.h"
#include "Support/DocumentNotices.h"
#include "Support/FrequentNotices.h"

namespace editor_refresh_tests {
namespace {

using Field = StitchDocument::Field;

TEST(EditorNotices, TheNeedleCommandEditorRefreshesOnlyForTheFieldsItShows)
{
    const QList<StitchPoint> plan{{1, 2, StitchCommand::stitch, 0}, {4, 6, StitchCommand::jump, 0},
                                  {4, 6, StitchCommand::trim, 0},   {5, 6, StitchCommand::stitch, 0},
                                  {5, 6, StitchCommand::end, 0}};
    StitchDocument document(QUuid::createUuid(), QStringLiteral("Badge"), {});
    document.edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(plan); }, startingContent);
    document.regenerate();
    StitchCommandEditor sheet(&document);
    QSignalSpy refreshes(sheet.controller(), &StitchCommandEditorController::changed);
    QSignalSpy resets(sheet.model(), &QAbstractItemModel::modelReset);
    ASSERT_GE(FrequentNotices::notIn(StitchCommandEditorController::shownFields).size(), 6);
    sheet.selectionTitle()->setText(QStringLiteral("stale"));

    FrequentNotices::assignEachNotIn(document, StitchCommandEditorController::shownFields);
    EXPECT_EQ(refreshes.count(), 0);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(sheet.selectionTitle()->text(), QStringLiteral("stale"));

    document.inspectNeedleCommand(1);
    endTurn(document);
    EXPECT_GE(refreshes.count(), 1);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(sheet.selectionTitle()->text(), QStringLiteral("Command 2 · Jump"));
    EXPECT_EQ(sheet.changeButton()->text(), QStringLiteral("Change to stitch"));
}

// A lettering group as the sheet adds it.
QList<EmbroideryShape> letteringGroup(const QString& text)
{
    LetteringOptions options;
    options.text = text;
    options.fontName = QStringLiteral("LiberationSans-Bold");
    options.stitchType = StitchType::fill;
    return LetteringGeometry::shapes(options, LetteringToolsController::geometryVersion);
}

TEST(EditorNotices, TheLetteringSheetRefreshesOnlyForTheGroupAndTheDesignsForm)
{
    const QList<EmbroideryShape> glyphs = letteringGroup(QStringLiteral("AB"));
    ASSERT_EQ(glyphs.size(), 2);
    StitchDocument document(QUuid::createUuid(), QStringLiteral("Name badge"), glyphs);
    document.setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>(); });
    document.setSelectedIDs({glyphs[0].id});
    LetteringToolsView sheet(&document, nullptr, LetteringFonts{});
    ASSERT_TRUE(sheet.controller()->isEditing());
    ASSERT_TRUE(sheet.commitButton()->isEnabled());
    QSignalSpy refreshes(sheet.controller(), &LetteringToolsController::changed);
    ASSERT_GE(FrequentNotices::notIn(LetteringToolsController::shownFields).size(), 8);

    FrequentNotices::assignEachNotIn(document, LetteringToolsController::shownFields);
    EXPECT_EQ(refreshes.count(), 0);

    // Another hand locks a glyph of the group: it can only be added as new now.
    ASSERT_EQ(document.edit([](StitchDocument::Edit& edit) {
        ShapeList shapes = edit.shapes();
        EmbroideryShape locked = shapes[1];
        locked.locked = true;
        shapes.replace(1, locked);
        edit.setShapes(std::move(shapes));
    }),
              EditResult::stored);
    endTurn(document);
    EXPECT_GE(refreshes.count(), 1);
    EXPECT_FALSE(sheet.commitButton()->isEnabled());
    EXPECT_TRUE(sheet.addAsNewButton()->isEnabled());
}

} // namespace
} // namespace editor_refresh_tests
