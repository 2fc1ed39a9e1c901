#include "Document/SharedProjectText.h"

#include <algorithm>
#include <cstring>

#include "Document/ProjectFile.h"
#include "Model/VantorError.h"
#include "Platform/Core/MemoryAdvice.h"
#include "Platform/Threads/ParallelWork.h"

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

namespace {

// The joined text is copied in blocks of this size, several at once.
constexpr qsizetype joinBlockBytes = qsizetype(2) << 20;

} // namespace

SharedProjectText::Sealed SharedProjectText::sealed(const ProjectFile& project)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const Checked text = encoded(project);
    // The hash reads what the last seal did not cover while the join copies every byte: side
    // by side, the two cost the slower of them. Both only read the pieces.
    Sealed sealed;
    QByteArray bytes = text.room();
    char* out = bytes.data();
    ParallelWork::forEach(1 + ParallelWork::rangeCount(text.size, joinBlockBytes), [&](qsizetype job) {
        if (job == 0)
            sealed.hash = m_sealedHash.hash(text.pieces);
        else
            text.copyBlock(out, job - 1);
    });
    sealed.bytes = std::move(bytes);
    return sealed;
}

QByteArray SharedProjectText::Checked::room() const
{
    // Fresh pages cost a fault each, and a text of tens of megabytes thousands of them: huge
    // pages where the system has them.
    QByteArray bytes(size, Qt::Uninitialized);
    MemoryAdvice::adviseHugePages(bytes);
    return bytes;
}

void SharedProjectText::Checked::copyBlock(char* out, qsizetype block) const
{
    const qint64 from = qint64(block) * joinBlockBytes;
    const qint64 to = std::min<qint64>(from + joinBlockBytes, size);
    // The piece the block starts in, then each piece as far as the block reaches.
    const auto first = std::upper_bound(m_starts.cbegin(), m_starts.cend(), from) - 1;
    for (qsizetype i = first - m_starts.cbegin(); i < pieces.size() && m_starts[size_t(i)] < to; ++i) {
        const qint64 start = m_starts[size_t(i)];
        const qint64 begin = std::max(from, start);
        const qint64 end = std::min(to, start + pieces.at(i).size());
        if (end > begin)
            std::memcpy(out + begin, pieces.at(i).constData() + (begin - start), size_t(end - begin));
    }
}

QByteArray SharedProjectText::Checked::joined() const
{
    QByteArray bytes = room();
    char* out = bytes.data();
    ParallelWork::forEach(ParallelWork::rangeCount(size, joinBlockBytes), [&](qsizetype block) { copyBlock(out, block); });
    return bytes;
}

SharedProjectText::Checked SharedProjectText::encoded(const ProjectFile& project)
{
    Checked checked;
    checked.pieces = m_cache.encodedPieces(project);
    checked.formattedBytes = m_cache.formattedBytes();
    checked.m_starts.reserve(size_t(checked.pieces.size()));
    for (const QByteArray& piece : std::as_const(checked.pieces)) {
        checked.m_starts.push_back(checked.size);
        checked.size += piece.size();
    }
    if (checked.size > maximumProjectBytes)
        throw VantorError(QStringLiteral("This project exceeds 128 MB. Save some revisions as separate projects."));
    return checked;
}
