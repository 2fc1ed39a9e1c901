#pragma once
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "Document/StitchDocument.h"
#include "Inspector/InspectorController.h"

class QAbstractButton;
class QBoxLayout;
class QScrollArea;
class QVBoxLayout;
class ValueField;
class VantorStore;

// The inspector column of one document: a tab bar and the chosen tab's sections. Sections
// are rebuilt only when what they show changes shape (another tab, a selection appearing,
// raw stitches, a palette of another length); otherwise their values are refreshed in
// place, so a field being typed in keeps its focus.
class InspectorPanel : public QWidget {
    Q_OBJECT

public:
    // The document fields the column reads: the tab, the selection (object, outline point,
    // needle command) and the objects, the needle commands and their thread colours, the
    // tracing options and the image they trace. The sections other parts provide follow the
    // document on their own.
    static constexpr StitchDocument::Fields shownFields{
        StitchDocument::Field::inspectorTab,    StitchDocument::Field::shapes,         StitchDocument::Field::selectedIDs,
        StitchDocument::Field::selectedNode,    StitchDocument::Field::selectedStitch, StitchDocument::Field::stitches,
        StitchDocument::Field::rawStitches,     StitchDocument::Field::rawThreadColors, StitchDocument::Field::options,
        StitchDocument::Field::imageData};

    InspectorPanel(StitchDocument* document, VantorStore* store, QWidget* parent = nullptr);
    ~InspectorPanel() override;

    InspectorController& controller() { return *m_controller; }
    QAbstractButton* tabButton(int index) const { return m_tabButtons.value(index); }
    // The value field titled `title` in the shown sections (first match), for tests and tools.
    ValueField* valueField(const QString& title) const;
    QWidget* content() const { return m_content; }

    // Extra tab contents other parts of the window provide (the Stitch tab's engineering
    // view, the Layout and Machine tabs). Each factory builds the section for a document.
    using SectionFactory = std::function<QWidget*(StitchDocument*, VantorStore*, QWidget*)>;
    static void setSectionFactory(InspectorController::Section section, SectionFactory factory);

protected:
    void changeEvent(QEvent* event) override;
    // Left and Right on a tab button choose the tab beside it and move the focus there.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What decides which sections and rows the column holds: a change of it rebuilds the
    // column, any other change refreshes the values in place.
    struct Structure {
        QString tab;
        QList<InspectorController::Section> sections;
        std::optional<StitchType> stitchType;  // of the selected object, when its rows show
        bool needleFields = false;
        bool threads = false;                   // the thread sequence has rows
        bool editableThreads = false;           // of needle commands, whose colours are edited
        friend bool operator==(const Structure&, const Structure&) = default;
    };

    void documentChanged();
    // Where a control stands in the column: its kind, the names on the way down to it and how
    // many before it share both, so that its counterpart in a column built anew is found.
    struct ControlPlace {
        QByteArray kind;
        QString path;
        qsizetype ordinal = 0;
    };
    static std::optional<ControlPlace> placeOf(const QWidget* control, const QWidget* root);
    static QWidget* controlAt(const ControlPlace& place, const QWidget* root);
    // After the event that rebuilt the column: deletes the old columns and gives the focus
    // they had to its counterpart in the new one (to the tab's button when it has none),
    // unless the focus went somewhere shown meanwhile.
    void settleRebuild();
    Structure structure() const;
    void rebuild();
    void refreshValues();
    void refreshTabs();

    QWidget* sectionTitle(const QString& symbol, const QString& title, QWidget* parent);
    QWidget* finishedSizeSection(QWidget* parent);
    QWidget* objectSection(QWidget* parent);
    QWidget* needleSection(QWidget* parent, qsizetype index);
    QWidget* placeholderSection(QWidget* parent);
    QWidget* tracingSection(QWidget* parent);
    QWidget* threadSection(QWidget* parent);
    // What a field reads and writes: the selection (an object, a node, a needle command) or
    // the whole design.
    enum class Binding { selection, design };
    ValueField* addValueField(QBoxLayout* row, const QString& title, std::function<double()> get,
                              std::function<void(double)> set, std::function<QString()> unit,
                              Binding binding = Binding::selection);

    QPointer<StitchDocument> m_document;
    QPointer<VantorStore> m_store;
    InspectorController* m_controller = nullptr;
    QList<QAbstractButton*> m_tabButtons;
    QVBoxLayout* m_outer = nullptr;
    QPointer<QWidget> m_content;
    Structure m_shown;
    bool m_rebuilding = false;
    QList<std::function<void()>> m_refreshers;
    QList<QPointer<ValueField>> m_fields;
    QList<InspectorController::MatchTarget> m_shownTargets;
    std::optional<ControlPlace> m_focusToRestore;
    QList<QPointer<QWidget>> m_retired; // columns replaced, deleted once their event is over
    bool m_settlePending = false;
};
