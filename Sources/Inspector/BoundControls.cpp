/*
 * Creates check boxes wired both ways: a toggle goes to `set`, and a step added to `refreshers`
 * brings the value from `get` back.
 */
#include "Inspector/BoundControls.h"

#include <QCheckBox>
#include <QSignalBlocker>

#include "Platform/UI/Labels.h"

namespace BoundControls {

QCheckBox* checkBox(const QString& text, QWidget* parent, QObject* context, std::function<void(bool)> set,
                    std::function<bool()> get, Refreshers& refreshers)
{
    auto* box = new QCheckBox(text, parent);
    box->setFont(Labels::sized(box->font(), 8.5));
    QObject::connect(box, &QCheckBox::toggled, context, std::move(set));
    refreshers << [box, get = std::move(get)] {
        // Without the blocker, a changed value would emit toggled and call `set` during the
        // refresh.
        const QSignalBlocker blocker(box);
        box->setChecked(get());
    };
    return box;
}

} // namespace BoundControls
