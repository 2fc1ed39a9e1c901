#pragma once
#include <QSize>
#include <QtGlobal>

// The most common small laptop screen, 1366 × 768, at the desktop's text scales. A larger
// system text (125 %, 150 %) scales the whole interface, so the same screen offers fewer
// device-independent pixels: 1093 × 614 and 911 × 512; a window filling it, less a title bar
// and a panel, has 60 device pixels less height.
struct TextScale {
    double factor;
    const char* name;
    int logicalDpi() const { return qRound(96 * factor); }
    QSize screen() const { return {qRound(1366 / factor), qRound(768 / factor)}; }
    QSize window() const { return {qRound(1366 / factor), qRound((768 - 60) / factor)}; }
};

inline constexpr TextScale textScales[] = {{1.0, "100%"}, {1.25, "125%"}, {1.5, "150%"}};
