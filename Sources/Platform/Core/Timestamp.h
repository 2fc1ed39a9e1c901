#pragma once
#include <QDateTime>
#include <QLocale>

// A moment as seconds since 2001-01-01 00:00:00 UTC, the form every project file stores.
// Kept as the double itself so that a stored date reads and writes back bit for bit.
struct Timestamp {
    double secondsSinceReference = 0.0;

    static constexpr qint64 referenceUnixSeconds = 978307200; // 2001-01-01T00:00:00Z

    static Timestamp now();
    static Timestamp fromDateTime(const QDateTime& dateTime);
    QDateTime toDateTime() const;
    // "2026-12-14T13:08:04Z" for the files written beside a package.
    QString iso8601() const;
    // The local date abbreviated and the time shortened, as lists show a moment:
    // "Dec 14, 2026 6:40 PM" in English.
    QString abbreviatedText(const QLocale& locale = QLocale()) const;

    friend bool operator==(const Timestamp& a, const Timestamp& b) { return a.secondsSinceReference == b.secondsSinceReference; }
    friend bool operator<(const Timestamp& a, const Timestamp& b) { return a.secondsSinceReference < b.secondsSinceReference; }
};
