#pragma once
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

#include "AIViews/CreationWidgets.h"

class QLabel;

// A compact row showing a setting's title and current value; pressing it opens a popover
// list of the allowed values, the current one checked. The value is the caller's, read
// through `value` and written through `choose`; a value outside the options is shown as it
// is and checks nothing.
class CreationChoice : public CreationTileButton {
    Q_OBJECT

public:
    CreationChoice(const QString& title, std::function<QString()> value, std::function<void(const QString&)> choose,
                   QStringList options, QWidget* parent = nullptr);

    const QString& title() const { return m_title; }
    QString shownValue() const;
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    // The open list's option buttons, in order (empty while collapsed).
    QList<QPushButton*> optionButtons() const { return m_options; }
    QWidget* popover() const { return m_popover; }
    static bool isChecked(const QPushButton* option);

    // Rereads the value.
    void refresh();

private:
    void open();

    QString m_title;
    std::function<QString()> m_value;
    std::function<void(const QString&)> m_choose;
    QStringList m_optionTexts;
    bool m_expanded = false;
    QLabel* m_valueLabel = nullptr;
    QPointer<CreationPopover> m_popover;
    QList<QPushButton*> m_options;
};
