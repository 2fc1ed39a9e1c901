#include "SharedViews/SheetPresenter.h"

#include <QAction>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include "App/SheetWork.h"
#include "SharedViews/SheetFit.h"

namespace {

// Marks an action of a window that its sheets take on.
const char* const sharedWithSheets = "corvelloSharedWithSheets";

} // namespace

void SheetPresenter::shareWithSheets(QWidget* window, const QList<QAction*>& actions)
{
    for (QAction* action : actions) {
        action->setProperty(sharedWithSheets, true);
        window->addAction(action);
    }
}

void SheetPresenter::present(QDialog* sheet, QWidget* host)
{
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Added to the sheet, the actions are among its own, so a sheet shown over it takes them too.
    if (host)
        for (QAction* action : host->window()->actions())
            if (action->property(sharedWithSheets).toBool())
                sheet->addAction(action);
    if (auto* work = dynamic_cast<SheetWork*>(sheet)) {
        SheetWork::opened(work);
        QObject::connect(sheet, &QDialog::finished, sheet, [work] { SheetWork::closed(work); });
    }
    SheetFit::fitToHost(sheet, host);
    sheet->open();
}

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
        connect(sheet, &QDialog::finished, this, [this] {
            m_sheet = nullptr;
            lowerLater();
        });
        present(sheet, m_host);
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
