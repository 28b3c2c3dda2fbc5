// What the driver manager lists without a connection: the drivers of its driver list and the data
// sources of the user's odbc.ini (ODBCINI), each with its description.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "odbc/ODBCCatalog.h"
#include "testsupport/OdbcTestEnv.h"

namespace kubrix::test {
namespace {

//! ODBCINI names a file of the test's for its life.
struct UserOdbcIni {
    std::string path = (std::filesystem::temp_directory_path() / ("kubrix-odbc-" + std::to_string(::getpid()) + ".ini")).string();
    std::string before = std::getenv("ODBCINI") ? std::getenv("ODBCINI") : "";
    explicit UserOdbcIni(const std::string& text) {
        std::ofstream(path) << text;
        setenv("ODBCINI", path.c_str(), 1);
    }
    ~UserOdbcIni() {
        if (before.empty()) unsetenv("ODBCINI");
        else setenv("ODBCINI", before.c_str(), 1);
        std::remove(path.c_str());
    }
};

TEST(ODBCCatalog, ListsTheDriversAndTheDataSources) {
    const std::vector<std::string> drivers = ODBCDrivers();
    for (const char* name : {"SQLite3", "PostgreSQL ANSI"})
        EXPECT_NE(std::find(drivers.begin(), drivers.end(), name), drivers.end()) << name;

    {
        UserOdbcIni ini("[sales]\nDriver=SQLite3\nDescription=Продажи\nDatabase=/tmp/none.db\n\n"
                        "[Склад учёта]\nDriver=PostgreSQL ANSI\nServername=localhost\n");
        const std::vector<TODBCDataSource> sources = ODBCDataSources();
        ASSERT_EQ(sources.size(), 2u);
        EXPECT_EQ(sources[0].Name, "sales");
        EXPECT_EQ(sources[0].Description, "SQLite3");
        EXPECT_EQ(sources[1].Name, "Склад учёта");
        EXPECT_EQ(sources[1].Description, "PostgreSQL ANSI");
    }
    UserOdbcIni empty("");
    EXPECT_TRUE(ODBCDataSources().empty());
}

}  // namespace
}  // namespace kubrix::test
