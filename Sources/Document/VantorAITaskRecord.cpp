/*
 * Writes AI usage and task records as JSON, reads them back, and words the estimated cost for
 * display. A task record nests its usage and workflow as records of their own, so reading a task
 * also reads those. Writer and reader share nothing but the member names: a name changed in one
 * must be changed in the other, or the value is lost on reading.
 */
#include "VantorAITaskRecord.h"

#include <cmath>

#include "Platform/Core/NumberFormat.h"

QString VantorAIUsage::costLabel() const
{
    // A missing, negative, infinite or NaN estimate counts as unavailable, while zero is a real
    // cost and shows as $0.000000 USD.
    if (!estimatedUSD || !std::isfinite(*estimatedUSD) || *estimatedUSD < 0)
        return QStringLiteral("Cost unavailable");
    const double value = *estimatedUSD;
    // Six decimals would show 0.0000004 as zero, so a smaller cost above zero gets its own
    // wording.
    if (value > 0 && value < 0.000001)
        return QStringLiteral("< $0.000001 USD");
    return QStringLiteral("$") + NumberFormat::fixed(value, 6) + QStringLiteral(" USD");
}

void VantorAIUsage::writeJson(JsonWriter& w) const
{
    // Members stand in alphabetical order, here and in the task record; the readers look them up
    // by name and do not depend on it.
    w.beginObject();
    w.member("cachedInputTokens", cachedInputTokens);
    w.member("estimatedUSD", estimatedUSD);
    w.member("inputTokens", inputTokens);
    w.member("model", model);
    w.member("note", note);
    w.member("outputTokens", outputTokens);
    w.member("pricingDate", pricingDate);
    w.member("pricingSource", pricingSource);
    w.member("reasoningTokens", reasoningTokens);
    w.endObject();
}

VantorAIUsage VantorAIUsage::fromJson(const JsonValue& v)
{
    // Only the object itself is demanded. An empty one gives a usage with no field set, whose cost
    // label is "Cost unavailable".
    Json::requireObject(v, "usage");
    VantorAIUsage u;
    u.model = Json::optionalString(v, "model");
    u.inputTokens = Json::optionalInt(v, "inputTokens");
    u.cachedInputTokens = Json::optionalInt(v, "cachedInputTokens");
    u.outputTokens = Json::optionalInt(v, "outputTokens");
    u.reasoningTokens = Json::optionalInt(v, "reasoningTokens");
    u.estimatedUSD = Json::optionalDouble(v, "estimatedUSD");
    u.pricingSource = Json::optionalString(v, "pricingSource");
    u.pricingDate = Json::optionalString(v, "pricingDate");
    u.note = Json::optionalString(v, "note");
    return u;
}

void VantorAITaskRecord::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.member("affectedObjectIDs", affectedObjectIDs);
    // Stored as a bare number of seconds, which fromJson wraps in a Timestamp again, so both must
    // keep the same reference.
    w.member("createdAt", createdAt.secondsSinceReference);
    w.member("creditsCharged", creditsCharged);
    w.member("id", id);
    w.member("prompt", prompt);
    w.member("requestID", requestID);
    w.member("resultFingerprint", resultFingerprint);
    w.member("status", status);
    w.member("summary", summary);
    w.member("usage", usage);
    w.member("workflow", workflow);
    w.endObject();
}

VantorAITaskRecord VantorAITaskRecord::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "aiTask");
    VantorAITaskRecord r;
    // A new record starts with a fresh id and the current time; both are overwritten here, so a
    // loaded task keeps its identity and age.
    r.id = Json::requiredUuid(v, "id");
    r.createdAt = Timestamp{Json::requiredDouble(v, "createdAt")};
    r.prompt = Json::requiredString(v, "prompt");
    r.status = Json::requiredString(v, "status");
    r.summary = Json::optionalString(v, "summary");
    r.requestID = Json::optionalString(v, "requestID");
    r.usage = Json::optionalRecord<VantorAIUsage>(v, "usage");
    r.creditsCharged = Json::optionalInt(v, "creditsCharged");
    r.workflow = Json::optionalRecord<VantorAIWorkflow>(v, "workflow");
    r.affectedObjectIDs = Json::optionalStrings(v, "affectedObjectIDs");
    r.resultFingerprint = Json::optionalString(v, "resultFingerprint");
    return r;
}
