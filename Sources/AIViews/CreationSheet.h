#pragma once
#include <QDialog>
#include <functional>
#include <memory>

#include "AIRequests/AIRelayCalls.h"

class CreationFormPanel;
class CreationResultsPanel;
class CreationSheetController;
class DocumentFilePanel;
class QPushButton;
class VantorServiceSession;
class VantorStore;

// "Creation Vantor": the sheet in which the user describes artwork, gets generated images
// back and turns one into a new design. It starts afresh each time it opens (only the form
// comes back, from the saved draft) and saves the form whenever it closes. While a step
// runs it cannot be dismissed.
class CreationSheet : public QDialog {
    Q_OBJECT

public:
    // `panel` asks where generated artwork is saved; the desktop's save dialog when none.
    CreationSheet(VantorStore* store, AIRelayCalls relay, std::shared_ptr<DocumentFilePanel> panel = nullptr,
                  QWidget* parent = nullptr);
    ~CreationSheet() override;

    // The window's way to build the sheet: nothing without a store or a relay session.
    static std::function<QDialog*(QWidget*)> factory(VantorStore* store, VantorServiceSession* session);

    CreationSheetController* controller() const { return m_controller; }
    CreationFormPanel* form() const { return m_form; }
    CreationResultsPanel* results() const { return m_results; }
    QPushButton* doneButton() const { return m_done; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();

    CreationSheetController* m_controller = nullptr;
    CreationFormPanel* m_form = nullptr;
    CreationResultsPanel* m_results = nullptr;
    QPushButton* m_done = nullptr;
    bool m_shown = false;
    bool m_closing = false;
};
