// The drop-down arrows of the window's menu buttons, and the canvas's cards beside its rulers,
// as a user sees them in a window on a laptop screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "SharedViews/CanvasRulerPass.h"
#include "Support/LaunchedWindow.h"
#include "Support/Waiting.h"
#include "Workspace/DesignCanvas.h"
#include "Workspace/EditorArea.h"
#include "Workspace/WorkspaceWindow.h"

namespace menu_button_arrow_tests {

// The rows the button's drop-down arrow covers, found in its grabbed picture: in the strip at
// its right edge, the pixels that stand out from the strip's most common colour (its face).
// Empty when the strip holds no such pixels.
std::optional<std::pair<int, int>> arrowRows(QToolButton* button)
{
    const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = image.devicePixelRatio();
    const int w = image.width(), h = image.height();
    const int from = w - int(16 * ratio), to = w - int(2 * ratio);
    std::map<QRgb, int> counts;
    for (int y = 0; y < h; ++y)
        for (int x = from; x < to; ++x)
            ++counts[image.pixel(x, y)];
    const QRgb face = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })->first;
    int top = h, bottom = -1;
    for (int y = 0; y < h; ++y)
        for (int x = from; x < to; ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qGray(p) - qGray(face)) > 60) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    if (bottom < 0)
        return std::nullopt;
    return std::pair<int, int>{top, bottom};
}

QToolButton* buttonTitled(QWidget* in, const QString& text)
{
    for (QToolButton* b : in->findChildren<QToolButton*>())
        if (b->text() == text && b->isVisible())
            return b;
    return nullptr;
}

class MenuButtons : public LaunchedWindow {};

TEST_F(MenuButtons, DropDownArrowsSitOnTheMiddleLine)
{
    window->resize(1366, 768);
    StitchDocument* doc = window->document();
    ASSERT_TRUE(doc && !doc->shapes().isEmpty());
    // The inspector column is the shown document's: looked up each time.
    const auto inspector = [&] { return window->editorArea()->inspectorColumn(); };
    // A tab's sections are built on later turns of the event loop: wait for the button itself.
    const auto shownButton = [&](const QString& title) {
        QToolButton* found = nullptr;
        (void)QTest::qWaitFor([&] { return (found = buttonTitled(inspector(), title)) && found->isVisible(); },
                              TestWaiting::generousMS);
        return found;
    };
    struct Case {
        const char* name;
        std::function<QToolButton*()> find;
    };
    const QList<Case> cases{
        {"canvas Fit", [&] { return window->findChild<QToolButton*>(QStringLiteral("fit")); }},
        // Shown once another design is open to match.
        {"Match height to…",
         [&] {
             if (app->store()->documents().size() < 2) {
                 app->store()->newDocument();
                 app->store()->setActiveID(doc->id());
             }
             doc->setInspectorTab(QStringLiteral("Design"));
             return shownButton(QStringLiteral("Match height to\u2026"));
         }},
        {"Apply fabric preset",
         [&] {
             doc->setSelectedIDs({doc->shapes().first().id});
             doc->setInspectorTab(QStringLiteral("Stitch"));
             return shownButton(QStringLiteral("Apply fabric preset"));
         }},
    };
    for (const AppTheme theme : {AppTheme::light, AppTheme::dark}) {
        app->store()->setTheme(theme);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + rawValue(theme).toStdString());
            QToolButton* button = c.find();
            ASSERT_NE(button, nullptr);
            QCoreApplication::processEvents();
            const auto rows = arrowRows(button);
            ASSERT_TRUE(rows.has_value()) << "no arrow found";
            const qreal ratio = button->devicePixelRatioF();
            const double centre = (rows->first + rows->second) / 2.0 / ratio;
            const double middle = (button->height() - 1) / 2.0;
            EXPECT_LE(std::abs(centre - middle), 1.5) << "arrow rows " << rows->first << "–" << rows->second << " in a button "
                                                      << button->height() << " high";
            if (const QString folder = qEnvironmentVariable("CORVELLO_GRAB_DIR"); !folder.isEmpty())
                button->grab().save(folder + QStringLiteral("/arrow-%1-%2.png").arg(QString::fromUtf8(c.name).left(12), rawValue(theme)));
        }
    }
}

// The zoom card lies beside the rulers: no ruler label is hidden under it.
TEST_F(MenuButtons, TheZoomCardKeepsClearOfTheRulers)
{
    window->resize(1366, 768);
    StitchDocument* doc = window->document();
    ASSERT_TRUE(doc);
    doc->setShowRulers(true);
    QCoreApplication::processEvents();
    auto* zoom = window->findChild<QWidget*>(QStringLiteral("zoomBar"));
    ASSERT_TRUE(zoom && zoom->isVisible());
    QWidget* canvas = zoom->parentWidget();
    const QRect card(zoom->mapTo(canvas, QPoint(0, 0)), zoom->size());
    const QRect leftRuler(0, 0, CanvasRulerPass::band, canvas->height());
    const QRect topRuler(0, 0, canvas->width(), CanvasRulerPass::band);
    EXPECT_FALSE(card.intersects(leftRuler)) << card.x() << "," << card.y();
    EXPECT_FALSE(card.intersects(topRuler));
    if (const QString folder = qEnvironmentVariable("CORVELLO_GRAB_DIR"); !folder.isEmpty())
        canvas->grab().save(folder + QStringLiteral("/canvas-rulers.png"));
}

} // namespace menu_button_arrow_tests
