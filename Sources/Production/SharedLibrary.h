#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>
#include <utility>

#include "Document/ProjectFile.h"
#include "Document/ProjectHistory.h"
#include "Platform/Core/Cancellation.h"
#include "Platform/Core/MountTable.h"
#include "Platform/Files/ChosenFolder.h"
#include "Platform/Json/JsonReader.h"
#include "Platform/Core/Timestamp.h"
#include "Platform/Core/UserFacingError.h"
#include "Engine/ExportPipeline.h"

// One remembered library folder. Linux has no security-scoped bookmarks: a location is its
// resolved absolute path, and access to it is always granted. `bookmark` is kept only so
// that lists written elsewhere read and write back unchanged; nothing here makes one.
struct SharedLibraryLocation {
    QUuid id = QUuid::createUuid();
    QString path; // standardised, symbolic links resolved
    QString name; // last component of the folder as the user chose it
    std::optional<QByteArray> bookmark;
    // Where the medium the folder lay on was mounted when it was chosen (MountTable), so that
    // a library on a stick that was pulled, whose bare mount point stands in its place, is
    // named as gone and receives nothing. Empty for a folder remembered without it (by an
    // earlier version): its medium is then learned from what the folder shows, or it is
    // chosen again (SharedLibraryService::publish). Stored as "mountPoint".
    QString mountPoint;

    friend bool operator==(const SharedLibraryLocation& a, const SharedLibraryLocation& b)
    {
        return a.id == b.id && a.path == b.path && a.name == b.name && a.bookmark == b.bookmark;
    }
    void writeJson(JsonWriter& w) const;
    // "id", "path" and "name" are required; "bookmark" and "mountPoint" are optional.
    static SharedLibraryLocation fromJson(const JsonValue& v);
};

// The approval of a published revision, stored in its package as "approval.json".
struct SharedApprovalRecord {
    std::int64_t formatVersion = 1;
    QUuid projectRevisionID;
    QString projectContentHash;
    QString title;
    QString approvedBy;
    Timestamp approvedAt;
    Timestamp publishedAt;

    friend bool operator==(const SharedApprovalRecord& a, const SharedApprovalRecord& b)
    {
        return a.formatVersion == b.formatVersion && a.projectRevisionID == b.projectRevisionID
            && a.projectContentHash == b.projectContentHash && a.title == b.title && a.approvedBy == b.approvedBy
            && a.approvedAt == b.approvedAt && a.publishedAt == b.publishedAt;
    }
    // Pretty-printed with sorted keys, dates as ISO 8601 with whole seconds.
    QByteArray encoded() const;
    // All seven keys are required. Throws JsonDecodingError.
    static SharedApprovalRecord decode(const QByteArray& bytes);
};

// One verified package of a library folder.
struct SharedLibraryEntry {
    QUrl packageURL;
    QString designName;
    QString jobSummary; // customer, job number and order reference, the non-empty ones joined by " · "
    SharedApprovalRecord approval;
    std::int64_t stitchCount = 0;
    double widthMM = 0;
    double heightMM = 0;

    QString id() const { return packageURL.path(); }
};

// The result of scanning a library folder.
struct SharedLibraryScan {
    struct Rejected {
        QString name;
        QString reason;
    };
    QList<SharedLibraryEntry> entries; // newest publication first
    QList<Rejected> rejected;          // in folder-name order
    bool truncated = false;            // more than 500 packages; the first 500 were examined
};

// The library folders the user has chosen, most recent first, at most 20, kept in the
// settings under "BREVANT.sharedProductionLibraries.v1". Main thread.
namespace SharedLibraryPreferences {

inline const QString key = QStringLiteral("BREVANT.sharedProductionLibraries.v1");
inline constexpr qsizetype maximumLocations = 20;

// Never fails: nothing stored, or a value that does not decode, gives an empty list.
QList<SharedLibraryLocation> load(QSettings& defaults);
// What a chosen folder is remembered as: its path standardised and with its symbolic links
// resolved, as far as the folder exists, and the mount point of the medium that path lay on by
// `whenChosen`, the mount table read when the user chose it (on the window's thread, asking no
// medium). Throws MountTable::MediumGoneError when the folder is no longer there (a stick pulled
// since leaves its bare mount point, which the link then leads to). Asks the folder's medium,
// which may not answer: never on the window's thread.
ChosenFolder::Resolved resolved(const QUrl& folder, const MountTable::Table& whenChosen);
// Puts the folder, already resolved, first (one location per resolved path) with the medium it
// was resolved on, keeps 20, stores and returns the list; asks no medium. Throws
// JsonEncodingError, storing nothing. A list that cannot be written lasts for the session;
// SettingsStatus says so.
QList<SharedLibraryLocation> remember(const QUrl& folder, const ChosenFolder::Resolved& resolved, QSettings& defaults);
// The same, resolving the folder first (on the caller's thread, with the mounts as they are).
QList<SharedLibraryLocation> remember(const QUrl& folder, QSettings& defaults);
// Records `medium` as the medium of the remembered folder `library` where it has none yet (it
// was remembered by an earlier version), stores the list and returns it; asks no medium. A
// folder remembered again meanwhile keeps what it was remembered with. Main thread.
QList<SharedLibraryLocation> recordMedium(const SharedLibraryLocation& library, const QString& medium, QSettings& defaults);
// The remembered folder `library` as stored now: with the medium recorded for it since it was
// loaded, if any. Any thread.
SharedLibraryLocation asStored(const SharedLibraryLocation& library, QSettings& defaults);
// The media recorded for the remembered libraries other than `library` (their mount points),
// where a medium is mounted at times.
QStringList mediaElsewhere(const QList<SharedLibraryLocation>& locations, const SharedLibraryLocation& library);

} // namespace SharedLibraryPreferences

namespace SharedLibraryService {

// The library service's own refusals; the sentence is shown as it is.
class Failure : public UserFacingError {
public:
    static Failure invalid(QString sentence) { return Failure(std::move(sentence)); }

private:
    explicit Failure(QString sentence) : UserFacingError(std::move(sentence)) {}
};

inline const QString approvalFileName = QStringLiteral("approval.json");
inline constexpr qint64 maximumManifestBytes = 1048576;       // 1 MiB
inline constexpr qint64 maximumApprovalBytes = 65536;         // 64 KiB
inline constexpr qint64 maximumPackageFileBytes = 134217728;  // 128 MiB
inline constexpr qint64 maximumPackageBytes = 201326592;      // 192 MiB
inline constexpr qsizetype maximumScannedPackages = 500;

// The production settings of a frozen project: its own, or the defaults a new document has.
MachineSettings effectiveSettings(const ProjectFile& project);
ExportPolicy effectivePolicy(const ProjectFile& project);
QStringList effectivePalette(const ProjectFile& project);

// The export review of an approved revision's frozen stitch plan; refuses a palette that
// does not cover its blocks. Main thread.
ExportAssessment review(const ProjectRevision& revision);

// A library folder remembered without its medium (by an earlier version) that shows nothing of
// being the library: empty, and no medium is mounted at it; or one that holds packages where a
// medium is mounted at other times and none is now (MountTable::beneathAnAbsentMedium), so
// that they may lie on the disk beneath it (`holdsPackages`). It may be a stick's bare mount
// point; the user chooses it again to publish into it.
class UnknownMediumError : public UserFacingError {
public:
    explicit UnknownMediumError(const QString& folder, bool holdsPackages = false);
};

// Whether a failure of publish() or scan() says that the library folder is not where it was
// chosen (its medium gone, or not known for a folder that shows nothing): nothing can be
// published into it until it is back or chosen again.
bool isUnavailable(const std::exception& failure);

// Publishes the approved revision as a verified package named after its content hash in
// the library folder, never replacing one. `mountPoint` is where the folder's medium was
// mounted when the folder was chosen (SharedLibraryLocation::mountPoint; empty: not recorded,
// then learned from what the folder shows, or UnknownMediumError; none: the folder is taken on
// the medium it lies on now, as one just chosen is): a folder whose medium has gone is refused
// with MountTable::MediumGoneError and receives nothing, also when it goes while the package
// is prepared. Background.
// `mediaElsewhere`: the mount points recorded for the other remembered libraries, where a
// medium is mounted at times (see UnknownMediumError).
// `foundOn`: given the medium a folder remembered without one was found on, where that is a
// medium of its own (a stick, a share, a disk mounted apart from the system's own), for the
// caller to record (SharedLibraryPreferences::recordMedium): from then on the folder is held to
// it, and a pull is refused wherever it was mounted.
QUrl publish(const ProjectRevision& revision, const QUrl& folder, const QSet<QString>& acknowledgedWarningIDs,
             const std::optional<QString>& mountPoint = std::nullopt, const QStringList& mediaElsewhere = {},
             QString* foundOn = nullptr);

// How far a scan is: the package folders examined so far of those it examines (at most 500).
// Called on the scan's threads, in no fixed order: first with none examined, once the folder
// has been listed, then after each package.
using ScanProgress = std::function<void(qsizetype examined, qsizetype total)>;

// Verifies every package of the folder (at most 500, in name order; several at once, one
// per core), polling the cancellation of its task before each package and while each is
// inspected. Package folders are examined by the bytes of their names, so a name that is not
// UTF-8 is examined as it is and listed as LocalFileName::shown gives it. A folder whose
// medium has gone, or whose medium is not known and which shows nothing that tells it, is
// refused as publish() refuses it; `foundOn` as for publish(). Background.
SharedLibraryScan scan(const QUrl& folder, const std::optional<QString>& mountPoint = std::nullopt,
                       const ScanProgress& progress = {}, const QStringList& mediaElsewhere = {},
                       QString* foundOn = nullptr);

// Verifies one package from its own bytes and returns its entry and project bytes. Every
// file is held to the size its content can have before it is read or parsed, and the
// cancellation of the task is polled while the files are read and between the checks.
std::pair<SharedLibraryEntry, QByteArray> inspect(const QUrl& package);

} // namespace SharedLibraryService
