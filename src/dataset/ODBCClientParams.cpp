// The dataset's statements besides the select (re-read, insert, delete), how their
// parameters take values from records and buffers, ":name" parameter texts, and re-reading
// one record.
#include <cstring>

#include "dataset/ClientIndex2.h"
#include "dataset/ODBCFields.h"
#include "dataset/QelODBCClient.h"
#include "dataset/RecordRewrite.h"
#include "odbc/ODBCQuery.h"
#include "support/CursorStack.h"
#include "support/Errors.h"
#include "support/FieldTraits.h"
#include "support/ScopeGuard.h"
#include "support/Text.h"

namespace kubrix {

namespace {

//! A parameter named "OLD_" + field (any letter case) reads the before-image.
bool IsOldName(std::string_view name) {
    return name.size() > 4 && CompareTextIgnoreCase(name.substr(0, 4), "OLD_") == 0;
}

//! A byte that continues a parameter name: Latin letters, digits, "_", and every byte of a
//! multi-byte UTF-8 character (the Cyrillic letters of names).
bool IsNameByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

}  // namespace

// ---------------------------------------------------------------- statements

const std::string& TQelODBCClient::GetSQL_Resync() const { return sql_.Resync().SQL(); }
// Each pair forwards to the statement held by sql_. The parameter accessors return the statement's
// own collection by reference, so changes made through them stay on that statement.
void TQelODBCClient::SetSQL_Resync(const std::string& text) { sql_.Resync().SetSQL(text); }
TQelODBCParams& TQelODBCClient::SQL_Resync_Params() { return sql_.Resync().Parameters(); }
const std::string& TQelODBCClient::GetSQL_Delete() const { return sql_.Delete().SQL(); }
void TQelODBCClient::SetSQL_Delete(const std::string& text) { sql_.Delete().SetSQL(text); }
TQelODBCParams& TQelODBCClient::SQL_Delete_Params() { return sql_.Delete().Parameters(); }
const std::string& TQelODBCClient::GetSQL_Insert() const { return sql_.Insert().SQL(); }
void TQelODBCClient::SetSQL_Insert(const std::string& text) { sql_.Insert().SetSQL(text); }
TQelODBCParams& TQelODBCClient::SQL_Insert_Params() { return sql_.Insert().Parameters(); }

void TQelODBCClient::Loaded() {
    // This is cleared before Open so that code which checks loading_ behaves normally from here
    // on. SetOriginalTblName, for example, returns early while loading_ is set.
    loading_ = false;
    if (storedActive_) Open();
    // The table of an index built while this dataset was set up is written now.
    if (secondIndex_ && secondIndex_->Active() && !secondIndex_->Loading()) secondIndex_->InitIndexData();
}

// ---------------------------------------------------------------- parameter values

void TQelODBCClient::CheckParamName(TQelODBCParam& param) {
    const std::string& name = param.GetName();
    // Finds the first field definition whose name matches the parameter's, ignoring case. It
    // copies that definition's precision, size and type, mapped to a parameter type. With no
    // match, the parameter is left unchanged.
    for (TFieldDef* def : FieldDefList()) {
        if (CompareTextIgnoreCase(def->Name, name) != 0) continue;
        param.DataType = FieldTraits(def->DataType).ParamType;
        param.Precision = def->Precision;
        param.Size = def->Size;
        return;
    }
}

void TQelODBCClient::SetParams(TQelODBCQuery& statement) {
    TQelODBCParams& params = statement.Parameters();
    // Each parameter takes the value of the field with the same name from the record at RecordPos.
    // A parameter with no such field, or a RecordPos outside the records, keeps its value.
    // OnGetParamValue still runs for every parameter and may set or replace the value.
    for (int i = 0; i < params.Count(); ++i) {
        TQelODBCParam& p = params[i];
        const std::string& name = p.GetName();
        const bool old = IsOldName(name);
        // For example, "OLD_Price" looks up the field "Price" and reads its "old" value. The size
        // check in IsOldName means substr(4) is never empty here.
        if (TField* field = FindField(old ? name.substr(4) : name); field && RecordPos >= 0 && RecordPos < RealRecordCount())
            GetFieldValueFromBuffer(field, RecordPos, p.Value, old ? "old" : "new");
        if (OnGetParamValue) OnGetParamValue(*this, RecordPos, p);
    }
}

void TQelODBCClient::SetParamValue(TQelODBCParam& param) {
    // The buffer being posted takes precedence over the active record's buffer.
    TRecordBuffer buffer = postBuffer_;
    if (!buffer) GetActiveRecBuf(buffer);
    int index = -1;
    if (buffer) {
        // The index stays -1 when there is no buffer, and OnGetParamValue then receives -1.
        std::memcpy(&index, buffer + RecIndexOfs, 4);
        const std::string& name = param.GetName();
        const bool old = IsOldName(name);
        if (TField* field = FindField(old ? name.substr(4) : name)) {
            // The byte at RecBufSize flags a before-image stored just after it. An OLD_ parameter
            // reads that copy only when the flag is set, so for a record with no pending edit, X
            // and OLD_X give the same value.
            const bool hasOld = old && buffer[RecBufSize] != 0;
            GetFieldValueFromBuffer(field, hasOld ? buffer + RecBufSize + 1 : buffer, param.Value);
        }
    }
    if (OnGetParamValue) OnGetParamValue(*this, index, param);
}

void TQelODBCClient::AssignSelectParamsFrom(TDataSet& master) {
    TQelODBCParams& params = sql_.Select().Parameters();
    for (int i = 0; i < params.Count(); ++i) {
        TQelODBCParam& p = params[i];
        // A missing master field is an error only when the parameter name is not empty and no
        // OnGetParamValue handler could supply the value. Otherwise the parameter keeps its value.
        if (TField* field = master.FindField(p.GetName())) {
            p.Value = field->GetAsVariant();
        } else if (!OnGetParamValue && !p.GetName().empty()) {
            throw Exception("UPDATE:Поле \"" + p.GetName() + "\" не найдено:\r" + sql_.Select().SQL());
        }
    }
}

std::string TQelODBCClient::PrepareParams(const std::string& text, TQelODBCQuery& statement, bool append) {
    TQelODBCParams& params = statement.Parameters();
    // When append is set, new parameters follow the existing ones. Several texts can then be
    // joined into one command whose ? markers keep their order.
    if (!append) params.Clear();
    std::string out;
    out.reserve(text.size());
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Quoted text is data, and "::" is a cast: neither holds a marker.
        if (c == '\'') quoted = !quoted;
        if (quoted || c != ':') {
            out += c;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == ':') {
            out += "::";
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < text.size() && IsNameByte(static_cast<unsigned char>(text[end]))) ++end;
        // A colon with no name byte after it, as in "a : b", is copied as it is.
        if (end == i + 1) {
            out += c;
            continue;
        }
        // For example, "WHERE id = :OLD_id AND x" gives the name "OLD_id" and the field "id", and
        // the output "WHERE id = ? AND x".
        const std::string name = text.substr(i + 1, end - i - 1);
        const bool old = IsOldName(name);
        TField* field = FindField(old ? name.substr(4) : name);
        // A name with no matching field is allowed only when OnGetParamValue can supply its value.
        // Such a parameter is typed as a string.
        if (!field && !OnGetParamValue) throw Exception("UPDATE:Поле \"" + name + "\" не найдено:\r" + text);
        TQelODBCParam& p = params.Add();
        p.ParamType = ptInput;
        p.FilterCaption = text;  // said again when the value cannot be found
        if (field) {
            p.DataType = FieldTraits(field->DataType()).ParamType;
            p.Size = field->Size();
            p.Precision = field->GetPrecision();
        } else {
            p.DataType = ftString;
        }
        p.SetName(name);
        out += '?';
        // The loop's ++i then resumes at the first byte after the name.
        i = end - 1;
    }
    return out;
}

// ---------------------------------------------------------------- re-reading a record

void TQelODBCClient::LoadRecord(TMemoryRecord* record) {
    if (dataFrom_ && record->SourceRecord()) {
        // A view's source re-reads the row it shares.
        if (!record->SourceRecord()->Loaded) dataFrom_->LoadRecord(record->SourceRecord());
        record->Loaded = true;
        return;
    }
    // The record is marked loaded before the re-read, so a nested call for the same record returns
    // at once. If ResyncData throws, the guard clears the flag so that the next access tries
    // again.
    if (record->Loaded) return;
    record->Loaded = true;
    ScopeFail notLoaded([record] { record->Loaded = false; });
    ResyncData(record->GetIndex());
}

void TQelODBCClient::ResyncData(int index) {
    // With no resync text, nothing is re-read and the record keeps its values.
    if (Trim(sql_.Resync().SQL()).empty()) return;
    const int saved = RecordPos;
    // SetParams and ReadRecordFromRecordset both work on RecordPos. It is pointed at the record
    // being re-read and put back on any exit.
    RecordPos = index;
    ScopeExit restore([this, saved] { RecordPos = saved; });
    SetParams(sql_.Resync());
    BusyCursor busy(crSQLWait);
    // These sizes give the statement the store's record layout. ReadRecordFromRecordset refuses a
    // row whose RowSize differs from it.
    sql_.Resync().RowSize = store_.RecordSize();
    sql_.Resync().LongCount = store_.BlobCount();
    sql_.Resync().MaxRowSize = store_.RecordSize();  // the row replaces a record: it keeps the record's layout
    sql_.Resync().OnFieldsCreated = [this](TQelODBCQuery& q) { OnCreateODBCField(q); };
    ScopeExit close([this] { sql_.Resync().Close(); });
    sql_.Resync().Open();
    // The totals move by the record's difference: recomputing them here would read every
    // record, and re-read each one not read yet.
    TMemoryRecord* rec = index >= 0 && index < RealRecordCount() ? store_.List()[static_cast<std::size_t>(index)] : nullptr;
    // The record's share of the totals is removed only when a row came back and the record exists,
    // which are exactly the cases where the read succeeds and With adds the new values back.
    const std::vector<Variant> without = rec && !sql_.Resync().Rows.empty() ? totals_.Without(rec) : std::vector<Variant>{};
    if (ReadRecordFromRecordset(sql_.Resync())) totals_.With(rec, without);
}

bool TQelODBCClient::ReadRecordFromRecordset(TQelODBCQuery& statement) {
    // The method returns false and leaves the record untouched when no row came back or when
    // RecordPos is outside the records.
    if (statement.Rows.empty() || RecordPos < 0 || RecordPos >= RealRecordCount()) return false;
    if (statement.RowSize != store_.RecordSize()) DatabaseError("The rows read do not match the record layout");
    TMemoryRecord* rec = store_.List()[static_cast<std::size_t>(RecordPos)];
    // Only the first row is used, and it is moved out of the statement.
    TODBCRow row = std::move(statement.Rows.front());
    {
        // The database's row stands: the key indexes take the record back under its values
        // whatever they are.
        TRecordRewrite rewrite(*this, rec, nullptr);
        OrderMayBreak(rec, row.get(), nullptr);
        // The database's values now stand, so any before-image of a pending edit is dropped.
        rec->FreeOldImage();
        rec->EnsureData(store_.RecordSize());
        store_.CopyDataArea(rec->Data, row.get());
        store_.ReleaseVariantSlots(row.get());
        // Blobs are replaced only when the statement returned long values for that row. Otherwise
        // the record keeps its blobs.
        if (store_.BlobCount() > 0 && !statement.LongValues.empty() && statement.LongValues.front()) {
            rec->EnsureBlobs(static_cast<std::size_t>(store_.BlobCount()));
            TODBCLongValues blobs = std::move(statement.LongValues.front());
            for (int i = 0; i < store_.BlobCount(); ++i) rec->Blobs[i] = std::move(blobs[i]);
        }
    }
    if (OnInitRecord) OnInitRecord(*this, RecordPos);
    return true;
}

bool TQelODBCClient::ReadRecordFromRecordset(TQelODBCQuery& statement, TRecordBuffer buffer) {
    // Unlike the overload above, this one does not depend on RecordPos. It writes into whatever
    // buffer it is given.
    if (statement.Rows.empty()) return false;
    if (statement.RowSize != store_.RecordSize()) DatabaseError("The rows read do not match the record layout");
    // The before-image flag is cleared because the buffer now holds the database's values, and
    // OLD_ parameters read from it will see those values.
    buffer[RecBufSize] = 0;
    TODBCRow row = std::move(statement.Rows.front());
    store_.CopyDataArea(buffer, row.get());
    store_.ReleaseVariantSlots(row.get());
    if (store_.BlobCount() > 0 && !statement.LongValues.empty() && statement.LongValues.front()) {
        TODBCLongValues blobs = std::move(statement.LongValues.front());
        for (int i = 0; i < store_.BlobCount(); ++i) *BlobAt(buffer, i) = std::move(blobs[i]);
    }
    return true;
}

}  // namespace kubrix
