#pragma once
#include <QImage>
#include <QSize>

// Images whose pixels live in a memory mapping of their own.
//
// A view-sized image comes and goes with every redraw. Taken from the heap, each one that goes
// leaves a hole of its size: the allocator raises the size it maps on its own after large
// blocks are freed, so later ones come from the heap too, and the heap keeps their pages after
// they go. Mapped on their own, their pages go back to the system with the last copy.
namespace MappedImage {

// A cleared (transparent, or black where there is no alpha) image of `pixels` in `format`;
// a null image when the system refuses the memory.
QImage create(const QSize& pixels, QImage::Format format);

} // namespace MappedImage
