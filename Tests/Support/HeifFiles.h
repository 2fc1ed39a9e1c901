#pragma once
// HEIF files for the image reader's tests and fuzz seeds: encoded by libheif (HEVC through
// x265, AV1 through aom, both available on this platform), and assembled box by box where a
// file must say what no encoder writes (a grid whose canvas or tiles are not what its size
// property declares, a bitstream declaring another picture size than the file).
#include <QByteArray>
#include <QImage>
#include <QSize>

#include <libheif/heif.h>

#include <cstring>
#include <memory>

namespace HeifFiles {

inline QByteArray bigEndian(quint64 value, int bytes)
{
    QByteArray out;
    // Fields wider than the value (12 zero bytes of a handler box) are padded with zeros:
    // shifting a 64-bit value by 64 bits or more is undefined.
    for (int i = bytes - 1; i >= 0; --i)
        out.append(i < 8 ? char((value >> (8 * i)) & 0xFF) : '\0');
    return out;
}

inline QByteArray box(const char* type, const QByteArray& payload)
{
    return bigEndian(quint64(payload.size()) + 8, 4) + QByteArray(type, 4) + payload;
}

inline QByteArray fullBox(const char* type, int version, quint32 flags, const QByteArray& payload)
{
    return box(type, bigEndian(quint64(version), 1) + bigEndian(flags, 3) + payload);
}

// The first box of `type` directly inside data[begin, end), whole (header included).
inline QByteArray findBox(const QByteArray& data, const char* type, qsizetype begin = 0, qsizetype end = -1)
{
    if (end < 0)
        end = data.size();
    for (qsizetype at = begin; at + 8 <= end;) {
        const qsizetype size = qsizetype(quint8(data[at])) << 24 | qsizetype(quint8(data[at + 1])) << 16
            | qsizetype(quint8(data[at + 2])) << 8 | qsizetype(quint8(data[at + 3]));
        if (size < 8)
            break;
        if (data.mid(at + 4, 4) == QByteArray(type, 4))
            return data.mid(at, size);
        at += size;
    }
    return {};
}

inline heif_error collect(heif_context*, const void* data, size_t size, void* userData)
{
    static_cast<QByteArray*>(userData)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// The image encoded as HEIC (HEVC) or AVIF (AV1) by libheif; empty where the encoder is missing.
inline QByteArray encoded(const QImage& source, heif_compression_format compression = heif_compression_HEVC,
                          heif_orientation orientation = heif_orientation_normal)
{
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), compression, &encoder).code != heif_error_Ok)
        return {};
    heif_encoder_set_lossy_quality(encoder, 95);
    heif_image* image = nullptr;
    heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + y * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = orientation;
    const heif_error error = heif_context_encode_image(context.get(), image, encoder, options, nullptr);
    heif_encoding_options_free(options);
    heif_image_release(image);
    heif_encoder_release(encoder);
    if (error.code != heif_error_Ok)
        return {};
    QByteArray bytes;
    heif_writer writer{1, collect};
    heif_context_write(context.get(), &writer, &bytes);
    return bytes;
}

// The file with every image's size property ('ispe') declaring `size` (the encoder may
// write a grid and its tile).
inline QByteArray withDeclaredSize(QByteArray bytes, QSize size)
{
    for (qsizetype ispe = bytes.indexOf("ispe"); ispe >= 0; ispe = bytes.indexOf("ispe", ispe + 1)) {
        const QByteArray fields = bigEndian(quint64(size.width()), 4) + bigEndian(quint64(size.height()), 4);
        bytes.replace(ispe + 8, 8, fields);
    }
    return bytes;
}

// An HEVC image of one encoded file: its decoder configuration ('hvcC', whole) and its data.
struct HevcImage {
    QByteArray hvcC;
    QByteArray data;
};

inline HevcImage hevcImage(const QByteArray& file)
{
    const QByteArray meta = findBox(file, "meta");
    const QByteArray iprp = findBox(meta, "iprp", 12);
    return {findBox(findBox(iprp, "ipco", 8), "hvcC", 8), findBox(file, "mdat").mid(8)};
}

// The configuration with its sequence parameter set declaring a picture of `size`: the
// fields before the size are copied, the size written anew, the rest of the set copied.
inline QByteArray withPictureSize(const QByteArray& hvcC, QSize size)
{
    struct Bits {
        QByteArray bytes;
        qint64 at = 0;
        int bit() { return (quint8(bytes[qsizetype(at >> 3)]) >> (7 - (at++ & 7))) & 1; }
        quint64 read(int n)
        {
            quint64 v = 0;
            while (n-- > 0)
                v = v << 1 | quint64(bit());
            return v;
        }
        quint64 golomb()
        {
            int zeros = 0;
            while (bit() == 0)
                ++zeros;
            return (quint64(1) << zeros) - 1 + read(zeros);
        }
    };
    struct Writer {
        QByteArray bytes;
        qint64 at = 0;
        void put(quint64 v, int n)
        {
            while (n-- > 0) {
                if ((at & 7) == 0)
                    bytes.append('\0');
                if ((v >> n) & 1)
                    bytes[qsizetype(at >> 3)] = char(quint8(bytes[qsizetype(at >> 3)]) | (0x80 >> (at & 7)));
                ++at;
            }
        }
        void golomb(quint64 v)
        {
            int bits = 0;
            while ((v + 1) >> (bits + 1))
                ++bits;
            put(0, bits);
            put(v + 1, bits + 1);
        }
    };
    QByteArray result = hvcC.left(8 + 23);
    qsizetype at = 8 + 23;
    const int arrays = quint8(hvcC[8 + 22]);
    for (int a = 0; a < arrays; ++a) {
        const int type = quint8(hvcC[at]) & 0x3f;
        const int count = quint8(hvcC[at + 1]) << 8 | quint8(hvcC[at + 2]);
        result += hvcC.mid(at, 3);
        at += 3;
        for (int n = 0; n < count; ++n) {
            const int length = quint8(hvcC[at]) << 8 | quint8(hvcC[at + 1]);
            QByteArray nal = hvcC.mid(at + 2, length);
            at += 2 + length;
            if (type == 33) {
                QByteArray rbsp;
                int zeros = 0;
                for (qsizetype i = 2; i < nal.size(); ++i) {
                    const quint8 b = quint8(nal[i]);
                    if (zeros >= 2 && b == 3) {
                        zeros = 0;
                        continue;
                    }
                    zeros = b == 0 ? zeros + 1 : 0;
                    rbsp.append(char(b));
                }
                Bits in{rbsp};
                Writer out;
                out.put(in.read(4), 4);
                const int subLayers = int(in.read(3));
                out.put(quint64(subLayers), 3);
                out.put(in.read(1), 1);
                for (int i = 0; i < 96; ++i)
                    out.put(in.read(1), 1);
                int extra = 0;
                for (int i = 0; i < subLayers; ++i) {
                    const int profile = in.bit(), level = in.bit();
                    out.put(quint64(profile), 1);
                    out.put(quint64(level), 1);
                    extra += profile * 88 + level * 8;
                }
                if (subLayers > 0)
                    extra += 2 * (8 - subLayers);
                for (int i = 0; i < extra; ++i)
                    out.put(in.read(1), 1);
                out.golomb(in.golomb());
                const quint64 chroma = in.golomb();
                out.golomb(chroma);
                if (chroma == 3)
                    out.put(in.read(1), 1);
                in.golomb();
                in.golomb();
                out.golomb(quint64(size.width()));
                out.golomb(quint64(size.height()));
                // The rest up to the stop bit, then the stop bit and alignment anew.
                qint64 last = qint64(rbsp.size()) * 8 - 1;
                while (last > in.at && !((quint8(rbsp[qsizetype(last >> 3)]) >> (7 - (last & 7))) & 1))
                    --last;
                while (in.at < last)
                    out.put(quint64(in.bit()), 1);
                out.put(1, 1);
                while (out.at & 7)
                    out.put(0, 1);
                QByteArray escaped = nal.left(2);
                zeros = 0;
                for (const char c : out.bytes) {
                    if (zeros >= 2 && quint8(c) <= 3) {
                        escaped.append('\3');
                        zeros = 0;
                    }
                    escaped.append(c);
                    zeros = c == 0 ? zeros + 1 : 0;
                }
                nal = escaped;
            }
            result += bigEndian(quint64(nal.size()), 2) + nal;
        }
    }
    return bigEndian(quint64(result.size()), 4) + result.mid(4);
}

// An HEIC whose primary item (1) is a grid of one HEVC tile (item 2) on a canvas of
// `canvas`, the grid declaring `gridSize` and the tile `tileSize` in their size properties.
// The grid's data sits in the meta box ('idat') or in the file (after the tile), with 16-
// or 32-bit fields. Without a tile given, a 16 × 16 image is encoded for it.
inline QByteArray grid(QSize canvas, bool inIdat, bool wideFields, QSize gridSize = QSize(16, 16),
                       QSize tileSize = QSize(16, 16), HevcImage tile = {})
{
    if (tile.hvcC.isEmpty()) {
        QImage halves(16, 16, QImage::Format_RGB32);
        halves.fill(Qt::blue);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x)
                halves.setPixel(x, y, qRgb(255, 0, 0));
        tile = hevcImage(encoded(halves));
    }
    if (tile.hvcC.isEmpty() || tile.data.isEmpty())
        return {};
    const int field = wideFields ? 4 : 2;
    const QByteArray gridData = bigEndian(0, 1) + bigEndian(wideFields ? 1 : 0, 1) + bigEndian(0, 1) + bigEndian(0, 1)
        + bigEndian(quint64(canvas.width()), field) + bigEndian(quint64(canvas.height()), field);

    auto metaBox = [&](quint32 tileOffset, quint32 gridOffset) {
        const QByteArray hdlr = fullBox("hdlr", 0, 0, bigEndian(0, 4) + "pict" + bigEndian(0, 12) + QByteArray(1, '\0'));
        const QByteArray pitm = fullBox("pitm", 0, 0, bigEndian(1, 2));
        const QByteArray iinf = fullBox("iinf", 0, 0,
                                        bigEndian(2, 2)
                                            + fullBox("infe", 2, 0, bigEndian(1, 2) + bigEndian(0, 2) + "grid" + QByteArray(1, '\0'))
                                            + fullBox("infe", 2, 1, bigEndian(2, 2) + bigEndian(0, 2) + "hvc1" + QByteArray(1, '\0')));
        const QByteArray iref = fullBox("iref", 0, 0, box("dimg", bigEndian(1, 2) + bigEndian(1, 2) + bigEndian(2, 2)));
        const QByteArray gridIspe = fullBox("ispe", 0, 0, bigEndian(quint64(gridSize.width()), 4) + bigEndian(quint64(gridSize.height()), 4));
        const QByteArray tileIspe = fullBox("ispe", 0, 0, bigEndian(quint64(tileSize.width()), 4) + bigEndian(quint64(tileSize.height()), 4));
        // Properties: 1 the tile's configuration, 2 the grid's size, 3 the tile's size.
        const QByteArray ipma = fullBox("ipma", 0, 0,
                                        bigEndian(2, 4) + bigEndian(1, 2) + bigEndian(1, 1) + bigEndian(2, 1)
                                            + bigEndian(2, 2) + bigEndian(2, 1) + bigEndian(0x81, 1) + bigEndian(3, 1));
        const QByteArray properties = box("iprp", box("ipco", tile.hvcC + gridIspe + tileIspe) + ipma);
        // Version 1: offsets and lengths of 4 bytes, no base offset, a construction method.
        const QByteArray gridEntry = bigEndian(1, 2) + bigEndian(inIdat ? 1 : 0, 2) + bigEndian(0, 2) + bigEndian(1, 2)
            + bigEndian(gridOffset, 4) + bigEndian(quint64(gridData.size()), 4);
        const QByteArray tileEntry = bigEndian(2, 2) + bigEndian(0, 2) + bigEndian(0, 2) + bigEndian(1, 2)
            + bigEndian(tileOffset, 4) + bigEndian(quint64(tile.data.size()), 4);
        const QByteArray iloc = fullBox("iloc", 1, 0, bigEndian(0x44, 1) + bigEndian(0, 1) + bigEndian(2, 2) + gridEntry + tileEntry);
        return fullBox("meta", 0, 0, hdlr + pitm + iinf + iref + properties + iloc + (inIdat ? box("idat", gridData) : QByteArray()));
    };
    const QByteArray ftyp = box("ftyp", QByteArray("heic") + bigEndian(0, 4) + "mif1heic");
    const qsizetype metaSize = metaBox(0, 0).size();
    const quint32 tileOffset = quint32(ftyp.size() + metaSize + 8);
    const quint32 gridOffset = inIdat ? 0 : quint32(tileOffset + tile.data.size());
    return ftyp + metaBox(tileOffset, gridOffset) + box("mdat", tile.data + (inIdat ? QByteArray() : gridData));
}

// An HEIC of one HEVC image declaring `declared` whose bitstream declares `coded`.
inline QByteArray single(QSize declared, const HevcImage& image)
{
    const QByteArray hdlr = fullBox("hdlr", 0, 0, bigEndian(0, 4) + "pict" + bigEndian(0, 12) + QByteArray(1, '\0'));
    const QByteArray pitm = fullBox("pitm", 0, 0, bigEndian(1, 2));
    const QByteArray iinf = fullBox("iinf", 0, 0, bigEndian(1, 2) + fullBox("infe", 2, 0, bigEndian(1, 2) + bigEndian(0, 2) + "hvc1" + QByteArray(1, '\0')));
    const QByteArray ispe = fullBox("ispe", 0, 0, bigEndian(quint64(declared.width()), 4) + bigEndian(quint64(declared.height()), 4));
    const QByteArray ipma = fullBox("ipma", 0, 0, bigEndian(1, 4) + bigEndian(1, 2) + bigEndian(2, 1) + bigEndian(0x81, 1) + bigEndian(2, 1));
    const QByteArray properties = box("iprp", box("ipco", image.hvcC + ispe) + ipma);
    auto metaBox = [&](quint32 offset) {
        const QByteArray iloc = fullBox("iloc", 1, 0, bigEndian(0x44, 1) + bigEndian(0, 1) + bigEndian(1, 2) + bigEndian(1, 2)
                                            + bigEndian(0, 2) + bigEndian(0, 2) + bigEndian(1, 2) + bigEndian(offset, 4)
                                            + bigEndian(quint64(image.data.size()), 4));
        return fullBox("meta", 0, 0, hdlr + pitm + iinf + properties + iloc);
    };
    const QByteArray ftyp = box("ftyp", QByteArray("heic") + bigEndian(0, 4) + "mif1heic");
    const quint32 offset = quint32(ftyp.size() + metaBox(0).size() + 8);
    return ftyp + metaBox(offset) + box("mdat", image.data);
}

} // namespace HeifFiles
