#pragma once
#include <QByteArray>
#include <charconv>
#include <optional>
#include <string>

#include "Platform/Json/JsonReader.h"
#include "Platform/Json/JsonWriter.h"

// Tests parse texts they built themselves: generous bounds, so that only the behaviour
// under test (not a bound) decides the outcome.
inline constexpr JsonBounds kTestJsonBounds{qsizetype(1) << 30, 200000};

// The JSON text `record` writes.
template <typename T> QByteArray encoded(const T& record)
{
    JsonWriter w;
    record.writeJson(w);
    return w.take();
}

// The T read from the JSON text `json`; throws what T::fromJson throws.
template <typename T> T decoded(const QByteArray& json) { return T::fromJson(JsonDocument::parse(json, kTestJsonBounds).root()); }

// The compact JSON text of a parsed value, members in their order (duplicates kept).
inline void appendJsonText(std::string& out, const JsonValue& v)
{
    if (v.IsNull()) {
        out += "null";
    } else if (v.IsBool()) {
        out += v.GetBool() ? "true" : "false";
    } else if (v.IsInt64()) {
        out += std::to_string(v.GetInt64());
    } else if (v.IsUint64()) {
        out += std::to_string(v.GetUint64());
    } else if (v.IsDouble()) {
        char buffer[32];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, v.GetDouble());
        std::string number(buffer, r.ptr);
        if (number.find_first_of(".eE") == std::string::npos)
            number += ".0";
        out += number;
    } else if (v.IsString()) {
        static const char hex[] = "0123456789abcdef";
        out += '"';
        for (char c : v.stringView()) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (u < 0x20) {
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 15];
            } else {
                out += c;
            }
        }
        out += '"';
    } else if (v.IsArray()) {
        out += '[';
        bool first = true;
        for (const JsonValue& e : v.GetArray()) {
            if (!first)
                out += ',';
            first = false;
            appendJsonText(out, e);
        }
        out += ']';
    } else {
        out += '{';
        bool first = true;
        for (const JsonMember m : v.GetObject()) {
            if (!first)
                out += ',';
            first = false;
            appendJsonText(out, m.name);
            out += ':';
            appendJsonText(out, m.value);
        }
        out += '}';
    }
}

inline std::string jsonText(const JsonValue& v)
{
    std::string out;
    appendJsonText(out, v);
    return out;
}

// The text of a JSON object with the member `key` removed (no value) or set to the JSON
// text `value` (in its place, or at the end when it is new).
inline QByteArray withMember(const QByteArray& objectJson, const char* key, const std::optional<QByteArray>& value)
{
    const JsonDocument doc = JsonDocument::parse(objectJson, kTestJsonBounds);
    std::string out = "{";
    bool first = true, replaced = false;
    auto add = [&](const std::string& name, const std::string& text) {
        if (!first)
            out += ',';
        first = false;
        out += '"' + name + "\":" + text;
    };
    for (const JsonMember m : doc.root().GetObject()) {
        const std::string name(m.name.stringView());
        if (name != key) {
            add(name, jsonText(m.value));
        } else if (value && !replaced) {
            add(name, value->toStdString());
            replaced = true;
        }
    }
    if (value && !replaced)
        add(key, value->toStdString());
    out += '}';
    return QByteArray::fromStdString(out);
}
