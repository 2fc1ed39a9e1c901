/*
 * Builds the command palette's list of actions, filters it by title and runs the one chosen. The
 * title is the key between listing and running: choose() builds the list afresh and looks the text
 * up in it, so titles have to stay distinct. Each action carries its own guarded pointers and
 * reports a refusal through the store's error message. A chosen command runs from a timer after
 * the palette has been asked to close, and only if its document is still open in the store.
 */
#include "Workspace/CommandPaletteController.h"

#include <QTimer>

#include "App/VantorStore.h"
#include "Document/StitchDocument.h"
#include "SharedViews/ValueField.h"

CommandPaletteController::CommandPaletteController(VantorStore* store, StitchDocument* document, std::function<void()> lettering,
                                                   QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_document(document)
    , m_lettering(std::move(lettering))
{
}

QString CommandPaletteController::patchRefusal()
{
    return tr("Return to preserved outlines before creating a patch.");
}

QString CommandPaletteController::outlineRefusal()
{
    return tr("Select one unlocked visible outline to edit its curves.");
}

QList<CommandPaletteController::Action> CommandPaletteController::actions() const
{
    // The actions capture these copies and never the controller itself, so an action already
    // handed out can still run after the controller is destroyed.
    const QPointer<VantorStore> store = m_store;
    const QPointer<StitchDocument> document = m_document;
    const std::function<void()> lettering = m_lettering;
    // The pointer is tested when the action runs, not when the list is built, so a document
    // destroyed in between makes the action do nothing.
    const auto onDocument = [document](std::function<void(StitchDocument&)> effect) {
        return [document, effect] {
            if (document)
                effect(*document);
        };
    };
    const auto onStore = [store](std::function<void(VantorStore&)> effect) {
        return [store, effect] {
            if (store)
                effect(*store);
        };
    };
    return {
        {tr("Import artwork or open a project"), QStringLiteral("square.and.arrow.down"), onStore([](VantorStore& s) { s.openPanel(); })},
        {tr("Save editable project"), QStringLiteral("square.and.arrow.up"), [store, document] {
             if (store && document) {
                 // Has to come before the save, so that a value still being typed in a field is
                 // committed before the project is written.
                 ValueField::commitFocusedField();
                 store->save(document, false);
             }
         }},
        {tr("Review and export production package"), QStringLiteral("checkmark.shield"),
         onDocument([](StitchDocument& d) { d.setShowExportReview(true); })},
        {tr("Project library"), QStringLiteral("square.grid.2x2"), onStore([](VantorStore& s) { s.setShowLibrary(true); })},
        {tr("Shared production library"), QStringLiteral("folder.badge.person.crop"),
         onStore([](VantorStore& s) { s.setShowSharedLibrary(true); })},
        {tr("Project versions and approval"), QStringLiteral("clock.arrow.circlepath"),
         onDocument([](StitchDocument& d) { d.setShowVersions(true); })},
        {tr("Production job and sew-out records"), QStringLiteral("shippingbox"),
         onDocument([](StitchDocument& d) { d.setShowProductionJob(true); })},
        {tr("Create a fully stitched patch"), QStringLiteral("rectangle.on.rectangle"), [store, document] {
             if (!store || !document)
                 return;
             if (document->rawStitches())
                 store->setErrorMessage(patchRefusal());
             else
                 store->setShowPatchBuilder(true);
         }},
        {tr("Add or edit lettering"), QStringLiteral("textformat"), [lettering] {
             // The callback may be empty, and calling an empty std::function throws.
             if (lettering)
                 lettering();
         }},
        {tr("Edit Bézier outline"), QStringLiteral("point.topleft.down.curvedto.point.bottomright.up"), [store, document] {
             if (!store || !document)
                 return;
             const std::optional<EmbroideryShape> shape = document->selectedShape();
             // The test that a shape exists must stand before the reads of its flags, since it
             // guards the dereference. With two shapes selected the count test already fails, and
             // the refusal is shown.
             const bool editable = !document->rawStitches() && document->selectedIDs().size() == 1 && shape && shape->visible
                 && !shape->locked;
             if (editable)
                 document->setShowBezierEditor(true);
             else
                 store->setErrorMessage(outlineRefusal());
         }},
        {tr("Inspect needle commands"), QStringLiteral("list.number"), onDocument([](StitchDocument& d) { d.setShowCommandEditor(true); })},
        {tr("Return to preserved outlines"), QStringLiteral("square.stack.3d.up"),
         onDocument([](StitchDocument& d) { d.returnToOutlineEditing(); })},
        {tr("Resume preserved stitch edits"), QStringLiteral("point.topleft.down.curvedto.point.bottomright.up"),
         onDocument([](StitchDocument& d) { d.resumeStitchEditing(); })},
        {tr("Fit design to canvas"), QStringLiteral("arrow.up.left.and.arrow.down.right"),
         onDocument([](StitchDocument& d) { d.fitCanvas(false); })},
        {tr("Center design in hoop"), QStringLiteral("scope"), onDocument([](StitchDocument& d) {
             d.centerDesign();
         })},
    };
}

bool CommandPaletteController::matches(const QString& title, const QString& search)
{
    // The search is a plain substring and is not trimmed: "PATCH" finds "Create a fully stitched
    // patch", while "patch " with a trailing space does not.
    return search.isEmpty() || title.contains(search, Qt::CaseInsensitive);
}

QList<CommandPaletteController::Action> CommandPaletteController::matching(const QString& search) const
{
    QList<Action> out;
    for (const Action& action : actions()) {
        if (matches(action.title, search))
            out.append(action);
    }
    return out;
}

void CommandPaletteController::choose(const QString& title)
{
    std::function<void()> run;
    for (const Action& action : actions()) {
        if (action.title == title)
            run = action.run;
    }
    // Emitted before the checks below, so the palette is asked to close even when the title
    // matches no action.
    Q_EMIT dismissRequested();
    if (!run || !m_store)
        return;
    // The palette is gone by the time the command runs: the store carries the timer, and
    // a document closed meanwhile turns the command into nothing.
    const QPointer<VantorStore> store = m_store;
    const QPointer<StitchDocument> document = m_document;
    QTimer::singleShot(runDelayMS, store.data(), [store, document, run] {
        // A closed document may not be destroyed yet, so a live pointer is not enough and the
        // store's list is consulted too. This holds for every command, including those that use
        // only the store, such as opening the project library.
        if (!store || !document || !store->documents().contains(document.data()))
            return;
        run();
    });
}
