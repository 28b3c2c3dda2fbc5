// Pivot fields: the field list that follows the dataset, typed comparisons, dictionaries,
// and the conversions of stored values to variants and display text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "pivot/PivotFixture.h"
#include "support/MemBlocks.h"
#include "support/DateTime.h"
#include "support/Errors.h"
#include "support/FormatSettings.h"

using namespace kubrix;
using namespace kubrix::testing;

namespace {

// Encodes the parts into the serial date value the fixture stores. A failed encoding is only a
// non-fatal expectation, so the caller still gets a value, which is then 0.
double DateOf(int y, int m, int d, int hh, int mm, int ss) {
    double v = 0;
    TimeStampParts p;
    p.Year = y, p.Month = m, p.Day = d, p.Hour = hh, p.Minute = mm, p.Second = ss;
    EXPECT_TRUE(TryEncodeDateTime(p, v));
    return v;
}

}  // namespace

// Checks that the field list mirrors the dataset columns in column order with their default flags,
// is emptied by Close and is rebuilt by Open.
TEST(OLAPFields, FollowTheDatasetThroughOpenAndClose) {
    Pivot p({{"Region", ftString, 10}, {"Qty", ftInteger}, {"Note", ftMemo}}, {});
    TQelOLAPFields& list = p.grid.OLAPFields();
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Items(0).FieldName, "Region");
    // A string field's stored value is one byte longer than the column data. The FindValue case
    // below fills that leading byte before the text.
    EXPECT_EQ(list.Items(0).ValueSize, 1 + CalcFieldLen(ftString, 10));
    // Five bytes for an integer column: the same extra byte on top of a 4-byte integer.
    EXPECT_EQ(list.Items(1).ValueSize, 5);
    EXPECT_TRUE(list.Items(2).IsMemo());
    EXPECT_TRUE(list.Items(0).ShowTotals);
    EXPECT_FALSE(list.Items(0).DescSort);
    EXPECT_FALSE(list.Items(0).ValuesFilled);
    EXPECT_EQ(list.Items(1).FieldIndex, 1);

    // Close empties the list but keeps the same list object, so the reference taken above is still
    // valid after Open.
    p.ds.Close();
    EXPECT_EQ(list.Count(), 0);
    p.ds.Open();
    EXPECT_EQ(list.Count(), 3);

    // Names are matched with case: "region" is not "Region". FieldByName raises with the name in
    // the message, while FindField returns nullptr for the same miss.
    EXPECT_EQ(ErrorOf([&] { list.FieldByName("region"); }), "Field not found: region");
    EXPECT_EQ(list.FindField("region"), nullptr);
}

// A column whose values the pivot cannot order (binary ones) fails the whole build and
// changes nothing.
TEST(OLAPFields, UnsupportedColumnTypeFailsTheBuild) {
    // Every listed type is one the pivot cannot order, so each case has to fail the same way.
    struct Case { const char* name; TFieldType type; int size; };
    const Case cases[] = {
        {"blob", ftBlob, 0}, {"graphic", ftGraphic, 0}, {"bytes", ftBytes, 8}, {"var bytes", ftVarBytes, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pivot p({{"Region", ftString, 10}}, {});
        // This address is kept to prove that the failed rebuild neither replaced nor copied the
        // existing field.
        TQelOLAPField* before = &p.Field("Region");
        // A usable column comes ahead of the bad one, so the failure occurs part way through
        // reading the source and still has to leave the list untouched.
        TMemoryRecordSource otherRecords({{"Year", ftInteger}, {"Bad", c.type, c.size}});
        otherRecords.Open();
        // The message names the offending column after the colon.
        EXPECT_EQ(ErrorOf([&] { p.grid.OLAPFields().FillFromData(&otherRecords); }),
                  "Не задан обработчик сравнения значений:Bad");
        ASSERT_EQ(p.grid.OLAPFields().Count(), 1);
        EXPECT_EQ(&p.grid.OLAPFields().Items(0), before);
    }
}

// The grid builds its fields when the source opens, so the comparison error comes out of Open
// itself and the list stays empty.
TEST(OLAPFields, OpeningAnUnsupportedColumnRaisesOutOfOpen) {
    TMemoryRecordSource ds({{"Photo", ftBlob}});
    TQelKubrix grid;
    grid.SetRecordSource(&ds);
    EXPECT_EQ(ErrorOf([&] { ds.Open(); }), "Не задан обработчик сравнения значений:Photo");
    EXPECT_EQ(grid.OLAPFields().Count(), 0);
}

// A field of the same name and type is kept with its flags; a changed type replaces it, and
// nothing placed on the grid keeps referring to the replaced field.
TEST(OLAPFields, RebuildKeepsSameFieldsAndReplacesChangedOnes) {
    Pivot p({{"A", ftInteger}, {"B", ftString, 5}}, {{I(1), S("x")}});
    // A goes on the horizontal axis and B on the vertical one, with no data fields.
    p.Config({"A"}, {"B"}, {});
    // B keeps both its object and its DescSort flag across the rebuild, because its name and type
    // do not change.
    TQelOLAPField* b = &p.Field("B");
    b->DescSort = true;

    TMemoryRecordSource otherRecords({{"A", ftString, 5}, {"B", ftString, 5}, {"C", ftInteger}});
    otherRecords.Open();
    // The new source changes A's type, keeps B as it is and adds C.
    p.grid.OLAPFields().FillFromData(&otherRecords);

    TQelOLAPFields& list = p.grid.OLAPFields();
    ASSERT_EQ(list.Count(), 3);
    // Here the kept B comes first, ahead of the replaced A and the new C.
    EXPECT_EQ(&list.Items(0), b);
    EXPECT_TRUE(b->DescSort);
    EXPECT_EQ(list.Items(1).FieldName, "A");
    EXPECT_EQ(list.Items(1).DataType, ftString);
    EXPECT_EQ(list.Items(2).FieldName, "C");
    // The replaced A is taken off its axis, so that axis has no fields and no tree root; B stays
    // on the other axis.
    EXPECT_EQ(p.grid.XAxis.Count(), 0);
    EXPECT_EQ(p.grid.XAxis.Root, nullptr);
    EXPECT_EQ(p.grid.YAxis.Count(), 1);
}

// Typed comparisons of two stored values: the ascending sign; DescSort negates it.
TEST(OLAPField, ComparesStoredValuesByType) {
    // ascending holds the expected sign of Compare(a, b) for a field sorted ascending.
    struct Case { const char* name; TFieldType type; int size; Variant a, b; int ascending; };
    // Among the cases, Latin letter case is ignored while Cyrillic case is not. Null sorts first,
    // and NaN sorts after every number. Datetimes are grouped per millisecond, and date and time
    // fields compare only their own part.
    const Case cases[] = {
        {"latin case ignored", ftString, 10, S("abc"), S("ABC"), 0},
        {"cyrillic case differs", ftString, 10, S("Мир"), S("мир"), -1},
        {"prefix is less", ftString, 10, S("ab"), S("abc"), -1},
        {"null string first", ftString, 10, N(), S(""), -1},
        {"two nulls equal", ftInteger, 0, N(), N(), 0},
        {"null before negative", ftInteger, 0, N(), I(-5), -1},
        {"integers signed", ftInteger, 0, I(-1), I(1), -1},
        {"smallint", ftSmallint, 0, Variant::FromInt16(300), Variant::FromInt16(-300), 1},
        {"boolean", ftBoolean, 0, Variant::FromBool(false), Variant::FromBool(true), -1},
        {"float", ftFloat, 0, D(2.5), D(-1e10), 1},
        {"float NaN after every number", ftFloat, 0, D(std::nan("")), D(1e300), 1},
        {"float two NaN equal", ftFloat, 0, D(std::nan("")), D(std::nan("")), 0},
        {"bcd", ftBCD, 2, Variant::FromCurrency({125000}), Variant::FromCurrency({-5000}), 1},
        {"bcd equal", ftBCD, 2, Variant::FromCurrency({10000}), Variant::FromCurrency({10000}), 0},
        {"datetime", ftDateTime, 0, Variant::FromDate(DateOf(2008, 3, 5, 14, 7, 0)),
         Variant::FromDate(DateOf(2008, 3, 5, 14, 7, 1)), -1},
        // One group per millisecond, whatever finer fraction the driver gave.
        {"datetime within a millisecond", ftDateTime, 0, Variant::FromDate(DateOf(2008, 3, 5, 14, 7, 0)),
         Variant::FromDate(DateOf(2008, 3, 5, 14, 7, 0) + 0.3 / MSecsPerDay), 0},
        {"datetime a millisecond apart", ftDateTime, 0, Variant::FromDate(DateOf(2008, 3, 5, 14, 7, 0)),
         Variant::FromDate(DateOf(2008, 3, 5, 14, 7, 0) + 1.0 / MSecsPerDay), -1},
        {"word unsigned", ftWord, 0, Variant::FromUInt16(65535), Variant::FromUInt16(1), 1},
        {"autoinc", ftAutoInc, 0, I(-2), I(10), -1},
        {"currency to the ten-thousandth", ftCurrency, 0, Variant::FromCurrency({-1}), Variant::FromCurrency({0}), -1},
        {"currency equal", ftCurrency, 0, Variant::FromCurrency({125000}), Variant::FromCurrency({125000}), 0},
        {"date by day", ftDate, 0, Variant::FromDate(DateOf(2008, 3, 5, 0, 0, 0)), Variant::FromDate(DateOf(2008, 3, 4, 0, 0, 0)), 1},
        {"date before 1899", ftDate, 0, Variant::FromDate(DateOf(1812, 9, 7, 0, 0, 0)), Variant::FromDate(DateOf(1900, 1, 1, 0, 0, 0)), -1},
        {"date keeps no time", ftDate, 0, Variant::FromDate(DateOf(2008, 3, 5, 9, 0, 0)), Variant::FromDate(DateOf(2008, 3, 5, 18, 0, 0)), 0},
        {"time of day", ftTime, 0, Variant::FromDate(DateOf(1899, 12, 30, 9, 30, 0)), Variant::FromDate(DateOf(1899, 12, 30, 23, 59, 59)), -1},
        {"time keeps no day", ftTime, 0, Variant::FromDate(DateOf(2001, 1, 1, 8, 0, 0)), Variant::FromDate(DateOf(1999, 1, 1, 8, 0, 0)), 0},
        {"null date first", ftDate, 0, N(), Variant::FromDate(DateOf(1, 1, 1, 0, 0, 0)), -1},
        {"wide latin case ignored", ftWideString, 10, Variant::FromWide(u"abc"), Variant::FromWide(u"ABC"), 0},
        {"wide cyrillic case differs", ftWideString, 10, Variant::FromWide(u"Мир"), Variant::FromWide(u"мир"), -1},
        // By code point as UTF-8 text orders: a character beyond U+FFFF after U+FF01, though
        // its first UTF-16 unit is smaller.
        {"wide by code point", ftWideString, 10, Variant::FromWide(u"\U0001F600"), Variant::FromWide(u"\uFF01"), 1},
        {"null wide first", ftWideString, 10, N(), Variant::FromWide(u""), -1},
        {"guid case ignored", ftGuid, 38, S("{0a1b2c3d-0000-0000-0000-00000000abcd}"),
         S("{0A1B2C3D-0000-0000-0000-00000000ABCD}"), 0},
        {"guid textual", ftGuid, 38, S("{1a000000-0000-0000-0000-000000000000}"),
         S("{9a000000-0000-0000-0000-000000000000}"), -1},
        {"memo case ignored", ftMemo, 0, S("abc"), S("ABC"), 0},
        {"memo empty first", ftMemo, 0, S(""), S("a"), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One column, with a in the first row and b in the second, so the comparison runs on the
        // raw stored slots rather than on variants.
        Pivot p({{"F", c.type, c.size}}, {{c.a}, {c.b}});
        TQelOLAPField& f = p.Field("F");
        const void* a = p.ds.FieldData(0, p.ds.ColumnIndex("F"));
        const void* b = p.ds.FieldData(1, p.ds.ColumnIndex("F"));
        // Only the sign of Compare's result is checked, never its magnitude.
        auto sign = [](int v) { return (v > 0) - (v < 0); };
        EXPECT_EQ(sign(f.Compare(a, b)), c.ascending);
        // Swapping the arguments must flip the sign. Equal pairs stay at 0.
        EXPECT_EQ(sign(f.Compare(b, a)), -c.ascending);
        // The flag is set directly here rather than through SetDescSort, so only Compare's sign
        // changes.
        f.DescSort = true;
        EXPECT_EQ(sign(f.Compare(a, b)), -c.ascending);
    }
}

TEST(OLAPField, BcdThatDoesNotConvertRaises) {
    Pivot p({{"F", ftBCD, 2}}, {{Variant::FromCurrency({10000})}, {Variant::FromCurrency({20000})}});
    // Slot returns writable bytes, so row 1's stored BCD value is corrupted in place.
    std::uint8_t* slot = p.ds.Slot(1, p.ds.ColumnIndex("F"));
    slot[1] = 40;  // more digits than a currency holds
    std::fill(slot + 3, slot + 35, 0x99);
    const void* a = p.ds.FieldData(0, p.ds.ColumnIndex("F"));
    // Compare and ValueToText both raise the same conversion error instead of returning a value.
    // The messages are compared exactly.
    EXPECT_EQ(ErrorOf([&] { p.Field("F").Compare(a, slot); }), "Ошибка перевода числа из формата BCD в Currency");
    EXPECT_EQ(ErrorOf([&] { p.Field("F").ValueToText(slot); }), "Ошибка перевода числа из формата BCD в Currency");
}

// Dictionaries: raw order for look-up, one entry per distinct stored value (memo: per text
// ignoring Latin case), look-ups that raise without changing the dictionary.
TEST(OLAPField, DictionaryHoldsDistinctValuesInRawOrder) {
    Pivot p({{"S", ftString, 10}, {"M", ftMemo}, {"I", ftInteger}},
            {{S("abc"), S("abc"), I(1)},
             {S("ABC"), S("ABC"), I(-1)},
             {S("abc"), S(""), I(70000)},
             {N(), S("мир"), N()},
             {S("Мир"), S("МИР"), I(1)}});
    // Fills each field's dictionary from every record of the dataset.
    for (const char* name : {"S", "M", "I"}) p.Field(name).FillValues();
    TQelOLAPField& s = p.Field("S");
    TQelOLAPField& m = p.Field("M");
    TQelOLAPField& i = p.Field("I");
    EXPECT_EQ(s.Values.size(), 4u);  // abc, ABC, null, Мир
    EXPECT_EQ(m.Values.size(), 4u);  // abc, "", мир, МИР
    EXPECT_EQ(i.Values.size(), 4u);  // 1, -1, 70000, null
    EXPECT_TRUE(s.ValuesFilled);
    // For S and I, CompareMemBlocks over ValueSize bytes gives 1 for every consecutive pair. The
    // entries are therefore distinct and held in one strict raw-byte order, not in Compare's typed
    // order. M is left out because memo entries are keyed by their text.
    for (TQelOLAPField* f : {&s, &i}) {
        for (std::size_t k = 1; k < f->Values.size(); ++k)
            EXPECT_EQ(CompareMemBlocks(f->Values[k - 1]->Value.data(), f->Values[k]->Value.data(), f->ValueSize), 1);
        // Every new entry starts expanded and selected.
        for (const auto& e : f->Values) EXPECT_TRUE(e->Expanded && e->Selected);
    }

    // Adding a held value returns its position and adds nothing.
    const void* abc = p.ds.FieldData(0, p.ds.ColumnIndex("S"));
    // Adding a value the dictionary already holds returns that value's index.
    const int pos = s.AddValue(abc);
    EXPECT_EQ(s.Values.size(), 4u);
    EXPECT_EQ(s.FindValue(abc), s.Values[static_cast<std::size_t>(pos)].get());
    const std::string abcUpper = "aBc";
    // FindValueM takes a pointer to the text and matches it ignoring Latin case, so "aBc" finds
    // the "abc" entry filled from the first record.
    EXPECT_EQ(m.FindValueM(&abcUpper)->Text, "abc");

    // A buffer of ValueSize bytes with the leading byte set and the text "zzz", a value no record
    // holds.
    std::vector<std::uint8_t> unknown(static_cast<std::size_t>(s.ValueSize), 0);
    unknown[0] = 1;
    std::memcpy(unknown.data() + 1, "zzz", 3);
    // The error names the field before the dash and the missing text after the colon.
    EXPECT_EQ(ErrorOf([&] { s.FindValue(unknown.data()); }), "S-не найдено значение:zzz");
    const std::string none = "none";
    EXPECT_EQ(ErrorOf([&] { m.FindValueM(&none); }), "Не найдено значение");
    // Neither failed look-up adds an entry.
    EXPECT_EQ(s.Values.size(), 4u);
    EXPECT_EQ(m.Values.size(), 4u);

    // Clearing also resets ValuesFilled, so the next fill starts over.
    s.ClearValues();
    EXPECT_TRUE(s.Values.empty());
    EXPECT_FALSE(s.ValuesFilled);
}

// A stored value as a variant and as display text.
TEST(OLAPField, ConvertsValuesToVariantAndText) {
    // Fixes the format settings for the whole test, so the expected texts do not depend on the
    // process settings.
    FormatSettingsScope fs(Plain());
    const double when = DateOf(2008, 3, 5, 14, 7, 0);
    // value is what Value returns and text is what ValueToText returns. The currency case turns
    // -12345 into -1.2345, and the BCD case turns 125000 into 12.5.
    struct Case { const char* name; TFieldType type; int size; Variant stored; Variant value; const char* text; };
    // A boolean reads back as integer 1 or 0. A date loses its time, and a time keeps the clock on
    // day 1899-12-30. An empty memo reads as null and shows the same text as the other nulls.
    const Case cases[] = {
        {"string", ftString, 10, S("Мир"), S("Мир"), "Мир"},
        {"null string", ftString, 10, N(), N(), "(ПУСТО)"},
        {"smallint", ftSmallint, 0, Variant::FromInt16(-7), Variant::FromInt16(-7), "-7"},
        {"integer", ftInteger, 0, I(123456), I(123456), "123456"},
        {"null integer", ftInteger, 0, N(), N(), "(ПУСТО)"},
        {"boolean true", ftBoolean, 0, Variant::FromBool(true), I(1), "1"},
        {"boolean false", ftBoolean, 0, Variant::FromBool(false), I(0), "0"},
        {"float", ftFloat, 0, D(0.1), D(0.1), "0.1"},
        {"bcd", ftBCD, 2, Variant::FromCurrency({125000}), Variant::FromCurrency({125000}), "12.5"},
        {"datetime", ftDateTime, 0, Variant::FromDate(when), Variant::FromDate(when), "05.03.2008 14:07:00"},
        {"date", ftDate, 0, Variant::FromDate(when), Variant::FromDate(DateOf(2008, 3, 5, 0, 0, 0)), "05.03.2008"},
        {"time", ftTime, 0, Variant::FromDate(when), Variant::FromDate(DateOf(1899, 12, 30, 14, 7, 0)), "14:07:00"},
        {"null date", ftDate, 0, N(), N(), "(ПУСТО)"},
        {"word", ftWord, 0, Variant::FromUInt16(65535), Variant::FromUInt16(65535), "65535"},
        {"autoinc", ftAutoInc, 0, I(42), I(42), "42"},
        {"currency", ftCurrency, 0, Variant::FromCurrency({-12345}), Variant::FromCurrency({-12345}), "-1.2345"},
        {"wide", ftWideString, 10, Variant::FromWide(u"Жук"), Variant::FromWide(u"Жук"), "Жук"},
        {"guid", ftGuid, 38, S("{0a1b2c3d-0000-0000-0000-00000000abcd}"), S("{0a1b2c3d-0000-0000-0000-00000000abcd}"),
         "{0a1b2c3d-0000-0000-0000-00000000abcd}"},
        {"memo", ftMemo, 0, S("длинный текст"), S("длинный текст"), "длинный текст"},
        {"empty memo", ftMemo, 0, S(""), N(), "(ПУСТО)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pivot p({{"F", c.type, c.size}}, {{c.stored}});
        const void* buffer = p.ds.FieldData(0, p.ds.ColumnIndex("F"));
        EXPECT_EQ(p.Field("F").Value(buffer), c.value);
        EXPECT_EQ(p.Field("F").ValueToText(buffer), c.text);
    }
}

// A display format set on the dataset column overrides the default date and time text of
// ValueToText.
TEST(OLAPField, DateTimeTextFollowsTheFieldsDisplayFormat) {
    Pivot p({{"F", ftDateTime}}, {{Variant::FromDate(DateOf(2008, 3, 5, 14, 7, 0))}});
    p.ds.SetDisplayFormat(p.ds.ColumnIndex("F"), "yyyy.mm.dd");
    const void* buffer = p.ds.FieldData(0, p.ds.ColumnIndex("F"));
    EXPECT_EQ(p.Field("F").ValueToText(buffer), "2008.03.05");

    Pivot t({{"T", ftTime}}, {{Variant::FromDate(DateOf(2008, 3, 5, 14, 7, 0))}});
    t.ds.SetDisplayFormat(t.ds.ColumnIndex("T"), "hh:nn");
    EXPECT_EQ(t.Field("T").ValueToText(t.ds.FieldData(0, t.ds.ColumnIndex("T"))), "14:07");
}

// Where a field is placed, and what changing its flags sets off.
TEST(OLAPField, PlaceAndFlagChanges) {
    Pivot p({{"A", ftString, 5}, {"B", ftString, 5}, {"Q", ftInteger}, {"Free", ftInteger}},
            {{S("a1"), S("b1"), I(1), I(0)}, {S("a2"), S("b2"), I(2), I(0)}});
    p.Config({"A"}, {"B"}, {"Q"});
    struct Case { const char* name; int place; int index; };
    // FieldPlace returns 1 for the horizontal axis, 2 for the vertical axis, 3 for data and 0 for
    // an unplaced field. It also sets the out index to the field's position in that list, or to
    // -1.
    const Case cases[] = {{"A", 1, 0}, {"B", 2, 0}, {"Q", 3, 0}, {"Free", 0, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int index = -1;
        EXPECT_EQ(p.Field(c.name).FieldPlace(index), c.place);
        EXPECT_EQ(index, c.index);
    }

    std::vector<TQelOLAPField*> changed;
    // OnChange records each field whose flag setter ran, in call order.
    p.grid.OLAPFields().OnChange = [&](TQelOLAPField* f) { changed.push_back(f); };
    // Layouts counts re-layouts, so each setter's effect is measured against this starting value.
    const int layouts = p.grid.Layouts;
    // On a placed field, SetDescSort re-sorts that axis, so the rows come out reversed, and it
    // adds exactly one layout.
    p.Field("A").SetDescSort(true);
    EXPECT_EQ(p.RowPaths(p.grid.XAxis), (std::vector<std::string>{"a2", "a1"}));
    EXPECT_EQ(p.grid.Layouts, layouts + 1);
    p.Field("Free").SetDescSort(true);  // off the axes: the flag only
    EXPECT_EQ(p.grid.Layouts, layouts + 1);
    // SetShowTotals on the placed B also costs one layout.
    p.Field("B").SetShowTotals(false);
    EXPECT_FALSE(p.Field("B").ShowTotals);
    EXPECT_EQ(p.grid.Layouts, layouts + 2);
    // OnChange fires for every setter call, including the one on the unplaced field.
    EXPECT_EQ(changed, (std::vector<TQelOLAPField*>{&p.Field("A"), &p.Field("Free"), &p.Field("B")}));
}
