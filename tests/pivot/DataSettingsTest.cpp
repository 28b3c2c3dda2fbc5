// The aggregates and ways of showing a data entry: every cell, subtotal and total of a generated
// pivot against values computed here from the rows as they were written; the texts, captions
// and formats; an entry's settings never change which records stand behind a cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pivot/DataSettings.h"
#include "pivot/PivotFixture.h"

using namespace kubrix;
using namespace kubrix::testing;

namespace {

// Columns: two vertical levels, one horizontal, then the data columns.
enum Col { cG1, cG2, cH, cAmount, cQty, cCur, cName, cDay };

struct Row {
    std::string g1, g2, h;
    std::optional<double> amount;
    std::optional<std::int64_t> qty;
    std::optional<std::int64_t> cur;  // ten-thousandths
    std::optional<std::string> name;
    std::optional<int> day;
};

std::vector<Row> MakeRows(unsigned seed, int count) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char* g1[] = {"a", "b", "c"};
    const char* h[] = {"x", "y", "z"};
    const char* names[] = {"alpha", "beta", "гамма", "дельта", "omega"};
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) {
        Row r;
        r.g1 = g1[pick(3)];
        r.g2 = std::to_string(1 + pick(3));
        r.h = h[pick(3)];
        if (pick(7) != 0) r.amount = (pick(4001) - 1000) / 8.0;
        if (pick(6) != 0) r.qty = pick(21) - 5;
        if (pick(5) != 0) r.cur = pick(30001) - 10000;
        if (pick(4) != 0) r.name = names[pick(5)];
        if (pick(5) != 0) r.day = pick(40);
        rows.push_back(r);
    }
    return rows;
}

double Day(int d) { return 45000.0 + d; }

TDataSettings Ds(TDataAggregate a = TDataAggregate::Sum, TDataShow show = TDataShow::Value, std::string caption = "",
                 int decimals = -1, bool grouping = true) {
    TDataSettings s;
    s.Aggregate = a;
    s.Show = show;
    s.Caption = std::move(caption);
    s.Decimals = decimals;
    s.Grouping = grouping;
    return s;
}

Pivot MakePivot(const std::vector<Row>& rows) {
    std::vector<std::vector<Variant>> data;
    for (const Row& r : rows) {
        data.push_back({S(r.g1.c_str()), I(std::stoi(r.g2)), S(r.h.c_str()), r.amount ? D(*r.amount) : N(),
                        r.qty ? I(static_cast<int>(*r.qty)) : N(),
                        r.cur ? Variant::FromCurrency({*r.cur}) : N(), r.name ? S(r.name->c_str()) : N(),
                        r.day ? Variant::FromDate(Day(*r.day)) : N()});
    }
    return Pivot({{"g1", ftString, 4},
                  {"g2", ftInteger},
                  {"h", ftString, 4},
                  {"amount", ftFloat},
                  {"qty", ftInteger},
                  {"cur", ftBCD, 4},
                  {"name", ftString, 10},
                  {"day", ftDateTime}},
                 data);
}

// What a cell should show: nothing, a number, or a text (a minimum or maximum of other types).
struct Expected {
    bool has = false;
    double number = 0;
    std::string text;
};

// The column's values of the records as numbers (null: none), or their texts.
std::optional<double> NumberAt(const Row& r, Col c) {
    switch (c) {
        case cAmount: return r.amount;
        case cQty: return r.qty ? std::optional<double>(static_cast<double>(*r.qty)) : std::nullopt;
        case cCur: return r.cur ? std::optional<double>(*r.cur / 10000.0) : std::nullopt;
        case cDay: return r.day ? std::optional<double>(*r.day) : std::nullopt;
        default: return std::nullopt;
    }
}

Expected Aggregate(const std::vector<Row>& rows, const std::vector<int>& records, Col c, TDataAggregate a,
                   const std::function<std::string(int)>& textOf) {
    Expected e;
    std::vector<double> numbers;
    std::vector<std::string> texts;
    for (int i : records) {
        const Row& r = rows[static_cast<std::size_t>(i)];
        if (c == cName) {
            if (r.name) texts.push_back(*r.name);
        } else if (auto v = NumberAt(r, c)) {
            numbers.push_back(*v);
        }
    }
    const bool text = c == cName || c == cDay;
    const std::size_t count = text && c == cName ? texts.size() : numbers.size();
    switch (a) {
        case TDataAggregate::Sum:
            e.has = !records.empty();
            for (double v : numbers) e.number += v;
            break;
        case TDataAggregate::Count:
            e.has = !records.empty();
            e.number = static_cast<double>(count);
            break;
        case TDataAggregate::Distinct:
            e.has = !records.empty();
            e.number = c == cName ? static_cast<double>(std::set<std::string>(texts.begin(), texts.end()).size())
                                  : static_cast<double>(std::set<double>(numbers.begin(), numbers.end()).size());
            break;
        case TDataAggregate::Avg:
            e.has = count > 0;
            for (double v : numbers) e.number += v;
            if (e.has) e.number /= static_cast<double>(count);
            break;
        case TDataAggregate::Min:
        case TDataAggregate::Max: {
            e.has = count > 0;
            if (!e.has) break;
            const bool max = a == TDataAggregate::Max;
            if (c == cName) {
                e.text = max ? *std::max_element(texts.begin(), texts.end()) : *std::min_element(texts.begin(), texts.end());
            } else {
                e.number = max ? *std::max_element(numbers.begin(), numbers.end()) : *std::min_element(numbers.begin(), numbers.end());
                if (text) e.text = textOf(static_cast<int>(e.number));
            }
            break;
        }
    }
    return e;
}

// A node's path of values as the rows write them, outermost first.
std::vector<std::string> PathOf(const TQelOLAPVisibleFields& axis, const TOLAPNode* n) {
    std::vector<std::string> path;
    for (; n && n->Entry; n = n->Parent) path.insert(path.begin(), axis.LevelField(n->Level)->ValueToText(n->Entry->Buffer()));
    return path;
}

bool OnPath(const Row& r, const std::vector<std::string>& xPath, const std::vector<std::string>& yPath, bool counted) {
    if (!counted) return false;
    const std::string xs[] = {r.g1, r.g2};
    for (std::size_t k = 0; k < xPath.size(); ++k)
        if (xs[k] != xPath[k]) return false;
    return yPath.empty() || r.h == yPath[0];
}

struct EntryCase {
    Col column;
    const char* field;
    TDataAggregate aggregate;
    TDataShow show = TDataShow::Value;
};

// Every node pair of the built trees against the rows; each entry of the data list in turn.
void ExpectEveryCell(Pivot& p, const std::vector<Row>& rows, const std::vector<EntryCase>& entries,
                     const std::set<std::string>& hiddenG1) {
    TQelOLAPVisibleFields& x = p.grid.XAxis;
    TQelOLAPVisibleFields& y = p.grid.YAxis;
    std::vector<const TOLAPNode*> xs{x.Root.get()}, ys{y.Root.get()};
    xs.insert(xs.end(), x.Rows.begin(), x.Rows.end());
    ys.insert(ys.end(), y.Rows.begin(), y.Rows.end());
    const TQelOLAPField& day = p.Field("day");
    // The text the axis shows for a day, through a dictionary entry of that value.
    auto textOfDay = [&](int d) {
        for (const auto& e : day.Values) {
            const Variant v = day.Value(e->Buffer());
            if (!v.IsEmptyOrNull() && std::lround(v.ToDouble() - 45000.0) == d) return day.ValueToText(e->Buffer());
        }
        return std::string("<none>");
    };
    auto recordsOf = [&](const TOLAPNode* a, const TOLAPNode* b) {
        const auto xp = PathOf(x, a), yp = PathOf(y, b);
        std::vector<int> out;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (OnPath(rows[i], xp, yp, !hiddenG1.count(rows[i].g1))) out.push_back(static_cast<int>(i));
        return out;
    };
    for (std::size_t j = 0; j < entries.size(); ++j) {
        const EntryCase& c = entries[j];
        SCOPED_TRACE(std::string(c.field) + " " + AggregateName(c.aggregate) + " " + ShowName(c.show));
        for (const TOLAPNode* a : xs) {
            for (const TOLAPNode* b : ys) {
                SCOPED_TRACE(p.Path(a) + " / " + p.Path(b));
                const std::vector<int> records = recordsOf(a, b);
                Expected e = Aggregate(rows, records, c.column, c.aggregate, textOfDay);
                if (c.show != TDataShow::Value && e.has) {
                    const TOLAPNode* ta = c.show == TDataShow::Row ? a : x.Root.get();
                    const TOLAPNode* tb = c.show == TDataShow::Column ? b : y.Root.get();
                    const Expected t = Aggregate(rows, recordsOf(ta, tb), c.column, c.aggregate, textOfDay);
                    e.has = t.has && t.number != 0;
                    if (e.has) e.number /= t.number;
                }
                TOLAPSumValue v;
                const bool has = p.grid.DataFields.DataValue(a, b, v, static_cast<int>(j));
                // A cell without counted records has no entry at all.
                ASSERT_EQ(has, e.has && !records.empty());
                if (!has) continue;
                if (!e.text.empty()) {
                    EXPECT_TRUE(v.IsText);
                    EXPECT_EQ(v.Text, e.text);
                } else {
                    EXPECT_FALSE(v.IsText);
                    EXPECT_NEAR(v.ToDouble(), e.number, 1e-9 * std::max(1.0, std::fabs(e.number)));
                }
            }
        }
    }
}

// The tunings that choose each method of gathering the cells.
struct Tuning {
    const char* name;
    std::size_t denseCells;
    std::size_t parallel;
};
const Tuning kTunings[] = {
    {"dense, one thread", std::size_t{1} << 22, 1000000},
    {"dense, two threads", std::size_t{1} << 22, 1},
    {"sparse", 0, 1000000},
};

void PlaceEntries(Pivot& p, const std::vector<EntryCase>& entries) {
    std::string d;
    std::vector<TDataSettings> settings;
    for (const EntryCase& c : entries) {
        d += std::string(c.field) + ";";
        TDataSettings s;
        s.Aggregate = c.aggregate;
        s.Show = c.show;
        settings.push_back(s);
    }
    p.grid.Config("g1;g2;", "h;", d, 0, 0, &settings);
}

}  // namespace

// Each aggregate of each kind of field, all in one data list (a field standing there several
// times), every cell against the rows; with a value filter that leaves records out too.
TEST(DataSettings, EveryAggregateOfEveryCell) {
    using A = TDataAggregate;
    std::vector<EntryCase> entries;
    for (auto [col, name] : {std::pair{cAmount, "amount"}, {cQty, "qty"}, {cCur, "cur"}}) {
        for (A a : {A::Sum, A::Count, A::Avg, A::Min, A::Max, A::Distinct}) entries.push_back({col, name, a});
    }
    for (A a : {A::Count, A::Min, A::Max, A::Distinct}) {
        entries.push_back({cName, "name", a});
        entries.push_back({cDay, "day", a});
    }
    const std::vector<Row> rows = MakeRows(7, 400);
    for (const Tuning& t : kTunings) {
        SCOPED_TRACE(t.name);
        const TPivotTuning saved = PivotTuning();
        ScopeExit restore([&] { PivotTuning() = saved; });
        PivotTuning().DenseCells = t.denseCells;
        PivotTuning().ParallelRecords = t.parallel;
        Pivot p = MakePivot(rows);
        PlaceEntries(p, entries);
        ExpectEveryCell(p, rows, entries, {});
        // Records of a filtered-out value count nowhere, in no aggregate.
        TOLAPValueEntry& b = *p.Field("g1").Values[1];
        b.Selected = false;
        const std::string hidden = p.Field("g1").ValueToText(b.Buffer());
        p.grid.UpdateGrid();
        ExpectEveryCell(p, rows, entries, {hidden});
    }
}

// Each way of showing: a cell's share of the grand total, of its row's and of its column's.
TEST(DataSettings, EveryShareOfEveryCell) {
    using A = TDataAggregate;
    std::vector<EntryCase> entries;
    for (TDataShow s : {TDataShow::Total, TDataShow::Row, TDataShow::Column}) {
        for (auto [col, name, a] : {std::tuple{cAmount, "amount", A::Sum}, {cQty, "qty", A::Count}, {cCur, "cur", A::Avg},
                                    {cQty, "qty", A::Max}, {cName, "name", A::Distinct}}) {
            entries.push_back({col, name, a, s});
        }
    }
    const std::vector<Row> rows = MakeRows(11, 300);
    for (const Tuning& t : kTunings) {
        SCOPED_TRACE(t.name);
        const TPivotTuning saved = PivotTuning();
        ScopeExit restore([&] { PivotTuning() = saved; });
        PivotTuning().DenseCells = t.denseCells;
        PivotTuning().ParallelRecords = t.parallel;
        Pivot p = MakePivot(rows);
        PlaceEntries(p, entries);
        ExpectEveryCell(p, rows, entries, {});
    }
}

// What the cells write: counts without decimals, shares in per cent, a format's decimals and
// grouping, exact averages of whole numbers and amounts, minimum and maximum of text; a share
// of a zero total and an average of nulls only stay empty.
TEST(DataSettings, CellTexts) {
    FormatSettings fs;
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = " ";
    FormatSettingsScope scope(fs);
    const std::int64_t big = std::int64_t{1} << 61;
    Pivot p({{"k", ftString, 4}, {"w", ftLargeint}, {"c", ftBCD, 4}, {"t", ftString, 10}, {"z", ftInteger}},
            {{S("a"), Variant::FromInt64(big + 1), Variant::FromCurrency({1}), S("мир"), I(0)},
             {S("a"), Variant::FromInt64(big + 2), Variant::FromCurrency({2}), S("Ада"), I(0)},
             {S("a"), N(), Variant::FromCurrency({2}), N(), I(0)},
             {S("b"), Variant::FromInt64(-3), N(), S("ёж"), N()},
             {S("b"), Variant::FromInt64(1234567), N(), S("ёж"), N()}});
    struct Case {
        const char* name;
        const char* field;
        TDataSettings settings;
        std::string a, b, total;
    };
    using A = TDataAggregate;
    using Sh = TDataShow;
    const Case cases[] = {
        {"sum: as it always was", "w", {}, "4 611 686 018 427 387 907,00", "1 234 564,00", "4 611 686 018 428 622 471,00"},
        {"count of non-null values", "w", Ds(A::Count), "2", "2", "4"},
        {"count of a column of nulls", "z", Ds(A::Count), "3", "0", "3"},
        {"average of whole numbers, exact", "w", Ds(A::Avg), "2 305 843 009 213 693 953,50", "617 282,00",
         "1 152 921 504 607 155 617,75"},
        {"average of amounts, exact to the digits asked", "c", Ds(A::Avg, Sh::Value, "", 6), "0,000167", "", "0,000167"},
        {"average of nulls only is empty", "z", Ds(A::Avg), "0,00", "", "0,00"},
        {"minimum of whole numbers, no grouping", "w", Ds(A::Min, Sh::Value, "", 0, false), "2305843009213693953", "-3", "-3"},
        {"maximum of text by its order", "t", Ds(A::Max), "мир", "ёж", "ёж"},
        {"minimum of text by its order", "t", Ds(A::Min), "Ада", "ёж", "Ада"},
        {"distinct values", "t", Ds(A::Distinct), "2", "1", "3"},
        {"share of the grand total of counts", "t", Ds(A::Count, Sh::Total), "50,00%", "50,00%", "100,00%"},
        {"share with one decimal", "t", Ds(A::Count, Sh::Total, "", 1), "50,0%", "50,0%", "100,0%"},
        {"share of a zero total is empty", "z", Ds(A::Sum, Sh::Total), "", "", ""},
        {"no share of a text", "t", Ds(A::Max, Sh::Row), "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TDataSettings> settings{c.settings};
        p.grid.Config("k;", "", std::string(c.field) + ";", 0, 0, &settings);
        EXPECT_EQ(p.Cell("a", ""), c.a);
        EXPECT_EQ(p.Cell("b", ""), c.b);
        EXPECT_EQ(p.Cell("", ""), c.total);
    }
}

// The caption names the aggregate unless it is a sum or the entry has its own; a Config that
// keeps a field on the data list keeps its settings, a new field starts from the defaults.
TEST(DataSettings, CaptionsAndConfigKeepSettings) {
    Pivot p({{"k", ftString, 4}, {"amount", ftFloat}, {"qty", ftInteger}}, {{S("a"), D(1), I(2)}});
    p.grid.Config("k;", "", "amount;amount;qty;", 0, 0, nullptr);
    ASSERT_EQ(p.grid.DataFields.Count(), 3);
    p.grid.SetDataSettings(1, Ds(TDataAggregate::Avg));
    p.grid.SetDataSettings(2, Ds(TDataAggregate::Distinct, TDataShow::Value, "Разных"));
    EXPECT_EQ(p.grid.DataFieldCaption(0), "amount");
    EXPECT_EQ(p.grid.DataFieldCaption(1), "Среднее amount");
    EXPECT_EQ(p.grid.DataFieldCaption(2), "Разных");
    // The caption row of two or more data fields shows them.
    bool seen = false;
    for (int r = 0; r < p.grid.Geometry().Rows().Count(); ++r)
        for (int col = 0; col < p.grid.Geometry().Cols().Count(); ++col) seen = seen || p.grid.GetEditText(col, r) == "Среднее amount";
    EXPECT_TRUE(seen);

    p.grid.Config("", "k;", "qty;amount;amount;", 0, 0, nullptr);
    EXPECT_EQ(p.grid.DataSettings(0).Caption, "Разных");
    EXPECT_EQ(p.grid.DataSettings(1).Aggregate, TDataAggregate::Sum);
    EXPECT_EQ(p.grid.DataSettings(2).Aggregate, TDataAggregate::Avg);
    p.grid.Config("", "k;", "amount;", 0, 0, nullptr);
    p.grid.Config("", "k;", "amount;qty;", 0, 0, nullptr);
    EXPECT_TRUE(p.grid.DataSettings(1).IsDefault());
    // A field put on an axis leaves the data list in every place it stood.
    p.grid.Config("", "", "amount;amount;", 0, 0, nullptr);
    p.grid.XAxis.Add("amount");
    EXPECT_EQ(p.grid.DataFields.Count(), 0);
}

// Ordering by data follows the aggregate; the records behind a cell stay those of the cell.
TEST(DataSettings, OrderingAndDrillDownFollowTheEntry) {
    const std::vector<Row> rows = MakeRows(3, 200);
    Pivot p = MakePivot(rows);
    p.grid.Config("g1;", "h;", "amount;", 0, 0, nullptr);
    std::vector<std::optional<std::vector<std::int32_t>>> before;
    const TKubrixDims d = p.grid.Dims();
    for (int r = d.FixedRows; r < d.RowCount; ++r) before.push_back(p.grid.DrillDownRecords(d.FixedCols, r));
    std::sort(before.begin(), before.end());  // the rows are reordered below
    for (TDataAggregate a : {TDataAggregate::Avg, TDataAggregate::Min, TDataAggregate::Distinct}) {
        SCOPED_TRACE(AggregateName(a));
        p.grid.SetDataSettings(0, Ds(a));
        std::vector<std::optional<std::vector<std::int32_t>>> after;
        for (int r = d.FixedRows; r < d.RowCount; ++r) after.push_back(p.grid.DrillDownRecords(d.FixedCols, r));
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
        p.grid.SortByData(false, true, nullptr, nullptr, 0, true);
        std::vector<double> shown;
        for (const TOLAPNode* n : p.grid.XAxis.Rows) {
            TOLAPSumValue v;
            ASSERT_TRUE(p.grid.DataFields.DataValue(n, p.grid.YAxis.Root.get(), v, 0));
            shown.push_back(v.ToDouble());
        }
        EXPECT_TRUE(std::is_sorted(shown.rbegin(), shown.rend()));
    }
}

TEST(DataSettings, TextForm) {
    struct Case {
        std::string text;
        TDataSettings settings;
        std::string error;
    };
    const Case cases[] = {
        {"", Ds(), ""},
        {"agg=avg,show=row,dec=3,group=0,caption=Среднее, по строке", Ds(TDataAggregate::Avg, TDataShow::Row, "Среднее, по строке", 3, false), ""},
        {"agg=distinct", Ds(TDataAggregate::Distinct), ""},
        {"agg=median", Ds(), "Неверная настройка поля данных: \"agg=median\""},
        {"dec=16", Ds(), "Неверная настройка поля данных: \"dec=16\""},
        {"dec=-1", Ds(), "Неверная настройка поля данных: \"dec=-1\""},
        {"show", Ds(), "Неверная настройка поля данных: \"show\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (!c.error.empty()) {
            EXPECT_EQ(ErrorOf([&] { DataSettingsFromText(c.text); }), c.error);
            continue;
        }
        EXPECT_EQ(DataSettingsFromText(c.text), c.settings);
        EXPECT_EQ(DataSettingsToText(c.settings), c.text);
    }
}

// The state keeps the settings of every entry (the same field twice included); a layout with
// default settings saves the bytes it always did; settings this reader cannot read leave the
// entry with the defaults.
TEST(DataSettings, StateKeepsTheSettings) {
    const std::vector<Row> rows = MakeRows(5, 60);
    Pivot p = MakePivot(rows);
    p.grid.Config("g1;", "h;", "amount;qty;", 0, 0, nullptr);
    const std::string plain = p.grid.GetFullState();
    const std::vector<TDataSettings> settings{Ds(), Ds(TDataAggregate::Avg, TDataShow::Row, "Среднее; по строке", 3, false),
                                              Ds(TDataAggregate::Distinct)};
    p.grid.Config("g1;", "h;", "amount;amount;qty;", 1, 1, &settings);
    const std::string saved = p.grid.GetFullState();

    Pivot q = MakePivot(rows);
    q.grid.Config("g1;", "h;", "amount;qty;", 0, 0, nullptr);
    EXPECT_EQ(q.grid.GetFullState(), plain);
    q.grid.SetFullState(saved);
    ASSERT_EQ(q.grid.DataFields.Count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(q.grid.DataSettings(i), settings[static_cast<std::size_t>(i)]);
    EXPECT_EQ(q.grid.GetFullState(), saved);
    const TKubrixDims d = p.grid.Dims();
    for (int r = 0; r < d.RowCount; ++r)
        for (int c = 0; c < d.ColCount; ++c) EXPECT_EQ(q.grid.GetEditText(c, r), p.grid.GetEditText(c, r)) << r << "," << c;

    // The third entry's settings replaced by a text of an aggregate this reader does not know.
    const std::string known = DataSettingsToText(settings[2]);
    std::string unknown = saved;
    const std::size_t at = unknown.find(known);
    ASSERT_NE(at, std::string::npos);
    unknown.replace(at, known.size(), "agg=abcdefgh");  // as long as "agg=distinct": the stream holds its length
    Pivot r = MakePivot(rows);
    r.grid.SetFullState(unknown);
    ASSERT_EQ(r.grid.DataFields.Count(), 3);
    EXPECT_EQ(r.grid.DataSettings(1), settings[1]);
    EXPECT_TRUE(r.grid.DataSettings(2).IsDefault());
}
