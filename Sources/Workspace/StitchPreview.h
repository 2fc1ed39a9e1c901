#pragma once
#include <QList>
#include <QPainterPath>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "Model/EmbroideryShape.h"
#include "Model/Models.h"
#include "Document/StitchDocument.h"

class StitchDocument;

// The design area of the editor: the hoop and the document's needle plan drawn in its
// thread colours, fitted to the view. The paths are built once per plan and palette, so a
// repaint never walks the needle commands again.
class StitchPreview : public QWidget {
    Q_OBJECT

public:
    explicit StitchPreview(StitchDocument* document, QWidget* parent = nullptr);

    // Number of colour paths of the current cache (one per thread block that sews).
    qsizetype blockCount() const { return m_blocks.size(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Block {
        QPainterPath path;
        QColor color;
    };
    void rebuildIfNeeded();

    QPointer<StitchDocument> m_document;
    QList<StitchPoint> m_cachedStitches;
    QList<EmbroideryShape> m_cachedShapes;
    QStringList m_cachedRawColors;
    bool m_cachedRaw = false;
    bool m_built = false;
    QList<Block> m_blocks;
    QRectF m_stitchBounds;
};
