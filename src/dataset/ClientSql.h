#pragma once
// The dataset's side of the database, the only part of it that needs the ODBC layer: the
// connection its statements run on; the select whose rows become the records (its text is the
// dataset's SQL, kept by that statement); the re-read, insert, delete and update statements;
// the diagnostic texts they report; and the host's settings for loading and posting. The
// dataset drives it: it describes the select, loads its rows and fills the parameters.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kubrix {

class TQelODBCConnection;
class TQelODBCParam;
class TQelODBCQuery;

//! The update template of the forms: the server refuses the update with the changed-by-another-
//! user message when the row, found by the key condition with old values, is gone.
inline constexpr const char* kUpdateMaskDefault =
    "IF NOT EXISTS(SELECT * FROM %TBL% WHERE %KEY%) RAISERROR('Данные изменены другим пользователем. "
    "Отмените изменения, обновите данные и повторите операцию', 16, 1) ELSE UPDATE %TBL% SET %VAL% WHERE %KEY%";
//! A plain update template for servers without that dialect (PostgreSQL, SQLite); with
//! Update_CheckRowCount the dataset itself refuses an update that met no row. The ";" ends
//! the statement where further ones (ResyncCommand) follow in the same command.
inline constexpr const char* kUpdateMaskPlain = "UPDATE %TBL% SET %VAL% WHERE %KEY%;";
//! What a post says when the row it updates was changed or removed by another user.
inline constexpr const char* kMsgChangedByAnotherUser =
    "Данные изменены другим пользователем. Отмените изменения, обновите данные и повторите операцию";

//! What the host sets for loading and posting; the dataset only reads it.
struct TSqlSettings {
    //! Create the fields when the select text is set.
    bool SQL_Select_InitFields = true;
    //! Megabytes the records may hold: a load that would pass it stops and fails (0: half of
    //! the machine's physical memory).
    std::int32_t MemoryLimitMB = 0;
    //! Records are marked not loaded (re-read on first access).
    bool DoResyncRecordOnFirstAccess = false;
    //! Name of the key field; after an insert it must have a value, and a new detail record
    //! takes the master's value of it.
    std::string KeyName;
    //! Name of a field describing the key; stored only.
    std::string KeyDescrName;
    //! Table or view the data comes from; set by SetOriginalTblName.
    std::string TblName;
    //! Template of one update statement: "%TBL%", "%KEY%" and "%VAL%" are replaced.
    std::string Update_mask = kUpdateMaskDefault;
    //! When set, the whole update command in place of the generated statements.
    std::string UpdateCommand;
    //! Appended after the update statements to return the updated row.
    std::string ResyncCommand;
    //! Confirmation text for deleting; not asked by the dataset.
    std::string DelQuestion;
    //! Every generated update statement and UpdateCommand must change a row: each is run on
    //! its own inside the post's transaction and one that changes none fails the post with
    //! the changed-by-another-user message. For servers whose dialect cannot raise it
    //! from the template (kUpdateMaskPlain).
    bool Update_CheckRowCount = false;
    //! The insert statement returns the inserted row, which replaces the posted values.
    bool SQL_Insert_WithResync = true;
    enum TSign { snPlus, snMinus };
    //! Sign of generated automatic-increment values.
    TSign AutoIncSign = snPlus;
    //! Field names (";"-separated) a new record of a nested dataset copies from the parent's
    //! active record.
    std::string FieldsForUpdateFromMainDataSetBeforInsert;
};

//! The megabytes of memory a load may fill when the settings give no limit: half of the
//! machine's physical memory.
std::int64_t DefaultMemoryLimitMB();
//! The limit the settings give, in megabytes.
std::int64_t EffectiveMemoryLimitMB(const TSqlSettings& settings);
//! What a load stopped by the limit says: the limit, the rows read and what to do.
std::string MemoryLimitMessage(std::int64_t limitMB, std::int64_t rows);

class TClientSql {
public:
    //! paramNameChanged: a parameter of a statement was named (the dataset types it by its field).
    explicit TClientSql(std::function<void(TQelODBCParam&)> paramNameChanged);
    ~TClientSql();
    TClientSql(const TClientSql&) = delete;
    TClientSql& operator=(const TClientSql&) = delete;

    // ---- the connection and the statements
    TQelODBCConnection* Connection() const { return connection_; }
    //! Every statement runs on connection from now on (nullptr: none).
    void SetConnection(TQelODBCConnection* connection);
    //! The select whose rows become the records; its text is the dataset's SQL.
    TQelODBCQuery& Select() { return *select_; }
    const TQelODBCQuery& Select() const { return *select_; }
    //! Gives the select text; true when the dataset must describe the result and make its
    //! fields anew (a text that is not blank and not the one it had, with SQL_Select_InitFields).
    bool SetSelectText(const std::string& text);
    //! The re-read statement of one record, its parameters named after fields.
    TQelODBCQuery& Resync() { return *resync_; }
    const TQelODBCQuery& Resync() const { return *resync_; }
    //! The delete statement (no rows fetched).
    TQelODBCQuery& Delete() { return *delete_; }
    const TQelODBCQuery& Delete() const { return *delete_; }
    //! The insert statement; fetches the inserted row when SQL_Insert_WithResync.
    TQelODBCQuery& Insert() { return *insert_; }
    const TQelODBCQuery& Insert() const { return *insert_; }
    //! The update command's statement, made on first use and kept prepared while posts send
    //! the same text.
    TQelODBCQuery& Update();

    // ---- what the statements report
    //! Diagnostic texts (SQLSTATE followed by the message) gathered since the last open; the
    //! first thousand are kept.
    const std::vector<std::string>& Errors() const { return errors_; }
    //! Appends one (while fewer than a thousand are kept).
    void AddError(const std::string& sqlState, const std::string& message);
    //! Appends a notice of the dataset's own, whatever the count.
    void AddNotice(const std::string& text) { errors_.push_back(text); }
    //! Starts over with notices (an open).
    void ResetErrors(std::vector<std::string> notices) { errors_ = std::move(notices); }

    // ---- loading and posting
    TSqlSettings& Settings() { return settings_; }
    const TSqlSettings& Settings() const { return settings_; }
    //! Per field of the dataset, the select statement's column of the same name, -1 for none;
    //! built at each load, empty while closed.
    const std::vector<int>& ColumnMap() const { return columnMap_; }
    std::vector<int>& ColumnMap() { return columnMap_; }
    //! The base name the texts were generated from (SetOriginalTblName).
    const std::string& OriginalTblName() const { return originalTblName_; }
    void SetOriginalTblName(const std::string& name) { originalTblName_ = name; }
    //! Next automatic-increment value; back to 1 on close.
    std::int32_t NextAutoIncValue() const { return nextAutoIncValue_; }
    void SetNextAutoIncValue(std::int32_t value) { nextAutoIncValue_ = value; }
    //! The value the next new record takes, with the sign of the settings.
    std::int32_t AutoIncValue() const {
        return settings_.AutoIncSign == TSqlSettings::snMinus ? -nextAutoIncValue_ : nextAutoIncValue_;
    }

private:
    //! A statement reporting its diagnostics here.
    std::unique_ptr<TQelODBCQuery> NewStatement();

    std::function<void(TQelODBCParam&)> paramNameChanged_;
    TQelODBCConnection* connection_ = nullptr;
    std::unique_ptr<TQelODBCQuery> select_;
    std::unique_ptr<TQelODBCQuery> resync_;
    std::unique_ptr<TQelODBCQuery> delete_;
    std::unique_ptr<TQelODBCQuery> insert_;
    std::unique_ptr<TQelODBCQuery> update_;
    std::vector<std::string> errors_;
    TSqlSettings settings_;
    std::vector<int> columnMap_;
    std::string originalTblName_;
    std::int32_t nextAutoIncValue_ = 1;
};

}  // namespace kubrix
