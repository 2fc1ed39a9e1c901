#pragma once
#include <QDialog>
#include <QList>
#include <QUrl>
#include <functional>

#include "ProductionWindows/ExportReviewController.h"

class ExportCorrectionBox;
class QCheckBox;
class QLabel;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class StitchDocument;
class VantorStore;

// The "Review production export" sheet of one document: the badge, the figures measured
// from the DST, the findings, the correction box, the package summary, the warnings
// acknowledgement and the export. It closes when the package was written, and a message over
// the window says where the package went and offers to show its folder.
class ExportReview : public QDialog {
    Q_OBJECT

public:
    // The sheet the window presents: the export asks for its destination over this sheet.
    ExportReview(StitchDocument* document, VantorStore* store, QWidget* parent = nullptr);
    // With the services to run (tests hand in fakes).
    ExportReview(StitchDocument* document, VantorStore* store, ExportReviewController::Services services, QWidget* parent = nullptr);

    ExportReviewController* controller() const { return m_controller; }
    ExportCorrectionBox* correctionBox() const { return m_correctionBox; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* badge() const { return m_badge; }
    QLabel* footprintValue() const { return m_footprint; }
    QLabel* stitchesValue() const { return m_stitches; }
    QLabel* blocksValue() const { return m_blocks; }
    // The finding rows on show, each a widget holding its title and message labels.
    QList<QWidget*> findingRows() const { return m_rows; }
    QWidget* confirmationLine() const { return m_confirmation; }
    QCheckBox* acknowledgementBox() const { return m_acknowledge; }
    QPushButton* inspectButton() const { return m_inspect; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* exportButton() const { return m_export; }

    // Shows folders in the desktop's file manager; false when none could be opened. Tests hand
    // in a fake.
    using FolderShower = std::function<bool(const QUrl& folder)>;
    // The message after an export: "Production package exported", the package's full path,
    // and "Show in Folder", which shows the folder that holds the package. Window-modal
    // over `parent`, deleted when closed. Where no file manager opens, a second message says so
    // and gives the package's path to select and copy.
    static QMessageBox* confirmExport(QWidget* parent, const QUrl& package, FolderShower showFolder = {});
    // The same message after a batch export: "Production batch exported" and the batch
    // folder's full path; "Show in Folder" shows the folder that holds the batch.
    static QMessageBox* confirmBatchExport(QWidget* parent, const QUrl& batch, FolderShower showFolder = {});
    // The message that no file manager could be opened, with the path of what was written
    // ("package" or "batch") selectable.
    static QMessageBox* noFileManager(QWidget* parent, const QString& packagePath, const QString& what = QStringLiteral("package"));

private:
    static QMessageBox* confirmWritten(QWidget* parent, const QString& title, const QString& what, const QUrl& written,
                                       FolderShower showFolder);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void fitFindings();
    void refresh();
    void rebuildRows();

    ExportReviewController* m_controller = nullptr;
    ExportCorrectionBox* m_correctionBox = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_badge = nullptr;
    QLabel* m_footprint = nullptr;
    QLabel* m_stitches = nullptr;
    QLabel* m_blocks = nullptr;
    QScrollArea* m_findingsArea = nullptr;
    QWidget* m_findingsHost = nullptr;
    QVBoxLayout* m_findingsLayout = nullptr;
    QList<QWidget*> m_rows;
    QList<ExportReviewController::FindingRow> m_shownRows;
    bool m_rowsBuilt = false;
    QWidget* m_confirmation = nullptr;
    QCheckBox* m_acknowledge = nullptr;
    QPushButton* m_inspect = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_export = nullptr;
};
