// A field's typed value belongs to the object it was typed for: the inspector's fields, driven
// in the real window while the selection changes by the layers panel, the canvas and the keyboard.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "App/DocumentFilePanel.h"
#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Platform/Json/JsonWriter.h"
#include "Inspector/InspectorController.h"
#include "Inspector/InspectorPanel.h"
#include "SharedViews/ValueField.h"
#include "Workspace/DesignCanvas.h"
#include "Workspace/LayersModel.h"
#include "Workspace/LayersPanel.h"
#include "SharedViews/WorkspaceSettings.h"
#include "Support/LaunchedWindow.h"
#include "Support/Waiting.h"
#include "Workspace/WorkspaceWindow.h"

namespace {

EmbroideryShape box(const QString& name, double x)
{
    EmbroideryShape s;
    s.name = name;
    s.colorHex = QStringLiteral("#3366CC");
    s.polygonContours = {Contour{{x, 0}, {x + 20, 0}, {x + 20, 10}, {x, 10}}};
    return s;
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

QByteArray encoded(const EmbroideryShape& shape)
{
    JsonWriter w;
    shape.writeJson(w);
    return w.take();
}

enum class Route { layersPanel, canvas, keyboard };

const char* routeName(Route r)
{
    switch (r) {
    case Route::layersPanel: return "layers panel";
    case Route::canvas: return "canvas";
    case Route::keyboard: return "keyboard";
    }
    return "";
}

class FieldTargetTest : public LaunchedWindow {
protected:
    void keptSettings() override { WorkspaceSettings::shared().setUseInches(false); }
    void SetUp() override
    {
        LaunchedWindow::SetUp();
        if (HasFatalFailure())
            return;
        QApplication::setActiveWindow(window);
        doc = app->store()->documents().first();
        doc->setGenerator([](const QList<EmbroideryShape>&) { return QList<StitchPoint>{}; });
        a = box(QStringLiteral("A"), 0);
        b = box(QStringLiteral("B"), 40);
    }

    // Shapes A and B, A selected, the tab shown.
    void reset(const QString& tab)
    {
        QWidget* focused = QApplication::focusWidget();
        if (focused)
            focused->clearFocus();
        doc->edit([&](StitchDocument::Edit& starting) { starting.setShapes({a, b}); }, startingContent);
        doc->edit([&](StitchDocument::Edit& starting) { starting.setOptions(DigitizationOptions{}); }, startingContent);
        doc->setSelectedNode(std::nullopt);
        doc->setSelectedIDs({a.id});
        doc->setInspectorTab(tab);
        settle();
    }
    InspectorPanel* inspector() const { return window->findChild<InspectorPanel*>(); }
    QList<QString> fieldTitles() const
    {
        QList<QString> titles;
        for (ValueField* f : inspector()->findChildren<ValueField*>())
            if (f->isVisible() && f->isEnabled() && !f->property("fieldTitle").toString().isEmpty())
                titles << f->property("fieldTitle").toString();
        return titles;
    }
    ValueField* field(const QString& title) const
    {
        for (ValueField* f : inspector()->findChildren<ValueField*>())
            if (f->isVisible() && f->property("fieldTitle").toString() == title)
                return f;
        return nullptr;
    }
    void type(QLineEdit* edit, const QString& text)
    {
        edit->setFocus(Qt::MouseFocusReason);
        settle();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // A text for the field that stands for another value than the one shown.
    static QString otherValue(ValueField* f)
    {
        const double shown = f->controller().text().toDouble();
        return QString::number(shown + 3.5, 'f', 2);
    }
    void selectB(Route route)
    {
        switch (route) {
        case Route::layersPanel: {
            // The list takes no focus: the field keeps it and its typing.
            LayersListView* list = window->findChild<LayersPanel*>()->list();
            auto* model = static_cast<LayersModel*>(list->model());
            for (int row = 0; row < model->rowCount(); ++row)
                if (model->shapeAt(row).id == b.id)
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(row)).center());
            break;
        }
        case Route::canvas: {
            DesignCanvas* canvas = window->findChild<DesignCanvas*>();
            const QPointF at = canvas->currentTransform().toView(Point2D{50, 5});
            QTest::mouseClick(canvas, Qt::LeftButton, {}, at.toPoint());
            break;
        }
        case Route::keyboard:
            // What the shortcut runs; a field keeps its focus through a menu command.
            for (QAction* action : window->findChildren<QAction*>())
                if (action->text().remove(u'&') == QStringLiteral("Select All Objects")) {
                    action->trigger();
                    break;
                }
            break;
        }
        settle();
    }

    StitchDocument* doc = nullptr;
    EmbroideryShape a, b;
};

const QStringList selectionTabs = {QStringLiteral("Design"), QStringLiteral("Stitch")};

// Typed, then the selection changes by each route, then the focus goes. A field of the
// selected object drops its typing when the selection changes under it (the layers panel and
// a menu command leave the focus in the field), and commits to the object when the focus
// leaves first (a click on the canvas takes the focus before it selects): either way nothing
// reaches the next object. The design's size and trace settings belong to the design whatever
// is selected: they take the typed value by every route.
TEST_F(FieldTargetTest, ATypedValueNeverLandsOnAnotherObject)
{
    const QStringList designFields = {QStringLiteral("Width"), QStringLiteral("Height"), QStringLiteral("Outline simplification"),
                                      QStringLiteral("Discard islands smaller than")};
    doc->edit([&](StitchDocument::Edit& starting) { starting.setImageData(QByteArray("image")); }, startingContent);
    QStringList walked;
    for (const QString& tab : selectionTabs) {
        reset(tab);
        const QList<QString> titles = fieldTitles();
        for (const QString& title : titles) {
            walked << title;
            const bool design = designFields.contains(title);
            // What the field shows once the typing is written with Return (the model may
            // clamp it): what a design field shows after every route.
            reset(tab);
            ValueField* reference = field(title);
            ASSERT_TRUE(reference);
            const QString typed = otherValue(reference);
            type(reference->lineEdit(), typed);
            QTest::keyClick(reference->lineEdit(), Qt::Key_Return);
            settle();
            reference = field(title);
            ASSERT_TRUE(reference);
            const QString written = reference->lineEdit()->text();
            for (Route route : {Route::layersPanel, Route::canvas, Route::keyboard}) {
                SCOPED_TRACE(tab.toStdString() + " / " + title.toStdString() + " / " + routeName(route));
                reset(tab);
                ValueField* f = field(title);
                ASSERT_TRUE(f);
                const QString shownForA = f->controller().text();
                ASSERT_EQ(otherValue(f), typed);
                type(f->lineEdit(), typed);
                selectB(route);
                // Then anything that takes the focus.
                if (QWidget* focused = QApplication::focusWidget())
                    focused->clearFocus();
                settle();
                // The field shows what it is bound to now, with no typing left over.
                if (ValueField* now = field(title)) {
                    EXPECT_FALSE(now->controller().isEdited());
                    EXPECT_EQ(now->lineEdit()->text(), now->controller().text());
                }
                if (design) {
                    ValueField* now = field(title);
                    ASSERT_TRUE(now);
                    EXPECT_EQ(now->lineEdit()->text(), written);
                    EXPECT_NE(written, shownForA);
                    continue;
                }
                EXPECT_EQ(encoded(doc->shapes()[1]), encoded(b));
                if (route != Route::canvas) {
                    EXPECT_EQ(encoded(doc->shapes()[0]), encoded(a));
                    continue;
                }
                // The canvas took the focus while A was still selected: A has the typed value,
                // as Return would have written it.
                doc->setSelectedIDs({a.id});
                settle();
                ValueField* again = field(title);
                ASSERT_TRUE(again);
                EXPECT_EQ(again->lineEdit()->text(), written);
                EXPECT_NE(written, shownForA);
            }
        }
    }
    // The walk reached the design's size, the object's transform and the stitch settings.
    for (const char* title : {"Width", "Height", "X", "Y", "Object width", "Object height", "Rotation", "Maximum stitch",
                              "Outline simplification"})
        EXPECT_TRUE(walked.contains(QString::fromUtf8(title))) << title;
}

TEST_F(FieldTargetTest, NoCommitChangesAValueTheUserDidNotChange)
{
    // With artwork, so the Stitch tab shows the trace settings too.
    doc->edit([&](StitchDocument::Edit& starting) { starting.setImageData(QByteArray("image")); }, startingContent);
    int checked = 0;
    for (const QString& tab : {QStringLiteral("Design"), QStringLiteral("Stitch"), QStringLiteral("Machine")}) {
        reset(tab);
        for (const QString& title : fieldTitles()) {
            SCOPED_TRACE(tab.toStdString() + " / " + title.toStdString());
            // Typed but unchanged text, then Return, then focus loss: nothing written.
            reset(tab);
            ValueField* f = field(title);
            ASSERT_TRUE(f);
            QByteArray before = doc->projectFile(false).encoded();
            qsizetype undo = doc->undoDepthUsed();
            type(f->lineEdit(), f->lineEdit()->text());
            QTest::keyClick(f->lineEdit(), Qt::Key_Return);
            f->lineEdit()->clearFocus();
            settle();
            EXPECT_EQ(doc->projectFile(false).encoded(), before);
            EXPECT_EQ(doc->undoDepthUsed(), undo);

            // A value finer than the field shows, Return, then focus loss: the focus loss
            // does not write the rounded text back.
            reset(tab);
            f = field(title);
            ASSERT_TRUE(f);
            type(f->lineEdit(), QString::number(f->controller().text().toDouble() + 1.004, 'f', 3));
            QTest::keyClick(f->lineEdit(), Qt::Key_Return);
            settle();
            before = doc->projectFile(false).encoded();
            undo = doc->undoDepthUsed();
            if (ValueField* again = field(title)) {
                again->lineEdit()->setFocus();
                settle();
                again->lineEdit()->clearFocus();
            }
            settle();
            EXPECT_EQ(doc->projectFile(false).encoded(), before);
            EXPECT_EQ(doc->undoDepthUsed(), undo);
            ++checked;
        }
    }
    EXPECT_GE(checked, 12);
}

TEST_F(FieldTargetTest, TheNameFieldFollowsTheSelection)
{
    for (Route route : {Route::layersPanel, Route::keyboard}) {
        SCOPED_TRACE(routeName(route));
        reset(QStringLiteral("Design"));
        QLineEdit* name = nullptr;
        for (QLineEdit* edit : inspector()->findChildren<QLineEdit*>())
            if (edit->isVisible() && edit->placeholderText() == QStringLiteral("Object name"))
                name = edit;
        ASSERT_TRUE(name);
        type(name, QStringLiteral("Leaf"));
        EXPECT_EQ(doc->shapes()[0].name, QStringLiteral("Leaf"));
        selectB(route);
        if (route == Route::layersPanel) {
            // The field shows B now, and typing goes on from B's name.
            EXPECT_EQ(name->text(), QStringLiteral("B"));
            name->end(false);
            QTest::keyClicks(name, QStringLiteral("2"));
            EXPECT_EQ(doc->shapes()[1].name, QStringLiteral("B2"));
        }
        name->clearFocus();
        settle();
        EXPECT_EQ(doc->shapes()[0].name, QStringLiteral("Leaf"));
        EXPECT_NE(doc->shapes()[1].name, QStringLiteral("Leaf"));
    }
}

// Typing belongs to the unit it was typed in. The inspector's unit switch takes the focus
// first, so the typing is written in the unit it was typed in; a switch that leaves the focus
// in the field (the shared setting changed from elsewhere) drops it, even where the value reads
// the same in both units (0). Never is the typed number read in the other unit.
TEST_F(FieldTargetTest, AValueTypedInOneUnitIsNeverReadInAnother)
{
    for (const QString& title : {QStringLiteral("X"), QStringLiteral("Width")}) {
        for (bool byButton : {true, false}) {
            SCOPED_TRACE(title.toStdString() + (byButton ? " / unit switch" : " / switched elsewhere"));
            WorkspaceSettings::shared().setUseInches(false);
            reset(QStringLiteral("Design"));
            if (title == QStringLiteral("Width"))
                doc->setSelectedIDs({});
            settle();
            ValueField* f = field(title);
            ASSERT_TRUE(f);
            const QByteArray before = doc->projectFile(false).encoded();
            type(f->lineEdit(), QStringLiteral("3"));
            if (byButton) {
                QAbstractButton* inches = nullptr;
                for (QAbstractButton* button : inspector()->findChildren<QAbstractButton*>())
                    if (button->isVisible() && button->text() == QStringLiteral("in"))
                        inches = button;
                ASSERT_TRUE(inches);
                QTest::mouseClick(inches, Qt::LeftButton);
            } else {
                WorkspaceSettings::shared().setUseInches(true);
            }
            settle();
            ASSERT_TRUE(WorkspaceSettings::shared().useInches());
            if (QWidget* focused = QApplication::focusWidget())
                focused->clearFocus();
            settle();
            if (ValueField* now = field(title)) {
                EXPECT_EQ(now->lineEdit()->text(), now->controller().text());
            }
            WorkspaceSettings::shared().setUseInches(false);
            settle();
            if (byButton) {
                ValueField* now = field(title);
                ASSERT_TRUE(now);
                EXPECT_EQ(now->lineEdit()->text(), QStringLiteral("3.00"));
            } else {
                EXPECT_EQ(doc->projectFile(false).encoded(), before);
            }
        }
    }
}

// The needle-position fields edit the needle command selected: a coordinate typed for one
// command never moves another, whether the next command is picked on the canvas (which takes
// the focus first, so the typing goes to the command it was typed for) or chosen from a list
// that leaves the focus in the field (the needle commands, the machine findings).
TEST_F(FieldTargetTest, ACoordinateTypedForOneNeedleCommandNeverMovesAnother)
{
    const QList<StitchPoint> raw{{0, 0, StitchCommand::stitch, 0}, {10, 2, StitchCommand::stitch, 0},
                                 {30, 2, StitchCommand::stitch, 0}, {40, 0, StitchCommand::stitch, 0}};
    for (const QString& title : {QStringLiteral("X"), QStringLiteral("Y")}) {
        for (bool byCanvas : {true, false}) {
            SCOPED_TRACE(title.toStdString() + (byCanvas ? " / canvas" : " / list"));
            QWidget* focused = QApplication::focusWidget();
            if (focused)
                focused->clearFocus();
            doc->edit([&](StitchDocument::Edit& starting) { starting.setShapes({}); }, startingContent);
            doc->setSelectedIDs({});
            doc->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(raw); }, startingContent);
            doc->regenerate();
            doc->setTool(EditorTool::nodes);
            doc->setInspectorTab(QStringLiteral("Design"));
            doc->setSelectedStitch(1);
            settle();
            ValueField* f = field(title);
            ASSERT_TRUE(f);
            const QString typed = otherValue(f);
            type(f->lineEdit(), typed);
            if (byCanvas) {
                DesignCanvas* canvas = window->findChild<DesignCanvas*>();
                QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->currentTransform().toView(Point2D{30, 2}).toPoint());
            } else {
                doc->setSelectedStitch(2);
            }
            settle();
            ASSERT_EQ(doc->selectedStitch(), std::optional<qsizetype>(2));
            if (QWidget* now = QApplication::focusWidget())
                now->clearFocus();
            settle();
            const StitchList& after = *doc->rawStitches();
            for (qsizetype i : {0, 2, 3})
                EXPECT_TRUE(after[i].x == raw[i].x && after[i].y == raw[i].y) << i;
            const double moved = title == QStringLiteral("X") ? after[1].x : after[1].y;
            const double was = title == QStringLiteral("X") ? raw[1].x : raw[1].y;
            EXPECT_DOUBLE_EQ(moved, byCanvas ? typed.toDouble() : was);
            if (ValueField* now = field(title)) {
                EXPECT_FALSE(now->controller().isEdited());
                EXPECT_EQ(now->lineEdit()->text(), ValueFieldController::format(title == QStringLiteral("X") ? after[2].x : after[2].y));
            }
        }
    }
}

// Leaving a tab while a field holds typing: the typing is written to the object it was typed
// for as the column goes, and the new column is built once, from the result, and keeps
// following the document.
TEST_F(FieldTargetTest, TypingWrittenAsTheTabChangesLeavesOneWorkingColumn)
{
    for (const QString& title : {QStringLiteral("X"), QStringLiteral("Width")}) {
        SCOPED_TRACE(title.toStdString());
        reset(QStringLiteral("Design"));
        ValueField* f = field(title);
        ASSERT_TRUE(f);
        const QString typed = otherValue(f);
        type(f->lineEdit(), typed);
        QAbstractButton* stitchTab = nullptr;
        for (QAbstractButton* button : inspector()->findChildren<QAbstractButton*>())
            if (button->accessibleName() == QStringLiteral("Stitch"))
                stitchTab = button;
        ASSERT_TRUE(stitchTab);
        QTest::mouseClick(stitchTab, Qt::LeftButton);
        settle();
        EXPECT_EQ(doc->inspectorTab(), QStringLiteral("Stitch"));
        EXPECT_NE(encoded(doc->shapes()[0]), encoded(a));
        // One column, and it follows the next selection.
        doc->setSelectedIDs({b.id});
        settle();
        QList<ValueField*> shown;
        for (ValueField* v : inspector()->findChildren<ValueField*>())
            if (v->property("fieldTitle").toString() == QStringLiteral("Maximum stitch"))
                shown << v;
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0]->lineEdit()->text(), shown[0]->controller().text());
        doc->setInspectorTab(QStringLiteral("Design"));
        settle();
        ValueField* back = field(title);
        ASSERT_TRUE(back);
        doc->setSelectedIDs({a.id});
        settle();
        EXPECT_EQ(back->lineEdit()->text(), typed);
    }
}

namespace {

// Saves every project to the next of its answers.
class AnsweringFilePanel : public DocumentFilePanel {
public:
    std::optional<QStringList> chooseFilesToOpen(const QString&, const QStringList&) override { return std::nullopt; }
    std::optional<QString> chooseSaveDestination(const QString&, const QString&, const QStringList&, const QString&) override
    {
        return destinations.isEmpty() ? std::nullopt : std::optional<QString>(destinations.takeFirst());
    }
    QStringList destinations;
};

} // namespace

// A save made while a value is being typed saves the value: by the shortcut (the focus stays
// in the field), by the toolbar button and by "Save Project As…" from the menu. The field keeps the
// focus, and the saved design is the one shown.
TEST_F(FieldTargetTest, ASaveWhileTypingKeepsTheTypedValue)
{
    auto panel = std::make_shared<AnsweringFilePanel>();
    app->store()->setFilePanel(panel);
    enum class Save { shortcut, toolbar, menuSaveAs };
    for (Save save : {Save::shortcut, Save::toolbar, Save::menuSaveAs}) {
        SCOPED_TRACE(int(save));
        reset(QStringLiteral("Design"));
        panel->destinations = {dir.filePath(QStringLiteral("saved-%1.corvelloproject").arg(int(save)))};
        ValueField* x = field(QStringLiteral("X"));
        ASSERT_TRUE(x);
        const QString typed = otherValue(x);
        type(x->lineEdit(), typed);
        switch (save) {
        case Save::shortcut:
            QTest::keyClick(x->lineEdit(), Qt::Key_S, Qt::ControlModifier);
            break;
        case Save::toolbar:
            for (QAction* action : window->findChildren<QAction*>())
                if (action->text() == QStringLiteral("Save") && action->toolTip() == QStringLiteral("Save editable project"))
                    action->trigger();
            break;
        case Save::menuSaveAs:
            for (QAction* action : window->findChildren<QAction*>())
                if (action->text().remove(u'&') == QStringLiteral("Save Project As…"))
                    action->trigger();
            break;
        }
        // The write runs beside the window; the design is clean once it has ended.
        ASSERT_TRUE(TestWaiting::runEventsUntil([&] { return !app->store()->isSaving(doc); }, TestWaiting::generousMS));
        settle();
        // Written, then saved: a value written after the save would leave the design changed.
        EXPECT_NE(encoded(doc->shapes()[0]), encoded(a)) << "the typed value was not written";
        EXPECT_FALSE(doc->isDirty()) << "the save did not run, or ran before the value was written";
        ValueField* now = field(QStringLiteral("X"));
        ASSERT_TRUE(now);
        EXPECT_EQ(now->lineEdit()->text(), typed);
        EXPECT_FALSE(now->controller().isEdited());
        EXPECT_TRUE(now->lineEdit()->hasFocus());
    }
}

} // namespace
