/*
 * Keeps one window's choice of design in step with the store and passes the tab bar, banner and
 * file actions on to it. The choice is an id, m_localID, which document() resolves against the
 * open documents at each call; m_shown holds the last answer only to tell when it changes. Store
 * notices enter through storeChanged(), where a document's own notice is filtered by concerns()
 * and the rest run follow(). Actions that change the choice end in follow() as well.
 */
#include "Workspace/WorkspaceController.h"

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "SharedViews/MenuCommands.h"
#include "SharedViews/ValueField.h"
#include "Workspace/DocumentSelection.h"

// The store must not be null here, because its active id is read at once. That id is recorded so
// that the first notice is not taken for a switch of the active document.
WorkspaceController::WorkspaceController(VantorStore* store, std::optional<QUuid> initialDocumentID, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_initialDocumentID(std::move(initialDocumentID))
    , m_localID(m_initialDocumentID)
    , m_seenActiveID(store->activeID())
{
    m_shown = document();
    connect(store, &VantorStore::objectDidChange, this, &WorkspaceController::storeChanged);
}

StitchDocument* WorkspaceController::document() const
{
    if (!m_store)
        return nullptr;
    return DocumentSelection::pick(m_store->documents(), m_localID, m_store->activeID());
}

bool WorkspaceController::concerns(const StitchDocument* document) const
{
    if (!document || !m_store)
        return false;
    StitchDocument* shown = this->document();
    // The commands may act on a document other than the shown one, so a notice of either counts.
    return document == shown || document == MenuCommands::target(shown, m_store->active());
}

void WorkspaceController::storeChanged(const StoreChange& change)
{
    // A document's notice changes neither the store's documents nor the active one (those are
    // the store's own notices): it concerns the window only through the fields it names.
    if (change.document) {
        if (concerns(change.document))
            Q_EMIT changed(change.fields);
        return;
    }
    follow();
}

void WorkspaceController::follow()
{
    VantorStore* const store = m_store;
    if (!store)
        return;
    // Only the main window follows the active document; a design window keeps its own.
    if (store->activeID() != m_seenActiveID) {
        // Recorded in each window, but taken over only by the main one, and only when it moves.
        // Notices that leave the active document alone therefore keep a choice made through
        // setLocalID().
        m_seenActiveID = store->activeID();
        if (isMainWindow())
            m_localID = m_seenActiveID;
    }
    StitchDocument* now = document();
    if (now != m_shown) {
        m_shown = now;
        // Sent before changed(), so that listeners can switch to the new document before they
        // redraw. m_shown is already updated, so a nested follow() does not announce the same
        // switch again.
        Q_EMIT documentChanged(now);
    }
    Q_EMIT changed(windowChange);
}

void WorkspaceController::setLocalID(std::optional<QUuid> id)
{
    m_localID = std::move(id);
    follow();
}

void WorkspaceController::windowShown()
{
    // The main window has no initial id, so this clears its choice and leaves document() to pick
    // by the active one.
    setLocalID(m_initialDocumentID);
    if (m_store)
        m_store->applyTheme();
}

void WorkspaceController::selectTab(StitchDocument* document)
{
    if (!m_store || !document)
        return;
    // Typing in a field of the design being left is written to it first: its editor goes.
    ValueField::commitFocusedField();
    const QUuid id = document->id();
    // Set before the store is told, so a notice raised by setActiveID() already finds the new
    // choice.
    m_localID = id;
    m_store->setActiveID(id);
    m_store->scheduleRecovery();
    follow();
}

void WorkspaceController::selectAdjacentTab(int step)
{
    if (!m_store)
        return;
    const QList<StitchDocument*>& documents = m_store->documents();
    const qsizetype count = documents.size();
    if (count == 0)
        return;
    const qsizetype at = documents.indexOf(document());
    // A window that shows no design starts from the first (forward) or the last (backward).
    const qsizetype from = at >= 0 ? at : (step > 0 ? count - 1 : 0);
    // The second "+ count" is for negative steps, as C++ remainders keep the sign: with 3 tabs,
    // from 0 and step -1, (-1 % 3 + 3) % 3 = 2. With no design shown, step 1 starts from 2 and
    // gives 0.
    selectTab(documents[((from + step) % count + count) % count]);
}

void WorkspaceController::newDesign()
{
    if (!m_store)
        return;
    StitchDocument* created = m_store->newDocument();
    if (created)
        setLocalID(created->id());
}

void WorkspaceController::closeTab(StitchDocument* document)
{
    if (m_store && document)
        m_store->close(document);
}

WorkspaceController::Banner WorkspaceController::bannerFor(const std::optional<QString>& recoveryError,
                                                           const std::optional<QString>& recoveryMessage)
{
    // An error hides a message when both are present.
    if (recoveryError)
        return Banner::recoveryError;
    if (recoveryMessage)
        return Banner::recoveryMessage;
    return Banner::none;
}

WorkspaceController::Banner WorkspaceController::banner() const
{
    return m_store ? bannerFor(m_store->recoveryError(), m_store->recoveryMessage()) : Banner::none;
}

void WorkspaceController::saveFromBanner()
{
    if (StitchDocument* doc = document()) {
        // Writes the text still being typed to the document first, or the saved file would lack
        // it.
        ValueField::commitFocusedField();
        m_store->save(doc, false);
    }
}

void WorkspaceController::dismissRecoveryMessage()
{
    if (m_store)
        m_store->setRecoveryMessage(std::nullopt);
}

void WorkspaceController::openURL(const QUrl& url)
{
    if (m_store && url.isLocalFile())
        m_store->open(url);
}

void WorkspaceController::openDroppedFiles(const QList<QUrl>& urls)
{
    if (!m_store || urls.isEmpty())
        return;
    // The guarded store pointer and the list are copied into the call, because the drop's own data
    // may be gone by the time it runs.
    QMetaObject::invokeMethod(
        m_store.data(), [store = m_store, urls] { if (store) store->open(urls); }, Qt::QueuedConnection);
}

void WorkspaceController::createPatch(const QList<EmbroideryShape>& shapes, double widthMM)
{
    if (!m_store)
        return;
    // Checked before a document is created, so refused shapes leave no empty design behind.
    if (const std::optional<QString> refusal = StitchDocument::newDesignRefusal(shapes)) {
        m_store->setErrorMessage(*refusal);
        return;
    }
    StitchDocument* source = document();
    // Read before newDocument(), which can change the document this window shows.
    const QString sourceName = source ? source->name() : QStringLiteral("Untitled");
    StitchDocument* patch = m_store->newDocument();
    if (!patch)
        return;
    // Lives until the function returns, so the name, the edit, the canvas fit and the window's
    // switch all fall within it.
    const StitchDocument::ChangeBatch batch(patch);
    patch->setName(QStringLiteral("Patch · ") + sourceName);
    // The patch starts from these shapes and settings: there is nothing before them to undo to.
    patch->edit(
        [&shapes, widthMM](StitchDocument::Edit& edit) {
            edit.setShapes(shapes);
            DigitizationOptions options = edit.options();
            options.widthMM = widthMM;
            edit.setOptions(options);
            MachineSettings settings = edit.machineSettings();
            settings.fabric = FabricType::patch;
            edit.setMachineSettings(settings);
            ProductionJob job = edit.productionJob();
            job.material = QStringLiteral("Patch twill");
            edit.setProductionJob(job);
        },
        {EditEnd::regenerate, EditStep::start});
    patch->fitCanvas(false);
    setLocalID(patch->id());
}

void WorkspaceController::setFlag(bool& flag, bool value)
{
    if (flag == value)
        return;
    flag = value;
    Q_EMIT changed(windowChange);
}

void WorkspaceController::setShowText(bool value) { setFlag(m_showText, value); }
void WorkspaceController::setShowAI(bool value) { setFlag(m_showAI, value); }
void WorkspaceController::setShowCreation(bool value) { setFlag(m_showCreation, value); }
void WorkspaceController::setShowBatchSizing(bool value) { setFlag(m_showBatchSizing, value); }
