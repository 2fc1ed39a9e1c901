#include "QtDocumentFilePanel.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

#include "SharedViews/AlertText.h"
#include "SharedViews/PanelFolders.h"
#include "SharedViews/PanelMedia.h"

std::optional<QStringList> QtDocumentFilePanel::chooseFilesToOpen(const QString& title, const QStringList& nameFilters)
{
    // Opened where files were last opened with it; a folder that does not answer at once is
    // passed over.
    const std::unique_ptr<QFileDialog> panel = PanelFolders::made(m_parent, title, PanelFolders::start(title, {}, false));
    QFileDialog& dialog = *panel;
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(nameFilters);
    const int answer = dialog.exec();
    const QStringList chosen = dialog.selectedFiles();
    PanelFolders::answered(dialog);
    if (answer != QDialog::Accepted || chosen.isEmpty())
        return std::nullopt;
    PanelFolders::remember(title, chosen.constFirst());
    return chosen;
}

QString QtDocumentFilePanel::suffixOf(const QStringList& nameFilters)
{
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([^\\s()*?\\[\\]]+)"));
    const QRegularExpressionMatch match = nameFilters.isEmpty() ? QRegularExpressionMatch() : pattern.match(nameFilters.first());
    return match.hasMatch() ? match.captured(1) : QString();
}

std::optional<QString> QtDocumentFilePanel::chooseSaveDestination(const QString& title, const QString& suggestedName,
                                                                  const QStringList& nameFilters, const QString& besideFile)
{
    const QString suffix = suffixOf(nameFilters);
    // Beside the design, else where the user last saved; a folder that does not answer at once
    // is passed over. Asked again after a refused replacement, the folder just chosen answered.
    PanelFolders::Start start = PanelFolders::start(title, besideFile, true);
    QString name = suggestedName;
    std::optional<PanelMedia> media;
    for (;;) {
        const std::unique_ptr<QFileDialog> panel = PanelFolders::made(m_parent, title, start);
        QFileDialog& dialog = *panel;
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters(nameFilters);
        dialog.selectFile(name);
        // Asked again after a refused replacement, the folders of the earlier dialog count too.
        if (!media)
            media.emplace(dialog);
        else
            media->watch(dialog);
        // The suffix is added here rather than by the dialog: the desktop's own dialog adds it
        // only after it asked about replacing the name as typed.
        const int answer = dialog.exec();
        m_whenChosen = media->whenChosen();
        const QStringList selected = dialog.selectedFiles();
        PanelFolders::answered(dialog);
        if (answer != QDialog::Accepted || selected.isEmpty())
            return std::nullopt;
        const QString chosen = selected.constFirst();
        const bool completed = !suffix.isEmpty() && !chosen.endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive);
        const QString target = completed ? chosen + QLatin1Char('.') + suffix : chosen;
        const QFileInfo there(target);
        // The dialog asked about the name as typed; with the suffix it names another file.
        if (!completed || !(there.exists() || there.isSymLink()) || mayReplace(title, target)) {
            PanelFolders::remember(title, target);
            return target;
        }
        start.folder = QFileInfo(chosen).path();
        name = QFileInfo(chosen).fileName();
    }
}

bool QtDocumentFilePanel::mayReplace(const QString& title, const QString& path)
{
    const QFileInfo file(path);
    QMessageBox box(QMessageBox::Warning, title,
                    QStringLiteral("\u201C%1\u201D already exists. Do you want to replace it?").arg(file.fileName()),
                    QMessageBox::NoButton, m_parent);
    box.setInformativeText(QStringLiteral("A file of that name is already in \u201C%1\u201D. Replacing it overwrites what it holds.")
                               .arg(QDir::toNativeSeparators(file.path())));
    AlertText::fit(&box);
    QPushButton* replace = box.addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == replace;
}
