/*
 * Holds a satin column as an ordered list of sections, each with two rails and the flags that go
 * with them. The sections are plain values that compare member by member and convert to and from
 * JSON.
 */
#pragma once
#include <QList>
#include <QString>
#include <QUuid>
#include <functional>

#include "Model/Models.h"

// One stroke of explicit satin rails: pair i is left[i] with right[i].
struct SatinSection {
    // A default-made section gets a fresh id; a copy keeps the id of its source.
    QUuid id = QUuid::createUuid();
    QString name = QStringLiteral("Column");
    QList<Point2D> left;
    QList<Point2D> right;
    bool reverseDirection = false;
    bool startOnRight = false;

    friend bool operator==(const SatinSection& a, const SatinSection& b);
    void writeJson(JsonWriter& w) const;
    static SatinSection fromJson(const JsonValue& v);
};

struct SatinColumn {
    QList<SatinSection> sections;

    SatinColumn mapped(const std::function<Point2D(const Point2D&)>& transform) const;

    friend bool operator==(const SatinColumn& a, const SatinColumn& b) { return a.sections == b.sections; }
    void writeJson(JsonWriter& w) const;
    static SatinColumn fromJson(const JsonValue& v);
};
