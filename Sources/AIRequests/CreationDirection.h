#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "Platform/Json/JsonReader.h"
#include "Platform/Json/JsonWriter.h"

// One entry of the artwork style catalogue.
struct CreationStyle {
    QString id;
    QString name;
    QString category;
    QString symbol;
    QString detail;
    QString instruction; // no final full stop; the brief adds one
    QString family;      // the style value of an artwork request

    // The 18 styles, in the order of the style browser.
    static const QList<CreationStyle>& all();
    // The style with exactly this id, else "graphic".
    static const CreationStyle& find(const QString& id);

    friend bool operator==(const CreationStyle&, const CreationStyle&) = default;
};

// A named thread palette; "auto" has no colours and leaves them to the subject.
struct CreationPalette {
    QString id;
    QString name;
    QStringList colors;

    static const QList<CreationPalette>& all();
    friend bool operator==(const CreationPalette&, const CreationPalette&) = default;
};

// A ready-made idea offered on the creation form.
struct CreationStarter {
    QString id;
    QString name;
    QString symbol;
    QString prompt;
    QString style;
    QString palette;

    static const QList<CreationStarter>& all();
};

// The art direction of one artwork request.
struct CreationDirection {
    QString styleID = QStringLiteral("graphic");
    QString composition = QStringLiteral("Centered motif");
    QString silhouette = QStringLiteral("Free silhouette");
    QString paletteID = QStringLiteral("auto");
    QString detail = QStringLiteral("Balanced");
    QString lettering;
    QString avoid;
    bool boldEdges = true;
    bool connectedShapes = true;

    static const QStringList& compositions();
    static const QStringList& silhouettes();
    static const QStringList& details();

    // The palette with exactly `paletteID`, else "auto".
    const CreationPalette& palette() const;

    // The plain-text brief of an artwork request: four to eight lines joined by line feeds.
    // A colour count below 1 counts as 1.
    QString brief(const QString& subject, std::int64_t colors) const;

    friend bool operator==(const CreationDirection&, const CreationDirection&) = default;

    void writeJson(JsonWriter& w) const;
    // Every key is required; throws JsonDecodingError.
    static CreationDirection fromJson(const JsonValue& v);
};

// The saved creation form (user settings key "vantor.creation.draft.v1").
struct CreationDraft {
    QString prompt;
    CreationDirection direction;
    double width = 4.0; // inches
    std::int64_t colors = 4;
    QString fabric;     // a FabricPreset raw value

    static constexpr const char* settingsKey = "vantor.creation.draft.v1";

    // Throws JsonEncodingError for a non-finite width.
    QByteArray encoded() const;
    // Every key is required; throws JsonDecodingError.
    static CreationDraft decode(const QByteArray& json);
    static CreationDraft fromJson(const JsonValue& v);
};
