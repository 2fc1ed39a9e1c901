#pragma once
// A few named files in one fuzz input: records of [name index (1 byte)][length (4 bytes,
// little-endian)][bytes], in any number; a later record of the same name replaces an
// earlier one. The seeding program writes packages in this form.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace FuzzContainer {

inline QMap<QString, QByteArray> read(const QByteArray& input, const QStringList& names)
{
    QMap<QString, QByteArray> files;
    qsizetype at = 0;
    while (at + 5 <= input.size()) {
        const QString& name = names[qsizetype(quint8(input[at])) % names.size()];
        quint32 length = 0;
        for (int i = 0; i < 4; ++i)
            length |= quint32(quint8(input[at + 1 + i])) << (8 * i);
        at += 5;
        const qsizetype available = input.size() - at;
        const qsizetype taken = qsizetype(length) < available ? qsizetype(length) : available;
        files.insert(name, input.mid(at, taken));
        at += taken;
    }
    return files;
}

inline QByteArray write(const QMap<QString, QByteArray>& files, const QStringList& names)
{
    QByteArray out;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const qsizetype index = names.indexOf(it.key());
        if (index < 0)
            continue;
        out += char(index);
        const quint32 length = quint32(it.value().size());
        for (int i = 0; i < 4; ++i)
            out += char((length >> (8 * i)) & 0xFF);
        out += it.value();
    }
    return out;
}

} // namespace FuzzContainer
