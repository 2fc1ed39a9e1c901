// Delivering a document's change notice without running the rest of the event loop, and
// sending a notice that names one field.
#pragma once
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QSizeF>

#include "Document/StitchDocument.h"
#include "Platform/Core/Timestamp.h"
#include "Support/GeneratedPlan.h"

// Plain field assignments outside an operation reach the views at the end of the event
// loop's turn; this delivers that notice now and leaves every other pending event (a
// background result, a timer) where it is.
inline void endTurn(StitchDocument& document)
{
    QCoreApplication::sendPostedEvents(&document, QEvent::MetaCall);
}

// Assigns `field` alone, to a value other than the one it holds, the way the program does
// outside an edit, and delivers the notice naming it.
inline void assignOnly(StitchDocument& document, StitchDocument::Field field)
{
    using Field = StitchDocument::Field;
    switch (field) {
    case Field::lastRecoveryDate: document.setLastRecoveryDate(Timestamp::now()); break;
    case Field::stitchProgress: document.setStitchProgress(document.stitchProgress() < 0.5 ? 0.75 : 0.25); break;
    case Field::isPlaying: document.setIsPlaying(!document.isPlaying()); break;
    case Field::zoom: document.setZoom(document.zoom() * 1.25); break;
    case Field::pan: document.setPan(document.pan() + QSizeF(12, -7)); break;
    case Field::isDirty: document.setIsDirty(!document.isDirty()); break;
    case Field::canUndo: document.setCanUndo(!document.canUndo()); break;
    case Field::name: document.setName(document.name() + u'!'); break;
    case Field::playbackSpeed: document.setPlaybackSpeed(document.playbackSpeed() + 1); break;
    case Field::showVersions: document.setShowVersions(!document.showVersions()); break;
    case Field::showGrid: document.setShowGrid(!document.showGrid()); break;
    case Field::externalFileChanged: document.setExternalFileChanged(!document.externalFileChanged()); break;
    case Field::inspectorTab:
        document.setInspectorTab(document.inspectorTab() == QStringLiteral("Machine") ? QStringLiteral("Layout")
                                                                                      : QStringLiteral("Machine"));
        break;
    // A new plan arriving.
    case Field::stitches: GeneratedPlan::arrive(document, {StitchPoint{1, 1, StitchCommand::stitch, 0}}); break;
    case Field::options:
        // Content changes only through an edit; this one names the options and the flags
        // every edit sets.
        document.edit(
            [](StitchDocument::Edit& edit) {
                DigitizationOptions options = edit.options();
                options.colorCount += 1;
                edit.setOptions(options);
            },
            {EditEnd::markDirty});
        break;
    default: ADD_FAILURE() << "no assignment for field " << int(field); return;
    }
    endTurn(document);
}
