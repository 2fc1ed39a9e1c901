#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>
#include "Document/StitchDocument.h"

class QLabel;
class QToolButton;

// One tab of the tab bar: the design icon, the name, a dot while there are unsaved changes
// and a close button that is faint unless the tab is active or hovered.
class DocumentTab : public QWidget {
    Q_OBJECT

public:
    // The document fields the tab shows: the design's name and whether it has unsaved changes.
    static constexpr StitchDocument::Fields shownFields{StitchDocument::Field::name, StitchDocument::Field::isDirty};

    DocumentTab(StitchDocument* document, bool active, std::function<void()> select, std::function<void()> close,
                QWidget* parent = nullptr);

    StitchDocument* document() const { return m_document; }
    bool isActive() const { return m_active; }
    void setActive(bool active);
    QString name() const;
    QToolButton* closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    QPointer<StitchDocument> m_document;
    bool m_active = false;
    bool m_hover = false;
    QString m_shownKey; // what the tab shows, as refresh() last set it
    std::function<void()> m_select;
    std::function<void()> m_closeAction;
    QLabel* m_icon = nullptr;
    QLabel* m_name = nullptr;
    QWidget* m_dirty = nullptr;
    QToolButton* m_close = nullptr;
};
