#pragma once
#include <QColor>
#include <QFrame>
#include <QImage>

// A translucent rounded panel that floats over a view (the window colour at 86 %). Drawn from a
// picture kept for its size, colour and density: each repaint of the view under it repaints it,
// and an antialiased translucent fill drawn anew each time is handed out to Qt's fill threads,
// which the window's thread then waits for.
class MaterialFrame : public QFrame {
public:
    using QFrame::QFrame;
    // The palette's window colour and the corner radius; the picture is drawn again only when
    // either changes.
    void setMaterial(const QPalette& palette, int radius);

protected:
    void paintEvent(QPaintEvent* event) override;
    // A new theme's window colour, at the same radius.
    void changeEvent(QEvent* event) override;

private:
    QColor m_color;
    int m_radius = 0;
    QImage m_picture;
};
