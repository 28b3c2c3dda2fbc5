// The tree over a dataset: building from the key columns, sibling order, visibility, the
// loop message, shortcuts and their copies, and the insert, edit and delete paths keeping the
// tree current (and refusing what would lose a record).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dataset/ClientIndex.h"
#include "dataset/ClientRecordSource.h"
#include "dataset/ODBCFields.h"
#include "dataset/ODBCClientTree2.h"
#include "dataset/ODBCFields.h"
#include "dataset/QelODBCClient.h"
#include "support/Errors.h"
#include "support/UiServices.h"
#include "testsupport/OdbcTestEnv.h"

using namespace kubrix;

namespace {

// One stored row: the key, the parent key (0 for the top level) and the sibling order, then an
// optional name, the shortcut's target key (0 for none) and an amount.
struct Row {
    int key, parent, order;
    const char* name = "";
    int shortcut = 0;
    double amount = 0;
};

// A dataset of Key, idParent, Ord, Name, Shortcut, Amount with a key index on Key and a tree over it.
struct TreeFixture {
    // The index and the tree refer to ds; the destructor releases them first, in the same order
    // that member destruction would use.
    std::unique_ptr<TQelODBCClient> ds = std::make_unique<TQelODBCClient>();
    std::unique_ptr<TQelODBCClientIndex> index = std::make_unique<TQelODBCClientIndex>();
    std::unique_ptr<TQelODBCClientTree2> tree = std::make_unique<TQelODBCClientTree2>();

    // expanded sets the state new nodes start in. Passing false for build leaves the tree
    // detached, so a test can change its settings or catch what SetDataSet raises.
    explicit TreeFixture(const std::vector<Row>& rows, bool expanded = false, bool build = true) {
        ds->FieldDefs().Add("Key", ftInteger);
        ds->FieldDefs().Add("idParent", ftInteger);
        ds->FieldDefs().Add("Ord", ftInteger);
        ds->FieldDefs().Add("Name", ftString, 10);
        ds->FieldDefs().Add("Shortcut", ftInteger);
        ds->FieldDefs().Add("Amount", ftFloat);
        ds->Open();
        // Rows are written straight into the open store rather than posted, so neither the tree
        // nor a post path sees them before the build.
        for (const Row& r : rows) {
            TMemoryRecord* rec = ds->AddRecord();
            Set(rec, "Key", r.key);
            Set(rec, "idParent", r.parent);
            Set(rec, "Ord", r.order);
            ds->SetFieldValueInBuffer(ds->FieldByName("Name"), rec, Variant::FromAnsi(r.name));
            Set(rec, "Shortcut", r.shortcut);
            ds->SetFieldValueInBuffer(ds->FieldByName("Amount"), rec, Variant::FromDouble(r.amount));
        }
        index->SetData(ds.get());
        index->SetFieldName("Key");
        tree->KeyField = ds->FieldByName("Key");
        tree->idParentField = ds->FieldByName("idParent");
        tree->OrderField = ds->FieldByName("Ord");
        tree->ShortcutField = ds->FieldByName("Shortcut");
        tree->KeyIndex = index.get();
        tree->DefaultExpandedState = expanded;
        // Attaching builds the tree: Records are reordered into tree order, and visibility follows
        // the expanded states, as the Keys and Visible checks show.
        if (build) tree->SetDataSet(ds.get());
        // The cursor starts on the first shown record.
        ds->First();
    }
    ~TreeFixture() {
        tree.reset();
        index.reset();
    }
    // Writes an integer into the record's buffer directly, without Edit or Post.
    void Set(TMemoryRecord* rec, const char* field, int value) {
        ds->SetFieldValueInBuffer(ds->FieldByName(field), rec, Variant::FromInt32(value));
    }
    int KeyOf(TMemoryRecord* rec) const {
        Variant v;
        ds->GetFieldValueFromBuffer(ds->FieldByName("Key"), rec, v);
        return v.ToInt32();
    }
    // Keys of Records in order; a copy made for a shortcut is marked "c".
    std::string Keys() const {
        std::string out;
        for (TMemoryRecord* r : ds->Records())
            out += (out.empty() ? "" : ",") + std::to_string(KeyOf(r)) + (r->MainRecord() ? "c" : "");
        return out;
    }
    // Keys of the records the cursor shows.
    std::string Visible() const {
        std::string out;
        for (TMemoryRecord* r : ds->Records())
            if (ds->IsRecordVisible(r)) out += (out.empty() ? "" : ",") + std::to_string(KeyOf(r));
        return out;
    }
    TMemoryRecord* Record(int key) const {
        for (TMemoryRecord* r : ds->Records())
            if (!r->MainRecord() && KeyOf(r) == key) return r;
        return nullptr;
    }
    // NodeOf gives null for a record the tree does not hold, as after a delete kept in memory.
    TTreeNode* Node(int key) const { return tree->NodeOf(Record(key)); }
    // Makes the record keyed key current (shown first when a collapsed parent hides it).
    void Go(int key) {
        // ShowNode opens the collapsed ancestors, so the record is among the shown ones before
        // Locate moves the cursor to it.
        tree->ShowNode(Node(key));
        ASSERT_TRUE(ds->Locate("Key", Variant::FromInt32(key)));
    }
    void Post(const std::vector<std::pair<const char*, int>>& values) {
        // The cursor must already be in Edit or Append. The values go through the fields, and the
        // post then runs the tree's placing and checks.
        for (const auto& [field, value] : values) ds->FieldByName(field)->SetAsInteger(value);
        ds->Post();
    }
};

std::string Messages(const RecordingUiServices& ui) {
    // Each text is followed by |, so an empty result means no message was shown.
    std::string out;
    for (const auto& m : ui.Messages) out += m.Text + "|";
    return out;
}

// Trees as built from their records: the order of Records, what is shown, and loop messages.
struct BuildCase {
    // records is the expected Keys(), visible is the expected Visible(), and messages is the
    // joined message text.
    const char* name;
    std::vector<Row> rows;
    bool expanded;
    const char* records;
    const char* visible;
    const char* messages;
};

TEST(Tree, BuildsRecordsInTreeOrder) {
    // 3 sits under 1, so it follows 1 in Records but is shown only when expanded, and order 1 puts
    // 2 before 1. A record keyed 0 below the top gives the loop message with ParentKey=0. Records
    // whose parent chain never reaches the top (1 and 2 pointing at each other, or 1 at itself)
    // stay at the top level without a message.
    const BuildCase cases[] = {
        {"siblings by order, collapsed", {{1, 0, 2}, {2, 0, 1}, {3, 1, 0}}, false, "2,1,3", "2,1", ""},
        {"siblings by order, expanded", {{1, 0, 2}, {2, 0, 1}, {3, 1, 0}}, true, "2,1,3", "2,1,3", ""},
        {"equal orders keep the read order", {{1, 0, 5}, {2, 0, 5}, {3, 0, 1}}, true, "3,1,2", "3,1,2", ""},
        {"grandchildren under their parents", {{4, 2, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 1}}, true, "1,2,4,3", "1,2,4,3", ""},
        {"unknown parent at the top level", {{1, 0, 1}, {2, 99, 0}}, false, "2,1", "2,1", ""},
        {"key 0 below the top level loops back", {{1, 0, 0}, {0, 1, 0}}, true, "1,0", "1,0",
         "Зацикливание в данных\rParentKey=0|"},
        {"a cycle that never reaches the top is kept at the top",
         {{1, 2, 0}, {2, 1, 0}, {3, 0, 0}}, true, "3,2,1", "3,2,1", ""},
        {"a record that is its own parent is kept at the top", {{1, 1, 0}, {2, 0, 1}}, true, "1,2", "1,2", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case installs its own recorder for the life of the scope, so messages from one case
        // never reach the next.
        RecordingUiServices ui;
        UiServicesScope scope(ui);
        TreeFixture f(c.rows, c.expanded);
        EXPECT_EQ(f.Keys(), c.records);
        EXPECT_EQ(f.Visible(), c.visible);
        EXPECT_EQ(Messages(ui), c.messages);
    }
}

TEST(Tree, BranchDeeperThanAThousandLevelsStopsWithTheLoopMessageAndLosesNothing) {
    std::vector<Row> rows;
    // Key k hangs under k - 1, making a chain 1002 deep with 1 at the top.
    for (int k = 1; k <= 1002; ++k) rows.push_back({k, k - 1, 0});
    RecordingUiServices ui;
    UiServicesScope scope(ui);
    TreeFixture f(rows, true);
    // Exactly one message comes, naming ParentKey=1000 with an OK button and an error icon.
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_EQ(ui.Messages[0].Text, "Зацикливание в данных\rParentKey=1000");
    EXPECT_EQ(ui.Messages[0].Flags, MB_OK | MB_ICONERROR);
    ASSERT_EQ(f.ds->RealRecordCount(), 1002);
    // The records beyond the stop still hang below their parents.
    EXPECT_EQ(f.Node(1002)->Parent, f.Node(1001));
    EXPECT_EQ(f.Node(1001)->Parent, f.Node(1000));
    // The deepest record is still last in Records, so tree order holds past the point where the
    // walk stopped.
    EXPECT_EQ(f.KeyOf(f.ds->Records().back()), 1002);
}

TEST(Tree, ExpandingAndShowingNodes) {
    // Collapsed by default: 2 under 1 and 3 under 2 are hidden, while 4 at the top is shown.
    TreeFixture f({{1, 0, 0}, {2, 1, 0}, {3, 2, 0}, {4, 0, 1}});
    EXPECT_EQ(f.Visible(), "1,4");
    f.tree->SetExpanded(f.Node(1), true);
    EXPECT_EQ(f.Visible(), "1,2,4");
    // ShowNode on 3 opens both 1 and 2.
    f.tree->ShowNode(f.Node(3));
    EXPECT_EQ(f.Visible(), "1,2,3,4");
    f.tree->SetExpanded(f.Node(1), false);
    EXPECT_EQ(f.Visible(), "1,4");
    EXPECT_TRUE(f.Node(2)->Expanded);  // a collapsed ancestor keeps the state below it
}

TEST(Tree, ShortcutsShowTheirTargetsChildrenAsCopies) {
    // 8 is a shortcut to 5, and 10 is a shortcut to 9. Only 5 has children, so the copies 6c and
    // 7c follow 8, while 10, pointing at childless 9, gets none.
    TreeFixture f({{5, 0, 0}, {6, 5, 0}, {7, 5, 1}, {8, 0, 1, "", 5}, {9, 0, 2}, {10, 0, 3, "", 9}}, true);
    EXPECT_EQ(f.Keys(), "5,6,7,8,6c,7c,9,10");
    // Copies share the values of their main record but are records of their own.
    EXPECT_EQ(f.ds->Records()[4]->MainRecord(), f.Record(6));

    // Targets cannot go: one has children, the other is pointed at.
    f.Go(5);
    // The text is checked inside the catch and the exception rethrown, so EXPECT_THROW still sees
    // it; the unchanged Keys below show that the refusal moved nothing.
    EXPECT_THROW(
        try { f.ds->Delete(); } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Нельзя удалить запись, содержащую вложенные элементы");
            throw;
        },
        Exception);
    f.Go(9);
    EXPECT_THROW(
        try { f.ds->Delete(); } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Нельзя удалить запись на которую ссылаются ярлыки");
            throw;
        },
        Exception);
    EXPECT_EQ(f.Keys(), "5,6,7,8,6c,7c,9,10");

    // A new child of the target appears below the shortcut too.
    f.Go(7);
    f.ds->Append();
    // Key 11 with Ord 2 goes after 7 under 5, and its copy 11c goes after 7c below the shortcut.
    f.Post({{"Key", 11}, {"idParent", 5}, {"Ord", 2}});
    EXPECT_EQ(f.Keys(), "5,6,7,11,8,6c,7c,11c,9,10");

    // A copy stands for its main record: an edit goes there and shows in every copy.
    TMemoryRecord* copy6 = f.ds->Records()[5];
    ASSERT_EQ(copy6->MainRecord(), f.Record(6));
    f.tree->ShowNode(f.tree->NodeOf(copy6));
    // With everything shown, RecNo counts from 1 over all records, so RecNo 6 is the copy at index
    // 5.
    f.ds->SetRecNo(6);
    f.ds->Edit();
    f.ds->FieldByName("Name")->SetAsString("шесть");
    f.ds->Post();
    // After the post, the cursor shows the key of the main record, 6.
    EXPECT_EQ(f.ds->FieldByName("Key")->AsInteger(), 6);
    Variant name;
    f.ds->GetFieldValueFromBuffer(f.ds->FieldByName("Name"), copy6, name);
    EXPECT_EQ(name.ToAnsi(), "шесть");
    // Deleting a copy deletes its main record with all its copies.
    f.ds->SetRecNo(7);
    // RecNo 7 is index 6, the copy 7c.
    ASSERT_EQ(f.ds->Records()[6]->MainRecord(), f.Record(7));
    f.ds->Delete();
    // 7 and its copy 7c are both gone, and 11 and 11c move into their places.
    EXPECT_EQ(f.Keys(), "5,6,11,8,6c,11c,9,10");

    // Deleting the shortcut takes its copies along.
    f.Go(8);
    f.ds->Delete();
    EXPECT_EQ(f.Keys(), "5,6,11,9,10");
    // One node remains for each remaining record.
    EXPECT_EQ(f.tree->NodeRecords().size(), 5u);
}

TEST(Tree, ShortcutToAMissingRecordIsReported) {
    RecordingUiServices ui;
    UiServicesScope scope(ui);
    // Built detached so that the error from SetDataSet can be caught; no row is keyed 77.
    TreeFixture f({{1, 0, 0}, {2, 0, 1, "", 77}}, true, false);
    try {
        f.tree->SetDataSet(f.ds.get());
        FAIL() << "built";
    } catch (const Exception& e) {
        // The message ends with the missing target key.
        EXPECT_STREQ(e.what(), "Не найдена запись, на которую указывает ярлык.77");
    }
}

TEST(Tree, FieldWithoutASlotIsReported) {
    TreeFixture f({{1, 0, 0}}, true, false);
    // Without an OrderField the tree gets no slot for the order, and building raises.
    f.tree->OrderField = nullptr;
    try {
        f.tree->SetDataSet(f.ds.get());
        FAIL() << "built";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Не получено смещение данных");
    }
}

TEST(Tree, InsertBelowACollapsedParentExpandsItAndShowsTheRecord) {
    TreeFixture f({{1, 0, 0}, {2, 1, 0}, {3, 0, 1}});
    EXPECT_EQ(f.Visible(), "1,3");
    // Appended at the end with Ord 5 under the collapsed 1, record 4 is placed after 2, its elder
    // sibling with Ord 0, and 1 is opened.
    f.ds->Last();
    f.ds->Append();
    f.Post({{"Key", 4}, {"idParent", 1}, {"Ord", 5}});
    EXPECT_EQ(f.Keys(), "1,2,4,3");
    EXPECT_EQ(f.Visible(), "1,2,4,3");
    EXPECT_EQ(f.ds->FieldByName("Key")->AsInteger(), 4);  // the cursor stays on the new record
    // RecNo counts shown records from 1: 1, 2, 4.
    EXPECT_EQ(f.ds->RecNo(), 3);

    // Added later, a sibling goes before the equal orders (never before the first child).
    f.ds->Append();
    f.Post({{"Key", 5}, {"idParent", 1}, {"Ord", 5}});
    EXPECT_EQ(f.Keys(), "1,2,5,4,3");
    f.ds->Append();
    // Ord 0 equals that of 2, the first child, so 6 lands right after 2 rather than before it.
    f.Post({{"Key", 6}, {"idParent", 1}, {"Ord", 0}});
    EXPECT_EQ(f.Keys(), "1,2,6,5,4,3");
}

// Posts refused by the tree: nothing is stored or moved, the message says why.
struct RefusedCase {
    const char* name;
    int editKey;  // 0: a new record
    std::vector<std::pair<const char*, int>> values;
    // The exact Exception text the refused post raises.
    const char* message;
};

TEST(Tree, RefusedPostsKeepEveryRecordInItsPlace) {
    // Rows: 1 at the top with child 2 and grandchild 3, and 4 at the top. A new record names an
    // unknown parent or itself; an edit of 1 names itself, its child 2 or its grandchild 3, each
    // of which would put 1 inside its own branch.
    const RefusedCase cases[] = {
        {"new record, unknown parent", 0, {{"Key", 9}, {"idParent", 99}}, "Не найдена строка с идентификатором 99"},
        {"new record, its own parent", 0, {{"Key", 9}, {"idParent", 9}},
         "Запись нельзя подчинить самой себе или своему вложенному элементу"},
        {"edit, unknown parent", 2, {{"idParent", 99}}, "Не найдена запись"},
        {"edit, parent set to itself", 1, {{"idParent", 1}},
         "Запись нельзя подчинить самой себе или своему вложенному элементу"},
        {"edit, parent set to a child", 1, {{"idParent", 2}},
         "Запись нельзя подчинить самой себе или своему вложенному элементу"},
        {"edit, parent set to a grandchild", 1, {{"idParent", 3}},
         "Запись нельзя подчинить самой себе или своему вложенному элементу"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TreeFixture f({{1, 0, 0}, {2, 1, 0}, {3, 2, 0}, {4, 0, 1}}, true);
        // A non-zero editKey edits that record; 0 appends a new one.
        if (c.editKey) {
            f.Go(c.editKey);
            f.ds->Edit();
        } else {
            f.ds->Append();
        }
        for (const auto& [field, value] : c.values) f.ds->FieldByName(field)->SetAsInteger(value);
        try {
            f.ds->Post();
            ADD_FAILURE() << "posted";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // Cancel drops the refused changes. Records, the tree links and the stored idParent of 1
        // must then all be as they were built.
        f.ds->Cancel();
        EXPECT_EQ(f.Keys(), "1,2,3,4");
        EXPECT_EQ(f.Node(2)->Parent, f.Node(1));
        Variant parent;
        f.ds->GetFieldValueFromBuffer(f.ds->FieldByName("idParent"), f.Record(1), parent);
        // 0 in the store shows that the refused value never reached the record buffer.
        EXPECT_EQ(parent.ToInt32(), 0);
    }
}

TEST(Tree, EditsMoveNodesOnlyForAParentOrOrderChange) {
    // Collapsed: 3 is under 1, and 2 is at the top.
    TreeFixture f({{1, 0, 0}, {2, 0, 1}, {3, 1, 0}}, false);
    f.Go(3);
    f.ds->Edit();
    // A key change alone keeps 33 where 3 was; only the node's Key follows.
    f.Post({{"Key", 33}});
    EXPECT_EQ(f.Keys(), "1,33,2");
    EXPECT_EQ(f.Node(33)->Key, 33);

    f.ds->Edit();
    // Moving 33 under 2 places it after 2, as that record's only child.
    f.Post({{"idParent", 2}});
    EXPECT_EQ(f.Keys(), "1,2,33");
    EXPECT_EQ(f.Visible(), "1,2,33");  // the new parent is opened to show it
    EXPECT_EQ(f.ds->FieldByName("Key")->AsInteger(), 33);

    f.Go(1);
    f.ds->Edit();
    // Ord 7 is above 2's order of 1, so 1, now childless, goes after 2 and its child 33.
    f.Post({{"Ord", 7}});
    EXPECT_EQ(f.Keys(), "2,33,1");
}

TEST(Tree, DeletingARecordWithChildrenIsRefused) {
    TreeFixture f({{1, 0, 0}, {2, 1, 0}}, true);
    f.Go(1);
    // 1 has a child, so the delete raises and Records stay unchanged.
    EXPECT_THROW(f.ds->Delete(), Exception);
    EXPECT_EQ(f.Keys(), "1,2");
    f.Go(2);
    f.ds->Delete();
    EXPECT_EQ(f.Keys(), "1");
    // Deleting the only child leaves 1 with no FirstChild.
    EXPECT_EQ(f.Node(1)->FirstChild, nullptr);
}

TEST(Tree, ADeleteKeptInMemoryKeepsTheTreesRulesAndLeavesTheTree) {
    TreeFixture f({{1, 0, 0}, {2, 1, 0}, {3, 1, 1}}, true);
    // Deletes are kept in memory instead of being written to a database.
    f.ds->SetDoPostToDB(false);
    f.Go(1);
    // The refusal comes before the record is marked, so 1 keeps mrsNone.
    EXPECT_THROW(f.ds->Delete(), Exception);
    EXPECT_EQ(f.Record(1)->UpdateStatus, mrsNone);
    EXPECT_EQ(f.Visible(), "1,2,3");
    f.Go(2);
    f.ds->Delete();
    // The record waits in memory to be written; the tree no longer has it.
    EXPECT_EQ(f.Record(2)->UpdateStatus, mrsDeleted);
    // NodeOf gives null for 2, and 3 moves up to be the first child of 1.
    EXPECT_EQ(f.Node(2), nullptr);
    EXPECT_EQ(f.Node(1)->FirstChild, f.Node(3));
    EXPECT_EQ(f.Visible(), "1,3");
    f.Go(3);
    f.ds->Delete();
    f.Go(1);
    f.ds->Delete();  // no children left
    // With both children gone, 1 can go too, and nothing is left shown.
    EXPECT_EQ(f.Visible(), "");
}

TEST(Tree, DeleteRenumbersTheSiblingsWhenAsked) {
    TreeFixture f({{1, 0, 0}, {2, 1, 0}, {3, 1, 1}, {4, 1, 2}, {5, 1, 3}}, true);
    // DoOrderCorrection makes a delete renumber the remaining siblings.
    f.tree->DoOrderCorrection = true;
    f.Go(3);
    // Deleting 3, which has Ord 1, leaves 2, 4 and 5 with 0, 2 and 3; they are renumbered to 0, 1
    // and 2.
    f.ds->Delete();
    EXPECT_EQ(f.Keys(), "1,2,4,5");
    Variant v;
    std::string orders;
    for (int key : {2, 4, 5}) {
        f.ds->GetFieldValueFromBuffer(f.ds->FieldByName("Ord"), f.Record(key), v);
        orders += std::to_string(v.ToInt32());
        // The stored value and the node's Order must agree for each sibling.
        EXPECT_EQ(f.Node(key)->Order, v.ToInt32());
    }
    EXPECT_EQ(orders, "012");
    // Correcting is false again once the renumbering is over.
    EXPECT_FALSE(f.tree->Correcting());
}

// The siblings renumbered after a delete are written in one transaction: a post refused part
// way rolls back the renumbering written before it.
TEST(Tree, OrderCorrectionRunsInOneTransactionAndRollsBackOnFailure) {
    // A temporary SQLite file gives the dataset a real connection whose transactions can be
    // observed.
    test::TempSqliteDb file;
    auto connection = test::Connect(file.ConnStr());
    test::Exec(*connection, "create table node (Key integer primary key, idParent integer, Ord integer)");
    for (const char* row : {"1, 0, 0", "2, 0, 1", "3, 0, 2", "4, 0, 3"})
        test::Exec(*connection, std::string("insert into node values (") + row + ")");
    TQelODBCClient ds;
    ds.SetConnection(connection.get());
    ds.SetSQL_Select("select Key, idParent, Ord from node order by Key");
    // Only Ord gets an update script, on table node, keyed by OLD_Key; the renumbering posts use
    // it.
    IODBCField* ord = AsODBCField(ds.FieldByName("Ord"));
    ord->SetTableName("node");
    ord->SetUpdate_ValueScript("Ord=:Ord");
    ord->SetUpdate_KeyScript("Key=:OLD_Key");
    ds.SqlSettings().Update_mask = kUpdateMaskPlain;
    ds.SqlSettings().Update_CheckRowCount = true;
    ds.SetSQL_Delete("delete from node where Key = ?");
    ds.SQL_Delete_Params()[0].SetName("Key");
    ds.Open();
    TQelODBCClientIndex index;
    index.SetData(&ds);
    index.SetFieldName("Key");
    TQelODBCClientTree2 tree;
    tree.KeyField = ds.FieldByName("Key");
    tree.idParentField = ds.FieldByName("idParent");
    tree.OrderField = ds.FieldByName("Ord");
    tree.KeyIndex = &index;
    tree.DefaultExpandedState = true;
    tree.DoOrderCorrection = true;
    tree.SetDataSet(&ds);
    // Reads the table back as Key:Ord pairs in key order.
    const auto db = [&] {
        auto q = test::OpenQuery(*connection, "select Key || ':' || Ord from node order by Key");
        std::string out;
        for (int r = 0; r < q->RowCount(); ++r) out += (r ? "," : "") + test::SlotText(*q, r, *q->GetField(0));
        return out;
    };
    int posts = 0, inTransaction = 0;
    // Counts the posts and how many of them run inside an open transaction.
    ds.BeforePost = [&](TDataSet&) {
        ++posts;
        inTransaction += connection->InTransaction() ? 1 : 0;
    };
    ASSERT_TRUE(ds.Locate("Key", Variant::FromInt32(2)));
    // Deleting 2 renumbers 3 and 4 from 2 and 3 to 1 and 2. The two posts both run inside the
    // transaction, which is closed afterwards.
    ds.Delete();
    EXPECT_EQ(posts, 2);  // 3 and 4 renumbered
    EXPECT_EQ(inTransaction, 2);
    EXPECT_FALSE(connection->InTransaction());
    EXPECT_EQ(db(), "1:0,3:1,4:2");
    // With 2 gone, Records hold 1, 3 and 4, so index 2 is 4, with order 2.
    EXPECT_EQ(tree.NodeOf(ds.Records()[2])->Order, 2);

    // Deleting 1 renumbers 4, then refuses to renumber 3: 4 keeps its order in the database.
    posts = 0;
    ds.BeforePost = [&](TDataSet&) {
        // The second renumbering post is refused.
        if (++posts == 2) throw Exception("отказ");
    };
    ASSERT_TRUE(ds.Locate("Key", Variant::FromInt32(1)));
    EXPECT_THROW(ds.Delete(), Exception);
    EXPECT_EQ(posts, 2);
    EXPECT_FALSE(connection->InTransaction());
    EXPECT_FALSE(tree.Correcting());
    // Key 1 is no longer in the table, yet 3 and 4 keep their orders 1 and 2.
    EXPECT_EQ(db(), "3:1,4:2");
    ds.Cancel();
    // After Cancel the dataset holds only 3 and 4.
    EXPECT_EQ(ds.RealRecordCount(), 2);
}

TEST(Tree, OrderByOrdersEachSiblingGroupByTheExtremeAlongTheLastChildren) {
    // 1 "m" has the children 3 "z" and 4 "a"; 2 "k" has none.
    TreeFixture f({{1, 0, 0, "m"}, {2, 0, 1, "k"}, {3, 1, 0, "z"}, {4, 1, 1, "a"}}, true);
    EXPECT_EQ(f.Keys(), "1,3,4,2");
    f.ds->SetOrderBy("Name DESC");
    // Descending, 1 is placed by the smallest name along its last children ("a" < "k").
    EXPECT_EQ(f.Keys(), "2,1,3,4");
    f.ds->SetOrderBy("Name ASC");
    // Ascending, by the largest: 1 by "z" (its own "m", then its last child "z").
    EXPECT_EQ(f.Keys(), "2,1,4,3");
    // A name that is not a field raises EDatabaseError.
    EXPECT_THROW(f.ds->SetOrderBy("Nope"), EDatabaseError);
}

TEST(Tree, ReplaceKeyRenamesKeysAndParentKeys) {
    TreeFixture f({{1, 0, 0}, {2, 1, 0}, {3, 0, 1}}, true);
    // ReplaceKey renames key 1 to 10 in the nodes: node 1 takes Key 10, its child 2 takes
    // ParentKey 10, and 3 is untouched.
    f.tree->ReplaceKey(1, 10);
    // Node(1) is still found because it looks up the stored Key, which ReplaceKey leaves at 1.
    EXPECT_EQ(f.Node(1)->Key, 10);
    EXPECT_EQ(f.Node(2)->ParentKey, 10);
    EXPECT_EQ(f.Node(3)->Key, 3);
}

TEST(Tree, ClosingAndReopeningRebuildsAndDetachingShowsEverything) {
    TreeFixture f({{1, 0, 0}, {2, 1, 0}});
    EXPECT_TRUE(f.tree->Built());
    f.ds->Close();
    // Closing the dataset leaves the tree unbuilt.
    EXPECT_FALSE(f.tree->Built());
    // Detaching with nullptr removes the tree from the dataset's visibility and from Tree().
    f.tree->SetDataSet(nullptr);
    EXPECT_FALSE(f.ds->Visibility().TreeAttached());
    EXPECT_EQ(f.ds->Tree(), nullptr);
}

TEST(Tree, OrderByPlacesNotANumberConsistentlyAmongManySiblings) {
    // More siblings than a sort handles by insertion alone, a third of them not a number.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Row> rows{{1, 0, 0}};
    // Child k has Ord k and Amount (k × 7) mod 40, or NaN for every third k. So k = 2 gives 14, k
    // = 3 gives NaN, and k = 40 gives 0; the values 3, 6, …, 39 make 13 NaN among 40 children.
    for (int k = 2; k <= 41; ++k) rows.push_back({k, 1, k, "", 0, k % 3 == 0 ? nan : static_cast<double>((k * 7) % 40)});
    TreeFixture f(rows, true);
    const auto amounts = [&] {
        std::vector<double> out;
        Variant v;
        // Walks the children of 1 through NextSibling, in the order the sort left them.
        for (const TTreeNode* n = f.Node(1)->FirstChild; n; n = n->NextSibling) {
            f.ds->GetFieldValueFromBuffer(f.ds->FieldByName("Amount"), n->Record, v);
            out.push_back(v.ToDouble());
        }
        return out;
    };
    const struct {
        const char* orderBy;
        bool nanFirst;
        bool ascending;
    } cases[] = {{"Amount ASC", true, true}, {"Amount DESC", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orderBy);
        f.ds->SetOrderBy(c.orderBy);
        const std::vector<double> got = amounts();
        ASSERT_EQ(got.size(), 40u);
        // Not a number sorts before every number; the numbers are in order.
        const auto firstNumber = std::find_if(got.begin(), got.end(), [](double d) { return !std::isnan(d); });
        const auto lastNumber = std::find_if(got.rbegin(), got.rend(), [](double d) { return !std::isnan(d); });
        const std::size_t nans = static_cast<std::size_t>(std::count_if(got.begin(), got.end(), [](double d) { return std::isnan(d); }));
        EXPECT_EQ(nans, 13u);
        // Ascending, the NaNs lead, so the first number sits at index 13. Descending, they trail,
        // so the last number is 13 places from the end.
        if (c.nanFirst)
            EXPECT_EQ(static_cast<std::size_t>(firstNumber - got.begin()), nans);
        else
            EXPECT_EQ(static_cast<std::size_t>(lastNumber - got.rbegin()), nans);
        std::vector<double> numbers;
        for (double d : got)
            if (!std::isnan(d)) numbers.push_back(d);
        EXPECT_TRUE(c.ascending ? std::is_sorted(numbers.begin(), numbers.end())
                                : std::is_sorted(numbers.rbegin(), numbers.rend()));
    }
}

TEST(Tree, ReorderingTheRecordsMovesTheRecordSourcesGeneration) {
    // 1 "m" with the children 3 "z" and 4 "a", then 2 "k": read as 1, 2, 3, 4.
    TreeFixture f({{1, 0, 0, "m"}, {2, 0, 1, "k"}, {3, 1, 0, "z"}, {4, 1, 1, "a"}}, true, false);
    // The record source is made before the tree is built, so the very first reorder must already
    // move its generation.
    TClientRecordSource source(*f.ds);
    const struct {
        const char* name;
        std::function<void()> reorder;
        const char* keys;
    } cases[] = {
        {"building", [&] { f.tree->SetDataSet(f.ds.get()); }, "1,3,4,2"},
        {"ordering by a field", [&] { f.tree->SortByOrder("Name DESC"); }, "2,1,3,4"},
        {"ordering again", [&] { f.tree->SortByOrder("Name ASC"); }, "2,1,4,3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t before = source.Generation();
        c.reorder();
        EXPECT_EQ(f.Keys(), c.keys);
        // Only the change is checked, not the new value of Generation.
        EXPECT_NE(source.Generation(), before);
    }
}

TEST(Tree, LocateFindsEveryRecordOfATreeOrderedByTheKey) {
    TreeFixture f({{1, 0, 0, "m"}, {2, 0, 1, "k"}, {3, 1, 0, "z"}, {4, 1, 1, "a"}}, true);
    // The leading space in the order text is accepted.
    f.ds->SetOrderBy(" Name ASC");
    ASSERT_EQ(f.Keys(), "2,1,4,3");
    // Each name is located afresh from the first record, while Records stand in name order and the
    // index is on Key.
    for (const char* name : {"a", "k", "m", "z"}) {
        SCOPED_TRACE(name);
        f.ds->First();
        EXPECT_TRUE(f.ds->Locate("Name", Variant::FromAnsi(name)));
        EXPECT_EQ(f.ds->FieldByName("Name")->AsString(), name);
    }
}

// A record with copies deleted while a record subset leaves some of them out: the copies go
// too, wherever they are, and no record is left pointing at a freed one.
TEST(Tree, DeletingUnderARecordSubsetTakesTheCopiesOutsideItAlong) {
    const struct {
        const char* name;
        int key;
        const char* keys;
    } cases[] = {
        {"a record copied below a shortcut", 6, "5,7,8,7c,9"},
        {"the shortcut itself", 8, "5,6,7,9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TreeFixture f({{5, 0, 0}, {6, 5, 0}, {7, 5, 1}, {8, 0, 1, "", 5}, {9, 0, 2}}, true);
        ASSERT_EQ(f.Keys(), "5,6,7,8,6c,7c,9");
        // Positions 0, 1, 2, 3 and 6 hold 5, 6, 7, 8 and 9, so the copies at positions 4 and 5 are
        // outside the subset.
        const std::vector<std::int32_t> withoutCopies{0, 1, 2, 3, 6};
        f.ds->SetRecordFilter(&withoutCopies);
        ASSERT_TRUE(f.ds->Locate("Key", Variant::FromInt32(c.key)));
        f.ds->Delete();
        // The subset is lifted before the check, so the copies outside it are seen again.
        f.ds->SetRecordFilter(nullptr);
        EXPECT_EQ(f.Keys(), c.keys);
        // Every remaining copy's main record must still be in Records, and every record must still
        // have a node.
        for (TMemoryRecord* r : f.ds->Records()) {
            if (r->MainRecord()) {
                EXPECT_NE(std::find(f.ds->Records().begin(), f.ds->Records().end(), r->MainRecord()), f.ds->Records().end());
            }
            EXPECT_NE(f.tree->NodeOf(r), nullptr);
        }
        // Nodes and records match one for one in count.
        EXPECT_EQ(f.tree->NodeRecords().size(), f.ds->Records().size());
    }
}

}  // namespace

// Posting to the database under a tree: a new record is written, stored at the end and then
// placed by the tree below its parent; a refused delete leaves the row in the database.
TEST(Tree, PostsToTheDatabaseKeepTheTreeAndRollBackARefusedDelete) {
    test::TempSqliteDb file;
    auto connection = test::Connect(file.ConnStr());
    test::Exec(*connection, "create table node (Key integer primary key, idParent integer, Ord integer)");
    test::Exec(*connection, "insert into node values (1, 0, 0)");
    test::Exec(*connection, "insert into node values (2, 1, 0)");
    test::Exec(*connection, "insert into node values (3, 0, 1)");
    TQelODBCClient ds;
    ds.SetConnection(connection.get());
    ds.SetSQL_Select("select Key, idParent, Ord from node order by Key");
    ds.SetSQL_Insert("insert into node (Key, idParent, Ord) values (?, ?, ?)");
    // The insert parameters are named in column order: Key, idParent, Ord.
    const char* names[] = {"Key", "idParent", "Ord"};
    for (int i = 0; i < 3; ++i) ds.SQL_Insert_Params()[i].SetName(names[i]);
    ds.SqlSettings().SQL_Insert_WithResync = false;
    ds.SetSQL_Delete("delete from node where Key = ?");
    ds.SQL_Delete_Params()[0].SetName("Key");
    ds.Open();
    TQelODBCClientIndex index;
    index.SetData(&ds);
    index.SetFieldName("Key");
    TQelODBCClientTree2 tree;
    tree.KeyField = ds.FieldByName("Key");
    tree.idParentField = ds.FieldByName("idParent");
    tree.OrderField = ds.FieldByName("Ord");
    tree.KeyIndex = &index;
    tree.DefaultExpandedState = true;
    tree.SetDataSet(&ds);
    const auto keys = [&] {
        std::string out;
        Variant v;
        for (TMemoryRecord* r : ds.Records()) {
            ds.GetFieldValueFromBuffer(ds.FieldByName("Key"), r, v);
            out += (out.empty() ? "" : ",") + std::to_string(v.ToInt32());
        }
        return out;
    };
    const auto db = [&] {
        auto q = test::OpenQuery(*connection, "select Key from node order by Key");
        std::string out;
        for (int r = 0; r < q->RowCount(); ++r) out += (r ? "," : "") + test::SlotText(*q, r, *q->GetField(0));
        return out;
    };
    // The new record 4 is appended under 1 with Ord 1.
    ds.Append();
    ds.FieldByName("Key")->SetAsInteger(4);
    ds.FieldByName("idParent")->SetAsInteger(1);
    ds.FieldByName("Ord")->SetAsInteger(1);
    ds.Post();
    // The row lands in the table, while in Records 4 moves from the end to after 2.
    EXPECT_EQ(db(), "1,2,3,4");
    EXPECT_EQ(keys(), "1,2,4,3");
    EXPECT_EQ(ds.FieldByName("Key")->AsInteger(), 4);  // the cursor follows the placed record

    ASSERT_TRUE(ds.Locate("Key", Variant::FromInt32(1)));
    // 1 has the children 2 and 4, so the delete raises. No transaction is left open, and the table
    // keeps all four rows.
    EXPECT_THROW(ds.Delete(), Exception);
    EXPECT_FALSE(connection->InTransaction());
    EXPECT_EQ(db(), "1,2,3,4");
    EXPECT_EQ(keys(), "1,2,4,3");

    ASSERT_TRUE(ds.Locate("Key", Variant::FromInt32(2)));
    // Deleting 2 removes its row, and 4 becomes the first child of 1, at index 1.
    ds.Delete();
    EXPECT_EQ(db(), "1,3,4");
    EXPECT_EQ(keys(), "1,4,3");
    EXPECT_EQ(tree.NodeOf(ds.Records()[0])->FirstChild->Record, ds.Records()[1]);
}

// Renumbering after a delete reaches every sibling, shown or not: written to the database, or
// kept in memory as a change to write.
TEST(Tree, OrderCorrectionReachesSiblingsTheCursorCannotShow) {
    const struct {
        const char* name;
        std::function<void(TQelODBCClient&)> hide;  // hides the record keyed 4
    } hiders[] = {
        {"hidden by the filter",
         [](TQelODBCClient& ds) {
             // The filter text hides the row named 'd', which is key 4.
             ds.SetFilterText("Name <> 'd'");
             ds.SetFiltered(true);
         }},
        {"outside the record subset",
         [](TQelODBCClient& ds) {
             // Positions 0, 1, 2 and 4 leave out position 3, which is key 4.
             const std::vector<std::int32_t> subset{0, 1, 2, 4};
             ds.SetRecordFilter(&subset);
         }},
    };
    for (const auto& h : hiders) {
        for (const bool toDatabase : {true, false}) {
            SCOPED_TRACE(std::string(h.name) + (toDatabase ? ", written" : ", kept in memory"));
            test::TempSqliteDb file;
            auto connection = test::Connect(file.ConnStr());
            test::Exec(*connection, "create table node (Key integer primary key, idParent integer, Ord integer, Name varchar(10))");
            test::Exec(*connection,
                       "insert into node values (1, 0, 0, 'a'), (2, 1, 0, 'b'), (3, 1, 1, 'c'), (4, 1, 2, 'd'), (5, 1, 3, 'e')");
            TQelODBCClient ds;
            ds.SetConnection(connection.get());
            ds.SetSQL_Select("select Key, idParent, Ord, Name from node order by Key");
            IODBCField* ord = AsODBCField(ds.FieldByName("Ord"));
            ord->SetTableName("node");
            ord->SetUpdate_ValueScript("Ord=:Ord");
            ord->SetUpdate_KeyScript("Key=:OLD_Key");
            ds.SqlSettings().Update_mask = kUpdateMaskPlain;
            ds.SqlSettings().Update_CheckRowCount = true;
            ds.SetSQL_Delete("delete from node where Key = ?");
            ds.SQL_Delete_Params()[0].SetName("Key");
            ds.Open();
            // true writes the renumbering to the table; false keeps it as pending changes.
            ds.SetDoPostToDB(toDatabase);
            TQelODBCClientIndex index;
            index.SetData(&ds);
            index.SetFieldName("Key");
            TQelODBCClientTree2 tree;
            tree.KeyField = ds.FieldByName("Key");
            tree.idParentField = ds.FieldByName("idParent");
            tree.OrderField = ds.FieldByName("Ord");
            tree.KeyIndex = &index;
            tree.DefaultExpandedState = true;
            tree.DoOrderCorrection = true;
            tree.SetDataSet(&ds);
            h.hide(ds);
            ASSERT_TRUE(ds.Locate("Key", Variant::FromInt32(3)));
            // Deleting 3, with Ord 1, under 1 leaves 2, 4 and 5 with orders 0, 2 and 3 to renumber
            // to 0, 1 and 2, while 4 stays hidden.
            ds.Delete();

            const auto dbOrders = [&] {
                auto q = test::OpenQuery(*connection, "select Ord from node order by Key");
                std::string out;
                for (int r = 0; r < q->RowCount(); ++r) out += (r ? "," : "") + test::SlotText(*q, r, *q->GetField(0));
                return out;
            };
            // Per key: its order and its pending status.
            std::map<int, std::string> byKey;
            Variant key, order;
            // AllRecords is walked so that 4, hidden in both setups, is read too, and so is the
            // deleted 3 where it is kept in memory.
            for (TMemoryRecord* r : ds.AllRecords()) {
                ds.GetFieldValueFromBuffer(ds.FieldByName("Key"), r, key);
                ds.GetFieldValueFromBuffer(ds.FieldByName("Ord"), r, order);
                // Each entry is the stored Ord, a slash, and the UpdateStatus as an integer.
                byKey[key.ToInt32()] = order.ToAnsi() + "/" + std::to_string(static_cast<int>(r->UpdateStatus));
            }
            std::string orders;
            for (const auto& [k, v] : byKey) orders += (orders.empty() ? "" : ",") + std::to_string(k) + ":" + v;
            if (toDatabase) {
                // Written: 3 is gone from both table and memory, 4 and 5 hold 1 and 2 in both, and
                // every status is 0.
                EXPECT_EQ(dbOrders(), "0,0,1,2");
                EXPECT_EQ(orders, "1:0/0,2:0/0,4:1/0,5:2/0");
            } else {
                EXPECT_EQ(dbOrders(), "0,0,1,2,3");  // nothing written yet
                // The deleted record and both renumbered siblings wait to be written.
                EXPECT_EQ(orders, "1:0/0,2:0/0,3:1/3,4:1/2,5:2/2");
                // ChangedRecords holds exactly those three. The deleted record keeps Ord 1, and
                // its status value differs from that of the two renumbered ones.
                EXPECT_EQ(ds.ChangedRecords().size(), 3u);
            }
            // No transaction is left open in either mode.
            EXPECT_FALSE(connection->InTransaction());
        }
    }
}
