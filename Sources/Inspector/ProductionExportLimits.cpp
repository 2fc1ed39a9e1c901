/*
 * Lets the user switch a maximum width and height on or off and edit them in inches, while the
 * document's export policy stores them in millimetres. The controller keeps no copy of the limits:
 * it reads the policy on each call and writes through a document edit. The widget pairs a check
 * box with a value field for each limit. Its refreshers copy the policy back into them at the end
 * of construction and whenever the document reports a change of that field.
 */
#include "Inspector/ProductionExportLimits.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "Document/StitchDocument.h"
#include "SharedViews/ValueField.h"
#include "Platform/UI/BoxLayouts.h"
#include "Platform/UI/Theme.h"

using Limit = ProductionExportLimitsController::Limit;

ProductionExportLimitsController::ProductionExportLimitsController(StitchDocument* document)
    : m_document(document)
{
}

std::optional<double> ProductionExportLimitsController::limitMM(Limit limit) const
{
    // A missing document reads as no limit, so both boxes then show unticked.
    if (!m_document)
        return std::nullopt;
    const ExportPolicy& p = m_document->exportPolicy();
    return limit == Limit::width ? p.maximumWidthMM : p.maximumHeightMM;
}

void ProductionExportLimitsController::write(Limit limit, std::optional<double> mm)
{
    // The document is not checked here; setEnabled and setInches do that before they call.
    m_document->edit(
        [limit, mm](StitchDocument::Edit& edit) {
            // The whole policy is copied, changed in one place and set again, so the other limit
            // keeps its value.
            ExportPolicy p = edit.exportPolicy();
            (limit == Limit::width ? p.maximumWidthMM : p.maximumHeightMM) = mm;
            edit.setExportPolicy(p);
        },
        {EditEnd::markDirty});
}

void ProductionExportLimitsController::setEnabled(Limit limit, bool on)
{
    // Ticking a limit that is already on must stop here, or its value would be replaced by the
    // default.
    if (!m_document || on == enabled(limit))
        return;
    write(limit, on ? std::optional<double>(defaultMM(limit)) : std::nullopt);
}

double ProductionExportLimitsController::inches(Limit limit) const
{
    return limitMM(limit).value_or(defaultMM(limit)) / 25.4;
}

void ProductionExportLimitsController::setInches(Limit limit, double value)
{
    // Both ends are excluded, so 0 and 100 are refused. An accepted 6 is stored as 152.4 mm, and
    // it also switches on a limit that was absent.
    if (!m_document || !std::isfinite(value) || !(value > 0) || !(value < 100))
        return;
    write(limit, value * 25.4);
}

ProductionExportLimits::ProductionExportLimits(StitchDocument* document, QWidget* parent)
    : QWidget(parent)
    , m_document(document)
    , m_controller(document)
{
    QVBoxLayout* layout = BoxLayouts::column(this, 0, 10);
    auto* title = new QHBoxLayout;
    title->setSpacing(7);
    auto* icon = new QLabel(this);
    Theme::setSymbol(icon, QStringLiteral("ruler"), 13, Theme::Tone::secondary);
    title->addWidget(icon);
    auto* text = new QLabel(QStringLiteral("Production size limits"), this);
    QFont f = text->font();
    f.setPointSizeF(9.5);
    f.setWeight(QFont::DemiBold);
    text->setFont(f);
    title->addWidget(text);
    title->addStretch(1);
    layout->addLayout(title);

    ProductionExportLimitsController* c = &m_controller;
    const QList<std::pair<Limit, QString>> rows{{Limit::width, QStringLiteral("width")}, {Limit::height, QStringLiteral("height")}};
    for (const auto& [limit, word] : rows) {
        auto* box = new QCheckBox(QStringLiteral("Limit maximum ") + word, this);
        QFont bf = box->font();
        bf.setPointSizeF(8.5);
        box->setFont(bf);
        layout->addWidget(box);
        const Limit l = limit;
        // The lambdas outlive the local row list, so they take the limit by value.
        connect(box, &QCheckBox::toggled, this, [c, l](bool on) { c->setEnabled(l, on); });
        auto* field = new ValueField(QStringLiteral("Maximum ") + word, [c, l] { return c->inches(l); },
                                     [c, l](double v) { c->setInches(l, v); }, QStringLiteral("in"), this);
        layout->addWidget(field);
        m_fields[int(l)] = field;
        m_refreshers << [c, l, box, field] {
            // Without the blocker, showing the stored state would emit toggled and come back to
            // setEnabled as if the user had clicked.
            const QSignalBlocker blocker(box);
            box->setChecked(c->enabled(l));
            field->setVisible(c->enabled(l));
            field->boundValueMayHaveChanged();
        };
    }
    auto* note = new QLabel(QStringLiteral("Saved with the project. Export checks the actual DST including travel and blocks files over these limits. Hoop and margin checks always apply."), this);
    note->setWordWrap(true);
    QFont nf = note->font();
    nf.setPointSizeF(8);
    note->setFont(nf);
    Theme::setTone(note, Theme::Tone::secondary);
    layout->addWidget(note);
    if (m_document)
        m_document->onFieldsChanged(shownFields, this, [this] { refresh(); });
    refresh();
}

ValueField* ProductionExportLimits::field(Limit limit) const
{
    return m_fields[int(limit)];
}

void ProductionExportLimits::refresh()
{
    for (const auto& r : m_refreshers)
        r();
}
