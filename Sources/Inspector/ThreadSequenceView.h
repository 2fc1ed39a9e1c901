#pragma once
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "Inspector/ThreadSequenceModel.h"

class QLabel;
class QToolButton;

// The rows of the thread sequence, drawn from their model: a design of thousands of colour
// blocks keeps one row of widgets, laid out as every row is, and paints the rows that show
// through it. A row is the block's number, its colour (a well that opens the colour picker
// when the blocks' colours are editable, a round swatch otherwise) and the colour's text,
// whose tool tip is the stored value. Keyboard: Up and Down choose a well, Space or Return
// opens it.
class ThreadSequenceView : public QWidget {
    Q_OBJECT

public:
    // `spacing`: the gap between rows. `editable` decides the kind of every row.
    ThreadSequenceView(ThreadSequenceModel* model, bool editable, int spacing, QWidget* parent = nullptr);

    ThreadSequenceModel* model() const { return m_model; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    int rowAt(int y) const;
    QRect rowRect(int row) const;
    // Where the well (or swatch) and the colour's text of `row` are drawn, in this widget.
    QRect wellRect(int row) const;
    QRect textRect(int row) const;

Q_SIGNALS:
    // The well of `row` was clicked or activated from the keyboard.
    void wellActivated(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Where the parts of `row` go, laid out as a row of widgets lays them out.
    struct RowParts {
        QRect number, well, text;
    };
    RowParts parts(int row) const;
    void clearParts() const;
    void measure();
    void updateRow(int row);
    void setCurrent(int row);
    int wellAt(const QPoint& pos) const;

    QPointer<ThreadSequenceModel> m_model;
    bool m_editable = false;
    int m_spacing = 0;
    int m_rowHeight = 0;
    mutable int m_widestText = -1;
    // The row of widgets every row is painted with; never shown itself.
    QWidget* m_row = nullptr;
    QLabel* m_number = nullptr;
    QToolButton* m_well = nullptr;
    QLabel* m_circle = nullptr;
    QLabel* m_text = nullptr;
    QSize m_colourSize;
    int m_pressed = -1;
    bool m_pressedInside = false;
    int m_hovered = -1;
    int m_current = 0;
};
