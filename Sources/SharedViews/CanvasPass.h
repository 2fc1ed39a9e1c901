#pragma once
#include <QImage>
#include <QList>
#include <concepts>
#include <utility>

#include "Model/ShapeList.h"
#include "Model/StitchList.h"
#include "SharedViews/CanvasFrame.h"
#include "SharedViews/StitchPathCache.h"

class QPainter;
class StitchDocument;

// Everything a canvas pass may read while it updates: the document, the frame, the pixel
// density of the device drawn on and the needle-command paths of the current plan, and the
// stretch of the plan's commands replaced since the last update, where a notice said which.
struct CanvasScene {
    const StitchDocument& document;
    const CanvasFrame& frame;
    qreal devicePixelRatio = 1;
    const StitchPathCache& stitches;
    const StitchListChange* replacement = nullptr;
};

// A Qt image or list held by a pass's key and compared by identity: the key's copy keeps the
// buffer alive and Qt copies a shared buffer before writing to it, so the same buffer always
// means the same contents, and comparing costs nothing for a million commands.
template <typename T>
struct SharedValue {
    T value;
    friend bool operator==(const SharedValue& a, const SharedValue& b) { return sameBuffer(a.value, b.value); }

private:
    static bool sameBuffer(const QImage& a, const QImage& b) { return a.cacheKey() == b.cacheKey(); }
    template <typename E>
    static bool sameBuffer(const QList<E>& a, const QList<E>& b)
    {
        return a.isSharedWith(b) || (a.isEmpty() && b.isEmpty());
    }
    static bool sameBuffer(const ShapeList& a, const ShapeList& b) { return a.isSharedWith(b) || (a.isEmpty() && b.isEmpty()); }
    static bool sameBuffer(const StitchList& a, const StitchList& b) { return a.isSharedWith(b); }
};

// One layer of the canvas drawing (grid, hoop, design, selection, rulers …).
//
// `update` reads everything the pass draws from the scene into its `Key`; `paint` draws from
// that key alone (and from caches built from it) on a painter that maps view points, so
// whatever a pass shows is a member of its key, and its inputs are declared in one place.
// The kept still picture is drawn again exactly when the key of one of its passes changes.
// Keys compare exactly (doubles, transforms, colours; not Qt's fuzzy points and rectangles),
// so any change that could move a pixel changes the key.
//
// A pass always draws the whole view: Qt clips thin lines to a clip rectangle geometrically,
// which moves their rounding along their whole length, so a pass drawn for a part of the view
// would not show the whole view's pixels there (the renderer copies parts instead).
template <typename Pass>
concept CanvasPass = std::equality_comparable<typename Pass::Key>
    && requires(Pass pass, const CanvasScene& scene, QPainter& painter) {
           pass.update(scene);
           { std::as_const(pass).key() } -> std::same_as<const typename Pass::Key&>;
           pass.paint(painter);
       };

// The frame every pass shares: the key its `update` fills and its `paint` draws from.
template <typename PassKey>
class KeyedCanvasPass {
public:
    using Key = PassKey;
    const Key& key() const { return m_key; }

protected:
    Key m_key;
};
