/*
 * Maps the two enums of a production job to the texts stored in a project, and converts the job
 * sheet, its thread assignments and its sew-out records to and from JSON. Reading enters at
 * ProductionJob::fromJson, which fills the two nested lists from their own records; writing runs
 * the other way through the writeJson methods. The nested records insist on their keys, while the
 * job itself falls back to its member defaults. The enum texts serve both directions, so changing
 * one stops older text from being recognised. Apart from reading, addMissingThreadBlocks is the
 * function here that changes a job.
 */
#include "ProductionJob.h"

#include <QHashFunctions>
#include <algorithm>
#include <vector>

namespace {

struct StatusText {
    ProductionJob::Status status;
    const char* text;
};
// Searched by status when writing and by text when reading, so one row keeps both directions in
// step. A new status needs a row here and an entry in allProductionStatuses().
constexpr StatusText kStatusTexts[] = {
    {ProductionJob::Status::planning, "Planning"},
    {ProductionJob::Status::sampling, "Sampling"},
    {ProductionJob::Status::ready, "Ready for production"},
    {ProductionJob::Status::running, "In production"},
    {ProductionJob::Status::completed, "Completed"},
};

// The optional is tested, not the text, so an empty string that was read is kept and does not
// bring back the fallback.
QString stringOr(const JsonValue& v, const char* key, const QString& fallback)
{
    std::optional<QString> s = Json::optionalString(v, key);
    return s ? *s : fallback;
}

} // namespace

QString rawValue(ProductionJob::Status s)
{
    for (const StatusText& e : kStatusTexts)
        if (e.status == s)
            return QString::fromLatin1(e.text);
    // Reached only for a value without a row in kStatusTexts; the result is a null string, which
    // productionStatusFromRaw() would not match.
    return QString();
}

std::optional<ProductionJob::Status> productionStatusFromRaw(const QString& raw)
{
    // The match is exact, case included: "In production" gives running, "in production" gives
    // nothing.
    for (const StatusText& e : kStatusTexts)
        if (raw == QLatin1StringView(e.text))
            return e.status;
    return std::nullopt;
}

const QList<ProductionJob::Status>& allProductionStatuses()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The order is that of the enum.
    static const QList<ProductionJob::Status> all{ProductionJob::Status::planning, ProductionJob::Status::sampling,
                                                  ProductionJob::Status::ready, ProductionJob::Status::running,
                                                  ProductionJob::Status::completed};
    return all;
}

// The cast picks Qt's overload for integers. Passing the enum itself would select this function
// again and recurse without end.
size_t qHash(ProductionJob::Status s, size_t seed) noexcept { return ::qHash(static_cast<int>(s), seed); }

QString rawValue(SewOutRecord::Result r)
{
    // Everything but pass is written as "Needs revision", so a further result would need its own
    // text here and in sewOutResultFromRaw().
    return r == SewOutRecord::Result::pass ? QStringLiteral("Sample passed") : QStringLiteral("Needs revision");
}

std::optional<SewOutRecord::Result> sewOutResultFromRaw(const QString& raw)
{
    if (raw == QLatin1StringView("Sample passed"))
        return SewOutRecord::Result::pass;
    if (raw == QLatin1StringView("Needs revision"))
        return SewOutRecord::Result::revise;
    return std::nullopt;
}

const QList<SewOutRecord::Result>& allSewOutResults()
{
    static const QList<SewOutRecord::Result> all{SewOutRecord::Result::pass, SewOutRecord::Result::revise};
    return all;
}

size_t qHash(SewOutRecord::Result r, size_t seed) noexcept { return ::qHash(static_cast<int>(r), seed); }

// ProductionThread

bool operator==(const ProductionThread& a, const ProductionThread& b)
{
    // The id takes part, so two assignments of the same spool to the same block differ when their
    // ids do.
    return a.id == b.id && a.blockIndex == b.blockIndex && a.colorHex == b.colorHex && a.brand == b.brand
        && a.colorNumber == b.colorNumber && a.description == b.description && a.weight == b.weight;
}

void ProductionThread::writeJson(JsonWriter& w) const
{
    // Keys go out in alphabetical order, as the canonical project form wants. A new field belongs
    // at its sorted place, or the bytes lose that form.
    w.beginObject();
    w.member("blockIndex", blockIndex);
    w.member("brand", brand);
    w.member("colorHex", colorHex);
    w.member("colorNumber", colorNumber);
    w.member("description", description);
    w.member("id", id);
    w.member("weight", weight);
    w.endObject();
}

ProductionThread ProductionThread::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "thread");
    // The fresh id a new record starts with is replaced by the stored one, so an assignment keeps
    // its identity across a save and a load.
    ProductionThread t;
    t.id = Json::requiredUuid(v, "id");
    t.blockIndex = Json::requiredInt(v, "blockIndex");
    t.colorHex = Json::requiredString(v, "colorHex");
    t.brand = Json::requiredString(v, "brand");
    t.colorNumber = Json::requiredString(v, "colorNumber");
    t.description = Json::requiredString(v, "description");
    t.weight = Json::requiredString(v, "weight");
    return t;
}

// SewOutRecord

bool operator==(const SewOutRecord& a, const SewOutRecord& b)
{
    // Measurements compare exactly, without a tolerance. Two absent ones are equal, and an absent
    // one differs from a measured 0.
    return a.id == b.id && a.date == b.date && a.revisionLabel == b.revisionLabel && a.result == b.result
        && a.operatorName == b.operatorName && a.material == b.material && a.stabilizer == b.stabilizer
        && a.machine == b.machine && a.measuredWidthMM == b.measuredWidthMM
        && a.measuredHeightMM == b.measuredHeightMM && a.notes == b.notes;
}

void SewOutRecord::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("date", date.secondsSinceReference);
    w.member("id", id);
    w.member("machine", machine);
    w.member("material", material);
    w.member("measuredHeightMM", measuredHeightMM);
    w.member("measuredWidthMM", measuredWidthMM);
    w.member("notes", notes);
    w.member("operatorName", operatorName);
    // Stored as text rather than as the enum's number, so reordering the enum does not change what
    // saved records mean.
    w.member("result", rawValue(result));
    w.member("revisionLabel", revisionLabel);
    w.member("stabilizer", stabilizer);
    w.endObject();
}

SewOutRecord SewOutRecord::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "sewOut");
    SewOutRecord r;
    r.id = Json::requiredUuid(v, "id");
    r.date = Timestamp{Json::requiredDouble(v, "date")};
    r.revisionLabel = Json::requiredString(v, "revisionLabel");
    r.result = Json::requiredEnum<SewOutRecord::Result>(v, "result", sewOutResultFromRaw);
    r.operatorName = Json::requiredString(v, "operatorName");
    r.material = Json::requiredString(v, "material");
    r.stabilizer = Json::requiredString(v, "stabilizer");
    r.machine = Json::requiredString(v, "machine");
    // These two may be absent and then stay empty, which keeps "not measured" apart from 0.
    r.measuredWidthMM = Json::optionalDouble(v, "measuredWidthMM");
    r.measuredHeightMM = Json::optionalDouble(v, "measuredHeightMM");
    r.notes = Json::requiredString(v, "notes");
    return r;
}

// ProductionJob

bool operator==(const ProductionJob& a, const ProductionJob& b)
{
    // Both lists compare element by element in order, so the same assignments in another order
    // make the jobs unequal.
    return a.jobNumber == b.jobNumber && a.customer == b.customer && a.orderReference == b.orderReference
        && a.garment == b.garment && a.material == b.material && a.stabilizer == b.stabilizer
        && a.topping == b.topping && a.needle == b.needle && a.machine == b.machine
        && a.operatorName == b.operatorName && a.quantity == b.quantity && a.status == b.status
        && a.notes == b.notes && a.threads == b.threads && a.sewOuts == b.sewOuts;
}

void ProductionJob::addMissingThreadBlocks(const QStringList& palette)
{
    // One pass over the existing assignments instead of a search per palette entry.
    const qsizetype n = palette.size();
    // One flag per palette block. With three colours and assignments for blocks 2 and 7, only flag
    // 2 is set; blocks 0 and 1 are then appended and the sorted result is 0, 1, 2, 7.
    std::vector<bool> present(static_cast<size_t>(n), false);
    // The const view keeps the loop from detaching a list that shares its storage. An index
    // outside the palette, negative ones included, sets no flag, but its assignment stays in the
    // list.
    for (const ProductionThread& t : std::as_const(threads))
        if (t.blockIndex >= 0 && t.blockIndex < n)
            present[static_cast<size_t>(t.blockIndex)] = true;
    for (qsizetype i = 0; i < n; ++i) {
        if (present[static_cast<size_t>(i)])
            continue;
        // Brand, colour number and description stay empty; only the colour and the weight are
        // filled in.
        ProductionThread t;
        t.id = QUuid::createUuid();
        t.blockIndex = i;
        t.colorHex = palette[i];
        t.weight = QStringLiteral("40 wt");
        threads.append(t);
    }
    // Runs even when nothing was appended, so an unsorted list is put in order too. Stability
    // matters when one block has several assignments: they keep their relative order.
    std::stable_sort(threads.begin(), threads.end(),
                     [](const ProductionThread& a, const ProductionThread& b) { return a.blockIndex < b.blockIndex; });
}

void ProductionJob::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("customer", customer);
    w.member("garment", garment);
    w.member("jobNumber", jobNumber);
    w.member("machine", machine);
    w.member("material", material);
    w.member("needle", needle);
    w.member("notes", notes);
    w.member("operatorName", operatorName);
    w.member("orderReference", orderReference);
    w.member("quantity", quantity);
    w.member("sewOuts", sewOuts);
    w.member("stabilizer", stabilizer);
    w.member("status", rawValue(status));
    w.member("threads", threads);
    w.member("topping", topping);
    w.endObject();
}

ProductionJob ProductionJob::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "productionJob");
    // The default-constructed job supplies each fallback below, so an empty object reads as one
    // "Cotton hoodie" job in planning with quantity 1.
    ProductionJob job;
    job.jobNumber = stringOr(v, "jobNumber", job.jobNumber);
    job.customer = stringOr(v, "customer", job.customer);
    job.orderReference = stringOr(v, "orderReference", job.orderReference);
    job.garment = stringOr(v, "garment", job.garment);
    job.material = stringOr(v, "material", job.material);
    job.stabilizer = stringOr(v, "stabilizer", job.stabilizer);
    job.topping = stringOr(v, "topping", job.topping);
    job.needle = stringOr(v, "needle", job.needle);
    job.machine = stringOr(v, "machine", job.machine);
    job.operatorName = stringOr(v, "operatorName", job.operatorName);
    // The default stands in only for a missing quantity; a stored 0 or negative number is kept as
    // it is.
    job.quantity = Json::optionalInt(v, "quantity").value_or(job.quantity);
    job.status = Json::optionalEnum<ProductionJob::Status>(v, "status", productionStatusFromRaw).value_or(job.status);
    job.notes = stringOr(v, "notes", job.notes);
    // The list may be missing, but a record inside it gets no defaults: a thread without its
    // "brand" is an error, not an empty brand.
    job.threads = Json::optionalRecords<ProductionThread>(v, "threads").value_or(job.threads);
    job.sewOuts = Json::optionalRecords<SewOutRecord>(v, "sewOuts").value_or(job.sewOuts);
    return job;
}
