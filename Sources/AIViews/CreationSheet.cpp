/*
 * Builds a fixed-size dialog around one CreationSheetController: a header with the Done button on
 * top, the form panel and the results panel side by side below. Both panels get the same
 * controller, and its changed signal runs refresh(), which updates the Done button. The first show
 * asks the controller to restore the saved form, and closing goes through done(), which has it
 * stored. The flow's busy flag blocks closing while a step runs. m_shown and m_closing hold
 * restoring and saving to one call each per dialog object.
 */
#include "AIViews/CreationSheet.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "AIViews/CreationFormPanel.h"
#include "AIViews/CreationResultsPanel.h"
#include "AIViews/CreationSheetController.h"
#include "AIViews/CreationWidgets.h"
#include "SharedViews/QtDocumentFilePanel.h"
#include "App/VantorStore.h"
#include "Platform/UI/Labels.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "SharedViews/SheetHeader.h"

using CreationWidgets::TextStyle;

CreationSheet::CreationSheet(VantorStore* store, AIRelayCalls relay, std::shared_ptr<DocumentFilePanel> panel,
                             QWidget* parent)
    : QDialog(parent)
{
    if (!panel)
        panel = std::make_shared<QtDocumentFilePanel>(this);
    // The controller is a child of the dialog and both panels take a pointer to it, so it has to
    // exist before they are built.
    m_controller = new CreationSheetController(store, std::move(relay), std::move(panel), this);
    setWindowTitle(tr("Creation Vantor"));
    setFixedSize(1120, 820);

    QVBoxLayout* column = BoxLayouts::column(this, 0, 0);

    const SheetHeader::Parts header = SheetHeader::build(this, {.symbol = QStringLiteral("sparkles.rectangle.stack"),
                                                                .symbolSize = 26,
                                                                .accentSymbol = false,
                                                                .title = tr("Creation Vantor"),
                                                                .titleScale = 1.0,
                                                                .titleWeight = QFont::DemiBold,
                                                                .subtitle = tr("An idea, an image, your embroidery."),
                                                                .subtitleScale = 0.85,
                                                                .titleSpacing = 3,
                                                                .spacing = 12,
                                                                .margins = {24, 24, 24, 24},
                                                                .doneTitle = tr("Done")});
    m_done = header.done;
    // reject(), like accept() below, ends in done(), so the button gets the same busy check and
    // draft saving.
    connect(m_done, &QPushButton::clicked, this, &QDialog::reject);
    column->addLayout(header.row);

    column->addWidget(Labels::divider(this));

    QHBoxLayout* body = BoxLayouts::row(nullptr, 24, 28);
    m_form = new CreationFormPanel(m_controller, this);
    body->addWidget(m_form);
    m_results = new CreationResultsPanel(m_controller, this);
    body->addWidget(m_results, 1);
    column->addLayout(body, 1);

    connect(m_controller, &CreationSheetController::changed, this, &CreationSheet::refresh);
    connect(m_controller, &CreationSheetController::closeRequested, this, &QDialog::accept);
    refresh();
}

// QObject deletes its children after this body has run, so m_controller is still usable here. If
// done() has already saved, m_closing is true and the draft is not stored a second time.
CreationSheet::~CreationSheet()
{
    // Taken down with its window rather than closed: the form is still kept.
    if (!m_closing)
        m_controller->closing();
}

std::function<QDialog*(QWidget*)> CreationSheet::factory(VantorStore* store, VantorServiceSession* session)
{
    // The returned function may run long after this call. The QPointer turns null once the store
    // is destroyed, and the caller then gets nullptr instead of a sheet.
    QPointer<VantorStore> guardedStore(store);
    return [guardedStore, session](QWidget* parent) -> QDialog* {
        if (!guardedStore || !session)
            return nullptr;
        return new CreationSheet(guardedStore, AIRelayCalls::of(session), nullptr, parent);
    };
}

void CreationSheet::refresh()
{
    m_done->setEnabled(!m_controller->flow().busy);
}

void CreationSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog that is hidden and shown again gets another show event. Without the flag the draft
    // would be restored again over what the user has typed since.
    if (!m_shown) {
        m_shown = true;
        m_controller->shown();
    }
}

void CreationSheet::done(int result)
{
    // A running step keeps the sheet open (Escape, Done and the window's close all end here),
    // except after "Open editable design", which closes it on purpose.
    if (m_controller->flow().busy)
        return;
    if (!m_closing) {
        // Set before closing() is called, so neither a nested done() nor the destructor saves
        // again.
        m_closing = true;
        m_controller->closing();
    }
    QDialog::done(result);
}

void CreationSheet::closeEvent(QCloseEvent* event)
{
    if (m_controller->flow().busy) {
        event->ignore();
        return;
    }
    // The base handler calls reject() on a visible dialog, so the draft is saved in done() and not
    // here.
    QDialog::closeEvent(event);
}
