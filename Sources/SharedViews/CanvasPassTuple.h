#pragma once
#include <tuple>

#include "SharedViews/CanvasPass.h"

class QPainter;

// The renderer keeps its passes in tuples, in drawing order: these call `update` on each pass
// of a tuple, or `paint` in order, or gather their keys.
namespace CanvasPassTuple {

template <typename Passes>
void updateEach(Passes& passes, const CanvasScene& scene)
{
    std::apply([&scene](auto&... pass) { (pass.update(scene), ...); }, passes);
}

template <typename Passes>
void paintEach(Passes& passes, QPainter& painter)
{
    std::apply([&painter](auto&... pass) { (pass.paint(painter), ...); }, passes);
}

template <typename Passes>
auto keysOf(const Passes& passes)
{
    return std::apply([](const auto&... pass) { return std::tuple{pass.key()...}; }, passes);
}

} // namespace CanvasPassTuple
