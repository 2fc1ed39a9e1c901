/*
 * Supplies the layers list's texts, permissions and source preview from the document's current
 * state, and turns commands into document, store or hook calls. Apart from the search text and a
 * cached preview image, it keeps no copy of what it reports. Without a document, queries fall back
 * to neutral answers and the commands that need one do nothing.
 */
#include "Workspace/LayersController.h"

#include "App/VantorStore.h"
#include "Model/DemoDesign.h"
#include "Platform/Images/ImageCodec.h"

LayersController::LayersController(StitchDocument* document, VantorStore* store, Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_document(document)
    , m_store(store)
    , m_hooks(std::move(hooks))
{
}

void LayersController::setSearch(const QString& text)
{
    // Unchanged text ends here without a signal, so a slot that writes the text back cannot loop.
    if (m_search == text)
        return;
    m_search = text;
    Q_EMIT searchChanged(m_search);
}

bool LayersController::matches(const QString& name, const QString& search)
{
    return search.isEmpty() || name.contains(search, Qt::CaseInsensitive);
}

QString LayersController::countText() const
{
    return QString::number(m_document ? m_document->shapes().size() : 0);
}

LayersController::ListNote LayersController::listNote() const
{
    if (!m_document)
        return ListNote::none;
    // Tested before the shape count: a stitch version with no shapes gets its own note, not the
    // empty one.
    if (m_document->rawStitches())
        return ListNote::stitchVersion;
    return m_document->shapes().isEmpty() ? ListNote::empty : ListNote::none;
}

bool LayersController::canAddObjects() const { return m_document && !m_document->rawStitches(); }

QString LayersController::addHelp() const
{
    return canAddObjects() ? QStringLiteral("Add object")
                           : QStringLiteral("Point editing is available for imported DST; add objects in an image project");
}

bool LayersController::canDuplicate() const
{
    return m_document && !m_document->selectedIDs().isEmpty();
}

bool LayersController::canDelete() const
{
    return m_document && !m_document->selectedIDs().isEmpty();
}

QString LayersController::sourceHeading() const
{
    return m_document && m_document->sourceName() ? QStringLiteral("SOURCE ARTWORK") : QStringLiteral("DESIGN");
}

QString LayersController::sourceCaption() const
{
    return m_document && m_document->sourceName() ? *m_document->sourceName() : QStringLiteral("Original image");
}

QImage LayersController::sourceImage() const
{
    if (!m_document || !m_document->imageData()) {
        m_imageBuilt = false;
        m_heldImageData.clear();
        m_image = QImage();
        return m_image;
    }
    const QByteArray& data = *m_document->imageData();
    // isSharedWith() compares the buffer, not the bytes, so the test is cheap. Holding
    // m_heldImageData keeps that buffer alive, so a new image cannot turn up at the same address
    // and be taken for the old one.
    if (m_imageBuilt && m_heldImageData.isSharedWith(data))
        return m_image;
    m_heldImageData = data;
    // Set before decoding, so a failed decode is remembered as a null image and not retried until
    // the data changes.
    m_imageBuilt = true;
    try {
        // A small decoding is enough for a 55-point preview; the codec refuses oversized images.
        m_image = ImageCodec::decode(data, 512);
    } catch (const ImageCodec::ImageCodecError&) {
        m_image = QImage();
    }
    return m_image;
}

void LayersController::addText()
{
    if (m_hooks.addText)
        m_hooks.addText();
}

void LayersController::addPrimitive(ShapePrimitive kind)
{
    if (!m_document)
        return;
    const double height = kind == ShapePrimitive::polygon ? 30.0 : 20.0;
    m_document->addCentred(GeometryTools::primitive(kind, primitiveWidthMM, height, 3.0, 6, 1.5));
}

void LayersController::addBorderRing()
{
    if (!m_document || m_document->rawStitches())
        return;
    const Bounds2D b = m_document->bounds();
    // Eight more than the design's width, with a floor: a design 50 wide gives 58, one 10 wide
    // gives 30 instead of 18. The inner contour is 3 smaller both ways, so 58 pairs with 55.
    const double w = std::max(b.maxX - b.minX + 8, 30.0);
    const double h = std::max(b.maxY - b.minY + 8, 15.0);
    EmbroideryShape ring;
    ring.name = QStringLiteral("Border ring");
    ring.polygonContours = {DemoDesign::roundedRectangle(w, h, 3), DemoDesign::roundedRectangle(w - 3, h - 3, 1.5)};
    ring.colorHex = QStringLiteral("#A8A8A8");
    ring.stitchType = StitchType::satin;
    ring.spacing = 0.4;
    ring.angle = 0;
    ring.underlay = true;
    // One edit both appends the ring, last in the list, and selects it.
    m_document->edit([&ring](StitchDocument::Edit& edit) {
        ShapeList shapes = edit.shapes();
        shapes.append(ring);
        edit.setShapes(std::move(shapes));
        edit.select({ring.id});
    });
}

void LayersController::openImage()
{
    if (m_store)
        m_store->openPanel();
}

void LayersController::duplicateSelection()
{
    if (m_document)
        m_document->duplicateSelection();
}

void LayersController::deleteSelection()
{
    if (m_document)
        m_document->deleteSelection();
}

void LayersController::openInAnotherWindow()
{
    if (m_document && m_hooks.openWindow)
        m_hooks.openWindow(m_document->id());
}

void LayersController::drop(const QString& text, const QUuid& target)
{
    // Text that is not a UUID parses to a null one, so a foreign drop ends at the check below.
    const QUuid dragged = QUuid::fromString(text.trimmed());
    if (!m_document || dragged.isNull())
        return;
    m_document->reorderLayer(dragged, target);
}
