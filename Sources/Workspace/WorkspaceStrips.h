#pragma once
#include <QList>
#include <QPointer>
#include <QWidget>

#include "Model/EmbroideryShape.h"
#include "Model/Models.h"
#include "Document/StitchDocument.h"

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

// The three strips around the canvas. They keep no state: each reads the document again
// whenever it announces a change.

// Outline or stitch editing, the switch between them, the last recovery save, versions.
class VersionBarView : public QWidget {
    Q_OBJECT

public:
    // The document fields the bar shows: the editing form and what it can return to, the
    // version menu's state and the last recovery save.
    static constexpr StitchDocument::Fields shownFields{
        StitchDocument::Field::rawStitches,
        StitchDocument::Field::shapes,
        StitchDocument::Field::retainedArtwork,
        StitchDocument::Field::retainedStitchEdits,
        StitchDocument::Field::isGenerating,
        StitchDocument::Field::stitches,
        StitchDocument::Field::lastRecoveryDate};

    explicit VersionBarView(StitchDocument* document, QWidget* parent = nullptr);
    void refresh();

    QLabel* modeLabel() const { return m_modeText; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPointer<StitchDocument> m_document;
    QLabel* m_modeIcon = nullptr;
    QLabel* m_modeText = nullptr;
    QPushButton* m_returnButton = nullptr;
    QPushButton* m_resumeButton = nullptr;
    QToolButton* m_versionMenu = nullptr;
    QLabel* m_staleIcon = nullptr;
    QLabel* m_staleText = nullptr;
    QLabel* m_recovery = nullptr;
    QToolButton* m_versions = nullptr;
};

// The seven canvas tools, the preview switch and the display-and-snapping menu.
class CanvasToolbarView : public QWidget {
    Q_OBJECT

public:
    // The document fields the toolbar shows: the tool, the canvas mode, and the drawing tools
    // the needle-command form turns off.
    static constexpr StitchDocument::Fields shownFields{
        StitchDocument::Field::tool,
        StitchDocument::Field::mode,
        StitchDocument::Field::rawStitches};

    explicit CanvasToolbarView(StitchDocument* document, QWidget* parent = nullptr);
    void refresh();

    QList<QToolButton*> toolButtons() const { return m_toolButtons; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildDisplayMenu();
    void styleSegments();

    QPointer<StitchDocument> m_document;
    QWidget* m_toolGroup = nullptr;
    QList<QToolButton*> m_toolButtons;
    QList<QPushButton*> m_modeButtons;
    QToolButton* m_display = nullptr;
    QMenu* m_displayMenu = nullptr;
};

// Plan state, counts, the finished size and the millimetre/inch switch.
class StatusBarView : public QWidget {
    Q_OBJECT

public:
    // The document fields the bar shows: the plan's state and counts, the colours and the size.
    static constexpr StitchDocument::Fields shownFields{
        StitchDocument::Field::isGenerating,
        StitchDocument::Field::generationError,
        StitchDocument::Field::stitches,
        StitchDocument::Field::rawStitches,
        StitchDocument::Field::shapes};

    explicit StatusBarView(StitchDocument* document, QWidget* parent = nullptr);
    void refresh();

    QString text() const;
    QPushButton* unitButton() const { return m_unit; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPointer<StitchDocument> m_document;
    QWidget* m_dot = nullptr;
    QLabel* m_generation = nullptr;
    QLabel* m_stitches = nullptr;
    QLabel* m_trims = nullptr;
    QLabel* m_colors = nullptr;
    QLabel* m_size = nullptr;
    QPushButton* m_unit = nullptr;
    StitchList m_seenStitches;
    ShapeList m_seenShapes;
    bool m_seenInches = false;
    bool m_seenStitchForm = false;
    bool m_seenGenerating = false;
    bool m_seenFailed = false;
    bool m_built = false;
};
