#pragma once
#include <QDialog>
#include <QList>
#include <QPointer>
#include <cstdint>

#include "AIRequests/AIRelayCalls.h"

class AIAssistantPanelController;
class AIConversationSection;
class AICostHistorySection;
class AIPlanReviewSection;
class AIPreviewCard;
class AIQualityReviewSection;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class StitchDocument;
class VantorServiceSession;
class VantorStore;

// The AI assistant sheet of one design: the user describes an edit, reviews the plan that
// comes back with its previews and stitch check, and applies it as a new version; the
// conversation then continues on that version. The sheet draws the panel controller's
// state and forwards input to it; the request and apply flows do the work.
class AIAssistantView : public QDialog {
    Q_OBJECT
public:
    AIAssistantView(StitchDocument* document, VantorStore* store, AIRelayCalls relay, QWidget* parent = nullptr);
    ~AIAssistantView() override;

    // The sheet for the window's active document, or none when the document, the store or
    // the relay client is missing.
    static AIAssistantView* make(VantorStore* store, VantorServiceSession* session, StitchDocument* document,
                                 QWidget* parent);

    AIAssistantPanelController* controller() const { return m_panel; }
    // Brings every row in line with the state now (the sheet otherwise refreshes once per
    // turn of the event loop).
    void refresh();

    QLabel* designName() const { return m_designName; }
    QLabel* designSize() const { return m_designSize; }
    QLabel* heading() const { return m_heading; }
    QPlainTextEdit* promptEditor() const { return m_prompt; }
    QComboBox* targetPicker() const { return m_target; }
    QList<QPushButton*> ideaButtons() const { return m_ideas; }
    QPushButton* runButton() const { return m_run; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* doneButton() const { return m_done; }
    QPushButton* openVersionButton() const { return m_openVersion; }
    QWidget* progressRow() const { return m_progressRow; }
    QLabel* progressText() const { return m_progressText; }
    QWidget* errorLine() const { return m_error; }
    QLabel* assistantMessage() const { return m_assistantText; }
    QWidget* stitchNotice() const { return m_stitchNotice; }
    QWidget* appliedCard() const { return m_appliedCard; }
    AIPreviewCard* beforeCard() const { return m_beforeCard; }
    AIPreviewCard* afterCard() const { return m_afterCard; }
    AIConversationSection* conversation() const { return m_conversation; }
    AICostHistorySection* costHistory() const { return m_costHistory; }
    // The sections of the pending plan and of the last report, while they are shown.
    AIPlanReviewSection* planReview() const;
    AIQualityReviewSection* qualityReview() const;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildContent();
    QWidget* buildActionBar();
    QWidget* buildRequestEditor(QWidget* parent);
    void scheduleRefresh();

    AIAssistantPanelController* m_panel;
    bool m_appeared = false;
    bool m_closing = false;
    bool m_refreshPending = false;
    std::int64_t m_shownPlan = -1;
    std::int64_t m_shownReport = -1;

    QPushButton* m_done = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QLabel* m_designName = nullptr;
    QLabel* m_designSize = nullptr;
    AIPreviewCard* m_beforeCard = nullptr;
    QLabel* m_arrow = nullptr;
    AIPreviewCard* m_afterCard = nullptr;
    QWidget* m_stitchNotice = nullptr;
    AIConversationSection* m_conversation = nullptr;
    QLabel* m_heading = nullptr;
    QPlainTextEdit* m_prompt = nullptr;
    QComboBox* m_target = nullptr;
    QList<QPushButton*> m_ideas;
    QWidget* m_progressRow = nullptr;
    QLabel* m_progressText = nullptr;
    QPushButton* m_cancel = nullptr;
    QWidget* m_error = nullptr;
    QWidget* m_assistantCard = nullptr;
    QLabel* m_assistantText = nullptr;
    QWidget* m_planSlot = nullptr;
    QPointer<AIPlanReviewSection> m_planReview;
    QWidget* m_qualitySlot = nullptr;
    QPointer<AIQualityReviewSection> m_qualityReview;
    QWidget* m_appliedCard = nullptr;
    QLabel* m_appliedText = nullptr;
    QPushButton* m_openVersion = nullptr;
    AICostHistorySection* m_costHistory = nullptr;
    QPushButton* m_run = nullptr;
};
