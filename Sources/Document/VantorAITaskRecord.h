#pragma once
#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>
#include <optional>

#include "Document/VantorAIWorkflow.h"
#include "Platform/Json/JsonReader.h"
#include "Platform/Json/JsonWriter.h"
#include "Platform/Core/Timestamp.h"
#include "Platform/Core/UserFacingError.h"

// Token usage and cost estimate of one AI request, as the relay reported it.
struct VantorAIUsage {
    std::optional<QString> model{};
    std::optional<std::int64_t> inputTokens{};
    std::optional<std::int64_t> cachedInputTokens{};
    std::optional<std::int64_t> outputTokens{};
    std::optional<std::int64_t> reasoningTokens{};
    std::optional<double> estimatedUSD{};
    std::optional<QString> pricingSource{};
    std::optional<QString> pricingDate{};
    std::optional<QString> note{};

    // "Cost unavailable", "< $0.000001 USD" or "$%.6f USD".
    QString costLabel() const;

    void writeJson(JsonWriter& w) const;
    static VantorAIUsage fromJson(const JsonValue& v);
};

// One AI request and its outcome, kept in the design's AI task history.
struct VantorAITaskRecord {
    QUuid id = QUuid::createUuid();
    Timestamp createdAt = Timestamp::now();
    QString prompt;
    QString status;
    std::optional<QString> summary;
    std::optional<QString> requestID;
    std::optional<VantorAIUsage> usage;
    std::optional<std::int64_t> creditsCharged;
    std::optional<VantorAIWorkflow> workflow;
    std::optional<QStringList> affectedObjectIDs;
    std::optional<QString> resultFingerprint;

    void writeJson(JsonWriter& w) const;
    // "id", "createdAt", "prompt" and "status" are required.
    static VantorAITaskRecord fromJson(const JsonValue& v);
};

// The error the relay client throws for a failed AI request; it still carries the usage
// the relay reported, so the request flow can record what was used.
class VantorAIRequestError : public UserFacingError {
public:
    explicit VantorAIRequestError(QString message, std::optional<VantorAIUsage> usage = std::nullopt)
        : UserFacingError(std::move(message)), m_usage(std::move(usage))
    {
    }
    const std::optional<VantorAIUsage>& usage() const noexcept { return m_usage; }

private:
    std::optional<VantorAIUsage> m_usage;
};
