#pragma once
#include <QDialog>

#include "ProductionWindows/SharedLibraryController.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class RejectedFoldersModel;
class SharedLibraryModel;

// The "Shared production library" sheet: remembered team folders, the verified packages of
// the chosen one (filtered, with the folders that failed verification behind a toggle),
// opening a package as a working copy, and on the right the column that publishes an
// approved version of the document into the folder. While a folder keeps it waiting the
// footer says for what; an opening or a publication holds the sheet open only until then.
class SharedLibraryView : public QDialog {
    Q_OBJECT

public:
    SharedLibraryView(StitchDocument* document, VantorStore* store, QWidget* parent = nullptr);
    // With the services given (tests hand in fakes).
    SharedLibraryView(StitchDocument* document, VantorStore* store, SharedLibraryController::Services services,
                      QWidget* parent = nullptr);

    SharedLibraryController* controller() const { return m_controller; }
    QPushButton* doneButton() const { return m_done; }
    QComboBox* libraryPicker() const { return m_picker; }
    QPushButton* refreshButton() const { return m_refresh; }
    QPushButton* chooseButton() const { return m_choose; }
    QLineEdit* searchField() const { return m_search; }
    QLabel* statusLabel() const { return m_status; }
    QPushButton* rejectedButton() const { return m_rejectedButton; }
    // The unusable package folders, a row each: the name and, under it, the reason.
    QListView* rejectedList() const { return m_rejectedList; }
    // Said over the publish button while the chosen version is already listed.
    QLabel* listedNote() const { return m_listedNote; }
    QListView* list() const { return m_list; }
    QLabel* emptyTitle() const { return m_emptyTitle; }
    QLabel* truncationNote() const { return m_truncated; }
    QPushButton* openButton() const { return m_open; }
    QComboBox* versionPicker() const { return m_versions; }
    QCheckBox* acknowledgeBox() const { return m_acknowledge; }
    QPushButton* publishButton() const { return m_publish; }
    // The right-hand column that publishes an approved version.
    QWidget* publishingColumn() const { return m_publishing; }
    QPushButton* openVersionsButton() const { return m_openVersions; }
    QLabel* issueLabel() const { return m_issueText; }
    // "Waiting for “NAME” to answer: …" while folder work keeps the sheet waiting.
    QLabel* waitingLabel() const { return m_waitingText; }
    QLabel* messageLabel() const { return m_messageText; }
    // The texts of the findings area, in order (titles and messages).
    QStringList findingTexts() const;

    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    QWidget* buildPublishing();
    void refresh();
    void refreshPicker();
    void refreshRejected();
    void refreshFindings();
    void refreshVersions();

    SharedLibraryController* m_controller = nullptr;
    SharedLibraryModel* m_model = nullptr;
    QPushButton* m_done = nullptr;
    QStackedWidget* m_pickerStack = nullptr;
    QComboBox* m_picker = nullptr;
    QProgressBar* m_busy = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_choose = nullptr;
    QLabel* m_path = nullptr;
    QLineEdit* m_search = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_rejectedButton = nullptr;
    RejectedFoldersModel* m_rejectedModel = nullptr;
    QListView* m_rejectedList = nullptr;
    QStackedWidget* m_listStack = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_truncated = nullptr;
    QPushButton* m_open = nullptr;

    QWidget* m_publishing = nullptr;
    QLabel* m_documentName = nullptr;
    QStackedWidget* m_publishStack = nullptr;
    QPushButton* m_openVersions = nullptr;
    QComboBox* m_versions = nullptr;
    QWidget* m_revisionLines = nullptr;
    QLabel* m_approvedBy = nullptr;
    QLabel* m_createdAt = nullptr;
    QLabel* m_hash = nullptr;
    QWidget* m_findingsHost = nullptr;
    QVBoxLayout* m_findingsLayout = nullptr;
    QWidget* m_acknowledgeRow = nullptr;
    QCheckBox* m_acknowledge = nullptr;
    QLabel* m_acknowledgeText = nullptr;
    QPushButton* m_publish = nullptr;
    QLabel* m_listedNote = nullptr;
    QWidget* m_publishFooter = nullptr;

    QWidget* m_waitingRow = nullptr;
    QLabel* m_waitingText = nullptr;
    QWidget* m_issueRow = nullptr;
    QLabel* m_issueText = nullptr;
    QWidget* m_messageRow = nullptr;
    QLabel* m_messageText = nullptr;

    QList<QUuid> m_shownLocations;
    QList<QUuid> m_shownVersions;
    QString m_shownFindingsKey;
    bool m_refreshing = false;
};
