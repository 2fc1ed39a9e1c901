#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <functional>
#include <iostream>

#include "AIRequests/AIRelayCalls.h"
#include "App/VantorStore.h"
#include "Application/CorvelloApp.h"
#include "Application/SettingsWindow.h"
#include "Document/StitchDocument.h"
#include "Editors/LayoutToolsController.h"
#include "Editors/LayoutToolsView.h"
#include "Editors/SatinColumnEditor.h"
#include "Inspector/DensityMapSheet.h"
#include "Inspector/InspectorController.h"
#include "Production/SharedLibrary.h"
#include "ProductionWindows/SewOutEntryView.h"
#include "SharedViews/SheetPresenter.h"
#include "SharedViews/SheetQuestion.h"
#include "Support/AnnouncedStops.h"
#include "Support/CaseNames.h"
#include "Support/LaunchedWindow.h"
#include "Support/ShownSheet.h"
#include "Support/SmallDensityReport.h"
#include "Support/TextScales.h"
#include "Support/Waiting.h"
#include "Workspace/WorkspaceController.h"
#include "Workspace/WorkspaceWindow.h"

// Wherever Tab or Shift+Tab stops, the user sees the control and that it holds the keys: walked
// round every panel of the main window (with each inspector tab), every sheet, the settings'
// panes and the alerts, on a laptop's screen at 100, 125 and 150 % text, in the light and the
// dark theme, every stop lies whole in the visible part of its window (or fills what it is
// seen through), looks different at its edge with the focus than without it, is a control
// that does something with keys, and tells a screen reader what it is (a name of its own in a
// role that fits it, the names the windows give their controls word for word).
namespace focus_walk_tests {
namespace {

using TextScales::Scale;

StitchDocument* doc(WorkspaceWindow* w) { return w->controller()->document(); }

// The sheet shown over `parent`, once what it started in the background has ended.
QDialog* shownDialog(QWidget* parent)
{
    QDialog* sheet = shownSheet(parent);
    (void)TestWaiting::finishBackgroundWork();
    return sheet;
}

// Shows a sheet made here as the window shows its sheets: fitted to it, window-modal.
QDialog* presented(QDialog* sheet, WorkspaceWindow* w)
{
    SheetPresenter::present(sheet, w);
    return shownDialog(w);
}

QWidget* settingsWindow()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* settings = qobject_cast<SettingsWindow*>(top); settings && settings->isVisible())
            return settings;
    return nullptr;
}

QWidget* question(WorkspaceWindow* w, const QStringList& buttons)
{
    const Alert alert{QStringLiteral("Apply satin column changes to \u201CBar\u201D?"),
                      QStringLiteral("The placed rungs are not yet applied to the shape."), buttons};
    return SheetQuestion::ask(w, QStringLiteral("Tavolin Vantor"), alert, [](int) {});
}

struct Window {
    QString name;
    // Shows the window, panel, sheet or alert over `window` and returns the window to walk;
    // `folder` is the test's own.
    std::function<QWidget*(CorvelloApp&, WorkspaceWindow*, const QString& folder)> open;
    // Names, word for word, that stops of the window are announced by.
    QStringList names = {};
};

QList<Window> windows()
{
    QList<Window> all;
    // Each inspector tab with nothing selected and with an object selected.
    for (const bool selected : {false, true})
        for (const InspectorController::TabInfo& tab : InspectorController::tabs())
            all.append({QStringLiteral("MainWindow, %1 tab%2").arg(tab.title, selected ? QStringLiteral(", an object selected") : QString()),
                        [title = tab.title, selected](CorvelloApp&, WorkspaceWindow* w, const QString&) -> QWidget* {
                            doc(w)->setSelectedIDs(selected ? QSet<QUuid>{doc(w)->shapes().first().id} : QSet<QUuid>{});
                            doc(w)->setInspectorTab(title);
                            (void)TestWaiting::finishBackgroundWork();
                            return w;
                        }});
    // The layout tab's folded sections open.
    all.append({QStringLiteral("MainWindow, Layout tab, its sections open"), [](CorvelloApp&, WorkspaceWindow* w, const QString&) -> QWidget* {
                    doc(w)->setSelectedIDs({doc(w)->shapes().first().id});
                    doc(w)->setInspectorTab(QStringLiteral("Layout"));
                    (void)TestWaiting::finishBackgroundWork();
                    auto* layout = w->findChild<LayoutToolsView*>();
                    if (!layout)
                        return nullptr;
                    layout->controller()->setRepeatsExpanded(true);
                    layout->controller()->setPrimitiveExpanded(true);
                    (void)TestWaiting::finishBackgroundWork();
                    return w;
                }});
    const auto sheet = [&all](const char* name, std::function<void(CorvelloApp&, WorkspaceWindow*)> raise) {
        all.append({QLatin1String(name), [raise](CorvelloApp& a, WorkspaceWindow* w, const QString&) -> QWidget* {
                        raise(a, w);
                        return shownDialog(w);
                    }});
    };
    sheet("ExportReview", [](CorvelloApp&, WorkspaceWindow* w) { doc(w)->setShowExportReview(true); });
    sheet("ProductionJob", [](CorvelloApp&, WorkspaceWindow* w) { doc(w)->setShowProductionJob(true); });
    sheet("Versions", [](CorvelloApp&, WorkspaceWindow* w) { doc(w)->setShowVersions(true); });
    sheet("NeedleCommandEditor", [](CorvelloApp&, WorkspaceWindow* w) { doc(w)->setShowCommandEditor(true); });
    sheet("BezierOutlineEditor", [](CorvelloApp&, WorkspaceWindow* w) {
        doc(w)->setSelectedIDs({doc(w)->shapes().last().id});
        doc(w)->setShowBezierEditor(true);
    });
    sheet("Lettering", [](CorvelloApp&, WorkspaceWindow* w) { w->controller()->setShowText(true); });
    sheet("PatchBuilder", [](CorvelloApp& a, WorkspaceWindow*) { a.store()->setShowPatchBuilder(true); });
    sheet("AIAssistant", [](CorvelloApp&, WorkspaceWindow* w) { w->controller()->setShowAI(true); });
    sheet("Creation", [](CorvelloApp&, WorkspaceWindow* w) { w->controller()->setShowCreation(true); });
    sheet("BatchSizing", [](CorvelloApp&, WorkspaceWindow* w) { w->controller()->setShowBatchSizing(true); });
    sheet("ProjectLibrary", [](CorvelloApp& a, WorkspaceWindow*) { a.store()->setShowLibrary(true); });
    sheet("CommandPalette", [](CorvelloApp& a, WorkspaceWindow*) { a.store()->setShowCommandPalette(true); });
    // With two designs open, so the list holds more than one card.
    sheet("BatchProductionExport", [](CorvelloApp& a, WorkspaceWindow* w) {
        StitchDocument* shown = doc(w);
        a.store()->newDocument();
        a.store()->setActiveID(shown->id());
        (void)TestWaiting::finishBackgroundWork();
        a.store()->setShowBatchExport(true);
    });
    // A library folder holding one package folder that does not verify: the sheet offers the
    // list of unavailable folders.
    all.append({QStringLiteral("SharedLibrary"), [](CorvelloApp& a, WorkspaceWindow* w, const QString& folder) -> QWidget* {
                    const QString library = QDir(folder).filePath(QStringLiteral("library"));
                    if (!QDir().mkpath(QDir(library).filePath(QStringLiteral("Broken.corvelloexport"))))
                        return nullptr;
                    QSettings settings;
                    SharedLibraryPreferences::remember(QUrl::fromLocalFile(library), settings);
                    a.store()->setShowSharedLibrary(true);
                    return shownDialog(w);
                }});
    all.append({QStringLiteral("SatinColumnEditor"), [](CorvelloApp&, WorkspaceWindow* w, const QString&) -> QWidget* {
                    SatinColumnEditor::present(doc(w), doc(w)->shapes().first(), w, {});
                    return shownDialog(w);
                }});
    all.append({QStringLiteral("SewOutEntry"), [](CorvelloApp&, WorkspaceWindow* w, const QString&) -> QWidget* {
                    return presented(new SewOutEntryView(ProductionJob{}, nullptr, w), w);
                }});
    all.append({QStringLiteral("DensityMap"), [](CorvelloApp&, WorkspaceWindow* w, const QString&) -> QWidget* {
                    return presented(new DensityMapSheet(smallDensityReport(), Bounds2D{0, 0, 4, 4}, 16, 8, w), w);
                }});
    all.append({QStringLiteral("Settings"), [](CorvelloApp& a, WorkspaceWindow*, const QString&) -> QWidget* {
                    a.showSettings();
                    (void)TestWaiting::finishBackgroundWork();
                    return settingsWindow();
                }});
    all.append({QStringLiteral("Question with three answers"), [](CorvelloApp&, WorkspaceWindow* w, const QString&) -> QWidget* {
                    return question(w, {QStringLiteral("Apply"), QStringLiteral("Discard"), QStringLiteral("Cancel")});
                }});
    all.append({QStringLiteral("Question with two answers"), [](CorvelloApp&, WorkspaceWindow* w, const QString&) -> QWidget* {
                    return question(w, {QStringLiteral("Discard"), QStringLiteral("Cancel")});
                }});
    // What the stops are announced by, word for word, where the walk meets them.
    const QStringList mainWindow{"New design", "Find an object", "Layers", "Add object", "Open design in another window",
                                 "Project versions", "Select", "Nodes", "Pan", "Rectangle", "Ellipse", "Pen", "Measure",
                                 "Canvas display and snapping", "Design canvas", "Zoom out", "Zoom in", "Design", "Stitch",
                                 "Layout", "Machine"};
    const QStringList selected{"Duplicate", "Delete"};
    const QList<std::pair<QString, QStringList>> names{
        {"MainWindow, Design tab, an object selected", {"Object name", "X", "Y", "Rotation"}},
        {"MainWindow, Stitch tab, an object selected", {"Object name", "Automatic direction", "Foundation", "Fill pattern"}},
        {"MainWindow, Layout tab, an object selected",
         {"Mirror horizontally", "Mirror vertically", "Rotate 90 degrees left", "Rotate 90 degrees right"}},
        {"MainWindow, Machine tab", {"Hoop", "Job fabric"}},
        {"MainWindow, Layout tab, its sections open", {"Columns", "Rows", "Shape"}},
        {"ExportReview", {"Findings"}},
        {"ProductionJob", {"Status", "Quantity"}},
        {"NeedleCommandEditor", {"Needle commands"}},
        {"BezierOutlineEditor", {"Select and move anchors", "Pan canvas", "Zoom out", "Zoom in", "Outline canvas"}},
        {"Lettering", {"Text", "Search installed font families", "Family", "Style"}},
        {"AIAssistant", {"AI edit request", "Target"}},
        {"Creation", {"Describe your embroidery image", "Finished width", "Thread colors", "Fabric"}},
        {"BatchSizing", {"Maximum width", "Preferred height"}},
        {"ProjectLibrary", {"Search designs, customers, jobs, or folders"}},
        {"CommandPalette", {"Find a command\u2026", "Commands"}},
        {"SharedLibrary", {"Library", "Search designs, jobs, approvals, or operators"}},
        {"SatinColumnEditor", {"Sewing order", "Stroke name"}},
        {"SewOutEntry", {"Measured width", "Measured height"}},
    };
    for (Window& entry : all) {
        // The main window's entries past its bare tabs have an object selected.
        if (entry.name.startsWith(QStringLiteral("MainWindow")))
            entry.names << mainWindow << (entry.name.count(QStringLiteral(", ")) > 1 ? selected : QStringList{});
        for (const auto& [window, said] : names)
            if (entry.name == window)
                entry.names << said;
    }
    return all;
}

// The pixels of `a` and `b` (one widget's two pictures) that differ within `band` pixels of
// the edge.
int edgeDifferences(const QImage& a, const QImage& b, int band)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    const int w = a.width(), h = a.height();
    int count = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x >= band && x < w - band && y >= band && y < h - band)
                continue;
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 60)
                ++count;
        }
    return count;
}

QString describe(const QWidget* w)
{
    QString text;
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        text = button->text().isEmpty() ? button->toolTip() : button->text();
    if (text.isEmpty())
        text = w->accessibleName();
    if (text.isEmpty())
        text = w->objectName();
    return QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" \"") + text.left(40) + u'"';
}

// Empty when `w` lies whole in the part of `window` the user sees: inside the window and inside
// everything it is seen through (a scroll area's viewport). A control larger than what it is
// seen through fills it instead.
QString outOfView(const QWidget* w, const QWidget* window)
{
    const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    QRect seen = r;
    int narrowest = r.width(), lowest = r.height();
    const auto clip = [&](const QRect& through) {
        seen &= through;
        narrowest = std::min(narrowest, through.width());
        lowest = std::min(lowest, through.height());
    };
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        clip(QRect(p->mapTo(window, QPoint(0, 0)), p->size()));
    clip(window->rect());
    if (!seen.isEmpty() && seen.width() >= narrowest && seen.height() >= lowest)
        return {};
    return QStringLiteral("at %1,%2 %3×%4 shows %5×%6")
        .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).arg(std::max(0, seen.width())).arg(std::max(0, seen.height()));
}

bool scrolls(const QAbstractScrollArea* area)
{
    const auto moves = [](const QScrollBar* bar) { return bar->maximum() > bar->minimum(); };
    return moves(area->verticalScrollBar()) || moves(area->horizontalScrollBar());
}

// A stop whose keys do nothing: a scroll area that shows all it holds (an item list or a text
// field has keys of its own), a plain container, or a label the keys cannot select in.
bool keysDoNothing(const QWidget* w)
{
    if (auto* area = qobject_cast<const QAbstractScrollArea*>(w);
        area && !qobject_cast<const QAbstractItemView*>(w) && !qobject_cast<const QPlainTextEdit*>(w) && !qobject_cast<const QTextEdit*>(w))
        return !scrolls(area);
    if (auto* label = qobject_cast<const QLabel*>(w))
        return !(label->textInteractionFlags() & (Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByKeyboard));
    const QMetaObject* kind = w->metaObject();
    return kind == &QWidget::staticMetaObject || kind == &QFrame::staticMetaObject || kind == &QStackedWidget::staticMetaObject
        || kind == &QDialog::staticMetaObject || kind == &QTabWidget::staticMetaObject;
}

bool within(const QWidget* w, const QWidget* window) { return w && (w == window || window->isAncestorOf(w)); }

// How many widgets of `window` Tab could stop at.
int tabStops(QWidget* window)
{
    int count = 0;
    for (QWidget* w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain())
        count += (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && w->isEnabled() && w->isVisibleTo(window);
    return count;
}

void settle()
{
    for (int i = 0; i < 2; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Walks `window` round with Tab (or Shift+Tab) from where its focus is and says what is wrong
// at each stop; `stops` counts the stops and `announced` gathers what a screen reader says of
// each.
QStringList walk(QWidget* window, bool forward, int& stops, QStringList& announced)
{
    QStringList failures;
    const Qt::Key key = forward ? Qt::Key_Tab : Qt::Key_Backtab;
    const auto press = [&](QWidget* at) {
        QTest::keyClick(at, key, forward ? Qt::NoModifier : Qt::ShiftModifier);
        settle();
    };
    // The first key puts the focus into the window where it had none, and gives the window the
    // look of focus moved by keys; the round starts from there.
    QWidget* first = QApplication::focusWidget();
    // Where the window put the focus as it opened: a control (whether it is in sight is for the
    // keys to show, from the first Tab on).
    if (forward && within(first, window) && first != window) {
        if (keysDoNothing(first))
            failures << QStringLiteral("%1 has the focus and does nothing with keys").arg(describe(first));
    }
    press(within(first, window) ? first : window);
    QList<QWidget*> seen;
    for (QWidget* w = QApplication::focusWidget(); !seen.contains(w); w = QApplication::focusWidget()) {
        if (!within(w, window)) {
            failures << QStringLiteral("the focus left the window for %1").arg(w ? describe(w) : QStringLiteral("nothing"));
            break;
        }
        seen << w;
        ++stops;
        const QString where = describe(w);
        if (const QString out = outOfView(w, window); !out.isEmpty())
            failures << QStringLiteral("%1 is out of sight: %2").arg(where, out);
        if (keysDoNothing(w))
            failures << QStringLiteral("%1 does nothing with keys").arg(where);
        announced << AnnouncedStops::name(w);
        for (const QString& fault : AnnouncedStops::faults(w))
            failures << QStringLiteral("%1 %2").arg(where, fault);
        const QImage on = w->grab().toImage();
        press(w);
        if (QApplication::focusWidget() == w) {
            if (tabStops(window) > 1)
                failures << QStringLiteral("%1 keeps the key").arg(where);
            break;
        }
        const QImage off = w->grab().toImage();
        const int changed = edgeDifferences(on, off, int(6 * on.devicePixelRatio()));
        // A list or a table shows its current item; a caret alone does not show a field.
        const bool list = qobject_cast<QAbstractItemView*>(w) != nullptr;
        if (list ? on == off : changed < std::min(on.width(), on.height()))
            failures << QStringLiteral("%1 shows no focus (%2 edge pixels)").arg(where).arg(changed);
        if (seen.size() > 400) {
            failures << QStringLiteral("no end to the round");
            break;
        }
    }
    return failures;
}

void close(QWidget* top, WorkspaceWindow* main)
{
    if (top == main)
        return;
    QPointer<QWidget> closing(top);
    if (auto* dialog = qobject_cast<QDialog*>(top))
        dialog->reject();
    else
        top->close();
    (void)TestWaiting::finishBackgroundWork();
    // A sheet whose presentation flag is lowered on a later turn, before the next one opens.
    (void)QTest::qWaitFor([&closing] { return closing.isNull() || !closing->isVisible(); }, TestWaiting::generousMS);
    (void)TestWaiting::finishBackgroundWork();
}

struct Case {
    AppTheme theme;
    Scale scale;
};

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return std::string(info.param.theme == AppTheme::dark ? "Dark" : "Light") + "At"
        + std::to_string(qRound(info.param.scale.factor * 100));
}

void PrintTo(const Case& c, std::ostream* os) { CaseNames::print(caseName({c, 0}), os); }

class FocusWalk : public LaunchedWindow, public ::testing::WithParamInterface<Case> {};

TEST_P(FocusWalk, EveryStopIsInSightFramedAndTakesKeys)
{
    const Case c = GetParam();
    app->store()->setTheme(c.theme);
    window->resize(c.scale.window());
    ASSERT_TRUE(TestWaiting::runEventsUntil([&] { return !doc(window)->isGenerating(); }, TestWaiting::generousMS));
    (void)TestWaiting::finishBackgroundWork();
    QStringList failures;
    int stops = 0;
    for (const Window& entry : windows()) {
        QWidget* top = entry.open(*app, window, dir.path());
        if (!top) {
            failures << QStringLiteral("%1: did not open").arg(entry.name);
            continue;
        }
        top->activateWindow();
        (void)QTest::qWaitForWindowActive(top);
        (void)TestWaiting::finishBackgroundWork();
        if (const QString folder = qEnvironmentVariable("CORVELLO_GRAB_DIR"); !folder.isEmpty())
            top->grab().save(QStringLiteral("%1/walk-%2-%3.png").arg(folder, entry.name, QString::fromStdString(caseName({c, 0}))));
        QStringList announced;
        for (const bool forward : {true, false})
            for (const QString& failure : walk(top, forward, stops, announced))
                failures << QStringLiteral("%1, %2: %3").arg(entry.name, forward ? QStringLiteral("Tab") : QStringLiteral("Shift+Tab"), failure);
        for (const QString& name : entry.names)
            if (!announced.contains(name))
                failures << QStringLiteral("%1: no stop is announced as \"%2\"").arg(entry.name, name);
        if (qEnvironmentVariableIsSet("CORVELLO_ANNOUNCED"))
            std::cout << entry.name.toStdString() << ": " << announced.join(QStringLiteral(" | ")).toStdString() << "\n";
        close(top, window);
    }
    std::cout << caseName({c, 0}) << ": " << stops << " stops\n";
    EXPECT_GT(stops, 400);
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " faults:\n" << failures.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(ThemesAndScales, FocusWalk,
                         ::testing::Values(Case{AppTheme::light, TextScales::scales[0]}, Case{AppTheme::dark, TextScales::scales[0]},
                                           Case{AppTheme::light, TextScales::scales[1]}, Case{AppTheme::dark, TextScales::scales[1]},
                                           Case{AppTheme::light, TextScales::scales[2]}, Case{AppTheme::dark, TextScales::scales[2]}),
                         caseName);

} // namespace
} // namespace focus_walk_tests
