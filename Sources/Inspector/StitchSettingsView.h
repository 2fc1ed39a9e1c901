#pragma once
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "Inspector/StitchSettingsController.h"

class StitchDocument;
class ValueField;
class VantorStore;

// The Stitch tab's engineering block for the first selected shape and, for a design that
// keeps its source image, the trace refinement block. Built for the shape's stitch type;
// values refresh in place when the document changes.
class StitchSettingsView : public QWidget {
    Q_OBJECT

public:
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
