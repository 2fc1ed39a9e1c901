/*
 * Parses the box structure of a HEIF file into a table of items: their types, references,
 * properties and the byte ranges of their data. `boxesIn` is the base of it all, listing the boxes
 * of one range, and `readHeifItems` applies it level by level from the top-level `meta` box down.
 * `itemData` and `derivedCanvasSize` then work from the finished table, and need the same bytes it
 * was read from, since extents are stored as offsets into them.
 */
#include "Platform/Images/HeifBoxes.h"

#include <algorithm>

namespace HeifBoxes {

// Lists the boxes lying side by side in a range, without descending into them. The first malformed
// box ends the list, and those before it are kept.
QList<Box> boxesIn(const QByteArray& data, qint64 begin, qint64 end)
{
    QList<Box> boxes;
    qint64 start = begin;
    while (start + 8 <= end) {
        BoxReader r(data, start, end);
        quint64 size = r.read(4);
        const quint32 type = quint32(r.read(4));
        // Size 1 means that a 64-bit size follows the type; size 0 means that the box reaches to
        // the end of the range.
        if (size == 1)
            size = r.read(8);
        else if (size == 0)
            size = quint64(end - start);
        // A size smaller than the header just read would make the walk stall or step into the
        // header, and one beyond the range would let a child leave its parent. With both refused,
        // every box advances `start` by at least 8.
        if (!r.ok() || size < quint64(r.position() - start) || size > quint64(end - start))
            break;
        boxes.append(Box{type, r.position(), start + qint64(size)});
        start += qint64(size);
    }
    return boxes;
}

// `skip` is the number of payload bytes before the first child. The first box of the type wins.
std::optional<Box> childBox(const QByteArray& data, const Box& parent, qint64 skip, quint32 type)
{
    for (const Box& b : boxesIn(data, parent.payload + skip, parent.end))
        if (b.type == type)
            return b;
    return std::nullopt;
}

std::optional<Box> propertyOf(const HeifItem& item, quint32 type)
{
    for (const Box& b : item.properties)
        if (b.type == type)
            return b;
    return std::nullopt;
}

std::optional<HeifItems> readHeifItems(const QByteArray& data)
{
    std::optional<Box> meta;
    for (const Box& b : boxesIn(data, 0, data.size()))
        if (b.type == fourCC("meta")) {
            meta = b;
            break;
        }
    if (!meta)
        return std::nullopt;
    // `meta` starts with a version byte and three flag bytes before its children; plain containers
    // such as `iprp` have none and are searched with a skip of 0.
    constexpr qint64 fullBoxHeader = 4;
    HeifItems result;
    // Item types from 'iinf' / 'infe' (versions 2 and 3 name the type).
    if (const std::optional<Box> iinf = childBox(data, *meta, fullBoxHeader, fourCC("iinf"))) {
        BoxReader r(data, iinf->payload, iinf->end);
        const int version = int(r.read(1));
        r.skip(3);
        // The entry count is read only to step over it, as the boxes themselves tell how many
        // there are. It has two bytes in version 0 and four otherwise.
        r.read(version == 0 ? 2 : 4);
        for (const Box& infe : boxesIn(data, r.position(), iinf->end)) {
            if (infe.type != fourCC("infe"))
                continue;
            BoxReader e(data, infe.payload, infe.end);
            const int v = int(e.read(1));
            e.skip(3);
            if (v < 2)
                continue;
            const quint32 id = quint32(e.read(v == 2 ? 2 : 4));
            // Steps over the protection index, which stands between the id and the type.
            e.skip(2);
            const quint32 type = quint32(e.read(4));
            if (e.ok())
                result.items[id].type = type;
        }
    }
    // References between items from 'iref'.
    if (const std::optional<Box> iref = childBox(data, *meta, fullBoxHeader, fourCC("iref"))) {
        BoxReader r(data, iref->payload, iref->end);
        const int idBytes = r.read(1) == 0 ? 2 : 4;
        r.skip(3);
        for (const Box& reference : boxesIn(data, r.position(), iref->end)) {
            BoxReader e(data, reference.payload, reference.end);
            // The box type names the kind of reference; the payload is the source id, a count and
            // the target ids. The order of `dimg` targets is kept in `derivedFrom`.
            const quint32 from = quint32(e.read(idBytes));
            const quint64 count = e.read(2);
            for (quint64 i = 0; i < count && e.ok(); ++i) {
                const quint32 to = quint32(e.read(idBytes));
                if (!e.ok())
                    break;
                if (reference.type == fourCC("dimg"))
                    result.items[from].derivedFrom.append(to);
                else if (reference.type == fourCC("auxl"))
                    result.auxiliary.append({from, to});
            }
        }
    }
    // Properties from 'iprp': the 'ipco' list and each item's associations in 'ipma'.
    if (const std::optional<Box> iprp = childBox(data, *meta, fullBoxHeader, fourCC("iprp"))) {
        // The list has to be complete before `ipma` is read, because associations name properties
        // by their position in it.
        QList<Box> properties;
        if (const std::optional<Box> ipco = childBox(data, *iprp, 0, fourCC("ipco")))
            properties = boxesIn(data, ipco->payload, ipco->end);
        for (const Box& ipma : boxesIn(data, iprp->payload, iprp->end)) {
            if (ipma.type != fourCC("ipma"))
                continue;
            BoxReader r(data, ipma.payload, ipma.end);
            const int version = int(r.read(1));
            const bool wideIndices = (r.read(3) & 1) != 0;
            const quint64 entries = r.read(4);
            for (quint64 i = 0; i < entries && r.ok(); ++i) {
                const quint32 id = quint32(r.read(version < 1 ? 2 : 4));
                const quint64 associations = r.read(1);
                for (quint64 k = 0; k < associations && r.ok(); ++k) {
                    // The top bit is a flag, not part of the index, and is masked off: 0x83 gives
                    // index 3, which is `properties[2]`. Indices count from 1; 0 and those beyond
                    // the list are skipped.
                    const quint64 index = r.read(wideIndices ? 2 : 1) & (wideIndices ? 0x7fff : 0x7f);
                    if (r.ok() && index >= 1 && index <= quint64(properties.size()))
                        result.items[id].properties.append(properties[qsizetype(index - 1)]);
                }
            }
        }
    }
    // Where each item's data lies, from 'iloc': in the file (construction 0) or in 'idat' (1).
    if (const std::optional<Box> iloc = childBox(data, *meta, fullBoxHeader, fourCC("iloc"))) {
        const std::optional<Box> idat = childBox(data, *meta, fullBoxHeader, fourCC("idat"));
        BoxReader r(data, iloc->payload, iloc->end);
        const int version = int(r.read(1));
        r.skip(3);
        const int sizes = int(r.read(1)), more = int(r.read(1));
        // Each nibble is a field width in bytes: 0x44 means four-byte offsets and four-byte
        // lengths.
        const int offsetSize = sizes >> 4, lengthSize = sizes & 15, baseOffsetSize = more >> 4;
        const int indexSize = version == 1 || version == 2 ? more & 15 : 0;
        const quint64 itemCount = r.read(version < 2 ? 2 : 4);
        for (quint64 i = 0; i < itemCount && r.ok(); ++i) {
            const quint32 id = quint32(r.read(version < 2 ? 2 : 4));
            const int construction = version == 1 || version == 2 ? int(r.read(2) & 15) : 0;
            const quint64 dataReference = r.read(2);
            const quint64 base = r.read(baseOffsetSize);
            const quint64 extentCount = r.read(2);
            HeifItem& item = result.items[id];
            // Offsets count from `origin`, and no extent may pass `limit`: the whole file by
            // default, or the `idat` payload for construction 1.
            qint64 origin = 0, limit = data.size();
            if (construction == 1 && idat) {
                origin = idat->payload;
                limit = idat->end;
            } else if (construction != 0 || dataReference != 0) {
                item.dataReadable = false;
            }
            for (quint64 k = 0; k < extentCount && r.ok(); ++k) {
                // All three fields are read even for an unreadable item, so that the reader stays
                // in step for the items that follow.
                r.read(indexSize);
                const quint64 offset = r.read(offsetSize);
                const quint64 length = r.read(lengthSize);
                const quint64 span = quint64(limit - origin);
                // Compared by subtraction, since `base + offset` could wrap around in 64 bits.
                // Once an item is marked unreadable, its later extents are not stored.
                if (!item.dataReadable || base > span || offset > span - base) {
                    item.dataReadable = false;
                    continue;
                }
                const qint64 start = origin + qint64(base + offset);
                // A length of 0 means up to the limit, and a longer one is cut there. In a
                // 1000-byte file, base 600 and offset 300 start at 900, so a length of 200 becomes
                // 100.
                item.extents.append({start, length == 0 ? limit - start : qint64(std::min<quint64>(length, quint64(limit - start)))});
            }
        }
        // A location table that ends early rejects the whole file, whereas the tables above keep
        // what they could read.
        if (!r.ok())
            return std::nullopt;
    }
    return result;
}

// Joins the extents in their stored order and stops at `maximum` bytes. Copying without a bounds
// check relies on `readHeifItems` having kept each extent inside the data.
QByteArray itemData(const QByteArray& data, const HeifItem& item, qint64 maximum)
{
    QByteArray bytes;
    for (const auto& [offset, length] : item.extents) {
        if (bytes.size() >= maximum)
            break;
        bytes.append(data.constData() + offset, qsizetype(std::min(length, maximum - bytes.size())));
    }
    return bytes;
}

// Reads the canvas size from the item's own data. Every type other than `grid` is read as an
// overlay, so the caller must pass only these two kinds.
QSize derivedCanvasSize(const QByteArray& data, const HeifItem& item)
{
    const bool grid = item.type == fourCC("grid");
    if (!item.dataReadable || item.extents.isEmpty())
        return {};
    // 64 bytes are ample: the longest header read here is 2 + 8 + 4 + 4 = 18 bytes.
    const QByteArray bytes = itemData(data, item, 64);
    BoxReader d(bytes, 0, bytes.size());
    if (d.read(1) != 0) // version
        return {};
    const int fieldBytes = (d.read(1) & 1) ? 4 : 2;
    d.skip(grid ? 2 : 8); // rows and columns, or the overlay's fill colour
    const quint64 width = d.read(fieldBytes), height = d.read(fieldBytes);
    // A four-byte field can exceed the range of int, so it is checked before the cast.
    if (!d.ok() || width > quint64(std::numeric_limits<int>::max()) || height > quint64(std::numeric_limits<int>::max()))
        return {};
    return QSize(int(width), int(height));
}

} // namespace HeifBoxes
