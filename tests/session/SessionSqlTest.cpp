// The session's SetSQL on each driver: a select runs once for its fields and its records; a
// statement without records runs once and says so, and the session takes the next query.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "pivot/Kubrix.h"
#include "session/KubrixDataSet.h"
#include "session/KubrixSession.h"
#include "support/Errors.h"
#include "testsupport/OdbcTestEnv.h"

namespace kubrix::test {
namespace {

class SessionSqlOnDriver : public ::testing::TestWithParam<DriverCase> {};

TEST_P(SessionSqlOnDriver, EachStatementRunsOnce) {
    const DriverCase& d = GetParam();
    KUBRIX_REQUIRE_PG(d.postgres);
    TempSqliteDb db;
    const std::string table = "session_runs_" + std::to_string(::getpid());
    const std::string marker = "session runs " + std::to_string(::getpid());
    TQelKubrix grid;
    TKubrixSession session(grid);
    session.Connect(CountingConnStrFor(d, db));
    TQelODBCConnection& c = session._1CConnection();
    c.Execute("drop table if exists " + table);
    c.Execute("create table " + table + " (id integer, name varchar(10))");
    if (d.postgres) c.Execute("set log_min_duration_statement = 0");

    try {
        session.SetSQL("insert into " + table + " values (1, 'один') /* " + marker + " insert */");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Запрос не возвращает записей");
    }
    EXPECT_FALSE(session.qData().Active());
    EXPECT_EQ(RunsOf(d, db, marker + " insert"), 1);

    session.SetSQL("select id, name, id * 2 as twice /* " + marker + " select */ from " + table);
    ASSERT_TRUE(session.qData().Active());
    EXPECT_EQ(session.qData().RealRecordCount(), 1);  // the insert added one row
    EXPECT_EQ(session.qData().FieldByName("twice")->AsInteger(), 2);
    EXPECT_EQ(RunsOf(d, db, marker + " select"), 1);
    c.Execute("drop table " + table);
}

INSTANTIATE_TEST_SUITE_P(Drivers, SessionSqlOnDriver, ::testing::ValuesIn(kDrivers), DriverName);

}  // namespace
}  // namespace kubrix::test
