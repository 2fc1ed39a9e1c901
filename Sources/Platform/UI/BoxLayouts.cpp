#include "Platform/UI/BoxLayouts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace BoxLayouts {

namespace {

template <typename Layout>
Layout* spaced(QWidget* owner, int margin, int spacing)
{
    auto* layout = new Layout(owner);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

QVBoxLayout* column(QWidget* owner, int margin, int spacing) { return spaced<QVBoxLayout>(owner, margin, spacing); }

QHBoxLayout* row(QWidget* owner, int margin, int spacing) { return spaced<QHBoxLayout>(owner, margin, spacing); }

} // namespace BoxLayouts
