// The data grid's model without a display, over a real in-memory dataset: the window of rows
// following the active record, keys, display texts of the record under edit, totals' texts,
// column groups, search order, the saved layout restored, and input errors shown, not thrown.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "dataset/ClientGridDataSet.h"
#include "dataset/DataSource.h"
#include "dataset/QelODBCClient.h"
#include "dbgrid/DBGridModel.h"
#include "support/FormatSettings.h"
#include "support/Text.h"
#include "support/UiServices.h"

using namespace kubrix;

namespace {

// A view without widgets that keeps the window on the active record as the grid widget does.
class HeadlessView : public IDBGridModelListener {
public:
    TQelDBGridModel* Model = nullptr;
    // Height of the window in record rows, which the model reads through WindowRows; every key
    // case assumes these five rows plus the one row above them.
    int Window = 5;
    // Names of the callbacks in the order they came, so a test can compare the whole list or just
    // its last entry.
    std::vector<std::string> Heard;

    // The model asks the view for each new column object, so a widget could supply its own
    // subclass; a plain column is enough here.
    std::unique_ptr<TDBGridColumn> CreateColumn(TQelDBGridModel& model) override {
        return std::make_unique<TDBGridColumn>(model);
    }
    int WindowRows() const override { return Window; }
    // Ten units per display character, so the 20-character NAME field gets a default width of 200,
    // as the first test checks.
    int DefaultColumnWidth(const TGridFieldInfo& field) const override { return 10 * field.DisplayWidth; }
    // Called when the dataset opens or closes; the event is logged and the window is then
    // resynchronised, the same way as after a change of records.
    void Rebound(bool active) override {
        Heard.push_back(active ? "opened" : "closed");
        Sync();
    }
    void RecordsChanged() override {
        Heard.push_back("records");
        Sync();
    }
    void ActiveMoved() override { Sync(); }
    // Only logged: the Search key test checks that the model hands the key to the view instead of
    // searching by itself.
    void SearchAsked() override { Heard.push_back("search"); }
    // Throws so the input test can check that the model catches a view's error and shows its text
    // through the UI services instead of letting it escape.
    void DeleteAsked() override { throw std::runtime_error("Удаление запрещено"); }

private:
    // The window is first moved to keep the active record in view, and only then are the rows laid
    // out from that top position.
    void Sync() {
        Model->FollowActive();
        Model->LayoutRows();
    }
};

// A model over a dataset that fill makes and opens.
struct Grid {
    // The record store that the fill callback defines, fills and opens.
    TQelODBCClient ds;
    // Links ds to data; data is the dataset the model actually binds to.
    TDataSource source;
    TClientGridDataSet data;
    HeadlessView view;
    // Members are constructed in declaration order, so view already exists when the model receives
    // it as its listener.
    TQelDBGridModel model{view};

    // The order matters: the records exist and the first one is active before binding. Model is
    // set before the model sees a dataset, because any callback runs Sync through it. The binding
    // happens only when the source joins ds to data, which is why the first test hears exactly one
    // "opened".
    explicit Grid(const std::function<void(TQelODBCClient&)>& fill) {
        fill(ds);
        ds.First();
        view.Model = &model;
        model.SetDataSet(&data);
        source.SetDataSet(&ds);
        data.SetDataSource(&source);
    }
    // Reads the dataset's active record, not the grid's, so the tests prove that moves in the grid
    // really move the dataset.
    int Id() const { return ds.FieldByName("ID")->AsInteger(); }
    // Maps a field name to the model's first column for that field, going through the field's
    // index in data.
    int Column(const std::string& field) const { return model.ColumnByField(data.FindField(field)); }
    // Row 0 sits above the records, so row r shows the record at shown position r-1.
    std::string Text(const std::string& field, int row) const { return model.CellText(Column(field), row); }
};

// Records ID 1..n, NAME "r<i>", FLAG true on even IDs, AMOUNT = ID, PRICE = ID / 2.
std::function<void(TQelODBCClient&)> Numbers(int n, const std::function<void(TQelODBCClient&)>& prepare = {}) {
    // Captures n and prepare by value so the returned filler outlives this call; prepare runs
    // after the records exist, so it may hide fields, relabel them or set filters.
    return [=](TQelODBCClient& ds) {
        ds.FieldDefs().Add("ID", ftInteger);
        ds.FieldDefs().Add("NAME", ftString, 20);
        ds.FieldDefs().Add("FLAG", ftBoolean);
        ds.FieldDefs().Add("AMOUNT", ftInteger);
        ds.FieldDefs().Add("PRICE", ftFloat);
        // Opened before adding, since the records below are written by field index.
        ds.Open();
        for (int i = 0; i < n; ++i) {
            ds.AddRecord();
            // Record i is written straight into its buffer slot; for example, i = 3 gives ID 4,
            // NAME "r4", FLAG true, AMOUNT 4, PRICE 2.0.
            ds.SetFieldValueInBuffer(ds.Fields()[0], i, Variant::FromInt32(i + 1));
            ds.SetFieldValueInBuffer(ds.Fields()[1], i, Variant::FromAnsi("r" + std::to_string(i + 1)));
            ds.SetFieldValueInBuffer(ds.Fields()[2], i, Variant::FromBool((i + 1) % 2 == 0));
            ds.SetFieldValueInBuffer(ds.Fields()[3], i, Variant::FromInt32(i + 1));
            ds.SetFieldValueInBuffer(ds.Fields()[4], i, Variant::FromDouble((i + 1) / 2.0));
        }
        if (prepare) prepare(ds);
    };
}

// Both sides are upper-cased as UTF-8, so Cyrillic letters match across case, as the search case
// for "ЁЖ" against "ёж" relies on.
bool ContainsIgnoringCase(const std::string& text, const std::string& pattern) {
    return Utf8Upper(text).find(Utf8Upper(pattern)) != std::string::npos;
}

}  // namespace

TEST(DBGridModel, DefaultColumnsFollowTheFieldsAndBindByName) {
    // PRICE is hidden and NAME relabelled before binding, so the default columns are built with
    // both changes already applied.
    Grid g(Numbers(3, [](TQelODBCClient& ds) {
        ds.FieldByName("PRICE")->SetVisible(false);
        ds.FieldByName("NAME")->SetDisplayLabel("Имя");
    }));
    EXPECT_EQ(g.view.Heard, std::vector<std::string>{"opened"});
    // Columns are ID, NAME, FLAG, AMOUNT in field order, which makes NAME column 1 and FLAG column
    // 2.
    ASSERT_EQ(g.model.ColumnCount(), 4);  // the hidden field has none
    EXPECT_TRUE(g.model.DefaultColumns());
    EXPECT_EQ(g.model.Column(1).FieldName(), "NAME");
    EXPECT_EQ(g.model.Column(1).FieldIndex(), 1);
    EXPECT_EQ(g.model.Column(1).Title(), "Имя");
    EXPECT_EQ(g.model.Column(1).Width(), 200);
    EXPECT_EQ(g.model.Column(2).FieldType(), ftBoolean);
    // A column of the caller's binds by name; one naming no field shows its name and no text.
    TDBGridColumn& extra = g.model.AddColumn("amount");
    // "amount" finds AMOUNT although the case differs; the two new columns become columns 4 and 5.
    TDBGridColumn& none = g.model.AddColumn("GONE");
    EXPECT_FALSE(g.model.DefaultColumns());
    EXPECT_EQ(extra.FieldIndex(), 3);
    EXPECT_EQ(g.model.ColumnByField(3), 3);  // the first column of the field
    EXPECT_EQ(none.FieldIndex(), -1);
    EXPECT_EQ(none.Title(), "GONE");
    EXPECT_EQ(g.model.CellText(5, 1), "");
    // Column 4 is the added AMOUNT column, and row 2 is the record at position 1, whose AMOUNT is
    // 2.
    EXPECT_EQ(g.model.CellText(4, 2), "2");
    // Closed: nothing is bound and no row is left; opened again, the caller's columns stay.
    g.ds.Close();
    EXPECT_EQ(g.view.Heard.back(), "closed");
    EXPECT_EQ(extra.FieldIndex(), -1);
    EXPECT_EQ(extra.Title(), "amount");
    EXPECT_EQ(g.model.RowCount(), 1);
    g.ds.Open();
    // Reopening keeps the same six columns, four default plus two added, instead of rebuilding the
    // defaults.
    EXPECT_EQ(g.model.ColumnCount(), 6);
    EXPECT_EQ(extra.FieldIndex(), 3);
}

TEST(DBGridModel, KeysMoveTheActiveRecordAndTheWindowFollows) {
    // 20 records, 5 rows in the window.
    struct Case {
        const char* name;
        int startPos;
        TDBGridKey key;
        int id, top;
    } const cases[] = {
        {"down inside the window", 0, TDBGridKey::Down, 2, 0},
        {"down past the window", 4, TDBGridKey::Down, 6, 1},
        {"up at the first record", 0, TDBGridKey::Up, 1, 0},
        {"page down", 0, TDBGridKey::PageDown, 6, 1},
        {"page up past the first", 2, TDBGridKey::PageUp, 1, 0},
        {"last", 0, TDBGridKey::Last, 20, 15},
        {"first", 19, TDBGridKey::First, 1, 0},
        {"page down past the last", 17, TDBGridKey::PageDown, 20, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grid g(Numbers(20));
        g.model.MoveToPos(c.startPos);
        EXPECT_TRUE(g.model.KeyPressed(c.key, false));
        EXPECT_EQ(g.Id(), c.id);
        EXPECT_EQ(g.model.TopPos(), c.top);
        // One row above the records plus the five window rows; with 20 records the window is
        // always full.
        EXPECT_EQ(g.model.RowCount(), 6);
        // Without a filter, the record index equals ID - 1.
        EXPECT_EQ(g.model.RecordAtRow(g.model.ActiveRow()), c.id - 1);
        EXPECT_EQ(g.Text("NAME", g.model.ActiveRow()), "r" + std::to_string(c.id));
    }
}

TEST(DBGridModel, RecordsHiddenByAFilterOrASubsetAreSkipped) {
    Grid g(Numbers(20));
    // Only IDs 16 to 20 pass, which are record indexes 15 to 19; position 5 is past them and gives
    // -1.
    g.ds.SetFilterText("ID > 15");
    g.ds.SetFiltered(true);
    EXPECT_EQ(g.view.Heard.back(), "records");
    EXPECT_EQ(g.model.ShownRecordCount(), 5);
    EXPECT_EQ(g.model.RecordAtPos(0), 15);
    EXPECT_EQ(g.model.RecordAtPos(5), -1);
    EXPECT_EQ(g.Text("NAME", 1), "r16");
    g.model.MoveToPos(0);
    // Starting at ID 16, Down lands on ID 17, the next shown record.
    g.model.KeyPressed(TDBGridKey::Down, false);
    EXPECT_EQ(g.Id(), 17);
    // A subset renumbers the records the grid shows.
    g.ds.SetFiltered(false);
    // Record indexes 5 and 6 are IDs 6 and 7, so row 2 (position 1) shows "r7", and there are just
    // three rows.
    const std::vector<std::int32_t> subset{5, 6};
    g.ds.SetRecordFilter(&subset);
    EXPECT_EQ(g.model.ShownRecordCount(), 2);
    EXPECT_EQ(g.Text("NAME", 2), "r7");
    EXPECT_EQ(g.model.RowCount(), 3);
}

TEST(DBGridModel, TheRecordUnderEditShowsItsBuffer) {
    Grid g(Numbers(4));
    // Position 1 is ID 2, so the edit shows at row 2, while row 1 keeps its stored "r1".
    g.model.MoveToPos(1);
    g.ds.Edit();
    g.ds.FieldByName("NAME")->SetAsString("правка");
    g.ds.FieldByName("FLAG")->SetAsBoolean(false);
    EXPECT_EQ(g.Text("NAME", 2), "правка");
    EXPECT_EQ(g.Text("NAME", 1), "r1");
    // Starts true so that a false result proves CellBool wrote the value.
    bool flag = true;
    EXPECT_TRUE(g.model.CellBool(g.Column("FLAG"), 1, flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(g.model.CellBool(g.Column("FLAG"), 3, flag));  // another record: its stored value
    EXPECT_TRUE(flag);
    // Escape drops the edit; with the editor open it is the editor's.
    EXPECT_FALSE(g.model.KeyPressed(TDBGridKey::Cancel, true));
    EXPECT_TRUE(g.model.KeyPressed(TDBGridKey::Cancel, false));
    EXPECT_FALSE(g.model.Editing());
    EXPECT_EQ(g.Text("NAME", 2), "r2");
    // With no edit left to drop, Cancel is not handled.
    EXPECT_FALSE(g.model.KeyPressed(TDBGridKey::Cancel, false));
}

TEST(DBGridModel, TotalTexts) {
    // A comma decimal separator and a space thousands separator are set for the scope's lifetime,
    // so the expected texts below use a comma.
    FormatSettings fs;
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = " ";
    FormatSettingsScope scope(fs);
    struct Case {
        const char* name;
        const char* field;
        const char* bandFormat;
        const char* fieldFormat;
        std::optional<std::string> text;
    } const cases[] = {
        {"integer as plain text", "AMOUNT", "", "", "10"},
        {"float in the general form", "PRICE", "", "", "5"},
        {"the band's format", "AMOUNT", "#,##0.00' р.'", "0.0", "10,00 р."},
        {"the field's format", "PRICE", "", "0.0", "5,0"},
        {"no switch", "ID", "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grid g(Numbers(4));
        SetTotalSwitch(g.ds.FieldByName("AMOUNT"), true);
        SetTotalSwitch(g.ds.FieldByName("PRICE"), true);
        g.ds.FieldByName(c.field)->SetDisplayFormat(c.fieldFormat);
        EXPECT_EQ(g.model.TotalText(g.Column(c.field), c.bandFormat), c.text);
        EXPECT_EQ(g.model.ShowsTotal(g.Column(c.field)), c.text.has_value());
    }
}

TEST(DBGridModel, FloatTotalsFollowFiltersAndPosts) {
    // The float sum is kept between paints: every change of the records must drop it.
    FormatSettings fs;
    // A fixed dot separator keeps "3.5" independent of the machine's locale.
    fs.DecimalSeparator = '.';
    FormatSettingsScope scope(fs);
    Grid g(Numbers(4));
    SetTotalSwitch(g.ds.FieldByName("PRICE"), true);
    const int price = g.Column("PRICE");
    EXPECT_EQ(g.model.TotalText(price, ""), "5");
    g.ds.SetFilterText("ID > 2");
    // With ID > 2, only 1.5 + 2 = 3.5 remains.
    g.ds.SetFiltered(true);
    EXPECT_EQ(g.model.TotalText(price, ""), "3.5");
    // The filter left ID 3 active; setting its 1.5 to 10 gives 10 + 2 = 12 once it is posted.
    g.ds.Edit();
    g.ds.FieldByName("PRICE")->SetAsFloat(10);
    g.ds.Post();
    EXPECT_EQ(g.model.TotalText(price, ""), "12");
}

TEST(DBGridModel, ColumnGroupsText) {
    struct Case {
        const char* name;
        std::string text, readBack;
        int depth;
    } const cases[] = {
        {"two levels", "A\n\tA1\n\tA2\nB", "A\n\tA1\n\tA2\nB", 2},
        {"three levels", "A\n\tA1\n\t\tA11\nB", "A\n\tA1\n\t\tA11\nB", 3},
        {"a line two levels deeper ends the tree", "A\n\t\tX\nB", "A", 1},
        {"blank lines at the end and CRs dropped", "A\r\n\tA1\r\n \n\xC2\xA0\n", "A\n\tA1", 2},
        {"an empty name in the middle is a group", "A\n\nB", "A\n\nB", 1},
        {"empty", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TColumnGroups groups;
        groups.SetText(c.text);
        EXPECT_EQ(groups.Text(), c.readBack);
        EXPECT_EQ(groups.Depth(), c.depth);
    }
}

TEST(DBGridModel, GroupNamesAreCutWithoutSplittingACharacter) {
    // 255 UTF-16 units at most; a character of two units at the edge goes whole.
    const std::string cyrillic = std::string(253, 'x') + "жжж";
    const std::string emoji = std::string(254, 'x') + "\xF0\x9F\x98\x80" + "y";
    TColumnGroups groups;
    groups.SetText(cyrillic + "\n" + emoji);
    ASSERT_EQ(groups.Root().Children.size(), 2u);
    EXPECT_EQ(groups.Root().Children[0]->Name, std::string(253, 'x') + "жж");
    EXPECT_EQ(groups.Root().Children[1]->Name, std::string(254, 'x'));
}

TEST(DBGridModel, ColumnsBelongToTheGroupOfTheirWholePath) {
    Grid g(Numbers(1));
    // Group A holds A1, and B has no children.
    g.model.Groups().SetText("A\n\tA1\nB");
    g.model.Column(0).Group = {"A"};
    g.model.Column(1).Group = {"A", "A1"};
    // A bare {"A1"} matches no group, because membership compares the whole path from the root.
    g.model.Column(2).Group = {"A1"};
    g.model.Column(3).Group = {"A"};
    const TColumnGroup& a = *g.model.Groups().Root().Children[0];
    EXPECT_EQ(g.model.ColumnsOfGroup(a), (std::vector<int>{0, 3}));
    EXPECT_EQ(g.model.ColumnsOfGroup(*a.Children[0]), std::vector<int>{1});
    EXPECT_TRUE(g.model.ColumnsOfGroup(*g.model.Groups().Root().Children[1]).empty());
}

TEST(DBGridModel, SearchVisitsCellsInOrderAndWraps) {
    // "hit" is in (record 0, NOTE) and (record 1, NAME); record 3 is hidden by the filter.
    auto rows = [](TQelODBCClient& ds) {
        ds.FieldDefs().Add("NAME", ftString, 20);
        ds.FieldDefs().Add("NOTE", ftString, 20);
        ds.Open();
        // Record 1 has no NOTE value, so that cell reads as the empty text; record 3 is filtered
        // out.
        const std::pair<const char*, const char*> rows[] = {{"a", "hit"}, {"HIT", nullptr}, {"only", "ёж"}, {"hidden", "x"}};
        for (int i = 0; i < 4; ++i) {
            ds.AddRecord();
            ds.SetFieldValueInBuffer(ds.Fields()[0], i, Variant::FromAnsi(rows[i].first));
            if (rows[i].second) ds.SetFieldValueInBuffer(ds.Fields()[1], i, Variant::FromAnsi(rows[i].second));
        }
        ds.SetFilterText("NAME <> 'hidden'");
        ds.SetFiltered(true);
    };
    struct Case {
        const char* name;
        const char* pattern;  // nullptr: the empty text
        bool byRows;
        int startRecord, startColumn;
        bool found;
        int record, column;
    } const cases[] = {
        {"column by column: NAME of every record first", "hit", false, 0, 0, true, 1, 0},
        {"row by row: NOTE of record 0 first", "Hi", true, 0, 0, true, 0, 1},
        {"row by row wraps to the first record", "a", true, 2, 1, true, 0, 0},
        {"the current cell is never examined", "only", false, 2, 0, false, 2, 0},
        {"a hidden record is never a hit", "hidden", true, 0, 0, false, 0, 0},
        {"cyrillic, case ignored", "ЁЖ", true, 0, 0, true, 2, 1},
        {"a null value reads as the empty text", nullptr, true, 0, 0, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grid g(rows);
        g.model.MoveToPos(c.startRecord);
        g.model.SelectColumn(c.startColumn);
        // A null pattern means "the cell is empty"; any other pattern is a case-insensitive
        // substring test.
        auto matches = [&](const std::string& text) { return c.pattern ? ContainsIgnoringCase(text, c.pattern) : text.empty(); };
        EXPECT_EQ(g.model.Search(matches, c.byRows), c.found);
        // A failed search leaves both the record and the column where they started.
        EXPECT_EQ(g.ds.GetActiveRecordIndex(), c.found ? c.record : c.startRecord);
        EXPECT_EQ(g.model.SelectedIndex(), c.found ? c.column : c.startColumn);
    }
    // Nothing to search in: no record, or no column of a data field.
    Grid empty([](TQelODBCClient& ds) {
        ds.FieldDefs().Add("NAME", ftString, 20);
        ds.Open();
    });
    EXPECT_FALSE(empty.model.Search([](const std::string&) { return true; }, true));
    Grid hidden(rows);
    // With both data columns hidden, there is no cell to visit.
    hidden.model.Column(0).SetVisible(false);
    hidden.model.Column(1).SetVisible(false);
    EXPECT_FALSE(hidden.model.Search([](const std::string&) { return true; }, true));
}

TEST(DBGridModel, RestoredLayoutKeepsWhatItCanAndTellsTheTotals) {
    Grid g(Numbers(3));
    // NAME cannot be shown in the editor, so the layout's visible flag cannot show it.
    g.model.Column(1).EnabledForEditor = false;
    TSavedColumnsLayout layout;
    auto column = [](const char* name, int width, int index, std::optional<bool> visible, std::optional<bool> totals) {
        TSavedColumn s;
        s.FieldName = name;
        s.Width = width;
        s.Index = index;
        s.Visible = visible;
        s.Totals = totals;
        return s;
    };
    // Starting columns are ID, NAME, FLAG, AMOUNT, PRICE. The result: NAME at 0 and still hidden;
    // ID at 1 with its negative width raised to 0; AMOUNT moved to the last place, 4; and
    // FixedCols brought down from 1000 to the 5 columns.
    layout.Columns = {column("GONE", 10, 0, true, true),      // no such column: skipped
                      column("AMOUNT", 77, 99, false, true),  // past the end: last, hidden, width kept
                      column("NAME", 50, 0, true, false),     // not in the editor: stays hidden; no switch
                      column("ID", -5, 1, std::nullopt, std::nullopt)};
    layout.FixedCols = 1000;
    g.model.Column(1).SetVisible(false);
    // The layout carries totals switches, so the result is a value; AMOUNT's switch is turned on
    // in the dataset.
    EXPECT_EQ(g.model.RestoreLayout(layout), std::optional<bool>(true));
    EXPECT_EQ(g.model.Column(0).FieldName(), "NAME");
    EXPECT_FALSE(g.model.Column(0).Visible());
    EXPECT_EQ(g.model.Column(1).FieldName(), "ID");
    EXPECT_EQ(g.model.Column(1).Width(), 0);
    EXPECT_EQ(g.model.Column(4).FieldName(), "AMOUNT");
    EXPECT_EQ(g.model.Column(4).Width(), 77);
    EXPECT_FALSE(g.model.Column(4).Visible());
    EXPECT_TRUE(TotalSwitch(g.ds.FieldByName("AMOUNT")));
    EXPECT_EQ(g.model.FixedCols(), 5);
    // Saved again, the same records; a layout without totals switches leaves the band alone.
    const TSavedColumnsLayout saved = g.model.SaveLayout();
    ASSERT_EQ(saved.Columns.size(), 5u);
    EXPECT_EQ(saved.Columns[4].FieldName, "AMOUNT");
    EXPECT_EQ(saved.Columns[4].Index, 4);
    EXPECT_EQ(saved.Columns[4].Totals, std::optional<bool>(true));
    EXPECT_EQ(saved.Columns[4].Visible, std::optional<bool>(false));
    EXPECT_EQ(saved.FixedCols, std::optional<std::int32_t>(5));
    // No column carries a totals switch, so the result is empty and the band's switches are left
    // as they were.
    layout.Columns = {column("AMOUNT", 77, 4, false, std::nullopt)};
    EXPECT_EQ(g.model.RestoreLayout(layout), std::nullopt);
}

TEST(DBGridModel, InputOnTheRecordsAndItsErrors) {
    // Message boxes are recorded instead of shown, for the whole test.
    RecordingUiServices ui;
    UiServicesScope scope(ui);
    Grid g(Numbers(3));
    const int flag = g.Column("FLAG");
    // A press or Space on a boolean flips it in an edit; a read-only column never does.
    g.model.SelectColumn(flag);
    // A press on the boolean cell of ID 1 starts an edit and flips its false to true; Toggle then
    // flips it back.
    g.model.CellPressed(flag);
    EXPECT_TRUE(g.model.Editing());
    EXPECT_TRUE(g.ds.FieldByName("FLAG")->AsBoolean());
    EXPECT_TRUE(g.model.KeyPressed(TDBGridKey::Toggle, false));
    EXPECT_FALSE(g.ds.FieldByName("FLAG")->AsBoolean());
    // With the editor open, Space belongs to the editor, so the model does not handle it.
    EXPECT_FALSE(g.model.KeyPressed(TDBGridKey::Toggle, true));  // the editor's space
    g.ds.Cancel();
    g.model.Column(flag).ReadOnly = true;
    g.model.CellPressed(flag);
    g.model.KeyPressed(TDBGridKey::Toggle, false);
    EXPECT_FALSE(g.model.Editing());
    // The editor writes typed text (either separator is the decimal one for BCD); a text the
    // field refuses is shown as an error, and nothing is thrown.
    const int amount = g.Column("AMOUNT");
    // FLAG's column is read-only by now, so only AMOUNT can be edited.
    EXPECT_TRUE(g.model.CanEdit(amount));
    EXPECT_FALSE(g.model.CanEdit(flag));
    EXPECT_TRUE(g.model.WriteText(amount, "42"));
    EXPECT_EQ(g.ds.FieldByName("AMOUNT")->AsInteger(), 42);
    EXPECT_TRUE(ui.Messages.empty());
    // A refused text returns false and raises exactly one error box with the caption and flags
    // checked below.
    EXPECT_FALSE(g.model.WriteText(amount, "сорок"));
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_EQ(ui.Messages[0].Caption, "Kubrix");
    EXPECT_EQ(ui.Messages[0].Flags, MB_OK | MB_ICONERROR);
    g.ds.Cancel();
    // After the edit is cancelled, one wheel step forward moves from ID 1 to ID 2.
    EXPECT_TRUE(g.model.Wheel(true));
    EXPECT_EQ(g.Id(), 2);
    // Keys that ask the view are handed on, and the view's errors shown too.
    EXPECT_TRUE(g.model.KeyPressed(TDBGridKey::Search, false));
    EXPECT_EQ(g.view.Heard.back(), "search");
    // The model counts the key as handled even though the view threw, and shows the exception's
    // text as the second message.
    EXPECT_TRUE(g.model.KeyPressed(TDBGridKey::Delete, false));
    ASSERT_EQ(ui.Messages.size(), 2u);
    EXPECT_EQ(ui.Messages[1].Text, "Удаление запрещено");
}
