#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <QDialog>

class QAction;
class QDialog;
class QWidget;

// Every sheet is shown through here (present), and most of them by a presenter that shows a
// window-modal sheet while a presentation flag is raised and lowers the flag when the sheet
// closes (Escape rejects the dialog, which is each sheet's Done or Close action).
// A host whose sheet is not built, or that has nothing to show (a sheet that needs a
// document in a window without one), shows nothing and lowers the flag again, so the next
// request is not swallowed.
class SheetPresenter : public QObject {
    Q_OBJECT

public:
    // Builds the sheet as a child of the host, or returns null when there is nothing to show.
    using Factory = std::function<QDialog*(QWidget* host)>;

    SheetPresenter(QWidget* host, std::function<bool()> isRaised, std::function<void()> lower, Factory factory,
                   QObject* parent = nullptr);
    ~SheetPresenter() override;

    // Actions of `window` that every sheet shown over it, and every sheet over those, answers as
    // well (a window-modal sheet keeps the window's own keys from it): Quit.
    static void shareWithSheets(QWidget* window, const QList<QAction*>& actions);
    // Shows `sheet` window-modal over the window of `host`, fitted to the host and deleted once
    // closed: it answers the window's shared actions, and while it is shown the quit guard asks
    // it about work the user has not applied (when it is a SheetWork).
    static void present(QDialog* sheet, QWidget* host);

    // Brings the sheet in line with the flag; call after every change of the flag's owner.
    void sync();
    QDialog* sheet() const { return m_sheet; }

private:
    void lowerLater();

    QPointer<QWidget> m_host;
    std::function<bool()> m_isRaised;
    std::function<void()> m_lower;
    Factory m_factory;
    QPointer<QDialog> m_sheet;
    bool m_lowerPending = false;
};
