#pragma once
#include <QSize>
#include <QtGlobal>

// The most common small laptop screen: the window fills it, less a title bar and a panel. A
// larger system font (a desktop's 125 % or 150 %) scales the whole interface, so the same screen
// offers fewer device-independent pixels: 1093 × 614 and 911 × 512.
namespace TextScales {

inline constexpr QSize smallScreen(1366, 768);
inline constexpr QSize smallWindow(1366, 768 - 60);

struct Scale {
    double factor;
    const char* name;
    int logicalDpi() const { return qRound(96 * factor); }
    QSize screen() const { return {qRound(smallScreen.width() / factor), qRound(smallScreen.height() / factor)}; }
    QSize window() const { return {qRound(smallWindow.width() / factor), qRound(smallWindow.height() / factor)}; }
};
inline constexpr Scale scales[] = {{1.0, "100%"}, {1.25, "125%"}, {1.5, "150%"}};

} // namespace TextScales
