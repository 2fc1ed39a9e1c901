/*
 * Pins the basic contract between writer and reader: a fixed sequence of writer calls must give
 * exact bytes, and typed accessors on a parsed object must convert without loss or throw.
 */
#include <gtest/gtest.h>

#include "Platform/JsonReader.h"
#include "Platform/JsonWriter.h"

TEST(JsonWriter, WritesCanonicalCompactText)
{
    JsonWriter w;
    w.beginObject();
    w.member("a", 1.5);
    w.member("b", QStringLiteral("x/y\"\n"));
    w.key("c");
    w.beginArray();
    w.value(std::int64_t(3));
    w.value(true);
    w.valueNull();
    w.endArray();
    w.endObject();
    EXPECT_EQ(w.take(), QByteArray(R"({"a":1.5,"b":"x\/y\"\n","c":[3,true,null]})"));
}

TEST(JsonWriter, RefusesKeysOutOfOrderAndNonFiniteNumbers)
{
    JsonWriter w;
    w.beginObject();
    w.member("b", 1.0);
    // The key itself throws, before any value is given, because "a" sorts below the "b" already
    // written.
    EXPECT_THROW(w.key("a"), JsonEncodingError);
    JsonWriter w2;
    EXPECT_THROW(w2.value(std::numeric_limits<double>::infinity()), JsonEncodingError);
    EXPECT_THROW(w2.value(std::nan("")), JsonEncodingError);
}

TEST(JsonReader, ExactTypes)
{
    auto doc = JsonDocument::parse(R"({"i":3,"f":3.5,"whole":3.0,"b":true,"n":null,"big":1e30})");
    const auto& o = doc.root();
    EXPECT_EQ(Json::requiredInt(o, "i"), 3);
    // A whole number passes as an int however it is spelled; 3.5 has a fraction and 1e30 is out of
    // range, so both throw.
    EXPECT_EQ(Json::requiredInt(o, "whole"), 3);
    EXPECT_THROW(Json::requiredInt(o, "f"), JsonDecodingError);
    EXPECT_THROW(Json::requiredInt(o, "big"), JsonDecodingError);
    EXPECT_THROW(Json::requiredBool(o, "i"), JsonDecodingError);
    EXPECT_THROW(Json::requiredDouble(o, "b"), JsonDecodingError);
    // Null and missing both read as empty.
    EXPECT_FALSE(Json::optionalDouble(o, "n").has_value());
    EXPECT_FALSE(Json::optionalDouble(o, "missing").has_value());
    EXPECT_THROW(Json::requiredDouble(o, "n"), JsonDecodingError);
    EXPECT_DOUBLE_EQ(Json::requiredDouble(o, "i"), 3.0);
}
