#include "Platform/UI/KeptIcons.h"

#include <QCache>
#include <QPainter>
#include <QPixmap>

namespace KeptIcons {

namespace {

// A view shows a few dozen thread colours at most; a tab strip a few tints per symbol.
constexpr qsizetype keptIcons = 256;

} // namespace

QIcon icon(const QString& key, const std::function<QIcon()>& make)
{
    static QCache<QString, QIcon> kept(keptIcons);
    if (const QIcon* found = kept.object(key))
        return *found;
    const QIcon made = make();
    kept.insert(key, new QIcon(made));
    return made;
}

QIcon colourSwatch(const QColor& color)
{
    return icon(QStringLiteral("colour swatch:") + colorKey(color), [&] {
        QPixmap pixmap(48, 24);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0, 0, 0, 60), 1));
        p.setBrush(color);
        p.drawRoundedRect(QRectF(0.5, 0.5, 47, 23), 4, 4);
        p.end();
        return QIcon(pixmap);
    });
}

QString colorKey(const QColor& color)
{
    return QString::number(quint64(color.rgba64()), 16);
}

} // namespace KeptIcons
