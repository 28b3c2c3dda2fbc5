// The record store: stored value forms byte for byte, Variant access both ways, record
// identifiers, search keys and the raw comparison.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dataset/ODBCFields.h"
#include "dataset/QelODBCClient.h"
#include "support/Errors.h"

using namespace kubrix;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A dataset with the given definitions, opened empty.
std::unique_ptr<TQelODBCClient> OpenWith(const std::vector<std::tuple<const char*, TFieldType, int>>& defs) {
    auto ds = std::make_unique<TQelODBCClient>();
    // Definitions go in before Open because Open lays out the record slots from them, in the order
    // given; the third value is the Size, for instance 10 characters for a string.
    for (auto& [name, type, size] : defs) ds->FieldDefs().Add(name, type, size);
    ds->Open();
    return ds;
}

// Copies the stored slot of field f in record index, so a test can compare it byte for byte; a
// null pointer from the store yields an empty vector.
Bytes Slot(TQelODBCClient& ds, TField* f, int index) {
    auto* p = static_cast<std::uint8_t*>(ds.GetRecordFieldData(f, index));
    // The +1 is the flag byte in front of the value. The string cases show CalcFieldLen as four
    // bytes per character plus one, so a string of Size 10 gives 4 × 10 + 1 = 41, and 42 with the
    // flag.
    return p ? Bytes(p, p + CalcFieldLen(f->DataType(), f->Size()) + 1) : Bytes{};
}

// Expected slot for a fixed-size value: the flag byte, then the bytes of v in host order, zero
// filled up to total. Every use here makes total exactly sizeof v + 1, for example 9 for a double.
template <class T>
Bytes Raw(std::uint8_t flag, T v, std::size_t total) {
    Bytes b(total, 0);
    b[0] = flag;
    std::memcpy(b.data() + 1, &v, sizeof v);
    return b;
}

// Expected slot for a present string: flag 1, the UTF-8 bytes, then zeros to total, so Text("abc",
// 42) carries 38 zero bytes after the text.
Bytes Text(const std::string& s, std::size_t total) {
    Bytes b(total, 0);
    b[0] = 1;
    std::memcpy(b.data() + 1, s.data(), s.size());
    return b;
}

}  // namespace

// One row of the form table: the field definition, the Variant written, the exact slot expected
// afterwards, and the Variant read back, which may be of another kind than the one written.
struct FormCase {
    const char* name;
    TFieldType type;
    int size;
    Variant value;
    Bytes slot;      // flag byte and value bytes
    Variant back;    // value read back
};

TEST(RecordStore, StoresEachTypeInItsByteForm) {
    const std::string cyr10 = "Привет мир";  // 10 characters, 19 bytes
    // Integer 0x01020304 is stored low byte first, and true is the two bytes FF FF. Currency 1.5
    // becomes the integer 15000, with four decimals. Var-bytes start with a two-byte length, 3
    // then 0. Strings are cut by characters, not bytes, so Size 3 keeps the 6 bytes of three
    // Cyrillic letters in a 14-byte slot. The wide string keeps 3 UTF-16 units, with Ж as 16 04.
    // The two date-time slots differ by 36526.5 × 86 400 000, so one day is that many units.
    const FormCase cases[] = {
        {"string", ftString, 10, Variant::FromAnsi("abc"), Text("abc", 42), Variant::FromAnsi("abc")},
        {"string cut to Size", ftString, 10, Variant::FromAnsi("abcdefghijklmno"), Text("abcdefghij", 42),
         Variant::FromAnsi("abcdefghij")},
        {"cyrillic string of Size characters kept whole", ftString, 10, Variant::FromAnsi(cyr10), Text(cyr10, 42),
         Variant::FromAnsi(cyr10)},
        {"cyrillic string cut between characters", ftString, 3, Variant::FromAnsi("Жёлтый"), Text("Жёл", 14),
         Variant::FromAnsi("Жёл")},
        {"empty string is present", ftString, 4, Variant::FromAnsi(""), Text("", 18), Variant::FromAnsi("")},
        {"smallint", ftSmallint, 0, Variant::FromInt32(-2), Raw<std::int16_t>(1, -2, 3), Variant::FromInt16(-2)},
        {"integer", ftInteger, 0, Variant::FromInt32(0x01020304), Bytes{1, 4, 3, 2, 1}, Variant::FromInt32(0x01020304)},
        {"integer from text", ftInteger, 0, Variant::FromAnsi("42"), Raw<std::int32_t>(1, 42, 5), Variant::FromInt32(42)},
        {"word", ftWord, 0, Variant::FromInt32(65535), Bytes{1, 0xFF, 0xFF}, Variant::FromUInt16(65535)},
        {"boolean true", ftBoolean, 0, Variant::FromBool(true), Bytes{1, 0xFF, 0xFF}, Variant::FromBool(true)},
        {"boolean false", ftBoolean, 0, Variant::FromBool(false), Bytes{1, 0, 0}, Variant::FromBool(false)},
        {"float", ftFloat, 0, Variant::FromDouble(1.5), Raw<double>(1, 1.5, 9), Variant::FromDouble(1.5)},
        {"currency as scaled integer", ftCurrency, 0, Variant::FromDouble(1.5), Raw<std::int64_t>(1, 15000, 9),
         Variant::FromCurrency(Currency{15000})},
        {"date-time 2000-01-01 12:00", ftDateTime, 0, Variant::FromDate(36526.5),
         Raw<double>(1, 63082411200000.0, 9), Variant::FromDate(36526.5)},
        {"date-time 1899-12-30", ftDateTime, 0, Variant::FromDate(0), Raw<double>(1, 59926521600000.0, 9),
         Variant::FromDate(0)},
        {"bytes", ftBytes, 3, Variant::FromBytes(Bytes{7, 8, 9}), Bytes{1, 7, 8, 9}, Variant::FromBytes(Bytes{7, 8, 9})},
        {"var-bytes of 3 bytes", ftVarBytes, 5, Variant::FromBytes(Bytes{1, 2, 3}), Bytes{1, 3, 0, 1, 2, 3, 0, 0},
         Variant::FromBytes(Bytes{1, 2, 3})},
        {"var-bytes cut to Size", ftVarBytes, 2, Variant::FromAnsi("abc"), Bytes{1, 2, 0, 'a', 'b'},
         Variant::FromBytes(Bytes{'a', 'b'})},
        {"wide string", ftWideString, 3, Variant::FromWide(u"hiЖ!"), Bytes{1, 'h', 0, 'i', 0, 0x16, 0x04, 0, 0},
         Variant::FromWide(u"hiЖ")},
        {"null integer", ftInteger, 0, Variant::Null(), Bytes{0, 0, 0, 0, 0}, Variant::Null()},
        {"unassigned counts as null", ftFloat, 0, Variant(), Bytes(9, 0), Variant::Null()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh dataset with F as its only field, so no earlier case leaves bytes
        // behind in the record.
        auto ds = OpenWith({{"F", c.type, c.size}});
        TField* f = ds->FieldByName("F");
        // Writes need an existing record: an index past the end raises EListError, as the range
        // test further down shows.
        ds->AddRecord();
        ds->SetFieldValueInBuffer(f, 0, c.value);
        // The whole slot is compared, flag and zero tail included, so a null write must clear the
        // value bytes as well, as the null-integer and unassigned rows expect.
        EXPECT_EQ(Slot(*ds, f, 0), c.slot);
        Variant v;
        ds->GetFieldValueFromBuffer(f, 0, v);
        // Reading back gives the field's own kind: a smallint written from Int32 returns Int16,
        // and a word returns UInt16. Both Null and an unassigned Variant come back as Null.
        EXPECT_EQ(v, c.back);
    }
}

TEST(RecordStore, LaysOutSlotsInDefinitionOrder) {
    auto ds = OpenWith({{"S", ftString, 10}, {"M", ftMemo, 0}, {"I", ftInteger, 0}, {"B", ftBCD, 2}, {"V", ftVariant, 0}});
    EXPECT_EQ(ds->Store().FieldOffsets(), (std::vector<std::int32_t>{0, 42, 42, 47, 82}));
    // 42 + 5 + 35 + 17 = 99: the memo adds nothing to the record size and is counted as a blob
    // instead.
    EXPECT_EQ(ds->Store().RecordSize(), 42 + 5 + 35 + 17);
    EXPECT_EQ(ds->Store().BlobCount(), 1);
    EXPECT_EQ(AsODBCField(ds->FieldByName("I"))->GetDataOfs(), 42);
    // GetDataOfs reports -1 for the memo, while FieldOffsets lists 42 at its position.
    EXPECT_EQ(AsODBCField(ds->FieldByName("M"))->GetDataOfs(), -1);
}

TEST(RecordStore, PackedDecimalCarriesPrecisionAndScale) {
    auto ds = OpenWith({{"B", ftBCD, 2}});
    TField* f = ds->FieldByName("B");
    ds->AddRecord();
    // The field's Size 2 becomes the scale kept in the third slot byte.
    ds->SetFieldValueInBuffer(f, 0, Variant::FromDouble(-12.5));
    Bytes slot = Slot(*ds, f, 0);
    // 35 bytes: the flag and a 34-byte packed value. Its first two bytes hold the precision 32,
    // then the sign bit 0x80 combined with the scale.
    ASSERT_EQ(slot.size(), 35u);
    EXPECT_EQ(slot[0], 1);
    EXPECT_EQ(slot[1], 32);          // precision
    EXPECT_EQ(slot[2], 0x80 | 2);    // negative, two decimals
    Variant v;
    ds->GetFieldValueFromBuffer(f, 0, v);
    // Read back as a Currency with four decimals: -12.5 × 10000 = -125000.
    EXPECT_EQ(v, Variant::FromCurrency(Currency{-125000}));
}

// A value whose conversion to the field's type must fail.
struct BadValueCase {
    const char* name;
    TFieldType type;
    int size;
    Variant value;
};

TEST(RecordStore, ValueThatDoesNotConvertLeavesTheRecordAsItWas) {
    // Limits tried: 70000 is above the smallint maximum of 32767, -1 is below the word range,
    // 1e300 does not fit a BCD field of Size 4, and an integer is no byte block.
    const BadValueCase cases[] = {
        {"text into integer", ftInteger, 0, Variant::FromAnsi("abc")},
        {"smallint overflow", ftSmallint, 0, Variant::FromInt32(70000)},
        {"negative word", ftWord, 0, Variant::FromInt32(-1)},
        {"text into date-time", ftDateTime, 0, Variant::FromAnsi("not a date")},
        {"text into currency", ftCurrency, 0, Variant::FromAnsi("x1")},
        {"plain value into bytes", ftBytes, 2, Variant::FromInt32(5)},
        {"too large for BCD", ftBCD, 4, Variant::FromDouble(1e300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ds = OpenWith({{"F", c.type, c.size}});
        TField* f = ds->FieldByName("F");
        ds->AddRecord();
        // The slot is copied right after AddRecord, so the check below proves that a failed
        // conversion writes none of its bytes, not even the flag.
        Bytes before = Slot(*ds, f, 0);
        EXPECT_ANY_THROW(ds->SetFieldValueInBuffer(f, 0, c.value));
        EXPECT_EQ(Slot(*ds, f, 0), before);
    }
}

TEST(RecordStore, UnhandledTypesRaiseTheirMessages) {
    // Open accepts ftDate, but SetFieldValueInBuffer has no conversion for it and raises an
    // Exception whose text ends with the field name D.
    auto ds = OpenWith({{"D", ftDate, 0}});
    ds->AddRecord();
    try {
        ds->SetFieldValueInBuffer(ds->FieldByName("D"), 0, Variant::FromInt32(1));
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Необрабатываемый тип поля. D");
    }
}

TEST(RecordStore, IndexOutsideTheListRaises) {
    auto ds = OpenWith({{"I", ftInteger, 0}});
    ds->AddRecord();
    TField* f = ds->FieldByName("I");
    Variant v;
    // -1, one past the single record, and a far index each raise EListError from every accessor.
    for (int index : {-1, 1, 1000000}) {
        SCOPED_TRACE(index);
        EXPECT_THROW(ds->GetFieldValueFromBuffer(f, index, v), EListError);
        EXPECT_THROW(ds->SetFieldValueInBuffer(f, index, Variant::FromInt32(1)), EListError);
        EXPECT_THROW(ds->GetRecordFieldData(f, index), EListError);
        EXPECT_THROW(ds->GetMemoryRecord(index), EListError);
    }
    // Inserting beyond the end raises as well and adds nothing, so one record remains.
    EXPECT_THROW(ds->InsertRecord(5), EListError);
    EXPECT_EQ(ds->RealRecordCount(), 1);
}

TEST(RecordStore, RecordIdentifiersStartOverWhenTheListEmpties) {
    auto ds = OpenWith({{"I", ftInteger, 0}});
    // Identifiers begin at -2147483647, one above the lowest int32, and grow by one with each
    // added record.
    EXPECT_EQ(ds->AddRecord()->RecordID, -2147483647);
    EXPECT_EQ(ds->AddRecord()->RecordID, -2147483646);
    // Removing a record does not give its identifier back: after -2147483646 goes, the next one is
    // still -2147483645.
    ds->RemoveRecord(1);
    EXPECT_EQ(ds->AddRecord()->RecordID, -2147483645);
    ds->RemoveRecord(0);
    ds->RemoveRecord(0);
    // Once the list is empty the counter starts over at -2147483647; Close and Open below have the
    // same effect.
    EXPECT_EQ(ds->AddRecord()->RecordID, -2147483647);
    ds->Close();
    ds->Open();
    EXPECT_EQ(ds->AddRecord()->RecordID, -2147483647);
}

TEST(RecordStore, InsertRecordAndFindByIdentifier) {
    auto ds = OpenWith({{"I", ftInteger, 0}});
    TField* f = ds->FieldByName("I");
    // GetIndex of the record just added is its position, used as the index that receives the
    // values 0, 1 and 2.
    for (int i = 0; i < 3; ++i) ds->SetFieldValueInBuffer(f, ds->AddRecord()->GetIndex(), Variant::FromInt32(i));
    // Inserting at 1 shifts the later records up, so the record holding 1 moves to index 2, as the
    // read below shows.
    TMemoryRecord* r = ds->InsertRecord(1);
    EXPECT_EQ(r->GetIndex(), 1);
    EXPECT_EQ(ds->FindRecordID(r->RecordID), r);
    // FindRecordID_ returns the position, or -1 for an identifier that no record has.
    EXPECT_EQ(ds->FindRecordID_(r->RecordID), 1);
    EXPECT_EQ(ds->FindRecordID_(12345), -1);
    Variant v;
    ds->GetFieldValueFromBuffer(f, 2, v);
    EXPECT_EQ(v, Variant::FromInt32(1));
}

TEST(RecordStore, MemoKeepsItsTextWhenNullIsWritten) {
    auto ds = OpenWith({{"M", ftMemo, 0}, {"B", ftBlob, 0}});
    TField* m = ds->FieldByName("M");
    TField* b = ds->FieldByName("B");
    ds->AddRecord();
    ds->SetFieldValueInBuffer(m, 0, Variant::FromAnsi("текст"));
    // Null written to a memo leaves its text in place, unlike an inline slot, where null clears
    // the value bytes.
    ds->SetFieldValueInBuffer(m, 0, Variant::Null());
    // The blob keeps every byte, including the leading zero byte.
    ds->SetFieldValueInBuffer(b, 0, Variant::FromBytes(Bytes{0, 1, 2}));
    Variant v;
    ds->GetFieldValueFromBuffer(m, 0, v);
    EXPECT_EQ(v, Variant::FromAnsi("текст"));
    // For a memo, GetRecordFieldData points at a std::string holding the text, not at a
    // flag-and-bytes slot.
    EXPECT_EQ(*static_cast<std::string*>(ds->GetRecordFieldData(m, 0)), "текст");
    ds->GetFieldValueFromBuffer(b, 0, v);
    EXPECT_EQ(v, Variant::FromBytes(Bytes{0, 1, 2}));
}

TEST(RecordStore, VariantSlotsAreOwnedAndCopiedByValue) {
    auto ds = OpenWith({{"V", ftVariant, 0}});
    TField* f = ds->FieldByName("V");
    ds->AddRecord();
    ds->SetFieldValueInBuffer(f, 0, Variant::FromAnsi(std::string(100, 'x')));
    // CopyRecord adds a second record at index 1 that points back at record 0 as its main record.
    TMemoryRecord* copy = ds->CopyRecord(ds->GetMemoryRecord(0));
    EXPECT_EQ(copy->MainRecord(), ds->GetMemoryRecord(0));
    // Changing the original to 3 leaves the copy's string in place, so each record owns its own
    // Variant value.
    ds->SetFieldValueInBuffer(f, 0, Variant::FromInt32(3));
    Variant v;
    ds->GetFieldValueFromBuffer(f, 1, v);
    EXPECT_EQ(v, Variant::FromAnsi(std::string(100, 'x')));
    ds->SetFieldValueInBuffer(f, 1, Variant::Null());
    // A Variant slot is 17 bytes, and writing null zeroes all of them.
    EXPECT_EQ(Slot(*ds, f, 1), Bytes(17, 0));
    // A copy of a copy names the first record as its main record, not the intermediate copy.
    EXPECT_EQ(ds->CopyRecord(copy)->MainRecord(), ds->GetMemoryRecord(0));
}

struct CompareCase {
    const char* name;
    Bytes a, b;
    int expected;
};

TEST(RecordStore, CompareMemBlocksOrdersSignedWordsThenSignedBytes) {
    // Results are 0 when equal, 1 when a is smaller and 2 when a is larger. Whole 4-byte groups
    // compare as little-endian signed int32, so 1 beats -1, and 256 beats 255 even though FF is
    // above 0 in the first byte. A fifth, left-over byte compares as a signed byte, so 0x80 (-128)
    // is below 0x7F.
    const CompareCase cases[] = {
        {"equal", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, 0},
        {"1 against -1 as words", {1, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, 2},
        {"little-endian word", {0, 1, 0, 0}, {0xFF, 0, 0, 0}, 2},
        {"tail bytes are signed", {0, 0, 0, 0, 0x80}, {0, 0, 0, 0, 0x7F}, 1},
        {"first difference decides", {2, 0, 0, 0, 0}, {1, 0, 0, 0, 9}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The length passed is the byte count; the first difference decides, so the trailing 9 in
        // the last case is never reached.
        EXPECT_EQ(CompareMemBlocks(c.a.data(), c.b.data(), static_cast<int>(c.a.size())), c.expected);
    }
}

struct KeyCase {
    const char* name;
    TFieldType type;
    int size;
    Variant value;
    Bytes key;
};

TEST(RecordStore, SearchKeysMatchTheStoredForm) {
    const KeyCase cases[] = {
        {"null", ftInteger, 0, Variant::Null(), Bytes(5, 0)},
        {"int16", ftSmallint, 0, Variant::FromInt16(-2), Bytes{1, 0xFE, 0xFF}},
        {"int32", ftInteger, 0, Variant::FromInt32(7), Bytes{1, 7, 0, 0, 0}},
        {"boolean", ftBoolean, 0, Variant::FromBool(true), Bytes{1, 0xFF, 0xFF}},
        {"text cut to Size characters", ftString, 2, Variant::FromAnsi("Жёлтый"), Text("Жё", 10)},
        {"empty text", ftString, 2, Variant::FromAnsi(""), Bytes(10, 0)},
        {"wide text for a string field", ftString, 3, Variant::FromWide(u"ab"), Text("ab", 14)},
        {"wide text for a wide field", ftWideString, 2, Variant::FromWide(u"abc"), Bytes{1, 'a', 0, 'b', 0, 0, 0}},
        {"date", ftDateTime, 0, Variant::FromDate(0), Raw<double>(1, 59926521600000.0, 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ds = OpenWith({{"F", c.type, c.size}});
        TField* f = ds->FieldByName("F");
        // Builds the key with the field's slot length, flag byte included, so that it lines up
        // byte for byte with a stored slot. A wide text is narrowed for a string field, and text
        // is cut to Size characters.
        Bytes key = VariantToFieldData(c.value, CalcFieldLen(c.type, c.size) + 1, f);
        EXPECT_EQ(key, c.key);
        // An empty text is a null key, while the store keeps it as a present empty text.
        if (c.value.IsNull() || c.value.Type() == VT_BSTR || key[0] == 0) continue;
        ds->AddRecord();
        ds->SetFieldValueInBuffer(f, 0, c.value);
        // 0 from CompareMemBlocks means the key equals the stored slot over its whole length, flag
        // byte included.
        EXPECT_EQ(CompareMemBlocks(key.data(), ds->GetRecordFieldData(f, 0), static_cast<int>(key.size())), 0);
    }
}

TEST(RecordStore, SearchKeysRefuseOtherKinds) {
    auto ds = OpenWith({{"F", ftInteger, 0}});
    TField* f = ds->FieldByName("F");
    // An integer field takes neither a Currency nor a double as a key. Their messages end with
    // numbers that differ by the Variant's kind, while a wide text gets the message naming the
    // field.
    const std::pair<Variant, const char*> cases[] = {
        {Variant::FromCurrency(Currency{1}), "Необрабатываемый параметр.6"},
        {Variant::FromDouble(1), "Необрабатываемый параметр.5"},
        {Variant::FromWide(u"x"), "Необрабатываемый тип поля:F"},
    };
    for (const auto& [value, message] : cases) {
        SCOPED_TRACE(message);
        try {
            VariantToFieldData(value, 5, f);
            ADD_FAILURE();
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

TEST(RecordStore, IsnullReplacesOnlyNull) {
    EXPECT_EQ(isnull(Variant::Null(), Variant::FromInt32(1)), Variant::FromInt32(1));
    // An unassigned Variant is not Null, so isnull returns it unchanged.
    EXPECT_EQ(isnull(Variant(), Variant::FromInt32(1)), Variant());
    EXPECT_EQ(isnull(Variant::FromInt32(2), Variant::FromInt32(1)), Variant::FromInt32(2));
    // GetVarArray raises for a scalar; for a two-byte array it reports the last index, 1, as
    // HighBound.
    EXPECT_THROW(GetVarArray(Variant::FromInt32(1)), EVariantError);
    EXPECT_EQ(GetVarArray(Variant::FromBytes(Bytes{1, 2})).HighBound, 1);
}

TEST(RecordStore, OpeningRefusesUnknownTypesAndOversizedRecords) {
    {
        TQelODBCClient ds;
        // Open does not know ftArray, so it raises EDatabaseError naming the field, and the
        // dataset stays closed.
        auto* f = new TField(&ds, ftArray);
        f->SetFieldName("A");
        f->SetDataSet(&ds);
        try {
            ds.Open();
            FAIL();
        } catch (const EDatabaseError& e) {
            EXPECT_STREQ(e.what(), "Field 'A' is of an unknown type");
        }
        EXPECT_FALSE(ds.Active());
    }
    {
        TQelODBCClient ds;
        ds.FieldDefs().Add("S", ftString, 20000);  // 80 001 bytes of UTF-8
        // The record is refused as too large, and the dataset stays inactive.
        EXPECT_THROW(ds.Open(), EDatabaseError);
        EXPECT_FALSE(ds.Active());
    }
}
