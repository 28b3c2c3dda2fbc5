// 64-bit integer columns through the dataset on each driver: loaded whole past 2^31 and past
// 2^53 (where a double rounds 9007199254740993 to its neighbour 9007199254740992), filtered,
// ordered, located, indexed, totalled and written back exactly; presentation entries stored
// while such columns were kept in 32 bits still apply.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "dataset/ClientIndex.h"
#include "dataset/ODBCFields.h"
#include "dataset/QelODBCClient.h"
#include "dataset/SqliteDataset.h"
#include "testsupport/OdbcTestEnv.h"

namespace kubrix {
namespace {

constexpr std::int64_t kPast53 = 9007199254740993;  // 2^53 + 1

// A table big (id bigint key, grp, qty bigint) of four rows and a dataset over it.
struct BigTable {
    test::TempSqliteDb file;
    std::unique_ptr<TQelODBCConnection> connection;
    std::string table = "big_" + std::to_string(::getpid());
    TComponent owner;
    TQelODBCClient* ds = new TQelODBCClient(&owner);

    explicit BigTable(const test::DriverCase& d) {
        connection = test::Connect(test::ConnStrFor(d, file));
        test::Exec(*connection, "drop table if exists " + table);
        test::Exec(*connection, "create table " + table + " (id bigint primary key, grp varchar(5), qty bigint)");
        test::Exec(*connection, "insert into " + table + " values (9007199254740993, 'a', 3000000000)");
        test::Exec(*connection, "insert into " + table + " values (9007199254740992, 'a', -1)");
        test::Exec(*connection, "insert into " + table + " values (-3000000000, 'b', 9007199254740993)");
        test::Exec(*connection, "insert into " + table + " values (1, 'b', NULL)");
        ds->SetConnection(connection.get());
        ds->SetSQL_Select("select id, grp, qty from " + table + " order by grp, id");
    }
    ~BigTable() {
        try {
            test::Exec(*connection, "drop table " + table);
        } catch (...) {
            // the table goes with the SQLite file anyway; a PostgreSQL leftover is harmless
        }
    }
    //! The ids the dataset shows, in its order.
    std::string Ids() {
        std::string out;
        for (ds->First(); !ds->Eof(); ds->Next()) out += (out.empty() ? "" : ",") + ds->FieldByName("id")->AsString();
        return out;
    }
    //! Column values as the database holds them, by id.
    std::string Db(const std::string& column) {
        auto q = test::OpenQuery(*connection, "select " + column + " from " + table + " order by id");
        std::string out;
        for (int r = 0; r < q->RowCount(); ++r) out += (r ? ";" : "") + test::SlotText(*q, r, *q->GetField(0));
        return out;
    }
};

class LargeintOnDriver : public ::testing::TestWithParam<test::DriverCase> {};

TEST_P(LargeintOnDriver, LoadsFiltersOrdersAndFindsExactly) {
    KUBRIX_REQUIRE_PG(GetParam().postgres);
    BigTable t(GetParam());
    TQelODBCClient& ds = *t.ds;
    for (const char* name : {"id", "qty"}) {
        SCOPED_TRACE(name);
        TField* f = ds.FieldByName(name);
        EXPECT_EQ(f->DataType(), ftLargeint);
        EXPECT_NE(dynamic_cast<TQelODBCLargeintField*>(f), nullptr);
    }
    static_cast<TQelODBCLargeintField*>(ds.FieldByName("qty"))->Setcalc_total(true);
    ds.Open();
    EXPECT_EQ(t.Ids(), "9007199254740992,9007199254740993,-3000000000,1");
    Variant v;
    ds.GetFieldValueFromBuffer(ds.FieldByName("id"), 1, v);
    EXPECT_EQ(v, Variant::FromInt64(kPast53));
    ds.GetTotal(ds.FieldByName("qty"), v);
    EXPECT_EQ(v, Variant::FromInt64(kPast53 + 3000000000 - 1));

    const struct { const char* filter; const char* ids; } filters[] = {
        {"id = 9007199254740993", "9007199254740993"},
        {"id = 9007199254740992", "9007199254740992"},
        {"id > 9007199254740992", "9007199254740993"},
        {"id < -2147483648", "-3000000000"},
        {"qty = 3000000000", "9007199254740993"},
        {"id in i[9007199254740992;1;]", "9007199254740992,1"},
    };
    for (const auto& c : filters) {
        SCOPED_TRACE(c.filter);
        ds.SetFilterText(c.filter);
        ds.SetFiltered(true);
        EXPECT_EQ(t.Ids(), c.ids);
    }
    ds.SetFiltered(false);

    ds.SetOrderBy(" id DESC");
    EXPECT_EQ(t.Ids(), "9007199254740993,9007199254740992,1,-3000000000");
    // Located one by one and, in the key's own order, by halves.
    for (const char* order : {" id DESC", " id ASC"}) {
        SCOPED_TRACE(order);
        ds.SetOrderBy(order);
        for (std::int64_t id : {kPast53 - 1, kPast53, std::int64_t{-3000000000}}) {
            ASSERT_TRUE(ds.Locate("id", Variant::FromInt64(id)));
            EXPECT_EQ(ds.FieldByName("id")->GetAsLargeInt(), id);
        }
        EXPECT_FALSE(ds.Locate("id", Variant::FromInt64(kPast53 + 1)));
    }

    auto* index = new TQelODBCClientIndex(&t.owner);
    index->SetFieldName("id");
    index->SetUnique(true);
    index->SetData(&ds);
    const int at = index->FindRecordByValue(Variant::FromInt64(kPast53));
    ASSERT_GE(at, 0);
    ds.GetFieldValueFromBuffer(ds.FieldByName("qty"), at, v);
    EXPECT_EQ(v, Variant::FromInt64(3000000000));
}

// Keys and values past 2^53 sent as parameters: the edited row, the new one and the deleted
// one are exactly those meant.
TEST_P(LargeintOnDriver, WritesKeysAndValuesBack) {
    KUBRIX_REQUIRE_PG(GetParam().postgres);
    BigTable t(GetParam());
    TQelODBCClient& ds = *t.ds;
    IODBCField* qty = AsODBCField(ds.FieldByName("qty"));
    qty->SetTableName(t.table);
    qty->SetUpdate_ValueScript("qty=:qty");
    qty->SetUpdate_KeyScript("id=:OLD_id");
    ds.SqlSettings().Update_mask = kUpdateMaskPlain;
    ds.SqlSettings().Update_CheckRowCount = true;
    ds.SqlSettings().KeyName = "id";
    ds.SqlSettings().SQL_Insert_WithResync = false;  // the new row stays as written
    ds.SetSQL_Insert("insert into " + t.table + " (id, grp, qty) values (?, ?, ?)");
    const char* names[] = {"id", "grp", "qty"};
    for (int i = 0; i < 3; ++i) ds.SQL_Insert_Params()[i].SetName(names[i]);
    ds.SetSQL_Delete("delete from " + t.table + " where id = ?");
    ds.SQL_Delete_Params()[0].SetName("id");
    ds.Open();

    ASSERT_TRUE(ds.Locate("id", Variant::FromInt64(kPast53)));
    ds.Edit();
    ds.FieldByName("qty")->SetAsLargeInt(kPast53 + 2);
    ds.Post();
    ds.Append();
    ds.FieldByName("id")->SetAsLargeInt(-kPast53);
    ds.FieldByName("grp")->SetAsString("c");
    ds.FieldByName("qty")->SetAsLargeInt(INT64_MIN);
    ds.Post();
    ASSERT_TRUE(ds.Locate("id", Variant::FromInt64(kPast53 - 1)));
    ds.Delete();
    EXPECT_EQ(t.Db("id"), "-9007199254740993;-3000000000;1;9007199254740993");
    EXPECT_EQ(t.Db("qty"), "-9223372036854775808;9007199254740993;NULL;9007199254740995");
}

INSTANTIATE_TEST_SUITE_P(Drivers, LargeintOnDriver, ::testing::ValuesIn(test::kDrivers), test::DriverName);

// Entries stored while 64-bit integer columns were kept in 32 bits name them integer: their
// label, width and companion fields still apply.
TEST(Largeint, FieldInformationStoredAsIntegerStillApplies) {
    test::SqliteDataset f;
    f.connection.Execute("create table big (id bigint)");
    TFieldInfo main;
    main.Name = "id";
    main.DataType = ftInteger;
    main.DisplayLabel = "Номер";
    main.DisplayWidth = 12;
    const int hit = f.connection.FieldInfoStorage().AddFieldInfo(main);
    TFieldInfo extra;
    extra.Name = "share";
    extra.DataType = ftFloat;
    f.connection.FieldInfoStorage().AddFieldInfo(hit, extra);
    f.ds->SetSQL_Select("select id from big");
    TField* id = f.ds->FieldByName("id");
    EXPECT_EQ(id->DataType(), ftLargeint);
    EXPECT_EQ(id->DisplayLabel(), "Номер");
    EXPECT_EQ(id->DisplayWidth(), 12);
    ASSERT_NE(f.ds->FindField("share"), nullptr);
    EXPECT_EQ(AsODBCField(f.ds->FindField("share"))->GetMasterField(), id);
}

}  // namespace
}  // namespace kubrix
