#pragma once
// The frame sizes an AV1 coded image of a HEIF file declares in its sequence headers: the size
// its decoder allocates, whatever the item's declared size says.
#include <QByteArray>
#include <QList>
#include <QSize>

namespace Av1Bitstream {

// The sizes declared by the sequence headers among AV1 OBUs (each with its size field).
void sequenceSizes(const QByteArray& obus, QList<QSize>& sizes);

} // namespace Av1Bitstream
