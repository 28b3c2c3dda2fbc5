// Linked datasets: a view sharing its source's records and following its changes, and a
// detail re-queried with the master's key as the master moves, on the real drivers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "dataset/ClientIndex.h"
#include "dataset/ODBCClientTree2.h"
#include "dataset/QelODBCClient.h"
#include "odbc/ODBCQuery.h"
#include "support/Errors.h"
#include "testsupport/OdbcTestEnv.h"

namespace kubrix {
namespace {

// A source of (id, name, note) rows held in memory, and a view of it.
struct ViewFixture {
    // The three datasets are created with owner as their owner, so the fixture never deletes them
    // itself.
    TComponent owner;
    TQelODBCClient* source = new TQelODBCClient(&owner);
    TQelODBCClient* view = new TQelODBCClient(&owner);

    // The source is given field definitions and opened with no connection, so its records live
    // only in memory. The view is pointed at the source and opened only after the three rows
    // exist.
    ViewFixture() {
        source->FieldDefs().Add("id", ftInteger);
        source->FieldDefs().Add("name", ftString, 20);
        source->FieldDefs().Add("note", ftMemo);
        source->Open();
        // Rows are appended in id order 1, 2, 3. The Cyrillic text makes the memo and string
        // columns carry multibyte values.
        for (int id : {1, 2, 3}) Add(id, "имя " + std::to_string(id), "заметка " + std::to_string(id));
        view->SetDataFrom(source);
        view->Open();
    }
    // Each call appends and posts one row to the source. Once the view is open, a row added this
    // way must also appear in the view.
    void Add(int id, const std::string& name, const std::string& note) {
        source->Append();
        source->FieldByName("id")->SetAsInteger(id);
        source->FieldByName("name")->SetAsString(name);
        source->FieldByName("note")->SetAsString(note);
        source->Post();
    }
    // Reads each record through GetFieldValueFromBuffer by index, from 0 to RealRecordCount()-1,
    // so the dataset's cursor never moves. The order is the dataset's own current order: after
    // SetOrderBy("id DESC") on the view it gives 3,2,1, while the source still gives 1,2,3. Values
    // are joined with commas and no trailing separator.
    static std::string Column(TQelODBCClient& ds, const char* field) {
        std::string out;
        Variant v;
        for (int i = 0; i < ds.RealRecordCount(); ++i) {
            ds.GetFieldValueFromBuffer(ds.FieldByName(field), i, v);
            out += (i ? "," : "") + v.ToAnsi();
        }
        return out;
    }
};

TEST(DataFromView, SharesTheSourceRecordsAndBlobsAndOrdersOnItsOwn) {
    ViewFixture f;
    ASSERT_EQ(f.view->RealRecordCount(), 3);
    for (int i = 0; i < 3; ++i) {
        // These compare pointers, not contents: each view record uses the same Data and Blobs
        // storage as the source record at the same index, and SourceRecord() leads back to it.
        EXPECT_EQ(f.view->Records()[i]->Data, f.source->Records()[i]->Data);
        EXPECT_EQ(f.view->Records()[i]->Blobs, f.source->Records()[i]->Blobs);
        EXPECT_EQ(f.view->Records()[i]->SourceRecord(), f.source->Records()[i]);
    }
    EXPECT_EQ(ViewFixture::Column(*f.view, "note"), "заметка 1,заметка 2,заметка 3");
    // Ordering applies to the view alone. The source's column read just after is still in
    // insertion order.
    f.view->SetOrderBy("id DESC");
    EXPECT_EQ(ViewFixture::Column(*f.view, "id"), "3,2,1");
    EXPECT_EQ(ViewFixture::Column(*f.source, "id"), "1,2,3");

    // An edit in the source shows in the view.
    f.source->First();
    f.source->Edit();
    f.source->FieldByName("name")->SetAsString("новое");
    f.source->Post();
    // The edited record is id 1, so in the view's descending order the new name comes last. The
    // edit reaches the view through the shared Data, with no reload.
    EXPECT_EQ(ViewFixture::Column(*f.view, "name"), "имя 3,имя 2,новое");
}

TEST(DataFromView, FollowsAppendsRemovalsAndClosing) {
    ViewFixture f;
    // The index is built over the view, not the source. It must still notice rows appended to the
    // source and key changes made there.
    TQelODBCClientIndex index;
    index.SetData(f.view);
    index.SetFieldName("id");
    f.Add(4, "четыре", "");
    ASSERT_EQ(f.view->RealRecordCount(), 4);
    EXPECT_EQ(f.view->Records()[3]->Data, f.source->Records()[3]->Data);
    // FindRecordByValue returns the record's index in the view: the fourth row, id 4, is at 3.
    EXPECT_EQ(index.FindRecordByValue(Variant::FromInt32(4)), 3);

    // An edit of the key moves the record in the view's index too.
    f.source->Last();
    f.source->Edit();
    f.source->FieldByName("id")->SetAsInteger(40);
    f.source->Post();
    // After the key changes from 4 to 40, the old value gives -1, the not-found result. The same
    // record is now found under 40 at position 3, so the index was updated, not rebuilt with a new
    // order.
    EXPECT_EQ(index.FindRecordByValue(Variant::FromInt32(4)), -1);
    EXPECT_EQ(index.FindRecordByValue(Variant::FromInt32(40)), 3);

    f.source->First();
    f.source->Delete();
    EXPECT_EQ(ViewFixture::Column(*f.view, "id"), "2,3,40");
    // With source id 1 deleted, the view holds 2,3,40 and its RecNo reads 1.
    EXPECT_EQ(f.view->RecNo(), 1);

    // Closing the source also closes the view.
    f.source->Close();
    EXPECT_FALSE(f.view->Active());
}

TEST(DataFromView, ViewThatLostARecordRefusesItsRemoval) {
    ViewFixture f;
    // The view drops its record 0, which is source id 1. The source's first record then has no
    // counterpart in this view.
    f.view->RemoveRecord(0);
    f.source->First();
    try {
        f.source->Delete();
        FAIL() << "deleted";
    } catch (const Exception& e) {
        // The delete throws the record-not-found message. The source keeps all three rows, so
        // nothing is removed when one view cannot follow.
        EXPECT_STREQ(e.what(), "Не найдена запись");
    }
    EXPECT_EQ(f.source->RealRecordCount(), 3);
}

TEST(DataFromView, DestroyingTheSourceClosesTheView) {
    TComponent owner;
    // The source is not given an owner but is held by unique_ptr, so the test chooses the moment
    // it is destroyed.
    auto source = std::make_unique<TQelODBCClient>();
    auto* view = new TQelODBCClient(&owner);
    source->FieldDefs().Add("id", ftInteger);
    source->Open();
    source->AddRecord();
    view->SetDataFrom(source.get());
    view->Open();
    EXPECT_EQ(view->RealRecordCount(), 1);
    // Destroying the source closes the view and clears DataFrom(), so the view is left with no
    // pointer to a freed dataset.
    source.reset();
    EXPECT_FALSE(view->Active());
    EXPECT_EQ(view->DataFrom(), nullptr);
}

// A view whose close handler fails is let go all the same, and so is every other view.
TEST(DataFromView, DestroyingTheSourceLetsGoOfViewsWhoseCloseHandlerFails) {
    TComponent owner;
    auto source = std::make_unique<TQelODBCClient>();
    source->FieldDefs().Add("id", ftInteger);
    source->Open();
    source->AddRecord();
    // Two views are used so the test can check that one view's failing handler does not stop the
    // source from releasing the next view.
    TQelODBCClient* views[] = {new TQelODBCClient(&owner), new TQelODBCClient(&owner)};
    for (TQelODBCClient* view : views) {
        view->SetDataFrom(source.get());
        view->Open();
        // Set after Open, so the throwing AfterClose fires only on the close caused by destroying
        // the source.
        view->AfterClose = [](TDataSet&) { throw Exception("handler failed"); };
    }
    source.reset();
    for (TQelODBCClient* view : views) {
        EXPECT_FALSE(view->Active());
        EXPECT_EQ(view->DataFrom(), nullptr);
        // The throwing handler is removed so that later teardown of these views by their owner
        // cannot run it.
        view->AfterClose = nullptr;
    }
}

// A view whose BeforeClose refuses cannot stay open on the records of a source that goes: it is
// closed without its handlers, and keeps nothing that points into the freed records.
TEST(DataFromView, DestroyingTheSourceClosesAViewWhoseBeforeCloseRefuses) {
    TComponent owner;
    auto source = std::make_unique<TQelODBCClient>();
    source->FieldDefs().Add("id", ftInteger);
    // A memo column means each record has Blobs, and per the first test the view shares them.
    source->FieldDefs().Add("note", ftMemo);
    source->Open();
    for (int id : {1, 2}) {
        source->Append();
        source->FieldByName("id")->SetAsInteger(id);
        source->FieldByName("note")->SetAsString("заметка " + std::to_string(id));
        source->Post();
    }
    auto* view = new TQelODBCClient(&owner);
    view->SetDataFrom(source.get());
    view->Open();
    int refused = 0;
    view->BeforeClose = [&refused](TDataSet&) {
        ++refused;
        throw Exception("handler refused");
    };
    source.reset();
    // BeforeClose ran exactly once and its refusal was overridden. The view ends closed, detached
    // and with zero records, so none of its records point into the freed source.
    EXPECT_EQ(refused, 1);
    EXPECT_FALSE(view->Active());
    EXPECT_EQ(view->DataFrom(), nullptr);
    EXPECT_EQ(view->RealRecordCount(), 0);
    // Cleared before reopening, otherwise the next close of this view would throw again.
    view->BeforeClose = nullptr;
    // A view of its own now: it takes records of its own, and goes with its owner.
    view->Open();
    view->AddRecord();
    view->SetFieldValueInBuffer(view->FieldByName("note"), 0, Variant::FromAnsi("своя"));
    EXPECT_EQ(view->RealRecordCount(), 1);
}

TEST(DataFromView, ATreeOverTheViewFollowsTheSource) {
    TComponent owner;
    auto* source = new TQelODBCClient(&owner);
    auto* view = new TQelODBCClient(&owner);
    // These fields give the tree's key, parent link and sibling order. Parent 0 marks a root.
    for (const char* name : {"Key", "idParent", "Ord"}) source->FieldDefs().Add(name, ftInteger);
    source->Open();
    const auto add = [&](int key, int parent, int order) {
        source->Append();
        source->FieldByName("Key")->SetAsInteger(key);
        source->FieldByName("idParent")->SetAsInteger(parent);
        source->FieldByName("Ord")->SetAsInteger(order);
        source->Post();
    };
    add(1, 0, 1);
    // Key 2 has Ord 0 and key 1 has Ord 1, both roots. That is why the view reads 2,1 once the
    // tree is attached, even though key 1 was added first.
    add(2, 0, 0);
    view->SetDataFrom(source);
    view->Open();
    TQelODBCClientIndex index(&owner);
    index.SetData(view);
    index.SetFieldName("Key");
    TQelODBCClientTree2 tree(&owner);
    tree.KeyField = view->FieldByName("Key");
    tree.idParentField = view->FieldByName("idParent");
    tree.OrderField = view->FieldByName("Ord");
    tree.KeyIndex = &index;
    // Nodes start expanded, and the expected lists below include child records in the view.
    tree.DefaultExpandedState = true;
    tree.SetDataSet(view);
    EXPECT_EQ(ViewFixture::Column(*view, "Key"), "2,1");
    // Key 3 is a child of key 1, added to the source after the tree was attached. It appears after
    // its parent: 2,1,3.
    add(3, 1, 0);
    EXPECT_EQ(ViewFixture::Column(*view, "Key"), "2,1,3");
    source->First();  // key 1
    source->Edit();
    // Moving key 1 under key 2 leaves the visible order 2,1,3, now as a chain of descent. The
    // check after it confirms the new parent link on the node of Records()[1].
    source->FieldByName("idParent")->SetAsInteger(2);
    source->Post();
    EXPECT_EQ(ViewFixture::Column(*view, "Key"), "2,1,3");
    EXPECT_EQ(tree.NodeOf(view->Records()[1])->Parent, tree.NodeOf(view->Records()[0]));
    // The tree is detached from the view before the locals and owner-held datasets are torn down.
    tree.SetDataSet(nullptr);
}

// ---------------------------------------------------------------- master and detail

class MasterDetailOnDriver : public ::testing::TestWithParam<test::DriverCase> {};

TEST_P(MasterDetailOnDriver, DetailFollowsTheMastersKey) {
    const test::DriverCase& d = GetParam();
    KUBRIX_REQUIRE_PG(d.postgres);
    test::TempSqliteDb file;
    TQelODBCConnection connection;
    connection.LoginPromt = false;
    connection.ConnectionString = test::ConnStrFor(d, file);
    connection.Execute("create temporary table orders (order_id integer, customer varchar(20))");
    connection.Execute("create temporary table lines (order_id integer, item varchar(20), qty integer)");
    connection.Execute("insert into orders values (1, 'Иванов')");
    connection.Execute("insert into orders values (2, 'Петров')");
    connection.Execute("insert into lines values (1, 'гвозди', 10)");
    connection.Execute("insert into lines values (1, 'доски', 3)");
    connection.Execute("insert into lines values (2, 'краска', 1)");
    // On PostgreSQL every statement is then logged. The marker placed in a comment inside the
    // detail's SQL lets PgRunsLogged count exactly how often the detail query ran.
    if (d.postgres) connection.Execute("set log_min_duration_statement = 0");
    const std::string marker = "detail lines " + std::to_string(::getpid());

    TComponent owner;
    auto* master = new TQelODBCClient(&owner);
    auto* detail = new TQelODBCClient(&owner);
    master->SetConnection(&connection);
    detail->SetConnection(&connection);
    // Order 1 twice: moving between the two rows keeps the detail's parameter.
    master->SetSQL_Select(
        "select order_id, customer from orders union all "
        "select order_id, customer || ' (копия)' from orders where order_id = 1 order by 1, 2");
    master->SqlSettings().KeyName = "order_id";
    master->Open();
    detail->SetSQL_Select("select order_id, item, qty /* " + marker +
                          " */ from lines where order_id = ? order by item");
    // The ? parameter is named after the master's column, and its value comes from the master's
    // current record.
    detail->SQL_Select_Params()[0].SetName("order_id");
    detail->SetMasterData(master);
    int opens = 0;
    // Counts reopenings, so the test can tell when moving the master re-queried the detail.
    detail->AfterOpen = [&](TDataSet&) { ++opens; };
    detail->Open();
    EXPECT_EQ(ViewFixture::Column(*detail, "item"), "гвозди,доски");

    master->Next();  // the same order again
    // Same key value, so no reopen: the count stays 1. Reaching order 2 and then returning to 1
    // each cause one reopen, for 3 in all. The logged run count matches, so there were no hidden
    // extra queries.
    EXPECT_EQ(opens, 1);
    master->Next();  // order 2
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(ViewFixture::Column(*detail, "item"), "краска");
    master->First();
    EXPECT_EQ(opens, 3);
    EXPECT_EQ(ViewFixture::Column(*detail, "item"), "гвозди,доски");
    if (d.postgres) {
        EXPECT_EQ(test::PgRunsLogged(marker), 3);
    }

    // A new line receives the master's key.
    detail->Append();
    // A new detail row takes order_id 1 from the master's current record. Cancel then discards it.
    EXPECT_EQ(detail->FieldByName("order_id")->AsInteger(), 1);
    detail->Cancel();

    // Opened while the master inserts, the detail cannot take its parameters.
    master->Append();
    detail->Close();
    try {
        detail->Open();
        ADD_FAILURE() << "opened";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Ошибка инициализации параметров данных");
    }
    master->Cancel();
    EXPECT_FALSE(detail->Active());
}

INSTANTIATE_TEST_SUITE_P(Drivers, MasterDetailOnDriver, ::testing::ValuesIn(test::kDrivers), test::DriverName);

// The master is an in-memory dataset with no rows. Its key comes only from a record appended
// later.
TEST(MasterDetail, DetailOfAnEmptyMasterOpensWhenTheMasterGetsARecord) {
    test::TempSqliteDb file;
    TQelODBCConnection connection;
    connection.LoginPromt = false;
    connection.ConnectionString = file.ConnStr();
    connection.Execute("create table lines (order_id integer, item varchar(20))");
    connection.Execute("insert into lines values (7, 'гайки')");
    TComponent owner;
    auto* master = new TQelODBCClient(&owner);
    auto* detail = new TQelODBCClient(&owner);
    master->FieldDefs().Add("order_id", ftInteger);
    master->Open();
    detail->SetConnection(&connection);
    detail->SetSQL_Select("select order_id, item from lines where order_id = ?");
    detail->SQL_Select_Params()[0].SetName("order_id");
    detail->SetMasterData(master);
    detail->Open();
    // Opening against an empty master does not throw. The detail simply stays closed, with
    // MasterEmpty() true.
    EXPECT_FALSE(detail->Active());
    EXPECT_TRUE(detail->MasterEmpty());

    master->Append();
    master->FieldByName("order_id")->SetAsInteger(7);
    // Posting the master's first record opens the detail by itself, with parameter 7.
    master->Post();
    ASSERT_TRUE(detail->Active());
    EXPECT_FALSE(detail->MasterEmpty());
    EXPECT_EQ(ViewFixture::Column(*detail, "item"), "гайки");

    // Destroying the master detaches the detail.
    delete master;
    EXPECT_EQ(detail->MasterData(), nullptr);
}

}  // namespace
}  // namespace kubrix

namespace kubrix {
namespace {

// A nested dataset takes its parameters and listed initial values from the parent's record,
// and a post in it marks the parent's record modified.
TEST(NestedDataset, TakesParametersAndValuesFromTheParent) {
    test::TempSqliteDb file;
    TQelODBCConnection connection;
    connection.LoginPromt = false;
    connection.ConnectionString = file.ConnStr();
    connection.Execute("create table lines (order_id integer, customer varchar(20), item varchar(20))");
    connection.Execute("insert into lines values (5, 'Иванов', 'гайки')");
    connection.Execute("insert into lines values (6, 'Петров', 'болты')");
    TComponent owner;
    auto* parent = new TQelODBCClient(&owner);
    auto* nested = new TQelODBCClient(&owner);
    parent->FieldDefs().Add("order_id", ftInteger);
    parent->FieldDefs().Add("customer", ftString, 20);
    parent->Open();
    parent->Append();
    parent->FieldByName("order_id")->SetAsInteger(6);
    parent->FieldByName("customer")->SetAsString("Петров");
    parent->Post();
    nested->SetConnection(&connection);
    nested->SetSQL_Select("select order_id, customer, item from lines where order_id = ?");
    nested->SQL_Select_Params()[0].SetName("order_id");
    // A semicolon-separated list of fields whose values the parent's current record gives to each
    // new nested record.
    nested->SqlSettings().FieldsForUpdateFromMainDataSetBeforInsert = "order_id;customer";
    nested->SetNestedParent(parent);
    // The parameter takes order_id 6 from the parent, so only the row for 6 loads.
    nested->Open();
    EXPECT_EQ(ViewFixture::Column(*nested, "item"), "болты");

    // The parent is put into edit state before the nested insert. The test then checks that the
    // nested post marks it Modified, and Cancel ends that edit at the close.
    parent->Edit();
    nested->Append();
    EXPECT_EQ(nested->FieldByName("order_id")->AsInteger(), 6);
    EXPECT_EQ(nested->FieldByName("customer")->AsString(), "Петров");
    nested->FieldByName("item")->SetAsString("шайбы");
    EXPECT_FALSE(parent->Modified());
    nested->Post();
    EXPECT_TRUE(parent->Modified());
    parent->Cancel();
}

// The parent's values reach a new nested record also in fields the user may not change.
TEST(NestedDataset, NewRecordTakesTheParentsValuesIntoReadOnlyFields) {
    // No connection is used here. Both datasets live in memory, so only the copying of parent
    // values is tested.
    TComponent owner;
    auto* parent = new TQelODBCClient(&owner);
    auto* nested = new TQelODBCClient(&owner);
    parent->FieldDefs().Add("order_id", ftInteger);
    parent->FieldDefs().Add("customer", ftString, 20);
    parent->Open();
    parent->Append();
    parent->FieldByName("order_id")->SetAsInteger(6);
    parent->FieldByName("customer")->SetAsString("Петров");
    parent->Post();
    nested->FieldDefs().Add("order_id", ftInteger);
    nested->FieldDefs().Add("customer", ftString, 20);
    nested->FieldDefs().Add("item", ftString, 20);
    nested->SqlSettings().FieldsForUpdateFromMainDataSetBeforInsert = "order_id;customer";
    nested->SetNestedParent(parent);
    nested->Open();
    // The two copied fields are read-only before Append. The values from the parent still reach
    // them, while the SetAsString below throws EDatabaseError and Post keeps Петров.
    for (const char* name : {"order_id", "customer"}) nested->FieldByName(name)->SetReadOnly(true);
    nested->Append();
    EXPECT_EQ(nested->FieldByName("order_id")->AsInteger(), 6);
    EXPECT_EQ(nested->FieldByName("customer")->AsString(), "Петров");
    EXPECT_TRUE(nested->FieldByName("order_id")->ReadOnly());
    EXPECT_THROW(nested->FieldByName("customer")->SetAsString("Сидоров"), EDatabaseError);
    nested->FieldByName("item")->SetAsString("шайбы");
    nested->Post();
    EXPECT_EQ(ViewFixture::Column(*nested, "customer"), "Петров");
}

}  // namespace
}  // namespace kubrix
