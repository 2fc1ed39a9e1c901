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
#include "App/UI/QtDocumentFilePanel.h"
#include "App/VantorStore.h"
#include "Platform/UI/IconRegistry.h"

using CreationWidgets::TextStyle;

CreationSheet::CreationSheet(VantorStore* store, AIRelayCalls relay, std::shared_ptr<DocumentFilePanel> panel,
                             QWidget* parent)
    : QDialog(parent)
{
    if (!panel)
        panel = std::make_shared<QtDocumentFilePanel>(this);
    m_controller = new CreationSheetController(store, std::move(relay), std::move(panel), this);
    setWindowTitle(tr("Creation Vantor"));
    setFixedSize(1120, 820);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(24, 24, 24, 24);
    header->setSpacing(12);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(IconRegistry::icon(QStringLiteral("sparkles.rectangle.stack")).pixmap(26, 26));
    header->addWidget(symbol);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(CreationWidgets::label(tr("Creation Vantor"), TextStyle::headline, this));
    QLabel* subtitle = CreationWidgets::label(tr("An idea, an image, your embroidery."), TextStyle::caption, this);
    CreationWidgets::setTextOpacity(subtitle, 0.6);
    titles->addWidget(subtitle);
    header->addLayout(titles);
    header->addStretch();
    m_done = new QPushButton(tr("Done"), this);
    m_done->setAutoDefault(false);
    connect(m_done, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(m_done);
    column->addLayout(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(24, 24, 24, 24);
    body->setSpacing(28);
    m_form = new CreationFormPanel(m_controller, this);
    body->addWidget(m_form);
    m_results = new CreationResultsPanel(m_controller, this);
    body->addWidget(m_results, 1);
    column->addLayout(body, 1);

    connect(m_controller, &CreationSheetController::changed, this, &CreationSheet::refresh);
    connect(m_controller, &CreationSheetController::closeRequested, this, &QDialog::accept);
    refresh();
}

CreationSheet::~CreationSheet()
{
    // Taken down with its window rather than closed: the form is still kept.
    if (!m_closing)
        m_controller->closing();
}

std::function<QDialog*(QWidget*)> CreationSheet::factory(VantorStore* store, VantorServiceSession* session)
{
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
    QDialog::closeEvent(event);
}
