#pragma once
#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

// Raised when JSON is malformed, exceeds its caller's bounds, or does not have the shape a
// record requires. The text names the member path for developers; callers show their own
// sentence.
class JsonDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a caller accepts: the text's size in bytes and the nesting depth of its containers
// (the top-level array or object is depth 1; an empty container adds no level). Every reader of outside bytes passes bounds
// that fit its content, so a hostile file is refused before it costs time or memory.
struct JsonBounds {
    qsizetype maxBytes;
    int maxDepth;
};

// The parser reads up to this many bytes past the end of the text. A buffer that has them
// spare beyond its size (capacity() - size()) is parsed where it is; any other is copied
// into the parser's own padded buffer first. Readers of large files reserve them.
inline constexpr qsizetype kJsonReadPadding = 64;

class JsonValue;

// One member of an object: its key and its value, both views into the document.
struct JsonMember {
    const JsonValue& name;
    const JsonValue& value;
};

// A value inside a parsed document. It is a view of the parsed document's own record of
// the value (no copy is made); it stays valid while its JsonDocument lives. Values are
// only ever handed out by reference or pointer: never construct or copy one.
// Accessor names follow the familiar DOM spelling (IsObject, GetArray, Size...).
class JsonValue {
public:
    JsonValue(const JsonValue&) = delete;
    JsonValue& operator=(const JsonValue&) = delete;

    bool IsNull() const { return type() == 'n'; }
    bool IsBool() const { return type() == 't' || type() == 'f'; }
    bool IsNumber() const { return type() == 'l' || type() == 'u' || type() == 'd'; }
    bool IsString() const { return type() == '"'; }
    bool IsArray() const { return type() == '['; }
    bool IsObject() const { return type() == '{'; }
    // Integer text within 64 bits reads as an integer; anything else as the nearest double.
    bool IsInt64() const { return type() == 'l'; }
    bool IsUint64() const { return type() == 'u' || (type() == 'l' && std::int64_t(next()) >= 0); }
    bool IsDouble() const { return type() == 'd'; }

    bool GetBool() const { return type() == 't'; }
    std::int64_t GetInt64() const { return std::int64_t(next()); }
    std::uint64_t GetUint64() const { return next(); }
    // Any number as a double.
    double GetDouble() const;

    // Strings: UTF-8 bytes (escapes resolved, may hold NUL), valid while the document lives.
    const char* GetString() const { return stringData() + 4; }
    std::uint32_t GetStringLength() const
    {
        std::uint32_t length;
        std::memcpy(&length, stringData(), 4);
        return length;
    }
    std::string_view stringView() const { return {GetString(), GetStringLength()}; }

    // Arrays and objects.
    class ElementIterator;
    class MemberIterator;
    template <typename It> struct Range {
        It b, e;
        It begin() const { return b; }
        It end() const { return e; }
    };
    Range<ElementIterator> GetArray() const;   // the elements of an array
    Range<MemberIterator> GetObject() const;   // the members of an object, in text order
    // Elements of an array or members of an object.
    qsizetype Size() const;
    bool Empty() const { return word(1 + 0) >> 56 == (type() == '[' ? ']' : '}'); }
    // The element at `index` of an array (walks from the start: for reading a few).
    const JsonValue& operator[](qsizetype index) const;
    // The first member of an object with this key, or nullptr.
    const JsonValue* find(std::string_view key) const;

    // Same type and value, member by member in order (a structural comparison).
    bool operator==(const JsonValue& other) const;

private:
    friend struct JsonTape;
    const std::uint64_t* self() const { return reinterpret_cast<const std::uint64_t*>(this); }
    std::uint64_t word(qsizetype offset = 0) const { return self()[offset]; }
    char type() const { return char(word() >> 56); }
    std::uint64_t next() const { return word(1); }
    const char* stringData() const { return reinterpret_cast<const char*>(word() & kPayload); }
    const JsonValue* after() const; // the value that follows this one in the document
    static constexpr std::uint64_t kPayload = (std::uint64_t(1) << 56) - 1;

    std::uint64_t m_word; // never constructed: a JsonValue is the document's word for the value
};

class JsonValue::ElementIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = JsonValue;
    using difference_type = std::ptrdiff_t;
    using pointer = const JsonValue*;
    using reference = const JsonValue&;
    explicit ElementIterator(const JsonValue* at = nullptr) : m_at(at) {}
    const JsonValue& operator*() const { return *m_at; }
    const JsonValue* operator->() const { return m_at; }
    ElementIterator& operator++()
    {
        m_at = m_at->after();
        return *this;
    }
    ElementIterator operator++(int)
    {
        ElementIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const ElementIterator& other) const { return m_at == other.m_at; }

private:
    const JsonValue* m_at;
};

class JsonValue::MemberIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = JsonMember;
    using difference_type = std::ptrdiff_t;
    explicit MemberIterator(const JsonValue* key = nullptr) : m_key(key) {}
    JsonMember operator*() const { return {*m_key, *(m_key + 1)}; }
    MemberIterator& operator++()
    {
        m_key = (m_key + 1)->after();
        return *this;
    }
    bool operator==(const MemberIterator& other) const { return m_key == other.m_key; }

private:
    const JsonValue* m_key; // a key is one word, its value follows
};

class JsonParser;
class PooledParser;

// A parsed JSON document: exact numbers (integers within 64 bits stay integers, other
// numbers are the correctly rounded double, a number beyond the double range is refused),
// UTF-8 validated, no NaN or infinity, no comments, nothing after the one top-level value,
// and nesting and size within the caller's bounds. Parsing never recurses. Duplicate keys
// are kept in text order; readers take the first. The document owns everything it holds:
// the text can go once parse returns.
class JsonDocument {
public:
    // Parses with a parser lent by the process's small pool (see JsonParser::pooledBytes).
    // The bytes are parsed where they are when they have kJsonReadPadding spare bytes of
    // capacity beyond their size; handing them over lets the text be freed as soon as the
    // parse ends.
    static JsonDocument parse(const QByteArray& bytes, JsonBounds bounds);
    static JsonDocument parse(QByteArray&& bytes, JsonBounds bounds);

    const JsonValue& root() const { return *m_root; }

private:
    friend class JsonParser;
    struct Storage;
    std::shared_ptr<Storage> m_storage;
    const JsonValue* m_root = nullptr;
};

// A parser kept for reuse by code that parses again and again (autosave, recovery, library
// scans): its work buffers, and the buffers of documents it made once they are gone, serve
// the next parse, so repeated parses touch no fresh memory. Use one parser per thread at a
// time; the documents it makes are independent and may outlive it.
class JsonParser {
public:
    JsonParser();
    ~JsonParser();
    JsonParser(const JsonParser&) = delete;
    JsonParser& operator=(const JsonParser&) = delete;

    JsonDocument parse(const QByteArray& bytes, JsonBounds bounds);
    JsonDocument parse(QByteArray&& bytes, JsonBounds bounds);

    // Gives the buffers back to the system (e.g. after an unusually large document).
    void release();

    // The memory the process keeps for the one-off parses of JsonDocument::parse, in bytes:
    // the work buffers of the idle parsers of its pool and the one spare document each keeps.
    // Whatever was read and however many threads read it, this stays within
    // kPooledParsers × kPooledParserBytes; buffers grown beyond that for a large text are given
    // back as soon as that parse (or its document) ends.
    static qsizetype pooledBytes();
    static constexpr int kPooledParsers = 2;
    static constexpr qsizetype kPooledParserBytes = qsizetype(2) << 20;

private:
    friend class JsonDocument;
    friend class PooledParser;
    struct State;
    std::shared_ptr<State> m_state;
    JsonDocument parseView(const char* data, qsizetype size, bool padded, JsonBounds bounds);
};

// Strict member readers. "required" throws when the key is missing, null or of the wrong
// type; "optional" returns nothing for a missing key or null and throws for a wrong type.
// Numbers: any JSON number reads as a double; an integer must be integral and in range.
// Keys a record does not know are simply not read.
namespace Json {

const JsonValue& requireObject(const JsonValue& v, const char* what = "value");
const JsonValue& requireArray(const JsonValue& v, const char* what = "value");

// The member, or null when missing or JSON null.
const JsonValue* member(const JsonValue& object, const char* key);
const JsonValue& requiredMember(const JsonValue& object, const char* key);

double toDouble(const JsonValue& v, const char* what = "value");
std::int64_t toInt(const JsonValue& v, const char* what = "value");
bool toBool(const JsonValue& v, const char* what = "value");
QString toString(const JsonValue& v, const char* what = "value");
QUuid toUuid(const JsonValue& v, const char* what = "value");   // 36 characters, either case
QByteArray toBase64(const JsonValue& v, const char* what = "value"); // strict, padded

double requiredDouble(const JsonValue& object, const char* key);
std::int64_t requiredInt(const JsonValue& object, const char* key);
bool requiredBool(const JsonValue& object, const char* key);
QString requiredString(const JsonValue& object, const char* key);
QUuid requiredUuid(const JsonValue& object, const char* key);
QByteArray requiredBase64(const JsonValue& object, const char* key);

std::optional<double> optionalDouble(const JsonValue& object, const char* key);
std::optional<std::int64_t> optionalInt(const JsonValue& object, const char* key);
std::optional<bool> optionalBool(const JsonValue& object, const char* key);
std::optional<QString> optionalString(const JsonValue& object, const char* key);
std::optional<QUuid> optionalUuid(const JsonValue& object, const char* key);
std::optional<QByteArray> optionalBase64(const JsonValue& object, const char* key);

// Reads an enumeration from its raw string with a parser returning std::optional<E>.
template <typename E, typename Parse>
E toEnum(const JsonValue& v, Parse parse, const char* what = "value")
{
    const QString raw = toString(v, what);
    std::optional<E> e = parse(raw);
    if (!e)
        throw JsonDecodingError(std::string(what) + ": unknown value \"" + raw.toStdString() + "\"");
    return *e;
}

// What `read(member)` makes of an optional member: nothing when it is missing or null.
template <typename Read>
auto optionalMember(const JsonValue& object, const char* key, Read read)
    -> std::optional<std::decay_t<decltype(read(object))>>
{
    const JsonValue* v = member(object, key);
    if (!v)
        return std::nullopt;
    return read(*v);
}

template <typename E, typename Parse> E requiredEnum(const JsonValue& object, const char* key, Parse parse)
{
    return toEnum<E>(requiredMember(object, key), parse, key);
}
template <typename E, typename Parse> std::optional<E> optionalEnum(const JsonValue& object, const char* key, Parse parse)
{
    return optionalMember(object, key, [&](const JsonValue& v) { return toEnum<E>(v, parse, key); });
}

// Records read through their own static fromJson(const JsonValue&).
template <typename T> T requiredRecord(const JsonValue& object, const char* key)
{
    return T::fromJson(requiredMember(object, key));
}
template <typename T> std::optional<T> optionalRecord(const JsonValue& object, const char* key)
{
    return optionalMember(object, key, [](const JsonValue& v) { return T::fromJson(v); });
}

// Every element of an array, each read by `read(element)`; `what` names the array in errors.
template <typename T, typename Read> QList<T> toList(const JsonValue& v, const char* what, Read read)
{
    requireArray(v, what);
    QList<T> list;
    list.reserve(v.Size());
    for (const JsonValue& e : v.GetArray())
        list.append(read(e));
    return list;
}
template <typename T> QList<T> toRecords(const JsonValue& v, const char* what)
{
    return toList<T>(v, what, [](const JsonValue& e) { return T::fromJson(e); });
}
inline QStringList toStrings(const JsonValue& v, const char* what)
{
    return toList<QString>(v, what, [what](const JsonValue& e) { return toString(e, what); });
}

template <typename T> QList<T> requiredRecords(const JsonValue& object, const char* key)
{
    return toRecords<T>(requiredMember(object, key), key);
}
inline QStringList requiredStrings(const JsonValue& object, const char* key)
{
    return toStrings(requiredMember(object, key), key);
}
// An optional array member: nothing when missing or null.
template <typename T> std::optional<QList<T>> optionalRecords(const JsonValue& object, const char* key)
{
    return optionalMember(object, key, [key](const JsonValue& v) { return toRecords<T>(v, key); });
}
inline std::optional<QStringList> optionalStrings(const JsonValue& object, const char* key)
{
    return optionalMember(object, key, [key](const JsonValue& v) { return toStrings(v, key); });
}

} // namespace Json
