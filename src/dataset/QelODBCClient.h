#pragma once
// The in-memory dataset: keeps every row in a TMemoryRecord with a fixed-size data area
// (one slot per stored field: flag byte and value bytes at a precomputed offset, see
// StoredValue.h) and blob values beside it. The cursor and the field objects see a record
// through a record buffer; everything else (pivot grid, filters, indexes, popups) reads and
// writes records directly through the Variant accessors or the raw slot address.
//
// Record buffer layout (both halves alike; the second holds the before-image of an edit):
//   0               RecordSize        data area
//   RecordSize      CalcFieldsSize    calculated and lookup fields (flag + DataSize each)
//   BookmarkOfs     8                 RecordID (int32), bookmark flag (1 byte), 3 spare
//   BlobOfs         0                 (blob values are kept beside the buffer, per half)
//   ChangedOfs      field count       changed flags
//   RecIndexOfs     4                 index in Records, -1 for a record not stored yet
//   RecBufSize      1                 old-image flag
//   RecBufSize + 1  RecBufSize        second half
// Without any SQL the dataset opens with the field definitions (or field objects) given in
// code and no records; records are then added with AddRecord and the Variant accessors.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dataset/ClientSql.h"
#include "dataset/DataSet.h"
#include "dataset/MemDataSet.h"
#include "dataset/RecordOrder.h"
#include "dataset/RecordStore.h"
#include "dataset/RecordTotals.h"
#include "dataset/RecordVisibility.h"
#include "dataset/StoredValue.h"
#include "odbc/ODBCConnection.h"
#include "support/QelExpration.h"
#include "support/ValueCodec.h"

namespace kubrix {

class TQelODBCQuery;
class TQelODBCParams;
class TQelODBCParam;
class TQelODBCClientIndex;
class TQelODBCClientIndex2;
class TQelODBCClientTree2;
class TMemBlobStream;
class TQelAccessManager;

class TQelODBCClient : public TDataSet, public IODBCConnectionClient, public IQelExprDataSet, public IMemDataSet {
public:
    explicit TQelODBCClient(TComponent* owner = nullptr);
    ~TQelODBCClient() override;

    // ---- the record store: records, their layout and values (RecordStore.h)
    const TRecordStore& Store() const override { return store_; }
    TRecordStore& Store() { return store_; }
    TDataSet& AsDataSet() override { return *this; }
    //! Which records the cursor shows, and the compiled filter (RecordVisibility.h).
    const TRecordVisibility& Visibility() const { return visibility_; }
    TRecordVisibility& Visibility() { return visibility_; }
    //! The running totals (RecordTotals.h).
    TRecordTotals& Totals() override { return totals_; }
    const TRecordTotals& Totals() const { return totals_; }
    //! The order of the records (RecordOrder.h).
    const TRecordOrder& Order() const { return order_; }
    //! RecordSize: length of a record's data area.
    std::uint16_t GetRecordSize() const { return store_.RecordSize(); }
    //! Record index's slot of field (memo: its blob string, as std::string*); nullptr when
    //! not stored. An index outside Records raises EListError.
    void* GetRecordFieldData(const TField* field, int index);
    //! Builds field definitions from the field objects when there are none, then FieldOffsets.
    void InitFieldDefsFromFields() override;

    // ---- records
    //! Appends a record with a new RecordID (also to the full list while a subset is in force).
    TMemoryRecord* AddRecord() override;
    //! AddRecord, then moves it to index.
    TMemoryRecord* InsertRecord(int index);
    //! Records[index]; EListError outside the list.
    TMemoryRecord* GetMemoryRecord(int index) const;
    TMemoryRecord* FindRecordID(std::int32_t id) const;
    //! Index of the record with RecordID id, -1 when none.
    int FindRecordID_(std::int32_t id) const;
    //! Entries of Records, hidden and deleted ones included.
    int RealRecordCount() const { return store_.Count(); }
    //! Ordered record list; a record's position is its record index.
    const std::vector<TMemoryRecord*>& Records() const { return store_.List(); }
    //! Appends a copy of record (MainRecord: the family's first record); shares the data
    //! in a dataset whose data comes from another one.
    TMemoryRecord* CopyRecord(TMemoryRecord* record);
    //! Takes the record out of the key indexes, unlinks and frees it.
    void RemoveRecord(int index);
    //! The same for a record of the full list, whether or not a record subset shows it.
    void FreeRecord(TMemoryRecord* record);
    //! Frees every record and empties the key indexes; LastRecordID and RecordPos start over.
    virtual void ClearRecords();
    int Capacity() const { return store_.Capacity(); }
    void SetCapacity(int value) { store_.Reserve(value); }
    //! A number that changes whenever a record is added, removed, moved or written, so that a
    //! reader of the records may keep what it derived from them while it stands.
    std::uint64_t StoreGeneration() const { return store_.Generation(); }

    // ---- Variant access to records
    //! Value of field in record index; version "new" for the current value, else the
    //! before-image when the record has one.
    void GetFieldValueFromBuffer(const TField* field, int index, Variant& value, const std::string& version = "new");
    void GetFieldValueFromBuffer(const TField* field, TMemoryRecord* record, Variant& value, const std::string& version = "new");
    //! Value of field decoded from a record buffer.
    void GetFieldValueFromBuffer(const TField* field, TRecordBuffer buffer, Variant& value);
    //! Writes into record index and, while editing, into the active buffer too.
    //! The display texts of fields in the record at index, as the fields show them when that
    //! record is current; the cursor, the active buffer and the state stay as they were (a data
    //! grid paints the rows it shows this way). Calculated fields read as empty here.
    std::vector<std::string> RecordDisplayTexts(int index, const std::vector<TField*>& fields);
    void SetFieldValueInBuffer(const TField* field, int index, const Variant& value);
    void SetFieldValueInBuffer(const TField* field, TMemoryRecord* record, const Variant& value) override;
    void SetFieldValueInBuffer(const TField* field, TRecordBuffer buffer, const Variant& value);
    //! Writes into the active buffer as the user's change (before-image, changed flag, notice).
    void SetFieldValueToActiveBuffer(TField* field, const Variant& value) override;

    // ---- record buffers and the current record
    bool GetActiveRecBuf(TRecordBuffer& buffer) const override;
    //! Record index held by the active buffer, -1 when none.
    int GetActiveRecordIndex() const;
    bool GetCurrentRecord(TRecordBuffer buffer);
    void RecordToBuffer(TMemoryRecord* record, TRecordBuffer buffer);
    void AssignMemoryRecord(TMemoryRecord* record, TRecordBuffer buffer);
    void SetMemoryRecordData(TRecordBuffer buffer, int index);
    void SetRecordPos(int index) { RecordPos = index; }

    // ---- field data, bookmarks, record numbers (framework contract)
    using TDataSet::GetFieldData;
    using TDataSet::SetFieldData;
    bool GetFieldData(TField* field, void* buffer) override;
    bool GetFieldData(TField* field, void* buffer, bool nativeFormat) override;
    void SetFieldData(TField* field, const void* buffer) override;
    void SetFieldData(TField* field, const void* buffer, bool nativeFormat) override;
    Variant GetStateFieldValue(TDataSetState state, TField* field) override;
    bool BookmarkValid(const TBookmark& bookmark) override;
    int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
    bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options = {}) override;
    //! Searches the records without moving the cursor.
    Variant Lookup(const std::string& keyFields, const Variant& keyValues, const std::string& resultField) override;
    TFieldClass GetFieldClass(TFieldType type) const override;

    // ---- visibility, filters, record subsets
    //! Shown by the cursor (TRecordVisibility::IsVisible).
    bool IsRecordVisible(const TMemoryRecord* record) const { return visibility_.IsVisible(record); }
    //! The same for record index (EListError outside Records).
    bool IsRecordVisible(int index) const { return IsRecordVisible(GetMemoryRecord(index)); }
    //! Compiles text and sets FilteredOut of every record; counts VisibleCount. An expression
    //! error passes on; records not reached keep their flags.
    void ApplyFilter(const std::string& text);
    //! Sets FilteredOut of one record (false for an empty text); OnFilterRecord may change it.
    void ApplyFilterToRecord(int index, const std::string& text);
    //! The evaluator's field reader: field's value (version "new" or "old") in record RecordPos.
    void GetFilterFieldValue(const TField* field, const std::string& version, Variant& value);
    //! Active: an edit in progress is posted first (a refused post changes nothing); while
    //! Filtered a new text is applied at once and the totals follow. The cursor then finds its
    //! record again.
    void SetFilterText(const std::string& text) override;
    //! Active: switching on with a text the evaluator does not hold applies it; a change of the
    //! flag, or a text applied, recomputes the totals; a change of the flag goes to the first record.
    void SetFiltered(bool value) override;
    void SetOnFilterRecord(TFilterRecordEvent handler) override;
    //! Record numbers run without gaps (nothing filtered).
    bool IsSequenced() const { return !Filtered(); }
    //! Re-filters a posted record when CheckFilterAfterPost is set and a filter is compiled;
    //! VisibleCount follows.
    void FilterPostedRecord(int index);
    //! Empties list, then adds each existing field named in names (";"-separated).
    void FindFieldList(std::vector<TField*>& list, const std::string& names) const;
    //! Replaces Records by the records at indexes of the full list, in that order (a record
    //! named twice is taken once); nullptr brings the full list back. Indexes outside the full
    //! list raise EListError and change nothing. An edit in progress is posted first.
    void SetRecordFilter(const std::vector<std::int32_t>* indexes);
    //! Whether a record subset is in force.
    bool GetFiltered2() const { return store_.HasSubset(); }
    //! The full record list, whether or not a subset is in force.
    const std::vector<TMemoryRecord*>& AllRecords() const { return store_.All(); }
    //! The evaluator that holds the compiled filter (lists for "i[&N]" are registered here).
    TQelExpration& Expression() { return visibility_.Expression(); }
    //! Records with FilteredOut false after the last ApplyFilter.
    int VisibleCount() const { return visibility_.VisibleCount(); }
    //! Whether OrderBy asks Locate on keyFields to search by halves: it begins, character for
    //! character, with a blank and the key fields' names each followed by " ASC". Locate does
    //! so only while the records still stand in the order that text gave them.
    bool LocateSearchesByHalves(const std::vector<TField*>& keyFields) const;

    // IQelExprDataSet: the filter language reads fields of record RecordPos.
    const void* ExprFindField(std::string_view name) const override;
    void ExprGetFieldValue(const void* field, bool old, Variant& value) override;
    //! Whether field may be written (read-only dataset or field, or the access manager's
    //! column rights outside the insert state).
    bool FieldReadOnly(const TField* field) const override;

    // ---- column rights (AccessManager.cpp)
    //! Per-user rights on table columns, not owned; forgotten when it is destroyed.
    TQelAccessManager* AccessManager() const { return accessManager_; }
    void SetAccessManager(TQelAccessManager* manager);

    // ---- blob values (ClientBlobs.cpp); a DoZip field keeps its value compressed
    //! A new stream over field's value in the current record buffer (field must be a blob field).
    std::unique_ptr<TMemBlobStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
    //! The value of field's blob slot in buffer; decompressed for a DoZip field, as stored
    //! when it does not decompress.
    void GetBlobData(const TField* field, TRecordBuffer buffer, std::string& value) override;
    //! Stores value into buffer's blob slot, compressed for a DoZip field; only the active
    //! buffer is written (before-image and changed flag as for any field).
    void SetBlobData(TField* field, TRecordBuffer buffer, const std::string& value) override;
    //! An abandoned blob edit: the active buffer's slot gets the record's stored value back
    //! while editing, else it is emptied.
    void CloseBlob(TField* field);
    //! Record index's stored blob value of field (re-read first when not loaded); nullptr
    //! when the record keeps none. An index outside Records raises EListError.
    const std::string* RecordBlob(const TField* field, int index) override;
    //! The bytes held in buffer's blob slot of field, as stored (compressed or not).
    const std::string& StoredBlob(const TField* field, TRecordBuffer buffer) const override;
    //! Whether field is a blob field whose value is stored compressed.
    static bool IsZipField(const TField* field);
    //! The packed (stored) form of a DoZip field's plain value, under the busy cursor.
    static std::string PackBlob(const std::string& plain);
    //! Makes record current before it is read (re-fetch of records not Loaded).
    virtual void LoadRecord(TMemoryRecord* record);
    // ---- ordering
    //! Field names separated by ", ", each optionally followed by " ASC" or " DESC".
    const std::string& OrderBy() const { return order_.Text(); }
    //! Stores a different text and reorders (RefreshOrderBy). An unknown field raises the
    //! field-not-found error and leaves the text and the order as they were.
    void SetOrderBy(const std::string& text);
    //! Reorders the records by OrderBy, keeping the cursor on its record.
    void RefreshOrderBy();
    //! Reorders the records by OrderBy (nothing for an empty text or no records); the
    //! cursor keeps its position number.
    void InternalRefreshOrderBy();
    //! The keys of the last ordering, in order.
    const std::vector<TOrderKey>& OrderKeys() const { return order_.Keys(); }
    //! Whether field is one of the keys of the last ordering.
    bool GetIsIndexField(const TField* field) const override { return order_.IsKey(field); }
    //! TRecordOrder::CompareRecords and CompareRecordValues.
    int CompareRecords(const TMemoryRecord* a, const TMemoryRecord* b, const std::vector<TOrderKey>& keys) const {
        return order_.CompareRecords(a, b, keys);
    }
    int CompareRecordValues(const TMemoryRecord* a, const TMemoryRecord* b, const TOrderKey& key) const {
        return order_.CompareRecordValues(a, b, key);
    }

    // ---- totals
    //! Sums every total field over the counting records (TRecordTotals::Calc).
    void CalcTotals() override;
    //! TRecordTotals::Get and Set.
    void GetTotal(const TField* field, Variant& value) const { TRecordTotals::Get(field, value); }
    void SetTotal(TField* field, const Variant& value) { TRecordTotals::Set(field, value); }
    TCalcTotalsType CalcTotalsType() const { return totals_.Type(); }
    //! Stores the kind and, when open, recomputes.
    void SetCalcTotalsType(TCalcTotalsType value);
    //! Opens an update bracket: CalcTotals waits until the outermost one closes.
    void BeginTotalsUpdate() { totals_.BeginUpdate(); }
    //! Closes a bracket; the outermost one recomputes.
    void EndTotalsUpdate();
    //! Adds a record that was just stored to the totals (the single-record add path).
    void AddRecordToTotals(TMemoryRecord* record) { totals_.AddRecord(record); }

    // ---- the tree, read-only
    //! The tree that arranges the records (not owned; set by the tree's SetDataSet).
    TQelODBCClientTree2* Tree() const { return tree_; }
    void SetTree(TQelODBCClientTree2* tree) { tree_ = tree; }
    //! Refuses edits. Opened read-only from a select, text slots are laid out as wide as the
    //! longest value loaded rather than for the declared width; writing a longer text into
    //! such a slot later raises instead of cutting it.
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }
    //! The active buffer names record index as its record (the tree moved it there).
    void SetActiveRecordIndex(int index);

    // ---- loading from an SQL select over a connection

    //! The statements, the connection they run on and what the host set for loading and
    //! posting (ClientSql.h).
    TClientSql& Sql() { return sql_; }
    const TClientSql& Sql() const { return sql_; }
    TSqlSettings& SqlSettings() { return sql_.Settings(); }
    const TSqlSettings& SqlSettings() const { return sql_.Settings(); }
    TQelODBCConnection* Connection() const { return sql_.Connection(); }
    //! Leaves the old connection's clients, joins the new one's; the statements follow.
    void SetConnection(TQelODBCConnection* connection);

    //! The select text, kept by the select statement (TClientSql::Select).
    const std::string& GetSQL_Select() const;
    //! Sets the select text; unless it is blank, unchanged or SQL_Select_InitFields is off,
    //! describes the result and creates one field definition and field object per column.
    void SetSQL_Select(const std::string& text);
    TQelODBCParams& SQL_Select_Params();
    //! Called after the select text was set.
    std::function<void(TQelODBCClient&)> OnSQL_SelectChange;
    //! Called after the rows were loaded.
    std::function<void(TQelODBCClient&)> AfterDataLoad;
    //! Told the rows read so far while a load runs (every few hundred rows, on the loading
    //! thread); false stops the load: the open fails with EAbort and the dataset stays closed.
    std::function<bool(std::int64_t rows)> OnLoadProgress;
    //! Row cap of the select statement (applied when the connection has one).
    void SetCheckRecordCount(bool value);
    void SetMaxRecordCount(int value);

    //! Diagnostic texts gathered since the last open (TClientSql::Errors).
    const std::vector<std::string>& Errors() const { return sql_.Errors(); }

    //! Replaces the field definitions by the statement's described result columns.
    void CopyStructure(TQelODBCQuery& statement);
    //! Lays the statement's result columns onto the record: the hook of the select statement.
    void OnCreateODBCField(TQelODBCQuery& statement);
    //! Takes the slot lengths of the statement's rows where reading widened them (a loaded
    //! value longer than its slot), and lays the record out again to match.
    void AdoptRowLayout(const TQelODBCQuery& statement);
    //! Lays the text slots out empty before a read-only load; the rows widen them.
    void NarrowTextSlots();
    void SetActive(bool value) override;

    // ---- opening: statements, parameters, re-reading (ODBCClientParams.cpp)

    //! The re-read statement of one record, its parameters named after fields.
    const std::string& GetSQL_Resync() const;
    void SetSQL_Resync(const std::string& text);
    TQelODBCParams& SQL_Resync_Params();
    //! The delete statement (no rows fetched).
    const std::string& GetSQL_Delete() const;
    void SetSQL_Delete(const std::string& text);
    TQelODBCParams& SQL_Delete_Params();
    //! The insert statement; fetches the inserted row when SQL_Insert_WithResync.
    const std::string& GetSQL_Insert() const;
    void SetSQL_Insert(const std::string& text);
    TQelODBCParams& SQL_Insert_Params();
    //! Per field, the select's column of the same name (TClientSql::ColumnMap).
    const std::vector<int>& ColumnMap() const { return sql_.ColumnMap(); }
    //! Called after a record was stored from a row or a post (dataset, record index).
    std::function<void(TQelODBCClient&, int)> OnInitRecord;
    //! Called after a parameter took its value from a record (dataset, record index, parameter).
    std::function<void(TQelODBCClient&, int, TQelODBCParam&)> OnGetParamValue;
    //! Display text of the record count, one integer placeholder; stored only.
    const std::string& RecordCountInfo() const { return recordCountInfo_; }
    void SetRecordCountInfo(const std::string& text) { recordCountInfo_ = text; }
    //! The Active value given while the component was being set up (BeginLoading .. Loaded).
    bool StoredActive() const { return storedActive_; }
    //! Starts setting the component up: SetActive only stores StoredActive.
    void BeginLoading() { loading_ = true; }
    //! Ends setting up: opens when StoredActive.
    void Loaded();
    bool Loading() const override { return loading_; }
    //! Fills statement's parameters from record RecordPos: "OLD_" names the before-image of
    //! the field named by the rest, others the current value; then OnGetParamValue.
    void SetParams(TQelODBCQuery& statement);
    //! The parameter callback of the write statements and of a nested dataset's select: the
    //! value from PostBuffer, else the active buffer ("OLD_" names: the before-image when the
    //! buffer has one); then OnGetParamValue with the buffer's record index.
    void SetParamValue(TQelODBCParam& param);
    //! Gives a parameter the data type, precision and size of the field definition of its name.
    void CheckParamName(TQelODBCParam& param);
    //! Every select parameter named after a field of master takes that field's current value.
    void AssignSelectParamsFrom(TDataSet& master);
    //! Re-reads record index with SQL_Resync (nothing without a resync text); the totals move
    //! by the difference the new values make.
    void ResyncData(int index);
    //! The first row the statement fetched replaces record RecordPos (its before-image goes);
    //! false when it fetched none.
    bool ReadRecordFromRecordset(TQelODBCQuery& statement);
    //! The first row the statement fetched replaces the values of buffer (before-image cleared).
    bool ReadRecordFromRecordset(TQelODBCQuery& statement, TRecordBuffer buffer);

    // ---- editing and posting (ODBCClientPost.cpp)

    const std::string& OriginalTblName() const { return sql_.OriginalTblName(); }
    //! Generates the select, resync, insert and delete texts and the fields' update scripts
    //! from one base name (without a connection from the fields already defined).
    void SetOriginalTblName(const std::string& name);
    using TSign = TSqlSettings::TSign;
    static constexpr TSign snPlus = TSqlSettings::snPlus, snMinus = TSqlSettings::snMinus;
    //! Next automatic-increment value; back to 1 on close.
    std::int32_t NextAutoIncValue() const { return sql_.NextAutoIncValue(); }
    void SetNextAutoIncValue(std::int32_t value) { sql_.SetNextAutoIncValue(value); }
    //! After the insert statement ran: (dataset, copy of the buffer before, buffer after).
    std::function<void(TQelODBCClient&, TRecordBuffer before, TRecordBuffer after)> AfterInsertToDB;
    //! Records with a pending in-memory change (UpdateStatus not 0).
    const std::vector<TMemoryRecord*>& ChangedRecords() const { return changedRecords_; }
    //! The buffer whose values the write statements' parameters take during a write.
    TRecordBuffer PostBuffer() const { return postBuffer_; }
    void SetPostBuffer(TRecordBuffer buffer) { postBuffer_ = buffer; }
    //! Each posted change is written to the database; false keeps changes in memory,
    //! marked by the records' UpdateStatus.
    bool GetDoPostToDB() const override { return doPostToDB_; }
    //! Forgets every pending in-memory change, then stores the value.
    void SetDoPostToDB(bool value);
    //! Forgets every pending in-memory change (statuses back to 0, ChangedRecords empty).
    void ClearChangedRecords();
    //! Writes a new record: the insert statement in an own transaction; a row it returns is
    //! checked (CheckPostedValues) before the commit. An AfterInsertToDB handler that fails
    //! once the row is committed puts its error into handlerError when given.
    void InsertRecordToDB(TRecordBuffer buffer, std::exception_ptr* handlerError = nullptr);
    //! Writes the changed fields of buffer: the update command in an own transaction; a row it
    //! returns is checked (CheckPostedValues, for self, else the buffer's record) before the commit.
    void UpdateRecordToDB(TRecordBuffer buffer, const TMemoryRecord* self = nullptr);
    //! Refuses (raises) values a record cannot be stored with: a key a unique index of this
    //! dataset or of an active view already holds, or a place the tree of either refuses.
    //! area is a data area or record buffer; self the record being edited, nullptr for a new one.
    void CheckPostedValues(const std::uint8_t* area, const TMemoryRecord* self);
    //! The record whose index buffer holds (its main record for a copy), nullptr for none.
    TMemoryRecord* BufferRecord(TRecordBuffer buffer) const;
    //! Deletes record from the database with the delete statement.
    void DeleteRecordFromDB(TMemoryRecord* record);
    //! The update command for buffer's changed fields, pieces in order ("\r"-joined by the
    //! caller), parameters not yet converted; empty when nothing takes part.
    std::vector<std::string> UpdatePieces(TRecordBuffer buffer, std::vector<bool>* checked = nullptr);
    //! Turns ":name" markers into "?" and gives statement one parameter per marker.
    //! Parameters are added after those statement has with append, else they replace them.
    std::string PrepareParams(const std::string& text, TQelODBCQuery& statement, bool append = false);
    //! Fills the automatic-increment fields of buffer.
    void SetAutoIncFields(TRecordBuffer buffer);
    //! Removes record (its main record for a copy) and every copy of it.
    void RemoveRecord(TMemoryRecord* record);
    //! Posts value into field of a record the cursor cannot reach (hidden, or outside the
    //! record subset shown) as an edit posted through the cursor would be: checked by the
    //! unique indexes and the tree, written to the database or kept as a pending change, the
    //! key indexes, views, filter and tree following. The before and after post events are not
    //! raised.
    void PostRecordValue(TMemoryRecord* record, TField* field, const Variant& value);
    //! The add-record path: buffer (a record buffer of this dataset) becomes a new record,
    //! appended or after RecordPos, written first with DoPostToDB; totals grow by it.
    void InternalAddRecord(TRecordBuffer buffer, bool append);

    // ---- linked datasets: a second view of another dataset's records, and master and detail
    //! The dataset whose records this one shows (sharing their data), nullptr for none.
    TQelODBCClient* DataFrom() const { return dataFrom_; }
    //! Leaves the old source's clients, copies the new source's field definitions and joins
    //! its clients; the records get no data of their own while a source is set.
    void SetDataFrom(TQelODBCClient* source);
    //! The master whose current record gives this dataset's select parameters.
    TQelODBCClient* MasterData() const { return masterData_; }
    //! Leaves the old master's details and joins the new master's (once).
    void SetMasterData(TQelODBCClient* master);
    //! The last open found the master empty: the dataset stayed closed.
    bool MasterEmpty() const { return masterEmpty_; }
    //! The parent of a nested dataset (the dataset of the parent's dataset field): select
    //! parameters and listed initial values come from its active record (not owned).
    TQelODBCClient* NestedParent() const { return nestedParent_; }
    void SetNestedParent(TQelODBCClient* parent);
    //! Re-opens every active (or master-empty) detail whose parameters the current record changes.
    void RefreshDetails();
    //! Some select parameter of detail is named like a field of this dataset and holds
    //! another value than that field's current one.
    bool MasterParamsChanged(TQelODBCClient* detail);

    void ConnectionClosing() override { Close(); }

    // IMemDataSet: what the fields, key indexes and blob streams reach.
    int CursorIndex() const override { return RecordPos; }
    std::vector<TQelODBCClientIndex*>& KeyIndexes() override { return Indexes; }
    const std::vector<TQelODBCClientIndex*>& KeyIndexes() const { return Indexes; }
    //! The second index whose table of groups this dataset shows (not owned).
    TQelODBCClientIndex2* GetSecondIndex() const override { return secondIndex_; }
    void SetSecondIndex(TQelODBCClientIndex2* index) override { secondIndex_ = index; }
    void ConnectionDestroyed(TQelODBCConnection* connection) override;

protected:
    TRecordBuffer AllocRecordBuffer() override;
    void FreeRecordBuffer(TRecordBuffer& buffer) override;
    void InternalInitRecord(TRecordBuffer buffer) override;
    void InitRecord(TRecordBuffer buffer) override;
    void ClearCalcFields(TRecordBuffer buffer) override;
    TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;

    //! Lays out the stored fields and blob slots, loads the records (LoadData), puts the
    //! cursor before the first record.
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return CursorOpen; }
    void InternalFirst() override { RecordPos = -1; }
    void InternalLast() override { RecordPos = RealRecordCount(); }
    void OpenCursor(bool infoQuery) override;
    //! Fills Records when the dataset opens: every row of the select statement, or
    //! nothing when there is no select text (fields defined in code, records added later).
    virtual void LoadData();

    void InternalInsert() override;
    void InternalPost() override;
    //! Initial values of a new record (a detail's master key, a nested record's values from
    //! its parent), then OnNewRecord.
    void DoOnNewRecord() override;
    //! The total and blob lists forget a field that is gone.
    void FieldRemoved(TField* field) override;
    void InternalDelete() override;
    void InternalCancel() override;
    bool GetCanModify() override { return !readOnly_; }
    //! Prepares the totals without the record being posted, then the before-post event.
    void DoBeforePost() override;
    //! The after-post event, then the totals with the posted record.
    void DoAfterPost() override;
    //! Renumbers the siblings of a record deleted from a tree, then the after-delete event.
    void DoAfterDelete() override;
    //! The cursor's record moved: details follow it (not while inserting).
    void DoAfterScroll() override;
    void Notification(TComponent* component, TOperation operation) override;

    void InternalGotoBookmark(const void* bookmark) override;
    void InternalSetToRecord(TRecordBuffer buffer) override;
    void GetBookmarkData(TRecordBuffer buffer, void* data) override;
    void SetBookmarkData(TRecordBuffer buffer, const void* data) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
    void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
    int GetRecNo() override;
    void SetRecNoImpl(int value) override;
    int GetRecordCount() override;

    //! Record index field's value in the stored form, decoded (record form).
    virtual void InternalGetFieldValueFromBuffer(const TField* field, TMemoryRecord* record, Variant& value,
                                                 const std::string& version);

private:
    TRecordStore store_{*this};
    //! Index of the cursor's record; -1 before the first, RealRecordCount after the last.
    int RecordPos = -1;
    bool CursorOpen = false;
    //! Records loaded by the open path.
    bool DataLoaded = false;
    // Record buffer offsets (see the layout above).
    int BookmarkOfs = 0, BlobOfs = 0, ChangedOfs = 0, RecIndexOfs = 0, RecBufSize = 0;
    //! Key indexes kept up to date by this dataset (not owned).
    std::vector<TQelODBCClientIndex*> Indexes;
    TQelODBCClientIndex2* secondIndex_ = nullptr;
    TQelODBCClientTree2* tree_ = nullptr;
    bool doPostToDB_ = true;
    bool readOnly_ = false;
    std::string recordCountInfo_ = "Всего записей=%d";
    std::vector<TMemoryRecord*> changedRecords_;
    TRecordBuffer postBuffer_ = nullptr;
    bool storedActive_ = false;
    //! Sets RecordSize (when recompute) and the buffer offsets.
    void InitBufferPointers(bool recompute);
    //! The rest of a record's removal once it left Records: the pending changes and the
    //! store, which frees it.
    void ReleaseRecord(TMemoryRecord* record);
    // Stored field entries left out when the fields were made; said again in Errors at each open.
    std::vector<std::string> fieldInfoNotices_;
    void RecordToBuffer(TMemoryRecord* record, TRecordBuffer buffer, int index);
    int FindMatch(const std::string& keyFields, const Variant& keyValues, const TLocateOptions& options);
    //! Key fields against record index: sign of key minus record, field by field.
    int CompareLocateKeys(const std::vector<TField*>& fields, const std::vector<Variant>& keys, int index,
                          const TLocateOptions& options);
    //! The first shown record matching the keys, found by halves in the order of the records;
    //! -2 when that order cannot be relied on for these keys (the caller scans).
    int LocateByHalves(const std::vector<TField*>& fields, const std::vector<Variant>& keys,
                       const TLocateOptions& options);
    //! Sets FilteredOut of record index from the compiled filter and OnFilterRecord.
    void FilterRecord(int index);
    //! Re-reads the cursor's record after the record list or its visibility changed.
    void ResyncCursor();
    std::string* BlobAt(TRecordBuffer half, int slot) const;
    void TakeBeforeImage(TRecordBuffer buffer);
    //! The store lays the slots out again; the buffer offsets follow.
    void LayOutSlots();
    //! Opens the select's cursor only to take its result columns as field definitions.
    void DescribeSelect();
    void CreateFieldObjects();
    std::string FieldComponentName(const std::string& fieldName, int defIndex) const;

    TQelAccessManager* accessManager_ = nullptr;
    bool loading_ = false;
    //! Runs a write statement in an own transaction with the parameter callback SetParamValue.
    void ExecuteWrite(TQelODBCQuery& statement, TRecordBuffer buffer);
    //! The record's pending status, kept in ChangedRecords.
    void MarkChanged(TMemoryRecord* record, TMemRecordStatus status);
    //! Clears the record's and the buffer's changed flags after a write.
    void ClearChangedFlags(TMemoryRecord* record, TRecordBuffer buffer);
    //! Blob values of each record buffer half, BlobCount strings per half.
    std::unordered_map<const std::uint8_t*, std::unique_ptr<std::string[]>> bufferBlobs_;
    int insertIndex_ = -1;  // where an insert is placed on post
    // The parent of a record deleted from a tree, whose children are renumbered after the
    // delete: its record (nullptr for the top level), and whether there is one to renumber.
    TMemoryRecord* correctParent_ = nullptr;
    bool correctPending_ = false;

    // Linked datasets.
    //! Before opening: the master's values into the select parameters; false when the
    //! master is empty (the dataset stays closed, MasterEmpty set).
    bool TakeMasterParams();
    //! A view takes its source's record layout: the data areas it reads are the source's.
    void AdoptSourceLayout();
    //! Fills a view's records from its source's.
    void LoadFromSource();
    //! Index of the record sharing source's data, -1 when none.
    int FindSourceRecord(const TMemoryRecord* source) const;
    //! The source posted a new record at index / an edit of record / removes record.
    void SourceInserted(TMemoryRecord* record, int index);
    void SourceEditing(TMemoryRecord* record, bool before);
    void SourceRemoving(TMemoryRecord* record);
    //! Active views re-read their current record.
    void ResyncClients();
    void CloseClients();
    void DetachLinks();
    //! Datasets whose DataFrom is this one, and whose MasterData is this one (not owned).
    std::vector<TQelODBCClient*> DataClients;
    std::vector<TQelODBCClient*> Details;
    bool masterEmpty_ = false;
    TQelODBCClient* dataFrom_ = nullptr;
    TQelODBCClient* masterData_ = nullptr;
    TQelODBCClient* nestedParent_ = nullptr;
    //! A nested dataset's parameter value from the parent's active buffer: "OLD_" + name
    //! reads the before-image, any other name the current value of the field of that name.
    void TakeNestedParams();

    // Ordering.
    bool OrderHolds() const { return order_.Holds(); }
    //! The datasets sharing record data with this one: the first source and every view below it.
    std::vector<TQelODBCClient*> DataFamily();
    //! Before record's values are written in place (newArea: the whole data area about to be
    //! written; nullptr: field alone): each dataset of the family whose order a changed value
    //! could break stops relying on it.
    void OrderMayBreak(const TMemoryRecord* record, const std::uint8_t* newArea, const TField* field);
    friend class TRecordRewrite;

    // Totals.
    //! The first error of a post's steps after its record was stored (written, or kept in
    //! memory): the post completes and reports it at its end.
    std::exception_ptr postError_;

    // Key indexes.
    void RebuildIndexes();
    //! Refuses (raises) a key already held by a unique index; self is ignored.
    void CheckUniqueIndexes(const std::uint8_t* area, const TMemoryRecord* self) const;

    // The collaborators, after the store they read.
    TRecordVisibility visibility_{*this, *this};
    TRecordTotals totals_{store_, visibility_, [this](const TField* field, TMemoryRecord* record, Variant& value) {
                              InternalGetFieldValueFromBuffer(field, record, value, "new");
                          }};
    TRecordOrder order_{store_};
    TClientSql sql_{[this](TQelODBCParam& param) { CheckParamName(param); }};
};

}  // namespace kubrix
