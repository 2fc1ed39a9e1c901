#include "JsonReader.h"
#include "TextCodec.h"

#include <rapidjson/error/en.h>
#include <cmath>

struct JsonDocument::Storage {
    rapidjson::Document document; // owns copies of its strings: the source bytes can go
};

JsonDocument JsonDocument::parse(const QByteArray& bytes)
{
    // The parser takes a NUL byte for the end of the text, so "{}\0junk" would pass. A raw
    // NUL is never valid JSON (inside strings it must be escaped): refuse it.
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
        throw JsonDecodingError("Invalid JSON at offset " + std::to_string(nul) + ": NUL byte");
    auto storage = std::make_shared<Storage>();
    // Parsed from the caller's bytes, not a copy of them: a 128 MB project is read without
    // a second 128 MB buffer.
    constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag
        | rapidjson::kParseValidateEncodingFlag;
    storage->document.Parse<flags>(bytes.constData(), size_t(bytes.size()));
    if (storage->document.HasParseError()) {
        throw JsonDecodingError(std::string("Invalid JSON at offset ") + std::to_string(storage->document.GetErrorOffset())
                                + ": " + rapidjson::GetParseError_En(storage->document.GetParseError()));
    }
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
