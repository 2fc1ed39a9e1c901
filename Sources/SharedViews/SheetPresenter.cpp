#include "SharedViews/SheetPresenter.h"

#include <QDialog>
#include <QTimer>
#include <QWidget>

#include "SharedViews/SheetFit.h"

SheetPresenter::SheetPresenter(QWidget* host, std::function<bool()> isRaised, std::function<void()> lower, Factory factory,
                               QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_isRaised(std::move(isRaised))
    , m_lower(std::move(lower))
    , m_factory(std::move(factory))
{
}

SheetPresenter::~SheetPresenter()
{
    if (m_sheet) {
        // The owner is going away: the flag's owner may outlive it, so leave the flag alone.
        m_sheet->disconnect(this);
        m_sheet->deleteLater();
    }
}

void SheetPresenter::sync()
{
    const bool raised = m_isRaised();
    // A sheet that just closed is lowering its flag: a change announced meanwhile must not
    // open it again.
    if (raised && !m_sheet && !m_lowerPending) {
        QDialog* sheet = m_factory && m_host ? m_factory(m_host) : nullptr;
        if (!sheet) {
            lowerLater();
            return;
        }
        m_sheet = sheet;
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->addActions(m_sharedActions);
        SheetFit::fitToHost(sheet, m_host);
        connect(sheet, &QDialog::finished, this, [this] {
            m_sheet = nullptr;
            lowerLater();
        });
        sheet->open();
    } else if (!raised && m_sheet) {
        QDialog* sheet = m_sheet;
        m_sheet = nullptr;
        sheet->disconnect(this);
        sheet->close();
    }
}

void SheetPresenter::lowerLater()
{
    // Lowering announces a change of the flag's owner, which calls sync() again: never do
    // that from inside the owner's own notification.
    if (m_lowerPending)
        return;
    m_lowerPending = true;
    QTimer::singleShot(0, this, [this] {
        m_lowerPending = false;
        if (m_isRaised() && !m_sheet)
            m_lower();
    });
}
