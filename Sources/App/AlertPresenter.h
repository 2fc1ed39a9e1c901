#pragma once
#include <QString>
#include <QStringList>

class SheetWork;

// A modal question with buttons, in the order given (the first is the default).
struct Alert {
    QString messageText;
    QString informativeText;
    QStringList buttons;
};

// Shows the store's alerts. The application installs one built on message boxes; tests
// install one that answers from a script.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // The index of the button that ended the alert, or -1 when it was dismissed otherwise.
    virtual int run(const Alert& alert) = 0;
    // The same, asked about the work `sheet` holds: one that shows windows shows it over that
    // sheet, brought to the front with the window it belongs to, so the user sees what is asked
    // about, whichever window had the keys.
    virtual int runAbout(const Alert& alert, SheetWork& sheet)
    {
        (void)sheet;
        return run(alert);
    }
};
