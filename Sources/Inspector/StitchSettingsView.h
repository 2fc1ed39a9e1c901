#pragma once
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "Document/StitchDocument.h"
#include "Inspector/StitchSettingsController.h"

class ValueField;
class VantorStore;

// The Stitch tab's engineering block for the first selected shape and, for a design that
// keeps its source image, the trace refinement block. Built for the shape's stitch type;
// values refresh in place when the document changes.
class StitchSettingsView : public QWidget {
    Q_OBJECT

public:
    // The document fields the view reads: the first selected shape's settings, lock and satin
    // columns (the objects and the selection), what the fields are bound to (the selection's
    // outline point and needle command too), the trace refinement (the tracing options), and
    // whether the settings can be applied (the source image, a plan being generated).
    static constexpr StitchDocument::Fields shownFields{
        StitchDocument::Field::shapes,       StitchDocument::Field::selectedIDs, StitchDocument::Field::selectedNode,
        StitchDocument::Field::selectedStitch, StitchDocument::Field::options,   StitchDocument::Field::imageData,
        StitchDocument::Field::isGenerating};

    StitchSettingsView(StitchDocument* document, VantorStore* store, QWidget* parent = nullptr);

    StitchSettingsController& controller() { return *m_controller; }
    ValueField* valueField(const QString& title) const;

private:
    void refresh();
    QWidget* engineeringBlock();
    QWidget* refinementBlock();

    QPointer<StitchDocument> m_document;
    StitchSettingsController* m_controller = nullptr;
    QList<std::function<void()>> m_refreshers;
    QList<QPointer<ValueField>> m_fields;
};
