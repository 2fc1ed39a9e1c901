#pragma once
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "Document/StitchDocument.h"

class ValueField;

// The per-project production size limits, edited in inches. Each tick, clear or accepted
// value is one undo step and marks the document changed; nothing regenerates.
class ProductionExportLimitsController {
public:
    enum class Limit { width, height };
    explicit ProductionExportLimitsController(StitchDocument* document);

    static constexpr double defaultWidthMM = 302.26;
    static constexpr double defaultHeightMM = 152.4;
    static double defaultMM(Limit limit) { return limit == Limit::width ? defaultWidthMM : defaultHeightMM; }

    std::optional<double> limitMM(Limit limit) const;
    bool enabled(Limit limit) const { return limitMM(limit).has_value(); }
    // Ticked: the default, whatever was held before. Cleared: no limit.
    void setEnabled(Limit limit, bool on);
    // The limit in inches (the default while it is absent).
    double inches(Limit limit) const;
    // Accepted only when finite and 0 < v < 100 inches.
    void setInches(Limit limit, double value);

private:
    void write(Limit limit, std::optional<double> mm);
    QPointer<StitchDocument> m_document;
};

class ProductionExportLimits : public QWidget {
    Q_OBJECT

public:
    // The document field the limits read: the export policy that holds them.
    static constexpr StitchDocument::Fields shownFields{StitchDocument::Field::exportPolicy};

    ProductionExportLimits(StitchDocument* document, QWidget* parent = nullptr);
    ValueField* field(ProductionExportLimitsController::Limit limit) const;

private:
    void refresh();
    QPointer<StitchDocument> m_document;
    ProductionExportLimitsController m_controller;
    QList<std::function<void()>> m_refreshers;
    ValueField* m_fields[2] = {nullptr, nullptr};
};
