// The headless export of the visible grid, on the bare model with the session.

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "testsupport/OdbcTestEnv.h"
#include "pivot/Kubrix.h"
#include "session/GridExport.h"
#include "session/KubrixSession.h"
#include "support/FormatSettings.h"

namespace kubrix::test {
namespace {

// One table row: x, y and d are the semicolon-terminated field lists handed to session.Config,
// numbers is WriteGrid's second option, and expected is the exact output. In the Text case below,
// numbers true adds the row and column indexes.
struct ExportCase {
    const char* name;
    const char* x;
    const char* y;
    const char* d;
    bool numbers;
    TExportFormat format;
    std::string expected;
};

TEST(GridExport, WritesTheVisibleGrid) {
    TempSqliteDb db;
    FillSales(db.ConnStr());
    // Numbers as under LC_ALL=C: a point and no thousands separator.
    FormatSettings plain;
    plain.DecimalSeparator = '.';
    plain.ThousandSeparator.clear();
    // Declared before the loop, so the point and the empty separator hold for every WriteGrid call
    // in this test.
    FormatSettingsScope scope(plain);

    TQelKubrix grid;
    // The session drives the grid it is built on: SetSQL and Config run through the session, and
    // WriteGrid then reads the same grid object.
    TKubrixSession session(grid);
    session.Connect(db.ConnStr());
    const ExportCase cases[] = {
        {"regions by years, CSV", "region;", "year;", "amount;", false, TExportFormat::Csv,
         // A record with a NULL amount still makes its cell, whose sum is 0.
         "amount,year,,\r\n"
         "region,2022,2023,Итог\r\n"
         "Казань,33.75,0.00,33.75\r\n"
         "Москва,100.25,1200.50,1300.75\r\n"
         "Итог,134.00,1200.50,1334.50\r\n"},
        {"numbers kept, two levels, aligned text", "region;manager;", "", "amount;", true, TExportFormat::Text,
         "   1       2        3\n"
         "1  amount           Итог\n"
         "2  region  manager\n"
         "3  Казань  Новиков    33.75\n"
         "4  Казань             33.75\n"
         "5  Москва  Иванов   1100.25\n"
         "6  Москва  Петрова   200.50\n"
         "7  Москва           1300.75\n"
         "8  Итог             1334.50\n"},
    };
    // SetSQL and Config are repeated for each case, so each layout is built from the same query
    // and not from whatever the previous case left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session.SetSQL("SELECT region, manager, year, amount FROM sales");
        session.Config(c.x, c.y, c.d, "X", 0);
        std::ostringstream out;
        // The options go in as {format, numbers}. Writing to a string stream lets the test compare
        // the whole output, CSV's \r\n line ends included, as one string.
        WriteGrid(grid, {c.format, c.numbers}, out);
        EXPECT_EQ(out.str(), c.expected);
    }
}

// A cell holding a comma, or holding double quotes, must be quoted, and inner quotes are doubled:
// say "hi" becomes "say ""hi""".
TEST(GridExport, CsvQuotesWhatNeedsIt) {
    TempSqliteDb db;
    {
        auto c = Connect(db.ConnStr());
        Exec(*c, "CREATE TABLE t (name VARCHAR(40), qty INTEGER)");
        Exec(*c, "INSERT INTO t VALUES ('a,b', 1)");
        Exec(*c, "INSERT INTO t VALUES ('say \"hi\"', 2)");
    }
    TQelKubrix grid;
    TKubrixSession session(grid);
    session.Connect(db.ConnStr());
    session.SetSQL("SELECT name, qty FROM t");
    session.Config("name;", "", "qty;", "X", 0);
    std::ostringstream out;
    WriteGrid(grid, {TExportFormat::Csv, false}, out);
    // Searched rather than compared whole, so only the quoted cell and the comma after it are
    // checked.
    EXPECT_NE(out.str().find("\"a,b\","), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("\"say \"\"hi\"\"\","), std::string::npos) << out.str();
}

// 64-bit values on an axis and summed past 2^53, where a double would round the last digit.
class GridExportOnDriver : public ::testing::TestWithParam<DriverCase> {};

TEST_P(GridExportOnDriver, WritesWholeNumbersPast2To53Exactly) {
    const DriverCase& d = GetParam();
    KUBRIX_REQUIRE_PG(d.postgres);
    TempSqliteDb db;
    // The process id in the table name keeps separate test processes on one server from dropping
    // each other's table.
    const std::string table = "big_export_" + std::to_string(::getpid());
    auto c = Connect(ConnStrFor(d, db));
    Exec(*c, "drop table if exists " + table);
    Exec(*c, "create table " + table + " (id bigint, qty bigint)");
    // Worked sums: id 9007199254740993 gets 9007199254740992 + 1 = 9007199254740993, and id
    // -3000000000 gets 3000000000. A double would have rounded both the id and the sum.
    Exec(*c, "insert into " + table + " values (9007199254740993, 9007199254740992)");
    Exec(*c, "insert into " + table + " values (9007199254740993, 1)");
    Exec(*c, "insert into " + table + " values (-3000000000, 3000000000)");
    FormatSettings plain;
    plain.DecimalSeparator = '.';
    plain.ThousandSeparator.clear();
    FormatSettingsScope scope(plain);

    TQelKubrix grid;
    TKubrixSession session(grid);
    session.Connect(ConnStrFor(d, db));
    session.SetSQL("select id, qty from " + table);
    session.Config("id;", "", "qty;", "X", 0);
    std::ostringstream out;
    WriteGrid(grid, {TExportFormat::Csv, false}, out);
    const std::string csv = out.str();
    EXPECT_NE(csv.find("\r\n-3000000000,3000000000.00\r\n9007199254740993,9007199254740993.00\r\n"),
              std::string::npos) << csv;
    // Grand total: 9007199254740993 + 3000000000 = 9007202254740993, which is exact only when
    // summed as 64-bit integers.
    EXPECT_NE(csv.find("\r\nИтог,9007202254740993.00\r\n"), std::string::npos) << csv;
    // EXPECT_ macros do not abort the test, so this drop still runs when the checks above fail.
    Exec(*c, "drop table " + table);
}

// One instance per entry of kDrivers, each named by DriverName.
INSTANTIATE_TEST_SUITE_P(Drivers, GridExportOnDriver, ::testing::ValuesIn(kDrivers), DriverName);

}  // namespace
}  // namespace kubrix::test
