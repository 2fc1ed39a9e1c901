#include <gtest/gtest.h>

#include "Platform/Text/FontEngine.h"

// Its own namespace keeps this file's helpers apart from those of the files it is compiled with.
namespace font_substitution_tests {

namespace {

Font pinnedBold()
{
    const std::optional<FontFace> face = FontEngine::faceWithPostScriptName(QStringLiteral("LiberationSans-Bold"));
    if (!face)
        throw std::runtime_error("pinned font missing");
    return *Font::open(*face, 100.0);
}

} // namespace

TEST(FontSubstitution, FindsAFaceThatHasTheCharacter)
{
    const Font base = pinnedBold();
    ASSERT_EQ(base.glyphForCodePoint(U'\u2603'), 0u) << "the snowman is missing from the pinned face";
    if (const std::optional<FontFace> face = FontEngine::substituteFace(base.face(), U'\u2603')) {
        EXPECT_FALSE(*face == base.face());
        const std::optional<Font> substitute = Font::open(*face, 100.0);
        ASSERT_TRUE(substitute);
        EXPECT_NE(substitute->glyphForCodePoint(U'\u2603'), 0u);
    }
    // No installed face holds a character of the last private-use plane.
    EXPECT_FALSE(FontEngine::substituteFace(base.face(), U'\U0010FFFD'));
}

TEST(FontSubstitution, PairKerningComesFromTheFont)
{
    const Font font = pinnedBold();
    const std::uint32_t A = font.glyphForCodePoint(U'A');
    const std::uint32_t V = font.glyphForCodePoint(U'V');
    const std::uint32_t H = font.glyphForCodePoint(U'H');
    EXPECT_LT(font.kerning(A, V), 0.0);
    EXPECT_EQ(font.kerning(H, H), 0.0);
    EXPECT_EQ(font.kerning(A, 0xFFFFFF), 0.0) << "an unknown glyph has no pair";
    EXPECT_DOUBLE_EQ(font.withSize(50.0).kerning(A, V), font.kerning(A, V) / 2.0);
}

} // namespace font_substitution_tests
