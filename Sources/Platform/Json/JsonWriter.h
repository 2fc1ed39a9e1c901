#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

// Raised when a value cannot be written as JSON (a non-finite number, keys out of order).
class JsonEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Streams canonical JSON straight into bytes: compact, no spaces, "/" escaped as "\/",
// numbers in their shortest round-trip form. The members of every object must be
// written in ascending byte order of their keys; the writer checks it, so a record
// writer that forgets the order fails loudly instead of producing unstable bytes.
class JsonWriter {
public:
    JsonWriter();
    explicit JsonWriter(qsizetype reserveBytes);
    // Hands the text to `sink` in blocks of about 256 KiB as it is written instead of
    // keeping it (e.g. to hash a whole project without holding its text); flush() passes
    // on the rest. bytes() and take() are not available then.
    using Sink = std::function<void(QByteArrayView block)>;
    explicit JsonWriter(Sink sink);
    void flush();

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(std::string_view name);

    void value(double number);
    void value(std::int64_t number);
    void value(int number) { value(static_cast<std::int64_t>(number)); }
    // Every other integer type (qint64 is long long, not std::int64_t, on Linux); unsigned
    // values beyond the signed 64-bit range are refused rather than wrapped.
    template <typename I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>
                 && !std::is_same_v<I, int> && !std::is_same_v<I, std::int64_t>)
    void value(I number)
    {
        if constexpr (std::is_unsigned_v<I>) {
            if (number > static_cast<std::make_unsigned_t<std::int64_t>>(std::numeric_limits<std::int64_t>::max()))
                throw JsonEncodingError("An integer beyond the signed 64-bit range cannot be written as JSON.");
        }
        value(static_cast<std::int64_t>(number));
    }
    void value(bool flag);
    // UTF-8, and a lone surrogate (half of a pair without its other half) as its "\udXXX"
    // escape, so that the text reads back exactly as it was.
    void value(const QString& text);
    void value(std::string_view utf8Text); // refuses malformed UTF-8
    void value(const char* utf8Text) { value(std::string_view(utf8Text)); }
    void valueNull();
    void valueUuid(const QUuid& id);          // upper case, no braces
    void valueBase64(const QByteArray& bytes); // standard alphabet with padding
    // Inserts an already canonical JSON value verbatim (or several array elements, joined
    // by commas, inside an array).
    void rawValue(const QByteArray& json);
    void rawValue(QByteArrayView json);

    void value(const QUuid& id) { valueUuid(id); }

    // A value, or a record through its own writeJson(JsonWriter&).
    template <typename T> void write(const T& v)
    {
        if constexpr (requires { v.writeJson(*this); })
            v.writeJson(*this);
        else
            value(v);
    }
    // A list (of lists...) of values or records is an array.
    template <typename T> void write(const QList<T>& items) { array(items); }
    // An array of values or records, each written as write() does.
    template <typename List> void array(const List& items)
    {
        beginArray();
        for (const auto& item : items)
            write(item);
        endArray();
    }

    // Shorthands for key + value (or record, or list). Optional members are left out when
    // absent, so an empty std::optional writes nothing at all, not even its key.
    template <typename T> void member(std::string_view name, const T& v)
    {
        key(name);
        write(v);
    }
    template <typename T> void member(std::string_view name, const std::optional<T>& v)
    {
        if (v)
            member(name, *v);
    }
    void base64Member(std::string_view name, const QByteArray& bytes)
    {
        key(name);
        valueBase64(bytes);
    }
    void base64Member(std::string_view name, const std::optional<QByteArray>& bytes)
    {
        if (bytes)
            base64Member(name, *bytes);
    }

    // How long the text is so far, the blocks handed to a sink included.
    qsizetype length() const { return m_flushed + m_length; }
    // The text so far (valid until the next write).
    const QByteArray& bytes() const;
    QByteArray take();

private:
    void beforeValue();
    void writeString(const char* data, qsizetype size);
    void writeStringBody(const char* data, qsizetype size); // without the quotes

    // Output goes through a plain pointer into m_out's storage: QByteArray::append does
    // enough checking per call to dominate the time spent on a large stitch plan.
    void grow(qsizetype extra);
    void put(char c)
    {
        if (m_length == m_capacity)
            grow(1);
        m_data[m_length++] = c;
    }
    void put(const char* text, qsizetype size)
    {
        if (m_capacity - m_length < size)
            grow(size);
        std::memcpy(m_data + m_length, text, size_t(size));
        m_length += size;
    }
    template <qsizetype N> void putLiteral(const char (&text)[N]) { put(text, N - 1); }

    Sink m_sink;
    qsizetype m_flushed = 0; // bytes already handed to the sink
    mutable QByteArray m_out; // m_out.size() is the capacity in use; m_length the text
    mutable char* m_data = nullptr;
    mutable qsizetype m_capacity = 0;
    qsizetype m_length = 0;
    struct Level { bool isObject; bool first; bool expectValue; std::string lastKey; };
    std::vector<Level> m_stack;
};

// Formats a finite double in the shortest text that reads back to the same value.
QByteArray jsonNumber(double number);

// The same document laid out for people (manifests, approval records): one member or
// element per line, two spaces of indentation per level, "key" : value. Takes the
// compact output of JsonWriter; keys keep their order and strings their escapes.
QByteArray jsonPrettyPrinted(const QByteArray& compactJson);
