#include "App/DocumentFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <mutex>
#include <utility>

#include "App/ProjectLoading.h"
#include "App/ProjectThumbnail.h"
#include "Document/NeedleCommandEditing.h"
#include "Document/SharedProjectText.h"
#include "Document/StitchDocument.h"
#include "Engine/DST.h"
#include "Generators/ImageDigitizer.h"
#include "Model/VantorError.h"
#include "Platform/Files/ChosenFolder.h"
#include "Platform/Images/ImageCodec.h"
#include "Platform/Threads/MediaWork.h"

namespace {

const QString kProjectSuffix = QStringLiteral("corvelloproject");

QString cleanAbsolutePath(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString savedFileKey(const QString& path)
{
    return cleanAbsolutePath(path);
}

// Whether a link and a file just read (`path`, with the identity, resolved path and fingerprint
// found by its read) are one file, judged from what was recorded, never by asking the medium
// again: the same device and inode however the paths are spelled (a symbolic link, "..", a hard
// link), holding the bytes recorded (a file removed since may have left its number to another),
// or the same name (a file another program replaced keeps its name, not its number).
bool namesTheSameFile(const FileLink& link, const QString& path, const ProjectFileAccess::FileIdentity& identity,
                      const QString& resolvedPath, const QString& fingerprint)
{
    if (link.identity && link.identity->inode != 0 && *link.identity == identity && link.fingerprint == fingerprint)
        return true;
    const QString clean = cleanAbsolutePath(path);
    return cleanAbsolutePath(link.path) == clean || (!link.resolvedPath.isEmpty() && link.resolvedPath == clean)
        || (!resolvedPath.isEmpty() && (link.resolvedPath == resolvedPath || cleanAbsolutePath(link.path) == resolvedPath));
}

// Where a file chosen in the save panel is written: `target` in its folder, that folder's links
// resolved once, here where the write starts, so that the check and the write judge one folder.
// A stick pulled since the choice leaves its bare mount point on the internal disk, where the
// link now leads: the file would land there, reported as saved, and be hidden under the stick
// once it is back. Refused with the sentence of a drive that is gone instead. Asks the media on
// the way: on their threads.
struct ChosenTarget {
    QString path;
    QString medium; // mount point of the medium the folder lay on when chosen; empty: not known
};
ChosenTarget chosenTarget(const QString& target, const MountTable::Table& whenChosen)
{
    const QFileInfo file(target);
    try {
        const ChosenFolder::Resolved folder = ChosenFolder::resolve(file.path(), whenChosen);
        return {QDir(folder.path).filePath(file.fileName()), folder.medium};
    } catch (const MountTable::MediumGoneError&) {
        ProjectFileAccess::throwUnavailable(target);
    }
}

} // namespace

// How a read's or write's end reaches the main thread from the medium's thread: the object
// clears `files` when it goes, under the lock the thread posts under, so a read or write that
// ends late (or never, on a medium that stopped) neither touches an object that is gone nor
// holds its end up.
struct DocumentFiles::Channel {
    std::mutex mutex;
    DocumentFiles* files = nullptr;
};

DocumentFiles::DocumentFiles(ReadEnded readEnded, WriteEnded writeEnded)
    : m_readEnded(std::move(readEnded))
    , m_writeEnded(std::move(writeEnded))
    , m_channel(std::make_shared<Channel>())
{
    m_channel->files = this;
}

DocumentFiles::~DocumentFiles()
{
    const std::lock_guard<std::mutex> lock(m_channel->mutex);
    m_channel->files = nullptr;
}

// MARK: opening

std::shared_ptr<DocumentFiles::Read> DocumentFiles::startRead(const QString& path, bool diskCopy, quint64 order, quint64 batch)
{
    // A file asked for again while it is read opens once.
    const QString key = cleanAbsolutePath(path);
    for (const auto& outstanding : std::as_const(m_reads))
        if (outstanding->diskCopy == diskCopy && cleanAbsolutePath(outstanding->path) == key)
            return nullptr;
    auto job = std::make_shared<Read>();
    job->path = path;
    job->order = order;
    job->diskCopy = diskCopy;
    job->batch = batch;
    m_reads.append(job);
    // On the threads of the file's medium (MediaWork), as writes are, apart from the shared
    // pool, which the program waits for when it ends: a read from a medium that stopped
    // answering may never end, and holds only the reads and writes of that medium.
    MediaWork::start(job->path, [channel = m_channel, job] {
        ReadResult result;
        try {
            QByteArray bytes = ProjectFileAccess::read(job->path, &result.identity);
            result.resolvedPath = QFileInfo(job->path).canonicalFilePath();
            const QString extension = QFileInfo(job->path).suffix().toLower();
            if (job->diskCopy || extension == kProjectSuffix) {
                result.kind = ReadResult::Kind::project;
                result.project = ProjectLoading::decodeValidated(std::move(bytes), result.fingerprint);
            } else if (extension == QLatin1String("dst")) {
                result.kind = ReadResult::Kind::dst;
                result.stitches = StitchList(EmbroideryEngine::decodeDST(bytes));
                // Found here rather than by the first edit on the window's thread.
                NeedleCommandEditing::isNormalized(result.stitches);
            } else {
                // A file that is no image at all is refused here, with the tracer's sentence,
                // before a document is made for it; nothing opens half-way.
                if (!ImageCodec::declaredSize(bytes).isValid())
                    throw DigitizerError(DigitizerError::Kind::unreadableImage);
                result.kind = ReadResult::Kind::image;
                result.imageBytes = std::move(bytes);
            }
        } catch (...) {
            result.error = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock(channel->mutex);
        if (DocumentFiles* files = channel->files)
            QMetaObject::invokeMethod(files, [files, job, result = std::move(result)] { files->readEnded(job, result); },
                                      Qt::QueuedConnection);
    });
    return job;
}

void DocumentFiles::readEnded(const std::shared_ptr<Read>& read, const ReadResult& result)
{
    m_reads.removeOne(read);
    m_readEnded(read, result);
}

StitchDocument* DocumentFiles::openDocumentOf(const QList<StitchDocument*>& documents, const Read& read,
                                              const ReadResult& result)
{
    for (StitchDocument* d : documents)
        if (d->fileLink()
            && namesTheSameFile(*d->fileLink(), read.path, result.identity, result.resolvedPath, result.fingerprint))
            return d;
    return nullptr;
}

// MARK: saving

std::shared_ptr<DocumentFiles::Write> DocumentFiles::startWrite(const StitchDocument& document,
                                                                const QList<StitchDocument*>& documents, const QString& target,
                                                                const std::optional<QString>& expectedFingerprint,
                                                                std::optional<ProjectFileAccess::Device> expectedDevice,
                                                                std::optional<MountTable::Table> whenChosen, bool closeWhenSaved)
{
    auto job = std::make_shared<Write>();
    job->documentID = document.id();
    job->target = target;
    job->targetKey = savedFileKey(target);
    job->targetIdentity = recordedIdentity(documents, target);
    job->expectedFingerprint = expectedFingerprint;
    job->expectedDevice = expectedDevice;
    job->whenChosen = std::move(whenChosen);
    job->closeWhenSaved = closeWhenSaved;
    for (const auto& outstanding : std::as_const(m_writes)) {
        const bool sameIdentity = job->targetIdentity && outstanding->targetIdentity && job->targetIdentity->inode != 0
                                  && *job->targetIdentity == *outstanding->targetIdentity;
        if (outstanding->targetKey == job->targetKey || sameIdentity)
            throw VantorError(QStringLiteral("\u201C%1\u201D is still being saved. Wait until that save has finished, or use "
                                             "Save As to keep your edits elsewhere.")
                                  .arg(QFileInfo(target).fileName()));
    }
    job->project = document.projectFile(true);
    job->text = document.projectText();
    job->contentGeneration = document.contentGeneration();
    job->sequence = ++m_writeCounter;
    m_writes.append(job);

    ProjectWriter writer = m_projectWriter ? m_projectWriter
                                           : ProjectWriter([](const QList<QByteArray>& pieces, const QString& path,
                                                              const std::optional<QString>& fingerprint,
                                                              std::optional<ProjectFileAccess::Device> device,
                                                              const QString& medium) {
                                                 return ProjectFileAccess::write(pieces, path, fingerprint, device, medium);
                                             });
    // On the threads of the target's medium (MediaWork), apart from the shared pool, which the
    // program waits for when it ends: a write onto a medium that stopped answering may never
    // end, and a save onto another medium does not queue behind it.
    MediaWork::start(job->target, [channel = m_channel, job, writer = std::move(writer)] {
        WriteResult result;
        try {
            const ChosenTarget place = job->whenChosen ? chosenTarget(job->target, *job->whenChosen)
                                                       : ChosenTarget{job->target, QString()};
            // A file the program would refuse to open is never written. The folder's medium is
            // compared again once the write has opened it: a stick pulled after the folder was
            // resolved leaves the bare mount point, which the write would otherwise open.
            const ProjectFileAccess::Written written = writer(job->text->checkedPieces(job->project).pieces, place.path,
                                                              job->expectedFingerprint, job->expectedDevice, place.medium);
            result.device = written.device;
            result.fingerprint = written.fingerprint;
            // Which file was written, recorded while this thread may still wait on the medium.
            result.written = ProjectFileAccess::examine(job->target);
        } catch (...) {
            result.error = std::current_exception();
        }
        // The recent projects' picture of what was written, drawn here, off the window's thread.
        if (!result.error)
            result.thumbnail = ProjectThumbnail::make(job->project);
        const std::lock_guard<std::mutex> lock(channel->mutex);
        if (DocumentFiles* files = channel->files)
            QMetaObject::invokeMethod(files, [files, job, result] { files->writeEnded(job, result); }, Qt::QueuedConnection);
    });
    return job;
}

void DocumentFiles::writeEnded(const std::shared_ptr<Write>& write, const WriteResult& result)
{
    m_writes.removeOne(write);
    m_writeEnded(write, result);
}

bool DocumentFiles::isWriting(const QUuid& documentID) const
{
    return std::any_of(m_writes.begin(), m_writes.end(), [&](const auto& job) { return job->documentID == documentID; });
}

std::optional<ProjectFileAccess::FileIdentity> DocumentFiles::recordedIdentity(const QList<StitchDocument*>& documents,
                                                                               const QString& path) const
{
    const QString key = cleanAbsolutePath(path);
    for (const StitchDocument* d : documents) {
        const std::optional<FileLink>& link = d->fileLink();
        if (link && link->identity && (cleanAbsolutePath(link->path) == key || link->resolvedPath == key))
            return link->identity;
    }
    for (const auto& outstanding : m_writes)
        if (outstanding->targetKey == key && outstanding->targetIdentity)
            return outstanding->targetIdentity;
    return std::nullopt;
}
