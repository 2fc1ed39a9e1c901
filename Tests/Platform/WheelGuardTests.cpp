/*
 * Checks who gets a wheel turn over an input control inside a scrolling panel: the panel while the
 * focus is elsewhere, the control once it has been tabbed into. A table supplies a maker and a
 * value reader for each kind of control, so one test body serves them all. Each combination builds
 * a fresh panel, gives the focus to the control or to a text field, turns the wheel and compares
 * the control's value and the scroll position with those before.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "Platform/UI/WheelGuard.h"
#include "Support/WheelTurns.h"

namespace wheel_guard_tests {

struct ControlCase {
    const char* name;
    std::function<QWidget*(QWidget*)> make;
    // Read as a double so that an index, a whole number and a decimal can go through the same
    // comparison.
    std::function<double(QWidget*)> value;
};

const ControlCase controls[] = {
    {"picker",
     [](QWidget* parent) {
         auto* combo = new QComboBox(parent);
         combo->addItems({QStringLiteral("Tatami"), QStringLiteral("Four-step tatami"), QStringLiteral("Aligned rows")});
         // Starts on the middle of three entries: a step in either direction changes the index, so
         // a turn taken by the control cannot go unseen at an end of the list. The other controls
         // also start inside their ranges.
         combo->setCurrentIndex(1);
         return combo;
     },
     [](QWidget* w) { return double(static_cast<QComboBox*>(w)->currentIndex()); }},
    {"editable picker",
     [](QWidget* parent) {
         auto* combo = new QComboBox(parent);
         combo->setEditable(true);
         combo->addItems({QStringLiteral("10"), QStringLiteral("12"), QStringLiteral("14")});
         combo->setCurrentIndex(1);
         return combo;
     },
     [](QWidget* w) { return double(static_cast<QComboBox*>(w)->currentIndex()); }},
    {"number field",
     [](QWidget* parent) {
         auto* spin = new QSpinBox(parent);
         spin->setRange(1, 12);
         spin->setValue(5);
         return spin;
     },
     [](QWidget* w) { return double(static_cast<QSpinBox*>(w)->value()); }},
    {"decimal field",
     [](QWidget* parent) {
         auto* spin = new QDoubleSpinBox(parent);
         spin->setRange(0.1, 10);
         spin->setValue(0.4);
         return spin;
     },
     [](QWidget* w) { return static_cast<QDoubleSpinBox*>(w)->value(); }},
    {"slider",
     [](QWidget* parent) {
         auto* slider = new QSlider(Qt::Horizontal, parent);
         slider->setRange(0, 100);
         slider->setValue(50);
         return slider;
     },
     [](QWidget* w) { return double(static_cast<QSlider*>(w)->value()); }},
};

// A panel taller than its scroll area, scrolled part way, with `control` in view and the
// keyboard's focus in a text field above it.
struct ScrolledPanel {
    QScrollArea area;
    QLineEdit* field = nullptr;
    QWidget* control = nullptr;

    explicit ScrolledPanel(const ControlCase& c)
    {
        // Made without a parent; setWidget hands it to the scroll area, so the field and control
        // pointers are valid only as long as the area lives.
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        field = new QLineEdit(content);
        column->addWidget(field);
        column->addSpacing(150);
        control = c.make(content);
        column->addWidget(control);
        // The spacings alone make the content 1050 pixels tall in an area of 240, so there is room
        // to scroll, while the 150 above keep the control in view at position 100.
        column->addSpacing(900);
        area.setWidget(content);
        area.setWidgetResizable(true);
        area.resize(300, 240);
    }
    int scrolled() const { return area.verticalScrollBar()->value(); }
};

TEST(WheelGuard, AnUnfocusedControlLetsThePanelScrollAndAFocusedOneTakesTheWheel)
{
    WheelGuard::install();
    for (const ControlCase& c : controls) {
        for (const bool focused : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (focused ? ", tabbed into" : ", focus elsewhere"));
            ScrolledPanel panel(c);
            panel.area.show();
            panel.area.activateWindow();
            // A widget has the keyboard focus only in the active window, so the focus checks mean
            // nothing before this succeeds.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&panel.area));
            panel.area.verticalScrollBar()->setValue(100);
            (focused ? panel.control : panel.field)->setFocus(Qt::TabFocusReason);
            // Guards the setup: a control scrolled out of view would not be under the pointer in
            // real use.
            ASSERT_TRUE(panel.area.viewport()->rect().contains(panel.control->mapTo(panel.area.viewport(), panel.control->rect().center())));
            const double before = c.value(panel.control);

            turnWheelOver(panel.control);

            if (focused) {
                EXPECT_NE(c.value(panel.control), before);
                EXPECT_EQ(panel.scrolled(), 100);
            } else {
                EXPECT_EQ(c.value(panel.control), before);
                EXPECT_GT(panel.scrolled(), 100);
                // Nor did the wheel hand it the focus for the next notch.
                EXPECT_TRUE(panel.field->hasFocus());
            }
        }
    }
}

} // namespace wheel_guard_tests
