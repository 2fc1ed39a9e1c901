#pragma once
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QSize>
#include <QUuid>
#include <QWidget>

#include "Model/EmbroideryShape.h"

// The small picture of one design object: its placed outline filled in its thread colour
// (even-odd, so holes stay open), fitted with a 2-point margin on a faint rounded
// background. Hidden and locked objects are drawn like any other.
namespace MiniShapePreview {

// Draws the thumbnail into `rect` of `painter`; nothing outside it.
void draw(QPainter& painter, const QRectF& rect, const EmbroideryShape& shape, const QPalette& palette);
// The thumbnail as an image of `size` points at `devicePixelRatio`.
QImage render(const EmbroideryShape& shape, QSize size, const QPalette& palette, qreal devicePixelRatio = 1.0);

} // namespace MiniShapePreview

// Thumbnails of a list's objects, rendered when first asked for and kept while the object's
// outline, placement and colour stay the same.
class LayerThumbnailCache {
public:
    QImage thumbnail(const EmbroideryShape& shape, QSize size, const QPalette& palette, qreal devicePixelRatio);
    void clear() { m_entries.clear(); }
    qsizetype size() const { return m_entries.size(); }
    // Drops the entries of objects no longer in `ids`.
    void retainOnly(const QSet<QUuid>& ids);
    // Whether two versions of an object draw the same thumbnail: the same outline lists
    // (shared, not compared point by point), placement and colour.
    static bool sameContent(const EmbroideryShape& a, const EmbroideryShape& b);

private:
    struct Entry {
        EmbroideryShape shape;
        QSize size;
        qreal ratio = 1.0;
        QRgb text = 0;
        QImage image;
    };
    QHash<QUuid, Entry> m_entries;
};

// The thumbnail as a widget, sized by its container.
class MiniShapePreviewView : public QWidget {
public:
    explicit MiniShapePreviewView(const EmbroideryShape& shape, QWidget* parent = nullptr);
    void setShape(const EmbroideryShape& shape);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EmbroideryShape m_shape;
};
