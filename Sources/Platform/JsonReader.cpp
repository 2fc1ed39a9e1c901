#include "JsonReader.h"
#include "TextCodec.h"

#include <rapidjson/error/en.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

struct JsonDocument::Storage {
    QByteArray text;              // the text parsed in place, which its strings point into
    rapidjson::Document document; // holds copies of its strings when not parsed in place
};

namespace {

// Numbers arrive as their text and are converted here with std::from_chars: the parser's
// own full-precision conversion misreads some valid numbers (0e100, long mantissas,
// tiny exponents) and can crash on others. UTF-8 is checked before parsing (see
// `refuseInvalidText`), so the parser's own check, which reads a truncated sequence's
// continuation bytes past the end of the text, is off.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;

[[noreturn]] void throwAt(size_t offset, const char* what)
{
    throw JsonDecodingError("Invalid JSON at offset " + std::to_string(offset) + ": " + what);
}

// The length of the UTF-8 sequence starting at p (at most `left` bytes are read), or 0
// when it is malformed: truncated, overlong, a UTF-16 surrogate or beyond U+10FFFF.
size_t utf8SequenceLength(const unsigned char* p, size_t left)
{
    const unsigned char c = p[0];
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else
        return 0;
    if (left < n || p[1] < lo || p[1] > hi)
        return 0;
    for (size_t k = 2; k < n; ++k)
        if ((p[k] & 0xC0) != 0x80)
            return 0;
    return n;
}

// A raw NUL is never valid JSON (inside strings it must be escaped), and the parser
// would take it for the end of the text, so "{}\0junk" would pass: refuse it. Malformed
// UTF-8 is refused here too, within the text's own length.
void refuseInvalidText(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const size_t n = size_t(bytes.size());
    size_t i = 0;
    while (i < n) {
        // Eight plain ASCII bytes at a time: project files are almost all ASCII.
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            // No byte with its high bit set and none equal to zero.
            if ((word & 0x8080808080808080ULL) == 0 && ((word - 0x0101010101010101ULL) & ~word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c == 0)
            throwAt(i, "NUL byte");
        if (c < 0x80) {
            ++i;
            continue;
        }
        const size_t length = utf8SequenceLength(p + i, n - i);
        if (length == 0)
            throwAt(i, "Invalid encoding in string.");
        i += length;
    }
}

// Whether a number text that std::from_chars finds out of range lies below the smallest
// double (it then reads as zero) rather than beyond the largest.
bool underflows(const char* p, const char* end)
{
    std::int64_t integerDigits = 0, zerosAfterPoint = 0; // significant digits before the point
    bool fraction = false, significant = false;
    for (; p < end && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '-')
            continue;
        if (*p == '.') {
            fraction = true;
            continue;
        }
        significant = significant || *p != '0';
        if (!fraction && significant)
            ++integerDigits;
        else if (fraction && !significant)
            ++zerosAfterPoint;
    }
    if (!significant)
        return true;
    // The power of ten of the first significant digit.
    const std::int64_t leading = integerDigits > 0 ? integerDigits - 1 : -(zerosAfterPoint + 1);
    std::int64_t exponent = 0;
    if (p < end) {
        ++p;
        const bool negative = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+'))
            ++p;
        for (; p < end; ++p)
            exponent = std::min<std::int64_t>(exponent * 10 + (*p - '0'), 1000000000);
        if (negative)
            exponent = -exponent;
    }
    return leading + exponent < 0;
}

// Builds one streamed element from parser events into the same values a document holds
// (members in text order, duplicates kept), in a small arena reused for every element.
class ElementBuilder {
public:
    ElementBuilder() : m_allocator(m_buffer, sizeof m_buffer) {}

    void push(JsonValue&& value) { m_stack.push_back(std::move(value)); }
    void pushString(const char* text, rapidjson::SizeType length) { m_stack.emplace_back(text, length, m_allocator); }

    void endObject(rapidjson::SizeType members)
    {
        JsonValue object(rapidjson::kObjectType);
        const auto first = m_stack.end() - std::ptrdiff_t(members) * 2;
        for (auto it = first; it != m_stack.end(); it += 2)
            object.AddMember(it[0], it[1], m_allocator);
        m_stack.erase(first, m_stack.end());
        m_stack.push_back(std::move(object));
    }

    void endArray(rapidjson::SizeType elements)
    {
        JsonValue array(rapidjson::kArrayType);
        const auto first = m_stack.end() - std::ptrdiff_t(elements);
        array.Reserve(elements, m_allocator);
        for (auto it = first; it != m_stack.end(); ++it)
            array.PushBack(*it, m_allocator);
        m_stack.erase(first, m_stack.end());
        m_stack.push_back(std::move(array));
    }

    const JsonValue& result() const { return m_stack.back(); }

    void clear()
    {
        m_stack.clear();
        m_allocator.Clear();
    }

private:
    alignas(16) char m_buffer[4096];
    rapidjson::MemoryPoolAllocator<> m_allocator;
    std::vector<JsonValue> m_stack;
};

// Passes parser events on to the document, except those of the streamed array, whose
// elements are built one by one and handed to the sink.
class StreamingHandler {
public:
    // Without a key (nullptr) nothing is streamed: every value goes to the document.
    StreamingHandler(rapidjson::Document& document, const char* key, const JsonDocument::ElementSink* sink)
        : m_document(document), m_key(key), m_keyLength(key ? std::strlen(key) : 0), m_sink(sink), m_keyTaken(!key)
    {
    }

    bool Null() { return streaming() ? element(JsonValue()) : m_document.Null(); }
    bool Bool(bool b) { return streaming() ? element(JsonValue(b)) : m_document.Bool(b); }
    bool Int(int i) { return streaming() ? element(JsonValue(i)) : m_document.Int(i); }
    bool Uint(unsigned u) { return streaming() ? element(JsonValue(u)) : m_document.Uint(u); }
    bool Int64(std::int64_t i) { return streaming() ? element(JsonValue(i)) : m_document.Int64(i); }
    bool Uint64(std::uint64_t u) { return streaming() ? element(JsonValue(u)) : m_document.Uint64(u); }
    bool Double(double d) { return streaming() ? element(JsonValue(d)) : m_document.Double(d); }

    // Integer text reads as a 64-bit integer when it fits (as the parser's own integers
    // do), anything else as the nearest double; beyond the double range it is refused.
    bool RawNumber(const char* text, rapidjson::SizeType length, bool)
    {
        const char* end = text + length;
        if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end) {
            std::int64_t i;
            if (auto r = std::from_chars(text, end, i); r.ec == std::errc() && r.ptr == end)
                return Int64(i);
            std::uint64_t u;
            if (auto r = std::from_chars(text, end, u); r.ec == std::errc() && r.ptr == end)
                return Uint64(u);
        }
        double d;
        const auto r = std::from_chars(text, end, d, std::chars_format::general);
        if (r.ptr != end || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)) {
            m_error = "Invalid value.";
            return false;
        }
        if (r.ec == std::errc::result_out_of_range) {
            if (!underflows(text, end)) {
                m_error = "Number too big to be stored in double.";
                return false;
            }
            d = *text == '-' ? -0.0 : 0.0;
        }
        return Double(d);
    }

    const char* error() const { return m_error; }

    bool String(const char* text, rapidjson::SizeType length, bool copy)
    {
        if (!streaming())
            return m_document.String(text, length, copy);
        m_builder.pushString(text, length);
        return elementMaybeDone();
    }

    bool Key(const char* text, rapidjson::SizeType length, bool copy)
    {
        if (m_mode == Mode::streaming) {
            m_builder.pushString(text, length);
            return true;
        }
        if (m_depth == 1 && m_rootIsObject && !m_keyTaken && length == m_keyLength
            && std::memcmp(text, m_key, m_keyLength) == 0) {
            m_keyTaken = true;
            m_mode = Mode::awaitingValue;
        }
        return m_document.Key(text, length, copy);
    }

    bool StartObject()
    {
        if (streaming()) {
            ++m_elementDepth;
            return true;
        }
        if (m_depth++ == 0)
            m_rootIsObject = true;
        return m_document.StartObject();
    }

    bool EndObject(rapidjson::SizeType members)
    {
        if (m_mode == Mode::streaming) {
            --m_elementDepth;
            m_builder.endObject(members);
            return elementMaybeDone();
        }
        --m_depth;
        return m_document.EndObject(members);
    }

    bool StartArray()
    {
        if (m_mode == Mode::streaming) {
            ++m_elementDepth;
            return true;
        }
        if (m_mode == Mode::awaitingValue) {
            m_mode = Mode::streaming;
            return true;
        }
        ++m_depth;
        return m_document.StartArray();
    }

    bool EndArray(rapidjson::SizeType elements)
    {
        if (m_mode == Mode::streaming) {
            if (m_elementDepth == 0) {
                // The streamed array ends: the document keeps an empty one in its place.
                m_mode = Mode::forwarding;
                return m_document.StartArray() && m_document.EndArray(0);
            }
            --m_elementDepth;
            m_builder.endArray(elements);
            return elementMaybeDone();
        }
        --m_depth;
        return m_document.EndArray(elements);
    }

private:
    enum class Mode { forwarding, awaitingValue, streaming };

    // Whether the value met belongs to the streamed array. Any value right after the
    // streamed key that does not open an array stays in the document.
    bool streaming()
    {
        if (m_mode == Mode::streaming)
            return true;
        m_mode = Mode::forwarding;
        return false;
    }

    bool element(JsonValue&& value)
    {
        m_builder.push(std::move(value));
        return elementMaybeDone();
    }

    bool elementMaybeDone()
    {
        if (m_elementDepth == 0) {
            (*m_sink)(m_builder.result());
            m_builder.clear();
        }
        return true;
    }

    rapidjson::Document& m_document;
    const char* m_key;
    size_t m_keyLength;
    const JsonDocument::ElementSink* m_sink;
    const char* m_error = nullptr; // why a number was refused
    Mode m_mode = Mode::forwarding;
    int m_depth = 0;          // containers open in the document
    int m_elementDepth = 0;   // containers open in the current element
    bool m_rootIsObject = false;
    bool m_keyTaken;          // only the first occurrence of the key is streamed
    ElementBuilder m_builder;
};

template <unsigned flags, typename Stream>
void parseInto(rapidjson::Document& document, Stream& stream, const char* key, const JsonDocument::ElementSink* sink)
{
    rapidjson::Reader reader;
    rapidjson::ParseResult result;
    const char* refusal = nullptr;
    auto generate = [&](rapidjson::Document& target) {
        StreamingHandler handler(target, key, sink);
        result = reader.Parse<flags>(stream, handler);
        refusal = handler.error();
        return !result.IsError();
    };
    document.Populate(generate);
    if (result.IsError())
        throwAt(result.Offset(), refusal ? refusal : rapidjson::GetParseError_En(result.Code()));
}

} // namespace

struct JsonDocumentParser {
    static JsonDocument make(std::shared_ptr<JsonDocument::Storage> storage)
    {
        JsonDocument doc;
        doc.m_root = &storage->document;
        doc.m_storage = std::move(storage);
        return doc;
    }

    // Reads the caller's bytes up to the NUL that QByteArray keeps after its data: with no
    // NUL inside (refused first), that is the whole text, and a 128 MB project is read
    // without a second 128 MB buffer. Strings are copied into the document.
    static JsonDocument parseShared(const QByteArray& bytes, const char* key, const JsonDocument::ElementSink* sink)
    {
        refuseInvalidText(bytes);
        auto storage = std::make_shared<JsonDocument::Storage>();
        rapidjson::StringStream stream(bytes.constData());
        parseInto<kParseFlags>(storage->document, stream, key, sink);
        return make(std::move(storage));
    }

    // Keeps the text and parses it where it is: strings stay in the text (a 28 MB base64
    // image is not copied). data() detaches a text still shared with someone else, so
    // their copy is never written to.
    static JsonDocument parseOwned(QByteArray&& bytes, const char* key, const JsonDocument::ElementSink* sink)
    {
        refuseInvalidText(bytes);
        auto storage = std::make_shared<JsonDocument::Storage>();
        storage->text = std::move(bytes);
        rapidjson::InsituStringStream stream(storage->text.data());
        parseInto<kParseFlags | rapidjson::kParseInsituFlag>(storage->document, stream, key, sink);
        return make(std::move(storage));
    }
};

JsonDocument JsonDocument::parse(const QByteArray& bytes, const char* streamedKey, const ElementSink& element)
{
    return JsonDocumentParser::parseShared(bytes, streamedKey, &element);
}

JsonDocument JsonDocument::parse(QByteArray&& bytes, const char* streamedKey, const ElementSink& element)
{
    return JsonDocumentParser::parseOwned(std::move(bytes), streamedKey, &element);
}

JsonDocument JsonDocument::parse(const QByteArray& bytes) { return JsonDocumentParser::parseShared(bytes, nullptr, nullptr); }

JsonDocument JsonDocument::parse(QByteArray&& bytes) { return JsonDocumentParser::parseOwned(std::move(bytes), nullptr, nullptr); }

namespace Json {

static std::string label(const char* key) { return std::string("\"") + key + "\""; }

const JsonValue& requireObject(const JsonValue& v, const char* what)
{
    if (!v.IsObject())
        throw JsonDecodingError(std::string(what) + ": expected an object");
    return v;
}

const JsonValue& requireArray(const JsonValue& v, const char* what)
{
    if (!v.IsArray())
        throw JsonDecodingError(std::string(what) + ": expected an array");
    return v;
}

const JsonValue* member(const JsonValue& object, const char* key)
{
    requireObject(object);
    auto it = object.FindMember(key);
    if (it == object.MemberEnd() || it->value.IsNull())
        return nullptr;
    return &it->value;
}

const JsonValue& requiredMember(const JsonValue& object, const char* key)
{
    const JsonValue* v = member(object, key);
    if (!v)
        throw JsonDecodingError(label(key) + ": required member is missing");
    return *v;
}

double toDouble(const JsonValue& v, const char* what)
{
    if (!v.IsNumber())
        throw JsonDecodingError(std::string(what) + ": expected a number");
    return v.GetDouble();
}

std::int64_t toInt(const JsonValue& v, const char* what)
{
    if (v.IsInt64())
        return v.GetInt64();
    if (v.IsUint64())
        throw JsonDecodingError(std::string(what) + ": integer out of range");
    if (v.IsDouble()) {
        const double d = v.GetDouble();
        // 3.0 is an integer; 3.5 is not. Integer text beyond 64 bits arrives here as a
        // double rounded to at least 2^63 in magnitude (-9223372036854775809 rounds to
        // exactly -2^63), so both bounds are strict: such values are refused, never clamped
        // or wrapped. -2^63 itself written as an integer reads natively above.
        constexpr double limit = 9223372036854775808.0; // 2^63
        if (!std::isfinite(d) || d != std::trunc(d))
            throw JsonDecodingError(std::string(what) + ": expected an integer");
        if (!(d > -limit && d < limit))
            throw JsonDecodingError(std::string(what) + ": integer out of range");
        return static_cast<std::int64_t>(d);
    }
    throw JsonDecodingError(std::string(what) + ": expected an integer");
}

bool toBool(const JsonValue& v, const char* what)
{
    if (!v.IsBool())
        throw JsonDecodingError(std::string(what) + ": expected a boolean");
    return v.GetBool();
}

QString toString(const JsonValue& v, const char* what)
{
    if (!v.IsString())
        throw JsonDecodingError(std::string(what) + ": expected a string");
    return QString::fromUtf8(v.GetString(), static_cast<qsizetype>(v.GetStringLength()));
}

QUuid toUuid(const JsonValue& v, const char* what)
{
    if (!v.IsString())
        throw JsonDecodingError(std::string(what) + ": expected a UUID string");
    auto id = TextCodec::parseUuid(QByteArrayView(v.GetString(), static_cast<qsizetype>(v.GetStringLength())));
    if (!id)
        throw JsonDecodingError(std::string(what) + ": invalid UUID");
    return *id;
}

QByteArray toBase64(const JsonValue& v, const char* what)
{
    if (!v.IsString())
        throw JsonDecodingError(std::string(what) + ": expected base64 text");
    auto bytes = TextCodec::decodeBase64(QByteArrayView(v.GetString(), static_cast<qsizetype>(v.GetStringLength())));
    if (!bytes)
        throw JsonDecodingError(std::string(what) + ": invalid base64");
    return *bytes;
}

double requiredDouble(const JsonValue& o, const char* key) { return toDouble(requiredMember(o, key), key); }
std::int64_t requiredInt(const JsonValue& o, const char* key) { return toInt(requiredMember(o, key), key); }
bool requiredBool(const JsonValue& o, const char* key) { return toBool(requiredMember(o, key), key); }
QString requiredString(const JsonValue& o, const char* key) { return toString(requiredMember(o, key), key); }
QUuid requiredUuid(const JsonValue& o, const char* key) { return toUuid(requiredMember(o, key), key); }
QByteArray requiredBase64(const JsonValue& o, const char* key) { return toBase64(requiredMember(o, key), key); }

template <typename T, typename F>
static std::optional<T> optionalOf(const JsonValue& o, const char* key, F convert)
{
    const JsonValue* v = member(o, key);
    if (!v)
        return std::nullopt;
    return convert(*v, key);
}

std::optional<double> optionalDouble(const JsonValue& o, const char* key) { return optionalOf<double>(o, key, toDouble); }
std::optional<std::int64_t> optionalInt(const JsonValue& o, const char* key) { return optionalOf<std::int64_t>(o, key, toInt); }
std::optional<bool> optionalBool(const JsonValue& o, const char* key) { return optionalOf<bool>(o, key, toBool); }
std::optional<QString> optionalString(const JsonValue& o, const char* key) { return optionalOf<QString>(o, key, toString); }
std::optional<QUuid> optionalUuid(const JsonValue& o, const char* key) { return optionalOf<QUuid>(o, key, toUuid); }
std::optional<QByteArray> optionalBase64(const JsonValue& o, const char* key) { return optionalOf<QByteArray>(o, key, toBase64); }

} // namespace Json
