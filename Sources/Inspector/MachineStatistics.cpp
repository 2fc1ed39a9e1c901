/*
 * Turns one machine analysis result into finished texts for a grid of figures, two estimate lines
 * and a hoop fit card. The functions keep no state and read only the result passed in, so they can
 * be called in any order and as often as a view refreshes. Whole counts pass through grouped(),
 * measured values through fixed() with a set number of decimals.
 */
#include "Inspector/MachineStatistics.h"

#include "Platform/Core/NumberFormat.h"

namespace MachineStatistics {

using NumberFormat::fixed;

QString grouped(std::int64_t value)
{
    const QString digits = NumberFormat::integer(value);
    // The minus sign is set aside before counting digits; counted in, it would turn -123 into
    // "-,123".
    const qsizetype start = digits.startsWith(u'-') ? 1 : 0;
    QString out = digits.left(start);
    const qsizetype n = digits.size() - start;
    for (qsizetype i = 0; i < n; ++i) {
        // A comma goes in where a multiple of three digits is still to come: for 12345, at i = 2
        // with three left. The i > 0 test keeps 123 from starting with a comma.
        if (i > 0 && (n - i) % 3 == 0)
            out += u',';
        out += digits[start + i];
    }
    return out;
}

QList<Stat> cells(const MachineAnalysis::Result& a)
{
    return {
        {QStringLiteral("Needle stitches"), grouped(a.stitchCount)},
        {QStringLiteral("Thread changes"), grouped(a.colorChangeCount)},
        {QStringLiteral("Trim commands"), grouped(a.trimCount)},
        {QStringLiteral("Jump commands"), grouped(a.jumpCount)},
        {QStringLiteral("Sewn path"), fixed(a.sewingLengthMM / 1000.0, 2) + QStringLiteral(" m")},
        {QStringLiteral("Longest stitch"), fixed(a.longestStitchMM, 2) + QStringLiteral(" mm")},
    };
}

QString machineTime(const MachineAnalysis::Result& a)
{
    return QStringLiteral("\u2248 ") + fixed(a.estimatedMinutes, 1) + QStringLiteral(" min");
}

QString threadUsage(const MachineAnalysis::Result& a)
{
    return QStringLiteral("\u2248 ") + fixed(a.topThreadMetersEstimate, 1) + QStringLiteral(" / ")
        + fixed(a.bobbinMetersEstimate, 1) + QStringLiteral(" m");
}

FitCard fitCard(const MachineAnalysis::Result& a, bool updating)
{
    FitCard card;
    // Taken from the result even while updating, so the card can keep its last colour under the
    // "Updating" title.
    card.fits = a.fitsHoop;
    if (updating) {
        card.symbol = QStringLiteral("clock");
        card.tone = FitCard::Tone::secondary;
        card.title = QStringLiteral("Updating stitch plan");
    } else if (a.fitsHoop) {
        card.symbol = QStringLiteral("checkmark.circle.fill");
        card.tone = FitCard::Tone::green;
        card.title = QStringLiteral("Fits the selected hoop");
    } else {
        card.symbol = QStringLiteral("exclamationmark.triangle.fill");
        card.tone = FitCard::Tone::orange;
        card.title = QStringLiteral("Review hoop fit");
    }
    const QString times = QStringLiteral(" \u00D7 ");
    // Either both footprint lines or the placeholder get a text, never both kinds.
    if (a.sewnBounds) {
        const double w = a.sewnBounds->width();
        const double h = a.sewnBounds->height();
        card.footprint = fixed(w, 1) + times + fixed(h, 1) + QStringLiteral(" mm");
        card.footprintInches = fixed(w / 25.4, 3) + times + fixed(h / 25.4, 3) + QStringLiteral(" inches \u00B7 sewn footprint");
    } else {
        card.placeholder = QStringLiteral("The actual needle positions determine hoop fit.");
    }
    card.safeArea = QStringLiteral("Safe area ") + fixed(a.hoopAvailableWidthMM, 1) + times + fixed(a.hoopAvailableHeightMM, 1)
        + QStringLiteral(" mm \u00B7 centered at 0, 0");
    return card;
}

} // namespace MachineStatistics
