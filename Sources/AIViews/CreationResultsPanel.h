#pragma once
#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class CreationSheetController;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;

// The image area of the creation sheet: the generated artwork or the stitch preview of its
// tracing, scaled to fit, or the empty-state placeholder.
class CreationPreviewView : public QWidget {
public:
    explicit CreationPreviewView(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }
    QWidget* placeholder() const { return m_placeholder; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    QPixmap m_scaled; // the image at the size last drawn
    QWidget* m_placeholder = nullptr;
};

// The creation sheet's right column: what the creation flow has produced so far (the
// artwork or its stitch preview, the session gallery, progress, the last error, the
// provider cost, the stitch review) and the actions on it.
class CreationResultsPanel : public QWidget {
    Q_OBJECT

public:
    explicit CreationResultsPanel(CreationSheetController* controller, QWidget* parent = nullptr);

    QLabel* headerLabel() const { return m_header; }
    QLabel* setupLabel() const { return m_setup; }
    CreationPreviewView* preview() const { return m_preview; }
    QWidget* gallery() const { return m_gallery; }
    QLabel* galleryCaption() const { return m_galleryCaption; }
    // The gallery's entries in generation order.
    QList<QPushButton*> galleryEntries() const { return m_entries; }
    static QString entryCaption(const QPushButton* entry);
    QWidget* progressRow() const { return m_progressRow; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* costLabel() const { return m_cost; }
    QLabel* reviewLabel() const { return m_review; }
    QWidget* actionRow() const { return m_actions; }
    QToolButton* saveButton() const { return m_save; }
    QLabel* digitizeHint() const { return m_hint; }
    QPushButton* digitizeButton() const { return m_digitize; }
    QPushButton* toggleButton() const { return m_toggle; }
    QPushButton* retraceButton() const { return m_retrace; }
    QPushButton* openButton() const { return m_open; }

    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildGallery();

    QPointer<CreationSheetController> m_controller;
    QLabel* m_header = nullptr;
    QLabel* m_setup = nullptr;
    CreationPreviewView* m_preview = nullptr;
    QWidget* m_gallery = nullptr;
    QWidget* m_strip = nullptr;
    QHBoxLayout* m_stripLayout = nullptr;
    QScrollArea* m_stripScroll = nullptr;
    bool m_followNewest = false; // the strip keeps its newest entry in view
    QLabel* m_galleryCaption = nullptr;
    QList<QPushButton*> m_entries;
    QList<QUuid> m_entryIDs;
    QHash<QUuid, QPixmap> m_thumbnails;
    QWidget* m_progressRow = nullptr;
    QProgressBar* m_spinner = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_cost = nullptr;
    QLabel* m_review = nullptr;
    QWidget* m_actions = nullptr;
    QToolButton* m_save = nullptr;
    QLabel* m_hint = nullptr;
    QPushButton* m_digitize = nullptr;
    QPushButton* m_toggle = nullptr;
    QPushButton* m_retrace = nullptr;
    QPushButton* m_open = nullptr;
    QImage m_shownImage;
};
