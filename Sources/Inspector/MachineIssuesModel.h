#pragma once
#include <QAbstractListModel>
#include <QList>
#include <optional>

#include "Engine/MachineSettings.h"

// The rows of the Machine tab's needle-command inspection: at most the first
// MachineFindings::maximumRows issues of the chosen filter. Rows are formatted on demand.
class MachineIssuesModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        NumberRole = Qt::UserRole + 1, // the command number, from 1
        LengthRole,                    // "%.2f" millimetres
        HighlightedRole,               // the row's command is the selected one
    };

    using QAbstractListModel::QAbstractListModel;

    // Keeps the first rows of `issues` (the filtered list, in the analysis's order).
    void setIssues(const QList<StitchInspectionIssue>& issues);
    const QList<StitchInspectionIssue>& issues() const { return m_issues; }
    void setSelectedStitch(std::optional<qsizetype> index);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<StitchInspectionIssue> m_issues;
    std::optional<qsizetype> m_selected;
};
