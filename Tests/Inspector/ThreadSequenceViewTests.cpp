#include <gtest/gtest.h>

// The pixmap cache's total (whole MiB) is declared for tests only.
#define Q_TEST_QPIXMAPCACHE
#include <QPixmapCache>

#include <QApplication>
#include <QColorDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "Inspector/InspectorPanel.h"
#include "Inspector/StitchTabIcon.h"
#include "Inspector/ThreadSequenceModel.h"
#include "Inspector/ThreadSequenceView.h"
#include "InspectorTestSupport.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/Theme.h"
#include "Support/DocumentNotices.h"

namespace thread_sequence_view_tests {

using Entry = InspectorController::ThreadEntry;

QList<Entry> entries(int count, bool editable)
{
    const QStringList colours{"#C8102E", "#1B5E20", "#0D47A1", "#FFFFFF", "#000000"};
    QList<Entry> list;
    for (int k = 0; k < count; ++k) {
        const QString colour = k == 1 ? QStringLiteral("Madeira Rayon 1147 Christmas Red") : colours[k % colours.size()];
        list.append({InspectorController::blockNumber(k), InspectorController::elidedColorText(colour), colour, editable});
    }
    return list;
}

QColor colourOf(const QString& hex)
{
    const ThreadColor::Rgb rgb = ThreadColor::fromHex(hex);
    return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue));
}

// The rows as widgets, one row of a number, a well or a round swatch and a text each, in a
// column 12 pixels apart: how the sequence was built before it had a model.
QWidget* widgetRows(const QList<Entry>& rows, bool editable)
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    const QFont mono = Labels::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), 8);
    QColor outline = column->palette().color(QPalette::WindowText);
    outline.setAlphaF(0.1);
    for (const Entry& entry : rows) {
        auto* line = new QHBoxLayout;
        line->setSpacing(9);
        QLabel* number = Labels::atSize(entry.number, column, 8, Theme::tertiaryText(column->palette()));
        number->setFont(mono);
        line->addWidget(number);
        if (editable) {
            auto* well = new QToolButton(column);
            well->setIconSize(QSize(28, 15));
            QPixmap pixmap(56, 30);
            pixmap.setDevicePixelRatio(2);
            pixmap.fill(colourOf(entry.colorHex));
            well->setIcon(QIcon(pixmap));
            line->addWidget(well);
        } else {
            QPixmap pixmap(30, 30);
            pixmap.setDevicePixelRatio(2);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(outline, 1));
            painter.setBrush(colourOf(entry.colorHex));
            painter.drawEllipse(QRectF(0.5, 0.5, 14, 14));
            painter.end();
            auto* circle = new QLabel(column);
            circle->setPixmap(QIcon(pixmap).pixmap(QSize(15, 15), column->devicePixelRatioF()));
            line->addWidget(circle);
        }
        QLabel* text = Labels::atSize(entry.colorText, column, 8, Theme::secondaryText(column->palette()));
        text->setFont(mono);
        line->addWidget(text);
        line->addStretch(1);
        layout->addLayout(line);
    }
    return column;
}

struct Sequence {
    ThreadSequenceModel model;
    QWidget holder;
    ThreadSequenceView* view = nullptr;
    Sequence(const QList<Entry>& rows, bool editable)
    {
        model.setEntries(rows);
        auto* layout = new QVBoxLayout(&holder);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new ThreadSequenceView(&model, editable, 12, &holder);
        layout->addWidget(view);
    }
};

// The view paints the rows pixel for pixel as the widget rows are painted, for both kinds,
// numbers of one to four digits and an elided colour name, also when only a part is exposed.
TEST(ThreadSequenceView, PaintsItsRowsAsRowsOfWidgetsLook)
{
    for (const bool editable : {false, true}) {
        SCOPED_TRACE(editable ? "editable wells" : "fixed swatches");
        for (const int count : {3, 1002}) {
            const QList<Entry> rows = entries(count, editable);
            const QList<Entry> shownRows = count > 3 ? rows.mid(count - 8) : rows;
            Sequence drawn(rows, editable);
            std::unique_ptr<QWidget> reference(widgetRows(shownRows, editable));
            reference->resize(300, reference->sizeHint().height());
            reference->show();
            drawn.holder.resize(300, drawn.holder.sizeHint().height());
            drawn.holder.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(reference.get()));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&drawn.holder));
            ASSERT_EQ(drawn.view->sizeHint().height(), count * (drawn.view->rowRect(0).height() + 12) - 12);
            // The last rows of a long sequence, as they are painted when scrolled into sight.
            const QRect part(0, drawn.view->rowRect(count - int(shownRows.size())).top(), 300, reference->height());
            const QImage expected = reference->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QImage painted = drawn.holder.grab(part.translated(drawn.view->pos())).toImage().convertToFormat(QImage::Format_RGB32);
            EXPECT_TRUE(painted == expected);
            if (const QByteArray dir = qgetenv("CORVELLO_GRAB_DIR"); !dir.isEmpty() && painted != expected) {
                expected.save(QString::fromUtf8(dir) + QStringLiteral("/thread-rows-widgets.png"));
                painted.save(QString::fromUtf8(dir) + QStringLiteral("/thread-rows-view.png"));
            }
        }
    }
}

// Each paint draws the rows' colours as icons, and the inspector builds its sequence anew for
// each design: views built and painted again and again find the pictures Qt keeps of those
// colours instead of adding new ones to its pixmap cache until it is full. The stitch tab's icon
// in a colour is likewise one icon however often the tabs ask for it.
TEST(ThreadSequenceView, ViewsPaintedAgainAndAgainKeepNoNewPictures)
{
    for (const bool editable : {false, true}) {
        SCOPED_TRACE(editable ? "editable wells" : "fixed swatches");
        const QList<Entry> rows = entries(5, editable);
        const auto paintAnew = [&] {
            Sequence s(rows, editable);
            s.holder.resize(300, s.holder.sizeHint().height());
            (void)s.holder.grab();
        };
        QPixmapCache::clear();
        paintAnew();
        const int first = QPixmapCache::totalUsed();
        for (int k = 0; k < 600; ++k)
            paintAnew();
        EXPECT_LE(QPixmapCache::totalUsed(), first + 1) << "MiB";
    }
    const QColor accent(0x0A, 0x84, 0xFF);
    EXPECT_EQ(StitchTabIcon::icon(accent).cacheKey(), StitchTabIcon::icon(accent).cacheKey());
    EXPECT_NE(StitchTabIcon::icon(accent).cacheKey(), StitchTabIcon::icon(Qt::gray).cacheKey());
    EXPECT_NE(StitchTabIcon::icon(accent).cacheKey(), StitchTabIcon::icon(accent, 26).cacheKey());
}

// However many blocks, the view keeps the same few widgets: a design of 5,000 blocks costs
// no widget walk per block when the window repaints.
TEST(ThreadSequenceView, KeepsItsWidgetsWhateverTheNumberOfBlocks)
{
    Sequence few(entries(3, true), true);
    Sequence many(entries(5000, true), true);
    EXPECT_EQ(many.view->findChildren<QWidget*>().size(), few.view->findChildren<QWidget*>().size());
    EXPECT_LE(few.view->findChildren<QWidget*>().size(), 5);
}

// A click on a well, or Space on the well chosen with the arrow keys, asks for that block's
// colour; a click on the text or a press released elsewhere does not.
TEST(ThreadSequenceView, ClicksAndKeysActivateTheWellOfTheirRow)
{
    Sequence s(entries(40, true), true);
    s.holder.resize(300, 400);
    s.holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.holder));
    QSignalSpy activated(s.view, &ThreadSequenceView::wellActivated);

    QTest::mouseClick(s.view, Qt::LeftButton, {}, s.view->wellRect(2).center());
    QTest::mouseClick(s.view, Qt::LeftButton, {}, s.view->textRect(3).center());
    QTest::mousePress(s.view, Qt::LeftButton, {}, s.view->wellRect(4).center());
    QTest::mouseRelease(s.view, Qt::LeftButton, {}, s.view->wellRect(5).center());
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated.at(0).at(0).toInt(), 2);

    s.view->setFocus();
    QTest::keyClick(s.view, Qt::Key_Home);
    QTest::keyClick(s.view, Qt::Key_Down);
    QTest::keyClick(s.view, Qt::Key_Down);
    QTest::keyClick(s.view, Qt::Key_Space);
    QTest::keyClick(s.view, Qt::Key_End);
    QTest::keyClick(s.view, Qt::Key_Down); // no row past the last
    QTest::keyClick(s.view, Qt::Key_Up);
    QTest::keyClick(s.view, Qt::Key_Return);
    ASSERT_EQ(activated.size(), 3);
    EXPECT_EQ(activated.at(1).at(0).toInt(), 2);
    EXPECT_EQ(activated.at(2).at(0).toInt(), 38);
}

// In the inspector, a well of an imported design opens the colour picker, and the colour
// chosen becomes that block's thread.
TEST(ThreadSequenceView, AChosenColourBecomesTheBlocksThread)
{
    InspectorTest::Fixture f;
    f.doc->edit([&](StitchDocument::Edit& starting) { starting.setRawStitches(QList<StitchPoint>{{0, 0, StitchCommand::stitch, 0},
                                             {1, 0, StitchCommand::stitch, 0},
                                             {1, 0, StitchCommand::color, 1},
                                             {2, 0, StitchCommand::stitch, 1},
                                             {3, 0, StitchCommand::stitch, 1}}); }, startingContent);
    f.doc->edit([&](StitchDocument::Edit& starting) { starting.setRawThreadColors({QStringLiteral("#C8102E"), QStringLiteral("#1B5E20")}); }, startingContent);
    f.doc->regenerate();
    InspectorPanel panel(f.doc, f.store.get());
    panel.resize(300, 900);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    endTurn(*f.doc);
    QCoreApplication::processEvents();
    auto* view = panel.content()->findChild<ThreadSequenceView*>();
    ASSERT_TRUE(view);
    ASSERT_EQ(view->model()->rowCount(), 2);

    QTest::mouseClick(view, Qt::LeftButton, {}, view->wellRect(1).center());
    auto* dialog = panel.findChild<QColorDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->currentColor(), colourOf(QStringLiteral("#1B5E20")));
    dialog->setCurrentColor(colourOf(QStringLiteral("#FFB300")));
    dialog->accept();
    endTurn(*f.doc);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.doc->rawThreadColors(), QStringList({QStringLiteral("#C8102E"), QStringLiteral("#FFB300")}));
    EXPECT_EQ(view->model()->data(view->model()->index(1), Qt::ToolTipRole).toString(), QStringLiteral("#FFB300"));
    EXPECT_EQ(f.doc->undoDepthUsed(), 1);
}

} // namespace thread_sequence_view_tests
