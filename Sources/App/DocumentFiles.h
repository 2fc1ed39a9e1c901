#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "Document/FileLink.h"
#include "Document/ProjectFile.h"
#include "Document/ProjectFileAccess.h"
#include "Document/SharedProjectText.h"
#include "Model/Models.h"
#include "Model/StitchList.h"
#include "Platform/Core/MountTable.h"

class StitchDocument;

// The file work of the open documents: reading, decoding and checking the files being opened,
// writing the projects being saved, the media this work runs on, and whether two names are one
// file. Every read and write of a user's file runs on threads of the medium it touches
// (Platform/Threads/MediaWork.h), never on the window's thread: a medium that stops answering
// holds up only its own reads and writes. What a read or write found comes back on the main
// thread to the store, which makes or updates the documents from it; nothing arrives once this
// object has gone, and the object never waits for a read or write that has not ended.
class DocumentFiles : public QObject {
public:
    // Writes a project file on the medium's thread, as ProjectFileAccess::write does (`medium`:
    // the mount point the chosen folder lay on, empty for a save in place).
    using ProjectWriter = std::function<ProjectFileAccess::Written(const QList<QByteArray>& pieces, const QString& path,
                                                                   const std::optional<QString>& expectedFingerprint,
                                                                   std::optional<ProjectFileAccess::Device> expectedDevice,
                                                                   const QString& medium)>;

    // A file being opened.
    struct Read {
        QString path;
        quint64 order = 0;
        bool diskCopy = false;  // a copy of an open design's file, not the file itself
        quint64 batch = 0;      // the files opened together it belongs to (0: none)
        bool noticeDue = false; // outstanding longer than the store's notice delay
    };

    // What a reader thread found in a file being opened.
    struct ReadResult {
        enum class Kind { project, dst, image };
        Kind kind = Kind::project;
        std::exception_ptr error;
        ProjectFileAccess::FileIdentity identity;
        QString resolvedPath;
        ProjectFile project;
        QString fingerprint;
        // A DST's commands, their form found on the reading thread (an edit then asks nothing).
        StitchList stitches;
        QByteArray imageBytes;
    };

    // A project being saved.
    struct Write {
        QUuid documentID;
        QString target;    // as chosen
        QString targetKey; // its clean absolute form: one write per file at a time
        // The file the target led to when recorded (opened or written here): another spelling of
        // it (a symbolic link and its target) is the same file for that rule.
        std::optional<ProjectFileAccess::FileIdentity> targetIdentity;
        // The design as it stood when the save started (its shared values), checked and encoded
        // on the save's thread from what the design's earlier writes kept of its text.
        ProjectFile project;
        std::shared_ptr<SharedProjectText> text;
        std::optional<QString> expectedFingerprint;
        std::optional<ProjectFileAccess::Device> expectedDevice;
        // The mounts read when the target was chosen in the save panel; none for a save in
        // place, which expectedDevice keeps on its file system.
        std::optional<MountTable::Table> whenChosen;
        quint64 contentGeneration = 0;
        quint64 sequence = 0; // in the order the writes were started
        bool closeWhenSaved = false;
        bool noticeDue = false; // outstanding longer than the store's notice delay
    };

    struct WriteResult {
        std::exception_ptr error;
        QString fingerprint;
        ProjectFileAccess::Device device = 0;
        ProjectFileAccess::Examined written; // the file as it lies after the write
        std::optional<QByteArray> thumbnail; // of what was written, for the recent projects
    };

    // Called on the main thread when a read or write has ended; it is no longer outstanding.
    using ReadEnded = std::function<void(const std::shared_ptr<Read>&, const ReadResult&)>;
    using WriteEnded = std::function<void(const std::shared_ptr<Write>&, const WriteResult&)>;

    DocumentFiles(ReadEnded readEnded, WriteEnded writeEnded);
    ~DocumentFiles() override;
    DocumentFiles(const DocumentFiles&) = delete;
    DocumentFiles& operator=(const DocumentFiles&) = delete;

    // Opening. Reads, decodes and checks the file on a thread of the medium it lies on; none
    // when the same file (the same clean path, for the same purpose) is being read already.
    std::shared_ptr<Read> startRead(const QString& path, bool diskCopy, quint64 order, quint64 batch);
    // The reads that have not ended.
    const QList<std::shared_ptr<Read>>& reads() const { return m_reads; }

    // The open document that is the file just read, if any: judged from what was recorded
    // when each was read or written, never by asking the medium again.
    static StitchDocument* openDocumentOf(const QList<StitchDocument*>& documents, const Read& read, const ReadResult& result);

    // Saving. The writer of project files (ProjectFileAccess::write unless a test stands in for
    // a medium).
    void setProjectWriter(ProjectWriter writer) { m_projectWriter = std::move(writer); }
    // Takes the document's shared values and checks, encodes and writes them as a stream to
    // `target` on a thread of the target's medium. Throws a user-facing error, and writes
    // nothing, when the file is still being written by an earlier save (one write per file at
    // a time); a design that fails the checks of opening is refused when the write ends, with
    // nothing written. whenChosen: the mounts read when the target was chosen; where the write
    // starts, the target's folder is resolved once (ChosenFolder::resolve) and the write is
    // refused, as ProjectFileAccess refuses a drive that is gone, when that folder or where its
    // links lead no longer lies on the medium it lay on then.
    std::shared_ptr<Write> startWrite(const StitchDocument& document, const QList<StitchDocument*>& documents,
                                      const QString& target, const std::optional<QString>& expectedFingerprint,
                                      std::optional<ProjectFileAccess::Device> expectedDevice,
                                      std::optional<MountTable::Table> whenChosen, bool closeWhenSaved);
    // The writes that have not ended.
    const QList<std::shared_ptr<Write>>& writes() const { return m_writes; }
    bool isWriting(const QUuid& documentID) const;

private:
    struct Channel;
    // The identity recorded for a file name: from an open document's link or a write of ours.
    std::optional<ProjectFileAccess::FileIdentity> recordedIdentity(const QList<StitchDocument*>& documents,
                                                                    const QString& path) const;
    void readEnded(const std::shared_ptr<Read>& read, const ReadResult& result);
    void writeEnded(const std::shared_ptr<Write>& write, const WriteResult& result);

    ReadEnded m_readEnded;
    WriteEnded m_writeEnded;
    std::shared_ptr<Channel> m_channel;
    QList<std::shared_ptr<Read>> m_reads;
    QList<std::shared_ptr<Write>> m_writes;
    quint64 m_writeCounter = 0;
    ProjectWriter m_projectWriter;
};
