#pragma once

#include <QDateTime>
#include <QStringView>

#include <optional>

namespace tarvo {

// Reads an ISO 8601 date and time the way the backend writes them:
//   date      "2024-05-01" or "20240501" (years of 4 to 6 digits, optional sign)
//   then optionally "T" or a blank and a time "13", "13:45", "13:45:30", "134530",
//   with an optional fraction (".123" or ",123") after the seconds,
//   and an optional zone "Z", "+02", "+0200" or "+02:00" (a blank may precede it).
// With a zone the result is that instant in local time; without one it is local time.
// Anything else, or a field out of range (month 13, 31 April, 25 o'clock), is not a date.
std::optional<QDateTime> parseIsoDateTime(QStringView text);

} // namespace tarvo
