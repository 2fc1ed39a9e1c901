#pragma once
#include <QLabel>
#include <QList>
#include <QStringList>

// The texts of `labels`, in their order: a row of badges, values or history lines compared
// as one list.
inline QStringList labelTexts(const QList<QLabel*>& labels)
{
    QStringList texts;
    for (const QLabel* label : labels)
        texts << label->text();
    return texts;
}
