/*
 * Shows a caption above a rounded frame that paints an optional image, or a symbol while there is
 * none. The card owns the image, and the inner widget holds only a pointer to the card's optional,
 * so each paint reads the current value. Replacing the image therefore takes two steps, the
 * assignment and a request to repaint.
 */
#include "AIViews/AIPreviewCard.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "AIViews/AIPanelWidgets.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Theme.h"

// A null pointer is treated like an empty optional: both lead to the symbol.
class AIPreviewCard::Picture : public QWidget {
public:
    explicit Picture(QWidget* parent) : QWidget(parent)
    {
        // The inset is added above and below the 135 meant for the image, so the widget is 135 + 2
        // * 12 = 159 high.
        setFixedHeight(135 + 2 * inset);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(120);
    }
    static constexpr int inset = 12;
    const std::optional<QImage>* image = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath frame;
        // Half a pixel in on each side, so that the border, 1 wide, lies wholly inside the widget
        // and is not cut at its edge.
        frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        // The field colour: white in the light theme, and no bright panel in the dark one,
        // where the empty card's symbol would not show on white.
        p.fillPath(frame, palette().color(QPalette::Base));
        QColor border = Qt::gray;
        border.setAlphaF(0.2f);
        p.setPen(QPen(border, 1));
        p.drawPath(frame);
        const QRectF area = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        if (image && *image) {
            const QImage& picture = **image;
            QSizeF size = picture.size();
            // Fits the whole image without distortion and enlarges small ones too: 400 × 200 in an
            // area 200 wide and 135 high becomes 200 × 100, centred with 17.5 free above and
            // below.
            size.scale(area.size(), Qt::KeepAspectRatio);
            const QRectF target(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                                size.height());
            p.drawImage(target, picture);
        } else {
            const int side = 40;
            const QIcon icon = IconRegistry::icon(QStringLiteral("photo"), Theme::secondaryText(palette()));
            icon.paint(&p, QRect(int(area.center().x()) - side / 2, int(area.center().y()) - side / 2, side, side));
        }
    }
};

AIPreviewCard::AIPreviewCard(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* layout = BoxLayouts::column(this, 0, 8);
    m_title = AIPanelText::secondary(QString(), this, AIPanelText::Style::caption, QFont::Medium);
    layout->addWidget(m_title);
    m_picture = new Picture(this);
    m_picture->image = &m_image;
    layout->addWidget(m_picture);
}

void AIPreviewCard::setTitle(const QString& title) { m_title->setText(title); }
QString AIPreviewCard::title() const { return m_title->text(); }

void AIPreviewCard::setImage(const std::optional<QImage>& image)
{
    m_image = image;
    m_picture->update();
}
