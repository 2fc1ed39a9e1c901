#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>
#include <optional>

#include "Platform/Json/JsonReader.h"
#include "Platform/Json/JsonWriter.h"
#include "Platform/Core/Timestamp.h"

// The spool assigned to one colour block of the stitch plan.
struct ProductionThread {
    QUuid id = QUuid::createUuid();
    std::int64_t blockIndex = 0;
    QString colorHex;
    QString brand;
    QString colorNumber;
    QString description;
    QString weight;

    friend bool operator==(const ProductionThread& a, const ProductionThread& b);
    friend bool operator!=(const ProductionThread& a, const ProductionThread& b) { return !(a == b); }

    void writeJson(JsonWriter& w) const;
    // Every key is required.
    static ProductionThread fromJson(const JsonValue& v);
};

// One physical test sew of the design.
struct SewOutRecord {
    enum class Result : std::uint8_t { pass, revise };

    QUuid id = QUuid::createUuid();
    Timestamp date;
    QString revisionLabel;
    Result result = Result::pass;
    QString operatorName;
    QString material;
    QString stabilizer;
    QString machine;
    std::optional<double> measuredWidthMM;
    std::optional<double> measuredHeightMM;
    QString notes;

    friend bool operator==(const SewOutRecord& a, const SewOutRecord& b);
    friend bool operator!=(const SewOutRecord& a, const SewOutRecord& b) { return !(a == b); }

    void writeJson(JsonWriter& w) const;
    // Every key except the two measurements is required.
    static SewOutRecord fromJson(const JsonValue& v);
};

QString rawValue(SewOutRecord::Result r);
std::optional<SewOutRecord::Result> sewOutResultFromRaw(const QString& raw);
const QList<SewOutRecord::Result>& allSewOutResults();
size_t qHash(SewOutRecord::Result r, size_t seed = 0) noexcept;

// The production job sheet a design carries: order, recipe, thread assignments, sew-outs.
// No field is validated; a default-constructed job is what a project without one yields.
struct ProductionJob {
    enum class Status : std::uint8_t { planning, sampling, ready, running, completed };

    QString jobNumber;
    QString customer;
    QString orderReference;
    QString garment;
    QString material = QStringLiteral("Cotton hoodie");
    QString stabilizer;
    QString topping;
    QString needle;
    QString machine;
    QString operatorName;
    std::int64_t quantity = 1;
    Status status = Status::planning;
    QString notes;
    QList<ProductionThread> threads;
    QList<SewOutRecord> sewOuts;

    // Appends a "40 wt" assignment for every palette block without one, then sorts the
    // assignments by block (stable). Existing assignments are never changed or removed.
    void addMissingThreadBlocks(const QStringList& palette);

    friend bool operator==(const ProductionJob& a, const ProductionJob& b);
    friend bool operator!=(const ProductionJob& a, const ProductionJob& b) { return !(a == b); }

    void writeJson(JsonWriter& w) const;
    // Every key is optional (missing or null takes the default); a wrong type or an
    // unknown status text is an error.
    static ProductionJob fromJson(const JsonValue& v);
};

QString rawValue(ProductionJob::Status s);
std::optional<ProductionJob::Status> productionStatusFromRaw(const QString& raw);
const QList<ProductionJob::Status>& allProductionStatuses();
size_t qHash(ProductionJob::Status s, size_t seed = 0) noexcept;
