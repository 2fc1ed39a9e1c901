#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>

#include "AIRequests/AIRelayCalls.h"
#include "AIRequests/VantorAccountError.h"
#include "AIViews/AIAssistantView.h"
#include "AIViews/CreationFormPanel.h"
#include "AIViews/CreationResultsPanel.h"
#include "AIViews/CreationSheet.h"
#include "App/VantorStore.h"
#include "Application/CorvelloApp.h"
#include "Document/StitchDocument.h"
#include "Editors/BezierOutlineEditor.h"
#include "Editors/LetteringToolsView.h"
#include "Editors/PatchBuilderView.h"
#include "Editors/SatinColumnEditor.h"
#include "Editors/StitchCommandEditor.h"
#include "Inspector/DensityMapSheet.h"
#include "ProductionWindows/BatchProductionExportView.h"
#include "ProductionWindows/BatchSizingController.h"
#include "Workspace/WorkspaceController.h"
#include "ProductionWindows/BatchSizingView.h"
#include "ProductionWindows/ExportCorrectionBox.h"
#include "ProductionWindows/ExportReview.h"
#include "ProductionWindows/ProductionWorkspaceView.h"
#include "ProductionWindows/SewOutEntryView.h"
#include "ProductionWindows/SharedLibraryView.h"
#include "SharedViews/SheetFit.h"
#include "Support/LaunchedWindow.h"
#include "Support/ShownSheet.h"
#include "Support/TextScales.h"
#include "Support/ThemeGrabs.h"
#include "Support/Waiting.h"
#include "Workspace/CanvasController.h"
#include "Workspace/CommandPaletteView.h"
#include "Workspace/DesignCanvas.h"
#include "Workspace/EditorArea.h"
#include "Workspace/ProjectLibraryView.h"
#include "Workspace/ProjectVersionsView.h"
#include "Workspace/WorkspaceWindow.h"

namespace {

using TextScales::Scale;
using TextScales::scales;
using TextScales::smallWindow;

bool insideScrollingContent(const QWidget* widget, const QWidget* sheet)
{
    for (const QWidget* w = widget->parentWidget(); w && w != sheet; w = w->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(w))
            return true;
    return false;
}

// Every visible widget outside scrolling content lies inside the sheet; the default button
// (the sheet's primary action) is in view without scrolling.
QStringList clipped(QDialog* sheet)
{
    QStringList found;
    const QRect area = sheet->rect();
    for (QWidget* w : sheet->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(sheet) || w->size().isEmpty() || insideScrollingContent(w, sheet))
            continue;
        const QRect r(w->mapTo(sheet, QPoint(0, 0)), w->size());
        if (!area.contains(r)) {
            QString text;
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                text = b->text();
            else if (auto* l = qobject_cast<QLabel*>(w))
                text = l->text().left(40);
            found << QStringLiteral("%1 \"%2\" at %3,%4 %5×%6")
                         .arg(QString::fromLatin1(w->metaObject()->className()), text)
                         .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        }
    }
    for (QPushButton* b : sheet->findChildren<QPushButton*>())
        if (b->isDefault() && b->isVisibleTo(sheet) && b->visibleRegion().isEmpty())
            found << QStringLiteral("default button \"%1\" is scrolled out of view").arg(b->text());
    return found;
}

// A word-wrapped label outside scrolling content shows every line it needs.
QStringList squeezed(QDialog* sheet)
{
    QStringList found;
    for (QLabel* l : sheet->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(sheet) || !l->wordWrap() || l->text().isEmpty() || insideScrollingContent(l, sheet)
            || l->sizePolicy().verticalPolicy() == QSizePolicy::Ignored)
            continue;
        const int needed = l->heightForWidth(l->width());
        if (l->height() < needed)
            found << QStringLiteral("\"%1\" is %2 high and needs %3").arg(l->text().left(40)).arg(l->height()).arg(needed);
    }
    return found;
}

// `widget` is shown and lies whole in the sheet's visible area: inside the sheet and inside
// every scroll area's viewport on the way there.
QString outOfView(QWidget* widget, QDialog* sheet)
{
    const QString name = QString::fromLatin1(widget->metaObject()->className());
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(widget))
        text = b->text();
    else if (auto* l = qobject_cast<QLabel*>(widget))
        text = l->text().left(40);
    if (!widget->isVisibleTo(sheet))
        return QStringLiteral("%1 \"%2\" is hidden").arg(name, text);
    const QRect r(widget->mapTo(sheet, QPoint(0, 0)), widget->size());
    QRect seen = r;
    for (QWidget* w = widget->parentWidget(); w && w != sheet; w = w->parentWidget())
        seen &= QRect(w->mapTo(sheet, QPoint(0, 0)), w->size());
    seen &= sheet->rect();
    if (seen != r)
        return QStringLiteral("%1 \"%2\" at %3,%4 %5×%6 shows only %7,%8 %9×%10")
            .arg(name, text)
            .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
            .arg(seen.x()).arg(seen.y()).arg(seen.width()).arg(seen.height());
    return {};
}

struct SheetCase {
    const char* name;
    std::function<QDialog*(VantorStore*, StitchDocument*, QWidget*)> make;
    // The footer's buttons and the line that says why the primary action is disabled: in
    // view at any size the sheet can take.
    std::function<QList<QWidget*>(QDialog*)> inView = [](QDialog*) { return QList<QWidget*>(); };
};

template <typename... W>
QList<QWidget*> widgets(W*... w)
{
    return {static_cast<QWidget*>(w)...};
}

template <typename Sheet>
Sheet* as(QDialog* sheet)
{
    return static_cast<Sheet*>(sheet);
}

StitchDensityReport oneCellReport()
{
    StitchDensityReport r;
    r.cells = {{1, 1, 20, 4}};
    r.cellCount = 1;
    r.peakPenetrations = 20;
    r.peakThreadMM = 4;
    return r;
}

const QList<SheetCase>& sheets()
{
    static const QList<SheetCase> all{
        {"ProjectVersions", [](VantorStore* s, StitchDocument* d, QWidget* h) -> QDialog* { return new ProjectVersionsView(d, s, h); },
         [](QDialog* d) -> QList<QWidget*> { return widgets(as<ProjectVersionsView>(d)->saveButton()); }},
        {"ProjectLibrary", [](VantorStore* s, StitchDocument*, QWidget* h) -> QDialog* { return new ProjectLibraryView(s, h); }},
        {"CommandPalette", [](VantorStore* s, StitchDocument* d, QWidget* h) -> QDialog* { return new CommandPaletteView(s, d, {}, h); }},
        {"SharedLibrary", [](VantorStore* s, StitchDocument* d, QWidget* h) -> QDialog* { return new SharedLibraryView(d, s, h); }},
        {"ExportReview", [](VantorStore* s, StitchDocument* d, QWidget* h) -> QDialog* { return new ExportReview(d, s, h); },
         [](QDialog* d) -> QList<QWidget*> {
             auto* v = as<ExportReview>(d);
             // The acknowledgement shows once the background review has found warnings; the
             // footer check above holds it whenever it does.
             return widgets(v->cancelButton(), v->exportButton());
         }},
        {"ProductionWorkspace", [](VantorStore*, StitchDocument* d, QWidget* h) -> QDialog* { return new ProductionWorkspaceView(d, h); },
         [](QDialog* d) -> QList<QWidget*> {
             auto* v = as<ProductionWorkspaceView>(d);
             return widgets(v->saveButton(), v->cancelButton(), v->footer());
         }},
        {"SewOutEntry", [](VantorStore*, StitchDocument*, QWidget* h) -> QDialog* { return new SewOutEntryView(ProductionJob{}, nullptr, h); },
         [](QDialog* d) -> QList<QWidget*> { return widgets(as<SewOutEntryView>(d)->addButton(), as<SewOutEntryView>(d)->cancelButton()); }},
        {"BatchExport", [](VantorStore* s, StitchDocument*, QWidget* h) -> QDialog* { return new BatchProductionExportView(s, nullptr, h); },
         [](QDialog* d) -> QList<QWidget*> {
             auto* v = as<BatchProductionExportView>(d);
             return widgets(v->exportButton(), v->cancelButton());
         }},
        {"BatchSizing", [](VantorStore* s, StitchDocument*, QWidget* h) -> QDialog* { return new BatchSizingView(s, h); },
         [](QDialog* d) -> QList<QWidget*> { return widgets(as<BatchSizingView>(d)->applyButton(), as<BatchSizingView>(d)->cancelButton()); }},
        {"BezierOutlineEditor",
         [](VantorStore*, StitchDocument* d, QWidget* h) -> QDialog* {
             d->setSelectedIDs({d->shapes().last().id});
             return BezierOutlineEditor::make(d, h);
         },
         [](QDialog* d) -> QList<QWidget*> { return widgets(as<BezierOutlineEditor>(d)->applyButton(), as<BezierOutlineEditor>(d)->message()); }},
        {"SatinColumnEditor",
         [](VantorStore*, StitchDocument* d, QWidget* h) -> QDialog* { return new SatinColumnEditor(d, d->shapes().first(), h); },
         [](QDialog* d) -> QList<QWidget*> { return widgets(as<SatinColumnEditor>(d)->applyButton(), as<SatinColumnEditor>(d)->statusLabel()); }},
        {"NeedleCommandEditor", [](VantorStore*, StitchDocument* d, QWidget* h) -> QDialog* { return new StitchCommandEditor(d, h); },
         [](QDialog* d) -> QList<QWidget*> { return widgets(as<StitchCommandEditor>(d)->doneButton()); }},
        {"Lettering", [](VantorStore*, StitchDocument* d, QWidget* h) -> QDialog* { return new LetteringToolsView(d, h); },
         [](QDialog* d) -> QList<QWidget*> { return widgets(as<LetteringToolsView>(d)->commitButton()); }},
        {"PatchBuilder", [](VantorStore*, StitchDocument*, QWidget* h) -> QDialog* { return new PatchBuilderView({}, {}, h); },
         [](QDialog* d) -> QList<QWidget*> { return widgets(as<PatchBuilderView>(d)->createButton(), as<PatchBuilderView>(d)->footerLabel()); }},
        {"DensityMap", [](VantorStore*, StitchDocument*, QWidget* h) -> QDialog* { return new DensityMapSheet(oneCellReport(), Bounds2D{0, 0, 4, 4}, 16, 8, h); }},
        {"AIAssistant", [](VantorStore* s, StitchDocument* d, QWidget* h) -> QDialog* { return new AIAssistantView(d, s, AIRelayCalls{}, h); },
         [](QDialog* d) -> QList<QWidget*> { return widgets(as<AIAssistantView>(d)->runButton(), as<AIAssistantView>(d)->doneButton()); }},
        {"Creation", [](VantorStore* s, StitchDocument*, QWidget* h) -> QDialog* { return new CreationSheet(s, AIRelayCalls{}, nullptr, h); },
         [](QDialog* d) -> QList<QWidget*> {
             // An empty subject: the generate button is disabled and says why.
             auto* v = as<CreationSheet>(d);
             return widgets(v->doneButton(), v->form()->generateButton(), v->form()->validationLabel());
         }},
    };
    return all;
}

class SmallScreen : public LaunchedWindow {
protected:
    void SetUp() override
    {
        LaunchedWindow::SetUp();
        if (HasFatalFailure())
            return;
        window->resize(smallWindow);
        QCoreApplication::processEvents();
    }

    // Pictures of the small window, named apart from the full-size window's.
    void grab(QWidget* widget, const QString& name) { grabInBothThemes(app->store(), widget, QStringLiteral("small-") + name); }
};

TEST_F(SmallScreen, TheMainWindowFitsALaptopScreen)
{
    for (const Scale& scale : scales) {
        SCOPED_TRACE(scale.name);
        const QSize room = scale.window();
        window->resize(room);
        QCoreApplication::processEvents();
        const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize());
        EXPECT_LE(minimum.width(), room.width());
        EXPECT_LE(minimum.height(), room.height());
        EXPECT_EQ(window->size(), room);
        // Nothing in the window is pushed past its edge.
        QStringList outside;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(window) || w->isWindow() || insideScrollingContent(w, window))
                continue;
            const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
            if (!window->rect().contains(r))
                outside << QString::fromLatin1(w->metaObject()->className());
        }
        EXPECT_TRUE(outside.isEmpty()) << outside.join(QLatin1String(", ")).toStdString();
        grab(window, QStringLiteral("window-%1").arg(QLatin1String(scale.name)));
    }
}

// A new design's card ("Create something worth stitching") and the canvas's tool hint, on the
// laptop's screen at every text size: the card lies clear of the hint and of the zoom bar.
TEST_F(SmallScreen, TheEmptyDesignsCardKeepsClearOfTheCanvasHint)
{
    app->store()->newDocument();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->document() && window->document()->shapes().isEmpty(); }, TestWaiting::generousMS));
    DesignCanvas* canvas = window->editorArea()->canvas();
    const auto frameOf = [canvas](const QString& text) -> QWidget* {
        for (QLabel* l : canvas->findChildren<QLabel*>())
            if (l->text() == text)
                return l->parentWidget();
        return nullptr;
    };
    QWidget* card = nullptr;
    QWidget* hint = nullptr;
    QWidget* zoomBar = nullptr;
    for (const Scale& scale : scales) {
        SCOPED_TRACE(scale.name);
        window->resize(scale.window());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                card = frameOf(QStringLiteral("Create something worth stitching"));
                hint = frameOf(CanvasController::hint(EditorTool::select));
                zoomBar = frameOf(CanvasController::zoomLabel(1.0));
                return card && hint && zoomBar && card->isVisible();
            },
            TestWaiting::generousMS));
        QCoreApplication::processEvents();
        // The hint and the zoom bar show where they lie clear of the card; where the canvas is
        // too short for that, they give way to it.
        for (QWidget* below : {hint, zoomBar}) {
            if (below->isVisible()) {
                EXPECT_FALSE(card->geometry().intersects(below->geometry()))
                    << "card at y " << card->geometry().y() << "–" << card->geometry().bottom() << ", below it from y " << below->geometry().y();
            }
        }
        EXPECT_GE(card->geometry().top(), 0);
        if (scale.factor == 1.0) {
            EXPECT_TRUE(hint->isVisible() && zoomBar->isVisible()) << "the full window has room for all";
        }
        grab(window, QStringLiteral("empty-design-%1").arg(QLatin1String(scale.name)));
    }
}

TEST_F(SmallScreen, EverySheetFitsItsWindowWithItsFooterInView)
{
    StitchDocument* document = app->store()->documents().first();
    ASSERT_FALSE(document->shapes().isEmpty());
    for (const Scale& scale : scales) {
        SCOPED_TRACE(scale.name);
        window->resize(scale.window());
        QCoreApplication::processEvents();
        const QSize room = SheetFit::room(window);
        ASSERT_LE(room.height(), scale.screen().height());
        for (const SheetCase& c : sheets()) {
            SCOPED_TRACE(c.name);
            std::unique_ptr<QDialog> sheet(c.make(app->store(), document, window));
            ASSERT_NE(sheet, nullptr);
            SheetFit::fitToHost(sheet.get(), window);
            sheet->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
            QCoreApplication::processEvents();
            EXPECT_LE(sheet->width(), room.width());
            EXPECT_LE(sheet->height(), room.height());
            grab(sheet.get(), QStringLiteral("%1-%2").arg(QLatin1String(c.name), QLatin1String(scale.name)));
            // As shown, and shrunk as far as the sheet lets itself be.
            for (const QSize size : {sheet->size(), sheet->minimumSize()}) {
                SCOPED_TRACE(QStringLiteral("%1×%2").arg(size.width()).arg(size.height()).toStdString());
                sheet->resize(size);
                QCoreApplication::processEvents();
                QStringList found = clipped(sheet.get()) + squeezed(sheet.get());
                for (QWidget* w : c.inView(sheet.get()))
                    if (const QString out = outOfView(w, sheet.get()); !out.isEmpty())
                        found << out;
                EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
            }
            sheet->close();
        }
    }
}

TEST(SheetFit, KeepsTheDesignedSizeWhereItFitsAndShrinksWhereItDoesNot)
{
    QWidget large;
    large.resize(1440, 920);
    QWidget small;
    small.resize(smallWindow);
    for (QWidget* host : {&large, &small}) {
        QDialog sheet(host);
        sheet.setFixedSize(980, 745);
        SheetFit::fitToHost(&sheet, host);
        const QSize room = SheetFit::room(host);
        if (room.height() >= 745) {
            EXPECT_EQ(sheet.size(), QSize(980, 745));
        } else {
            EXPECT_EQ(sheet.height(), room.height());
            EXPECT_EQ(sheet.maximumSize(), QSize(980, 745));
        }
    }
}

// A sheet whose layout needs more height than the room: what lies between its header and its
// footer scrolls; the header, the footer and the dividers that close them stay where they were.
TEST(SheetFit, ScrollsTheBodyOfASheetTallerThanItsRoom)
{
    QWidget host;
    host.resize(scales[2].window());
    QDialog sheet(&host);
    sheet.setFixedSize(850, 675);
    auto* column = new QVBoxLayout(&sheet);
    auto* header = new QLabel(QStringLiteral("Header"), &sheet);
    column->addWidget(header);
    auto* top = new QFrame(&sheet);
    top->setFrameShape(QFrame::HLine);
    column->addWidget(top);
    auto* body = new QWidget(&sheet);
    body->setMinimumHeight(600);
    column->addWidget(body, 1);
    auto* bottom = new QFrame(&sheet);
    bottom->setFrameShape(QFrame::HLine);
    column->addWidget(bottom);
    auto* footer = new QHBoxLayout;
    auto* create = new QPushButton(QStringLiteral("Create"), &sheet);
    create->setDefault(true);
    footer->addWidget(create);
    column->addLayout(footer);

    SheetFit::fitToHost(&sheet, &host);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_LE(sheet.height(), SheetFit::room(&host).height());
    for (QWidget* outside : widgets(header, top, bottom, create))
        EXPECT_FALSE(insideScrollingContent(outside, &sheet)) << outside->metaObject()->className();
    EXPECT_TRUE(insideScrollingContent(body, &sheet));
    EXPECT_EQ(body->height(), 600);
    EXPECT_EQ(clipped(&sheet), QStringList());
}

TEST(SheetFit, NeverLargerThanTheScreenEvenOverAHostThatIs)
{
    // A host taller than its screen (its frame not yet known when it was sized): the sheet
    // over it still fits the screen's available area.
    QWidget host;
    const QRect available = host.screen()->availableGeometry();
    host.resize(available.width(), available.height() + 40);
    QDialog sheet(&host);
    sheet.setFixedSize(980, available.height() + 30);
    SheetFit::fitToHost(&sheet, &host);
    EXPECT_LE(sheet.height(), available.height());
    EXPECT_LE(SheetFit::room(&host).height(), available.height());
}

namespace small_screen_messages {

// A sheet, opened as the window opens it (with the application's relay session, which has no
// relay to reach here), and its main action driven into its error state. `provoke` returns
// the line that says what went wrong once it shows, or null when it never does.
struct MessageCase {
    const char* sheet;
    std::function<void(WorkspaceWindow*)> open;
    std::function<QWidget*(QDialog*)> provoke;
    // What the line says, where the test knows it: the AI views have no relay or token source
    // here, so they say that AI is not set up (there is no sign-in to renew).
    QString says = {};
};

// The text of a message line: its label's, or its labels' together.
QString lineText(QWidget* line)
{
    if (auto* label = qobject_cast<QLabel*>(line))
        return label->text();
    QStringList texts;
    for (QLabel* label : line->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts.join(QLatin1Char(' '));
}

QWidget* whenShown(QWidget* line)
{
    return QTest::qWaitFor([line] { return line->isVisible(); }, 10000) ? line : nullptr;
}

const QList<MessageCase>& messageCases()
{
    static const QList<MessageCase> all{
        {"AIAssistant", [](WorkspaceWindow* w) { w->controller()->setShowAI(true); },
         [](QDialog* d) -> QWidget* {
             auto* v = qobject_cast<AIAssistantView*>(d);
             auto* prompt = v->findChild<QPlainTextEdit*>(QStringLiteral("ai-prompt"));
             prompt->setPlainText(QStringLiteral("Make the outline satin, 3 mm wide"));
             if (!QTest::qWaitFor([v] { return v->runButton()->isEnabled(); }, 20000))
                 return nullptr;
             QTest::mouseClick(v->runButton(), Qt::LeftButton);
             return whenShown(v->errorLine());
         },
         VantorAccountError::text(VantorAccountError::Case::notSetUp)},
        {"Creation", [](WorkspaceWindow* w) { w->controller()->setShowCreation(true); },
         [](QDialog* d) -> QWidget* {
             auto* v = qobject_cast<CreationSheet*>(d);
             v->form()->subjectEditor()->setPlainText(QStringLiteral("A fox head badge"));
             QTest::mouseClick(v->form()->generateButton(), Qt::LeftButton);
             return whenShown(v->results()->errorLabel());
         },
         VantorAccountError::text(VantorAccountError::Case::notSetUp)},
        // A design chosen and a size that takes it past the coordinate range.
        {"BatchSizing", [](WorkspaceWindow* w) { w->controller()->setShowBatchSizing(true); },
         [](QDialog* d) -> QWidget* {
             auto* v = qobject_cast<BatchSizingView*>(d);
             if (v->designBoxes().isEmpty())
                 return nullptr;
             if (!v->designBoxes().first()->isChecked())
                 v->designBoxes().first()->click();
             v->controller()->setWidthInches(1.0e7);
             v->controller()->setTargetHeight(1.0e7);
             return whenShown(v->refusalNote());
         }},
    };
    return all;
}

} // namespace small_screen_messages

TEST_F(SmallScreen, AMessageAnActionPutsIntoASheetIsScrolledIntoView)
{
    using namespace small_screen_messages;
    for (const MessageCase& m : messageCases()) {
        // As the sheet opens on the small screen, and shrunk as far as it lets itself be.
        for (const bool smallest : {false, true}) {
            SCOPED_TRACE(std::string(m.sheet) + (smallest ? ", smallest" : ", as shown"));
            m.open(window);
            QDialog* sheet = shownSheet(window);
            ASSERT_NE(sheet, nullptr) << "the sheet did not open";
            ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
            EXPECT_LE(sheet->height(), SheetFit::room(window).height());
            if (smallest)
                sheet->resize(sheet->minimumSize());
            QCoreApplication::processEvents();
            QWidget* line = m.provoke(sheet);
            ASSERT_NE(line, nullptr) << "the error line never showed";
            // The scroll happens once the layout has placed the new line.
            (void)QTest::qWaitFor([&] { return outOfView(line, sheet).isEmpty(); }, TestWaiting::generousMS);
            EXPECT_EQ(outOfView(line, sheet), QString());
            if (!m.says.isEmpty()) {
                EXPECT_EQ(lineText(line), m.says);
            }
            if (!smallest)
                grab(sheet, QStringLiteral("%1-message").arg(QLatin1String(m.sheet)));
            // Closed, and its presentation flag lowered, before the next opening raises it.
            QPointer<QDialog> closing(sheet);
            sheet->reject();
            ASSERT_TRUE(QTest::qWaitFor([&closing] { return closing.isNull(); }, TestWaiting::generousMS));
            ASSERT_TRUE(TestWaiting::finishBackgroundWork()); // the flag lowered on a later turn
        }
    }
}

// "Auto-correct issues" puts its proposal below the findings: it is scrolled into view with its
// "Apply corrections", on a laptop screen and on a full HD one.
TEST_F(SmallScreen, TheAutoCorrectionProposalIsScrolledIntoView)
{
    StitchDocument* document = window->document();
    ASSERT_TRUE(document);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !document->isGenerating() && !document->stitches().isEmpty(); },
                                TestWaiting::generousMS));
    for (const QSize size : {smallWindow, QSize(1920, 1080 - 60)}) {
        SCOPED_TRACE(QStringLiteral("%1×%2").arg(size.width()).arg(size.height()).toStdString());
        window->resize(size);
        QCoreApplication::processEvents();
        document->setShowExportReview(true);
        auto* sheet = qobject_cast<ExportReview*>(shownSheet(window));
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->controller()->reviewing(); }, TestWaiting::generousMS));
        ExportCorrectionBox* box = sheet->correctionBox();
        QTest::mouseClick(box->startButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->proposalPanel()->isVisible(); }, TestWaiting::generousMS));
        // The scroll happens once the layout has placed the proposal: on a loaded machine that
        // may take more than a few turns of the event loop.
        (void)QTest::qWaitFor([&] { return outOfView(box->proposalPanel(), sheet).isEmpty(); }, TestWaiting::generousMS);
        EXPECT_EQ(outOfView(box->proposalPanel(), sheet), QString());
        if (box->applyButton()->isVisibleTo(sheet)) {
            EXPECT_EQ(outOfView(box->applyButton(), sheet), QString());
        }
        grab(sheet, QStringLiteral("ExportReview-proposal-%1").arg(size.width()));
        QPointer<QDialog> closing(sheet);
        sheet->reject();
        ASSERT_TRUE(QTest::qWaitFor([&closing] { return closing.isNull(); }, TestWaiting::generousMS));
        ASSERT_TRUE(TestWaiting::finishBackgroundWork()); // the flag lowered on a later turn
    }
}

// A search that matches no command says so where the list was; clearing it brings the list back.
TEST_F(SmallScreen, TheCommandPaletteSaysWhenNothingMatches)
{
    app->store()->setShowCommandPalette(true);
    auto* palette = qobject_cast<CommandPaletteView*>(shownSheet(window));
    ASSERT_NE(palette, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(palette));
    EXPECT_TRUE(palette->list()->isVisible());
    EXPECT_FALSE(palette->noMatchLabel()->isVisible());
    QTest::keyClicks(palette->searchField(), QStringLiteral("zqx"));
    EXPECT_EQ(palette->list()->count(), 0);
    EXPECT_FALSE(palette->list()->isVisible());
    ASSERT_TRUE(palette->noMatchLabel()->isVisible());
    EXPECT_EQ(palette->noMatchLabel()->text(),
              QStringLiteral("No command matches \u201Czqx\u201D. Try another word, or clear the search to see every command."));
    EXPECT_EQ(outOfView(palette->noMatchLabel(), palette), QString());
    grab(palette, QStringLiteral("CommandPalette-nothing"));
    palette->searchField()->clear();
    EXPECT_TRUE(palette->list()->isVisible());
    EXPECT_GT(palette->list()->count(), 0);
    EXPECT_FALSE(palette->noMatchLabel()->isVisible());
    palette->reject();
}

// The creation sheet's starter chips wrap onto further lines: every one shows whole, without a
// horizontal wheel.
TEST_F(SmallScreen, EveryStarterChipOfTheCreationSheetShows)
{
    for (const QSize size : {smallWindow, QSize(1920, 1080 - 60)}) {
        SCOPED_TRACE(QStringLiteral("%1×%2").arg(size.width()).arg(size.height()).toStdString());
        window->resize(size);
        QCoreApplication::processEvents();
        window->controller()->setShowCreation(true);
        auto* sheet = qobject_cast<CreationSheet*>(shownSheet(window));
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        QCoreApplication::processEvents();
        const QList<QPushButton*> chips = sheet->form()->starterButtons();
        ASSERT_GE(chips.size(), 4);
        for (QPushButton* chip : chips)
            EXPECT_EQ(outOfView(chip, sheet), QString());
        // Side by side while they fit, in reading order.
        for (qsizetype i = 1; i < chips.size(); ++i) {
            const QPoint before = chips[i - 1]->mapTo(sheet, QPoint(0, 0));
            const QPoint at = chips[i]->mapTo(sheet, QPoint(0, 0));
            EXPECT_TRUE(at.y() > before.y() || (at.y() == before.y() && at.x() > before.x()));
        }
        grab(sheet, QStringLiteral("Creation-chips-%1").arg(size.width()));
        QPointer<QDialog> closing(sheet);
        sheet->reject();
        ASSERT_TRUE(QTest::qWaitFor([&closing] { return closing.isNull(); }, TestWaiting::generousMS));
        ASSERT_TRUE(TestWaiting::finishBackgroundWork()); // the flag lowered on a later turn
    }
}

} // namespace
