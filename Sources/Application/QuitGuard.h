#pragma once
#include <QList>
#include <QString>
#include <optional>

#include "App/AlertPresenter.h"
#include "App/SheetWork.h"
#include "Production/PackageWritesUnderWay.h"

class AlertPresenter;
class VantorStore;

// What happens when the user or the desktop asks the application to quit: the open workspace
// is flushed to recovery; while production packages are being written the user is asked,
// since quitting leaves them unfinished; every open sheet that holds work the user has not
// applied is asked about with its own choices (a job sheet's Save, Cancel, Discard), over that
// sheet, since recovery keeps only what the designs hold; when the flush failed the user is asked, and then
// the designs can be saved one by one before quitting.
namespace QuitGuard {

enum class Reply { terminateNow, cancel };

// The store as the guard sees it (a fake in tests).
class Documents {
public:
    virtual ~Documents() = default;
    virtual bool flushRecovery() = 0;
    virtual std::optional<QString> recoveryError() const = 0;
    virtual qsizetype count() const = 0;
    // Unsaved changes, or never saved to a project file.
    virtual bool needsSaving(qsizetype index) const = 0;
    // Saves in place (asking for a destination when there is no file); false when cancelled or failed.
    virtual bool save(qsizetype index) = 0;
    // The open sheets, the last shown first: work they hold lives only in them.
    virtual QList<SheetWork*> openSheets() { return {}; }
};

// documents: none when no window has been shown yet (quitting then needs no question).
// writes: the package writes under way (PackageWritesUnderWay::current()).
Reply decide(Documents* documents, AlertPresenter& prompt, const QList<PackageWritesUnderWay::Write>& writes = {});

// The system ends the program and no one can be asked: each open sheet's work goes into its
// design as far as it can be applied, so that the recovery session written now keeps it with
// the designs' other unsaved edits. True when that session was written.
bool keepForEnding(Documents* documents);

// The question asked before quitting ends package writes under way; its first button quits.
Alert unfinishedPackagesAlert(const QList<PackageWritesUnderWay::Write>& writes);

// The guard's view of the real store.
class StoreDocuments : public Documents {
public:
    explicit StoreDocuments(VantorStore& store) : m_store(store) {}
    bool flushRecovery() override;
    std::optional<QString> recoveryError() const override;
    qsizetype count() const override;
    bool needsSaving(qsizetype index) const override;
    bool save(qsizetype index) override;
    QList<SheetWork*> openSheets() override { return SheetWork::shown(); }

private:
    VantorStore& m_store;
};

} // namespace QuitGuard
