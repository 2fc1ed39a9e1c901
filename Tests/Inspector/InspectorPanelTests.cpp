/*
 * Drives an InspectorPanel in a real window with clicks, key presses and document edits, then
 * checks the texts it shows, the document it writes to and the widgets it keeps. A test builds a
 * Fixture, gives its document and store to a panel, and waits for the window before acting.
 * Document changes reach the column through queued work, so settle() runs between a change and the
 * checks on it, with endTurn() before it where a test watches single notices. The inches setting
 * is shared across tests, so those that compare number texts turn it off before building their
 * panel.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSlider>
#include <QTest>
#include <functional>
#include <memory>
#include <utility>

#include "Inspector/InspectorPanel.h"
#include "Inspector/ThreadSequenceModel.h"
#include "Inspector/ThreadSequenceView.h"
#include "SharedViews/ValueField.h"
#include "InspectorTestSupport.h"
#include "Support/DocumentNotices.h"
#include "Support/Waiting.h"
#include "SharedViews/WorkspaceSettings.h"

using InspectorTest::Fixture;
using InspectorTest::rect;

namespace {

// Matches the whole text exactly and looks only at labels and buttons, so text held in a line edit
// is not found. isVisibleTo(root) skips widgets hidden inside root but does not need root itself
// to be on screen.
bool showsText(QWidget* root, const QString& text)
{
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root) && label->text() == text)
            return true;
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
        if (button->isVisibleTo(root) && button->text() == text)
            return true;
    return false;
}

void settle()
{
    // With no event loop running, processEvents() leaves DeferredDelete events queued, so they are
    // sent by name. Otherwise a widget released with deleteLater() would still be a child of the
    // column, and findChildren() could return it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void saveGrab(QWidget& w, const char* name)
{
    // Does nothing unless the environment variable names a directory, so an ordinary run writes no
    // pictures. The result of save() is dropped, so a failed write does not fail the test.
    if (const QByteArray dir = qgetenv("CORVELLO_GRAB_DIR"); !dir.isEmpty())
        w.grab().save(QString::fromUtf8(dir) + u'/' + QString::fromUtf8(name));
}

TEST(InspectorPanel, SelectingAShapeFillsTheObjectSectionAndAWidthIsOneUndoStep)
{
    // Set before the panel exists, so its fields fill with the numbers the shapes are built from:
    // a width of 40 reads "40.00". The last line of the test turns inches on again for whatever
    // runs next.
    WorkspaceSettings::shared().setUseInches(false);
    EmbroideryShape leaf = rect(0, 0, 40, 20, QStringLiteral("Leaf"));
    leaf.colorHex = QStringLiteral("#2E7D32");
    // The two shapes together span 0 to 60 in X while Leaf alone is 40 wide, so a field reading
    // "40.00" shows the object's width and not the design's.
    Fixture f({leaf, rect(50, 0, 10, 10, QStringLiteral("Stem"))});
    // The panel holds on to the fixture's document and store, so it is declared after the fixture
    // and destroyed before it.
    InspectorPanel panel(f.doc, f.store.get());
    panel.resize(300, 900);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_TRUE(showsText(panel.content(), QStringLiteral("Object settings")));

    f.select({0}); // as a click on the canvas does
    settle();
    EXPECT_FALSE(showsText(panel.content(), QStringLiteral("Object settings")));
    EXPECT_TRUE(showsText(panel.content(), QStringLiteral("Leaf")));
    ValueField* x = panel.valueField(QStringLiteral("X"));
    ValueField* width = panel.valueField(QStringLiteral("Object width"));
    ASSERT_TRUE(x && width);
    EXPECT_EQ(x->lineEdit()->text(), QStringLiteral("0.00"));
    EXPECT_EQ(width->lineEdit()->text(), QStringLiteral("40.00"));
    saveGrab(panel, "inspector-design.png");

    // Tabbing through the field writes nothing.
    width->lineEdit()->setFocus();
    // Moving focus to X makes the width field lose focus with its text untouched, which must not
    // count as an edit.
    x->lineEdit()->setFocus();
    settle();
    EXPECT_EQ(f.doc->undoDepthUsed(), 0);

    width->lineEdit()->setFocus();
    // Selecting everything lets the typed digits replace "40.00"; without it they would be
    // inserted into the old text.
    width->lineEdit()->selectAll();
    QTest::keyClicks(width->lineEdit(), QStringLiteral("60"));
    QTest::keyClick(width->lineEdit(), Qt::Key_Return);
    settle();
    EXPECT_EQ(f.doc->undoDepthUsed(), 1);
    EXPECT_NEAR(f.doc->shapes()[0].bounds().width(), 60, 1e-6);
    // Reads through the pointer fetched before the edit, so the column has to keep this same field
    // alive while the document changes.
    EXPECT_EQ(width->lineEdit()->text(), QStringLiteral("60.00"));

    // Typing X and pressing Return moves the shape by one step.
    x->lineEdit()->setFocus();
    x->lineEdit()->selectAll();
    QTest::keyClicks(x->lineEdit(), QStringLiteral("5"));
    // Taken after the digit is typed and before Return, so the comparison below counts only the
    // step that Return adds.
    const qsizetype before = f.doc->undoDepthUsed();
    QTest::keyClick(x->lineEdit(), Qt::Key_Return);
    settle();
    EXPECT_EQ(f.doc->undoDepthUsed(), before + 1);
    EXPECT_NEAR(f.doc->shapes()[0].bounds().minX, 5, 1e-6);

    f.doc->setSelectedIDs({});
    settle();
    EXPECT_TRUE(showsText(panel.content(), QStringLiteral("Object settings")));
    WorkspaceSettings::shared().setUseInches(true);
}

// An edit that leaves the selected object's colour and the proportions setting as they were
// sets no new icon on the thread well or the checkbox (each new icon lays the column out
// again); a new colour or setting does.
// The column reads its values again only for a notice of a field it shows: a field left
// showing a stale text keeps it through the notices of every other field.
TEST(InspectorPanel, RefreshesOnlyForTheFieldsItReads)
{
    WorkspaceSettings::shared().setUseInches(false);
    Fixture f({rect(0, 0, 40, 20)});
    InspectorPanel panel(f.doc, f.store.get());
    panel.resize(300, 900);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // The design's first plan refreshes the column when it arrives, which may be late on a
    // busy machine: it comes before the stale text is left.
    ASSERT_TRUE(QTest::qWaitFor([&f] { return !f.doc->isGenerating(); }, TestWaiting::generousMS));
    settle();
    // Nothing is selected here, so this is the field for the whole design, unlike "Object width"
    // in the test above.
    ValueField* width = panel.valueField(QStringLiteral("Width"));
    ASSERT_NE(width, nullptr);
    // Kept so that the end of the test can tell a real refresh, which brings this text back, from
    // a field that was merely left alone.
    const QString shown = width->lineEdit()->text();
    const QWidget* content = panel.content();
    // setText() does not emit textEdited, so the marker is not taken for typing. It stays until
    // something writes the field again.
    width->lineEdit()->setText(QStringLiteral("stale"));

    using Field = StitchDocument::Field;
    // Pairs a field the column does not show with a change that touches it. The zoom, grid,
    // progress and other setters are called directly, while the machine settings have to go
    // through an edit.
    const QList<std::pair<Field, std::function<void()>>> elsewhere{
        {Field::lastRecoveryDate, [&f] { f.doc->setLastRecoveryDate(Timestamp::now()); }},
        {Field::zoom, [&f] { f.doc->setZoom(2); }},
        {Field::stitchProgress, [&f] { f.doc->setStitchProgress(0.5); }},
        {Field::showGrid, [&f] { f.doc->setShowGrid(!f.doc->showGrid()); }},
        {Field::isDirty, [&f] { f.doc->setIsDirty(true); }},
        {Field::machineSettings,
         [&f] {
             f.doc->edit(
                 [](StitchDocument::Edit& edit) {
                     MachineSettings machine = edit.machineSettings();
                     // Adds to the present width instead of assigning a fixed one, so the new
                     // settings differ from the old whatever the default is.
                     machine.hoopWidth += 10;
                     edit.setMachineSettings(machine);
                 },
                 {EditEnd::markDirty});
         }},
    };
    for (const auto& [field, assign] : elsewhere) {
        // Guards the premise of the loop: if the panel starts to show one of these fields, the
        // test stops here and the list above needs changing.
        ASSERT_FALSE(InspectorPanel::shownFields.contains(field));
        assign();
        endTurn(*f.doc);
        settle();
        EXPECT_EQ(width->lineEdit()->text(), QStringLiteral("stale")) << int(field);
    }
    // A notice of the objects refreshes the values in place: the column is not rebuilt.
    f.doc->edit([](StitchDocument::Edit& edit) {
        ShapeList shapes = edit.shapes();
        // Moving the only shape by 5 leaves the design 40 wide, so the refreshed field must read
        // exactly what it read before the marker was written.
        shapes.edit(0).offsetX += 5; // the design keeps its size
        edit.setShapes(std::move(shapes));
    });
    endTurn(*f.doc);
    settle();
    EXPECT_EQ(width->lineEdit()->text(), shown);
    // The same content pointer as at the start means the values were refreshed inside the existing
    // column.
    EXPECT_EQ(panel.content(), content);
}

TEST(InspectorPanel, TheWellAndTheProportionsSymbolChangeOnlyWithWhatTheyShow)
{
    Fixture f({rect(0, 0, 40, 20, QStringLiteral("Leaf")), rect(50, 0, 10, 10, QStringLiteral("Stem"))});
    InspectorPanel panel(f.doc, f.store.get());
    panel.resize(300, 900);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    f.select({0});
    settle();
    QAbstractButton* well = nullptr;
    QAbstractButton* keep = nullptr;
    for (QAbstractButton* b : panel.content()->findChildren<QAbstractButton*>()) {
        // The well is found by its accessible name and the checkbox by its visible text. The
        // assertion after the loop stops the test if either is missing, since both are
        // dereferenced.
        if (b->accessibleName() == QStringLiteral("Thread"))
            well = b;
        if (b->text() == QStringLiteral("Keep proportions"))
            keep = b;
    }
    ASSERT_TRUE(well && keep);
    // An icon's cacheKey() stays the same until another icon is set or its contents change, so
    // comparing keys detects a replacement even when the picture looks identical.
    const qint64 wellIcon = well->icon().cacheKey();
    const qint64 keepIcon = keep->icon().cacheKey();

    // Moves the selected shape, which alters neither its colour nor the proportions setting, so
    // both keys must survive.
    f.doc->nudge(1, 0);
    settle();
    EXPECT_EQ(well->icon().cacheKey(), wellIcon);
    EXPECT_EQ(keep->icon().cacheKey(), keepIcon);

    panel.controller().setThreadColor(QStringLiteral("#2E7D32"));
    // Inverts the current value, so the setting changes whichever way it started. The same call at
    // the end of the test inverts it back.
    panel.controller().setKeepAspect(!panel.controller().keepAspect());
    settle();
    EXPECT_NE(well->icon().cacheKey(), wellIcon);
    // Samples the middle of a 36 by 16 rendering, (18, 8), to stay clear of anything drawn along
    // the edges.
    EXPECT_EQ(well->icon().pixmap(QSize(36, 16)).toImage().pixelColor(18, 8), QColor(QStringLiteral("#2E7D32")));
    EXPECT_NE(keep->icon().cacheKey(), keepIcon);
    panel.controller().setKeepAspect(!panel.controller().keepAspect());
}

TEST(InspectorPanel, TabsSwitchContentWithoutUndoAndTypingANameIsOneStep)
{
    Fixture f({rect(0, 0, 40, 20, QStringLiteral("Leaf"))});
    f.doc->edit([&](StitchDocument::Edit& starting) { starting.setImageData(QByteArray("image")); }, startingContent);
    // Clears the flag after the starting edit, so that the isDirty() check below measures only the
    // change of tab.
    f.doc->setIsDirty(false);
    InspectorPanel panel(f.doc, f.store.get());
    panel.resize(300, 900);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    f.select({0});
    QTest::mouseClick(panel.tabButton(1), Qt::LeftButton);
    settle();
    EXPECT_EQ(f.doc->inspectorTab(), QStringLiteral("Stitch"));
    EXPECT_EQ(f.doc->undoDepthUsed(), 0);
    EXPECT_FALSE(f.doc->isDirty());
    EXPECT_TRUE(showsText(panel.content(), QStringLiteral("Image tracing")));
    EXPECT_TRUE(showsText(panel.content(), QStringLiteral("Satin")));
    // valueField() finds only fields of the tab on show and gives null for the rest, so a pointer
    // fetched on one tab should not be carried over to another.
    EXPECT_EQ(panel.valueField(QStringLiteral("X")), nullptr);
    saveGrab(panel, "inspector-stitch.png");

    QLineEdit* name = nullptr;
    for (QLineEdit* e : panel.content()->findChildren<QLineEdit*>())
        if (e->placeholderText() == QStringLiteral("Object name"))
            name = e;
    ASSERT_TRUE(name);
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Petal"));
    // Checked while the field still has focus: the name is written on each key press, not on
    // leaving. The undo depth of 1 below therefore means five key presses were gathered into one
    // step.
    EXPECT_EQ(f.doc->shapes()[0].name, QStringLiteral("Petal"));
    panel.tabButton(0)->setFocus(); // focus leaves the field
    QTest::mouseClick(panel.tabButton(0), Qt::LeftButton);
    settle();
    EXPECT_EQ(f.doc->undoDepthUsed(), 1);
    EXPECT_TRUE(showsText(panel.content(), QStringLiteral("Finished size")));

    // A tab name that matches no button falls back to the content of the first tab, so a document
    // holding such a name still shows a usable column.
    f.doc->setInspectorTab(QStringLiteral("Legacy"));
    settle();
    EXPECT_TRUE(showsText(panel.content(), QStringLiteral("Finished size")));
}

} // namespace

namespace {
// The thread sequence's rows in order as their texts ("01", "#C8102E", …).
QStringList threadRows(QWidget* root)
{
    QStringList texts;
    // Gives two texts for each entry, so two blocks make four strings. Without a view in the
    // column the list is empty.
    if (auto* view = root->findChild<ThreadSequenceView*>())
        for (const InspectorController::ThreadEntry& entry : view->model()->entries())
            texts << entry.number << entry.colorText;
    return texts;
}

// What a model reported: rows inserted and removed (first, last), ranges changed, resets.
struct ModelReports {
    // Both numbers in a pair are row indexes and both are included, as in the model's own signals:
    // {1, 2} means two rows.
    QList<std::pair<int, int>> inserted, removed, changed;
    int resets = 0;
    QObject listening; // the connections end with the reports
    explicit ModelReports(QAbstractItemModel* model)
    {
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &listening,
                         [this](const QModelIndex&, int first, int last) { inserted.append({first, last}); });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, &listening,
                         [this](const QModelIndex&, int first, int last) { removed.append({first, last}); });
        QObject::connect(model, &QAbstractItemModel::dataChanged, &listening,
                         [this](const QModelIndex& first, const QModelIndex& last) { changed.append({first.row(), last.row()}); });
        QObject::connect(model, &QAbstractItemModel::modelReset, &listening, [this] { ++resets; });
    }
};
} // namespace

TEST(InspectorPanel, TheThreadSequenceKeepsItsRowsAsBlocksComeAndGo)
{
    QList<EmbroideryShape> shapes;
    for (const char* colour : {"#C8102E", "#1B5E20", "#0D47A1"}) {
        // The list's size before the append sets the position, giving X of 0, 12 and 24: squares
        // 10 wide with a gap of 2.
        shapes << rect(shapes.size() * 12.0, 0, 10, 10, QStringLiteral("Part"));
        shapes.last().colorHex = QString::fromLatin1(colour);
    }
    Fixture f(shapes.mid(0, 2));
    InspectorPanel panel(f.doc, f.store.get());
    panel.resize(300, 900);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    endTurn(*f.doc);
    settle();
    EXPECT_EQ(threadRows(panel.content()), QStringList({"01", "#C8102E", "02", "#1B5E20"}));
    ThreadSequenceView* view = panel.content()->findChild<ThreadSequenceView*>();
    ASSERT_TRUE(view);
    // Attached once the first two rows are in place, so the reports hold only what later edits
    // cause.
    auto reports = std::make_unique<ModelReports>(view->model());

    // A third block adds a row; the rows of the blocks that stayed are not reported changed.
    f.doc->edit([&](StitchDocument::Edit& starting) { starting.setShapes(shapes); }, startingContent);
    endTurn(*f.doc);
    settle();
    EXPECT_EQ(threadRows(panel.content()), QStringList({"01", "#C8102E", "02", "#1B5E20", "03", "#0D47A1"}));
    // The view must be the same object, since a rebuilt column would show the right texts while
    // reporting nothing to the watched model.
    EXPECT_EQ(panel.content()->findChild<ThreadSequenceView*>(), view);
    EXPECT_EQ(reports->inserted, (QList<std::pair<int, int>>{{2, 2}}));
    EXPECT_TRUE(reports->changed.isEmpty());
    saveGrab(panel, "inspector-thread-sequence.png");

    // A colour changed in place, then blocks removed: the first row changes, the rest go.
    reports = std::make_unique<ModelReports>(view->model());
    QList<EmbroideryShape> fewer = {shapes[0]};
    fewer[0].colorHex = QStringLiteral("#FFB300");
    f.doc->edit([&](StitchDocument::Edit& starting) { starting.setShapes(fewer); }, startingContent);
    endTurn(*f.doc);
    settle();
    EXPECT_EQ(threadRows(panel.content()), QStringList({"01", "#FFB300"}));
    // Going from three blocks to one removes rows 1 and 2, expected as a single range, while row 0
    // stays and is reported as changed for its new colour.
    EXPECT_EQ(reports->removed, (QList<std::pair<int, int>>{{1, 2}}));
    EXPECT_EQ(reports->changed, (QList<std::pair<int, int>>{{0, 0}}));
    // A model reset would also end with the right texts, but it would discard every row, so it is
    // ruled out separately.
    EXPECT_EQ(reports->resets, 0);
    reports.reset();

    // No blocks at all shows the empty state.
    f.doc->edit([&](StitchDocument::Edit& starting) { starting.setShapes({}); }, startingContent);
    endTurn(*f.doc);
    settle();
    EXPECT_TRUE(showsText(panel.content(), QStringLiteral("No thread layers yet")));
}

namespace {

// A click on another needle command changes what the needle section shows and edits, not its
// widgets: the column is not built again for each command selected.
TEST(InspectorPanel, AnotherSelectedNeedleCommandKeepsTheSectionsWidgets)
{
    WorkspaceSettings::shared().setUseInches(false);
    Fixture f;
    // The fixture's generator returns no stitches, so the positions expected below can come only
    // from these raw points. They are indexed from 0, and the last one is an end command at the
    // same place as the stitch before it.
    const QList<StitchPoint> raw{{0, 0, StitchCommand::stitch, 0}, {2, 3, StitchCommand::stitch, 0},
                                 {7, -4, StitchCommand::stitch, 0}, {7, -4, StitchCommand::end, 0}};
    f.doc->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(raw); }, startingContent);
    f.doc->regenerate();
    InspectorPanel panel(f.doc, f.store.get());
    panel.resize(300, 900);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // The index counts from 0 and the title from 1: index 1 is the point (2, 3), shown as "Needle
    // position 2" with X "2.00".
    f.doc->setSelectedStitch(1);
    settle();
    // A QPointer turns null when its widget is deleted, so the second assertion on x and y fails
    // cleanly if the section was rebuilt, where a plain pointer would dangle.
    const QPointer<ValueField> x = panel.valueField(QStringLiteral("X"));
    const QPointer<ValueField> y = panel.valueField(QStringLiteral("Y"));
    ASSERT_TRUE(x && y);
    EXPECT_EQ(x->lineEdit()->text(), QStringLiteral("2.00"));
    EXPECT_TRUE(showsText(panel.content(), QStringLiteral("Needle position 2")));

    f.doc->setSelectedStitch(2);
    settle();
    ASSERT_TRUE(x && y);
    // Surviving is not enough: the field found by name must also be the old one, not a new field
    // beside it.
    EXPECT_EQ(panel.valueField(QStringLiteral("X")), x.data());
    EXPECT_EQ(x->lineEdit()->text(), QStringLiteral("7.00"));
    EXPECT_EQ(y->lineEdit()->text(), QStringLiteral("-4.00"));
    EXPECT_TRUE(showsText(panel.content(), QStringLiteral("Needle position 3")));
    EXPECT_FALSE(showsText(panel.content(), QStringLiteral("Needle position 2")));

    // The field writes the command selected now.
    x->lineEdit()->setFocus();
    x->lineEdit()->selectAll();
    QTest::keyClicks(x->lineEdit(), QStringLiteral("9"));
    QTest::keyClick(x->lineEdit(), Qt::Key_Return);
    settle();
    EXPECT_DOUBLE_EQ(f.doc->stitches()[2].x, 9.0);
    // Index 1 must keep its 2 while index 2 goes from 7 to 9, which catches a kept field still
    // writing to the command it was first filled from.
    EXPECT_DOUBLE_EQ(f.doc->stitches()[1].x, 2.0);
    WorkspaceSettings::shared().setUseInches(true);
}

} // namespace
