#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "AIRequests/AIRelayCalls.h"
#include "AIViews/AIAssistantView.h"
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
#include "ProductionWindows/BatchSizingView.h"
#include "ProductionWindows/ExportReview.h"
#include "ProductionWindows/ProductionWorkspaceView.h"
#include "ProductionWindows/SewOutEntryView.h"
#include "ProductionWindows/SharedLibraryView.h"
#include "SharedViews/SheetFit.h"
#include "Workspace/CommandPaletteView.h"
#include "Workspace/ProjectLibraryView.h"
#include "Workspace/ProjectVersionsView.h"
#include "Workspace/WorkspaceWindow.h"

// The most common small laptop screen: the window fills it, less a title bar and a panel.
namespace {

constexpr QSize smallScreen(1366, 768);
constexpr QSize smallWindow(1366, 768 - 60);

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

struct SheetCase {
    const char* name;
    std::function<QDialog*(VantorStore*, StitchDocument*, QWidget*)> make;
};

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
        {"ProjectVersions", [](VantorStore* s, StitchDocument* d, QWidget* h) -> QDialog* { return new ProjectVersionsView(d, s, h); }},
        {"ProjectLibrary", [](VantorStore* s, StitchDocument*, QWidget* h) -> QDialog* { return new ProjectLibraryView(s, h); }},
        {"CommandPalette", [](VantorStore* s, StitchDocument* d, QWidget* h) -> QDialog* { return new CommandPaletteView(s, d, {}, h); }},
        {"SharedLibrary", [](VantorStore* s, StitchDocument* d, QWidget* h) -> QDialog* { return new SharedLibraryView(d, s, h); }},
        {"ExportReview", [](VantorStore* s, StitchDocument* d, QWidget* h) -> QDialog* { return new ExportReview(d, s, h); }},
        {"ProductionWorkspace", [](VantorStore*, StitchDocument* d, QWidget* h) -> QDialog* { return new ProductionWorkspaceView(d, h); }},
        {"SewOutEntry", [](VantorStore*, StitchDocument*, QWidget* h) -> QDialog* { return new SewOutEntryView(ProductionJob{}, nullptr, h); }},
        {"BatchExport", [](VantorStore* s, StitchDocument*, QWidget* h) -> QDialog* { return new BatchProductionExportView(s, nullptr, h); }},
        {"BatchSizing", [](VantorStore* s, StitchDocument*, QWidget* h) -> QDialog* { return new BatchSizingView(s, h); }},
        {"BezierOutlineEditor",
         [](VantorStore*, StitchDocument* d, QWidget* h) -> QDialog* {
             d->setSelectedIDs({d->shapes().last().id});
             return BezierOutlineEditor::make(d, h);
         }},
        {"SatinColumnEditor",
         [](VantorStore*, StitchDocument* d, QWidget* h) -> QDialog* { return new SatinColumnEditor(d, d->shapes().first(), h); }},
        {"NeedleCommandEditor", [](VantorStore*, StitchDocument* d, QWidget* h) -> QDialog* { return new StitchCommandEditor(d, h); }},
        {"Lettering", [](VantorStore*, StitchDocument* d, QWidget* h) -> QDialog* { return new LetteringToolsView(d, h); }},
        {"PatchBuilder", [](VantorStore*, StitchDocument*, QWidget* h) -> QDialog* { return new PatchBuilderView({}, {}, h); }},
        {"DensityMap", [](VantorStore*, StitchDocument*, QWidget* h) -> QDialog* { return new DensityMapSheet(oneCellReport(), Bounds2D{0, 0, 4, 4}, 16, 8, h); }},
        {"AIAssistant", [](VantorStore* s, StitchDocument* d, QWidget* h) -> QDialog* { return new AIAssistantView(d, s, AIRelayCalls{}, h); }},
        {"Creation", [](VantorStore* s, StitchDocument*, QWidget* h) -> QDialog* { return new CreationSheet(s, AIRelayCalls{}, nullptr, h); }},
    };
    return all;
}

class SmallScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QSettings().clear();
        app = std::make_unique<CorvelloApp>(dir.path());
        window = app->launch();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->resize(smallWindow);
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        app.reset();
        QSettings().clear();
    }

    QTemporaryDir dir;
    std::unique_ptr<CorvelloApp> app;
    WorkspaceWindow* window = nullptr;
};

} // namespace

TEST_F(SmallScreen, TheMainWindowFitsALaptopScreen)
{
    const QSize minimum = window->minimumSizeHint().expandedTo(window->minimumSize());
    EXPECT_LE(minimum.width(), smallWindow.width());
    EXPECT_LE(minimum.height(), smallWindow.height());
    EXPECT_EQ(window->size(), smallWindow);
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
}

TEST_F(SmallScreen, EverySheetFitsItsWindowWithItsFooterInView)
{
    StitchDocument* document = app->store()->documents().first();
    ASSERT_FALSE(document->shapes().isEmpty());
    const QSize room = SheetFit::room(window);
    ASSERT_LE(room.height(), smallScreen.height());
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
        const QStringList found = clipped(sheet.get());
        EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
        if (const QByteArray dir = qgetenv("CORVELLO_GRAB_DIR"); !dir.isEmpty())
            sheet->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/small-%1.png").arg(QLatin1String(c.name)));
        sheet->close();
    }
    if (const QByteArray dir = qgetenv("CORVELLO_GRAB_DIR"); !dir.isEmpty())
        window->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/small-window.png"));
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
