#pragma once
#include <QList>
#include <QString>

// The three arrangements of the editor area, chosen in the project menu and kept in the
// "workspaceLayout" setting.
namespace EditorLayout {

struct Columns {
    bool layers = false;
    bool inspector = false;
};

struct Option {
    QString storedValue;
    QString label;
};

inline constexpr const char* defaultValue = "Digitizing";

// The layers panel only for "Digitizing"; the inspector for everything but "Canvas", so an
// unknown stored value still shows the canvas and the inspector.
Columns columns(const QString& storedValue);
const QList<Option>& options();

} // namespace EditorLayout
