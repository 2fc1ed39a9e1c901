#pragma once
// The bit reader of the picture bitstreams whose declared sizes the image codec checks (HEVC,
// AV1). A read past the end fails and reads zeros.
#include <QByteArray>
#include <QtGlobal>
#include <utility>

// Reads bits, most significant first, from a byte string.
class BitReader {
public:
    explicit BitReader(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    bool ok() const { return m_ok; }
    quint64 bits(int count)
    {
        quint64 v = 0;
        for (int i = 0; i < count; ++i) {
            if (m_bit >= qint64(m_bytes.size()) * 8) {
                m_ok = false;
                return 0;
            }
            v = (v << 1) | ((quint8(m_bytes[qsizetype(m_bit >> 3)]) >> (7 - (m_bit & 7))) & 1);
            ++m_bit;
        }
        return v;
    }
    // Exp-Golomb code, ue(v).
    quint64 unsignedExpGolomb()
    {
        int zeros = 0;
        while (m_ok && bits(1) == 0)
            if (++zeros > 32) {
                m_ok = false;
                return 0;
            }
        return (quint64(1) << zeros) - 1 + bits(zeros);
    }

private:
    QByteArray m_bytes;
    qint64 m_bit = 0;
    bool m_ok = true;
};
