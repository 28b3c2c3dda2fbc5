// Posts single-row edits to PostgreSQL through the in-memory dataset, each in its own
// transaction, and sends the same updates with a bare ODBC loop over one prepared statement
// (autocommit: each execution its own transaction). Prints rows per second of both and their
// ratio. Needs the server of scripts/pg-start.sh: KUBRIX_PG_CONNSTR names it.
//
// Usage: post_bench [rows]   (default 10000)

#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dataset/ODBCFields.h"
#include "dataset/QelODBCClient.h"
#include "support/Errors.h"

using namespace kubrix;

namespace {

// Takes the elapsed time from steady_clock, which never goes backwards, so a change to the system
// clock during a run cannot distort the measured seconds.
double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The same updates as prepared statement executions, one per row.
double BareLoop(const std::string& connStr, int rows, int base) {
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // ODBC needs the version attribute on the environment before a connection handle can be
    // allocated from it, so this call must stay ahead of the next allocation.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    // SQL_DRIVER_NOPROMPT makes the driver fail instead of asking for missing connection details,
    // so the benchmark can run unattended.
    SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connStr.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    // The statement is prepared once, outside the timed loop. With the default autocommit, each
    // SQLExecute below is committed on its own.
    SQLPrepare(st, (SQLCHAR*)"update bench_post set qty = ? where id = ?", SQL_NTS);
    SQLINTEGER qty = 0, id = 0;
    // Both parameters are bound to the addresses of qty and id, so the loop only rewrites those
    // two variables before each execution.
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &qty, 0, nullptr);
    SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
    // Timing starts after connecting and preparing, so only the executions are counted.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rows; ++i) {
        id = i + 1;
        // base sets the values apart between calls. The warm-up writes -1+i and the measured run
        // writes 1000000+i, so at i=0 the measured run sets qty to 1000000, never the dataset's
        // value of 1.
        qty = base + i;
        // Any failed execution ends the whole program with status 1, so a rate is only printed for
        // a run in which every row was updated.
        if (!SQL_SUCCEEDED(SQLExecute(st))) {
            std::fprintf(stderr, "bare update failed at row %d\n", i);
            std::exit(1);
        }
    }
    // The time is taken before the handles are freed, so teardown is not counted.
    double s = Seconds(start);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    // The row count sizes both the table and every loop below.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
    const char* connStr = std::getenv("KUBRIX_PG_CONNSTR");
    // An unset variable and an empty one are both rejected with status 2, which is kept apart from
    // status 1 for failures during the run.
    if (!connStr || !*connStr) {
        std::fprintf(stderr, "post_bench: KUBRIX_PG_CONNSTR is not set (start a server with scripts/pg-start.sh)\n");
        return 2;
    }
    try {
        TQelODBCConnection connection;
        connection.LoginPromt = false;
        connection.ConnectionString = connStr;
        // The table is recreated on every run, so ids 1..rows exist exactly once and every qty
        // starts at 0.
        connection.Execute("drop table if exists bench_post");
        connection.Execute("create table bench_post (id integer primary key, name varchar(40), qty integer)");
        // generate_series fills the table in one statement; with rows 3 it inserts ids 1, 2 and 3.
        connection.Execute("insert into bench_post select g, 'товар ' || g, 0 from generate_series(1, " +
                           std::to_string(rows) + ") g");

        TQelODBCClient ds;
        ds.SetConnection(&connection);
        ds.SetSQL_Select("select id, name, qty from bench_post order by id");
        // These calls set how a posted change to qty is written back: into bench_post, with the
        // value fragment qty=:qty and the key fragment id=:OLD_id.
        IODBCField* qtyField = AsODBCField(ds.FieldByName("qty"));
        qtyField->SetTableName("bench_post");
        qtyField->SetUpdate_ValueScript("qty=:qty");
        qtyField->SetUpdate_KeyScript("id=:OLD_id");
        ds.SqlSettings().Update_mask = kUpdateMaskPlain;
        ds.SqlSettings().Update_CheckRowCount = true;
        ds.Open();
        // The field is looked up once after Open, so the timed loop does no name lookups.
        TField* qty = ds.FieldByName("qty");

        // Warm both paths up (connections, plans), then measure each once.
        BareLoop(connStr, 100, -1);
        auto start = std::chrono::steady_clock::now();
        // The select orders by id, so the record visited at step i has id i+1, and Next keeps the
        // records in step with the loop.
        ds.First();
        for (int i = 0; i < rows; ++i) {
            ds.Edit();
            qty->SetAsInteger(i + 1);
            // Each Post sends its own update, so the loop time covers one round trip per row.
            ds.Post();
            ds.Next();
        }
        const double dataset = Seconds(start);
        // The bare loop runs after the dataset loop on the same rows. Its base of 1000000 keeps
        // its values apart from the dataset's values 1..rows.
        const double bare = BareLoop(connStr, rows, 1000000);
        std::printf("rows %d\n", rows);
        std::printf("dataset posts: %.3f s, %.0f rows/s\n", dataset, rows / dataset);
        std::printf("bare prepared loop: %.3f s, %.0f rows/s\n", bare, rows / bare);
        // A ratio above 1 means the dataset path is slower; for example, 2.0 s against 0.5 s
        // prints 4.00.
        std::printf("ratio dataset/bare: %.2f\n", dataset / bare);
        // The table is dropped only on success. After an exception, the next run's drop if exists
        // removes it.
        connection.Execute("drop table bench_post");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "post_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
