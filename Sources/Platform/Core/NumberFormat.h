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

} // namespace NumberFormat
