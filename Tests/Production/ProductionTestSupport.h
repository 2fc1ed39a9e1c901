#pragma once
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include "Support/QtPrinters.h"
#include "Document/ProjectFile.h"
#include "Model/Models.h"
#include "Platform/Json/TextCodec.h"
#include "Production/PackageAssembly.h"
#include "Production/PackageWriter.h"

namespace ProductionTestSupport {

inline StitchPoint S(double x, double y, std::int64_t block = 0) { return StitchPoint{x, y, StitchCommand::stitch, block}; }
inline StitchPoint J(double x, double y, std::int64_t block = 0) { return StitchPoint{x, y, StitchCommand::jump, block}; }
inline StitchPoint T(double x, double y, std::int64_t block = 0) { return StitchPoint{x, y, StitchCommand::trim, block}; }
inline StitchPoint C(double x, double y, std::int64_t block) { return StitchPoint{x, y, StitchCommand::color, block}; }
inline StitchPoint E(double x, double y, std::int64_t block = 0) { return StitchPoint{x, y, StitchCommand::end, block}; }

// Sews, trims, travels and changes thread once: two blocks and the trim warning.
inline QList<StitchPoint> trimmedPlan()
{
    return {S(1, 0), S(2, 0), S(2, 1), T(2, 1), J(5, 1), S(6, 1), C(6, 1, 1), S(6, 2, 1), S(5, 2, 1), E(5, 2, 1)};
}

// One block of plain stitches and no warning.
inline QList<StitchPoint> plainPlan() { return {S(1, 0), S(2, 0), S(3, 0), S(3, 1), E(3, 1)}; }

inline QByteArray projectBytes(const QString& name = QStringLiteral("Logo"))
{
    ProjectFile p;
    p.name = name;
    return p.encoded();
}

// The entries of a folder, hidden ones included, sorted.
inline QStringList entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A package folder is complete when it holds exactly its manifest and the files the
// manifest lists, each with the listed length and digest.
inline bool packageVerifies(const QString& folder)
{
    const QByteArray manifestBytes = readAll(folder + QStringLiteral("/manifest.json"));
    ExportPipeline::Manifest manifest;
    try {
        manifest = ExportPipeline::Manifest::decode(manifestBytes);
    } catch (...) {
        return false;
    }
    QStringList expected{QStringLiteral("manifest.json")};
    for (const ExportPipeline::Manifest::FileDigest& f : manifest.files) {
        const QByteArray bytes = readAll(folder + QLatin1Char('/') + f.name);
        if (bytes.size() != f.bytes || TextCodec::sha256Hex(bytes) != f.sha256)
            return false;
        expected << f.name;
    }
    expected.sort();
    return entries(folder) == expected;
}

// Package writes keep their records in `folder` while this lives (see UnfinishedPackages), and
// none after.
struct RecordFolder {
    explicit RecordFolder(const QString& folder) { UnfinishedPackages::setRecordFolder(folder); }
    ~RecordFolder() { UnfinishedPackages::setRecordFolder(std::nullopt); }
    RecordFolder(const RecordFolder&) = delete;
    RecordFolder& operator=(const RecordFolder&) = delete;
};

} // namespace ProductionTestSupport
