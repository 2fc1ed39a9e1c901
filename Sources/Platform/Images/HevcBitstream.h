#pragma once
// The picture sizes an HEVC coded image of a HEIF file declares in its sequence parameter sets:
// the size its decoder allocates, whatever the item's declared size says.
#include <QByteArray>
#include <QList>
#include <QSize>

#include "Platform/Images/HeifBoxes.h"

namespace HevcBitstream {

// The sizes declared by the HEVC sequence parameter sets in an 'hvcC' box and in the item's
// own data (length-prefixed NAL units), which the decoder reads after the box's.
void sequenceSizes(const QByteArray& data, const HeifBoxes::Box& hvcC, const QByteArray& itemBytes, QList<QSize>& sizes);

} // namespace HevcBitstream
