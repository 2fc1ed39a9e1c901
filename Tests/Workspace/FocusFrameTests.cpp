/*
 * Switches the inspector to the tab holding each of two menu buttons and, under the light and then
 * the dark theme, compares a pixel at the button's left edge with the theme's frame colour, first
 * without the keyboard focus and then after Tab has brought it there. The focus is moved by real
 * Tab presses, so a button that Tab cannot reach fails too. Both themes run on the same button, so
 * each round must first undo the focus the last one left.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QToolButton>
#include <functional>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Platform/UI/Theme.h"
#include "Support/LaunchedWindow.h"
#include "Workspace/EditorArea.h"
#include "Workspace/WorkspaceWindow.h"

// The inspector's flat menu buttons show where the keyboard is, in either theme.
namespace focus_frame_tests {

namespace {

class FocusFrames : public LaunchedWindow {
protected:
    std::shared_ptr<StoreClock> storeClock() const override { return std::make_shared<HeldClock>(); }
    QToolButton* buttonTitled(const QString& text) const
    {
        // Hidden buttons with the same text are passed over; null means not shown yet, which the
        // test polls on.
        for (QToolButton* b : window->editorArea()->inspectorColumn()->findChildren<QToolButton*>())
            if (b->text() == text && b->isVisible())
                return b;
        return nullptr;
    }
    // Tab until `target` has the focus; false after a whole round of the window without it.
    bool tabTo(const QWidget* target)
    {
        for (int i = 0; i < 300 && !target->hasFocus(); ++i) {
            QWidget* focused = QApplication::focusWidget();
            // Each press goes to whichever widget holds the focus by then, or to the window when
            // none does, as can happen after clearFocus().
            QTest::keyClick(focused ? focused : window, Qt::Key_Tab);
        }
        return target->hasFocus();
    }
    // The colour at the middle of the button's left edge, inside its 2-pixel frame.
    static QColor leftEdge(QToolButton* button)
    {
        const QImage image = button->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        // The grab is in device pixels: at ratio 2, a button 28 high is sampled at (2, 28).
        return image.pixelColor(int(1 * ratio), int(button->height() / 2 * ratio));
    }
    static bool near(const QColor& a, const QColor& b)
    {
        // Channel differences are summed: 10, 10 and 9 still match, 10 each do not.
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 30;
    }
};

TEST_F(FocusFrames, TheInspectorsMenuButtonsAreFramedWhileFocused)
{
    StitchDocument* doc = window->document();
    ASSERT_TRUE(doc && !doc->shapes().isEmpty());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    struct Case {
        const char* title;
        std::function<void()> show;
    };
    const Case cases[] = {
        {"Apply fabric preset",
         [&] {
             doc->setSelectedIDs({doc->shapes().first().id});
             doc->setInspectorTab(QStringLiteral("Stitch"));
         }},
        {"Match height to\u2026",
         [&] {
             if (app->store()->documents().size() < 2) {
                 app->store()->newDocument();
                 // The rest of the case works on doc, so it is made the active design again after
                 // the new one is added.
                 app->store()->setActiveID(doc->id());
             }
             doc->setInspectorTab(QStringLiteral("Design"));
         }},
    };
    for (const Case& c : cases) {
        const QString title = QString::fromUtf8(c.title);
        c.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->editorArea() && buttonTitled(title); })) << c.title;
        QToolButton* button = buttonTitled(title);
        const QSize size = button->size();
        for (const AppTheme theme : {AppTheme::light, AppTheme::dark}) {
            app->store()->setTheme(theme);
            QCoreApplication::processEvents();
            const std::string label = std::string(c.title) + ", " + rawValue(theme).toStdString();
            // In the dark round the button still has the focus from the light one; tabTo would
            // then return without pressing a key.
            button->clearFocus();
            const QColor frame = Theme::focusFrame(QApplication::palette(button));
            EXPECT_FALSE(near(leftEdge(button), frame)) << label << ": no frame without the focus";
            ASSERT_TRUE(tabTo(button)) << label;
            EXPECT_TRUE(near(leftEdge(button), frame)) << label << ": " << leftEdge(button).name().toStdString() << " for "
                                                       << frame.name().toStdString();
            EXPECT_EQ(button->size(), size) << label << ": the frame takes no room";
            // Pictures are saved only when the variable names a folder; twelve characters keep
            // "Match height" and drop the ellipsis from the file name.
            if (const QString folder = qEnvironmentVariable("CORVELLO_GRAB_DIR"); !folder.isEmpty())
                button->grab().save(folder + QStringLiteral("/focus-%1-%2.png").arg(title.left(12), rawValue(theme)));
        }
    }
}

} // namespace

} // namespace focus_frame_tests
