#pragma once
#include <QLayout>
#include <QList>

// Items side by side in reading order, starting a new line where the next one would pass the
// right edge: a row of chips that is wider than its panel wraps instead of being cut off. Its
// height follows its width.
class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget* owner, int spacing);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in `rect` (only measures when `place` is false); the height used.
    int arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> m_items;
};
