/*
 * Lists what the ODBC driver manager knows without a connection: its data sources and its drivers.
 * Each listing opens its own ODBC 3 environment, which a scope guard frees on every exit. The
 * listing asks for the first entry, then the next ones, until a call stops succeeding. Fixed
 * buffers receive the names, and Text cuts each one to its reported length.
 */
#include "odbc/ODBCCatalog.h"

#include <sql.h>
#include <sqlext.h>

#include "support/Errors.h"
#include "support/ScopeGuard.h"

namespace kubrix {
namespace {

//! An environment handle of ODBC 3 for one listing.
SQLHENV OpenEnvironment() {
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        throw Exception("Не удалось обратиться к диспетчеру драйверов ODBC");
    // ODBC 3 needs the version set before the environment can be used for listing.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    return env;
}

std::string Text(const SQLCHAR* text, SQLSMALLINT length, std::size_t size) {
    // A truncated text reports its full length, so n is clamped to size - 1: a 600-byte
    // description in the 512-byte buffer gives 511 bytes.
    const std::size_t n = length < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(length), size - 1);
    return std::string(reinterpret_cast<const char*>(text), n);
}

}  // namespace

std::vector<TODBCDataSource> ODBCDataSources() {
    SQLHENV env = OpenEnvironment();
    ScopeExit free([env] { SQLFreeHandle(SQL_HANDLE_ENV, env); });
    std::vector<TODBCDataSource> sources;
    SQLCHAR name[SQL_MAX_DSN_LENGTH + 1];
    SQLCHAR description[512];
    SQLSMALLINT nameLength = 0, descriptionLength = 0;
    for (SQLUSMALLINT direction = SQL_FETCH_FIRST;; direction = SQL_FETCH_NEXT) {
        const SQLRETURN rc = SQLDataSources(env, direction, name, sizeof name, &nameLength, description,
                                            sizeof description, &descriptionLength);
        // SQL_NO_DATA ends the list; an error also ends it, and what was read so far is returned.
        if (!SQL_SUCCEEDED(rc)) break;
        sources.push_back({Text(name, nameLength, sizeof name), Text(description, descriptionLength, sizeof description)});
    }
    return sources;
}

std::vector<std::string> ODBCDrivers() {
    SQLHENV env = OpenEnvironment();
    ScopeExit free([env] { SQLFreeHandle(SQL_HANDLE_ENV, env); });
    std::vector<std::string> drivers;
    SQLCHAR name[256];
    SQLCHAR attributes[1024];
    SQLSMALLINT nameLength = 0, attributesLength = 0;
    for (SQLUSMALLINT direction = SQL_FETCH_FIRST;; direction = SQL_FETCH_NEXT) {
        const SQLRETURN rc =
            SQLDrivers(env, direction, name, sizeof name, &nameLength, attributes, sizeof attributes, &attributesLength);
        if (!SQL_SUCCEEDED(rc)) break;
        drivers.push_back(Text(name, nameLength, sizeof name));
    }
    return drivers;
}

}  // namespace kubrix
