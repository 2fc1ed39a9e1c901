#include "Document/SharedProjectText.h"

#include "Document/ProjectFile.h"
#include "Model/VantorError.h"

SharedProjectText::Checked SharedProjectText::checkedPieces(const ProjectFile& project)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    ProjectValidation::validate(project, m_check);
    return encoded(project);
}

SharedProjectText::Checked SharedProjectText::pieces(const ProjectFile& project)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return encoded(project);
}

QByteArray SharedProjectText::Checked::joined() const
{
    QByteArray bytes;
    bytes.reserve(size);
    for (const QByteArray& piece : pieces)
        bytes.append(piece);
    return bytes;
}

SharedProjectText::Checked SharedProjectText::encoded(const ProjectFile& project)
{
    Checked checked;
    checked.pieces = m_cache.encodedPieces(project);
    checked.formattedBytes = m_cache.formattedBytes();
    for (const QByteArray& piece : std::as_const(checked.pieces))
        checked.size += piece.size();
    if (checked.size > maximumProjectBytes)
        throw VantorError(QStringLiteral("This project exceeds 128 MB. Save some revisions as separate projects."));
    return checked;
}
