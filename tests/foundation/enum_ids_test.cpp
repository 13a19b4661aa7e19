/*
 * Checks conversion between ordinal values and their text for a described type. The types are
 * enumerations, characters and integers. Each TTypeInfo gives a kind, a name and, for an
 * enumeration, its identifiers in ordinal order. OrdToString and StringToOrd pick the format from
 * the kind. For a kind that is not ordinal they raise EConvertError, naming the function and the
 * kind.
 */
#include "foundation/enum_ids.h"

#include "foundation/exceptions.h"

#include <gtest/gtest.h>

namespace {

const TTypeInfo kLayout{tkEnumeration, "TZqQLayout", {"qlVertical", "qlHorizontal", "qlPullDown"}};
const TTypeInfo kChar{tkChar, "Char", {}};

// Runs action and returns the message of the EConvertError it raises, or "(no error)" if it
// returns normally. Other exceptions pass through.
std::string ErrorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const EConvertError &e) {
        return e.Message();
    }
    return "(no error)";
}

TEST(EnumIds, IdentifiersRoundTripIgnoringCase)
{
    for (int32_t v = 0; v < 3; ++v) {
        std::string id = OrdToString(kLayout, v);
        EXPECT_EQ(id, kLayout.Identifiers[static_cast<size_t>(v)]);
        EXPECT_EQ(StringToOrd(kLayout, id), v);
    }
    // Reading ignores case, so "QLPULLDOWN" gives 2, while writing returns the identifier as
    // declared.
    EXPECT_EQ(StringToOrd(kLayout, "QLPULLDOWN"), 2);
}

TEST(EnumIds, UnknownIdentifiersReadAsMinusOneOrTheCallersDefault)
{
    // An unknown or empty identifier reads as -1 instead of raising, and StringToOrdDef puts its
    // third argument in that place. An ordinal outside the identifier list does raise in
    // OrdToString.
    EXPECT_EQ(StringToOrd(kLayout, "qlDiagonal"), -1);
    EXPECT_EQ(StringToOrd(kLayout, ""), -1);
    EXPECT_EQ(StringToOrdDef(kLayout, "qlDiagonal", 0), 0);
    EXPECT_EQ(StringToOrdDef(kLayout, "qlHorizontal", 0), 1);
    EXPECT_THROW(OrdToString(kLayout, 3), EConvertError);
    EXPECT_THROW(OrdToString(kLayout, -1), EConvertError);
}

// A wide character is written and read back exactly as a one-byte character is.
TEST(EnumIds, CharactersAsQuotedOrNumbered)
{
    struct Case {
        int32_t value;
        std::string text;
    } cases[] = {{65, "'A'"},  {9, "#9"},         {200, "#200"},  {39, "'''"},
                 {32, "' '"}, {127, "'\x7F'"}, {9786, "#9786"}};
    // Values from 32 to 127 are written in quotes, even the quote itself, so 39 gives "'''". The
    // others shown are written as # and the decimal number. Reading also accepts the doubled quote
    // "''''", and text of more than one character is an error.
    for (const TTypeInfo &type : {kChar, TTypeInfo{tkWChar, "WideChar", {}}}) {
        SCOPED_TRACE(type.Name);
        for (const auto &c : cases) {
            EXPECT_EQ(OrdToString(type, c.value), c.text);
            EXPECT_EQ(StringToOrd(type, c.text), c.value);
        }
        EXPECT_EQ(StringToOrd(type, "''''"), 39);
        EXPECT_EQ(ErrorOf([&] { StringToOrd(type, "AB"); }), "StringToOrd: Cannot convert invalid character, AB");
    }
}

TEST(EnumIds, IntegersAndOtherKinds)
{
    const TTypeInfo integer{tkInteger, "Integer", {}};
    const TTypeInfo int64{tkInt64, "Int64", {}};
    EXPECT_EQ(OrdToString(integer, -17), "-17");
    EXPECT_EQ(StringToOrd(integer, "-17"), -17);
    EXPECT_THROW(StringToOrd(integer, "x"), EConvertError);
    // 4294967297 is 2^32 + 1, so keeping the low 32 bits gives 1.
    EXPECT_EQ(StringToOrd(int64, "4294967297"), 1); // low 32 bits
    EXPECT_EQ(ErrorOf([] { OrdToString(TTypeInfo{tkFloat, "Double", {}}, 1); }),
              "OrdToString: type kind must be ordinal, not tkFloat");
    EXPECT_EQ(ErrorOf([] { StringToOrd(TTypeInfo{tkString, "ShortString", {}}, "1"); }),
              "StringToOrd: type kind must be ordinal, not tkString");
}

} // namespace
