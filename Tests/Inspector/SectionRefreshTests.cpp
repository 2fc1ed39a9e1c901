// The inspector's sections refresh for the document fields they show and for nothing else:
// an autosave, a playback tick, a zoom or the dirty flag leaves a section as it was, and an
// edit of a field it shows brings the new value.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>

#include "Inspector/InspectorPanel.h"
#include "Inspector/ProductionExportLimits.h"
#include "Inspector/ProductionPanel.h"
#include "Inspector/StitchSettingsView.h"
#include "SharedViews/ValueField.h"
#include "InspectorTestSupport.h"
#include "Support/DocumentNotices.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace section_refresh_tests {

namespace {

using Field = StitchDocument::Field;
using InspectorTest::Fixture;
using InspectorTest::rect;

// Fields no section shows that change many times while a design is open: each autosave,
// each playback tick, each zoom and pan step, the dirty flag and the undo state.
const QList<Field> frequentUnshownFields{Field::lastRecoveryDate, Field::stitchProgress, Field::isPlaying, Field::zoom,
                                         Field::pan,              Field::isDirty,        Field::canUndo};

template <typename Widget>
Widget* named(QWidget* root, const QString& name)
{
    for (Widget* w : root->findChildren<Widget*>())
        if (w->accessibleName() == name || w->property("text").toString() == name)
            return w;
    return nullptr;
}

void showChoiceQuietly(QComboBox* box, int index)
{
    const QSignalBlocker blocker(box);
    box->setCurrentIndex(index);
}

// A section, a value it shows that a test puts out of date behind its back, and an edit of a
// field it shows.
struct SectionCase {
    const char* section;
    StitchDocument::Fields shown;
    std::function<void()> makeStale;
    std::function<bool()> isStale;
    std::function<void()> editShown;
    std::function<void()> expectEdited;
};

TEST(SectionRefresh, ANoticeOfAFieldASectionDoesNotShowLeavesItAndAnEditOfOneItShowsRefreshesIt)
{
    EmbroideryShape shape = rect(0, 0, 30, 20, QStringLiteral("Patch"));
    shape.stitchType = StitchType::fill;
    Fixture f({shape});
    f.select({0});
    endTurn(*f.doc);
    ASSERT_TRUE(f.doc->exportPolicy().maximumWidthMM.has_value());

    StitchSettingsView settings(f.doc, f.store.get());
    ProductionPanel production(f.doc);
    ProductionExportLimits limits(f.doc);
    for (QWidget* w : {static_cast<QWidget*>(&settings), static_cast<QWidget*>(&production), static_cast<QWidget*>(&limits)}) {
        w->resize(320, 900);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    }
    QComboBox* pattern = named<QComboBox>(&settings, QStringLiteral("Fill pattern"));
    QComboBox* hoop = production.hoopPicker();
    ValueField* hoopWidth = production.valueField(QStringLiteral("Hoop width"));
    QCheckBox* widthLimit = named<QCheckBox>(&limits, QStringLiteral("Limit maximum width"));
    ValueField* maximumWidth = limits.field(ProductionExportLimitsController::Limit::width);
    ASSERT_TRUE(pattern && hoop && hoopWidth && widthLimit && maximumWidth);

    const QList<SectionCase> cases{
        {"stitch settings", StitchSettingsView::shownFields, [pattern] { showChoiceQuietly(pattern, -1); },
         [pattern] { return pattern->currentIndex() == -1; },
         [&f] {
             f.doc->editSelected([](EmbroideryShape& s) {
                 StitchSettings brick = s.effectiveSettings();
                 brick.fillPattern = StitchSettings::FillPattern::brick;
                 s.stitchSettings = brick;
             });
         },
         [pattern] { EXPECT_EQ(pattern->currentText(), QStringLiteral("Brick tatami")); }},
        {"production panel", ProductionPanel::shownFields, [hoop] { showChoiceQuietly(hoop, -1); },
         [hoop] { return hoop->currentIndex() == -1; },
         [&f] {
             f.doc->edit(
                 [](StitchDocument::Edit& edit) {
                     MachineSettings s = edit.machineSettings();
                     s.presetID = HoopPreset::square130;
                     s.hoopWidth = s.hoopHeight = 130;
                     edit.setMachineSettings(s);
                 },
                 {EditEnd::markDirty});
         },
         [hoop, hoopWidth] {
             EXPECT_EQ(hoop->currentData().toInt(), int(HoopPreset::square130));
             EXPECT_EQ(hoop->currentText(), hoopPresetTitle(HoopPreset::square130));
             EXPECT_EQ(hoopWidth->lineEdit()->text().toDouble(), 130.0);
         }},
        {"production size limits", ProductionExportLimits::shownFields,
         [widthLimit] {
             const QSignalBlocker blocker(widthLimit);
             widthLimit->setChecked(!widthLimit->isChecked());
         },
         [&f, widthLimit] { return widthLimit->isChecked() != f.doc->exportPolicy().maximumWidthMM.has_value(); },
         [&f] {
             f.doc->edit(
                 [](StitchDocument::Edit& edit) {
                     ExportPolicy p = edit.exportPolicy();
                     p.maximumWidthMM = p.maximumWidthMM ? std::nullopt : std::optional<double>(254.0);
                     edit.setExportPolicy(p);
                 },
                 {EditEnd::markDirty});
         },
         [&f, widthLimit, maximumWidth, &limits] {
             EXPECT_EQ(widthLimit->isChecked(), f.doc->exportPolicy().maximumWidthMM.has_value());
             EXPECT_EQ(maximumWidth->isVisibleTo(&limits), widthLimit->isChecked());
         }},
    };
    for (const SectionCase& c : cases) {
        c.makeStale();
        ASSERT_TRUE(c.isStale()) << c.section;
        for (const Field field : frequentUnshownFields) {
            ASSERT_FALSE(c.shown.contains(field)) << c.section << " field " << int(field);
            assignOnly(*f.doc, field);
            EXPECT_TRUE(c.isStale()) << c.section << " refreshed for field " << int(field);
        }
        c.editShown();
        EXPECT_FALSE(c.isStale()) << c.section;
        c.expectEdited();
    }
    // The edit above cleared the width limit; setting it again shows it and its field.
    cases.last().editShown();
    ASSERT_TRUE(f.doc->exportPolicy().maximumWidthMM.has_value());
    cases.last().expectEdited();
}

// The column shows whether other designs are open to match the height to; the store's notices
// of another design's autosave, zoom or edit leave it as it is.
TEST(SectionRefresh, TheColumnFollowsTheOpenDesignsAndNotTheOtherDesignsNotices)
{
    Fixture f({rect(0, 0, 30, 20)});
    InspectorPanel panel(f.doc, f.store.get());
    panel.resize(300, 900);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const auto match = [&panel] { return named<QToolButton>(panel.content(), QStringLiteral("Match height to…")); };
    // The store opened its demo design beside this one.
    const auto closeOthers = [&f] {
        // Closing replaces the store's list: walk a copy of it.
        const QList<StitchDocument*> open = f.store->documents();
        for (StitchDocument* d : open)
            if (d != f.doc) {
                d->setIsDirty(false);
                f.store->close(d);
            }
        ASSERT_EQ(f.store->documents().size(), 1);
    };
    ASSERT_TRUE(match());
    closeOthers();
    EXPECT_FALSE(match()->isVisibleTo(&panel));

    StitchDocument* other = f.store->newDocument();
    ASSERT_TRUE(match());
    EXPECT_TRUE(match()->isVisibleTo(&panel));

    // Put the button out of date: the other design's notices do not bring it back.
    match()->setVisible(false);
    for (const Field field : frequentUnshownFields)
        assignOnly(*other, field);
    other->edit([](StitchDocument::Edit& edit) { edit.setShapes(ShapeList(QList<EmbroideryShape>{rect(0, 0, 5, 5)})); });
    EXPECT_FALSE(match()->isVisibleTo(&panel));

    // A change of the open designs does, each way.
    match()->setVisible(true);
    closeOthers();
    EXPECT_FALSE(match()->isVisibleTo(&panel));
    ASSERT_TRUE(f.store->newDocument());
    EXPECT_TRUE(match()->isVisibleTo(&panel));
}

} // namespace
} // namespace section_refresh_tests
