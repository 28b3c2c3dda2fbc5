// Editing the in-memory dataset and writing each posted change to the database: the insert,
// update and delete statements in a transaction of their own, the update command generated
// from the changed fields' scripts, changes kept in memory without DoPostToDB, automatic
// increments, column rights through the access manager and the texts generated from one base name.
#include <algorithm>
#include <cstring>
#include <exception>

#include "dataset/AccessManager.h"
#include "dataset/ClientIndex.h"
#include "dataset/ODBCClientTree2.h"
#include "dataset/ODBCFields.h"
#include "dataset/QelODBCClient.h"
#include "dataset/RecordRewrite.h"
#include "odbc/ODBCQuery.h"
#include "support/CursorStack.h"
#include "support/Errors.h"
#include "support/ScopeGuard.h"
#include "support/Text.h"

namespace kubrix {

namespace {

constexpr const char* kMsgNoKeyValue = "Не определено значение ключевого поля";
constexpr const char* kMsgRecordNotFound = "Не найдена запись";

//! work inside a transaction of its own when the caller has none open: committed when work
//! succeeds, rolled back when work or the commit fails. A caller's transaction is left alone.
template <class F>
void InOwnTransaction(TQelODBCConnection& connection, F&& work) {
    if (!connection.Connected()) connection.Connect();
    const bool own = !connection.InTransaction();
    if (own) connection.BeginTrans();
    ScopeFail rollback([&connection, own] {
        if (own) connection.RollbackTrans();
    });
    work();
    if (own) connection.CommitTrans();
}

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

}  // namespace

// ---------------------------------------------------------------- pending in-memory changes

void TQelODBCClient::MarkChanged(TMemoryRecord* record, TMemRecordStatus status) {
    if (record->UpdateStatus == mrsNone) changedRecords_.push_back(record);
    record->UpdateStatus = status;
}

void TQelODBCClient::ClearChangedRecords() {
    for (TMemoryRecord* r : changedRecords_) r->UpdateStatus = mrsNone;
    changedRecords_.clear();
}

void TQelODBCClient::SetDoPostToDB(bool value) {
    ClearChangedRecords();
    doPostToDB_ = value;
}

void TQelODBCClient::ClearChangedFlags(TMemoryRecord* record, TRecordBuffer buffer) {
    const auto n = static_cast<std::size_t>(FieldCount());
    if (buffer && n > 0) std::memset(buffer + ChangedOfs, 0, n);
    if (record && record->FieldChanged()) std::memset(record->MutableFieldChanged(), 0, n);
}

// ---------------------------------------------------------------- new records

void TQelODBCClient::SetAutoIncFields(TRecordBuffer buffer) {
    bool any = false;
    const std::int32_t value = sql_.AutoIncValue();
    for (TField* f : Fields()) {
        if (f->FieldKind() != fkData) continue;
        const bool counted = f->DataType() == ftAutoInc ||
                             ((f->DataType() == ftSmallint || f->DataType() == ftInteger) &&
                              f->AutoGenerateValue() == TField::arAutoInc);
        if (!counted) continue;
        SetFieldValueInBuffer(f, buffer, Variant::FromInt32(value));
        any = true;
    }
    if (any) sql_.SetNextAutoIncValue(sql_.NextAutoIncValue() + 1);
}

void TQelODBCClient::DoOnNewRecord() {
    if (masterData_ && masterData_->Active() && !masterData_->SqlSettings().KeyName.empty()) {
        TField* own = FindField(masterData_->SqlSettings().KeyName);
        TField* masters = masterData_->FindField(masterData_->SqlSettings().KeyName);
        if (own && masters) {
            // Lifted for the assignment only: the key is the master's, not the user's.
            const bool readOnly = own->ReadOnly();
            own->SetReadOnly(false);
            ScopeExit restore([own, readOnly] { own->SetReadOnly(readOnly); });
            own->SetAsVariant(masters->AsVariant());
        }
    }
    if (nestedParent_ && nestedParent_->Active() && !SqlSettings().FieldsForUpdateFromMainDataSetBeforInsert.empty()) {
        for (const std::string& name : SplitFieldNames(SqlSettings().FieldsForUpdateFromMainDataSetBeforInsert)) {
            TField* own = FindField(name);
            TField* parents = nestedParent_->FindField(name);
            if (!own || !parents) continue;
            // The parent's value, not the user's: a read-only field takes it too.
            const bool readOnly = own->ReadOnly();
            own->SetReadOnly(false);
            ScopeExit restore([own, readOnly] { own->SetReadOnly(readOnly); });
            own->SetAsVariant(parents->AsVariant());
        }
    }
    TDataSet::DoOnNewRecord();
}

void TQelODBCClient::FieldRemoved(TField* field) {
    // A field object freed by its owner before the dataset closes must not be written to then.
    totals_.Forget(field);
}

// ---------------------------------------------------------------- column rights

bool TQelODBCClient::FieldReadOnly(const TField* field) const {
    if (readOnly_ || field->ReadOnly()) return true;
    // Column rights are asked only of fields that exist in the database already.
    return accessManager_ && State() != dsInsert && accessManager_->DeniesFieldUpdate(field);
}

// ---------------------------------------------------------------- database writes

std::vector<std::string> TQelODBCClient::UpdatePieces(TRecordBuffer buffer, std::vector<bool>* checked) {
    std::vector<std::string> pieces;
    std::vector<bool> counts;  // per piece: an update that must meet its row
    std::vector<TField*> changed;
    for (TField* f : Fields())
        if (f->Index() >= 0 && f->Index() < FieldCount() && buffer[ChangedOfs + f->Index()] == 1) changed.push_back(f);
    if (!SqlSettings().UpdateCommand.empty()) {
        if (!changed.empty()) {
            pieces.push_back(SqlSettings().UpdateCommand);
            counts.push_back(true);
        }
    } else {
        struct Part {
            IODBCField* Odbc;
            std::string Key;
            bool Grouped;  // table name and key script: one statement per table and key
        };
        std::vector<Part> parts;
        for (TField* f : changed) {
            IODBCField* odbc = AsODBCField(f);
            if (!odbc) continue;
            const std::string table = odbc->GetTableName();
            const std::string key = odbc->GetUpdate_KeyScript();
            const std::string script = odbc->GetUpdateScript();
            const bool grouped = !table.empty() && !key.empty();
            if (!grouped && script.empty()) continue;
            parts.push_back({odbc, !table.empty() ? table + "-" + key : script, grouped});
        }
        // The exchange order of the update statements' text, kept as it was written.
        for (std::size_t i = 0; i < parts.size(); ++i)
            for (std::size_t j = i + 1; j < parts.size(); ++j)
                if (parts[j].Key < parts[i].Key) std::swap(parts[i], parts[j]);
        for (std::size_t i = 0; i < parts.size();) {
            std::size_t end = i + 1;
            while (end < parts.size() && parts[end].Key == parts[i].Key && parts[end].Grouped == parts[i].Grouped) ++end;
            if (parts[i].Grouped) {
                std::string values;
                for (std::size_t k = i; k < end; ++k)
                    values += (k > i ? ", " : "") + parts[k].Odbc->GetUpdate_ValueScript();
                std::string piece = ReplaceAll(SqlSettings().Update_mask, "%TBL%", parts[i].Odbc->GetTableName());
                piece = ReplaceAll(piece, "%KEY%", parts[i].Odbc->GetUpdate_KeyScript());
                pieces.push_back(ReplaceAll(piece, "%VAL%", values));
                counts.push_back(true);
            } else {
                pieces.push_back(parts[i].Odbc->GetUpdateScript());
                counts.push_back(false);
            }
            i = end;
        }
        if (!pieces.empty() && !SqlSettings().ResyncCommand.empty()) {
            pieces.push_back(SqlSettings().ResyncCommand);
            counts.push_back(false);
        }
    }
    if (checked) *checked = std::move(counts);
    return pieces;
}

void TQelODBCClient::UpdateRecordToDB(TRecordBuffer buffer, const TMemoryRecord* self) {
    if (!sql_.Connection()) return;
    std::vector<bool> checked;
    const std::vector<std::string> pieces = UpdatePieces(buffer, &checked);
    if (pieces.empty()) {
        buffer[RecBufSize] = 0;
        return;
    }
    TQelODBCQuery& statement = sql_.Update();
    statement.SetConnection(sql_.Connection());
    const bool fetch = !SqlSettings().ResyncCommand.empty() || !SqlSettings().UpdateCommand.empty();
    statement.FetchRows = fetch;
    statement.SkipCountResults = fetch;
    const auto prepare = [&](const std::string& text, bool append) {
        statement.RowSize = store_.RecordSize();
        statement.LongCount = store_.BlobCount();
        statement.MaxRowSize = store_.RecordSize();
        statement.OnFieldsCreated = [this](TQelODBCQuery& q) { OnCreateODBCField(q); };
        std::string sql = PrepareParams(text, statement, append);
        statement.SetGetParamValue([this](TQelODBCParam& p) { SetParamValue(p); });
        return sql;
    };
    postBuffer_ = buffer;
    ScopeExit noPostBuffer([this] { postBuffer_ = nullptr; });
    BusyCursor busy(crSQLWait);
    ScopeExit close([&statement] { statement.Close(); });
    // The row the command returns replaces the buffer's values once committed: whatever it
    // would break refuses it before the commit.
    const auto checkReturnedRow = [&] {
        if (!fetch || statement.Rows.empty()) return;
        if (statement.RowSize != store_.RecordSize()) DatabaseError("The rows read do not match the record layout");
        CheckPostedValues(statement.Rows.front().get(), self ? self : BufferRecord(buffer));
    };
    if (!SqlSettings().Update_CheckRowCount) {
        std::string command;
        statement.Parameters().Clear();
        for (const std::string& piece : pieces) command += "\r" + prepare(piece, true);
        statement.SetSQL(command);
        InOwnTransaction(*sql_.Connection(), [&] {
            statement.Open();
            checkReturnedRow();
        });
    } else {
        // Each statement on its own, so that the rows each one changed are known.
        const auto run = [&] {
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                statement.Close();
                statement.SetSQL(prepare(pieces[i], false));
                statement.Open();
                if (checked[i] && statement.RowsAffected == 0) throw Exception(kMsgChangedByAnotherUser);
            }
            checkReturnedRow();
        };
        // One statement outside a caller's transaction is a transaction of its own already (the
        // connection commits each statement); one that met no row changed nothing to undo. This
        // spares the two extra round trips of an explicit bracket on every post. A statement
        // that returns a row needs the bracket: the row is checked before the commit.
        if (pieces.size() == 1 && !fetch && !sql_.Connection()->InTransaction() && sql_.Connection()->Connected())
            run();
        else
            InOwnTransaction(*sql_.Connection(), run);
    }
    // Written: the buffer's values are the database's from now on.
    buffer[RecBufSize] = 0;
    if (fetch) ReadRecordFromRecordset(statement, buffer);
}

void TQelODBCClient::InsertRecordToDB(TRecordBuffer buffer, std::exception_ptr* handlerError) {
    if (!sql_.Connection() || Trim(sql_.Insert().SQL()).empty()) return;
    postBuffer_ = buffer;
    ScopeExit noPostBuffer([this] { postBuffer_ = nullptr; });
    sql_.Insert().SetGetParamValue([this](TQelODBCParam& p) { SetParamValue(p); });
    sql_.Insert().FetchRows = SqlSettings().SQL_Insert_WithResync;
    sql_.Insert().SkipCountResults = SqlSettings().SQL_Insert_WithResync;
    sql_.Insert().RowSize = store_.RecordSize();
    sql_.Insert().LongCount = store_.BlobCount();
    sql_.Insert().MaxRowSize = store_.RecordSize();
    sql_.Insert().OnFieldsCreated = [this](TQelODBCQuery& q) { OnCreateODBCField(q); };
    BusyCursor busy(crSQLWait);
    ScopeExit close([this] { sql_.Insert().Close(); });
    // The buffer takes the returned row only once the insert is committed: a refused insert
    // leaves the values as the user gave them.
    TRecordBuffer before = AfterInsertToDB ? AllocRecordBuffer() : nullptr;
    ScopeExit freeBefore([this, &before] { FreeRecordBuffer(before); });
    InOwnTransaction(*sql_.Connection(), [&] {
        sql_.Insert().Open();
        if (SqlSettings().SQL_Insert_WithResync && !sql_.Insert().Rows.empty() && sql_.Insert().RowSize != store_.RecordSize())
            DatabaseError("The rows read do not match the record layout");
        if (!SqlSettings().KeyName.empty()) {
            TField* key = FindField(SqlSettings().KeyName);
            Variant value;
            if (key && SqlSettings().SQL_Insert_WithResync && !sql_.Insert().Rows.empty()) {
                // The key as the returned row has it.
                const std::uint8_t* slot = TRecordStore::FindFieldData(sql_.Insert().Rows.front().get(), key);
                if (slot) store_.Decode(key, slot, value);
            } else if (key) {
                GetFieldValueFromBuffer(key, buffer, value);
            }
            if (key && value.IsEmptyOrNull()) throw Exception(kMsgNoKeyValue);
        }
        // The row as it will be stored, the values the server gave it included.
        if (SqlSettings().SQL_Insert_WithResync && !sql_.Insert().Rows.empty()) CheckPostedValues(sql_.Insert().Rows.front().get(), nullptr);
    });
    if (before) {
        store_.CopyDataArea(before, buffer);
        for (int i = 0; i < store_.BlobCount(); ++i) *BlobAt(before, i) = *BlobAt(buffer, i);
    }
    buffer[RecBufSize] = 0;
    if (SqlSettings().SQL_Insert_WithResync) ReadRecordFromRecordset(sql_.Insert(), buffer);
    if (AfterInsertToDB) {
        try {
            AfterInsertToDB(*this, before, buffer);
        } catch (...) {
            if (!handlerError) throw;
            *handlerError = std::current_exception();
        }
    }
}

void TQelODBCClient::DeleteRecordFromDB(TMemoryRecord* record) {
    if (!sql_.Connection() || Trim(sql_.Delete().SQL()).empty()) return;
    BusyCursor busy(crSQLWait);
    TRecordBuffer buffer = AllocRecordBuffer();
    ScopeExit freeBuffer([this, &buffer] { FreeRecordBuffer(buffer); });
    RecordToBuffer(record, buffer);
    postBuffer_ = buffer;
    ScopeExit noPostBuffer([this] { postBuffer_ = nullptr; });
    sql_.Delete().SetGetParamValue([this](TQelODBCParam& p) { SetParamValue(p); });
    sql_.Delete().FetchRows = false;
    ScopeExit close([this] { sql_.Delete().Close(); });
    InOwnTransaction(*sql_.Connection(), [&] { sql_.Delete().Open(); });
}

// ---------------------------------------------------------------- the framework's write operations

void TQelODBCClient::CheckPostedValues(const std::uint8_t* area, const TMemoryRecord* self) {
    CheckUniqueIndexes(area, self);
    auto* values = const_cast<TRecordBuffer>(area);  // read only
    if (tree_) tree_->CheckPost(values, self);
    // A view shares the record: its unique keys and its tree must take it too.
    for (TQelODBCClient* client : DataClients) {
        if (!client->Active()) continue;
        const int at = self ? client->FindSourceRecord(self) : -1;
        if (self && at < 0) continue;  // the view does not show the record
        const TMemoryRecord* own = at >= 0 ? client->store_.List()[static_cast<std::size_t>(at)] : nullptr;
        client->CheckUniqueIndexes(area, own);
        if (client->tree_) client->tree_->CheckPost(values, own);
    }
}

TMemoryRecord* TQelODBCClient::BufferRecord(TRecordBuffer buffer) const {
    std::int32_t index = -1;
    std::memcpy(&index, buffer + RecIndexOfs, 4);
    if (index < 0 || index >= RealRecordCount()) return nullptr;
    TMemoryRecord* rec = store_.List()[static_cast<std::size_t>(index)];
    return rec->MainRecord() ? rec->MainRecord() : rec;
}

void TQelODBCClient::InternalPost() {
    TRecordBuffer rb = ActiveBuffer();
    totals_.SetPosted(nullptr);
    postError_ = nullptr;
    // Once the record is stored (written, or kept in memory) the post completes: a later step
    // that fails is reported at its end (DoAfterPost), and the dataset leaves the insert or
    // edit state, so that posting again cannot store the record twice.
    const auto step = [this](auto&& work) {
        try {
            work();
        } catch (...) {
            if (!postError_) postError_ = std::current_exception();
        }
    };
    TMemoryRecord* rec = nullptr;
    if (State() == dsInsert) {
        const std::int32_t nextAutoInc = sql_.NextAutoIncValue();
        ScopeFail sameNextValue([this, nextAutoInc] { sql_.SetNextAutoIncValue(nextAutoInc); });
        // What would refuse the record refuses it before anything is written, on the values it
        // will be stored with (automatic increments included).
        SetAutoIncFields(rb);
        CheckPostedValues(rb, nullptr);
        if (doPostToDB_) InsertRecordToDB(rb, &postError_);
        // A new record goes to the end, wherever the cursor stood; a tree then places it.
        int index = RealRecordCount();
        rec = AddRecord();
        {
            ScopeFail removeOnFailure([this, index] { RemoveRecord(index); });
            AssignMemoryRecord(rec, rb);
        }
        for (TQelODBCClientIndex* keyIndex : Indexes) step([&] { keyIndex->Add(rec); });
        if (!doPostToDB_) MarkChanged(rec, mrsInserted);
        std::memcpy(rb + RecIndexOfs, &index, 4);
        std::memcpy(rb + BookmarkOfs, &rec->RecordID, 4);
        rb[BookmarkOfs + 4] = bfCurrent;
        RecordPos = index;
        if (Filtered()) visibility_.CountVisible(1);
        if (tree_) {
            step([&] { tree_->InsertRecord(rec); });
            if (rec->GetIndex() >= 0) index = rec->GetIndex();
            std::memcpy(rb + RecIndexOfs, &index, 4);
            RecordPos = index;
        }
        if (!DataClients.empty()) step([&] { SourceInserted(rec, index); });
    } else {
        int index = GetActiveRecordIndex();
        rec = GetMemoryRecord(index);
        if (TMemoryRecord* main = rec->MainRecord()) {
            // A tree's copy stands for its main record: the edit goes there.
            rec = main;
            index = main->GetIndex();
            if (index < 0) ListIndexError(index);
        }
        RecordPos = index;
        CheckPostedValues(rb, rec);
        // The record leaves the indexes under its old key and comes back under the key it has
        // at the end: the new one, or the old one when the write fails. Views hear of the
        // edit on both sides of it.
        for (TQelODBCClientIndex* keyIndex : Indexes) keyIndex->Delete(rec);
        SourceEditing(rec, true);
        {
            ScopeExit backIntoIndexes([&] {
                for (TQelODBCClientIndex* keyIndex : Indexes) step([&] { keyIndex->Add(rec); });
                step([&] { SourceEditing(rec, false); });
            });
            if (doPostToDB_) UpdateRecordToDB(rb, rec);
            {
                // The source and the other views sharing the record's data.
                TRecordRewrite others(*this, rec, nullptr, true);
                AssignMemoryRecord(rec, rb);
            }
            if (!doPostToDB_ && rec->UpdateStatus == mrsNone) MarkChanged(rec, mrsModified);
        }
        if (tree_ && tree_->Built()) {
            // A tree's copies of the record show its new values.
            for (TMemoryRecord* copy : AllRecords())
                if (copy->MainRecord() == rec && copy->OwnsData() && copy->Data && rec->Data) {
                    TRecordRewrite rewrite(*this, copy, nullptr);
                    store_.CopyDataArea(copy->Data, rec->Data);
                    for (int i = 0; i < store_.BlobCount() && copy->Blobs && rec->Blobs; ++i) copy->Blobs[i] = rec->Blobs[i];
                }
        }
        RecordPos = index;
        if (tree_) {
            step([&] { tree_->UpdateRecord(rec); });
            if (rec->GetIndex() >= 0) index = rec->GetIndex();
            std::memcpy(rb + RecIndexOfs, &index, 4);
            RecordPos = index;
        }
    }
    // Written to the database: nothing of the edit is pending any more. Without a connection
    // the dataset is edited in memory only and keeps what was changed.
    if (doPostToDB_ && sql_.Connection()) ClearChangedFlags(rec, rb);
    totals_.SetPosted(rec);
    if (OnInitRecord) step([&] { OnInitRecord(*this, RecordPos); });
    step([&] { FilterPostedRecord(RecordPos); });
}

void TQelODBCClient::InternalAddRecord(TRecordBuffer buffer, bool append) {
    const std::int32_t nextAutoInc = sql_.NextAutoIncValue();
    ScopeFail sameNextValue([this, nextAutoInc] { sql_.SetNextAutoIncValue(nextAutoInc); });
    SetAutoIncFields(buffer);
    CheckPostedValues(buffer, nullptr);
    if (doPostToDB_) InsertRecordToDB(buffer);
    int index = append || RecordPos < 0 ? RealRecordCount() : std::min(RecordPos + 1, RealRecordCount());
    TMemoryRecord* rec = InsertRecord(index);
    {
        ScopeFail removeOnFailure([this, index] { RemoveRecord(index); });
        AssignMemoryRecord(rec, buffer);
        for (TQelODBCClientIndex* keyIndex : Indexes) keyIndex->Add(rec);
    }
    RecordPos = index;
    if (!doPostToDB_) MarkChanged(rec, mrsInserted);
    if (doPostToDB_ && sql_.Connection()) ClearChangedFlags(rec, buffer);
    if (Filtered()) visibility_.CountVisible(1);
    if (tree_) {
        tree_->InsertRecord(rec);
        index = rec->GetIndex();
        RecordPos = index;
    }
    if (!DataClients.empty()) SourceInserted(rec, index);
    AddRecordToTotals(rec);
}

void TQelODBCClient::PostRecordValue(TMemoryRecord* record, TField* field, const Variant& value) {
    if (TMemoryRecord* main = record->MainRecord()) record = main;
    TRecordBuffer rb = AllocRecordBuffer();
    ScopeExit freeBuffer([this, &rb] { FreeRecordBuffer(rb); });
    RecordToBuffer(record, rb, record->GetIndex());
    // The before-image and the changed flag, as an edit of the field gives them.
    if (!rb[RecBufSize]) {
        TRecordBuffer old = rb + RecBufSize + 1;
        store_.CopyDataArea(old, rb);
        for (int i = 0; i < store_.BlobCount(); ++i) *BlobAt(old, i) = *BlobAt(rb, i);
        rb[RecBufSize] = 1;
    }
    SetFieldValueInBuffer(field, rb, value);
    if (field->Index() >= 0 && field->Index() < FieldCount()) rb[ChangedOfs + field->Index()] = 1;
    CheckPostedValues(rb, record);
    std::vector<TQelODBCClientIndex*> held;
    for (TQelODBCClientIndex* keyIndex : Indexes)
        if (keyIndex->Delete(record)) held.push_back(keyIndex);
    SourceEditing(record, true);
    {
        ScopeExit backIntoIndexes([&] {
            for (TQelODBCClientIndex* keyIndex : held) keyIndex->AddKept(record);
            SourceEditing(record, false);
        });
        TRecordRewrite others(*this, record, nullptr, true);
        if (doPostToDB_) UpdateRecordToDB(rb, record);
        AssignMemoryRecord(record, rb);
        if (!doPostToDB_ && record->UpdateStatus == mrsNone) MarkChanged(record, mrsModified);
    }
    if (doPostToDB_ && sql_.Connection()) ClearChangedFlags(record, rb);
    const int index = record->GetIndex();
    if (index >= 0) FilterPostedRecord(index);
    // The tree places the record anew (and copies its shortcuts' children again).
    if (tree_) tree_->UpdateRecord(record);
    if (totals_.Has(field)) CalcTotals();
}

void TQelODBCClient::InternalDelete() {
    int index = GetActiveRecordIndex();
    if (index < 0 || index >= RealRecordCount()) return;
    TMemoryRecord* rec = store_.List()[static_cast<std::size_t>(index)];
    if (TMemoryRecord* main = rec->MainRecord()) {
        // A tree's copy stands for its main record, which goes with all its copies.
        rec = main;
        if (main->GetIndex() >= 0) index = main->GetIndex();
    }
    const bool wasVisible = IsRecordVisible(rec);
    std::vector<Variant> totals = totals_.Without(rec);
    const auto untree = [&] {
        if (!tree_ || !tree_->Built()) return;
        // The tree refuses first (a record with children); a shortcut takes its copies
        // along, which moves the record. Its former siblings are renumbered after the delete.
        const TTreeNode* node = tree_->NodeOf(rec);
        TMemoryRecord* parent = node && node->Parent ? node->Parent->Record : nullptr;
        const bool hasParent = node && node->Parent;
        tree_->DeleteRecord(rec);
        correctParent_ = parent;
        correctPending_ = hasParent;
        if (rec->GetIndex() >= 0) index = rec->GetIndex();
    };
    const auto remove = [&] {
        untree();
        RemoveRecord(rec);
    };
    if (doPostToDB_) {
        if (sql_.Connection() && !Trim(sql_.Delete().SQL()).empty()) {
            // Written first, in the transaction: a tree that refuses rolls the delete back.
            InOwnTransaction(*sql_.Connection(), [&] {
                DeleteRecordFromDB(rec);
                remove();
            });
        } else {
            remove();
        }
    } else if (rec->UpdateStatus == mrsInserted) {
        remove();
    } else {
        // Kept in memory until written, but out of the tree, which keeps its rules.
        untree();
        MarkChanged(rec, mrsDeleted);  // stays in Records, hidden
        // Counted while every record counts, hidden and deleted ones too.
        if (totals_.Counts(rec)) totals.clear();
    }
    if (Filtered() && wasVisible) visibility_.CountVisible(-1);
    totals_.Restore(totals);
    RecordPos = std::min(index, RealRecordCount());
    ResyncClients();
}

void TQelODBCClient::RemoveRecord(TMemoryRecord* record) {
    TMemoryRecord* main = record->MainRecord() ? record->MainRecord() : record;
    std::vector<TMemoryRecord*> family{main};
    for (TMemoryRecord* r : AllRecords())
        if (r->MainRecord() == main) family.push_back(r);
    // Copies left outside a record subset go too: none may outlive the record it copies.
    const std::vector<TMemoryRecord*>& all = AllRecords();
    if (std::find(all.begin(), all.end(), main) == all.end()) DatabaseError(kMsgRecordNotFound);
    for (TMemoryRecord* r : family) FreeRecord(r);
}

// ---------------------------------------------------------------- texts from one base name

void TQelODBCClient::SetOriginalTblName(const std::string& name) {
    sql_.SetOriginalTblName(name);
    if (name.empty() || loading_) return;
    const std::string key = "id" + name;
    sql_.Select().SetSQL("{call up" + name + "_Get}");
    if (sql_.Connection()) {
        DescribeSelect();
        CreateFieldObjects();
    }
    // The columns in definition order; fields given in code stand for them without a connection.
    std::vector<TField*> columns;
    if (FieldDefs().Count() > 0) {
        for (int i = 0; i < FieldDefs().Count(); ++i)
            if (TField* f = FindField(FieldDefs().Items(i)->Name)) columns.push_back(f);
    } else {
        for (TField* f : Fields())
            if (f->FieldKind() == fkData) columns.push_back(f);
    }
    std::string list;
    for (TField* f : columns) {
        list += (list.empty() ? "[" : ", [") + f->FieldName() + "]";
        IODBCField* odbc = AsODBCField(f);
        if (!odbc || CompareTextIgnoreCase(f->FieldName(), key) == 0) {
            f->SetReadOnly(true);
            continue;
        }
        odbc->SetUpdate_ValueScript("[" + f->FieldName() + "]=:" + f->FieldName());
        odbc->SetUpdate_KeyScript(key + "=:" + key);
        odbc->SetTableName("v" + name);
    }
    SqlSettings().DelQuestion = "Удалить запись?";
    SqlSettings().KeyName = key;
    SqlSettings().ResyncCommand = "exec up" + name + "_Get @" + key + "=:" + key;
    const TField* keyField = FindField(key);
    const TFieldType keyType = keyField ? keyField->DataType() : ftInteger;
    const auto oneKeyParam = [&](TQelODBCQuery& statement, const std::string& text) {
        statement.Parameters().Clear();
        statement.SetSQL(text);
        TQelODBCParam& p = statement.Parameters()[0];
        p.SetName(key);
        p.DataType = keyType;
        p.Value = Variant::Null();
    };
    oneKeyParam(sql_.Delete(), "delete v" + name + " where " + key + "=?");
    std::string marks;
    for (std::size_t i = 0; i + 1 < columns.size(); ++i) marks += "?,";
    sql_.Insert().Parameters().Clear();
    sql_.Insert().SetSQL("insert v" + name + "(" + list + ") values(" + marks + "?" + ")\r\nexec up" + name + "_Get @" + key +
                    "=@@identity");
    TQelODBCParams& params = sql_.Insert().Parameters();
    for (std::size_t i = 0; i < columns.size() && static_cast<int>(i) < params.Count(); ++i) {
        TQelODBCParam& p = params[static_cast<int>(i)];
        const TField* f = columns[i];
        const bool isKey = CompareTextIgnoreCase(f->FieldName(), key) == 0;
        p.SetName(isKey ? f->FieldName() + "_" : f->FieldName());
        p.DataType = isKey ? ftInteger : f->DataType();
        p.Size = f->Size();
        p.Value = isKey ? Variant::FromInt32(-1) : Variant::Null();
    }
    oneKeyParam(sql_.Resync(), "{call up" + name + "_Get (?)}");
    SqlSettings().TblName = "v" + name;
}

}  // namespace kubrix
