#include <gtest/gtest.h>

// The pixmap cache's total (whole MiB) is declared for tests only.
#define Q_TEST_QPIXMAPCACHE
#include <QPixmapCache>

#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include "Platform/UI/Theme.h"

namespace {

// One sheet's worth of controls the style keeps pictures of, drawn once and gone.
void drawASheet()
{
    QWidget sheet;
    auto* layout = new QVBoxLayout(&sheet);
    for (int i = 0; i < 4; ++i)
        layout->addWidget(new QPushButton(QStringLiteral("Export package"), &sheet));
    auto* prominent = new QPushButton(QStringLiteral("Apply corrections"), &sheet);
    Theme::makeProminent(prominent);
    layout->addWidget(prominent);
    auto* segment = new QPushButton(QStringLiteral("Samples"), &sheet);
    Theme::makeSegment(segment);
    layout->addWidget(segment);
    layout->addWidget(new QCheckBox(QStringLiteral("I reviewed the warnings"), &sheet));
    auto* area = new QScrollArea(&sheet);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* page = new QWidget(area);
    page->setMinimumHeight(900);
    area->setWidget(page);
    layout->addWidget(area);
    sheet.resize(320, 400);
    (void)sheet.grab();
}

} // namespace

// Once a theme has set the application's palette, each new widget holds a palette of its own
// that reads like the application's, or like its kind's (a prominent button, a segment): the
// pictures the style keeps of buttons and scroll bars drawn in those colours serve every sheet
// made later, instead of being drawn and kept again for each one.
TEST(ThemePixmapCache, SheetsMadeAgainReuseTheStylesPictures)
{
    for (const AppTheme theme : {AppTheme::dark, AppTheme::light}) {
        Theme::apply(theme);
        QPixmapCache::clear();
        drawASheet();
        const int first = QPixmapCache::totalUsed();
        for (int i = 0; i < 150; ++i)
            drawASheet();
        EXPECT_LE(QPixmapCache::totalUsed(), first + 1) << "MiB, " << rawValue(theme).toStdString();
    }
    Theme::apply(AppTheme::system);
}
