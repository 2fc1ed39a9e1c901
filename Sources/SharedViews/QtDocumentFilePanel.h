#pragma once
#include <QPointer>
#include <QWidget>

#include "App/DocumentFilePanel.h"

// The store's open and save panels as the desktop's file dialogs, modal to `parent`.
class QtDocumentFilePanel : public DocumentFilePanel {
public:
    explicit QtDocumentFilePanel(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }

    std::optional<QStringList> chooseFilesToOpen(const QString& title, const QStringList& nameFilters) override;
    // A name chosen without the suffix of the kind saved (the first pattern of the first
    // filter: "*.webp" for "WebP image (*.webp)") gets it; where that makes it the name of a
    // file that is there, the user is asked before it is replaced, and may choose again.
    // Starts beside the design's own file, else where the user last saved from this panel.
    std::optional<QString> chooseSaveDestination(const QString& title, const QString& suggestedName,
                                                 const QStringList& nameFilters, const QString& besideFile) override;
    // The media the last save dialog showed its folders on (PanelMedia).
    MountTable::Table mountsWhenChosen() const override { return m_whenChosen; }

    // The suffix of the kind a save panel with these filters saves ("corvelloproject"), or
    // empty when its first filter names none.
    static QString suffixOf(const QStringList& nameFilters);

private:
    bool mayReplace(const QString& title, const QString& path);

    QPointer<QWidget> m_parent;
    MountTable::Table m_whenChosen;
};
