#include "Platform/Json/JsonReader.h"
#include "Platform/Json/TextCodec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <vector>

#include <simdjson.h>

#include "Platform/Core/MemoryAdvice.h"

static_assert(kJsonReadPadding == qsizetype(simdjson::SIMDJSON_PADDING));
static_assert(sizeof(JsonValue) == sizeof(std::uint64_t));

// The document is simdjson's DOM "tape": one 64-bit word per value (two for a number),
// the value's type in the top byte and a 56-bit payload below it. A JsonValue is one of
// these words. After a parse, one pass makes every word self-contained:
//   - a string's payload, an offset into the document's string buffer, becomes the
//     address of the string there (a 32-bit length followed by the bytes);
//   - an array's or object's payload, the index of the word after its closing bracket,
//     becomes the distance to it, and its element count is kept in the high bits.
// Keys are string words, each followed by its value.
struct JsonTape {
    static constexpr std::uint64_t kCountMask = 0xFFFFFF;

    static void makeSelfContained(std::uint64_t* tape, const std::uint8_t* strings)
    {
        const std::uint64_t end = tape[0] & JsonValue::kPayload; // the closing root word
        for (std::uint64_t i = 1; i < end;) {
            const std::uint64_t w = tape[i];
            switch (char(w >> 56)) {
            case '"':
                tape[i] = (w & ~JsonValue::kPayload) | std::uint64_t(reinterpret_cast<std::uintptr_t>(strings + (w & JsonValue::kPayload)));
                ++i;
                break;
            case '[':
            case '{': {
                const std::uint64_t after = std::uint32_t(w);
                tape[i] = (w & ~std::uint64_t(0xFFFFFFFF)) | (after - i);
                ++i;
                break;
            }
            case 'l':
            case 'u':
            case 'd':
                i += 2;
                break;
            default:
                ++i;
            }
        }
    }

    // Turns each U+FFFF the parse stood in for a lone surrogate (withLoneSurrogatesStoodIn)
    // into the surrogate's three-byte form, 0xED 0xA0..0xBF 0x80..0xBF, which valid UTF-8
    // never holds and toString reads back as the lone unit. `standIns` lists every U+FFFF of
    // the strings in text order, the order the parse stored them in. Runs before
    // makeSelfContained; false when the strings hold a different number of U+FFFF.
    static bool restoreLoneSurrogates(const std::uint64_t* tape, std::uint8_t* strings, const std::vector<char16_t>& standIns)
    {
        std::size_t next = 0;
        const std::uint64_t end = tape[0] & JsonValue::kPayload;
        for (std::uint64_t i = 1; i < end;) {
            const std::uint64_t w = tape[i];
            const char type = char(w >> 56);
            if (type == '"') {
                std::uint8_t* string = strings + (w & JsonValue::kPayload);
                std::uint32_t length;
                std::memcpy(&length, string, 4);
                std::uint8_t* p = string + 4;
                for (std::uint32_t k = 0; k + 2 < length; ++k) {
                    if (p[k] != 0xEF || p[k + 1] != 0xBF || p[k + 2] != 0xBF)
                        continue;
                    if (next == standIns.size())
                        return false;
                    if (const char16_t unit = standIns[next++]) {
                        p[k] = 0xED;
                        p[k + 1] = std::uint8_t(0x80 | ((unit >> 6) & 0x3F));
                        p[k + 2] = std::uint8_t(0x80 | (unit & 0x3F));
                    }
                    k += 2;
                }
            }
            i += type == 'l' || type == 'u' || type == 'd' ? 2 : 1;
        }
        return next == standIns.size();
    }

    static std::uint64_t distance(const JsonValue& v) { return std::uint32_t(v.word()); }
    static std::uint64_t count(const JsonValue& v) { return (v.word() >> 32) & kCountMask; }
};

const JsonValue* JsonValue::after() const
{
    switch (type()) {
    case '[':
    case '{':
        return this + JsonTape::distance(*this);
    case 'l':
    case 'u':
    case 'd':
        return this + 2;
    default:
        return this + 1;
    }
}

double JsonValue::GetDouble() const
{
    switch (type()) {
    case 'l':
        return double(std::int64_t(next()));
    case 'u':
        return double(next());
    default: {
        double d;
        const std::uint64_t bits = next();
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    }
}

JsonValue::Range<JsonValue::ElementIterator> JsonValue::GetArray() const
{
    return {ElementIterator(this + 1), ElementIterator(this + JsonTape::distance(*this) - 1)};
}

JsonValue::Range<JsonValue::MemberIterator> JsonValue::GetObject() const
{
    return {MemberIterator(this + 1), MemberIterator(this + JsonTape::distance(*this) - 1)};
}

qsizetype JsonValue::Size() const
{
    const std::uint64_t counted = JsonTape::count(*this);
    if (counted < JsonTape::kCountMask) // the count saturates: beyond it, count by walking
        return qsizetype(counted);
    qsizetype n = 0;
    if (IsArray())
        for ([[maybe_unused]] const JsonValue& e : GetArray())
            ++n;
    else
        for (auto it = GetObject().begin(), end = GetObject().end(); it != end; ++it)
            ++n;
    return n;
}

const JsonValue& JsonValue::operator[](qsizetype index) const
{
    if (!IsArray())
        throw JsonDecodingError("value: expected an array");
    qsizetype i = 0;
    for (const JsonValue& e : GetArray())
        if (i++ == index)
            return e;
    throw JsonDecodingError("value: array index out of range");
}

const JsonValue* JsonValue::find(std::string_view key) const
{
    for (const JsonMember m : GetObject())
        if (m.name.stringView() == key)
            return &m.value;
    return nullptr;
}

bool JsonValue::operator==(const JsonValue& other) const
{
    if (type() != other.type()) {
        if (IsNumber() && other.IsNumber())
            return GetDouble() == other.GetDouble();
        return false;
    }
    switch (type()) {
    case '"':
        return stringView() == other.stringView();
    case 'l':
    case 'u':
        return next() == other.next();
    case 'd':
        return GetDouble() == other.GetDouble();
    case '[': {
        auto a = GetArray(), b = other.GetArray();
        auto i = a.begin(), j = b.begin();
        for (; i != a.end() && j != b.end(); ++i, ++j)
            if (!(*i == *j))
                return false;
        return i == a.end() && j == b.end();
    }
    case '{': {
        auto a = GetObject(), b = other.GetObject();
        auto i = a.begin(), j = b.begin();
        for (; i != a.end() && j != b.end(); ++i, ++j)
            if (!((*i).name == (*j).name) || !((*i).value == (*j).value))
                return false;
        return i == a.end() && j == b.end();
    }
    default:
        return true; // null, true, false
    }
}

// ---------------------------------------------------------------------------------------

struct JsonParser::State {
    simdjson::dom::parser parser;
    std::mutex spareLock;                       // documents come back from any thread
    std::vector<simdjson::dom::document> spare; // tapes of documents that are gone, for reuse (one at most)
    // What the parser keeps between parses, in bytes of memory: its work buffers, and the
    // spare document (0: buffers of any size are kept).
    qsizetype keepParserBytes = 0;
    qsizetype keepDocumentBytes = 0;
};

namespace {

// The memory a parser's work buffers hold: the index of structural characters (four bytes for
// each byte of text it has room for) and the stack of open containers.
qsizetype parserBytes(const simdjson::dom::parser& parser)
{
    if (parser.capacity() == 0)
        return 0;
    return qsizetype(4 * (parser.capacity() + 64) + 9 * parser.max_depth());
}

// The memory a document's buffers hold: the tape (one word per byte of text it has room for)
// and the string buffer (five bytes for every three of text).
qsizetype documentBytes(const simdjson::dom::document& document)
{
    const size_t capacity = document.capacity();
    if (capacity == 0)
        return 0;
    return qsizetype(8 * (capacity + 3 + 64) + 5 * capacity / 3 + 2 * simdjson::SIMDJSON_PADDING);
}

} // namespace

struct JsonDocument::Storage {
    simdjson::dom::document document;
    std::weak_ptr<JsonParser::State> owner;

    ~Storage()
    {
        if (auto state = owner.lock()) {
            if (state->keepDocumentBytes != 0 && documentBytes(document) > state->keepDocumentBytes)
                return;
            std::lock_guard lock(state->spareLock);
            if (state->spare.empty())
                state->spare.push_back(std::move(document));
        }
    }
};

namespace {

[[noreturn]] void refuse(const std::string& what) { throw JsonDecodingError("Invalid JSON: " + what); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether integer text reads as a 64-bit integer: signed when negative, else unsigned.
bool fitsIn64Bits(const char* text, qsizetype size)
{
    const char* end = text + size;
    if (*text == '-') {
        std::int64_t i;
        return std::from_chars(text, end, i).ec == std::errc();
    }
    std::uint64_t u;
    return std::from_chars(text, end, u).ec == std::errc();
}

// The parser refuses integer text beyond 64 bits, which JSON allows and which reads as the
// nearest double. When a parse fails on a number, such integers are given a fraction
// (".0", the same value) in a copy of the text, and the copy is parsed instead. Returns
// nothing when the text has no such integer (the failure is then the text's own).
std::optional<QByteArray> withLongIntegersAsFractions(const char* data, qsizetype size)
{
    QByteArray out;
    bool changed = false;
    bool inString = false;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
            continue;
        }
        if (!(isDigit(c) || c == '-'))
            continue;
        // A number token: sign, digits, then maybe a fraction or an exponent.
        qsizetype j = i + (c == '-' ? 1 : 0);
        const qsizetype digitsStart = j;
        while (j < size && isDigit(data[j]))
            ++j;
        const qsizetype digits = j - digitsStart;
        const bool fractionOrExponent = j < size && (data[j] == '.' || data[j] == 'e' || data[j] == 'E');
        if (!fractionOrExponent && digits >= 19 && !fitsIn64Bits(data + i, j - i)) {
            out.append(data + copied, j - copied);
            out.append(".0");
            copied = j;
            changed = true;
        }
        while (j < size && (isDigit(data[j]) || data[j] == '.' || data[j] == 'e' || data[j] == 'E' || data[j] == '+'
                            || data[j] == '-'))
            ++j;
        i = j - 1;
    }
    if (!changed)
        return std::nullopt;
    out.append(data + copied, size - copied);
    out.reserve(out.size() + kJsonReadPadding);
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of the "\uXXXX" escape at `p` (six bytes available); -1 when it is none.
int escapedUnit(const char* p)
{
    if (p[0] != '\\' || p[1] != 'u')
        return -1;
    int unit = 0;
    for (int k = 2; k < 6; ++k) {
        const int digit = hexDigit(p[k]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// The parser refuses the escape of a lone surrogate ("\ud800" without the escape of a low
// half after it, or a low half alone), which JSON's grammar allows, which other programs write
// and which the writer writes for text that holds one. When a parse fails on a string, each such
// escape is replaced, in a copy of the text, by "\uffff", of the same length. `standIns`
// receives one entry for every U+FFFF the strings of the copy hold, in text order: the
// surrogate it stands for, or 0 for a U+FFFF the text held itself. Returns nothing when the
// text has no lone surrogate escape (the failure is then the text's own). Outside strings
// valid JSON has no backslash and no U+FFFF, so the text is read without tracking strings.
std::optional<QByteArray> withLoneSurrogatesStoodIn(const char* data, qsizetype size, std::vector<char16_t>& standIns)
{
    standIns.clear();
    std::vector<qsizetype> lone;
    for (qsizetype i = 0; i < size;) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == 0xEF && i + 2 < size && static_cast<unsigned char>(data[i + 1]) == 0xBF
            && static_cast<unsigned char>(data[i + 2]) == 0xBF) {
            standIns.push_back(0);
            i += 3;
            continue;
        }
        if (c != '\\') {
            ++i;
            continue;
        }
        const int unit = i + 6 <= size ? escapedUnit(data + i) : -1;
        if (unit < 0) {
            i += 2; // another escape, or one the parse refuses anyway
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 12 <= size) {
            const int low = escapedUnit(data + i + 6);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 12; // a whole pair
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            lone.push_back(i);
            standIns.push_back(char16_t(unit));
        } else if (unit == 0xFFFF) {
            standIns.push_back(0);
        }
        i += 6;
    }
    if (lone.empty())
        return std::nullopt;
    QByteArray out;
    out.reserve(size + kJsonReadPadding);
    out.append(data, size);
    char* text = out.data();
    for (const qsizetype at : lone)
        std::memcpy(text + at + 2, "ffff", 4);
    return out;
}

bool hasPadding(const QByteArray& bytes)
{
    // Only reads the buffer's bookkeeping (data_ptr has no const form).
    return !bytes.isNull() && const_cast<QByteArray&>(bytes).data_ptr().freeSpaceAtEnd() >= kJsonReadPadding;
}

} // namespace

JsonParser::JsonParser() : m_state(std::make_shared<State>()) {}
JsonParser::~JsonParser() = default;

void JsonParser::release()
{
    m_state->parser = simdjson::dom::parser();
    std::lock_guard lock(m_state->spareLock);
    m_state->spare.clear();
}

JsonDocument JsonParser::parseView(const char* data, qsizetype size, bool padded, JsonBounds bounds)
{
    if (size > bounds.maxBytes)
        refuse("the text exceeds " + std::to_string(bounds.maxBytes) + " bytes");
    if (bounds.maxDepth < 1)
        refuse("no nesting depth allowed");
    State& state = *m_state;
    simdjson::dom::parser& parser = state.parser;
    // The parser's depth counts the root's level too.
    const size_t depth = size_t(bounds.maxDepth) + 1;
    if (parser.max_depth() != depth || parser.capacity() == 0) {
        if (parser.allocate(std::max<size_t>(parser.capacity(), simdjson::dom::MINIMAL_DOCUMENT_CAPACITY), depth))
            throw std::bad_alloc();
    }

    auto storage = std::make_shared<JsonDocument::Storage>();
    {
        std::lock_guard lock(state.spareLock);
        if (!state.spare.empty()) {
            storage->document = std::move(state.spare.back());
            state.spare.pop_back();
        }
    }
    // A large document's buffers are reserved at several times the text's size but only
    // touched where the parse writes: ask for huge pages before the first write.
    if (qsizetype(storage->document.capacity()) < size && size >= (qsizetype(8) << 20)) {
        if (storage->document.allocate(size_t(size)))
            throw std::bad_alloc();
        MemoryAdvice::adviseHugePages(storage->document.tape.get(), (size + 3) * 8);
        MemoryAdvice::adviseHugePages(storage->document.string_buf.get(), 5 * size / 3);
    }
    // The parser's index of structural characters likewise (four bytes per input byte reserved).
    if (parser.capacity() < size_t(size) && size >= (qsizetype(8) << 20)) {
        if (parser.allocate(size_t(size), depth))
            throw std::bad_alloc();
        if (parser.implementation)
            MemoryAdvice::adviseHugePages(parser.implementation->structural_indexes.get(), (size + 2) * 4);
    }

    auto error = parser.parse_into_document(storage->document, data, size_t(size), !padded).error();
    // What the parser refuses but JSON allows is read from a rewritten copy of the text: long
    // integers, and lone surrogate escapes (each needs the other's copy when the text has both).
    std::optional<QByteArray> rewritten;
    std::vector<char16_t> standIns;
    bool numbersTried = false;
    bool surrogatesTried = false;
    while (error == simdjson::NUMBER_ERROR || error == simdjson::STRING_ERROR) {
        const char* text = rewritten ? rewritten->constData() : data;
        const qsizetype length = rewritten ? rewritten->size() : size;
        std::optional<QByteArray> next;
        if (error == simdjson::NUMBER_ERROR && !numbersTried) {
            numbersTried = true;
            next = withLongIntegersAsFractions(text, length);
        } else if (error == simdjson::STRING_ERROR && !surrogatesTried) {
            surrogatesTried = true;
            next = withLoneSurrogatesStoodIn(text, length, standIns);
        }
        if (!next)
            break;
        rewritten = std::move(next);
        error = parser.parse_into_document(storage->document, rewritten->constData(), size_t(rewritten->size()), false).error();
    }
    if (state.keepParserBytes != 0 && parserBytes(parser) > state.keepParserBytes)
        parser = simdjson::dom::parser();
    if (error)
        refuse(simdjson::error_message(error));
    if (!standIns.empty()
        && !JsonTape::restoreLoneSurrogates(storage->document.tape.get(), storage->document.string_buf.get(), standIns))
        refuse("a surrogate escape could not be placed");

    JsonTape::makeSelfContained(storage->document.tape.get(), storage->document.string_buf.get());
    storage->owner = m_state;
    JsonDocument doc;
    doc.m_root = reinterpret_cast<const JsonValue*>(storage->document.tape.get() + 1);
    doc.m_storage = std::move(storage);
    return doc;
}

JsonDocument JsonParser::parse(const QByteArray& bytes, JsonBounds bounds)
{
    return parseView(bytes.constData(), bytes.size(), hasPadding(bytes), bounds);
}

JsonDocument JsonParser::parse(QByteArray&& bytes, JsonBounds bounds)
{
    const QByteArray text = std::move(bytes); // freed when the parse returns
    return parseView(text.constData(), text.size(), hasPadding(text), bounds);
}

namespace {

// The parsers lent to JsonDocument::parse, shared by every thread. A parse borrows an idle one
// (or a new one when none is idle) and gives it back when it ends: at most kPooledParsers are
// kept, each with work buffers and a spare document of modest size (buffers grown beyond them
// for a larger text are freed when that parse, or its document, ends). So what one-off parses
// keep is bounded for the whole process, not by the largest text a thread ever read.
class ParserPool {
public:
    static ParserPool& instance()
    {
        // Never destroyed: a thread may still parse, or a document end, while the program exits.
        static ParserPool* const pool = new ParserPool;
        return *pool;
    }

    std::unique_ptr<JsonParser> take()
    {
        {
            const std::lock_guard guard(m_lock);
            if (!m_idle.empty()) {
                std::unique_ptr<JsonParser> parser = std::move(m_idle.back());
                m_idle.pop_back();
                return parser;
            }
        }
        return std::make_unique<JsonParser>();
    }

    void giveBack(std::unique_ptr<JsonParser> parser)
    {
        const std::lock_guard guard(m_lock);
        if (m_idle.size() < size_t(JsonParser::kPooledParsers))
            m_idle.push_back(std::move(parser));
        // Otherwise freed here, with its spare document; its documents still in use free their
        // own buffers when they end.
    }

    template <typename F>
    void forEachIdle(F&& f)
    {
        const std::lock_guard guard(m_lock);
        for (const std::unique_ptr<JsonParser>& parser : m_idle)
            f(*parser);
    }

private:
    std::mutex m_lock;
    std::vector<std::unique_ptr<JsonParser>> m_idle;
};

} // namespace

// A parser borrowed from the pool for one parse.
class PooledParser {
public:
    PooledParser() : m_parser(ParserPool::instance().take())
    {
        JsonParser::State& state = *m_parser->m_state;
        // Of a parser's share, the work buffers take four parts in fourteen and the spare
        // document ten: the sizes they take for the same text.
        state.keepParserBytes = JsonParser::kPooledParserBytes * 4 / 14;
        state.keepDocumentBytes = JsonParser::kPooledParserBytes - state.keepParserBytes;
    }
    ~PooledParser() { ParserPool::instance().giveBack(std::move(m_parser)); }
    PooledParser(const PooledParser&) = delete;
    PooledParser& operator=(const PooledParser&) = delete;

    JsonParser* operator->() const { return m_parser.get(); }

private:
    std::unique_ptr<JsonParser> m_parser;
};

JsonDocument JsonDocument::parse(const QByteArray& bytes, JsonBounds bounds)
{
    const PooledParser parser;
    return parser->parse(bytes, bounds);
}

JsonDocument JsonDocument::parse(QByteArray&& bytes, JsonBounds bounds)
{
    const PooledParser parser;
    return parser->parse(std::move(bytes), bounds);
}

qsizetype JsonParser::pooledBytes()
{
    qsizetype total = 0;
    ParserPool::instance().forEachIdle([&total](JsonParser& parser) {
        State& state = *parser.m_state;
        total += parserBytes(state.parser);
        const std::lock_guard guard(state.spareLock);
        for (const simdjson::dom::document& document : state.spare)
            total += documentBytes(document);
    });
    return total;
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
    const JsonValue* v = object.find(key);
    if (!v || v->IsNull())
        return nullptr;
    return v;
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

// A string's bytes as text: UTF-8, in which a lone surrogate read from its escape stands in
// its three-byte form (0xED and a second byte from 0xA0, which valid UTF-8 never holds there).
static QString textOf(const char* data, qsizetype size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const auto loneAt = [&](qsizetype from) {
        for (const unsigned char* p = bytes + from; (p = static_cast<const unsigned char*>(std::memchr(p, 0xED, size_t(bytes + size - p))));
             ++p)
            if (p + 2 < bytes + size && p[1] >= 0xA0)
                return qsizetype(p - bytes);
        return size;
    };
    qsizetype lone = size == 0 ? 0 : loneAt(0);
    if (lone == size)
        return QString::fromUtf8(data, size);
    QString out;
    qsizetype start = 0;
    while (true) {
        out += QString::fromUtf8(data + start, lone - start);
        if (lone == size)
            return out;
        out += QChar(char16_t(0xD000 | ((bytes[lone + 1] & 0x3F) << 6) | (bytes[lone + 2] & 0x3F)));
        start = lone + 3;
        lone = loneAt(start);
    }
}

QString toString(const JsonValue& v, const char* what)
{
    if (!v.IsString())
        throw JsonDecodingError(std::string(what) + ": expected a string");
    return textOf(v.GetString(), static_cast<qsizetype>(v.GetStringLength()));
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
    return optionalMember(o, key, [&](const JsonValue& v) { return T(convert(v, key)); });
}

std::optional<double> optionalDouble(const JsonValue& o, const char* key) { return optionalOf<double>(o, key, toDouble); }
std::optional<std::int64_t> optionalInt(const JsonValue& o, const char* key) { return optionalOf<std::int64_t>(o, key, toInt); }
std::optional<bool> optionalBool(const JsonValue& o, const char* key) { return optionalOf<bool>(o, key, toBool); }
std::optional<QString> optionalString(const JsonValue& o, const char* key) { return optionalOf<QString>(o, key, toString); }
std::optional<QUuid> optionalUuid(const JsonValue& o, const char* key) { return optionalOf<QUuid>(o, key, toUuid); }
std::optional<QByteArray> optionalBase64(const JsonValue& o, const char* key) { return optionalOf<QByteArray>(o, key, toBase64); }

} // namespace Json
