// Editing the in-memory dataset and writing the changes to a real database: the generated
// update command, ":name" parameter texts, the insert, update and delete statements in their
// own transaction, refused posts, changes kept in memory, automatic increments, column
// rights, the texts generated from one base name, and a row changed by another user.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset/ClientIndex.h"
#include "dataset/ODBCClientTree2.h"
#include "dataset/ODBCFields.h"
#include "dataset/QelODBCClient.h"
#include "odbc/ODBCQuery.h"
#include "support/Errors.h"
#include "testsupport/OdbcTestEnv.h"

namespace kubrix {
namespace {

// Tests a client dataset that keeps its records in memory and writes them through ODBC. The first
// group checks generated statement texts and ":name" parameter handling on datasets that never
// connect; a second group checks edits held in memory; the driver tests run post cycles against
// SQLite and PostgreSQL. AddField builds a typed field before the dataset opens, UpdateFixture
// gives one record in the edit state with update scripts, and DbFixture gives a fresh two-row
// table with a dataset over it whose qty column is totalled. After each Post the database tests
// read the table back with Db, sum qty with Total and check that no transaction is left open.
template <class F>
F* AddField(TQelODBCClient& ds, const char* name, int size = 0) {
    auto* f = new F(&ds);
    f->SetFieldName(name);
    if (size) f->SetSize(size);
    f->SetDataSet(&ds);
    return f;
}

// ---------------------------------------------------------------- texts

TEST(PostTexts, BaseNameGeneratesTheStatementsAndScripts) {
    TQelODBCClient ds;
    auto* id = AddField<TQelODBCIntegerField>(ds, "idGoods");
    auto* name = AddField<TQelODBCStringField>(ds, "Name", 20);
    auto* price = AddField<TQelODBCFloatField>(ds, "Price");
    ds.SetOriginalTblName("Goods");

    // Only the base name "Goods" is set; the test expects the select, resync, delete and insert
    // texts to be built from it, with "up" before it for procedures and "v" for the table written
    // to.
    EXPECT_EQ(ds.GetSQL_Select(), "{call upGoods_Get}");
    EXPECT_EQ(ds.GetSQL_Resync(), "{call upGoods_Get (?)}");
    EXPECT_EQ(ds.GetSQL_Delete(), "delete vGoods where idGoods=?");
    // The insert lists the three fields in the order they were added and re-reads the new row with
    // the key from @@identity.
    EXPECT_EQ(ds.GetSQL_Insert(),
              "insert vGoods([idGoods], [Name], [Price]) values(?,?,?)\r\nexec upGoods_Get @idGoods=@@identity");
    EXPECT_EQ(ds.SqlSettings().ResyncCommand, "exec upGoods_Get @idGoods=:idGoods");
    EXPECT_EQ(ds.SqlSettings().KeyName, "idGoods");
    EXPECT_EQ(ds.SqlSettings().TblName, "vGoods");
    EXPECT_EQ(ds.SqlSettings().DelQuestion, "Удалить запись?");

    // The key field named in the generated texts is expected to become read-only, while the other
    // fields stay editable.
    EXPECT_TRUE(id->ReadOnly());
    for (TField* f : {static_cast<TField*>(name), static_cast<TField*>(price)}) {
        SCOPED_TRACE(f->FieldName());
        IODBCField* odbc = AsODBCField(f);
        EXPECT_FALSE(f->ReadOnly());
        // For the field Name the expected script is "[Name]=:Name": the bracketed column set from
        // the parameter of the same name.
        EXPECT_EQ(odbc->GetUpdate_ValueScript(), "[" + f->FieldName() + "]=:" + f->FieldName());
        EXPECT_EQ(odbc->GetUpdate_KeyScript(), "idGoods=:idGoods");
        EXPECT_EQ(odbc->GetTableName(), "vGoods");
    }
    struct ParamCase {
        const char* name;
        TFieldType type;
        Variant value;
    };
    // The expected insert parameters: the key parameter is named "idGoods_" and starts at -1, the
    // other two start null and take the type of their field.
    const ParamCase inserts[] = {
        {"idGoods_", ftInteger, Variant::FromInt32(-1)},
        {"Name", ftString, Variant::Null()},
        {"Price", ftFloat, Variant::Null()},
    };
    ASSERT_EQ(ds.SQL_Insert_Params().Count(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(inserts[i].name);
        EXPECT_EQ(ds.SQL_Insert_Params()[i].GetName(), inserts[i].name);
        EXPECT_EQ(ds.SQL_Insert_Params()[i].DataType, inserts[i].type);
        EXPECT_EQ(ds.SQL_Insert_Params()[i].Value, inserts[i].value);
    }
    // Delete and resync each take a single null parameter named after the key field.
    for (TQelODBCParams* params : {&ds.SQL_Delete_Params(), &ds.SQL_Resync_Params()}) {
        ASSERT_EQ(params->Count(), 1);
        EXPECT_EQ((*params)[0].GetName(), "idGoods");
        EXPECT_TRUE((*params)[0].IsNull());
    }
}

// A dataset in memory with fields A, B (table T, key "id=:OLD_id"), C (table U), S1 and S2
// (the same update script of their own) and N (no script); one record, in the edit state.
struct UpdateFixture {
    // The fields are owned by ds through AddField, so the fixture keeps only the six positions
    // used by the cases, without the key field id.
    TQelODBCClient ds;
    std::vector<TField*> fields;
    UpdateFixture() {
        auto* id = AddField<TQelODBCIntegerField>(ds, "id");
        for (const char* n : {"A", "B", "C", "S1", "S2", "N"}) fields.push_back(AddField<TQelODBCIntegerField>(ds, n));
        // A and B share table T and key script, so a change to both is expected to form one
        // UPDATE; C differs only in its table.
        for (int i : {0, 1}) Script(i, "T", std::string("[") + fields[i]->FieldName() + "]=:" + fields[i]->FieldName(), "id=:OLD_id");
        Script(2, "U", "[C]=:C", "id=:OLD_id");
        // S1 and S2 have a whole update script of their own and no table, so changes to both are
        // expected to send that script once.
        for (int i : {3, 4}) AsODBCField(fields[i])->SetUpdateScript("exec recount :id");
        // The mask's %TBL%, %VAL% and %KEY% take a field's table, its value scripts joined by ", "
        // and its key script, as the expected pieces below show.
        ds.SqlSettings().Update_mask = "UPDATE %TBL% SET %VAL% WHERE %KEY%";
        ds.Open();
        ds.AddRecord();
        // The key id is written straight into the buffer of record 0, so it is 7 before Edit takes
        // the before-image.
        ds.SetFieldValueInBuffer(id, 0, Variant::FromInt32(7));
        ds.First();
        ds.Edit();
    }
    void Script(int i, const char* table, const std::string& value, const char* key) {
        IODBCField* odbc = AsODBCField(fields[static_cast<std::size_t>(i)]);
        odbc->SetTableName(table);
        odbc->SetUpdate_ValueScript(value);
        odbc->SetUpdate_KeyScript(key);
    }
};

TEST(PostTexts, UpdateCommandGroupsChangedFieldsByTableAndKey) {
    struct Case {
        const char* name;
        // The test sets each listed field to its position plus one, for example B at position 1
        // gets 2, so the value differs from the null it held.
        std::vector<int> changed;  // positions in A, B, C, S1, S2, N
        const char* resync;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"nothing with a script", {5}, "", {}},
        {"one field", {1}, "", {"UPDATE T SET [B]=:B WHERE id=:OLD_id"}},
        {"two of one table", {1, 0}, "", {"UPDATE T SET [A]=:A, [B]=:B WHERE id=:OLD_id"}},
        {"two tables", {2, 0},
         "",
         {"UPDATE T SET [A]=:A WHERE id=:OLD_id", "UPDATE U SET [C]=:C WHERE id=:OLD_id"}},
        {"one script for two fields", {3, 4}, "", {"exec recount :id"}},
        {"scripts sort before tables, resync last",
         {0, 3},
         "select * from T where id=:id",
         {"UPDATE T SET [A]=:A WHERE id=:OLD_id", "exec recount :id", "select * from T where id=:id"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateFixture f;
        f.ds.SqlSettings().ResyncCommand = c.resync;
        for (int i : c.changed) f.fields[static_cast<std::size_t>(i)]->SetAsInteger(i + 1);
        // UpdatePieces reads the active buffer, so the changes made through the fields in the edit
        // state are what it groups.
        EXPECT_EQ(f.ds.UpdatePieces(f.ds.ActiveBuffer()), c.pieces);
    }
}

TEST(PostTexts, ParameterMarkersBecomeQuestionMarks) {
    UpdateFixture f;
    f.fields[0]->SetAsInteger(5);
    struct Case {
        const char* text;
        const char* sql;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"update T set [A]=:A where id=:OLD_id", "update T set [A]=? where id=?", {"A", "OLD_id"}},
        {"select x::int, ':A' from T where id=:Id;", "select x::int, ':A' from T where id=?;", {"Id"}},
        {"a = :", "a = :", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TQelODBCQuery q;
        EXPECT_EQ(f.ds.PrepareParams(c.text, q), c.sql);
        std::vector<std::string> names;
        for (int i = 0; i < q.Parameters().Count(); ++i) names.push_back(q.Parameters()[i].GetName());
        EXPECT_EQ(names, c.names);
    }
    // "OLD_" takes the before-image of the buffer being posted, other names its current value.
    TQelODBCQuery q;
    // The lower-case prefix "old_" is accepted, since unknown names are refused below and this one
    // is not.
    f.ds.PrepareParams("x=:A and y=:old_A", q);
    // SetParamValue reads from the post buffer, so it is set to the active buffer for the two
    // calls and cleared afterwards.
    f.ds.SetPostBuffer(f.ds.ActiveBuffer());
    f.ds.SetParamValue(q.Parameters()[0]);
    f.ds.SetParamValue(q.Parameters()[1]);
    f.ds.SetPostBuffer(nullptr);
    EXPECT_EQ(q.Parameters()[0].Value, Variant::FromInt32(5));
    // A was never set before Edit, so its before-image is null while its current value is the 5
    // set above.
    EXPECT_TRUE(q.Parameters()[1].IsNull());

    try {
        f.ds.PrepareParams("update T set A=:Missing", q);
        FAIL() << "an unknown name was accepted";
    } catch (const Exception& e) {
        // The message joins the "UPDATE:" prefix, the unknown name and, after a carriage return,
        // the whole text being prepared.
        EXPECT_STREQ(e.what(), "UPDATE:Поле \"Missing\" не найдено:\rupdate T set A=:Missing");
    }
    // With a handler for parameter values the name is the handler's to fill.
    f.ds.OnGetParamValue = [](TQelODBCClient&, int, TQelODBCParam& p) { p.Value = Variant::FromInt32(1); };
    // The same unknown name now passes, and the marker still becomes "?".
    EXPECT_EQ(f.ds.PrepareParams("update T set A=:Missing", q), "update T set A=?");
}

// ---------------------------------------------------------------- in memory

TEST(PostMemory, ChangesKeptInMemoryWithoutDoPostToDB) {
    TQelODBCClient ds;
    auto* id = AddField<TQelODBCIntegerField>(ds, "ID");
    auto* name = AddField<TQelODBCStringField>(ds, "NAME", 10);
    // With posting to the database off, Post only marks the record's status in memory.
    ds.SetDoPostToDB(false);
    ds.Open();
    for (int i = 0; i < 2; ++i) {
        ds.AddRecord();
        // The records are loaded straight into the buffer with ids 1 and 2, so they start with no
        // change status.
        ds.SetFieldValueInBuffer(id, i, Variant::FromInt32(i + 1));
    }
    ds.First();
    ds.Edit();
    name->SetAsString("b");
    ds.Post();
    EXPECT_EQ(ds.GetMemoryRecord(0)->UpdateStatus, mrsModified);
    ds.Append();
    id->SetAsInteger(3);
    ds.Post();
    // Append adds at index 2, after the two loaded records, and the record is marked inserted
    // rather than modified.
    EXPECT_EQ(ds.GetMemoryRecord(2)->UpdateStatus, mrsInserted);
    EXPECT_EQ(ds.ChangedRecords().size(), 2u);

    // After Post the cursor stays on the appended record, so this Delete removes it: inserted and
    // never written, it leaves no trace and the count of changes drops from 2 to 1.
    ds.Delete();  // the inserted record: gone
    EXPECT_EQ(ds.RealRecordCount(), 2);
    EXPECT_EQ(ds.ChangedRecords().size(), 1u);
    ds.First();
    ds.Next();
    // The record with id 2 was loaded, so it is kept with the deleted status; RealRecordCount
    // still counts it.
    ds.Delete();  // a loaded one: stays, hidden
    EXPECT_EQ(ds.RealRecordCount(), 2);
    EXPECT_EQ(ds.GetMemoryRecord(1)->UpdateStatus, mrsDeleted);
    EXPECT_EQ(ds.RecordCount(), 2);
    ds.First();
    // MoveBy returns how many records it moved; the deleted record is skipped, so from the first
    // record none is reachable and it returns 0.
    EXPECT_EQ(ds.MoveBy(5), 0);  // only the first record is shown

    // Switching posting back on drops the kept changes and resets each record's status.
    ds.SetDoPostToDB(true);
    EXPECT_TRUE(ds.ChangedRecords().empty());
    EXPECT_EQ(ds.GetMemoryRecord(0)->UpdateStatus, mrsNone);
}

TEST(PostMemory, AutomaticIncrementsFollowTheSignAndStartOverOnClose) {
    for (auto sign : {TQelODBCClient::snPlus, TQelODBCClient::snMinus}) {
        TQelODBCClient ds;
        // QelODBCFieldClass gives the field maker for a field type; here it makes the automatic
        // increment field.
        TField* inc = QelODBCFieldClass(ftAutoInc)(&ds);
        inc->SetFieldName("N");
        inc->SetDataSet(&ds);
        // Small and plain integers count along when marked so, and only then.
        TField* small = AddField<TQelODBCSmallintField>(ds, "S");
        small->SetAutoGenerateValue(TField::arAutoInc);
        TField* plain = AddField<TQelODBCIntegerField>(ds, "I");
        plain->SetAutoGenerateValue(TField::arDefault);
        ds.SqlSettings().AutoIncSign = sign;
        ds.Open();
        std::vector<int> got;
        for (int i = 0; i < 2; ++i) {
            // Append then Post with no value set: the increment fills N itself, and S is expected
            // to take the same number.
            ds.Append();
            ds.Post();
            got.push_back(inc->AsInteger());
            EXPECT_EQ(small->AsInteger(), inc->AsInteger());
            EXPECT_TRUE(plain->IsNull());
        }
        const int s = sign == TQelODBCClient::snMinus ? -1 : 1;
        // With snPlus the values are 1 then 2; with snMinus they are -1 then -2.
        EXPECT_EQ(got, (std::vector<int>{s * 1, s * 2}));
        ds.Close();
        // Close resets the next value to 1 for either sign, so a reopened dataset counts from the
        // start again.
        EXPECT_EQ(ds.NextAutoIncValue(), 1);
    }
}

TEST(PostMemory, ActiveGivenWhileSettingUpOpensWhenDone) {
    TQelODBCClient ds;
    AddField<TQelODBCIntegerField>(ds, "ID");
    // Between BeginLoading and Loaded the dataset only records settings, as while it is being read
    // from a stored form.
    ds.BeginLoading();
    ds.SetOriginalTblName("Goods");  // only stored while setting up
    // Open here only stores the wish to be active: the test expects Active to stay false and
    // StoredActive to be true.
    ds.Open();
    EXPECT_FALSE(ds.Active());
    EXPECT_TRUE(ds.StoredActive());
    // The select text is still empty because the base name has not been applied yet.
    EXPECT_TRUE(ds.GetSQL_Select().empty());
    // Loaded applies the stored settings and opens the dataset.
    ds.Loaded();
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.OriginalTblName(), "Goods");
}

// ---------------------------------------------------------------- on a real database

std::string Unique(const char* base) { return std::string(base) + "_" + std::to_string(getpid()); }

// A table of goods (id, name, qty with a check qty >= 0) and a dataset over it whose writes
// are in the server's own dialect: the plain update template with the row count checked.
struct DbFixture {
    // db comes before connStr in the class, so it exists when ConnStrFor uses it in the
    // initialiser list.
    test::TempSqliteDb db;
    std::string connStr;
    std::string table;
    // connection is declared before owner, so owner and the datasets it holds are destroyed first,
    // while the connection they use still exists.
    std::unique_ptr<TQelODBCConnection> connection;
    TComponent owner;
    // The main dataset, owned by owner and made by MakeDataSet; it is not deleted by hand.
    TQelODBCClient* ds = nullptr;

    // Declared last yet read by MakeDataSet in the constructor body, by which time every member
    // has been initialised.
    bool postgres;
    DbFixture(const test::DriverCase& d, const char* base)
        : connStr(test::ConnStrFor(d, db)), table(Unique(base)), postgres(d.postgres) {
        connection = test::Connect(connStr);
        test::Exec(*connection, "drop table if exists " + table);
        test::Exec(*connection, "create table " + table +
                                    " (id integer primary key, name varchar(20), qty integer check (qty >= 0))");
        test::Exec(*connection, "insert into " + table + " values (1, 'один', 5)");
        test::Exec(*connection, "insert into " + table + " values (2, 'два', 7)");
        // The key script "id=:OLD_id" finds the row by the key value it had before the edit.
        ds = MakeDataSet(*connection, "id=:OLD_id");
    }
    ~DbFixture() {
        // Errors from dropping the table are swallowed, since a destructor must not throw.
        try {
            test::Exec(*connection, "drop table " + table);
        } catch (...) {
            // the table goes with the SQLite file anyway; a PostgreSQL leftover is harmless
        }
    }
    // Further datasets, for example one per connection, can be made over the same table with a
    // different key script.
    TQelODBCClient* MakeDataSet(TQelODBCConnection& c, const std::string& key) {
        auto* d = new TQelODBCClient(&owner);
        d->SetConnection(&c);
        d->SetSQL_Select("select id, name, qty from " + table + " order by id");
        for (const char* n : {"name", "qty"}) {
            // FieldByName is called before Open, so the fields must already exist once the select
            // text is set.
            IODBCField* odbc = AsODBCField(d->FieldByName(n));
            odbc->SetTableName(table);
            // Each of name and qty gets an update script of its own, for example "qty=:qty", in
            // the same table and with the same key script.
            odbc->SetUpdate_ValueScript(std::string(n) + "=:" + n);
            odbc->SetUpdate_KeyScript(key);
        }
        d->SqlSettings().Update_mask = kUpdateMaskPlain;
        // With the row count checked, an update that matches no row is refused; PostConcurrent
        // relies on this.
        d->SqlSettings().Update_CheckRowCount = true;
        d->SqlSettings().KeyName = "id";
        // The SQLite driver runs an insert that returns its row, but cannot fetch that row.
        d->SqlSettings().SQL_Insert_WithResync = postgres;
        // The three "?" markers give three insert parameters, named below in the order of the
        // columns.
        d->SetSQL_Insert("insert into " + table + " (id, name, qty) values (?, ?, ?)" +
                         (postgres ? " returning id, name, qty" : ""));
        const char* names[] = {"id", "name", "qty"};
        for (int i = 0; i < 3; ++i) d->SQL_Insert_Params()[i].SetName(names[i]);
        d->SetSQL_Delete("delete from " + table + " where id = ?");
        d->SQL_Delete_Params()[0].SetName("id");
        // Marks qty for totals, so GetTotal sums it over the records: 5 + 7 = 12 right after
        // opening.
        static_cast<TQelODBCIntegerField*>(d->FieldByName("qty"))->Setcalc_total(true);
        d->Open();
        return d;
    }
    std::string Db(const std::string& what) {
        // Reads the table through the fixture's own connection, sorted by id, so the result shows
        // what was committed, separate from what the dataset holds.
        auto q = test::OpenQuery(*connection, "select " + what + " from " + table + " order by id");
        std::string out;
        // Values are joined with ";", for example "один;два" for the name column.
        for (int r = 0; r < q->RowCount(); ++r) out += (r ? ";" : "") + test::SlotText(*q, r, *q->GetField(0));
        return out;
    }
    Variant Total() {
        Variant v;
        // GetTotal fills v through its argument; after Close the test expects a null result.
        ds->GetTotal(ds->FieldByName("qty"), v);
        return v;
    }
};

class PostOnDriver : public ::testing::TestWithParam<test::DriverCase> {};

TEST_P(PostOnDriver, EditInsertAndDeleteReachTheDatabase) {
    KUBRIX_REQUIRE_PG(GetParam().postgres);
    DbFixture f(GetParam(), "post_cycle");
    TQelODBCClient& ds = *f.ds;
    ds.First();
    ds.Edit();
    ds.FieldByName("name")->SetAsString("первый");
    ds.FieldByName("qty")->SetAsInteger(6);
    // The edit changes qty from 5 to 6, so the total goes from 12 to 13.
    ds.Post();
    EXPECT_EQ(f.Db("name"), "первый;два");
    EXPECT_EQ(f.Db("qty"), "6;7");
    EXPECT_EQ(ds.GetMemoryRecord(0)->OldData(), nullptr);  // written: no before-image left
    EXPECT_EQ(f.Total(), Variant::FromInt32(13));
    EXPECT_FALSE(f.connection->InTransaction());

    ds.Append();
    ds.FieldByName("id")->SetAsInteger(3);
    ds.FieldByName("name")->SetAsString("три");
    ds.FieldByName("qty")->SetAsInteger(1);
    // The insert adds qty 1: 13 + 1 = 14.
    ds.Post();
    EXPECT_EQ(f.Db("name"), "первый;два;три");
    EXPECT_EQ(ds.RealRecordCount(), 3);
    EXPECT_EQ(f.Total(), Variant::FromInt32(14));

    ds.First();
    // Deleting the first record removes its qty 6: 14 - 6 = 8.
    ds.Delete();
    EXPECT_EQ(f.Db("name"), "два;три");
    EXPECT_EQ(ds.RealRecordCount(), 2);
    EXPECT_EQ(f.Total(), Variant::FromInt32(8));

    // An edit that changed no field with a script sends nothing: the record alone holds it.
    ds.Edit();
    // id has no update script, so no statement is sent: the database keeps 2 while the record in
    // memory holds 20.
    ds.FieldByName("id")->SetAsInteger(20);
    ds.Post();
    EXPECT_EQ(f.Db("id"), "2;3");
    EXPECT_EQ(ds.FieldByName("id")->AsInteger(), 20);
    ds.Close();
    EXPECT_TRUE(f.Total().IsNull());
}

TEST_P(PostOnDriver, RefusedPostLeavesEverythingAsItWas) {
    KUBRIX_REQUIRE_PG(GetParam().postgres);
    DbFixture f(GetParam(), "post_refused");
    TQelODBCClient& ds = *f.ds;
    // An index on qty, so the test can check that a refused post leaves the index pointing at the
    // old value.
    TQelODBCClientIndex byQty;
    byQty.SetFieldName("qty");
    byQty.SetData(&ds);
    ds.First();
    ds.Edit();
    // The table's check on qty >= 0 makes the server refuse -1, and the error text is expected to
    // name the column.
    ds.FieldByName("qty")->SetAsInteger(-1);  // breaks the check
    ds.FieldByName("name")->SetAsString("нет");
    try {
        ds.Post();
        FAIL() << "the database accepted a refused value";
    } catch (const EQelODBCDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("qty"), std::string::npos) << e.what();
    }
    // The refused post keeps the edit state and the typed values, while the buffer, before-image,
    // index, total and old value stay as they were before.
    EXPECT_EQ(ds.State(), dsEdit);  // the user may correct and post again, or cancel
    EXPECT_FALSE(f.connection->InTransaction());
    EXPECT_EQ(f.Db("name"), "один;два");
    Variant v;
    ds.GetFieldValueFromBuffer(ds.FieldByName("qty"), 0, v);
    EXPECT_EQ(v, Variant::FromInt32(5));
    EXPECT_EQ(ds.GetMemoryRecord(0)->OldData(), nullptr);
    EXPECT_EQ(byQty.FindRecordByValue(Variant::FromInt32(5)), 0);
    EXPECT_EQ(f.Total(), Variant::FromInt32(12));
    EXPECT_EQ(ds.FieldByName("qty")->OldValue(), Variant::FromInt32(5));

    // Correcting qty to 4 posts: the total becomes 4 + 7 = 11.
    ds.FieldByName("qty")->SetAsInteger(4);
    ds.Post();
    EXPECT_EQ(f.Db("qty"), "4;7");
    EXPECT_EQ(byQty.FindRecordByValue(Variant::FromInt32(4)), 0);
    EXPECT_EQ(f.Total(), Variant::FromInt32(11));

    // A refused insert adds nothing.
    ds.Append();
    // Id 1 is already a primary key in the table, so the server refuses the insert; Cancel then
    // drops the new record.
    ds.FieldByName("id")->SetAsInteger(1);  // key taken
    EXPECT_THROW(ds.Post(), EQelODBCDatabaseError);
    ds.Cancel();
    EXPECT_EQ(ds.RealRecordCount(), 2);
    EXPECT_FALSE(f.connection->InTransaction());
}

TEST_P(PostOnDriver, InsertWithoutAKeyValueIsRolledBack) {
    KUBRIX_REQUIRE_PG(GetParam().postgres);
    DbFixture f(GetParam(), "post_nokey");
    TQelODBCClient& ds = *f.ds;
    // The row is inserted, but the key stays unknown: the statement returns none (PostgreSQL),
    // or the server made one up that nobody read back (SQLite).
    ds.SetSQL_Insert("insert into " + f.table + " (id, name) values (?, ?)" +
                     (f.postgres ? " returning null as id, name, qty" : ""));
    ds.SQL_Insert_Params()[0].SetName("id");
    ds.SQL_Insert_Params()[1].SetName("name");
    ds.Append();
    if (f.postgres) ds.FieldByName("id")->SetAsInteger(9);
    try {
        ds.Post();
        FAIL() << "a missing key was accepted";
    } catch (const Exception& e) {
        // Whichever driver runs, the post fails with the missing-key message and the inserted row
        // is rolled back, leaving ids 1 and 2.
        EXPECT_STREQ(e.what(), "Не определено значение ключевого поля");
    }
    EXPECT_EQ(f.Db("id"), "1;2");
    EXPECT_FALSE(f.connection->InTransaction());
}

TEST_P(PostOnDriver, ResyncOnFirstAccessAndInitRecord) {
    KUBRIX_REQUIRE_PG(GetParam().postgres);
    DbFixture f(GetParam(), "post_resync");
    TQelODBCClient& ds = *f.ds;
    ds.Close();
    ds.SetSQL_Resync("select id, name, qty from " + f.table + " where id = ?");
    ds.SQL_Resync_Params()[0].SetName("id");
    // With this setting each record is re-read through the resync text when it is first reached
    // rather than when rows are loaded.
    ds.SqlSettings().DoResyncRecordOnFirstAccess = true;
    int afterLoad = 0;
    std::vector<int> inits;
    ds.AfterDataLoad = [&](TQelODBCClient&) { ++afterLoad; };
    ds.OnInitRecord = [&](TQelODBCClient&, int index) { inits.push_back(index); };
    ds.Open();
    // The test expects AfterDataLoad not to be called in this mode, and OnInitRecord only for
    // record 0, the one the cursor shows.
    EXPECT_EQ(afterLoad, 0);
    EXPECT_EQ(inits, std::vector<int>{0});  // the cursor's first record: re-read as it is shown
    EXPECT_FALSE(ds.GetMemoryRecord(1)->Loaded);
    // ColumnMap lists the result column of each field, here the three columns of the select in
    // order.
    EXPECT_EQ(ds.ColumnMap(), (std::vector<int>{0, 1, 2}));
    test::Exec(*f.connection, "update " + f.table + " set name = 'ДВА' where id = 2");
    Variant v;
    // Reading record 1 for the first time re-reads its row, so it brings the name changed in the
    // table after opening.
    ds.GetFieldValueFromBuffer(ds.FieldByName("name"), 1, v);
    EXPECT_EQ(v, Variant::FromAnsi("ДВА"));
    EXPECT_TRUE(ds.GetMemoryRecord(1)->Loaded);
    EXPECT_EQ(inits, (std::vector<int>{0, 1}));
    // A re-read that finds no row leaves the record as it is.
    test::Exec(*f.connection, "delete from " + f.table + " where id = 2");
    // The row with id 2 is gone, so ResyncData finds nothing and the old value stays in the
    // record.
    ds.ResyncData(1);
    ds.GetFieldValueFromBuffer(ds.FieldByName("name"), 1, v);
    EXPECT_EQ(v, Variant::FromAnsi("ДВА"));
    ds.Close();
    // Close clears the column map.
    EXPECT_TRUE(ds.ColumnMap().empty());

    // Without AfterDataLoad every record is initialised once the rows are in.
    ds.AfterDataLoad = nullptr;
    ds.SqlSettings().DoResyncRecordOnFirstAccess = false;
    inits.clear();
    ds.Open();
    // Only the row with id 1 is left in the table, so "every record" here is just index 0.
    EXPECT_EQ(inits, (std::vector<int>{0}));
}

// Records re-read on first access: the totals sum what the records hold and follow each
// re-read by its difference; they never re-read a record themselves.
TEST_P(PostOnDriver, TotalsOfRecordsReadOnFirstAccessFollowEachReRead) {
    KUBRIX_REQUIRE_PG(GetParam().postgres);
    DbFixture f(GetParam(), "post_resync_totals");
    TQelODBCClient& ds = *f.ds;
    ds.Close();
    ds.SetSQL_Resync("select id, name, qty from " + f.table + " where id = ?");
    ds.SQL_Resync_Params()[0].SetName("id");
    ds.SqlSettings().DoResyncRecordOnFirstAccess = true;
    ds.Open();
    EXPECT_TRUE(ds.GetMemoryRecord(0)->Loaded);  // shown by the cursor
    EXPECT_FALSE(ds.GetMemoryRecord(1)->Loaded);
    // Record 1 holds 7 from the first load even though it is not marked loaded, so 5 + 7 = 12.
    EXPECT_EQ(f.Total(), Variant::FromInt32(12));
    test::Exec(*f.connection, "update " + f.table + " set qty = 70 where id = 2");
    // CalcTotals only sums what the records hold: it does not re-read record 1, which stays not
    // loaded, and the total stays 12.
    ds.CalcTotals();
    EXPECT_FALSE(ds.GetMemoryRecord(1)->Loaded);
    EXPECT_EQ(f.Total(), Variant::FromInt32(12));
    Variant v;
    // This read re-reads record 1 and brings 70, and the total follows by the difference: 12 - 7 +
    // 70 = 75.
    ds.GetFieldValueFromBuffer(ds.FieldByName("qty"), 1, v);
    EXPECT_EQ(v, Variant::FromInt32(70));
    EXPECT_EQ(f.Total(), Variant::FromInt32(75));
    // Summing again gives the same 75, so the difference applied on the re-read matches a fresh
    // sum.
    ds.CalcTotals();
    EXPECT_EQ(f.Total(), Variant::FromInt32(75));
}

// Whatever refuses a new record refuses it before it is written: a unique index that meets
// the automatic increment, and a view's unique index or tree.
TEST_P(PostOnDriver, InsertRefusedByAnIndexOrATreeWritesNothing) {
    KUBRIX_REQUIRE_PG(GetParam().postgres);
    struct Case {
        const char* name;
        bool view;
        const char* indexOn;  // a unique index of the dataset, or of the view
        bool tree;            // a tree over the view: id, its parent's id in qty
        int qty;              // 0: an automatic increment that meets the record holding 7
        const char* message;
    };
    const Case cases[] = {
        {"unique automatic increment", false, "qty", false, 0, "Запись с заданным ключевым полем уже есть"},
        {"a view's unique index", true, "name", false, 1, "Запись с заданным ключевым полем уже есть"},
        {"a view's tree", true, nullptr, true, 9, "Не найдена строка с идентификатором 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DbFixture f(GetParam(), "post_refused_early");
        TQelODBCClient& ds = *f.ds;
        TQelODBCClient* view = nullptr;
        if (c.view) {
            view = new TQelODBCClient(&f.owner);
            // The view shares the records of ds, so a record appended to ds is checked by the
            // view's index or tree as well.
            view->SetDataFrom(&ds);
            view->Open();
        }
        TQelODBCClient* indexed = view ? view : &ds;
        TQelODBCClientIndex unique, byId;
        TQelODBCClientTree2 tree;
        if (c.indexOn) {
            unique.SetUnique(true);
            unique.SetData(indexed);
            unique.SetFieldName(c.indexOn);
        }
        if (c.tree) {
            byId.SetData(view);
            byId.SetFieldName("id");
            tree.KeyField = view->FieldByName("id");
            // The tree reads a record's parent id from qty, so the new record's qty of 9 names a
            // parent id that no record holds.
            tree.idParentField = view->FieldByName("qty");
            tree.OrderField = view->FieldByName("id");
            tree.KeyIndex = &byId;
            tree.SetDataSet(view);
        }
        if (c.qty == 0) {
            ds.FieldByName("qty")->SetAutoGenerateValue(TField::arAutoInc);
            // The automatic increment gives qty 7, which the record with id 2 already holds, so
            // the unique index on qty refuses the new record.
            ds.SetNextAutoIncValue(7);
        }
        ds.Append();
        ds.FieldByName("id")->SetAsInteger(3);
        // "два" is already the name of the record with id 2, which the view's unique index on name
        // refuses.
        ds.FieldByName("name")->SetAsString("два");
        if (c.qty) ds.FieldByName("qty")->SetAsInteger(c.qty);
        try {
            ds.Post();
            ADD_FAILURE() << "posted";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // Refused before the write: the dataset stays in the insert state, the table still has ids
        // 1 and 2 and no record was added to ds or the view.
        EXPECT_EQ(ds.State(), dsInsert);
        EXPECT_EQ(f.Db("id"), "1;2");
        EXPECT_FALSE(f.connection->InTransaction());
        EXPECT_EQ(ds.RealRecordCount(), 2);
        if (view) {
            EXPECT_EQ(view->RealRecordCount(), 2);
        }
        ds.Cancel();
        if (c.tree) tree.SetDataSet(nullptr);
    }
}

// A step that fails once the new row is committed leaves the record in memory and the dataset
// out of the insert state, so that posting again writes nothing twice; the error is reported.
TEST_P(PostOnDriver, FailureAfterTheWriteStillCompletesThePost) {
    KUBRIX_REQUIRE_PG(GetParam().postgres);
    struct Case {
        const char* name;
        std::function<void(TQelODBCClient&)> setup;
        const char* message;  // nullptr: nothing fails
    };
    // Returns a handler that ignores its arguments and throws the given text, so it fits any of
    // the handler types set below.
    const auto fail = [](const char* text) { return [text](auto&&...) { throw Exception(text); }; };
    const Case cases[] = {
        {"a filter text not applied yet",
         [](TQelODBCClient& ds) {
             ds.SetFilterText("qty > 0");
             ds.SetFiltered(true);
             ds.SetFiltered(false);
             // An unfinished filter text set while the filter is off is not parsed on Post, so
             // this case expects no error.
             ds.SetFilterText("qty >");  // kept until the filter is switched on again
         },
         nullptr},
        {"the filter's handler",
         [&](TQelODBCClient& ds) {
             ds.SetFilterText("qty > 0");
             ds.SetFiltered(true);
             // The filter is on, so its handler runs for the new record after the write and
             // throws.
             ds.SetOnFilterRecord(fail("фильтр"));
         },
         "фильтр"},
        {"AfterInsertToDB", [&](TQelODBCClient& ds) { ds.AfterInsertToDB = fail("после вставки"); }, "после вставки"},
        {"OnInitRecord", [&](TQelODBCClient& ds) { ds.OnInitRecord = fail("инициализация"); }, "инициализация"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DbFixture f(GetParam(), "post_after_write");
        TQelODBCClient& ds = *f.ds;
        c.setup(ds);
        ds.Append();
        ds.FieldByName("id")->SetAsInteger(3);
        ds.FieldByName("name")->SetAsString("три");
        ds.FieldByName("qty")->SetAsInteger(1);
        // Whether a handler throws or not, the post is expected to end the same way: browse state,
        // row 3 in the table and in memory, total 5 + 7 + 1 = 13.
        if (c.message) {
            try {
                ds.Post();
                ADD_FAILURE() << "no error";
            } catch (const Exception& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
        } else {
            ds.Post();
        }
        EXPECT_EQ(ds.State(), dsBrowse);
        EXPECT_EQ(f.Db("id"), "1;2;3");
        ASSERT_EQ(ds.RealRecordCount(), 3);
        Variant v;
        ds.GetFieldValueFromBuffer(ds.FieldByName("id"), 2, v);
        EXPECT_EQ(v, Variant::FromInt32(3));
        EXPECT_EQ(f.Total(), Variant::FromInt32(13));
        // The record is already written and out of the insert state, so this Post sends nothing
        // and the table still has three rows.
        ds.Post();  // nothing left to post
        EXPECT_EQ(f.Db("id"), "1;2;3");
        EXPECT_EQ(ds.RealRecordCount(), 3);
    }

    // The same holds for an edit.
    DbFixture f(GetParam(), "post_after_update");
    TQelODBCClient& ds = *f.ds;
    ds.OnInitRecord = fail("инициализация");
    ds.First();
    ds.Edit();
    ds.FieldByName("qty")->SetAsInteger(50);
    // The update with qty 50 is committed before OnInitRecord throws, so the record keeps 50 and
    // the total is 50 + 7 = 57.
    EXPECT_THROW(ds.Post(), Exception);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(f.Db("qty"), "50;7");
    Variant v;
    ds.GetFieldValueFromBuffer(ds.FieldByName("qty"), 0, v);
    EXPECT_EQ(v, Variant::FromInt32(50));
    EXPECT_EQ(f.Total(), Variant::FromInt32(57));
}

TEST_P(PostOnDriver, SelectParametersTakeTheirValuesByName) {
    KUBRIX_REQUIRE_PG(GetParam().postgres);
    DbFixture f(GetParam(), "post_params");
    TQelODBCClient master;
    AddField<TQelODBCIntegerField>(master, "minqty");
    master.Open();
    master.AddRecord();
    // The master holds minqty 6, which becomes the select parameter's value by name.
    master.SetFieldValueInBuffer(master.FieldByName("minqty"), 0, Variant::FromInt32(6));
    master.First();

    TQelODBCClient& ds = *f.ds;
    ds.Close();
    // The select text is replaced after the fields were made; the test turns this setting off
    // before setting the new text.
    ds.SqlSettings().SQL_Select_InitFields = false;
    ds.SetSQL_Select("select id, name, qty from " + f.table + " where qty >= ? order by id");
    // Naming the parameter "minqty" ties it to the master's field of that name.
    ds.SQL_Select_Params()[0].SetName("minqty");
    EXPECT_EQ(ds.SQL_Select_Params()[0].DataType, ftInteger);
    ds.AssignSelectParamsFrom(master);
    ds.Open();
    // Only the row with qty 7 meets qty >= 6, so one record is loaded.
    EXPECT_EQ(ds.RealRecordCount(), 1);

    ds.Close();
    // The handler is expected to win over the value taken from the master: with 0 both rows, qty 5
    // and 7, are loaded.
    ds.OnGetParamValue = [](TQelODBCClient&, int, TQelODBCParam& p) {
        if (p.GetName() == "minqty") p.Value = Variant::FromInt32(0);
    };
    ds.Open();
    EXPECT_EQ(ds.RealRecordCount(), 2);

    ds.Close();
    ds.OnGetParamValue = nullptr;
    ds.SQL_Select_Params()[0].SetName("nothing");
    try {
        ds.AssignSelectParamsFrom(master);
        FAIL() << "a parameter that names nothing was accepted";
    } catch (const Exception& e) {
        // The message is checked only for its start, the same "UPDATE:" field-not-found prefix
        // that PrepareParams uses.
        EXPECT_EQ(std::string(e.what()).rfind("UPDATE:Поле \"nothing\" не найдено:\r", 0), 0u) << e.what();
    }
}

// Each test of PostOnDriver runs once for each driver case in test::kDrivers, named by
// test::DriverName.
INSTANTIATE_TEST_SUITE_P(Drivers, PostOnDriver, ::testing::ValuesIn(test::kDrivers), test::DriverName);

// Two users load the same row; the second one's edit, posted after the first one's, is refused
// and changes nothing, so that it can be cancelled, refreshed and made again.
TEST(PostConcurrent, SecondEditOfAChangedRowIsRefused) {
    KUBRIX_REQUIRE_PG(true);
    // These tests write PostgreSQL syntax, such as RETURNING and "::" casts, so they use the
    // driver case at index 1.
    DbFixture f(test::kDrivers[1], "post_concurrent");
    auto second = test::Connect(f.connStr);
    // Both datasets find the row by its key and its name before the edit, so an update finds no
    // row if the name was changed since loading.
    const std::string key = "id=:OLD_id and name=:OLD_name";
    TQelODBCClient* one = f.MakeDataSet(*f.connection, key);
    // The second dataset works through a connection of its own, as a second user would.
    TQelODBCClient* two = f.MakeDataSet(*second, key);
    for (TQelODBCClient* ds : {one, two}) {
        ds->First();
        ds->Edit();
    }
    one->FieldByName("name")->SetAsString("первый");
    one->Post();
    two->FieldByName("name")->SetAsString("второй");
    try {
        two->Post();
        FAIL() << "the second edit overwrote the first";
    } catch (const Exception& e) {
        // The update matched no row, and with the row count checked the post fails with the
        // message for a row changed by another user.
        EXPECT_STREQ(e.what(), kMsgChangedByAnotherUser);
    }
    EXPECT_EQ(f.Db("name"), "первый;два");
    EXPECT_FALSE(second->InTransaction());
    Variant v;
    two->GetFieldValueFromBuffer(two->FieldByName("name"), 0, v);
    // The buffer still holds the loaded name while the field shows the one typed, so the user can
    // correct it or cancel.
    EXPECT_EQ(v, Variant::FromAnsi("один"));
    EXPECT_EQ(two->FieldByName("name")->AsString(), "второй");

    two->Cancel();
    two->Close();
    // Reopening loads the first user's name, so the key script matches again and the edit is
    // accepted.
    two->Open();
    two->Edit();
    two->FieldByName("name")->SetAsString("второй");
    two->Post();
    EXPECT_EQ(f.Db("name"), "второй;два");
}

// The row a write returns is checked before the commit: a key it brings that a unique index
// already holds rolls the write back, and the user's values stay for a correction.
TEST(PostConcurrent, ReturnedRowRefusedByAUniqueIndexRollsTheWriteBack) {
    KUBRIX_REQUIRE_PG(true);
    DbFixture f(test::kDrivers[1], "post_returned");
    TQelODBCClient& ds = *f.ds;
    TQelODBCClientIndex byName;
    byName.SetUnique(true);
    byName.SetData(&ds);
    byName.SetFieldName("name");
    // The returned row brings the name "один", which the unique index on name already holds for
    // record 0.
    ds.SetSQL_Insert("insert into " + f.table + " (id, name, qty) values (?, ?, ?) returning id, 'один'::varchar(20) as name, qty");
    const char* names[] = {"id", "name", "qty"};
    for (int i = 0; i < 3; ++i) ds.SQL_Insert_Params()[i].SetName(names[i]);
    ds.Append();
    ds.FieldByName("id")->SetAsInteger(3);
    ds.FieldByName("name")->SetAsString("три");
    try {
        ds.Post();
        ADD_FAILURE() << "posted";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Запись с заданным ключевым полем уже есть");
    }
    // The write is rolled back before the commit: the dataset stays in the insert state with the
    // typed name and the table keeps ids 1 and 2.
    EXPECT_EQ(ds.State(), dsInsert);
    EXPECT_EQ(ds.FieldByName("name")->AsString(), "три");
    EXPECT_EQ(f.Db("id"), "1;2");
    EXPECT_EQ(ds.RealRecordCount(), 2);
    EXPECT_FALSE(f.connection->InTransaction());
    ds.Cancel();

    // This update returns a name that record 1 already holds, so the unique index refuses it
    // whether or not the row count is checked.
    ds.SqlSettings().UpdateCommand = "update " + f.table + " set name = :name where id = :OLD_id returning id, 'два'::varchar(20) as name, qty";
    for (bool checked : {false, true}) {
        SCOPED_TRACE(checked);
        ds.SqlSettings().Update_CheckRowCount = checked;
        ds.First();
        ds.Edit();
        ds.FieldByName("name")->SetAsString("новое");
        EXPECT_THROW(ds.Post(), Exception);
        EXPECT_EQ(ds.State(), dsEdit);
        EXPECT_EQ(f.Db("name"), "один;два");
        EXPECT_FALSE(f.connection->InTransaction());
        // The refused edit leaves the index where it was: "один" is still found at record 0.
        EXPECT_EQ(byName.FindRecordByValue(Variant::FromAnsi("один")), 0);
        ds.Cancel();
    }
}

// Resync and update commands in the server's own dialect: the updated row comes back.
TEST(PostConcurrent, UpdateCommandReturnsTheRowOnPostgreSQL) {
    KUBRIX_REQUIRE_PG(true);
    DbFixture f(test::kDrivers[1], "post_command");
    TQelODBCClient& ds = *f.ds;
    for (bool checked : {false, true}) {
        SCOPED_TRACE(checked);
        ds.SqlSettings().Update_CheckRowCount = checked;
        // The row returned by the update replaces the record's values, so the field shows the text
        // upper-cased by the server.
        ds.SqlSettings().UpdateCommand = "update " + f.table + " set name = upper(:name) where id = :OLD_id returning id, name, qty";
        ds.First();
        ds.Edit();
        ds.FieldByName("name")->SetAsString(checked ? "яблоко" : "груша");
        ds.Post();
        EXPECT_EQ(ds.FieldByName("name")->AsString(), checked ? "ЯБЛОКО" : "ГРУША");
    }
    ds.SqlSettings().UpdateCommand.clear();
    ds.SqlSettings().Update_CheckRowCount = false;  // one command: the update, then the row
    // With no update command, the update built from the scripts is followed by this resync, and
    // its lower-cased name is what the record shows.
    ds.SqlSettings().ResyncCommand = "select id, lower(name) as name, qty from " + f.table + " where id = :id";
    // The cursor is still on the first record, so this edits the row with id 1.
    ds.Edit();
    ds.FieldByName("name")->SetAsString("СЛИВА");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("name")->AsString(), "слива");
    // The table holds the name as posted while the record shows the lower-cased form the resync
    // returned.
    EXPECT_EQ(f.Db("name"), "СЛИВА;два");
}

}  // namespace
}  // namespace kubrix
