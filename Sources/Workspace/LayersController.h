#pragma once
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "Document/StitchDocument.h"
#include "Model/GeometryTools.h"

class VantorStore;

// The layers panel without its widgets: the search text, what the list, the action bar and
// the source section show, and the panel's actions on the document.
class LayersController : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        // Opens a window with identifier "editor" for a document's identifier.
        std::function<void(const QUuid&)> openWindow;
        // Presents the lettering sheet.
        std::function<void()> addText;
    };
    enum class ListNote { none, stitchVersion, empty };

    LayersController(StitchDocument* document, VantorStore* store, Hooks hooks, QObject* parent = nullptr);

    StitchDocument* document() const { return m_document; }

    const QString& search() const { return m_search; }
    void setSearch(const QString& text);
    // Whether a shape's name passes the search (case ignored, nothing trimmed).
    static bool matches(const QString& name, const QString& search);

    QString countText() const;
    ListNote listNote() const;
    bool canAddObjects() const;
    QString addHelp() const;
    bool canDuplicate() const;
    bool canDelete() const;
    QString sourceHeading() const;
    QString sourceCaption() const;
    // The source image when the document has one that decodes, else a null image.
    QImage sourceImage() const;

    void addText();
    void addPrimitive(ShapePrimitive kind);
    // A ring 1.5 mm wide around the design's size, centred on the origin.
    void addBorderRing();
    void openImage();
    void duplicateSelection();
    void deleteSelection();
    void openInAnotherWindow();
    // A dropped text onto the row of `target`: the identifier it names moves just before it.
    void drop(const QString& text, const QUuid& target);

    static constexpr double primitiveWidthMM = 30.0;

Q_SIGNALS:
    void searchChanged(const QString& text);

private:
    QPointer<StitchDocument> m_document;
    QPointer<VantorStore> m_store;
    Hooks m_hooks;
    QString m_search;
    mutable QByteArray m_heldImageData;
    mutable bool m_imageBuilt = false;
    mutable QImage m_image;
};
