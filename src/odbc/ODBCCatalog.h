#pragma once
// What the driver manager knows without a connection: the data sources named in the user's and
// the system's odbc.ini, and the installed drivers, so that a user picks one instead of typing a
// connection string from memory.

#include <string>
#include <vector>

namespace kubrix {

struct TODBCDataSource {
    std::string Name;
    //! The description the manager gives (usually the driver's name).
    std::string Description;
};

//! The data sources, the user's first, as SQLDataSources lists them; empty when there are none.
//! Raises when the driver manager cannot be started.
std::vector<TODBCDataSource> ODBCDataSources();
//! The drivers' names, as SQLDrivers lists them.
std::vector<std::string> ODBCDrivers();

}  // namespace kubrix
