/*
 * Shows a setting as a row and, when pressed, its options in a popover. Opening and closing both
 * go through setExpanded(), which calls open() or drops the popover and its buttons. The choice
 * stores no value of its own: the row and the list read it through a callback, and a pick is
 * handed to another one. A change made elsewhere is therefore shown only once refresh() is called.
 */
#include "AIViews/CreationChoice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/IconRegistry.h"
#include "Platform/UI/Labels.h"

using CreationWidgets::TextStyle;

CreationChoice::CreationChoice(const QString& title, std::function<QString()> value,
                               std::function<void(const QString&)> choose, QStringList options, QWidget* parent)
    : CreationTileButton(parent)
    , m_title(title)
    , m_value(std::move(value))
    , m_choose(std::move(choose))
    , m_optionTexts(std::move(options))
{
    setCornerRadius(10);
    setFillOpacity(0.035);
    setFont(CreationWidgets::font(TextStyle::callout, font()));
    QHBoxLayout* row = BoxLayouts::row(this, {12, 10, 12, 10}, 8);
    QLabel* titleLabel = Labels::label(title, this, CreationWidgets::font(TextStyle::callout, this->font()));
    row->addWidget(titleLabel);
    row->addStretch();
    m_valueLabel = Labels::label(QString(), this, CreationWidgets::font(TextStyle::callout, this->font()));
    CreationWidgets::setTextOpacity(m_valueLabel, 0.6);
    row->addWidget(m_valueLabel);
    auto* chevron = new QLabel(this);
    chevron->setPixmap(IconRegistry::icon(QStringLiteral("chevron.down")).pixmap(10, 10));
    row->addWidget(chevron);
    passClicksOfContent();
    // The minimum height comes from the layout inside the button, so the labels have room whatever
    // the height of their font.
    setMinimumHeight(row->sizeHint().height());
    connect(this, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
    refresh();
}

QString CreationChoice::shownValue() const
{
    return m_valueLabel->text();
}

bool CreationChoice::isChecked(const QPushButton* option)
{
    // A button on which the property was never set yields an invalid QVariant, which reads as
    // false, so it counts as not checked.
    return option->property("chosen").toBool();
}

void CreationChoice::refresh()
{
    // Calling an empty std::function would throw, so a choice without a reader shows an empty
    // value instead.
    const QString value = m_value ? m_value() : QString();
    m_valueLabel->setText(value);
    m_valueLabel->setToolTip(value);
    setAccessibleName(m_title + QStringLiteral(": ") + value);
}

void CreationChoice::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    if (expanded) {
        open();
    } else if (m_popover) {
        // The members are cleared before hide(), so a closing callback that runs meanwhile finds
        // nothing left to do. The popover is deleted later rather than at once, because this can
        // run inside the click of one of its own buttons.
        CreationPopover* popover = m_popover;
        m_popover = nullptr;
        m_options.clear();
        popover->hide();
        popover->deleteLater();
    }
}

void CreationChoice::open()
{
    auto* popover = new CreationPopover(this, [this] {
        // Clicked away (or closed after a choice): the list is collapsed either way.
        if (m_popover && m_expanded)
            setExpanded(false);
    });
    // Stored before the popover is presented, since the closing callback looks at this member to
    // tell an open list from a closed one.
    m_popover = popover;
    popover->setFixedWidth(260);
    QVBoxLayout* column = BoxLayouts::column(popover, 8, 3);
    QLabel* heading = Labels::label(m_title.toUpper(), popover, CreationWidgets::font(TextStyle::caption2, popover->font()));
    QFont headingFont = heading->font();
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    heading->setContentsMargins(10, 10, 10, 10);
    CreationWidgets::setTextOpacity(heading, 0.6);
    column->addWidget(heading);

    // Read once for the whole list: the check mark shows the value at the moment of opening and is
    // not moved while the list is open.
    const QString current = m_value ? m_value() : QString();
    m_options.clear();
    for (const QString& text : std::as_const(m_optionTexts)) {
        const bool chosen = text == current;
        auto* option = new CreationTileButton(popover);
        option->setProperty("chosen", chosen);
        option->setAccessibleName(text);
        option->setCornerRadius(8);
        option->setFillOpacity(chosen ? 0.08 : 0.0);
        QHBoxLayout* row = BoxLayouts::row(option, {10, 10, 10, 10});
        row->addWidget(Labels::label(text, option, CreationWidgets::font(TextStyle::body, option->font())));
        row->addStretch();
        if (chosen) {
            auto* check = new QLabel(option);
            check->setPixmap(IconRegistry::icon(QStringLiteral("checkmark")).pixmap(12, 12));
            row->addWidget(check);
        }
        option->passClicksOfContent();
        option->setMinimumHeight(row->sizeHint().height());
        connect(option, &QPushButton::clicked, this, [this, text] {
            // The list closes before the caller is told, so the caller's code finds the choice
            // collapsed. The button outlives this handler because the popover's deletion is
            // deferred. The refresh comes last and rereads the value, so the row shows what the
            // caller really holds, even if it did not take over the text.
            setExpanded(false);
            if (m_choose)
                m_choose(text);
            refresh();
        });
        column->addWidget(option);
        m_options.append(option);
    }
    popover->present();
}
