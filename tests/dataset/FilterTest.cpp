// Which records the in-memory dataset shows: the visibility rules, the filter expression and
// OnFilterRecord, the cursor skipping hidden records, record subsets, and Locate (by halves
// only while the records stand in the order it compares by).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataset/Collation.h"
#include "dataset/ODBCFields.h"
#include "dataset/QelODBCClient.h"
#include "support/Errors.h"

using namespace kubrix;

namespace {

// A null name or an empty amount leaves that column Null in the record.
struct Person {
    const char* name;
    std::optional<double> amount;
};

// A dataset with NAME (string 10) and AMOUNT (float), one record per person, cursor on the first.
std::unique_ptr<TQelODBCClient> People(const std::vector<Person>& people) {
    auto ds = std::make_unique<TQelODBCClient>();
    ds->FieldDefs().Add("Name", ftString, 10);
    ds->FieldDefs().Add("Amount", ftFloat);
    ds->Open();
    for (const auto& p : people) {
        // Values go straight into the new record's buffer without Edit and Post. The new record is
        // the last one, at RealRecordCount() - 1.
        ds->AddRecord();
        const int i = ds->RealRecordCount() - 1;
        ds->SetFieldValueInBuffer(ds->FieldByName("Name"), i, p.name ? Variant::FromAnsi(p.name) : Variant::Null());
        ds->SetFieldValueInBuffer(ds->FieldByName("Amount"), i, p.amount ? Variant::FromDouble(*p.amount) : Variant::Null());
    }
    ds->First();
    return ds;
}

// Names of the records the cursor shows, walking forward.
std::string Walk(TQelODBCClient& ds) {
    std::string seen;
    // Eof ends the walk, so hidden records never appear, and an empty result means nothing is
    // shown.
    for (ds.First(); !ds.Eof(); ds.Next()) seen += ds.FieldByName("Name")->AsString() + ";";
    return seen;
}

std::string WalkBack(TQelODBCClient& ds) {
    std::string seen;
    // Walks from Last back to Bof, giving the shown names in reverse order.
    for (ds.Last(); !ds.Bof(); ds.Prior()) seen += ds.FieldByName("Name")->AsString() + ";";
    return seen;
}

std::string NameAt(TQelODBCClient& ds, int index) {
    // Reads the record at the index straight from the buffer, whatever the cursor or visibility; a
    // Null name reads "(null)".
    Variant v;
    ds.GetFieldValueFromBuffer(ds.FieldByName("Name"), index, v);
    return v.IsNull() ? "(null)" : v.ToAnsi();
}

// Gives the name under the cursor; a Null name reads as an empty string.
std::string Current(TQelODBCClient& ds) { return ds.FieldByName("Name")->AsString(); }

}  // namespace

TEST(Filter, VisibilityRules) {
    // Each row sets the flags of the single record. FilteredOut hides only while Filtered is on,
    // and TreeVisible false hides only while a tree is attached. mrsDeleted always hides and
    // mrsModified does not.
    const struct {
        const char* name;
        bool filtered, filteredOut, treeAttached, treeVisible;
        TMemRecordStatus status;
        bool visible;
    } cases[] = {
        {"plain", false, false, false, true, mrsNone, true},
        {"rejected while not filtered", false, true, false, true, mrsNone, true},
        {"rejected while filtered", true, true, false, true, mrsNone, false},
        {"accepted while filtered", true, false, false, true, mrsNone, true},
        {"tree hides", false, false, true, false, mrsNone, false},
        {"tree flag without a tree", false, false, false, false, mrsNone, true},
        {"deleted", false, false, false, true, mrsDeleted, false},
        {"modified", false, false, false, true, mrsModified, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dataset per case, so no flag from an earlier case carries over.
        auto ds = People({{"a", 1}});
        ds->SetFiltered(c.filtered);
        TMemoryRecord* rec = ds->GetMemoryRecord(0);
        rec->FilteredOut = c.filteredOut;
        ds->Visibility().SetTreeAttached(c.treeAttached);
        rec->TreeVisible = c.treeVisible;
        rec->UpdateStatus = c.status;
        EXPECT_EQ(ds->IsRecordVisible(0), c.visible);
        // The cursor walk must agree with IsRecordVisible in every case.
        EXPECT_EQ(Walk(*ds), c.visible ? "a;" : "");
    }
}

TEST(Filter, AppliedToEveryRecordAndTheCursorSkipsTheRejected) {
    auto ds = People({{"a", 50}, {"b", 150}, {"c", std::nullopt}, {"d", 300}, {"e", 20}});
    // Setting the text alone hides nothing; it takes effect once Filtered is switched on.
    ds->SetFilterText("Amount > 100");
    EXPECT_EQ(Walk(*ds), "a;b;c;d;e;");  // not filtered yet
    ds->SetFiltered(true);
    // c has a Null amount, and Null > 100 does not pass. So only b (150) and d (300) are shown, in
    // both directions.
    EXPECT_EQ(Walk(*ds), "b;d;");
    EXPECT_EQ(WalkBack(*ds), "d;b;");
    EXPECT_EQ(ds->VisibleCount(), 2);
    // With records hidden, the dataset reports itself as not sequenced.
    EXPECT_FALSE(ds->IsSequenced());
    // A new text applies at once while filtered.
    ds->SetFilterText("Amount is null OR Amount < 30");
    // While filtered, a new text is applied at once: c passes by its Null, e by 20 < 30.
    EXPECT_EQ(Walk(*ds), "c;e;");
    EXPECT_EQ(ds->VisibleCount(), 2);
    // Switched off, the flags stay but hide nothing.
    ds->SetFiltered(false);
    EXPECT_EQ(Walk(*ds), "a;b;c;d;e;");
    // Record a keeps the FilteredOut flag from the second text while the filter is off, and
    // switching back on shows the same two.
    EXPECT_TRUE(ds->GetMemoryRecord(0)->FilteredOut);
    ds->SetFiltered(true);
    EXPECT_EQ(Walk(*ds), "c;e;");
    // An empty text lets every record through.
    ds->SetFilterText("");
    EXPECT_EQ(Walk(*ds), "a;b;c;d;e;");
    EXPECT_EQ(ds->VisibleCount(), ds->RealRecordCount());
}

TEST(Filter, DeletedRecordAcceptedIsCountedButNotShown) {
    auto ds = People({{"a", 1}, {"b", 2}, {"c", 3}});
    ds->GetMemoryRecord(1)->UpdateStatus = mrsDeleted;
    ds->SetFilterText("Amount >= 2");
    ds->SetFiltered(true);
    // The count takes both records the filter accepts, b (2) and c (3), though b's deleted status
    // keeps it out of the walk.
    EXPECT_EQ(ds->VisibleCount(), 2);
    EXPECT_EQ(Walk(*ds), "c;");
}

TEST(Filter, OnFilterRecordHasTheLastWord) {
    auto ds = People({{"a", 1}, {"b", 2}, {"c", 3}});
    std::vector<bool> asked;
    // The handler gets the expression's verdict in hide and may change it. It reads the record
    // being judged at CursorIndex.
    ds->SetOnFilterRecord([&](TDataSet& d, bool& hide) {
        asked.push_back(hide);
        auto& client = static_cast<TQelODBCClient&>(d);
        if (NameAt(client, client.CursorIndex()) == "b") hide = true;
    });
    ds->SetFilterText("Amount > 1");
    ds->SetFiltered(true);
    // Records are judged in order: a (1) comes in hidden, b and c come in shown, and the handler
    // then hides b, leaving only c.
    EXPECT_EQ(asked, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(Walk(*ds), "c;");
    EXPECT_EQ(ds->VisibleCount(), 1);
}

TEST(Filter, ExpressionErrorsPassOnAndKeepTheFlagsNotReached) {
    auto ds = People({{"a", 1}, {"b", 2}, {"c", 3}});
    ds->SetFilterText("Amount > 1");
    ds->SetFiltered(true);
    EXPECT_EQ(Walk(*ds), "b;c;");
    // A field that does not exist: nothing is evaluated.
    try {
        // Naming a missing field fails when the text is set, before any record is evaluated.
        ds->SetFilterText("Nope = 1");
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Ошибка в выражении\rNope");
    }
    // The old text and its flags stay in force after the refused text.
    EXPECT_EQ(ds->Filter(), "Amount > 1");
    EXPECT_EQ(Walk(*ds), "b;c;");
    // An error while evaluating (a text that is no number) stops at the first record.
    ds->GetMemoryRecord(2)->FilteredOut = true;
    // "a" * 2 cannot be computed, so evaluation throws. Record 2's flag, set by hand just before,
    // is left as it was.
    EXPECT_THROW(ds->ApplyFilter("Name * 2 > 1"), std::exception);
    EXPECT_TRUE(ds->GetMemoryRecord(2)->FilteredOut);
    // A result that is no truth value is an error too; Null hides.
    EXPECT_THROW(ds->ApplyFilter("Name"), std::exception);
    // Division by zero gives Null here rather than an error, and Null hides every record.
    ds->ApplyFilter("Amount / 0");
    EXPECT_EQ(ds->VisibleCount(), 0);
}

TEST(Filter, PostedRecordIsFilteredAgain) {
    auto ds = People({{"a", 1}, {"b", 2}, {"c", 3}});
    ds->SetFilterText("Amount >= 2");
    ds->SetFiltered(true);
    // The filter leaves a hidden, so the cursor starts on b.
    ASSERT_EQ(Current(*ds), "b");
    ds->Edit();
    ds->FieldByName("Amount")->SetAsFloat(0);
    ds->Post();
    // Post judges the record again: 0 fails >= 2, so b is flagged, one record stays visible and
    // the cursor moves on to c.
    EXPECT_TRUE(ds->GetMemoryRecord(1)->FilteredOut);
    EXPECT_EQ(ds->VisibleCount(), 1);
    EXPECT_EQ(Current(*ds), "c");
    // A record posted while the check is off keeps its flag.
    ds->Visibility().SetCheckFilterAfterPost(false);
    ds->Edit();
    ds->FieldByName("Amount")->SetAsFloat(0);
    ds->Post();
    EXPECT_FALSE(ds->GetMemoryRecord(2)->FilteredOut);
    EXPECT_EQ(ds->VisibleCount(), 1);
}

TEST(Filter, OldValuesOfAnEditedRecord) {
    auto ds = People({{"a", 1}, {"b", 2}});
    ds->Last();
    ds->Edit();
    ds->FieldByName("Amount")->SetAsFloat(20);
    ds->Post();
    // OLD_Amount reads the value from before the posted edit, 2, beside the new 20. Only b
    // matches; a fails both.
    ds->ApplyFilter("OLD_Amount = 2 AND Amount = 20");
    EXPECT_EQ(ds->VisibleCount(), 1);
    EXPECT_FALSE(ds->GetMemoryRecord(1)->FilteredOut);
}

TEST(Filter, FindFieldListSkipsUnknownNames) {
    auto ds = People({});
    std::vector<TField*> list{nullptr};
    // The list is cleared first, so the nullptr goes. Names are split at semicolons, trimmed and
    // matched whatever their case, and unknown ones are skipped.
    ds->FindFieldList(list, "Amount; nope;name;");
    EXPECT_EQ(list, (std::vector<TField*>{ds->FieldByName("Amount"), ds->FieldByName("Name")}));
}

TEST(Filter, RecordSubsetReplacesTheRecordList) {
    auto ds = People({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
    const std::vector<std::int32_t> first{3, 1};
    // The subset {3, 1} becomes the record list, taking d then b in that order, while AllRecords
    // keeps all four.
    ds->SetRecordFilter(&first);
    EXPECT_TRUE(ds->GetFiltered2());
    EXPECT_EQ(ds->RealRecordCount(), 2);
    EXPECT_EQ(NameAt(*ds, 0), "d");
    EXPECT_EQ(NameAt(*ds, 1), "b");
    EXPECT_EQ(Walk(*ds), "d;b;");
    EXPECT_EQ(ds->AllRecords().size(), 4u);
    // Indexes always name the full list.
    const std::vector<std::int32_t> second{0};
    // Indexes count in the full list, not in the current subset: 0 is a.
    ds->SetRecordFilter(&second);
    EXPECT_EQ(Walk(*ds), "a;");
    // A bad index changes nothing; a record named twice is taken once.
    const std::vector<std::int32_t> bad{1, 4};
    // 4 is past the last of the four records, so EListError is thrown and the subset {0} stays.
    EXPECT_THROW(ds->SetRecordFilter(&bad), EListError);
    EXPECT_EQ(Walk(*ds), "a;");
    const std::vector<std::int32_t> twice{2, 2, 0};
    // The second 2 is dropped, leaving c then a.
    ds->SetRecordFilter(&twice);
    EXPECT_EQ(Walk(*ds), "c;a;");
    // A record added now belongs to both lists.
    ds->AddRecord();
    ds->SetFieldValueInBuffer(ds->FieldByName("Name"), 2, Variant::FromAnsi("e"));
    EXPECT_EQ(ds->AllRecords().size(), 5u);
    // Lifting the subset gives back the full list in its own order, with e included.
    ds->SetRecordFilter(nullptr);
    EXPECT_FALSE(ds->GetFiltered2());
    EXPECT_EQ(Walk(*ds), "a;b;c;d;e;");
    // Lifting twice is harmless.
    ds->SetRecordFilter(nullptr);
    EXPECT_EQ(ds->RealRecordCount(), 5);
}

TEST(Filter, RecordSubsetIsFilteredWhileFiltered) {
    auto ds = People({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
    ds->SetFilterText("Amount > 1");
    ds->SetFiltered(true);
    // Amount > 1 leaves b, c and d.
    EXPECT_EQ(ds->VisibleCount(), 3);
    const std::vector<std::int32_t> subset{0, 1};
    // The subset {0, 1} holds a and b; only b passes, so the count falls to 1.
    ds->SetRecordFilter(&subset);
    EXPECT_EQ(ds->VisibleCount(), 1);
    // IsRecordVisible takes positions in the subset: 0 is a, 1 is b.
    EXPECT_FALSE(ds->IsRecordVisible(0));
    EXPECT_TRUE(ds->IsRecordVisible(1));
    EXPECT_EQ(Walk(*ds), "b;");
    ds->SetRecordFilter(nullptr);
    // Lifting the subset restores the three records the filter passes.
    EXPECT_EQ(ds->VisibleCount(), 3);
    EXPECT_EQ(Walk(*ds), "b;c;d;");
}

// A new filter text or record subset while a record is being edited posts the edit first,
// as moving the cursor does; a refused post leaves the filter, the subset and the edit as
// they were.
TEST(Filter, NewTextOrSubsetPostsThePendingEditFirst) {
    const std::vector<std::int32_t> lastTwo{1, 2};
    struct Case {
        const char* name;
        bool filtered;
        std::function<void(TQelODBCClient&)> change;
        const char* shown;  // after the change
    };
    const Case cases[] = {
        {"new text while filtered", true, [](TQelODBCClient& ds) { ds.SetFilterText("Amount > 5"); }, "a;"},
        {"new text while not filtered", false, [](TQelODBCClient& ds) { ds.SetFilterText("Amount > 5"); },
         "a;b;c;"},
        {"a record subset", false, [&](TQelODBCClient& ds) { ds.SetRecordFilter(&lastTwo); }, "b;c;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ds = People({{"a", 1}, {"b", 2}, {"c", 3}});
        ds->SetFilterText("Amount > 0");
        ds->SetFiltered(c.filtered);
        ds->First();
        ds->Edit();
        // Record a is being edited to 10 when the change comes.
        ds->FieldByName("Amount")->SetAsFloat(10);
        c.change(*ds);
        EXPECT_EQ(ds->State(), dsBrowse);
        Variant v;
        // Read through AllRecords, since after a subset the record list no longer starts with a.
        ds->GetFieldValueFromBuffer(ds->FieldByName("Amount"), ds->AllRecords()[0], v);
        EXPECT_EQ(v, Variant::FromDouble(10));
        // Only the posted a (10) passes Amount > 5. Not filtered, all three show. The subset shows
        // b and c though a was the record edited.
        EXPECT_EQ(Walk(*ds), c.shown);
    }

    auto ds = People({{"a", 1}, {"b", 2}, {"c", 3}});
    ds->SetFilterText("Amount > 0");
    ds->SetFiltered(true);
    // A BeforePost that throws makes every post fail, so both changes must throw.
    ds->BeforePost = [](TDataSet&) { throw Exception("отказ"); };
    ds->First();
    ds->Edit();
    ds->FieldByName("Amount")->SetAsFloat(10);
    EXPECT_THROW(ds->SetFilterText("Amount > 5"), Exception);
    EXPECT_THROW(ds->SetRecordFilter(&lastTwo), Exception);
    // The refused post leaves the edit open with 10 in the field, the old text in force and no
    // subset.
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_EQ(ds->Filter(), "Amount > 0");
    EXPECT_FALSE(ds->GetFiltered2());
    EXPECT_EQ(ds->FieldByName("Amount")->AsFloat(), 10);
}

TEST(Filter, ClosingForgetsTheSubsetAndTheCompiledFilter) {
    auto ds = People({{"a", 1}, {"b", 2}});
    const std::vector<std::int32_t> subset{1};
    ds->SetRecordFilter(&subset);
    // ApplyFilter compiles the expression that Close must drop along with the subset.
    ds->ApplyFilter("Amount > 1");
    ds->Close();
    EXPECT_FALSE(ds->GetFiltered2());
    // Either no compiled expression or one with empty code passes.
    EXPECT_FALSE(ds->Expression().Compiled() && !ds->Expression().Code().empty());
}

TEST(Filter, LocateSearchesByHalvesOnlyWhenOrderedByTheKeys) {
    auto ds = People({});
    const std::vector<TField*> name{ds->FieldByName("Name")};
    const std::vector<TField*> both{ds->FieldByName("Name"), ds->FieldByName("Amount")};
    // Halving needs OrderBy to start with a space and to list the key fields first, in order, each
    // ASC, with names matching in case. DESC on Amount still lets Name alone go by halves, but not
    // the pair. A missing ASC, a missing leading space or a lower-case name turns halving off.
    const struct {
        const char* orderBy;
        bool byName, byBoth;
    } cases[] = {
        {" Name ASC", true, false},
        {" Name ASC, Amount ASC", true, true},
        {" Name ASC, Amount DESC", true, false},
        {"Name ASC", false, false},
        {" name ASC", false, false},
        {" Name DESC", false, false},
        {" Name", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orderBy);
        ds->SetOrderBy(c.orderBy);
        EXPECT_EQ(ds->LocateSearchesByHalves(name), c.byName);
        EXPECT_EQ(ds->LocateSearchesByHalves(both), c.byBoth);
    }
}

TEST(Filter, LocateFindsTheFirstMatch) {
    const struct {
        const char* name;
        const char* orderBy;
        const char* key;
        TLocateOptions options;
        bool found;
        const char* current;
    } cases[] = {
        // The records are in order of Name: both searches give the same answers.
        {"by halves", " Name ASC", "c", {}, true, "c"},
        {"by scan", "", "c", {}, true, "c"},
        {"by halves, missing", " Name ASC", "bb", {}, false, "b"},
        {"by scan, missing", "", "bb", {}, false, "b"},
        {"case differs", "", "B", {}, false, "b"},
        {"case ignored", "", "B", {true, false}, true, "b"},
        {"partial", "", "A", {true, true}, true, "ab"},
        {"partial needs the prefix", "", "bb", {false, true}, false, "b"},
        {"null key finds the null", "", nullptr, {}, true, ""},
        {"null key by halves", " Name ASC", nullptr, {}, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The records are Null, ab, b, c (3) and c (4); the two Next calls put the cursor on b.
        auto ds = People({{nullptr, 0}, {"ab", 1}, {"b", 2}, {"c", 3}, {"c", 4}});
        ds->SetOrderBy(c.orderBy);
        ds->Next();
        ds->Next();  // on "b"
        const Variant key = c.key ? Variant::FromAnsi(c.key) : Variant::Null();
        // A found key moves the cursor to the first match, and a missing one leaves it on b. The
        // first option ignores case and the second matches a prefix, so "A" finds "ab" only with
        // both.
        EXPECT_EQ(ds->Locate("Name", key, c.options), c.found);
        EXPECT_EQ(Current(*ds), c.current);
        // Amount 3 shows the first of the two c records was taken.
        if (c.found && c.key && std::string(c.key) == "c") {
            EXPECT_EQ(ds->FieldByName("Amount")->AsFloat(), 3);
        }
    }
}

TEST(Filter, LocateByHalvesTakesTheFirstShownOfEqualKeys) {
    auto ds = People({{"a", 1}, {"b", 2}, {"b", 3}, {"b", 4}, {"b", 5}, {"c", 6}, {"d", 7}});
    ds->SetOrderBy(" Name ASC");
    // Of the four b records, amounts 2 to 5, the search by halves stops on the first, amount 2.
    ASSERT_TRUE(ds->Locate("Name", Variant::FromAnsi("b")));
    EXPECT_EQ(ds->FieldByName("Amount")->AsFloat(), 2);
    ds->First();
    ds->SetFilterText("Amount > 3");
    ds->SetFiltered(true);
    // With Amount > 3, the first shown b is the one with amount 4.
    ASSERT_TRUE(ds->Locate("Name", Variant::FromAnsi("b")));
    EXPECT_EQ(ds->FieldByName("Amount")->AsFloat(), 4);
    EXPECT_TRUE(ds->Locate("Name", Variant::FromAnsi("d")));
    // a (amount 1) is hidden, so it is not found and the cursor stays on d.
    EXPECT_FALSE(ds->Locate("Name", Variant::FromAnsi("a")));
    EXPECT_EQ(Current(*ds), "d");
    // Several key fields: an array of keys.
    ds->SetFiltered(false);
    ds->SetOrderBy(" Name ASC, Amount ASC");
    // One key per field, in an array with bounds 0 and 1.
    Variant keys = Variant::MakeArray(VT_VARIANT, 0, 1);
    keys.PutElement(0, Variant::FromAnsi("b"));
    keys.PutElement(1, Variant::FromDouble(5));
    ASSERT_TRUE(ds->Locate("Name;Amount", keys));
    // RecNo counts from 1: a is 1, and the b with amount 5 is 5.
    EXPECT_EQ(ds->RecNo(), 5);
}

TEST(Filter, LocateErrors) {
    auto ds = People({{"a", 1}});
    try {
        // A list of blanks names no field and throws its own message.
        ds->Locate(" ", Variant::FromAnsi("a"));
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Не задан список полей!");
    }
    // An unknown field name throws EDatabaseError.
    EXPECT_THROW(ds->Locate("Nope", Variant::FromAnsi("a")), EDatabaseError);
    auto empty = People({});
    // An empty dataset finds nothing and does not throw.
    EXPECT_FALSE(empty->Locate("Name", Variant::FromAnsi("a")));
}

TEST(Filter, LocateOnTheCurrentMatchStaysAndNotifies) {
    auto ds = People({{"a", 1}, {"a", 2}});
    ds->Last();
    int scrolls = 0;
    ds->AfterScroll = [&](TDataSet&) { ++scrolls; };
    // The cursor already on the second a is a match, so Locate stays there (amount 2) and fires no
    // AfterScroll.
    EXPECT_TRUE(ds->Locate("Name", Variant::FromAnsi("a")));
    EXPECT_EQ(ds->FieldByName("Amount")->AsFloat(), 2);
    EXPECT_EQ(scrolls, 0);
}

namespace {

// The Russian collation while a test runs, whatever the environment says.
class RussianLocate : public ::testing::Test {
protected:
    // SetUp and TearDown set the collation around each test of the fixture.
    void SetUp() override { SetCollationLocale("ru_RU"); }
    void TearDown() override { SetCollationLocale(""); }
};

// The names of the records that Locate, from the first record, does not find by their own name.
std::string Unfound(TQelODBCClient& ds) {
    std::vector<std::string> names;
    // Collects the names of the visible records first, in record order.
    for (int i = 0; i < ds.RealRecordCount(); ++i)
        if (ds.IsRecordVisible(i)) names.push_back(NameAt(ds, i));
    std::string missing;
    for (const std::string& name : names) {
        ds.First();
        // Each search starts from the first record and must both succeed and land on a record with
        // that name.
        if (!ds.Locate("Name", Variant::FromAnsi(name)) || Current(ds) != name) missing += name + ";";
    }
    return missing;
}

}  // namespace

TEST_F(RussianLocate, ByHalvesComparesTextAsTheOrderDoes) {
    const struct {
        const char* name;
        std::vector<Person> people;
    } cases[] = {
        {"letter case", {{"a", 1}, {"B", 2}, {"c", 3}, {"D", 4}, {"e", 5}}},
        {"е and ё", {{"Ёж", 1}, {"Еда", 2}, {"Ель", 3}, {"Жук", 4}, {"ёлка", 5}, {"Аист", 6}, {"Яма", 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ds = People(c.people);
        ds->SetOrderBy(" Name ASC");
        // OrderBy alone must make the search go by halves here. Every visible name must then still
        // be found, even with mixed letter case and with е beside ё.
        ASSERT_TRUE(ds->LocateSearchesByHalves({ds->FieldByName("Name")}));
        EXPECT_EQ(Unfound(*ds), "");
    }
    // Letter case counts unless asked otherwise, whichever way the search runs.
    auto ds = People({{"a", 1}, {"B", 2}, {"c", 3}, {"ЁЖ", 4}});
    ds->SetOrderBy(" Name ASC");
    // Case still counts: b is not found without the option, and is found as B with it.
    EXPECT_FALSE(ds->Locate("Name", Variant::FromAnsi("b")));
    EXPECT_TRUE(ds->Locate("Name", Variant::FromAnsi("b"), {true, false}));
    EXPECT_EQ(Current(*ds), "B");
    EXPECT_TRUE(ds->Locate("Name", Variant::FromAnsi("ёж"), {true, false}));
    EXPECT_EQ(Current(*ds), "ЁЖ");
    // With case ignored, ёж finds ЁЖ while еж finds nothing: е and ё stay different letters.
    EXPECT_FALSE(ds->Locate("Name", Variant::FromAnsi("еж"), {true, false}));
}

TEST_F(RussianLocate, LookupFieldsFindTheirRecordInAnOrderedDataset) {
    // names is ordered by Name, so the lookups run against an ordered dataset with mixed case and
    // ё.
    auto names = People({{"a", 1}, {"B", 2}, {"Ёж", 3}, {"Еда", 4}});
    names->SetOrderBy(" Name ASC");
    TQelODBCClient orders;
    auto* code = new TQelODBCStringField(&orders);
    code->SetFieldName("Code");
    code->SetSize(10);
    code->SetDataSet(&orders);
    auto* amount = new TFloatField(&orders);
    amount->SetFieldName("Amount");
    amount->SetFieldKind(fkLookup);
    amount->KeyFields = "Code";
    amount->LookupDataSet = names.get();
    amount->LookupKeyFields = "Name";
    amount->LookupResultField = "Amount";
    // The lookup maps the order's Code to Name in names and yields that record's Amount.
    amount->SetDataSet(&orders);
    orders.Open();
    std::string amounts;
    for (const char* c : {"B", "a", "Еда", "Ёж"}) {
        orders.AddRecord();
        orders.SetFieldValueInBuffer(code, orders.RealRecordCount() - 1, Variant::FromAnsi(c));
        Variant v;
        // Reading the lookup field right after Code is written gives the found Amount, or Null.
        orders.GetFieldValueFromBuffer(amount, orders.RealRecordCount() - 1, v);
        amounts += (v.IsNull() ? std::string("null") : v.ToAnsi()) + ";";
    }
    // B, a, Еда and Ёж each find their own record: amounts 2, 1, 4, 3.
    EXPECT_EQ(amounts, "2;1;4;3;");
}

// Records that no longer stand in the order of OrderBy are searched one by one.
TEST_F(RussianLocate, ScansOnceTheRecordsLeaveTheOrder) {
    const struct {
        const char* name;
        std::function<void(TQelODBCClient&)> disorder;
    } cases[] = {
        {"a record appended",
         [](TQelODBCClient& ds) {
             ds.AddRecord();
             // An appended a stands after h, out of the order.
             ds.SetFieldValueInBuffer(ds.FieldByName("Name"), ds.RealRecordCount() - 1, Variant::FromAnsi("a"));
         }},
        {"a value written into a record",
         [](TQelODBCClient& ds) { ds.SetFieldValueInBuffer(ds.FieldByName("Name"), 5, Variant::FromAnsi("a")); }},
        {"an edit posted",
         [](TQelODBCClient& ds) {
             // Posting a into h, the last record, breaks the order through the edit path.
             ds.Last();
             ds.Edit();
             ds.FieldByName("Name")->SetAsString("a");
             ds.Post();
         }},
        {"a record subset out of order",
         [](TQelODBCClient& ds) {
             // The subset lists all seven records in reverse.
             const std::vector<std::int32_t> subset{6, 5, 4, 3, 2, 1, 0};
             ds.SetRecordFilter(&subset);
         }},
        {"a record moved",
         [](TQelODBCClient& ds) { ds.GetMemoryRecord(0)->SetIndex(6); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ds = People({{"b", 1}, {"c", 2}, {"d", 3}, {"e", 4}, {"f", 5}, {"g", 6}, {"h", 7}});
        ds->SetOrderBy(" Name ASC");
        c.disorder(*ds);
        // Each disorder must make Locate scan, so that every name is still found.
        EXPECT_EQ(Unfound(*ds), "");
        // Ordered again, the search goes by halves once more.
        ds->RefreshOrderBy();
        EXPECT_EQ(Unfound(*ds), "");
    }
}
