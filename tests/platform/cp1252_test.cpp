/*
 * Checks the conversion between Windows-1252 bytes and widget text both ways, with bytes that 1252
 * leaves undefined and characters that have no byte.
 */
#include "platform/Cp1252.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Cp1252, EveryByteRoundTrips)
{
    // Starts with a zero byte, so a conversion that stopped at a terminator would fail the size
    // check.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const QString text = ToWidgetText(all);
    ASSERT_EQ(text.size(), 256);
    std::string back;
    ASSERT_TRUE(FromWidgetText(text, back));
    EXPECT_EQ(back, all);
}

TEST(Cp1252, TableRows)
{
    EXPECT_EQ(Cp1252ToUnicode(0x80), u'\u20AC');
    EXPECT_EQ(Cp1252ToUnicode(0x9F), u'\u0178');
    EXPECT_EQ(Cp1252ToUnicode(0x81), u'\u0081'); // undefined in 1252: kept
    EXPECT_EQ(Cp1252ToUnicode(0xA0), u'\u00A0');
    EXPECT_EQ(UnicodeToCp1252(u'\u2014'), std::optional<unsigned char>(0x97));
    EXPECT_EQ(UnicodeToCp1252(u'\u0080'), std::nullopt); // its byte means the euro sign
}

TEST(Cp1252, UnmappableCharacterIsRefusedNotReplaced)
{
    // Filled beforehand to show that a refused conversion leaves the output alone.
    std::string out = "kept";
    const QString text = QString::fromUtf8("snow \xe2\x98\x83 man");
    EXPECT_FALSE(FromWidgetText(text, out));
    EXPECT_EQ(out, "kept");
    ASSERT_TRUE(FirstUnmappable(text).has_value());
    EXPECT_EQ(FirstUnmappable(text)->unicode(), 0x2603);
}
