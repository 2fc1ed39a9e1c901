/*
 * Walks the NAL units of an HEVC item, those in its hvcC box before those in its data, and parses
 * each of type 33 just far enough to reach width and height. Sizes are appended to the caller's
 * list. A parameter set that cannot be parsed, or a box that ends early, adds an invalid size,
 * which makes heifItemsWithinLimits refuse the picture.
 */
#include "Platform/Images/HevcBitstream.h"

#include <limits>
#include <utility>

#include "Platform/Images/BitReader.h"

namespace HevcBitstream {

namespace {

// The picture size an HEVC sequence parameter set NAL unit (header included) declares.
QSize sequenceSize(const QByteArray& nal)
{
    QByteArray rbsp; // without the emulation-prevention bytes
    rbsp.reserve(nal.size());
    int zeros = 0;
    // Starts after the two-byte NAL header; 00 00 03 01 becomes 00 00 01.
    for (qsizetype i = 2; i < nal.size(); ++i) {
        const quint8 b = quint8(nal[i]);
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        rbsp.append(char(b));
    }
    BitReader r(std::move(rbsp));
    r.bits(4); // video parameter set
    const int subLayers = int(r.bits(3));
    r.bits(1);
    r.bits(88 + 8); // general profile, tier and level
    // All flags precede the data they announce, so the lengths are summed first: two sub-layers
    // with both flags set give 4 flag bits, 12 padding bits, then 192 bits to skip.
    int subLayerBits = 0;
    for (int i = 0; i < subLayers; ++i) {
        const bool profile = r.bits(1) != 0, level = r.bits(1) != 0;
        subLayerBits += (profile ? 88 : 0) + (level ? 8 : 0);
    }
    if (subLayers > 0)
        r.bits(2 * (8 - subLayers));
    r.bits(subLayerBits);
    r.unsignedExpGolomb(); // sequence parameter set id
    if (r.unsignedExpGolomb() == 3) // chroma format 4:4:4
        r.bits(1);
    // The cropping fields that follow are not read, so this is the whole coded picture.
    const quint64 width = r.unsignedExpGolomb(), height = r.unsignedExpGolomb();
    if (!r.ok() || width > quint64(std::numeric_limits<int>::max()) || height > quint64(std::numeric_limits<int>::max()))
        return {};
    return QSize(int(width), int(height));
}

} // namespace

void sequenceSizes(const QByteArray& data, const HeifBoxes::Box& hvcC, const QByteArray& itemBytes, QList<QSize>& sizes)
{
    HeifBoxes::BoxReader r(data, hvcC.payload, hvcC.end);
    r.skip(21);
    // The low two bits hold the length size minus one: 3 means four-byte lengths.
    const int lengthBytes = int(r.read(1) & 3) + 1;
    const quint64 arrays = r.read(1);
    for (quint64 a = 0; a < arrays && r.ok(); ++a) {
        const int nalType = int(r.read(1) & 0x3f);
        const quint64 count = r.read(2);
        for (quint64 n = 0; n < count && r.ok(); ++n) {
            const qint64 length = qint64(r.read(2));
            const qint64 start = r.position();
            r.skip(length);
            if (r.ok() && nalType == 33)
                sizes.append(sequenceSize(data.mid(start, length)));
        }
    }
    if (!r.ok())
        sizes.append(QSize());
    HeifBoxes::BoxReader units(itemBytes, 0, itemBytes.size());
    while (units.ok() && units.position() < itemBytes.size()) {
        const qint64 length = qint64(units.read(lengthBytes));
        const qint64 start = units.position();
        units.skip(length);
        // The type sits in bits 1 to 6 of the first byte: 0x42 gives 33.
        if (units.ok() && length >= 2 && ((quint8(itemBytes[start]) >> 1) & 0x3f) == 33)
            sizes.append(sequenceSize(itemBytes.mid(start, length)));
    }
}

} // namespace HevcBitstream
