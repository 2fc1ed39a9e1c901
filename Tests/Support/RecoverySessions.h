#pragma once
// A recovery session as a crashed or still running copy leaves it: one unsaved design.

#include <QString>
#include <QUuid>
#include <cstdint>

#include "App/RecoverySession.h"
#include "Document/ProjectFile.h"

inline RecoverySession unsavedSessionNamed(const QString& name, std::int64_t sequence)
{
    ProjectFile project;
    project.name = name;
    RecoveryDocument document;
    document.id = QUuid::createUuid();
    document.projectData = project.encoded();
    document.wasDirty = true;
    document.inspectorTab = QStringLiteral("Design");
    document.mode = QStringLiteral("Thread");
    RecoverySession session;
    session.sequence = sequence;
    session.savedAt.secondsSinceReference = 800000000.0;
    session.activeID = document.id;
    session.documents = {document};
    return session;
}
