#include "VantorAITaskRecord.h"

#include <cmath>

#include "Platform/Core/NumberFormat.h"

QString VantorAIUsage::costLabel() const
{
    if (!estimatedUSD || !std::isfinite(*estimatedUSD) || *estimatedUSD < 0)
        return QStringLiteral("Cost unavailable");
    const double value = *estimatedUSD;
    if (value > 0 && value < 0.000001)
        return QStringLiteral("< $0.000001 USD");
    return QStringLiteral("$") + NumberFormat::fixed(value, 6) + QStringLiteral(" USD");
}

void VantorAIUsage::writeJson(JsonWriter& w) const
{
    w.beginObject();
    if (cachedInputTokens) w.member("cachedInputTokens", *cachedInputTokens);
    if (estimatedUSD) w.member("estimatedUSD", *estimatedUSD);
    if (inputTokens) w.member("inputTokens", *inputTokens);
    if (model) w.member("model", *model);
    if (note) w.member("note", *note);
    if (outputTokens) w.member("outputTokens", *outputTokens);
    if (pricingDate) w.member("pricingDate", *pricingDate);
    if (pricingSource) w.member("pricingSource", *pricingSource);
    if (reasoningTokens) w.member("reasoningTokens", *reasoningTokens);
    w.endObject();
}

VantorAIUsage VantorAIUsage::fromJson(const JsonValue& v)
{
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
    if (affectedObjectIDs) {
        w.key("affectedObjectIDs");
        w.beginArray();
        for (const QString& objectID : *affectedObjectIDs)
            w.value(objectID);
        w.endArray();
    }
    w.member("createdAt", createdAt.secondsSinceReference);
    if (creditsCharged) w.member("creditsCharged", *creditsCharged);
    w.key("id");
    w.valueUuid(id);
    w.member("prompt", prompt);
    if (requestID) w.member("requestID", *requestID);
    if (resultFingerprint) w.member("resultFingerprint", *resultFingerprint);
    w.member("status", status);
    if (summary) w.member("summary", *summary);
    if (usage) {
        w.key("usage");
        usage->writeJson(w);
    }
    if (workflow) {
        w.key("workflow");
        workflow->writeJson(w);
    }
    w.endObject();
}

VantorAITaskRecord VantorAITaskRecord::fromJson(const JsonValue& v)
{
    Json::requireObject(v, "aiTask");
    VantorAITaskRecord r;
    r.id = Json::requiredUuid(v, "id");
    r.createdAt = Timestamp{Json::requiredDouble(v, "createdAt")};
    r.prompt = Json::requiredString(v, "prompt");
    r.status = Json::requiredString(v, "status");
    r.summary = Json::optionalString(v, "summary");
    r.requestID = Json::optionalString(v, "requestID");
    if (const JsonValue* u = Json::member(v, "usage"))
        r.usage = VantorAIUsage::fromJson(*u);
    r.creditsCharged = Json::optionalInt(v, "creditsCharged");
    if (const JsonValue* wf = Json::member(v, "workflow"))
        r.workflow = VantorAIWorkflow::fromJson(*wf);
    if (const JsonValue* ids = Json::member(v, "affectedObjectIDs")) {
        Json::requireArray(*ids, "affectedObjectIDs");
        QStringList list;
        list.reserve(ids->Size());
        for (const JsonValue& e : ids->GetArray())
            list.append(Json::toString(e, "affectedObjectIDs"));
        r.affectedObjectIDs = std::move(list);
    }
    r.resultFingerprint = Json::optionalString(v, "resultFingerprint");
    return r;
}
