#include "Platform/Json/JsonWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "Platform/Json/Base64Json.h"

JsonWriter::JsonWriter() { m_stack.reserve(32); }

JsonWriter::JsonWriter(qsizetype reserveBytes) : JsonWriter()
{
    if (reserveBytes > 0)
        grow(reserveBytes);
}

namespace {
constexpr qsizetype kSinkBlockBytes = 256 * 1024;
} // namespace

JsonWriter::JsonWriter(Sink sink) : JsonWriter()
{
    m_sink = std::move(sink);
    grow(kSinkBlockBytes);
}

void JsonWriter::flush()
{
    if (m_sink && m_length > 0) {
        m_sink(QByteArrayView(m_data, m_length));
        m_flushed += m_length;
        m_length = 0;
    }
}

void JsonWriter::grow(qsizetype extra)
{
    if (m_sink) {
        flush();
        if (m_capacity >= extra)
            return;
        m_out.resize(0);
        m_out.reserve(std::max(extra, kSinkBlockBytes));
        m_data = m_out.data();
        m_capacity = m_out.capacity();
        return;
    }
    const qsizetype needed = m_length + extra;
    qsizetype capacity = std::max<qsizetype>(m_capacity, 256);
    while (capacity < needed)
        capacity = capacity < (qsizetype(1) << 40) ? capacity * 2 : needed;
    // The text so far becomes the array's size, then the allocation grows around it
    // (reserve reallocates in place where it can; resize would over-allocate and copy).
    m_out.resize(m_length);
    m_out.reserve(capacity);
    m_data = m_out.data();
    m_capacity = m_out.capacity();
}

const QByteArray& JsonWriter::bytes() const
{
    if (m_sink)
        throw std::logic_error("A streaming JSON writer keeps no text.");
    // Shrinking keeps the allocation. Capacity drops to the length so that the next write
    // passes through grow(), which detaches m_out from any copy the caller kept.
    m_out.resize(m_length);
    m_data = m_out.data();
    m_capacity = m_length;
    return m_out;
}

QByteArray JsonWriter::take()
{
    if (m_sink)
        throw std::logic_error("A streaming JSON writer keeps no text.");
    if (!m_stack.empty())
        throw JsonEncodingError("JSON document is not complete.");
    m_out.resize(m_length);
    QByteArray result = std::move(m_out);
    m_out = QByteArray();
    m_data = nullptr;
    m_capacity = 0;
    m_length = 0;
    return result;
}

void JsonWriter::beforeValue()
{
    if (m_stack.empty()) {
        if (m_length + m_flushed != 0)
            throw JsonEncodingError("Only one top-level JSON value can be written.");
        return;
    }
    Level& level = m_stack.back();
    if (level.isObject) {
        if (!level.expectValue)
            throw JsonEncodingError("A JSON object member needs a key before its value.");
        level.expectValue = false;
        return;
    }
    if (!level.first)
        put(',');
    level.first = false;
}

void JsonWriter::beginObject()
{
    beforeValue();
    put('{');
    m_stack.push_back(Level{true, true, false, {}});
}

void JsonWriter::endObject()
{
    if (m_stack.empty() || !m_stack.back().isObject || m_stack.back().expectValue)
        throw JsonEncodingError("Unbalanced JSON object.");
    m_stack.pop_back();
    put('}');
}

void JsonWriter::beginArray()
{
    beforeValue();
    put('[');
    m_stack.push_back(Level{false, true, false, {}});
}

void JsonWriter::endArray()
{
    if (m_stack.empty() || m_stack.back().isObject)
        throw JsonEncodingError("Unbalanced JSON array.");
    m_stack.pop_back();
    put(']');
}

void JsonWriter::key(std::string_view name)
{
    if (m_stack.empty() || !m_stack.back().isObject || m_stack.back().expectValue)
        throw JsonEncodingError("A JSON key can only stand inside an object.");
    Level& level = m_stack.back();
    if (!level.first) {
        if (!(level.lastKey < name))
            throw JsonEncodingError("JSON keys must be written in ascending order: \"" + std::string(name)
                                    + "\" after \"" + level.lastKey + "\".");
        put(',');
    }
    level.first = false;
    level.lastKey.assign(name.data(), name.size());
    writeString(name.data(), static_cast<qsizetype>(name.size()));
    put(':');
    level.expectValue = true;
}

// Shortest round-trip text, except that negative zero is "-0.0": JSON readers (ours
// included) take "-0" for the integer 0 and would lose the sign, so a value read back and
// written again would change its bytes and the fingerprints made from them.
static qsizetype formatNumber(char (&buffer)[32], double number)
{
    if (!std::isfinite(number))
        throw JsonEncodingError("A number that is not finite cannot be written as JSON.");
    if (number == 0.0 && std::signbit(number)) {
        std::memcpy(buffer, "-0.0", 4);
        return 4;
    }
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    return static_cast<qsizetype>(result.ptr - buffer);
}

QByteArray jsonNumber(double number)
{
    char buffer[32];
    const qsizetype length = formatNumber(buffer, number);
    return QByteArray(buffer, length);
}

void JsonWriter::value(double number)
{
    char buffer[32];
    const qsizetype length = formatNumber(buffer, number);
    beforeValue();
    put(buffer, length);
}

void JsonWriter::value(std::int64_t number)
{
    beforeValue();
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    put(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

void JsonWriter::value(bool flag)
{
    beforeValue();
    if (flag)
        putLiteral("true");
    else
        putLiteral("false");
}

void JsonWriter::valueNull()
{
    beforeValue();
    putLiteral("null");
}

namespace {

// Where the next lone surrogate (half of a pair without its other half) of the text stands at
// or after `from`; the text's size when none does.
qsizetype nextLoneSurrogate(QStringView text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        return i;
    }
    return text.size();
}

} // namespace

void JsonWriter::value(const QString& text)
{
    beforeValue();
    if (QStringView(text).isValidUtf16()) {
        const QByteArray utf8 = text.toUtf8();
        writeString(utf8.constData(), utf8.size());
        return;
    }
    // A lone surrogate has no UTF-8 form (the conversion would put "?" in its place, and the
    // text would read back changed): it is written as its escape, "\ud800", which the reader
    // turns back into the same unit. Everything around it goes as UTF-8.
    static const char hex[] = "0123456789abcdef";
    put('"');
    const QStringView view(text);
    qsizetype start = 0;
    while (start <= view.size()) {
        const qsizetype lone = nextLoneSurrogate(view, start);
        const QByteArray utf8 = view.mid(start, lone - start).toUtf8();
        writeStringBody(utf8.constData(), utf8.size());
        if (lone == view.size())
            break;
        const char16_t unit = view[lone].unicode();
        const char escape[6] = {'\\', 'u', hex[unit >> 12], hex[(unit >> 8) & 15], hex[(unit >> 4) & 15], hex[unit & 15]};
        put(escape, 6);
        start = lone + 1;
    }
    put('"');
}

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no UTF-16 surrogates,
// nothing beyond U+10FFFF. The reader refuses anything else, so writing it would make a
// file that cannot be opened again.
static bool isValidUtf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (end - p <= extra || p[1] < low || p[1] > high)
            return false;
        for (int k = 2; k <= extra; ++k)
            if ((p[k] & 0xC0) != 0x80)
                return false;
        p += extra + 1;
    }
    return true;
}

void JsonWriter::value(std::string_view utf8Text)
{
    if (!isValidUtf8(utf8Text))
        throw JsonEncodingError("Text that is not valid UTF-8 cannot be written as JSON.");
    beforeValue();
    writeString(utf8Text.data(), static_cast<qsizetype>(utf8Text.size()));
}

void JsonWriter::valueUuid(const QUuid& id)
{
    beforeValue();
    put('"');
    const QByteArray text = id.toByteArray(QUuid::WithoutBraces).toUpper();
    put(text.constData(), text.size());
    put('"');
}

void JsonWriter::valueBase64(const QByteArray& bytes)
{
    beforeValue();
    put('"');
    // Straight into the output in blocks, "/" escaped as "\/" in the same pass (base64 has
    // no other character a JSON string escapes). Room for the worst case of a block (every
    // character escaped) is made before it, so the encoder never checks for space.
    constexpr qsizetype kBlockInput = 3 * 16384;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    qsizetype left = bytes.size();
    while (left > 0) {
        const qsizetype block = std::min(left, kBlockInput);
        const qsizetype worst = (block + 2) / 3 * 8 + Base64Json::kSlack;
        if (m_capacity - m_length < worst)
            grow(worst);
        m_length += Base64Json::encodeEscaped(in, block, m_data + m_length, block == left);
        in += block;
        left -= block;
    }
    put('"');
}

void JsonWriter::rawValue(const QByteArray& json)
{
    rawValue(QByteArrayView(json));
}

void JsonWriter::rawValue(QByteArrayView json)
{
    beforeValue();
    if (m_sink && json.size() >= kSinkBlockBytes / 4) {
        // A large piece goes to the sink as it is, after the text before it.
        flush();
        m_sink(json);
        m_flushed += json.size();
        return;
    }
    // An empty piece (a hole the caller fills in later) may be a null array, whose data
    // pointer is null: memcpy must not be handed one, even for no bytes.
    if (!json.isEmpty())
        put(json.constData(), json.size());
}

namespace {
// Bytes a JSON string cannot hold as they are: controls, the quote, the backslash, and
// "/" (escaped so the canonical text is the same everywhere).
constexpr auto needsEscapeTable = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[c] = true;
    table['"'] = table['\\'] = table['/'] = true;
    return table;
}();
} // namespace

void JsonWriter::writeString(const char* data, qsizetype size)
{
    put('"');
    writeStringBody(data, size);
    put('"');
}

void JsonWriter::writeStringBody(const char* data, qsizetype size)
{
    static const char hex[] = "0123456789abcdef";
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (!needsEscapeTable[c])
            continue;
        put(data + runStart, i - runStart);
        runStart = i + 1;
        char escape[6] = {'\\', char(c), 0, 0, 0, 0};
        qsizetype length = 2;
        switch (c) {
        case '"':
        case '\\':
        case '/': break;
        case '\n': escape[1] = 'n'; break;
        case '\r': escape[1] = 'r'; break;
        case '\t': escape[1] = 't'; break;
        case '\b': escape[1] = 'b'; break;
        case '\f': escape[1] = 'f'; break;
        default:
            escape[1] = 'u'; escape[2] = '0'; escape[3] = '0';
            escape[4] = hex[c >> 4]; escape[5] = hex[c & 15];
            length = 6;
        }
        put(escape, length);
    }
    put(data + runStart, size - runStart);
}

QByteArray jsonPrettyPrinted(const QByteArray& compactJson)
{
    QByteArray out;
    out.reserve(compactJson.size() + compactJson.size() / 2);
    int depth = 0;
    auto newline = [&out](int level) {
        out.append('\n');
        out.append(QByteArray(qsizetype(level) * 2, ' '));
    };
    const qsizetype n = compactJson.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = compactJson[i];
        switch (c) {
        case '"': {
            // Copy the whole string, escapes included, untouched.
            const qsizetype start = i++;
            while (i < n && compactJson[i] != '"')
                i += compactJson[i] == '\\' ? 2 : 1;
            out.append(compactJson.constData() + start, std::min(i, n - 1) - start + 1);
            break;
        }
        case '{':
        case '[': {
            const char close = c == '{' ? '}' : ']';
            if (i + 1 < n && compactJson[i + 1] == close) { // empty container stays on one line
                out.append(c);
                out.append(close);
                ++i;
                break;
            }
            out.append(c);
            newline(++depth);
            break;
        }
        case '}':
        case ']':
            newline(--depth);
            out.append(c);
            break;
        case ',':
            out.append(',');
            newline(depth);
            break;
        case ':':
            out.append(" : ");
            break;
        default:
            out.append(c);
        }
    }
    return out;
}
