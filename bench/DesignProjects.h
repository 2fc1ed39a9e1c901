// What the memory and window benchmarks share: a project file holding what the program's own
// writer always writes beside a design's shapes, and the event loop run for a while.
#pragma once
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QString>
#include <QTimer>
#include <QUuid>

#include "Document/ProjectFile.h"

// A project named `name` of `shapes`, with a fresh identifier, the default machine settings,
// size limits and production job, and no AI tasks.
inline ProjectFile designProject(const QString& name, const QList<EmbroideryShape>& shapes)
{
    ProjectFile p;
    p.name = name;
    p.shapes = shapes;
    p.machineSettings = MachineSettings{};
    p.projectID = QUuid::createUuid();
    p.exportPolicy = ExportPolicy::documentDefault();
    p.productionJob = ProductionJob{};
    p.aiTasks = QList<VantorAITaskRecord>{};
    return p;
}

// Runs the event loop for `ms`, as the window does while the user pauses.
inline void runEventsFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}
