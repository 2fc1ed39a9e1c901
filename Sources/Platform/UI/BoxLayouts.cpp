/*
 * Builds vertical and horizontal box layouts through one template, so that margins and spacing are
 * set the same way for both.
 */
#include "Platform/UI/BoxLayouts.h"

#include <QHBoxLayout>
#include <QMargins>
#include <QVBoxLayout>

namespace BoxLayouts {

namespace {

template <typename Layout>
Layout* spaced(QWidget* owner, const QMargins& margins, int spacing)
{
    // Given a widget, the constructor also installs the layout on it; with null the caller has to
    // nest it in another layout, which then takes ownership.
    auto* layout = new Layout(owner);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    return layout;
}

QMargins even(int margin) { return {margin, margin, margin, margin}; }

} // namespace

QVBoxLayout* column(QWidget* owner, int margin, int spacing) { return spaced<QVBoxLayout>(owner, even(margin), spacing); }

QHBoxLayout* row(QWidget* owner, int margin, int spacing) { return spaced<QHBoxLayout>(owner, even(margin), spacing); }

QVBoxLayout* column(QWidget* owner, const QMargins& margins, int spacing)
{
    return spaced<QVBoxLayout>(owner, margins, spacing);
}

QHBoxLayout* row(QWidget* owner, const QMargins& margins, int spacing) { return spaced<QHBoxLayout>(owner, margins, spacing); }

} // namespace BoxLayouts
