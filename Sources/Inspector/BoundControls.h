#pragma once
#include <QList>
#include <QString>
#include <functional>

class QCheckBox;
class QObject;
class QWidget;

// The small controls of the inspector's panels, bound to a value: each adds the step that
// shows its value again to its panel's refresh steps.
namespace BoundControls {

using Refreshers = QList<std::function<void()>>;

// A check box at the panels' 8.5 points: toggling it hands the state to `set` (while
// `context` lives); each refresh shows `get` without announcing a toggle back.
QCheckBox* checkBox(const QString& text, QWidget* parent, QObject* context, std::function<void(bool)> set,
                    std::function<bool()> get, Refreshers& refreshers);

} // namespace BoundControls
