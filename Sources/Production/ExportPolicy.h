#pragma once
#include <optional>

#include "Platform/JsonReader.h"
#include "Platform/JsonWriter.h"

// A project's export size limits in millimetres; unset means no limit.
struct ExportPolicy {
    std::optional<double> maximumWidthMM;
    std::optional<double> maximumHeightMM;

    // What a document starts with when its project has no policy.
    static ExportPolicy documentDefault() { return ExportPolicy{302.26, std::nullopt}; }

    friend bool operator==(const ExportPolicy& a, const ExportPolicy& b)
    {
        return a.maximumWidthMM == b.maximumWidthMM && a.maximumHeightMM == b.maximumHeightMM;
    }

    void writeJson(JsonWriter& w) const
    {
        w.beginObject();
        if (maximumHeightMM) w.member("maximumHeightMM", *maximumHeightMM);
        if (maximumWidthMM) w.member("maximumWidthMM", *maximumWidthMM);
        w.endObject();
    }
    static ExportPolicy fromJson(const JsonValue& v)
    {
        Json::requireObject(v, "exportPolicy");
        return ExportPolicy{Json::optionalDouble(v, "maximumWidthMM"), Json::optionalDouble(v, "maximumHeightMM")};
    }
};
