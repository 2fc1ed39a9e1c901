// Every picker of the inspector shows its whole choice in a window on a small laptop screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QToolButton>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "Platform/Images/ImageCodec.h"
#include "Support/LaunchedWindow.h"
#include "Support/Waiting.h"
#include "Workspace/EditorArea.h"
#include "Workspace/WorkspaceWindow.h"

namespace inspector_picker_tests {

// A two-colour logo: traced, it gives the design fill shapes and its artwork (the Stitch tab's
// trace refinement).
QByteArray logo()
{
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 10; y < 70; ++y)
        for (int x = 10; x < 110; ++x)
            image.setPixelColor(x, y, x < 60 ? QColor(200, 20, 30) : QColor(20, 60, 200));
    return ImageCodec::encodePng(image);
}

// The pickers of `column` whose choice at some index is wider than the room the picker gives
// its text, with the choice and the widths.
QStringList cutChoices(QWidget* column)
{
    QStringList cut;
    for (QComboBox* combo : column->findChildren<QComboBox*>()) {
        if (!combo->isVisibleTo(column))
            continue;
        const int shown = combo->currentIndex();
        for (int i = 0; i < combo->count(); ++i) {
            combo->setCurrentIndex(i);
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.currentText = combo->currentText();
            option.currentIcon = combo->itemIcon(i);
            option.iconSize = combo->iconSize();
            option.editable = combo->isEditable();
            option.frame = combo->hasFrame();
            const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
            int room = field.width();
            if (!option.currentIcon.isNull())
                room -= option.iconSize.width() + 4;
            const int needed = combo->fontMetrics().horizontalAdvance(combo->itemText(i));
            if (needed > room)
                cut << QStringLiteral("\"%1\" picker: \"%2\" needs %3 px, has %4 (picker %5 px wide)")
                           .arg(combo->accessibleName(), combo->itemText(i))
                           .arg(needed).arg(room).arg(combo->width());
        }
        combo->setCurrentIndex(shown);
    }
    return cut;
}

// Opens every closed section of `column` (its disclosure arrows), as a user looking for a
// picker would.
void openSections(QWidget* column)
{
    for (int round = 0; round < 8; ++round) {
        bool opened = false;
        for (QToolButton* toggle : column->findChildren<QToolButton*>()) {
            if (toggle->isVisibleTo(column) && toggle->isCheckable() && !toggle->isChecked() && toggle->arrowType() == Qt::RightArrow) {
                toggle->click();
                opened = true;
            }
        }
        QCoreApplication::processEvents();
        if (!opened)
            return;
    }
}

class InspectorPickers : public LaunchedWindow {};

TEST_F(InspectorPickers, EveryChoiceOfEveryPickerShowsWholeOnALaptopScreen)
{
    window->resize(1366, 768);
    VantorStore* store = app->store();
    store->importImage(logo(), QStringLiteral("logo.png"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->isImporting(); }, TestWaiting::generousMS));
    StitchDocument* doc = window->document();
    ASSERT_TRUE(doc && doc->imageData() && !doc->shapes().isEmpty());
    QWidget* column = window->editorArea()->inspectorColumn();
    const QSet<QUuid> first{doc->shapes().first().id};
    QSet<QString> pickers;
    for (const AppTheme theme : {AppTheme::light, AppTheme::dark}) {
        store->setTheme(theme);
        for (const StitchType type : allStitchTypes()) {
            doc->setSelectedIDs(first);
            doc->editSelected([type](EmbroideryShape& s) { s.stitchType = type; });
            // The Machine tab's sections follow the plan the change regenerates.
            ASSERT_TRUE(QTest::qWaitFor([doc] { return !doc->isGenerating(); }, TestWaiting::generousMS));
            ASSERT_TRUE(TestWaiting::finishBackgroundWork());
            for (const char* tab : {"Design", "Stitch", "Layout", "Machine"}) {
                SCOPED_TRACE(std::string(rawValue(theme).toStdString()) + ", " + rawValue(type).toStdString() + ", " + tab);
                doc->setInspectorTab(QString::fromLatin1(tab));
                // The tab's sections are built on the next turns of the event loop, and the
                // Machine tab's analysis lands after them: wait until the pickers shown settle.
                QSet<QString> shown;
                for (int unchanged = 0, round = 0; unchanged < 3 && round < 400; ++round) {
                    QTest::qWait(30);
                    TestWaiting::finishBackgroundWork();
                    openSections(column);
                    QSet<QString> now;
                    for (QComboBox* combo : column->findChildren<QComboBox*>())
                        if (combo->isVisibleTo(column))
                            now.insert(combo->accessibleName());
                    unchanged = now == shown ? unchanged + 1 : 0;
                    shown = now;
                }
                for (QComboBox* combo : column->findChildren<QComboBox*>())
                    if (combo->isVisibleTo(column))
                        pickers.insert(combo->accessibleName());
                const QStringList cut = cutChoices(column);
                EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
                // The whole of the tab's scrolling content, as the user scrolls through it.
                if (const QString folder = qEnvironmentVariable("CORVELLO_GRAB_DIR"); !folder.isEmpty())
                    for (QScrollArea* area : column->findChildren<QScrollArea*>())
                        if (area->isVisibleTo(column) && area->widget())
                            area->widget()->grab().save(folder + QStringLiteral("/inspector-%1-%2-%3.png")
                                                                     .arg(QLatin1String(tab), rawValue(type), rawValue(theme)));
            }
        }
    }
    // Every picker the inspector has was looked at.
    const QStringList all{"Automatic direction", "Running passes", "Foundation", "Fill pattern", "Resolution",
                          "Color cleanup", "Shape", "Hoop", "Job fabric", "Inspect"};
    for (const QString& name : all)
        EXPECT_TRUE(pickers.contains(name)) << name.toStdString();
}

} // namespace inspector_picker_tests
