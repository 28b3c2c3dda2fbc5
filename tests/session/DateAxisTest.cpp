// A pivot over date, time of day and timestamp columns loaded from each driver: the values
// stand on an axis in time order, read as the dataset shows them, and a layout that orders
// by one of them and hides one is saved and restored.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset/ClientRecordSource.h"
#include "dataset/QelODBCClient.h"
#include "odbc/ODBCConnection.h"
#include "pivot/Kubrix.h"
#include "pivot/PivotFixture.h"
#include "support/ScopeGuard.h"
#include "testsupport/OdbcTestEnv.h"

namespace kubrix::testing {
namespace {

using Texts = std::vector<std::string>;

// The texts of an axis's rows (one level: every row a value).
Texts AxisTexts(const TQelOLAPVisibleFields& axis) {
    Texts out;
    for (const TOLAPNode* n : axis.Rows) out.push_back(axis.LevelField(n->Level)->ValueToText(n->Entry->Buffer()));
    return out;
}

// The cells of every row of the vertical axis, with the total column last.
std::vector<Texts> Cells(const TQelKubrix& grid) {
    std::vector<Texts> out;
    for (int x = 0; x < grid.XAxis.RowCount(); ++x) {
        Texts row;
        for (int y = 0; y <= grid.YAxis.RowCount(); ++y) {
            std::string text;
            grid.DataFields.DataText(x, y, text, 0);
            row.push_back(text);
        }
        out.push_back(row);
    }
    return out;
}

class DateAxisOnDriver : public ::testing::TestWithParam<test::DriverCase> {};

TEST_P(DateAxisOnDriver, DatesAndTimesStandOnTheAxesInTimeOrder) {
    const test::DriverCase& d = GetParam();
    KUBRIX_REQUIRE_PG(d.postgres);
    FormatSettingsScope fs(Plain());
    test::TempSqliteDb file;
    TQelODBCConnection connection;
    connection.LoginPromt = false;
    connection.ConnectionString = test::ConnStrFor(d, file);
    connection.Execute("create temporary table visits (d date, t time, ts timestamp, v integer)");
    // Rows out of time order; as "dd.mm.yyyy" text 01.02.2024 would come before 31.12.2023.
    connection.Execute(
        "insert into visits values "
        "('2024-02-01', '09:30:00', '2024-02-01 09:30:00', 1), "
        "('2023-12-31', '18:00:00', '2023-12-31 18:00:00', 2), "
        "('2024-02-01', '18:00:00', '2024-02-01 18:00:00', 4), "
        "('2023-12-31', '09:30:00', '2023-12-31 09:30:00', 8), "
        "(null, '07:05:00', null, 16)");
    TQelODBCClient ds;
    ds.SetConnection(&connection);
    ds.SetSQL_Select("select d, t, ts, v from visits");
    TClientRecordSource source(ds);
    TQelKubrix grid;
    grid.SetRecordSource(&source);
    ScopeExit detach([&] { grid.SetRecordSource(nullptr); });
    ds.Open();
    // The connection speaks the 2.x interface: a date column is a date-time field, shown as
    // the dataset shows one.
    EXPECT_EQ(grid.OLAPFields().FieldByName("d").DataType, ftDateTime);
    EXPECT_EQ(grid.OLAPFields().FieldByName("t").DataType, ftTime);
    EXPECT_EQ(grid.OLAPFields().FieldByName("ts").DataType, ftDateTime);

    grid.Config("d;", "t;", "v;", 0, 0);
    EXPECT_EQ(AxisTexts(grid.XAxis), (Texts{"(ПУСТО)", "31.12.2023 00:00:00", "01.02.2024 00:00:00"}));
    EXPECT_EQ(AxisTexts(grid.YAxis), (Texts{"07:05:00", "09:30:00", "18:00:00"}));
    EXPECT_EQ(Cells(grid), (std::vector<Texts>{{"16.00", "", "", "16.00"},
                                               {"", "8.00", "2.00", "10.00"},
                                               {"", "1.00", "4.00", "5.00"}}));

    // Descending, the newest first; null stays the least value.
    grid.OLAPFields().FieldByName("d").SetDescSort(true);
    EXPECT_EQ(AxisTexts(grid.XAxis), (Texts{"01.02.2024 00:00:00", "31.12.2023 00:00:00", "(ПУСТО)"}));
    grid.OLAPFields().FieldByName("d").SetDescSort(false);

    grid.Config("ts;", "", "v;", 0, 0);
    EXPECT_EQ(AxisTexts(grid.XAxis), (Texts{"(ПУСТО)", "31.12.2023 09:30:00", "31.12.2023 18:00:00",
                                            "01.02.2024 09:30:00", "01.02.2024 18:00:00"}));

    // Rows ordered by the sums under 09:30 and a time of day hidden: saved and restored on a
    // second grid over the same records.
    grid.Config("d;", "t;", "v;", 0, 0);
    const TOLAPNode* half = grid.YAxis.Rows[1];
    grid.SortByData(false, true, nullptr, half, 0, true);
    EXPECT_EQ(AxisTexts(grid.XAxis), (Texts{"31.12.2023 00:00:00", "01.02.2024 00:00:00", "(ПУСТО)"}));
    TQelOLAPField& t = grid.OLAPFields().FieldByName("t");
    for (auto& e : t.Values) e->Selected = t.ValueToText(e->Buffer()) != "07:05:00";
    grid.UpdateGrid();
    const std::string saved = grid.GetFullState();

    TQelKubrix other;
    other.SetRecordSource(&source);
    ScopeExit detachOther([&] { other.SetRecordSource(nullptr); });
    other.SetFullState(saved);
    EXPECT_EQ(other.VDataOrderBy, grid.VDataOrderBy);
    EXPECT_EQ(AxisTexts(other.XAxis), (Texts{"31.12.2023 00:00:00", "01.02.2024 00:00:00", "(ПУСТО)"}));
    const TQelOLAPField& restored = other.OLAPFields().FieldByName("t");
    ASSERT_EQ(restored.Values.size(), 3u);
    for (const auto& e : restored.Values)
        EXPECT_EQ(e->Selected, restored.ValueToText(e->Buffer()) != "07:05:00") << restored.ValueToText(e->Buffer());
    EXPECT_EQ(Cells(other), Cells(grid));
    EXPECT_EQ(other.GetFullState(), saved);
}

INSTANTIATE_TEST_SUITE_P(Drivers, DateAxisOnDriver, ::testing::ValuesIn(test::kDrivers), test::DriverName);

}  // namespace
}  // namespace kubrix::testing
