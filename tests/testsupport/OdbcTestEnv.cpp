/*
 * Sets up and reads back the databases that the ODBC tests run against. On load it points the
 * driver manager at a driver list owned by the tests. TempSqliteDb makes a SQLite file in a fresh
 * temporary folder and deletes the folder when it is destroyed. Runs of a statement are counted
 * from the SQLite trace file beside that database, or from the PostgreSQL server log. Connect,
 * Exec and OpenQuery give connections and open queries. SlotText turns a stored row slot back into
 * text: a fixed-width value follows a one-byte null flag at the field's offset, and a long value
 * sits in a per-row vector.
 */
#include "testsupport/OdbcTestEnv.h"

#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/Bcd.h"
#include "support/DateTime.h"

namespace kubrix::test {
namespace {

// The tests use a driver list of their own, so that no system driver option (such as a
// communication log writing into /tmp) takes effect. Set before any ODBC environment exists.
const bool kOwnDriverList = [] {
    // The last argument of 1 overwrites any ODBCSYSINI the caller already set, so the unixODBC
    // driver manager always reads its driver definitions from the test folder.
    setenv("ODBCSYSINI", KUBRIX_TEST_DRIVER_LIST, 1);
    return true;
}();

// Each byte becomes two lowercase digits, high nibble first: the bytes {0x0A, 0xFF} give "0aff",
// and n of 0 gives an empty string.
std::string Hex(const std::uint8_t* p, std::size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

}  // namespace

std::string PgConnStr() {
    const char* s = std::getenv("KUBRIX_PG_CONNSTR");
    return s ? s : "";
}

int PgRunsLogged(const std::string& marker) {
    std::string path;
    // KUBRIX_PG_LOG wins over KUBRIX_PG_DIR; when neither is set, path stays empty, the open fails
    // and the function throws.
    if (const char* log = std::getenv("KUBRIX_PG_LOG"); log && *log)
        path = log;
    else if (const char* dir = std::getenv("KUBRIX_PG_DIR"); dir && *dir)
        path = std::string(dir) + "/server.log";
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read the PostgreSQL server log " + path);
    // "duration: ... ms  statement: <text>" for a simple query, "... execute <name>: <text>"
    // for a prepared one; "parse" and "bind" lines only prepare.
    int runs = 0;
    std::string line;
    while (std::getline(in, line)) {
        // Matching lines are counted, not occurrences, so a marker that appears twice on one log
        // line still counts as one run.
        if (line.find(marker) == std::string::npos) continue;
        // Only lines that report a run are counted, so a statement that is prepared and then
        // executed adds one, not three.
        if (line.find(" statement: ") != std::string::npos || line.find(" execute ") != std::string::npos) ++runs;
    }
    return runs;
}

TempSqliteDb::TempSqliteDb() {
    (void)kOwnDriverList;
    // mkdtemp replaces the six trailing X characters in place, so it needs the writable buffer of
    // tmpl; on success tmpl holds the name of the folder it created.
    std::string tmpl = (std::filesystem::temp_directory_path() / "kubrix-odbc.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    path_ = dir_ + "/test.db";
}

int TempSqliteDb::RunsTraced(const std::string& marker) const {
    // When no traced connection has written the file yet, the stream fails, the loop never runs
    // and the result is 0 rather than an error.
    std::ifstream in(dir_ + "/trace.log");
    int runs = 0;
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("--", 0) != 0 && line.find(marker) != std::string::npos) ++runs;
    return runs;
}

TempSqliteDb::~TempSqliteDb() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::unique_ptr<TQelODBCConnection> Connect(const std::string& connStr) {
    auto c = std::make_unique<TQelODBCConnection>();
    // LoginPromt is switched off before Connect so that connecting does not stop at a prompt.
    c->LoginPromt = false;
    c->ConnectionString = connStr;
    c->Connect();
    return c;
}

void Exec(TQelODBCConnection& c, const std::string& sql) { c.Execute(sql); }

std::unique_ptr<TQelODBCQuery> OpenQuery(TQelODBCConnection& c, const std::string& sql) {
    auto q = std::make_unique<TQelODBCQuery>(&c);
    // The handler is installed before Open so that it is in place for anything Open reports; it
    // ignores both strings it receives.
    q->OnODBCError = [](const std::string&, const std::string&) {};
    q->SetSQL(sql);
    q->Open();
    return q;
}

void FillSales(const std::string& connStr) {
    auto c = Connect(connStr);
    // The table is created without a guard, so calling this twice on one database fails at this
    // statement.
    Exec(*c, "CREATE TABLE sales (region VARCHAR(40), manager VARCHAR(40), year INTEGER, amount NUMERIC(12,2))");
    Exec(*c, "INSERT INTO sales VALUES ('Москва', 'Иванов', 2022, 100.25)");
    Exec(*c, "INSERT INTO sales VALUES ('Москва', 'Петрова', 2023, 200.50)");
    Exec(*c, "INSERT INTO sales VALUES ('Москва', 'Иванов', 2023, 1000.00)");
    Exec(*c, "INSERT INTO sales VALUES ('Казань', 'Новиков', 2022, 33.75)");
    // The data gives worked totals: Москва sums to 1300.75 over three rows, and Казань sums to
    // 33.75 because its 2023 amount is NULL.
    Exec(*c, "INSERT INTO sales VALUES ('Казань', 'Новиков', 2023, NULL)");
}

std::string SlotText(const TQelODBCQuery& q, int row, const TQelODBCField& f) {
    // For a long field, Offset indexes the row's vector in LongValues rather than giving a byte
    // position in the row buffer.
    if (f.IsLong) {
        const std::string& v = q.LongValues.at(static_cast<std::size_t>(row))[f.Offset];
        if (f.FieldType == ftBlob) return Hex(reinterpret_cast<const std::uint8_t*>(v.data()), v.size());
        return v;
    }
    const std::uint8_t* slot = q.Rows.at(static_cast<std::size_t>(row)).get() + f.Offset;
    // A zero flag byte means NULL. The value starts one byte later, which is also why SlotValue
    // adds 1 to the offset.
    if (slot[0] == 0) return "NULL";
    const std::uint8_t* v = slot + 1;
    char buf[64];
    switch (f.FieldType) {
        case ftString: return std::string(reinterpret_cast<const char*>(v));
        case ftInteger: return std::to_string(SlotValue<std::int32_t>(q, row, f));
        case ftLargeint: return std::to_string(SlotValue<std::int64_t>(q, row, f));
        case ftSmallint: return std::to_string(SlotValue<std::int16_t>(q, row, f));
        case ftFloat: std::snprintf(buf, sizeof buf, "%g", SlotValue<double>(q, row, f)); return buf;
        case ftBoolean: {
            auto w = SlotValue<std::uint16_t>(q, row, f);
            // A boolean is a 16-bit word: 0xFFFF is true, 0 is false, and any other word is
            // reported with its number, so a stray value shows up in a test message.
            return w == 0xFFFF ? "true" : w == 0 ? "false" : "bad word " + std::to_string(w);
        }
        case ftBCD: {
            TBcd b;
            // Exactly b.size() bytes are copied from the slot into the BCD buffer before it is
            // formatted.
            std::memcpy(b.data(), v, b.size());
            return BcdToText(b);
        }
        case ftDateTime: {
            // The stored form is converted to a date-time and split into parts, then printed with
            // three millisecond digits, e.g. "2023-05-07 09:03:04.005".
            TimeStampParts t = DecodeDateTime(NativeToDateTime(ftDateTime, v));
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.Year, t.Month, t.Day, t.Hour,
                          t.Minute, t.Second, t.MSec);
            return buf;
        }
        case ftVarBytes: {
            std::uint16_t n;
            // A variable byte field stores a 2-byte length in native byte order before its bytes:
            // a length of 2 followed by 0x01, 0xAB prints "01ab".
            std::memcpy(&n, v, 2);
            return Hex(v + 2, n);
        }
        case ftGuid: return std::string(reinterpret_cast<const char*>(v));
        // A field type with no case here shows as its numeric code, so an unexpected mapping still
        // yields readable text.
        default: return "type " + std::to_string(f.FieldType);
    }
}

}  // namespace kubrix::test

// The PostgreSQL driver keeps a few small strings per connection that it never frees; the
// leak checker of the sanitizer build is told to look past that library only.
extern "C" const char* __lsan_default_suppressions() { return "leak:psqlodbca.so\n"; }
