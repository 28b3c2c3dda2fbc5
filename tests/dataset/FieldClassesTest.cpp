// The field classes of the in-memory dataset: scripts and their events, totals membership and
// switches, texts of byte fields, master-field references and modifiability.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "dataset/ClientGridDataSet.h"
#include "dataset/ODBCFields.h"
#include "dataset/QelODBCClient.h"
#include "support/Errors.h"
#include "support/FieldTraits.h"

using namespace kubrix;

namespace {

template <class F>
F* AddField(TQelODBCClient& ds, const char* name, int size = 0) {
    auto* f = new F(&ds);
    f->SetFieldName(name);
    if (size) f->SetSize(size);
    f->SetDataSet(&ds);
    return f;
}

}  // namespace

// Setting OnGetValueScript does not change how the key script reads.
TEST(FieldClasses, ScriptEventsRewriteOnEveryRead) {
    TQelODBCClient ds;
    auto* f = AddField<TQelODBCStringField>(ds, "S");
    f->SetTableName("T");
    // The handler runs on each read and starts from SQL_TableName. Two reads both give "T_x",
    // never "T_x_x", and SQL_TableName still holds "T".
    f->OnGetTableName = [](TField&, std::string& text) { text += "_x"; };
    f->SQL_Update_ValueScript = "S = :S";
    f->OnGetValueScript = [](TField&, std::string& text) { text = "[" + text + "]"; };
    IODBCField* i = AsODBCField(f);
    EXPECT_EQ(i->GetTableName(), "T_x");
    EXPECT_EQ(i->GetTableName(), "T_x");
    EXPECT_EQ(f->SQL_TableName, "T");
    EXPECT_EQ(i->GetUpdate_ValueScript(), "[S = :S]");
    // The value-script handler does not touch the key script: unset, it reads empty rather than
    // "[]".
    EXPECT_EQ(i->GetUpdate_KeyScript(), "");
    // A filter value set through the interface is not kept: reading it back gives an empty
    // variant.
    i->SetFilterValue(Variant::FromInt32(5));
    EXPECT_TRUE(i->GetFilterValue().IsEmpty());
    EXPECT_TRUE(i->GetCheckAccess());
}

TEST(FieldClasses, SlotLengthsAndOffsetsThroughTheInterface) {
    TQelODBCClient ds;
    auto* s = AddField<TQelODBCStringField>(ds, "S", 10);
    auto* w = AddField<TQelODBCWideStringField>(ds, "W", 5);
    auto* b = AddField<TQelODBCBCDField>(ds, "B");
    // Before Open no slot is laid out, so the offset reads -1.
    EXPECT_EQ(AsODBCField(s)->GetDataOfs(), -1);
    ds.Open();
    // After Open, a string of size 10 takes 41 bytes, a wide string of size 5 takes 12 and a BCD
    // field takes 34. The offsets 42 and 55 = 42 + 12 + 1 show each slot starting one byte past
    // the end of the one before.
    EXPECT_EQ(AsODBCField(s)->GetSize_(), 41);
    EXPECT_EQ(AsODBCField(w)->GetSize_(), 12);
    EXPECT_EQ(AsODBCField(b)->GetSize_(), 34);
    EXPECT_EQ(AsODBCField(w)->GetDataOfs(), 42);
    EXPECT_EQ(AsODBCField(b)->GetDataOfs(), 55);
}

TEST(FieldClasses, TotalsMembership) {
    TQelODBCClient ds;
    auto* i = AddField<TQelODBCIntegerField>(ds, "I");
    auto* b = AddField<TQelODBCBCDField>(ds, "B");
    ds.Open();
    // An integer field switched on twice is listed twice in the totals. A BCD field is listed once
    // however often it is switched on, and switching it off removes it.
    i->Setcalc_total(true);
    i->Setcalc_total(true);
    b->Setcalc_total(true);
    b->Setcalc_total(true);
    EXPECT_EQ(std::count(ds.Totals().Fields().begin(), ds.Totals().Fields().end(), i), 2);
    EXPECT_EQ(std::count(ds.Totals().Fields().begin(), ds.Totals().Fields().end(), b), 1);
    b->Setcalc_total(false);
    EXPECT_EQ(std::count(ds.Totals().Fields().begin(), ds.Totals().Fields().end(), b), 0);
}

// The class made for each type holds a totals switch exactly where the type table gives the
// type a total: a total the table promises has somewhere to live, and no switch is hidden.
TEST(FieldClasses, TotalsSwitchWhereTheTypeTableGivesATotal) {
    TQelODBCClient ds;
    for (int t = ftUnknown; t <= ftFMTBcd; ++t) {
        const auto type = static_cast<TFieldType>(t);
        SCOPED_TRACE(t);
        // Each class is built straight from the type's class table. A type without the ODBC
        // interface counts as holding no switch.
        TField* f = QelODBCFieldClass(type)(&ds);  // owned by ds
        IODBCField* odbc = AsODBCField(f);
        const bool holds = odbc && odbc->GetTotalField();
        EXPECT_EQ(holds, FieldTraits(type).Total != TTotalKind::None);
        EXPECT_EQ(HasTotalSwitch(f), holds);
    }
}

TEST(FieldClasses, BcdTotalFollowsTheRecordBeingEdited) {
    TQelODBCClient ds;
    auto* b = AddField<TQelODBCBCDField>(ds, "B");
    ds.Open();
    ds.AddRecord();
    ds.SetFieldValueInBuffer(b, 0, Variant::FromInt32(10));
    ds.First();
    // Total holds 100. While the record's value 10 is edited to 25, GetTotal gives 100 - 10 + 25 =
    // 115, and Total itself stays 100.
    b->Total = Variant::FromCurrency(Currency{100 * 10000});
    ds.Edit();
    b->SetAsCurrency(Currency{25 * 10000});
    EXPECT_EQ(b->GetTotal(), Variant::FromCurrency(Currency{115 * 10000}));
    EXPECT_EQ(b->Total, Variant::FromCurrency(Currency{100 * 10000}));
    ds.Post();
    EXPECT_EQ(b->GetTotal(), Variant::FromCurrency(Currency{100 * 10000}));
}

TEST(FieldClasses, ByteFieldTexts) {
    TQelODBCClient ds;
    auto* bytes = AddField<TQelODBCBytesField>(ds, "B", 3);
    auto* var = AddField<TQelODBCVarBytesField>(ds, "V", 4);
    ds.Open();
    ds.Append();
    EXPECT_EQ(bytes->DisplayText(), "");
    bytes->SetAsVariant(Variant::FromBytes(std::vector<std::uint8_t>{1, 2, 255}));
    // Each byte is shown in decimal followed by a semicolon; with no value the text is empty.
    EXPECT_EQ(bytes->DisplayText(), "1;2;255;");
    var->SetAsString("abcdef");
    ds.Post();
    auto* slot = static_cast<std::uint8_t*>(ds.GetRecordFieldData(var, 0));
    // The slot of the var-bytes field of size 4 holds 1, 4 and 0, then only "abcd": the six
    // letters are cut to the field size.
    EXPECT_EQ(std::vector<std::uint8_t>(slot, slot + 7), (std::vector<std::uint8_t>{1, 4, 0, 'a', 'b', 'c', 'd'}));
}

TEST(FieldClasses, MemoReadsNumbersThroughItsText) {
    TQelODBCClient ds;
    auto* m = AddField<TQelODBCMemoField>(ds, "M");
    ds.Open();
    ds.Append();
    m->SetEditText("12");
    // Numbers are read by converting the memo's text, so text that is no number throws
    // EConvertError.
    EXPECT_EQ(m->AsInteger(), 12);
    EXPECT_DOUBLE_EQ(m->AsFloat(), 12.0);
    EXPECT_EQ(m->DisplayText(), "12");
    m->SetEditText("двенадцать");
    EXPECT_THROW(m->AsInteger(), EConvertError);
    ds.Post();
}

TEST(FieldClasses, MasterFieldReferenceClearedWhenMasterGoes) {
    TQelODBCClient ds;
    auto* key = AddField<TQelODBCIntegerField>(ds, "K");
    auto* name = AddField<TQelODBCStringField>(ds, "N");
    name->SetMasterField(key);
    EXPECT_EQ(AsODBCField(name)->GetMasterField(), key);
    // Deleting the master clears the reference and also takes the deleted field out of ds, leaving
    // one field.
    delete key;
    EXPECT_EQ(name->MasterField, nullptr);
    EXPECT_EQ(ds.FieldCount(), 1);
}

TEST(FieldClasses, ModifiabilityEvent) {
    TQelODBCClient ds;
    auto* s = AddField<TQelODBCStringField>(ds, "S");
    auto* w = AddField<TQelODBCWideStringField>(ds, "W");
    int calls = 0;
    s->OnGetCanModify = [&](TField&, bool& can) { ++calls; can = false; };
    w->OnGetCanModify = [&](TField&, bool&) { ++calls; };
    ds.Open();
    // s's handler refuses and w's leaves the flag as it came, so w can be modified. Over both
    // checks the handlers run only once in all.
    EXPECT_FALSE(s->CanModify());
    EXPECT_TRUE(w->CanModify());
    EXPECT_EQ(calls, 1);
    ds.SetReadOnly(true);
    // Read-only set on the dataset is reported by each field through the interface.
    EXPECT_TRUE(AsODBCField(s)->GetReadOnly());
}

TEST(FieldClasses, BlobFieldGivesStoredBytes) {
    TQelODBCClient ds;
    auto* b = AddField<TQelODBCBlobField>(ds, "B");
    ds.Open();
    // With no record the value is Null. The bytes written with zeros on either side come back
    // whole after Post.
    EXPECT_TRUE(b->AsVariant().IsNull());
    ds.Append();
    b->SetAsVariant(Variant::FromBytes(std::vector<std::uint8_t>{0, 9, 0}));
    ds.Post();
    EXPECT_EQ(b->AsVariant(), Variant::FromBytes(std::vector<std::uint8_t>{0, 9, 0}));
}
