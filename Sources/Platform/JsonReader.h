#pragma once
#include <QByteArray>
#include <QString>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <rapidjson/document.h>

// Raised when JSON is malformed or does not have the shape a record requires.
// The text names the member path for developers; callers show their own sentence.
class JsonDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using JsonValue = rapidjson::Value;

// A parsed JSON document. Parsing is iterative (deep nesting cannot overflow the stack),
// keeps full double precision and refuses invalid UTF-8, NUL bytes and anything after the
// one top-level value.
class JsonDocument {
public:
    // Independent of the caller's bytes: strings are copied into the document.
    static JsonDocument parse(const QByteArray& bytes);
    // Takes the bytes over and parses them in place: strings stay where they are in the
    // text (a 28 MB base64 image is not copied), and the document keeps the text alive.
    // Same results and errors as the copying form.
    static JsonDocument parse(QByteArray&& bytes);

    // Parses like parse(), except that when the top-level value is an object whose member
    // `streamedKey` (its first occurrence) is an array, the array's elements are handed to
    // `element` one at a time as the parser meets them, each exactly as the document
    // would hold it, and the document keeps an empty array in the member's place. An
    // array of a million small records then costs no document several times its size.
    // Any other value of that member stays in the document as usual.
    using ElementSink = std::function<void(const JsonValue& element)>;
    static JsonDocument parse(const QByteArray& bytes, const char* streamedKey, const ElementSink& element);
    static JsonDocument parse(QByteArray&& bytes, const char* streamedKey, const ElementSink& element);
    const JsonValue& root() const { return *m_root; }

private:
    friend struct JsonDocumentParser;
    struct Storage;
    std::shared_ptr<Storage> m_storage;
    const JsonValue* m_root = nullptr;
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

} // namespace Json
