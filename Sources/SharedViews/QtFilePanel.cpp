#include "QtFilePanel.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include "Platform/Files/LocalFileName.h"
#include "SharedViews/PanelFolders.h"
#include "SharedViews/PanelMedia.h"

std::optional<QUrl> QtFilePanel::chooseSaveDestination(const SavePanelRequest& request)
{
    // Production packages go where the user last put them (often a stick), else beside the
    // design; a folder that does not answer at once is passed over.
    const std::unique_ptr<QFileDialog> panel =
        PanelFolders::made(m_parent, request.title, PanelFolders::start(request.title, request.besideFile, false));
    QFileDialog& dialog = *panel;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The flows refuse an existing destination themselves; the panel asks nothing.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
    dialog.selectFile(request.proposedName);
    // The file dialog has no message line of its own; the message is its tooltip.
    if (!request.message.isEmpty())
        dialog.setToolTip(request.message);
    if (m_parent)
        dialog.setWindowModality(Qt::WindowModal);
    const PanelMedia media(dialog);
    const int answer = dialog.exec();
    m_whenChosen = media.whenChosen();
    const QList<QUrl> urls = dialog.selectedUrls();
    PanelFolders::answered(dialog);
    if (answer != QDialog::Accepted)
        return std::nullopt;
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return std::nullopt;
    // The dialog shows a folder whose name is not UTF-8 with U+FFFD in it; the text it gives
    // back names a sibling of that name, never the folder chosen. Nothing is written then.
    if (const LocalFileName::Checked checked = LocalFileName::fromUrl(urls.first()); !checked.path) {
        QMessageBox refusal(QMessageBox::Warning, request.title, checked.refusal, QMessageBox::Ok, m_parent);
        refusal.setTextFormat(Qt::PlainText);
        if (m_parent)
            refusal.setWindowModality(Qt::WindowModal);
        refusal.exec();
        return std::nullopt;
    }
    PanelFolders::remember(request.title, urls.first().toLocalFile());
    return urls.first();
}
