#pragma once
// The boxes of a HEIF file (the ISO base media file format) and the item table of its 'meta'
// box, read from the bytes without libheif, so that what libheif would allocate for a picture is
// known before it decodes anything (see ImageCodec). Every read stays within the data: a box or
// field that runs past its end is not read.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSize>
#include <QtGlobal>
#include <limits>
#include <optional>
#include <utility>

namespace HeifBoxes {

// Reads big-endian fields within [begin, end) of the data; any read past the end fails.
class BoxReader {
public:
    BoxReader(const QByteArray& data, qint64 begin, qint64 end) : m_data(data), m_pos(begin), m_end(end) {}
    bool ok() const { return m_ok; }
    qint64 position() const { return m_pos; }
    qint64 end() const { return m_end; }
    quint64 read(int bytes)
    {
        if (bytes < 0 || bytes > 8 || m_end - m_pos < bytes) {
            m_ok = false;
            m_pos = m_end;
            return 0;
        }
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | quint8(m_data[qsizetype(m_pos + i)]);
        m_pos += bytes;
        return v;
    }
    void skip(qint64 bytes)
    {
        if (bytes < 0 || m_end - m_pos < bytes) {
            m_ok = false;
            m_pos = m_end;
        } else {
            m_pos += bytes;
        }
    }

private:
    const QByteArray& m_data;
    qint64 m_pos;
    qint64 m_end;
    bool m_ok = true;
};

// A box: its four-character type and where its payload lies in the data.
struct Box {
    quint32 type = 0;
    qint64 payload = 0; // first byte after the header
    qint64 end = 0;
};

// A box or item type as the number the file stores ("meta", "hvc1", ...).
inline constexpr quint32 fourCC(const char (&c)[5])
{
    return quint32(quint8(c[0])) << 24 | quint32(quint8(c[1])) << 16 | quint32(quint8(c[2])) << 8 | quint8(c[3]);
}

// The boxes directly inside [begin, end).
QList<Box> boxesIn(const QByteArray& data, qint64 begin, qint64 end);

// The first box of `type` in the parent's payload after its first `skip` bytes (a full box's
// version and flags).
std::optional<Box> childBox(const QByteArray& data, const Box& parent, qint64 skip, quint32 type);

// One item of a HEIF file, as its 'meta' box describes it.
struct HeifItem {
    quint32 type = 0;
    QList<Box> properties;       // associated properties, in association order
    QList<quint32> derivedFrom;  // 'dimg' references: the inputs of a grid, overlay or identity
    QList<std::pair<qint64, qint64>> extents; // the item's data: offset and length of each part
    bool dataReadable = true;
};

struct HeifItems {
    QHash<quint32, HeifItem> items;
    QList<std::pair<quint32, quint32>> auxiliary; // 'auxl': auxiliary item, the item it belongs to
};

// The first property of `type` associated with the item.
std::optional<Box> propertyOf(const HeifItem& item, quint32 type);

// The item table of the file's 'meta' box; nothing when the file has none.
std::optional<HeifItems> readHeifItems(const QByteArray& data);

// The first `maximum` bytes of the item's data, its extents joined.
QByteArray itemData(const QByteArray& data, const HeifItem& item, qint64 maximum = std::numeric_limits<qint64>::max());

// The canvas a grid or overlay item is assembled on, from its data; invalid when unreadable.
QSize derivedCanvasSize(const QByteArray& data, const HeifItem& item);

} // namespace HeifBoxes
