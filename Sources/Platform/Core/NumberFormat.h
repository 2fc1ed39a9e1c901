#pragma once
#include <QString>
#include <cstdint>

// Numbers for user-facing text and reports. Always a period as decimal separator and no
// digit grouping, whatever the process locale (printf would follow LC_NUMERIC).
namespace NumberFormat {

// The "%.Nf" conversion: fixed(12.345, 1) == "12.3".
QString fixed(double value, int decimals);
// Plain decimal digits of an integer: "-1234".
QString integer(std::int64_t value);

// The noun for `count` things: `one` for a count of one, `many` for every other count (none
// included): noun(1, "thread color", "thread colors") == "thread color".
QString noun(std::int64_t count, const QString& one, const QString& many);
// A count with its noun: counted(1, "saved version", "saved versions") == "1 saved version",
// counted(12, …) == "12 saved versions". A count shown with digit grouping puts its own
// number before noun().
QString counted(std::int64_t count, const QString& one, const QString& many);

} // namespace NumberFormat
