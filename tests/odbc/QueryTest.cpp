// Statements on both drivers: how each column type is described and stored, nulls, UTF-8
// text, errors, parameters and row caps.

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/OdbcTestEnv.h"
#include "support/Bcd.h"
#include "support/DateTime.h"

namespace kubrix::test {
namespace {

// One row of a type table: the column is created with decl, filled with literal and then with a
// NULL, and must come back described as type and isLong, with stored as the first row's text.
struct TypeCase {
    const char* name;
    const char* decl;     // column type in CREATE TABLE
    const char* literal;  // value inserted
    TFieldType type;      // field type of the described column
    bool isLong;
    const char* stored;   // the stored value read back as text
};

// Concatenates s n times; n of zero or less gives an empty string. A Cyrillic letter is two UTF-8
// bytes, so Repeat("Ж", 50) is 100 bytes long.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Each case gets its own table types_0, types_1, … on one connection, so the cases never share
// rows; the literal row has id 1 and the NULL row id 2.
void CheckTypes(const std::string& connStr, bool postgres, const std::vector<TypeCase>& cases) {
    auto c = Connect(connStr);
    int k = 0;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::string table = "types_" + std::to_string(k++);
        // Only the PostgreSQL run drops a table of the same name before creating it.
        if (postgres) Exec(*c, "drop table if exists " + table);
        Exec(*c, "create table " + table + " (id integer, v " + tc.decl + ")");
        Exec(*c, "insert into " + table + " values (1, " + tc.literal + ")");
        Exec(*c, "insert into " + table + " values (2, NULL)");
        // Ordering by id puts the literal at row 0 and the NULL at row 1, which the checks below
        // rely on.
        auto q = OpenQuery(*c, "select v from " + table + " order by id");
        ASSERT_EQ(q->GetFieldCount(), 1);
        ASSERT_EQ(q->RowCount(), 2);
        const TQelODBCField& f = *q->GetField(0);
        EXPECT_EQ(f.FieldType, tc.type);
        EXPECT_EQ(f.IsLong, tc.isLong);
        EXPECT_EQ(SlotText(*q, 0, f), tc.stored);
        // A NULL leaves the flag and the value bytes zero (long values: empty).
        if (f.IsLong) {
            EXPECT_EQ(q->LongValues[1][f.Offset], "");
        } else {
            // A fixed slot is Size + 1 bytes from Offset: byte 0 is checked as the flag and bytes
            // 1 through Size as the value, hence the loop runs to i <= Size.
            const std::uint8_t* slot = q->Rows[1].get() + f.Offset;
            EXPECT_EQ(slot[0], 0);
            for (int i = 1; i <= f.Size; ++i) ASSERT_EQ(slot[i], 0) << "byte " << i;
        }
    }
}

// Fifty letters still fit a varchar(50) slot, while the cases below show that fifty-one in a
// varchar(51) already make a memo.
const std::string kZh50 = Repeat("Ж", 50);
const std::string kZh51 = Repeat("Ж", 51);

// SQLite specifics: numeric(10,2) comes back as a double, booleans are written as 1 and 0, a
// varchar(3) keeps all five letters it was given, and a blob is stored with its length and read
// back as hex text.
TEST(ODBCQuery, StoresEachSQLiteColumnType) {
    TempSqliteDb db;
    const std::string cyr = "'" + kZh50 + "'";
    const std::string cyr51 = "'" + kZh51 + "'";
    CheckTypes(db.ConnStr(), false, {
        {"integer", "integer", "-2147483648", ftInteger, false, "-2147483648"},
        {"bigint", "bigint", "123456789", ftLargeint, false, "123456789"},
        {"bigint past 2^31", "bigint", "-3000000000", ftLargeint, false, "-3000000000"},
        {"bigint past 2^53", "bigint", "9007199254740993", ftLargeint, false, "9007199254740993"},
        {"bigint at its top", "bigint", "9223372036854775807", ftLargeint, false, "9223372036854775807"},
        {"smallint", "smallint", "-32768", ftSmallint, false, "-32768"},
        {"numeric is a double here", "numeric(10,2)", "1234.5", ftFloat, false, "1234.5"},
        {"double", "double", "0.125", ftFloat, false, "0.125"},
        {"short varchar", "varchar(10)", "'abc'", ftString, false, "abc"},
        {"50 Cyrillic characters", "varchar(50)", cyr.c_str(), ftString, false, kZh50.c_str()},
        {"51 characters make a memo", "varchar(51)", cyr51.c_str(), ftMemo, true, kZh51.c_str()},
        {"text is a memo", "text", "'длинный текст'", ftMemo, true, "длинный текст"},
        {"longer than declared: kept whole", "varchar(3)", "'абвгд'", ftString, false, "абвгд"},
        {"date", "date", "'2020-01-02'", ftDateTime, false, "2020-01-02 00:00:00.000"},
        {"timestamp", "timestamp", "'2020-01-02 03:04:05.678'", ftDateTime, false, "2020-01-02 03:04:05.678"},
        {"boolean true", "boolean", "1", ftBoolean, false, "true"},
        {"boolean false", "boolean", "0", ftBoolean, false, "false"},
        {"blob keeps its length", "blob", "x'00ff10'", ftVarBytes, false, "00ff10"},
    });
}

// PostgreSQL specifics: numeric becomes a BCD printed with four decimals (1234.5 as 1234.5000),
// char(5) pads "ab" with three spaces, and bytea is a long blob rather than a slot.
TEST(ODBCQuery, StoresEachPostgreSQLColumnType) {
    KUBRIX_REQUIRE_PG(true);
    const std::string cyr = "'" + kZh50 + "'";
    const std::string cyr51 = "'" + kZh51 + "'";
    CheckTypes(PgConnStr(), true, {
        {"integer", "integer", "-2147483648", ftInteger, false, "-2147483648"},
        {"bigint", "bigint", "123456789", ftLargeint, false, "123456789"},
        {"bigint past 2^31", "bigint", "-3000000000", ftLargeint, false, "-3000000000"},
        {"bigint past 2^53", "bigint", "9007199254740993", ftLargeint, false, "9007199254740993"},
        {"bigint at its bottom", "bigint", "-9223372036854775808", ftLargeint, false, "-9223372036854775808"},
        {"smallint", "smallint", "-32768", ftSmallint, false, "-32768"},
        {"numeric(10,2)", "numeric(10,2)", "1234.5", ftBCD, false, "1234.5000"},
        {"negative numeric", "numeric(12,4)", "-0.0001", ftBCD, false, "-0.0001"},
        {"double precision", "double precision", "0.125", ftFloat, false, "0.125"},
        {"real", "real", "2.5", ftFloat, false, "2.5"},
        {"short varchar", "varchar(10)", "'abc'", ftString, false, "abc"},
        {"char pads", "char(5)", "'ab'", ftString, false, "ab   "},
        {"50 Cyrillic characters", "varchar(50)", cyr.c_str(), ftString, false, kZh50.c_str()},
        {"51 characters make a memo", "varchar(51)", cyr51.c_str(), ftMemo, true, kZh51.c_str()},
        {"text is a memo", "text", "'длинный текст'", ftMemo, true, "длинный текст"},
        {"date", "date", "'2020-01-02'", ftDateTime, false, "2020-01-02 00:00:00.000"},
        {"timestamp", "timestamp", "'2020-01-02 03:04:05.678'", ftDateTime, false, "2020-01-02 03:04:05.678"},
        {"boolean true", "boolean", "true", ftBoolean, false, "true"},
        {"boolean false", "boolean", "false", ftBoolean, false, "false"},
        {"bytea is a blob", "bytea", "'\\x00ff10'", ftBlob, true, "00ff10"},
    });
}

// Each driver is a parameter of its own, so that a missing server skips only its half.
class ODBCQueryOnDriver : public ::testing::TestWithParam<DriverCase> {};

// Per-driver error texts: SQLSTATE first, then the driver's own message.
TEST_P(ODBCQueryOnDriver, RejectedStatementRaisesTheDiagnosticText) {
    // Each driver case runs on its own connection; with the SQLite case the temporary database
    // simply holds no such table.
    const DriverCase& d = GetParam();
    KUBRIX_REQUIRE_PG(d.postgres);
    TempSqliteDb db;
    auto c = Connect(ConnStrFor(d, db));
    TQelODBCQuery q(c.get());
    std::vector<std::string> seen;
    // Every diagnostic passed to the handler is kept, so the last one can be compared with the
    // exception text.
    q.OnODBCError = [&](const std::string& s, const std::string& m) { seen.push_back(s + m); };
    q.SetSQL("select * from no_such_table");
    try {
        q.Open();
        FAIL() << "no exception";
    } catch (const TCommunicationLinkFailureEx&) {
        FAIL() << "not a lost link";
    } catch (const EQelODBCDatabaseError& e) {
        std::string text = e.what();
        ASSERT_GE(text.size(), 6u);
        // Under ODBC 2 behaviour the SQLite driver reports its general error as S1000.
        EXPECT_EQ(text.substr(0, 5), d.postgres ? "42P01" : "S1000");
        EXPECT_NE(text.find("no_such_table"), std::string::npos) << text;
        EXPECT_EQ(e.Connection, c.get());
        ASSERT_FALSE(seen.empty());
        // The handler's last message must equal the exception text after its last '\r', or the
        // whole text when there is none: for "A\rB" that is "B".
        EXPECT_EQ(seen.back(), text.substr(text.rfind('\r') == std::string::npos ? 0 : text.rfind('\r') + 1));
    }
    // After the failure the statement handle is released and no rows are left, so the query can be
    // reopened from nothing.
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(q.StatementHandle(), nullptr);
    EXPECT_EQ(q.RowCount(), 0);
}

// With no OnODBCError handler a rejected statement does not raise; Open returns and the query is
// simply inactive with zero rows.
TEST(ODBCQuery, WithoutErrorHandlerAFailedStatementStaysClosed) {
    TempSqliteDb db;
    auto c = Connect(db.ConnStr());
    TQelODBCQuery q(c.get());
    q.SetSQL("select * from no_such_table");
    EXPECT_NO_THROW(q.Open());
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(q.RowCount(), 0);
}

// A statement that returns no columns still counts as open, with no fields and no rows.
TEST(ODBCQuery, StatementWithoutColumnsIsActiveWithNoRows) {
    TempSqliteDb db;
    auto c = Connect(db.ConnStr());
    Exec(*c, "create table t (x integer)");
    auto q = OpenQuery(*c, "update t set x = 1");
    EXPECT_TRUE(q->Active());
    EXPECT_EQ(q->GetFieldCount(), 0);
    EXPECT_EQ(q->RowCount(), 0);
}

// Dropping a table that does not exist succeeds with a notice on PostgreSQL; that notice reaches
// the handler exactly once and Open does not raise.
TEST(ODBCQuery, SuccessWithInformationReachesTheHandlerWithoutRaising) {
    KUBRIX_REQUIRE_PG(true);
    auto c = Connect(PgConnStr());
    TQelODBCQuery q(c.get());
    std::vector<std::string> seen;
    q.OnODBCError = [&](const std::string& s, const std::string& m) { seen.push_back(s + m); };
    q.SetSQL("drop table if exists no_such_table_either");
    EXPECT_NO_THROW(q.Open());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("no_such_table_either"), std::string::npos) << seen[0];
}

// Row caps: the connection's cap switches capping on, the statement's own cap wins then.
TEST(ODBCQuery, AppliesTheRowCaps) {
    // connectionMax and statementMax are written to the connection's and the statement's
    // MaxRecordCount, check to CheckRecordCount, and rows is the count expected back from a
    // 250-row series.
    struct CapCase {
        const char* name;
        int connectionMax, statementMax;
        bool check;
        int rows;
    };
    // Worked cases: a connection cap of 100 alone gives 100 rows; a statement cap of 10 under it
    // gives 10; with no connection cap the statement's 10 is ignored and all 250 arrive; with
    // checking off no cap applies.
    const CapCase cases[] = {
        {"connection cap alone", 100, 0, true, 100},
        {"statement cap under a connection cap", 100, 10, true, 10},
        {"no connection cap: statement cap ignored", 0, 10, true, 250},
        {"capping switched off", 100, 10, false, 250},
    };
    TempSqliteDb db;
    auto c = Connect(db.ConnStr());
    for (const auto& cc : cases) {
        SCOPED_TRACE(cc.name);
        // The same connection is reused, so its cap is set anew for every case before the query is
        // made.
        c->MaxRecordCount = cc.connectionMax;
        TQelODBCQuery q(c.get());
        // With a handler set, a rejected statement raises rather than leaving an empty result that
        // could be mistaken for a cap.
        q.OnODBCError = [](const std::string&, const std::string&) {};
        q.MaxRecordCount = cc.statementMax;
        q.CheckRecordCount = cc.check;
        q.SetSQL("with recursive n(x) as (select 1 union all select x + 1 from n where x < 250) select x from n");
        q.Open();
        ASSERT_EQ(q.RowCount(), cc.rows);
        // The last stored row must hold the value equal to the row count, so the rows kept are the
        // first ones, in order.
        EXPECT_EQ(SlotText(q, cc.rows - 1, *q.GetField(0)), std::to_string(cc.rows));
    }
}

// Every question mark, the quoted one included, yields an integer input parameter with a NULL
// value: three here.
TEST(ODBCQuery, QuestionMarksCreateIntegerInputParametersOnce) {
    TQelODBCQuery q;
    q.SetSQL("select ? , '?', ?");
    ASSERT_EQ(q.Parameters().Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(q.Parameters()[i].DataType, ftInteger);
        EXPECT_EQ(q.Parameters()[i].ParamType, ptInput);
        EXPECT_TRUE(q.Parameters()[i].Value.IsNull());
    }
    // Setting a shorter text afterwards leaves the three parameters already made in place.
    q.SetSQL("select ?");
    EXPECT_EQ(q.Parameters().Count(), 3);
}

// Opening a query made without a connection raises an Exception with the fixed text below.
TEST(ODBCQuery, OpenWithoutConnectionRaises) {
    TQelODBCQuery q;
    q.SetSQL("select 1");
    try {
        q.Open();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Нет подключения");
    }
}

// Parameter values sent to the server and read back from it.
TEST_P(ODBCQueryOnDriver, BindsParametersOfEachType) {
    const DriverCase& d = GetParam();
    KUBRIX_REQUIRE_PG(d.postgres);
    // One parameter case: type, value and size are written to the single parameter of an insert,
    // decl is the column it lands in, and stored is the text read back, with "NULL" for a null
    // value.
    struct ParamCase {
        const char* name;
        TFieldType type;
        Variant value;
        int size;
        const char* decl;
        const char* stored;  // read back from the table as text
    };
    const std::string longText = Repeat("ю", 3000);
    // Worked values: Currency{125000} is read back as 12.5, so four decimal places are implied;
    // the date 43832.5 becomes 2020-01-02 12:00:00, the .5 being noon; a size of 3 keeps three
    // characters of "абвгд", six bytes, not three bytes.
    const ParamCase cases[] = {
        {"integer", ftInteger, Variant::FromInt32(-42), 0, "integer", "-42"},
        {"64-bit integer past 2^53", ftLargeint, Variant::FromInt64(-9007199254740993), 0, "bigint", "-9007199254740993"},
        {"64-bit integer at its top", ftLargeint, Variant::FromInt64(INT64_MAX), 0, "bigint", "9223372036854775807"},
        {"null 64-bit integer", ftLargeint, Variant::Null(), 0, "bigint", "NULL"},
        {"smallint", ftSmallint, Variant::FromInt16(7), 0, "smallint", "7"},
        {"double", ftFloat, Variant::FromDouble(0.5), 0, "double precision", "0.5"},
        {"text cut to its size", ftString, Variant::FromAnsi("абвгд"), 3, "varchar(10)", "абв"},
        {"text without a size is sent whole", ftString, Variant::FromAnsi("абвгд"), 0, "varchar(10)", "абвгд"},
        {"null text", ftString, Variant::Null(), 5, "varchar(10)", "NULL"},
        {"long text", ftMemo, Variant::FromAnsi(longText), 0, "text", longText.c_str()},
        {"decimal", ftBCD, Variant::FromCurrency(Currency{125000}), 0, "double precision", "12.5"},
        {"date-time", ftDateTime, Variant::FromDate(43832.5), 0, "timestamp", "2020-01-02 12:00:00.000"},
        {"boolean", ftBoolean, Variant::FromBool(true), 0, "boolean", "true"},
        {"unknown type", ftVariant, Variant::FromAnsi("x"), 0, "varchar(10)", "x"},
    };
    TempSqliteDb db;
    auto c = Connect(ConnStrFor(d, db));
    int k = 0;
    for (const auto& pc : cases) {
        SCOPED_TRACE(pc.name);
        const std::string table = "params_" + std::to_string(k++);
        if (d.postgres) Exec(*c, "drop table if exists " + table);
        // A fresh single-column table per case, so exactly one row is read back each time.
        Exec(*c, "create table " + table + " (v " + pc.decl + ")");
        TQelODBCQuery ins(c.get());
        ins.OnODBCError = [](const std::string&, const std::string&) {};
        ins.SetSQL("insert into " + table + " values (?)");
        ins.Parameters()[0].DataType = pc.type;
        ins.Parameters()[0].Value = pc.value;
        ins.Parameters()[0].Size = pc.size;
        ins.Open();
        auto q = OpenQuery(*c, "select v from " + table);
        ASSERT_EQ(q->RowCount(), 1);
        std::string got = SlotText(*q, 0, *q->GetField(0));
        // The BCD case may come back printed with four decimals; that form is folded to 12.5 so
        // one expected text serves both drivers.
        if (pc.type == ftBCD && got == "12.5000") got = "12.5";
        // EXPECT_TRUE with only the length and the first 60 bytes keeps the 3000-letter case from
        // flooding the failure message.
        EXPECT_TRUE(got == pc.stored) << got.size() << " bytes: " << got.substr(0, 60);
    }
}

// An ftADT parameter is rejected when Open binds it; the message is followed by '\r' and the
// parameter's name, and no statement handle remains.
TEST(ODBCQuery, UnsupportedParameterTypeNamesTheParameter) {
    TempSqliteDb db;
    auto c = Connect(db.ConnStr());
    TQelODBCQuery q(c.get());
    q.OnODBCError = [](const std::string&, const std::string&) {};
    q.SetSQL("select ?");
    q.Parameters()[0].DataType = ftADT;
    q.Parameters()[0].SetName("p1");
    try {
        q.Open();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Необрабатываемый тип параметра.\rp1");
    }
    EXPECT_EQ(q.StatementHandle(), nullptr);
}

// The ODBC call escape makes parameter 0 the function's return value; marking it ptOutput lets
// Open write 2 × 21 = 42 back into its Value.
TEST(ODBCQuery, ReadsOutputParametersBack) {
    KUBRIX_REQUIRE_PG(true);
    auto c = Connect(PgConnStr());
    Exec(*c, "create or replace function kubrix_twice(x integer) returns integer as 'select 2 * x' language sql");
    TQelODBCQuery q(c.get());
    q.OnODBCError = [](const std::string&, const std::string&) {};
    q.SetSQL("{? = call kubrix_twice(?)}");
    ASSERT_EQ(q.Parameters().Count(), 2);
    q.Parameters()[0].ParamType = ptOutput;
    q.Parameters()[1].Value = Variant::FromInt32(21);
    q.Open();
    EXPECT_EQ(q.Parameters()[0].Value, Variant::FromInt32(42));
}

TEST(ODBCQuery, ParameterNameChangeIsReported) {
    TQelODBCQuery q;
    std::vector<std::string> names;
    // The handler runs while the rename is in progress, so NameChanging is true inside it and
    // false once SetName returns.
    q.OnParamNameChange = [&](TQelODBCParam& p) {
        EXPECT_TRUE(p.NameChanging);
        names.push_back(p.GetName());
    };
    q.SetSQL("select ?");
    q.Parameters()[0].SetName("ID");
    EXPECT_FALSE(q.Parameters()[0].NameChanging);
    EXPECT_EQ(names, std::vector<std::string>{"ID"});
    // FindParam matches names regardless of case: "id" finds the parameter named "ID".
    EXPECT_EQ(q.Parameters().FindParam("id"), &q.Parameters()[0]);
}

// One instance per entry of kDrivers, named by DriverName, so each driver passes or skips on its
// own.
INSTANTIATE_TEST_SUITE_P(Drivers, ODBCQueryOnDriver, ::testing::ValuesIn(kDrivers), DriverName);

}  // namespace
}  // namespace kubrix::test

namespace kubrix::test {
namespace {

// Text and bytes longer than their described width are kept whole, in blocks and value by
// value; the slots widen while rows are read and every column after them keeps its values.
TEST(ODBCQuery, OverLongValuesWidenTheirSlots) {
    TempSqliteDb db;
    auto c = Connect(db.ConnStr());
    Exec(*c, "create table t (id integer, name varchar(5), b blob, tail varchar(3), n integer)");
    // Short values first, so that the widening re-lays rows already read.
    Exec(*c, "with recursive s(x) as (select 1 union all select x + 1 from s where x < 600) "
             "insert into t select x, 'n' || x, x'0102', 'к' || (x % 10), x * 3 from s");
    // Other over-long values used below: 'abcdefgh' is 8 bytes in a varchar(5), the 30 letters of
    // longTail are 60 bytes in a varchar(3), and the hex of zeroblob(1024) is 2048 zeros.
    const std::string cyr = Repeat("Ж", 40);                    // 80 bytes in a varchar(5)
    const std::string longTail = Repeat("щ", 30);
    Exec(*c, "update t set name = 'abcdefgh' where id = 300");
    // Row 301 over-runs two columns in one row, so both slots must widen together without
    // disturbing the columns between and after them.
    Exec(*c, "update t set name = 'abcdexyz', tail = '" + longTail + "' where id = 301");
    Exec(*c, "update t set name = '" + cyr + "' where id = 450");
    Exec(*c, "update t set b = zeroblob(1024) where id = 500");
    // hex(zeroblob(1024)) is 2048 '0' characters; replacing each "00" with 'Z' leaves 1024 'Z'
    // bytes, which read back as 1024 times "5a".
    Exec(*c, "update t set b = cast(replace(hex(zeroblob(1024)), '00', 'Z') as blob) where id = 501");
    Exec(*c, "update t set name = NULL where id = 599");
    struct RowCase { int id; const char* name; std::string bytes; std::string tail; };
    const RowCase rows[] = {
        {1, "n1", "0102", "к1"},
        {299, "n299", "0102", "к9"},
        {300, "abcdefgh", "0102", "к0"},
        {301, "abcdexyz", "0102", longTail},
        {450, cyr.c_str(), "0102", "к0"},
        {500, "n500", std::string(2048, '0'), "к0"},
        {501, "n501", Repeat("5a", 1024), "к1"},  // a blob is described as BINARY(255)
        {599, "NULL", "0102", "к9"},
        {600, "n600", "0102", "к0"},
    };
    // Both read modes run on the same rows, each with a new query, and must give identical values.
    for (bool blocks : {true, false}) {
        SCOPED_TRACE(blocks ? "block reads" : "value by value");
        TQelODBCQuery q(c.get());
        std::vector<std::string> notices;
        q.OnODBCError = [&](const std::string& s, const std::string& m) { notices.push_back(s + m); };
        q.BlockReads = blocks;
        q.SetSQL("select id, name, b, tail, n from t order by id");
        q.Open();
        ASSERT_EQ(q.RowCount(), 600);
        const TQelODBCField& name = *q.GetField(1);
        const TQelODBCField& b = *q.GetField(2);
        EXPECT_EQ(name.FieldType, ftString);
        EXPECT_EQ(b.FieldType, ftVarBytes);
        for (const auto& r : rows) {
            SCOPED_TRACE(r.id);
            // Rows are ordered by id, so the row for id r.id sits at index r.id - 1.
            EXPECT_EQ(SlotText(q, r.id - 1, *q.GetField(0)), std::to_string(r.id));
            EXPECT_EQ(SlotText(q, r.id - 1, name), r.name);
            EXPECT_EQ(SlotText(q, r.id - 1, b), r.bytes);
            EXPECT_EQ(SlotText(q, r.id - 1, *q.GetField(3)), r.tail);
            EXPECT_EQ(SlotText(q, r.id - 1, *q.GetField(4)), std::to_string(r.id * 3));
        }
        EXPECT_TRUE(notices.empty()) << notices.front();
        // However far the slots widened, the row size must stay within MaxRowSize.
        EXPECT_LE(q.RowSize, q.MaxRowSize);
    }
}

// A value that cannot fit a record even with its slot widened fails the read, naming the column.
TEST(ODBCQuery, ValueTooLongForARecordFailsNamingTheColumn) {
    TempSqliteDb db;
    auto c = Connect(db.ConnStr());
    Exec(*c, "create table t (id integer, title varchar(5))");
    Exec(*c, "insert into t values (1, 'ok')");
    // Row 2's title is 70,000 'x' characters: the hex of 35000 zero bytes with every '0' replaced.
    Exec(*c, "insert into t values (2, replace(hex(zeroblob(35000)), '0', 'x'))");  // 70,000 bytes
    for (bool blocks : {true, false}) {
        SCOPED_TRACE(blocks ? "block reads" : "value by value");
        TQelODBCQuery q(c.get());
        q.BlockReads = blocks;
        q.SetSQL("select id, title from t order by id");
        try {
            q.Open();
            // ADD_FAILURE instead of FAIL lets the loop go on to the second read mode.
            ADD_FAILURE() << "the open succeeded";
        } catch (const std::exception& e) {
            // No error handler is set, yet this failure must still raise, and its text must name
            // the column title.
            EXPECT_NE(std::string(e.what()).find("title"), std::string::npos) << e.what();
        }
    }
}

// Described sizes are the driver's word: a type that is never read takes no room, whatever its
// size, so the row size cannot overflow.
TEST(ODBCQuery, DescribedSizesOfUnreadTypesTakeNoRoom) {
    // For each described SQL type and size, the field type and, for slotted fields, the slot size
    // that SetTyp must give.
    const struct { const char* name; std::int16_t sqlType; std::int64_t size; TFieldType type; std::int32_t slot; } cases[] = {
        {"unknown type of huge size", 12345, INT32_MAX, ftUnknown, 0},
        {"interval of huge size", SQL_INTERVAL_DAY, 2000000000, ftUnknown, 0},
        {"varchar(50) keeps four bytes a character", SQL_VARCHAR, 50, ftString, 201},
        {"varbinary(8000)", SQL_VARBINARY, 8000, ftVarBytes, 8002},
        {"varbinary beyond that is a blob", SQL_VARBINARY, 8001, ftBlob, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        TQelODBCField f(nullptr, "c", 1);
        f.SetTyp(tc.sqlType, tc.size, 0);
        EXPECT_EQ(f.FieldType, tc.type);
        // A long field such as the blob is kept outside the row, so its Size is not checked.
        if (!f.IsLong) {
            EXPECT_EQ(f.Size, tc.slot);
        }
    }
}

}  // namespace
}  // namespace kubrix::test
