#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QSettings>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <iostream>
#include <typeinfo>

#include "App/RecentProject.h"
#include "App/VantorStore.h"
#include "Application/CorvelloApp.h"
#include "Application/SettingsWindow.h"
#include "Document/StitchDocument.h"
#include "Inspector/DensityMapSheet.h"
#include "ProductionWindows/BatchProductionExportController.h"
#include "ProductionWindows/BatchProductionExportView.h"
#include "ProductionWindows/SewOutEntryView.h"
#include "Editors/SatinColumnEditor.h"
#include "Workspace/WorkspaceController.h"
#include "Workspace/WorkspaceWindow.h"
#include "Support/CaseNames.h"
#include "Support/SettingsFolder.h"
#include "Support/Waiting.h"
#include "SharedViews/WorkspaceSettings.h"

// Every visible text of the main window and of every sheet, in the light and the dark theme,
// started in the theme and switched to it at run time, against the pixels behind it: at
// least 4.5:1, or 3:1 for large text (18 pt, or 14 pt bold).

namespace {

double channel(int c)
{
    const double s = c / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) { return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue()); }

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor& fg, const QColor& bg)
{
    const double a = fg.alphaF();
    return QColor::fromRgbF(float(fg.redF() * a + bg.redF() * (1 - a)), float(fg.greenF() * a + bg.greenF() * (1 - a)),
                            float(fg.blueF() * a + bg.blueF() * (1 - a)));
}

int distance(QRgb a, const QColor& b)
{
    return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) + std::abs(qBlue(a) - b.blue());
}

struct Seen {
    QColor text;
    QColor behind;
};

// What a text looks like on screen. `text` is the colour the text is drawn in where it is
// known; otherwise (a style sheet chose it) it is the pixel of the area that stands out most
// from the area's commonest colour. The colour behind the text is the commonest pixel right
// around its strokes, so a gradient fill or a frame line elsewhere in the widget does not
// count as its background.
std::optional<Seen> seen(const QImage& image, QRect area, std::optional<QColor> text)
{
    area &= image.rect();
    if (area.isEmpty())
        return std::nullopt;
    const auto commonest = [](const QHash<QRgb, int>& counts) {
        return QColor(std::max_element(counts.cbegin(), counts.cend()).key());
    };
    QHash<QRgb, int> all;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++all[image.pixel(x, y) | 0xff000000u];
    if (!text) {
        const QColor ground = commonest(all);
        double best = 0;
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            if (const double r = contrast(QColor(it.key()), ground); r > best) {
                best = r;
                text = QColor(it.key());
            }
    }
    const auto isText = [&](QRgb p) { return distance(p, *text) <= 60; };
    QHash<QRgb, int> around;
    bool anyText = false;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!isText(image.pixel(x, y)))
                continue;
            anyText = true;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const QPoint q(x + dx, y + dy);
                    if (!area.contains(q))
                        continue;
                    const QRgb p = image.pixel(q) | 0xff000000u;
                    if (!isText(p))
                        ++around[p];
                }
        }
    if (!anyText) {
        // Not drawn in its colour here (elided away, or covered): judge by the area.
        QHash<QRgb, int> rest;
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            if (!isText(it.key()))
                rest.insert(it.key(), it.value());
        if (rest.isEmpty())
            return std::nullopt;
        return Seen{*text, commonest(rest)};
    }
    // A text barely apart from what is behind it leaves nothing but text-like pixels.
    return Seen{*text, around.isEmpty() ? commonest(all) : commonest(around)};
}

// Whether a style sheet draws `w`: its palette then need not hold the colours it is drawn in
// (a sheet's colour for a checked or hovered state is not in it), so its text colour is read
// from the pixels.
bool styled(const QWidget* w)
{
    if (!qApp->styleSheet().isEmpty())
        return true;
    for (; w; w = w->parentWidget())
        if (!w->styleSheet().isEmpty())
            return true;
    return false;
}

bool isLarge(const QFont& font)
{
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
    return points >= 18 || (points >= 14 && font.weight() >= QFont::Bold);
}

struct Finding {
    QString where;
    double ratio;
    double needed;
};

// The part of `w` that shows inside every ancestor up to `top`, in `top`'s coordinates.
QRect shownRect(QWidget* w, QWidget* top, QRect local)
{
    QRect r(w->mapTo(top, local.topLeft()), local.size());
    for (QWidget* a = w; a && a != top; a = a->parentWidget())
        r &= QRect(a->mapTo(top, QPoint()), a->size());
    return r;
}

// Records the texts a widget draws itself (an item delegate, a card, a canvas caption): what,
// in which colour with the painter's opacity, and where. The pixels are then read from the
// grab, as for any other text.
class TextRecorder : public QPaintEngine {
public:
    struct Text {
        QString text;
        QColor colour;
        QRect rect;
        QFont font;
    };

    TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}

    QList<Text> texts;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return QPaintEngine::User; }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRect*, int) override {}
    void drawRects(const QRectF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}

    void drawTextItem(const QPointF& at, const QTextItem& item) override
    {
        const QPainter* p = painter();
        QColor colour = p->pen().color();
        colour.setAlphaF(float(colour.alphaF() * p->opacity()));
        const QRectF local(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        texts.append({item.text(), colour, p->deviceTransform().mapRect(local).toAlignedRect(), item.font()});
    }
};

class RecordingDevice : public QPaintDevice {
public:
    explicit RecordingDevice(QSize size) : m_size(size) {}
    QPaintEngine* paintEngine() const override { return &engine; }
    mutable TextRecorder engine;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        case PdmDepth: return 32;
        case PdmNumColors: return 0;
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        }
        return 0;
    }

private:
    QSize m_size;
};

// Widgets whose texts the walker reads from the widget itself.
bool readDirectly(const QWidget* w)
{
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractButton*>(w)
        || qobject_cast<const QComboBox*>(w) || qobject_cast<const QTabBar*>(w);
}

// The standard delegate itself, not a subclass that paints on its own (a delegate without its
// own meta-object reports its base's class name, so the type is asked).
bool standardDelegate(const QAbstractItemView* view)
{
    const QAbstractItemDelegate* delegate = view->itemDelegate();
    return delegate && typeid(*delegate) == typeid(QStyledItemDelegate);
}

class Walker {
public:
    Walker(QWidget* top, const QString& name)
        : m_top(top)
        , m_name(name)
        , m_image(top->grab().toImage().convertToFormat(QImage::Format_RGB32))
    {
        if (const QByteArray dir = qgetenv("CORVELLO_GRAB_DIR"); !dir.isEmpty())
            m_image.save(QDir(QString::fromLocal8Bit(dir)).filePath(m_name + QStringLiteral(".png")));
    }

    QList<Finding> findings;
    double lowest = 99;
    int texts = 0;

    void walk()
    {
        // The image is at the device pixel ratio of the grab; widget coordinates are logical.
        const qreal dpr = m_image.devicePixelRatio();
        m_image.setDevicePixelRatio(1);
        m_scale = dpr;
        QList<QWidget*> all{m_top};
        all += m_top->findChildren<QWidget*>();
        for (QWidget* w : all) {
            if (w->window() != m_top || !w->isVisibleTo(m_top))
                continue;
            // A disabled control's text need not stand out; an explanation must be read
            // whatever the state of the controls around it, so a label is measured as drawn.
            if (!w->isEnabled() && !qobject_cast<QLabel*>(w))
                continue;
            if (!readDirectly(w))
                drawnItself(w);
            if (auto* label = qobject_cast<QLabel*>(w)) {
                const QString text = Qt::mightBeRichText(label->text()) && label->textFormat() != Qt::PlainText
                    ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                    : label->text();
                check(w, w->rect(), text, label->palette().color(label->foregroundRole()), label->font());
            } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
                if (!edit->text().isEmpty())
                    check(w, w->rect(), edit->text(), edit->palette().color(QPalette::Text), edit->font());
                else
                    check(w, w->rect(), edit->placeholderText(), edit->palette().color(QPalette::PlaceholderText), edit->font(),
                          QStringLiteral(" (placeholder)"));
            } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                check(w, w->rect(), button->text(), button->palette().color(button->foregroundRole()), button->font());
            } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
                if (!combo->isEditable())
                    check(w, w->rect(), combo->currentText(), combo->palette().color(QPalette::ButtonText), combo->font());
            } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
                for (int i = 0; i < tabs->count(); ++i) {
                    const QColor c = tabs->tabTextColor(i).isValid() ? tabs->tabTextColor(i) : tabs->palette().color(QPalette::WindowText);
                    check(w, tabs->tabRect(i), tabs->tabText(i), c, tabs->font());
                }
            } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
                items(view);
            }
        }
    }

private:
    // The texts `w` draws in its own paint event (its children draw their own): an item
    // delegate other than the standard one, a card, a caption on a canvas.
    void drawnItself(QWidget* w)
    {
        // The standard delegate's items are read from their model below.
        if (auto* view = qobject_cast<QAbstractItemView*>(w->parentWidget()); view && view->viewport() == w && standardDelegate(view))
            return;
        if (qobject_cast<QAbstractItemView*>(w) && standardDelegate(static_cast<QAbstractItemView*>(w)))
            return;
        RecordingDevice device(m_top->size());
        {
            QPainter painter(&device);
            w->render(&painter, w->mapTo(m_top, QPoint()), QRegion(), QWidget::RenderFlags());
        }
        const QPoint origin = w->mapTo(m_top, QPoint());
        for (const TextRecorder::Text& t : device.engine.texts)
            check(w, t.rect.translated(-origin), t.text, t.colour, t.font, QStringLiteral(" (drawn by the view)"), true);
    }

    void items(QAbstractItemView* view)
    {
        QAbstractItemModel* model = view->model();
        // Only texts the standard delegate draws: their colour is the model's or the palette's.
        if (!model || !standardDelegate(view))
            return;
        for (int row = 0; row < std::min(model->rowCount(view->rootIndex()), 40); ++row)
            for (int column = 0; column < model->columnCount(view->rootIndex()); ++column) {
                const QModelIndex index = model->index(row, column, view->rootIndex());
                const QRect r = view->visualRect(index);
                if (!r.isValid() || !view->viewport()->rect().intersects(r))
                    continue;
                const QVariant brush = index.data(Qt::ForegroundRole);
                const bool selected = view->selectionModel() && view->selectionModel()->isSelected(index);
                // A selected row is drawn in the highlighted text colour whatever the model asks.
                const QColor c = selected         ? view->palette().color(QPalette::HighlightedText)
                    : brush.isValid() ? brush.value<QBrush>().color()
                                      : view->palette().color(QPalette::Text);
                const QVariant font = index.data(Qt::FontRole);
                check(view->viewport(), r, index.data(Qt::DisplayRole).toString(), c,
                      font.isValid() ? font.value<QFont>() : view->font());
            }
    }

    // `drawn`: the colour is the one the text was painted in, whatever drew the widget.
    void check(QWidget* w, QRect local, const QString& text, const QColor& colour, const QFont& font, const QString& note = {},
               bool drawn = false)
    {
        if (text.trimmed().isEmpty())
            return;
        const QRect shown = shownRect(w, m_top, local);
        // A text scrolled or clipped to less than a line shows nothing to read.
        if (shown.width() < 2 || shown.height() < std::min(local.height(), QFontMetrics(font).height()))
            return;
        const QRect pixels(shown.topLeft() * m_scale, shown.size() * m_scale);
        // A translucent text colour is seen over what is behind it; the palette's colour is
        // taken as drawn unless a style sheet drew the widget.
        std::optional<QColor> known = over(colour, colour.alpha() == 255 ? colour : w->palette().color(w->backgroundRole()));
        if (styled(w) && !drawn)
            known.reset();
        const std::optional<Seen> look = seen(m_image, pixels, known);
        if (!look)
            return;
        ++texts;
        const QColor ink = colour.alpha() == 255 || !known ? look->text : over(colour, look->behind);
        const double ratio = contrast(ink, look->behind);
        const double needed = isLarge(font) ? 3.0 : 4.5;
        lowest = std::min(lowest, ratio);
        if (ratio + 1e-9 < needed)
            findings.append({QStringLiteral("%1 \"%2\"%3: %4 on %5")
                                 .arg(QString::fromLatin1(w->metaObject()->className()), text.left(60).simplified(), note,
                                      ink.name(), look->behind.name()),
                             ratio, needed});
    }

    QWidget* m_top;
    QString m_name;
    QImage m_image;
    qreal m_scale = 1;
};

// Lets the window and its sheets finish what they started: every background task (a plan, a
// review, a preview, a scan, a read of a user's medium) ends and what it posted is delivered, until a delivery starts
// nothing more. It waits for the work, not for the clock, so a busy machine sees the same
// window as an idle one.
void settle()
{
    for (int round = 0; round < 100; ++round) {
        if (!TestWaiting::finishBackgroundWork()) {
            ADD_FAILURE() << "background work did not end";
            return;
        }
        if (BackgroundWork::waitForDone(0) && MediaWork::waitForDone(0))
            return;
    }
    ADD_FAILURE() << "background work kept starting more";
}

struct Sheet {
    const char* name;
    // Raises the sheet in `window`; returns the widget that is its window.
    std::function<QWidget*(CorvelloApp&, WorkspaceWindow*)> open;
};

QDialog* shownDialog(QWidget* parent)
{
    settle();
    for (QDialog* d : parent->findChildren<QDialog*>())
        if (d->isVisible())
            return d;
    return nullptr;
}

QWidget* hosted(WorkspaceWindow* w, const std::function<void()>& raise)
{
    raise();
    return shownDialog(w);
}

StitchDocument* doc(WorkspaceWindow* w) { return w->controller()->document(); }

// The batch sheet once its review of the open designs has ended, showing the empty state or
// the cards as asked; nothing when it shows the other.
QWidget* batchReviewed(CorvelloApp& a, WorkspaceWindow* w, bool empty)
{
    auto* sheet = qobject_cast<BatchProductionExportView*>(hosted(w, [&a] { a.store()->setShowBatchExport(true); }));
    if (!sheet)
        return nullptr;
    if (!QTest::qWaitFor([sheet] { return sheet->controller()->activity() == BatchProductionExportController::Activity::idle; },
                         TestWaiting::generousMS))
        return nullptr;
    settle();
    return sheet->emptyState()->isVisible() == empty ? sheet : nullptr;
}

// A settings folder that refuses writes, held while a sheet that needs one is looked at.
std::unique_ptr<SettingsFolder> refusedSettings;

QWidget* inspecting(WorkspaceWindow* w, const QString& tab)
{
    StitchDocument* d = doc(w);
    if (!d || d->shapes().isEmpty())
        return nullptr;
    d->setSelectedIDs({d->shapes()[0].id});
    d->setInspectorTab(tab);
    return w;
}

const QList<Sheet>& sheets()
{
    static const QList<Sheet> all{
        {"MainWindow", [](CorvelloApp&, WorkspaceWindow* w) -> QWidget* { return w; }},
        // The banner of settings that cannot be kept, over the window.
        {"SettingsBanner", [](CorvelloApp&, WorkspaceWindow* w) -> QWidget* {
             refusedSettings = std::make_unique<SettingsFolder>(SettingsFolder::State::fileInTheWay);
             WorkspaceSettings::shared().setUseInches(!WorkspaceSettings::shared().useInches());
             settle();
             return w->settingsBanner()->isVisible() ? w : nullptr;
         }},
        // The inspector's tabs with an object selected: their rows are built for the selection.
        {"InspectorStitch", [](CorvelloApp&, WorkspaceWindow* w) { return inspecting(w, QStringLiteral("Stitch")); }},
        {"InspectorLayout", [](CorvelloApp&, WorkspaceWindow* w) { return inspecting(w, QStringLiteral("Layout")); }},
        {"InspectorMachine", [](CorvelloApp&, WorkspaceWindow* w) { return inspecting(w, QStringLiteral("Machine")); }},
        {"CreationSheet", [](CorvelloApp&, WorkspaceWindow* w) { return hosted(w, [w] { w->controller()->setShowCreation(true); }); }},
        {"AIAssistantView", [](CorvelloApp&, WorkspaceWindow* w) { return hosted(w, [w] { w->controller()->setShowAI(true); }); }},
        {"LetteringToolsView", [](CorvelloApp&, WorkspaceWindow* w) { return hosted(w, [w] { w->controller()->setShowText(true); }); }},
        {"BatchSizingView", [](CorvelloApp&, WorkspaceWindow* w) { return hosted(w, [w] { w->controller()->setShowBatchSizing(true); }); }},
        {"BatchProductionExportView", [](CorvelloApp& a, WorkspaceWindow* w) { return batchReviewed(a, w, false); }},
        // Its empty state: no design open.
        {"BatchProductionExportViewWithoutDesigns", [](CorvelloApp& a, WorkspaceWindow* w) {
             a.store()->setDocuments({});
             return batchReviewed(a, w, true);
         }},
        {"ProjectLibraryView", [](CorvelloApp& a, WorkspaceWindow* w) {
             // Cards, which the library draws itself: the name, the job line, the date and the folder.
             QList<RecentProject> recent;
             for (const auto& [name, path, summary] :
                  {std::tuple{"Hoodie front", "/home/ana/Customers/Acme/hoodie.corvelloproject", "Acme Sports · 1042"},
                   std::tuple{"Cap", "/home/ana/Caps/cap.corvelloproject", ""}}) {
                 RecentProject p;
                 p.name = QString::fromUtf8(name);
                 p.path = QString::fromUtf8(path);
                 p.openedAt = Timestamp::now();
                 if (*summary)
                     p.jobSummary = QString::fromUtf8(summary);
                 recent.append(p);
             }
             a.store()->setRecentProjects(recent);
             return hosted(w, [&a] { a.store()->setShowLibrary(true); });
         }},
        {"SharedLibraryView", [](CorvelloApp& a, WorkspaceWindow* w) { return hosted(w, [&a] { a.store()->setShowSharedLibrary(true); }); }},
        {"CommandPaletteView", [](CorvelloApp& a, WorkspaceWindow* w) { return hosted(w, [&a] { a.store()->setShowCommandPalette(true); }); }},
        {"ProjectVersionsView", [](CorvelloApp&, WorkspaceWindow* w) { return hosted(w, [w] { doc(w)->setShowVersions(true); }); }},
        {"ProductionWorkspaceView", [](CorvelloApp&, WorkspaceWindow* w) { return hosted(w, [w] { doc(w)->setShowProductionJob(true); }); }},
        {"PatchBuilderView", [](CorvelloApp& a, WorkspaceWindow* w) { return hosted(w, [&a] { a.store()->setShowPatchBuilder(true); }); }},
        {"StitchCommandEditor", [](CorvelloApp&, WorkspaceWindow* w) { return hosted(w, [w] { doc(w)->setShowCommandEditor(true); }); }},
        {"BezierOutlineEditor", [](CorvelloApp&, WorkspaceWindow* w) {
             return hosted(w, [w] {
                 StitchDocument* d = doc(w);
                 if (!d->shapes().isEmpty())
                     d->setSelectedIDs({d->shapes().first().id});
                 d->setShowBezierEditor(true);
             });
         }},
        {"ExportReview", [](CorvelloApp&, WorkspaceWindow* w) { return hosted(w, [w] { doc(w)->setShowExportReview(true); }); }},
        {"SatinColumnEditor", [](CorvelloApp&, WorkspaceWindow* w) -> QWidget* {
             for (const EmbroideryShape& s : doc(w)->shapes())
                 if (s.stitchType == StitchType::satin) {
                     SatinColumnEditor::present(doc(w), s, w, {});
                     return shownDialog(w);
                 }
             return nullptr;
         }},
        {"SewOutEntryView", [](CorvelloApp&, WorkspaceWindow* w) -> QWidget* {
             auto* sheet = new SewOutEntryView(ProductionJob{}, nullptr, w);
             sheet->setAttribute(Qt::WA_DeleteOnClose);
             sheet->open();
             return shownDialog(w);
         }},
        {"DensityMapSheet", [](CorvelloApp&, WorkspaceWindow* w) -> QWidget* {
             StitchDensityReport report;
             report.cells = {{0, 0, 20, 4}, {1, 1, 12, 2}};
             report.cellCount = report.cells.size();
             report.peakPenetrations = 20;
             report.peakThreadMM = 4;
             auto* sheet = new DensityMapSheet(report, Bounds2D{0, 0, 4, 4}, 16, 8, w);
             sheet->setAttribute(Qt::WA_DeleteOnClose);
             sheet->open();
             return shownDialog(w);
         }},
        {"SettingsWindow", [](CorvelloApp& a, WorkspaceWindow*) -> QWidget* {
             a.showSettings();
             settle();
             for (QWidget* top : QApplication::topLevelWidgets())
                 if (qobject_cast<SettingsWindow*>(top) && top->isVisible())
                     return top;
             return nullptr;
         }},
    };
    return all;
}

struct Case {
    AppTheme theme;
    bool switched; // started in the other theme and switched at run time
};

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return std::string(info.param.theme == AppTheme::dark ? "Dark" : "Light") + (info.param.switched ? "Switched" : "Started");
}

void PrintTo(const Case& c, std::ostream* os) { CaseNames::print(caseName({c, 0}), os); }

class Contrast : public ::testing::TestWithParam<Case> {};

// Prints the lowest ratio of every window; with CORVELLO_GRAB_DIR set it writes each grab there.
TEST_P(Contrast, EveryVisibleTextIsReadable)
{
    const Case c = GetParam();
    QSettings().clear();
    WorkspaceSettings::shared().reload();
    const AppTheme other = c.theme == AppTheme::dark ? AppTheme::light : AppTheme::dark;
    QSettings().setValue(QStringLiteral("vantorTheme"), rawValue(c.switched ? other : c.theme));
    const QString label = QString::fromStdString(caseName({c, 0}));

    double lowest = 99;
    int texts = 0;
    QStringList failures;
    for (const Sheet& sheet : sheets()) {
        // A fresh application and recovery folder per sheet: each sheet is seen as it first
        // opens, never beside a notice left by the previous run.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        CorvelloApp app(dir.path());
        WorkspaceWindow* window = app.launch();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // Seen once its stitches are made, so every run looks at the same window.
        ASSERT_TRUE(QTest::qWaitFor([window] { return !doc(window) || !doc(window)->isGenerating(); }, TestWaiting::generousMS));
        settle();
        QWidget* top = sheet.open(app, window);
        if (!top) {
            failures << QStringLiteral("%1: did not open").arg(QLatin1String(sheet.name));
            continue;
        }
        settle();
        // Switched while the window and the sheet are open, as a user switches.
        if (c.switched) {
            app.store()->setTheme(c.theme);
            settle();
        }
        Walker walker(top, label + QLatin1Char('-') + QLatin1String(sheet.name));
        walker.walk();
        texts += walker.texts;
        lowest = std::min(lowest, walker.lowest);
        std::cout << label.toStdString() << " " << sheet.name << ": " << walker.texts << " texts, lowest " << walker.lowest << "\n";
        for (const Finding& f : walker.findings)
            failures << QStringLiteral("%1: %2 — %3 < %4")
                            .arg(QLatin1String(sheet.name), f.where, QString::number(f.ratio, 'f', 2), QString::number(f.needed));
        if (QDialog* d = qobject_cast<QDialog*>(top))
            d->reject();
        else if (top != window)
            top->close();
        refusedSettings.reset();
        settle();
    }
    QSettings().clear();
    WorkspaceSettings::shared().reload();
    std::cout << label.toStdString() << ": " << texts << " texts, lowest contrast " << lowest << "\n";
    EXPECT_GT(texts, 300);
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " texts below the contrast they need:\n"
                                    << failures.mid(0, 80).join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Themes, Contrast,
                         ::testing::Values(Case{AppTheme::light, false}, Case{AppTheme::dark, false}, Case{AppTheme::light, true},
                                           Case{AppTheme::dark, true}),
                         caseName);

} // namespace
