#pragma once
#include <QList>
#include <QPointer>
#include <QString>

#include "Document/StitchDocument.h"
#include "Model/EmbroideryShape.h"

// One object of the layers list: what its row shows and what its click and context menu
// do. The row shows the copy it was built with; every action looks the object up again by
// identifier and changes the document's current value.
class LayerRow {
public:
    enum class Action { toggleVisibility, toggleLock, moveEarlier, moveLater, duplicate, remove };
    struct MenuItem {
        QString title; // empty for a separator
        Action action = Action::toggleVisibility;
        bool destructive = false;
        bool enabled = true;
    };

    LayerRow(StitchDocument* document, EmbroideryShape shape);

    const EmbroideryShape& shape() const { return m_shape; }
    bool isSelected() const;
    // "Fill", "Satin" or "Running".
    static QString stitchTypeText(StitchType type);
    // The eye shows while the pointer is over the row or the object is hidden.
    bool showsVisibilityButton(bool hover) const { return hover || !m_shape.visible; }
    QString visibilityIcon() const { return m_shape.visible ? QStringLiteral("eye") : QStringLiteral("eye.slash"); }
    bool showsLockBadge() const { return m_shape.locked; }
    QList<MenuItem> menuItems() const;

    // A click selects the object alone; with Shift it adds or removes it.
    void click(bool shift);
    void toggleVisibility();
    void toggleLock();
    void perform(Action action);

private:
    void toggle(bool EmbroideryShape::*flag);
    void selectAlone();

    QPointer<StitchDocument> m_document;
    EmbroideryShape m_shape;
};
