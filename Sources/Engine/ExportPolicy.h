#pragma once
#include <cmath>
#include <optional>

#include "Platform/Json/JsonReader.h"
#include "Platform/Json/JsonWriter.h"

// A project's export size limits in millimetres; unset means no limit.
struct ExportPolicy {
    std::optional<double> maximumWidthMM;
    std::optional<double> maximumHeightMM;

    // What a document starts with when its project has no policy.
    static ExportPolicy documentDefault() { return ExportPolicy{302.26, std::nullopt}; }

    // Every limit that is set is a finite length above 0 and below 9999 mm.
    bool valid() const
    {
        auto usable = [](const std::optional<double>& limit) {
            return !limit || (std::isfinite(*limit) && *limit > 0 && *limit < 9999);
        };
        return usable(maximumWidthMM) && usable(maximumHeightMM);
    }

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
