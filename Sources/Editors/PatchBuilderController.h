#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "Generators/PatchBuilder.h"
#include "Model/EmbroideryShape.h"

// The patch builder sheet without its widgets: the form's options, the patch rebuilt after
// every change, and the hand-over of the built patch. The artwork is never changed.
class PatchBuilderController : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void(const PatchBuildResult&)>;
    // The three colour fields the form's pickers edit.
    using ColorField = QString PatchOptions::*;

    static constexpr double millimetresPerInch = 25.4;

    // Builds the default patch around the artwork at once.
    PatchBuilderController(QList<EmbroideryShape> artwork, Completion onCreate, QObject* parent = nullptr);

    const QList<EmbroideryShape>& artwork() const { return m_artwork; }
    const PatchOptions& options() const { return m_options; }
    const std::optional<PatchBuildResult>& result() const { return m_result; }
    const std::optional<QString>& issue() const { return m_issue; }

    // Any real change rebuilds the patch.
    void setOptions(const PatchOptions& options);
    void edit(const std::function<void(PatchOptions&)>& change);
    // The builder's result or its message; exactly one of them is set afterwards.
    void refresh();

    // The colour binding of a picker: reading gives the colour of the field's text (grey when
    // unreadable); writing stores "#RRGGBB" in upper case.
    ThreadColor::Rgb color(ColorField field) const;
    void setColor(ColorField field, const ThreadColor::Rgb& rgb);

    // Texts of the sheet.
    // "W × H in · W × H mm" of the result; empty without one.
    QString sizeText() const;
    // "N objects · artwork scale P%"; empty without a result.
    QString objectsText() const;
    QString footerText() const;

    bool canCreate() const { return m_result.has_value(); }
    // Hands the result to the completion; false (nothing called) without a result.
    bool create();

Q_SIGNALS:
    void changed();

private:
    QList<EmbroideryShape> m_artwork;
    Completion m_onCreate;
    PatchOptions m_options;
    std::optional<PatchBuildResult> m_result;
    std::optional<QString> m_issue;
};
