#include "JsonReader.h"
#include "TextCodec.h"

#include <rapidjson/error/en.h>
#include <cmath>
#include <cstring>
#include <vector>

struct JsonDocument::Storage {
    QByteArray text;              // the text parsed in place, which its strings point into
    rapidjson::Document document; // holds copies of its strings when not parsed in place
};

namespace {

constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag
    | rapidjson::kParseValidateEncodingFlag;

// The parser takes a NUL byte for the end of the text, so "{}\0junk" would pass. A raw
// NUL is never valid JSON (inside strings it must be escaped): refuse it.
void refuseNul(const QByteArray& bytes)
{
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
        throw JsonDecodingError("Invalid JSON at offset " + std::to_string(nul) + ": NUL byte");
}

void throwIfFailed(const rapidjson::Document& document)
{
    if (document.HasParseError()) {
        throw JsonDecodingError(std::string("Invalid JSON at offset ") + std::to_string(document.GetErrorOffset())
                                + ": " + rapidjson::GetParseError_En(document.GetParseError()));
    }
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
    StreamingHandler(rapidjson::Document& document, const char* key, const JsonDocument::ElementSink& sink)
        : m_document(document), m_key(key), m_keyLength(std::strlen(key)), m_sink(sink)
    {
    }

    bool Null() { return streaming() ? element(JsonValue()) : m_document.Null(); }
    bool Bool(bool b) { return streaming() ? element(JsonValue(b)) : m_document.Bool(b); }
    bool Int(int i) { return streaming() ? element(JsonValue(i)) : m_document.Int(i); }
    bool Uint(unsigned u) { return streaming() ? element(JsonValue(u)) : m_document.Uint(u); }
    bool Int64(std::int64_t i) { return streaming() ? element(JsonValue(i)) : m_document.Int64(i); }
    bool Uint64(std::uint64_t u) { return streaming() ? element(JsonValue(u)) : m_document.Uint64(u); }
    bool Double(double d) { return streaming() ? element(JsonValue(d)) : m_document.Double(d); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool copy) { return String(text, length, copy); }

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
            m_sink(m_builder.result());
            m_builder.clear();
        }
        return true;
    }

    rapidjson::Document& m_document;
    const char* m_key;
    size_t m_keyLength;
    const JsonDocument::ElementSink& m_sink;
    Mode m_mode = Mode::forwarding;
    int m_depth = 0;          // containers open in the document
    int m_elementDepth = 0;   // containers open in the current element
    bool m_rootIsObject = false;
    bool m_keyTaken = false;  // only the first occurrence of the key is streamed
    ElementBuilder m_builder;
};

template <unsigned flags, typename Stream>
void parseStreaming(rapidjson::Document& document, Stream& stream, const char* key, const JsonDocument::ElementSink& sink)
{
    rapidjson::Reader reader;
    rapidjson::ParseResult result;
    auto generate = [&](rapidjson::Document& target) {
        StreamingHandler handler(target, key, sink);
        result = reader.Parse<flags>(stream, handler);
        return !result.IsError();
    };
    document.Populate(generate);
    if (result.IsError()) {
        throw JsonDecodingError(std::string("Invalid JSON at offset ") + std::to_string(result.Offset()) + ": "
                                + rapidjson::GetParseError_En(result.Code()));
    }
}

} // namespace

JsonDocument JsonDocument::parse(const QByteArray& bytes, const char* streamedKey, const ElementSink& element)
{
    refuseNul(bytes);
    auto storage = std::make_shared<Storage>();
    // Read up to the NUL that QByteArray keeps after its data: with no NUL inside, that
    // is the whole text, and this stream is much quicker than a length-bounded one.
    rapidjson::StringStream stream(bytes.constData());
    parseStreaming<kParseFlags>(storage->document, stream, streamedKey, element);
    JsonDocument doc;
    doc.m_storage = storage;
    doc.m_root = &storage->document;
    return doc;
}

JsonDocument JsonDocument::parse(QByteArray&& bytes, const char* streamedKey, const ElementSink& element)
{
    refuseNul(bytes);
    auto storage = std::make_shared<Storage>();
    storage->text = std::move(bytes);
    rapidjson::InsituStringStream stream(storage->text.data());
    parseStreaming<kParseFlags | rapidjson::kParseInsituFlag>(storage->document, stream, streamedKey, element);
    JsonDocument doc;
    doc.m_storage = storage;
    doc.m_root = &storage->document;
    return doc;
}

JsonDocument JsonDocument::parse(const QByteArray& bytes)
{
    refuseNul(bytes);
    auto storage = std::make_shared<Storage>();
    // Parsed from the caller's bytes, not a copy of them: a 128 MB project is read without
    // a second 128 MB buffer.
    // Read up to the NUL that QByteArray keeps after its data (none inside, see above).
    storage->document.Parse<kParseFlags>(bytes.constData());
    throwIfFailed(storage->document);
    JsonDocument doc;
    doc.m_storage = storage;
    doc.m_root = &storage->document;
    return doc;
}

JsonDocument JsonDocument::parse(QByteArray&& bytes)
{
    refuseNul(bytes);
    auto storage = std::make_shared<Storage>();
    storage->text = std::move(bytes);
    // In-place parsing reads up to the terminating NUL that QByteArray keeps after its
    // data; with no NUL inside, that is exactly the whole text. data() detaches a text
    // still shared with someone else, so their copy is never written to.
    char* text = storage->text.data();
    storage->document.ParseInsitu<kParseFlags>(text);
    throwIfFailed(storage->document);
    JsonDocument doc;
    doc.m_storage = storage;
    doc.m_root = &storage->document;
    return doc;
}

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
