#include "Workspace/DesignCanvas.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "Document/StitchDocument.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Theme.h"
#include "Platform/UI/PushButtons.h"
#include "SharedViews/CanvasStyle.h"

namespace {
bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QString materialStyle(const QPalette& palette, int radius)
{
    QColor c = palette.color(QPalette::Window);
    c.setAlphaF(0.86f);
    return QStringLiteral("QFrame#material { background-color: rgba(%1, %2, %3, %4); border-radius: %5px; }")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha())
        .arg(radius);
}

QFrame* materialFrame(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("material"));
    frame->setAttribute(Qt::WA_StyledBackground, true);
    return frame;
}

QFont sizedFont(double points, QFont::Weight weight = QFont::Normal)
{
    QFont f = QApplication::font();
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}
} // namespace

DesignCanvas::DesignCanvas(StitchDocument* document, QWidget* parent)
    : QWidget(parent), m_document(document), m_controller(new CanvasController(document, this))
{
    setObjectName(QStringLiteral("DesignCanvas"));
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setMouseTracking(false);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    grabGesture(Qt::PinchGesture);
    setMinimumSize(240, 200);
    buildOverlay();
    connect(document, &QObject::destroyed, this, [this] { m_document = nullptr; });
    connect(m_controller, &CanvasController::changed, this, [this] {
        refreshOverlay();
        update();
    });
}

CanvasTransform DesignCanvas::currentTransform() const
{
    return m_controller->transform(QSizeF(size()));
}

CanvasFrame DesignCanvas::frame() const
{
    CanvasFrame f;
    f.transform = currentTransform();
    f.dark = isDark(palette());
    f.enabled = isEnabled();
    f.shiftHeld = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
    f.dragStart = m_controller->dragStart;
    f.dragEnd = m_controller->dragEnd;
    f.marquee = m_controller->marquee;
    f.penPoints = m_controller->penPoints;
    f.dropTarget = m_controller->dropTarget;
    f.accent = palette().color(QPalette::Highlight);
    f.secondary = palette().color(QPalette::PlaceholderText);
    f.controlBackground = palette().color(QPalette::Button);
    return f;
}

void DesignCanvas::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_appeared) {
        m_appeared = true;
        m_controller->updateViewport();
    }
    refreshOverlay();
}

void DesignCanvas::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    CanvasFrame f = frame();
    const int level = qRound((f.dark ? 0.085 : 0.955) * 255);
    f.background = QColor(level, level, level);
    if (!m_document) {
        painter.fillRect(event->rect(), f.background);
        return;
    }
    // The renderer fills the canvas colour itself, under the layers it keeps between frames,
    // and draws only the exposed part: an overlay that changes repaints just what it covered.
    m_renderer.paint(painter, *m_document, f, event->rect());
}

void DesignCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutOverlay();
}

// ---- Pointer -------------------------------------------------------------------------

void DesignCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    m_pressed = true;
    m_pressPosition = event->position();
    // A press is the first change of a drag of length zero.
    m_controller->dragChanged(event->position(), QPointF(0, 0),
                              event->modifiers().testFlag(Qt::ShiftModifier), currentTransform());
}

void DesignCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    m_controller->dragChanged(event->position(), event->position() - m_pressPosition,
                              QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier), currentTransform());
}

void DesignCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    m_controller->finishDrag(event->modifiers().testFlag(Qt::ShiftModifier));
}

void DesignCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(event);
    // The second press of a double click is a drag of its own as well.
    m_pressed = true;
    m_pressPosition = event->position();
    m_controller->dragChanged(event->position(), QPointF(0, 0),
                              event->modifiers().testFlag(Qt::ShiftModifier), currentTransform());
    m_controller->doubleClicked(event->position(), currentTransform());
}

void DesignCanvas::wheelEvent(QWheelEvent* event)
{
    if (!m_document)
        return;
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        const double notches = event->angleDelta().y() / 120.0;
        if (notches != 0) {
            m_controller->magnifyChanged(std::pow(1.2, notches));
            m_controller->magnifyEnded();
        }
    } else {
        QPointF delta = event->pixelDelta();
        if (delta.isNull())
            delta = QPointF(event->angleDelta()) / 120.0 * 40.0;
        const QSizeF pan = m_document->pan();
        m_document->setPan(QSizeF(pan.width() + delta.x(), pan.height() + delta.y()));
    }
    event->accept();
}

bool DesignCanvas::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        static double magnification = 1.0;
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            magnification = 1.0;
            break;
        case Qt::ZoomNativeGesture:
            magnification += gesture->value();
            m_controller->magnifyChanged(magnification);
            break;
        case Qt::EndNativeGesture:
            if (m_controller->magnifying)
                m_controller->magnifyEnded();
            magnification = 1.0;
            break;
        default:
            break;
        }
        return true;
    }
    if (event->type() == QEvent::PaletteChange) {
        buildOverlay();
        refreshOverlay();
    }
    return QWidget::event(event);
}

void DesignCanvas::keyPressEvent(QKeyEvent* event)
{
    if (m_controller->handleKey(event->key(), event->modifiers()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void DesignCanvas::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* bezier = menu.addAction(QStringLiteral("Edit Bézier outline…"), m_controller, &CanvasController::editBezierOutline);
    bezier->setEnabled(m_controller->canEditBezierOutline());
    menu.addSeparator();
    menu.addAction(QStringLiteral("Duplicate selection"), m_controller, &CanvasController::duplicateSelection)
        ->setEnabled(m_controller->canDuplicateSelection());
    menu.addAction(QStringLiteral("Delete selection"), m_controller, &CanvasController::deleteSelection)
        ->setEnabled(m_controller->canDeleteSelection());
    menu.addSeparator();
    menu.addAction(QStringLiteral("Fit design"), this, [this] { m_controller->fit(false); });
    menu.addAction(QStringLiteral("Fit hoop"), this, [this] { m_controller->fit(true); });
    QAction* snap = menu.addAction(QStringLiteral("Snap to grid"), m_controller, &CanvasController::toggleSnapToGrid);
    snap->setCheckable(true);
    snap->setChecked(m_document && m_document->snapToGrid());
    menu.exec(event->globalPos());
}

// ---- Drop ----------------------------------------------------------------------------

namespace {
QList<QUrl> fileURLs(const QMimeData* data)
{
    QList<QUrl> urls;
    if (!data || !data->hasUrls())
        return urls;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            urls.append(url);
    return urls;
}
} // namespace

void DesignCanvas::dragEnterEvent(QDragEnterEvent* event)
{
    if (fileURLs(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_controller->dropTarget = true;
    update();
}

void DesignCanvas::dragMoveEvent(QDragMoveEvent* event)
{
    if (fileURLs(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void DesignCanvas::dragLeaveEvent(QDragLeaveEvent*)
{
    m_controller->dropTarget = false;
    update();
}

void DesignCanvas::dropEvent(QDropEvent* event)
{
    m_controller->dropTarget = false;
    const QList<QUrl> urls = fileURLs(event->mimeData());
    if (m_controller->drop(urls))
        event->acceptProposedAction();
    else
        event->ignore();
    update();
}

// ---- Overlay -------------------------------------------------------------------------

void DesignCanvas::buildOverlay()
{
    const QPalette pal = palette();
    if (!m_emptyCard) {
        // Empty-state card.
        m_emptyCard = materialFrame(this);
        QVBoxLayout* card = BoxLayouts::column(m_emptyCard, 30, 13);
        auto* symbol = new QLabel(m_emptyCard);
        symbol->setObjectName(QStringLiteral("emptySymbol"));
        symbol->setPixmap(IconRegistry::icon(QStringLiteral("point.3.connected.trianglepath.dotted"),
                                             palette().color(QPalette::Highlight))
                              .pixmap(48, 48));
        symbol->setAlignment(Qt::AlignCenter);
        auto* title = new QLabel(QStringLiteral("Create something worth stitching"), m_emptyCard);
        title->setFont(sizedFont(20, QFont::DemiBold));
        title->setAlignment(Qt::AlignCenter);
        auto* line = new QLabel(QStringLiteral("Import artwork, add lettering, or draw a shape."), m_emptyCard);
        line->setAlignment(Qt::AlignCenter);
        auto* button = PushButtons::primary(QStringLiteral("Import artwork…"), m_emptyCard);
        button->setMinimumHeight(32);
        connect(button, &QPushButton::clicked, this, [this] {
            if (m_controller->openPanel)
                m_controller->openPanel();
        });
        auto* formats = new QLabel(QStringLiteral("PNG · JPEG · HEIC · TIFF · DST · Editable projects"), m_emptyCard);
        formats->setFont(sizedFont(QApplication::font().pointSizeF() * 0.85));
        formats->setAlignment(Qt::AlignCenter);
        card->addWidget(symbol);
        card->addWidget(title);
        card->addWidget(line);
        card->addWidget(button, 0, Qt::AlignHCenter);
        card->addWidget(formats);

        // Status row.
        m_statusBox = materialFrame(this);
        m_statusBox->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        QHBoxLayout* status = BoxLayouts::row(m_statusBox, {10, 8, 10, 8}, 6);
        m_statusIcon = new QLabel(m_statusBox);
        m_statusLabel = new QLabel(m_statusBox);
        m_statusLabel->setTextFormat(Qt::PlainText);
        m_statusLabel->setWordWrap(true);
        status->addWidget(m_statusIcon);
        status->addWidget(m_statusLabel, 1);

        // Zoom bar.
        m_zoomBar = materialFrame(this);
        QHBoxLayout* zoom = BoxLayouts::row(m_zoomBar, {10, 6, 10, 6}, 9);
        auto* out = new QToolButton(m_zoomBar);
        out->setIcon(IconRegistry::icon(QStringLiteral("minus")));
        out->setAutoRaise(true);
        out->setToolTip(QStringLiteral("Zoom out"));
        connect(out, &QToolButton::clicked, m_controller, &CanvasController::zoomOut);
        m_zoomLabel = new QLabel(m_zoomBar);
        m_zoomLabel->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        m_zoomLabel->setFixedWidth(43);
        m_zoomLabel->setAlignment(Qt::AlignCenter);
        auto* in = new QToolButton(m_zoomBar);
        in->setIcon(IconRegistry::icon(QStringLiteral("plus")));
        in->setAutoRaise(true);
        in->setToolTip(QStringLiteral("Zoom in"));
        connect(in, &QToolButton::clicked, m_controller, &CanvasController::zoomIn);
        auto* separator = new QFrame(m_zoomBar);
        separator->setFrameShape(QFrame::VLine);
        separator->setFixedHeight(14);
        auto* fit = new QToolButton(m_zoomBar);
        fit->setText(QStringLiteral("Fit"));
        fit->setAutoRaise(true);
        fit->setPopupMode(QToolButton::InstantPopup);
        fit->setMinimumWidth(38);
        auto* fitMenu = new QMenu(fit);
        fitMenu->addAction(QStringLiteral("Design"), this, [this] { m_controller->fit(false); });
        fitMenu->addAction(QStringLiteral("Hoop"), this, [this] { m_controller->fit(true); });
        fit->setMenu(fitMenu);
        zoom->addWidget(out);
        zoom->addWidget(m_zoomLabel);
        zoom->addWidget(in);
        zoom->addWidget(separator);
        zoom->addWidget(fit);

        // Tool element: close-path button, measurement readout or hint.
        m_closePath = PushButtons::primary(QStringLiteral("Close path (↩)"), this);
        connect(m_closePath, &QPushButton::clicked, m_controller, &CanvasController::closePath);
        m_measureBox = materialFrame(this);
        QVBoxLayout* measure = BoxLayouts::column(m_measureBox, 9, 3);
        m_measureDistance = new QLabel(m_measureBox);
        m_measureDistance->setAlignment(Qt::AlignRight);
        m_measureOffsets = new QLabel(m_measureBox);
        m_measureOffsets->setAlignment(Qt::AlignRight);
        measure->addWidget(m_measureDistance);
        measure->addWidget(m_measureOffsets);
        m_hintBox = materialFrame(this);
        m_hintBox->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        QVBoxLayout* hint = BoxLayouts::column(m_hintBox, {9, 9, 9, 9});
        m_hintLabel = new QLabel(m_hintBox);
        m_hintLabel->setFont(sizedFont(10));
        m_hintLabel->setWordWrap(true);
        m_hintLabel->setAlignment(Qt::AlignRight);
        m_hintLabel->setMaximumWidth(380);
        hint->addWidget(m_hintLabel);
    }
    m_statusIconShown = -1;
    const QString secondary = QStringLiteral("color: %1;").arg(pal.color(QPalette::PlaceholderText).name());
    m_emptyCard->setStyleSheet(materialStyle(pal, 20));
    for (QFrame* f : {m_statusBox, m_zoomBar, m_measureBox, m_hintBox})
        f->setStyleSheet(materialStyle(pal, f == m_statusBox ? 10 : (f == m_zoomBar ? 10 : 8)));
    m_measureOffsets->setStyleSheet(secondary);
    m_hintLabel->setStyleSheet(secondary);
}

void DesignCanvas::refreshOverlay()
{
    if (!m_document || !m_emptyCard)
        return;
    const CanvasController& c = *m_controller;
    m_emptyCard->setVisible(c.showsEmptyState());

    const CanvasController::Status status = c.status();
    m_statusBox->setVisible(status != CanvasController::Status::none);
    if (status != CanvasController::Status::none) {
        const bool error = status == CanvasController::Status::error;
        m_statusLabel->setText(c.statusText());
        // The symbol is drawn again only when it changes (or the theme does).
        if (m_statusIconShown != int(error)) {
            const QIcon icon = error ? IconRegistry::icon(QStringLiteral("exclamationmark.triangle.fill"), CanvasStyle::orange)
                                     : IconRegistry::icon(QStringLiteral("circle.dotted"));
            m_statusIcon->setPixmap(icon.pixmap(14, 14));
            m_statusIconShown = int(error);
        }
        Theme::setTone(m_statusLabel, error ? Theme::Tone::orange : Theme::Tone::primary);
    }
    m_zoomLabel->setText(CanvasController::zoomLabel(m_document->zoom()));

    m_closePath->setVisible(c.showsClosePath());
    m_closePath->setEnabled(c.closePathEnabled());
    const bool measuring = !c.showsClosePath() && c.showsMeasurement();
    m_measureBox->setVisible(measuring);
    if (measuring) {
        m_measureDistance->setText(c.measureDistanceText());
        m_measureOffsets->setText(c.measureOffsetText());
    }
    m_hintBox->setVisible(!c.showsClosePath() && !measuring);
    m_hintLabel->setText(CanvasController::hint(m_document->tool()));
    layoutOverlay();
}

void DesignCanvas::layoutOverlay()
{
    if (!m_emptyCard || !m_document)
        return;
    const int top = m_document->showRulers() ? 26 : 10;
    const QRect inner = rect().adjusted(14, top, -14, -14);
    if (m_emptyCard->isVisible()) {
        const QSize s = m_emptyCard->sizeHint();
        m_emptyCard->setGeometry(QRect(QPoint(0, 0), s).translated(rect().center() - QPoint(s.width() / 2, s.height() / 2)));
    }
    if (m_statusBox->isVisible()) {
        QSize s = m_statusBox->sizeHint();
        s.setWidth(std::min(s.width(), inner.width()));
        m_statusBox->setGeometry(QRect(inner.topLeft(), s));
    }
    const QSize zoom = m_zoomBar->sizeHint();
    m_zoomBar->setGeometry(QRect(QPoint(inner.left(), inner.bottom() - zoom.height() + 1), zoom));
    for (QWidget* w : {static_cast<QWidget*>(m_closePath), static_cast<QWidget*>(m_measureBox), static_cast<QWidget*>(m_hintBox)}) {
        if (!w->isVisible())
            continue;
        const QSize s = w->sizeHint();
        w->setGeometry(QRect(QPoint(inner.right() - s.width() + 1, inner.bottom() - s.height() + 1), s));
    }
}
