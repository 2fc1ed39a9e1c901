#pragma once
// A project file of squares in a row, as the save tests write and read it back.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include "Document/ProjectFile.h"
#include "Support/SquareShape.h"

namespace SquareProject {

// `count` squares of 10 mm in a row, 12 mm apart.
inline QList<EmbroideryShape> squares(int count)
{
    QList<EmbroideryShape> shapes;
    for (int i = 0; i < count; ++i)
        shapes.append(SquareShape::square(i * 12.0, 0, 10));
    return shapes;
}

// The bytes of a project named "X" holding `count` squares.
inline QByteArray bytes(int count)
{
    ProjectFile project;
    project.name = QStringLiteral("X");
    project.shapes = squares(count);
    return project.encoded();
}

// The shapes of the project in `file`; -1 when it cannot be read.
inline qsizetype shapesIn(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray read = f.readAll();
    return read.isEmpty() ? -1 : ProjectFile::decode(read).shapes.size();
}

} // namespace SquareProject
