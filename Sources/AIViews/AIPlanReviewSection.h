#pragma once
#include <QList>
#include <QWidget>

#include "AIRequests/AIPendingWorkflow.h"

class QLabel;
class QPushButton;

// A pending plan's review: its summary, numbered steps, the locked-regions notice, its
// warnings and the decision between discarding it and applying it as a new version.
class AIPlanReviewSection : public QWidget {
    Q_OBJECT
public:
    explicit AIPlanReviewSection(const AIPendingWorkflow& plan, QWidget* parent = nullptr);
    void setBusy(bool busy);

    QLabel* stepCount() const { return m_stepCount; }
    QList<QLabel*> stepBadges() const { return m_badges; }
    QList<QLabel*> stepTexts() const { return m_steps; }
    QWidget* lockedNotice() const { return m_locked; }
    QPushButton* discardButton() const { return m_discard; }
    QPushButton* applyButton() const { return m_apply; }

Q_SIGNALS:
    void discardRequested();
    void applyRequested();

private:
    bool m_canExport;
    QLabel* m_stepCount = nullptr;
    QList<QLabel*> m_badges;
    QList<QLabel*> m_steps;
    QWidget* m_locked = nullptr;
    QPushButton* m_discard = nullptr;
    QPushButton* m_apply = nullptr;
};
