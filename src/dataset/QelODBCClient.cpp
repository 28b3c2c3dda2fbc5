/*
 * Keeps the records of an in-memory dataset in a record store and lays out each record buffer as
 * data slots, calculated fields, a bookmark area, per-field changed bytes and a record index.
 * Opening lays out the slots, loads the data, builds the indexes and the tree or order, and
 * applies the filter and totals; closing releases the records and resets the layout. A dataset can
 * take its records from a source (dataFrom_) and give them to views (DataClients), so several
 * datasets can share one data area. DataFamily collects that group, and OrderMayBreak and
 * TRecordRewrite use it to mark broken orders and to pull affected records out of indexes for the
 * length of a write. Bookmarks are 4-byte record IDs, resolved to list positions through the
 * store.
 */
#include "dataset/QelODBCClient.h"
#include "dataset/RecordRewrite.h"

#include <algorithm>
#include <cstring>

#include "dataset/ClientIndex.h"
#include "dataset/AccessManager.h"
#include "dataset/ClientIndex2.h"
#include "dataset/ODBCClientTree2.h"
#include "dataset/ODBCFields.h"
#include "odbc/ODBCQuery.h"
#include "support/Errors.h"
#include "support/ScopeGuard.h"

namespace kubrix {

// All setup is left to TDataSet; the members start empty.
TQelODBCClient::TQelODBCClient(TComponent* owner) : TDataSet(owner) {}

TQelODBCClient::~TQelODBCClient() {
    // A destructor has no caller to report to: a handler failing here must not stop the release
    // of the links, the connection or the records.
    const auto quietly = [](auto&& step) {
        try {
            step();
        } catch (...) {
        }
    };
    // Links go first, then the connection and the cursor; each step runs on its own, so a throw in
    // one does not skip the next.
    quietly([this] { DetachLinks(); });
    quietly([this] {
        SetConnection(nullptr);
        Close();
    });
    // The tree is detached before the records its nodes point at are freed.
    if (tree_) tree_->SetDataSet(nullptr);
    ClearRecords();
    order_.ClearKeys();
    // The loop runs over a copy, so it is unaffected if detaching an index changes Indexes.
    for (TQelODBCClientIndex* index : std::vector<TQelODBCClientIndex*>(Indexes)) index->SetData(nullptr);
    if (secondIndex_) secondIndex_->SetIndexData(nullptr);
}

void TQelODBCClient::Notification(TComponent* component, TOperation operation) {
    TDataSet::Notification(component, operation);
    // Only removals matter: each branch drops a pointer to the component being destroyed.
    if (operation != TOperation::opRemove) return;
    Indexes.erase(std::remove_if(Indexes.begin(), Indexes.end(),
                                 [&](TQelODBCClientIndex* i) { return static_cast<TComponent*>(i) == component; }),
                  Indexes.end());
    if (secondIndex_ && static_cast<TComponent*>(secondIndex_) == component) secondIndex_ = nullptr;
    if (dataFrom_ && static_cast<TComponent*>(dataFrom_) == component) {
        // The dataset is closed while the source's shared data still exists, and the store then
        // goes back to allocating its own record data.
        Close();
        dataFrom_ = nullptr;
        store_.SetAllocRecordData(true);
    }
    if (masterData_ && static_cast<TComponent*>(masterData_) == component) masterData_ = nullptr;
    if (nestedParent_ && static_cast<TComponent*>(nestedParent_) == component) nestedParent_ = nullptr;
    const auto same = [component](TQelODBCClient* c) { return static_cast<TComponent*>(c) == component; };
    DataClients.erase(std::remove_if(DataClients.begin(), DataClients.end(), same), DataClients.end());
    Details.erase(std::remove_if(Details.begin(), Details.end(), same), Details.end());
    if (accessManager_ && static_cast<TComponent*>(accessManager_) == component) accessManager_ = nullptr;
}

TFieldClass TQelODBCClient::GetFieldClass(TFieldType type) const { return QelODBCFieldClass(type); }

void TQelODBCClient::SetAccessManager(TQelAccessManager* manager) {
    if (accessManager_ == manager) return;
    // Free notification is moved to the new manager, so Notification can clear the pointer when
    // the manager is destroyed.
    if (accessManager_) RemoveFreeNotification(accessManager_);
    accessManager_ = manager;
    if (manager) FreeNotification(manager);
}

// ---------------------------------------------------------------- layout

void TQelODBCClient::InitFieldDefsFromFields() {
    // Field defs are built from the fields only when there are none yet. Data fields of
    // unsupported types are rejected first, and the order keys are cleared because they refer to
    // the old defs.
    if (FieldDefs().Count() == 0) {
        for (TField* f : Fields())
            if (f->FieldKind() == fkData && !IsSupportedType(f->DataType()))
                DatabaseErrorFmt("Field '%s' is of an unknown type", f->DisplayName());
        order_.ClearKeys();
        TDataSet::InitFieldDefsFromFields();
    }
    // These two steps run whether or not the defs were rebuilt, so the field offsets always follow
    // the current def list.
    UpdateFieldDefList();
    store_.InitFieldOffsets();
}

void TQelODBCClient::LayOutSlots() {
    store_.LayOutSlots();
    InitBufferPointers(false);
}

// Example: RecordSize 40, CalcFieldsSize 8 and 5 fields give BookmarkOfs 48, BlobOfs 56,
// ChangedOfs 56, RecIndexOfs 61 and RecBufSize 65. The 8 bookmark bytes hold the 4-byte ID and the
// flag at offset 4.
void TQelODBCClient::InitBufferPointers(bool recompute) {
    if (recompute) store_.SetRecordSizeFromDefs();
    BookmarkOfs = store_.RecordSize() + CalcFieldsSize();
    BlobOfs = BookmarkOfs + 8;
    ChangedOfs = BlobOfs;  // blob values are kept beside the buffer
    RecIndexOfs = ChangedOfs + FieldCount();
    RecBufSize = RecIndexOfs + 4;
}

// A memo field's data is its entry in the record's blob array; null when it has no blob slot or
// the record has no blobs. All other types are found in the record's data area.
void* TQelODBCClient::GetRecordFieldData(const TField* field, int index) {
    TMemoryRecord* rec = GetMemoryRecord(index);
    if (field->DataType() == ftMemo) {
        int slot = store_.BlobSlotOf(field);
        return slot >= 0 && rec->Blobs ? &rec->Blobs[slot] : nullptr;
    }
    return TRecordStore::FindFieldData(rec->Data, field);
}

// ---------------------------------------------------------------- open and close

void TQelODBCClient::OpenCursor(bool infoQuery) {
    // With persistent fields, the defs are cleared so InitFieldDefsFromFields rebuilds them from
    // the fields.
    if (FieldCount() > 0) FieldDefs().Clear();
    InitFieldDefsFromFields();
    CursorOpen = true;
    // If the base open throws, CursorOpen is reset to false.
    ScopeFail closedOnFailure([this] { CursorOpen = false; });
    TDataSet::OpenCursor(infoQuery);
}

void TQelODBCClient::InternalOpen() {
    // Bookmarks are the 4-byte record IDs the bookmark methods below copy.
    SetBookmarkSize(4);
    std::vector<TField*> blobFields;
    totals_.Clear();
    for (TField* f : Fields()) {
        if (f->FieldKind() != fkData) continue;
        if (!IsSupportedType(f->DataType())) DatabaseErrorFmt("Field '%s' is of an unknown type", f->DisplayName());
        if (f->DataType() == ftBlob || f->DataType() == ftMemo) blobFields.push_back(f);
        // Only fields whose totals the dataset keeps, and whose calc_total is on, go into totals_.
        if (const IODBCTotalField* total = KeptTotalField(f); total && total->calc_total()) totals_.Add(f);
    }
    store_.BindFieldSlots();
    store_.SetBlobFields(std::move(blobFields));
    InitBufferPointers(true);
    // A dataset fed by a source takes the source's layout before any data is loaded.
    if (dataFrom_) AdoptSourceLayout();
    if (!DataLoaded) LoadData();
    // AfterDataLoad takes precedence over OnInitRecord, and it is skipped here when
    // DoResyncRecordOnFirstAccess is set. OnInitRecord runs once for each record, only when there
    // is no AfterDataLoad.
    if (AfterDataLoad) {
        if (!SqlSettings().DoResyncRecordOnFirstAccess) AfterDataLoad(*this);
    } else if (OnInitRecord) {
        for (int i = 0; i < RealRecordCount(); ++i) OnInitRecord(*this, i);
    }
    if (tree_) {
        // The tree finds parents through its key index, and then keeps the order itself.
        RebuildIndexes();
        tree_->CreateTree();
        InternalRefreshOrderBy();
    } else {
        InternalRefreshOrderBy();
        RebuildIndexes();
    }
    // The filter runs before CalcTotals, and RecordPos -1 leaves the cursor before the first
    // record.
    if (Filtered()) ApplyFilter(Filter());
    CalcTotals();
    RecordPos = -1;
}

void TQelODBCClient::RebuildIndexes() {
    for (TQelODBCClientIndex* index : Indexes) index->CreateData();
}

void TQelODBCClient::CheckUniqueIndexes(const std::uint8_t* area, const TMemoryRecord* self) const {
    // Each index checks the area as if self were being added to it.
    for (const TQelODBCClientIndex* index : Indexes) index->CheckAdd(area, self);
}

void TQelODBCClient::InternalClose() {
    ClearRecords();
    // The next open loads new records and may bring other fields: the filter is compiled again.
    visibility_.ResetExpression();
    for (TQelODBCClientIndex* index : Indexes) index->DataClosed();
    store_.ClearLayout();
    order_.ClearKeys();
    CursorOpen = false;
    DataLoaded = false;
    sql_.ColumnMap().clear();
    sql_.SetNextAutoIncValue(1);
    // Totals are reset to Null only for fields that still belong to this dataset.
    for (TField* f : totals_.Fields())
        if (f->DataSet() == this) SetTotal(f, Variant::Null());
    totals_.Clear();
}

// ---------------------------------------------------------------- records

TMemoryRecord* TQelODBCClient::AddRecord() { return store_.Add(); }

TMemoryRecord* TQelODBCClient::InsertRecord(int index) {
    // index may equal RealRecordCount, which appends; anything outside 0..count raises
    // ListIndexError.
    if (index < 0 || index > RealRecordCount()) ListIndexError(index);
    TMemoryRecord* rec = AddRecord();
    rec->SetIndex(index);
    return rec;
}

TMemoryRecord* TQelODBCClient::GetMemoryRecord(int index) const { return store_.Record(index); }

TMemoryRecord* TQelODBCClient::FindRecordID(std::int32_t id) const {
    int i = FindRecordID_(id);
    // FindRecordID_ gives a position in List(), or a negative value when the ID is absent.
    return i < 0 ? nullptr : store_.List()[static_cast<std::size_t>(i)];
}

// Mostly asked for the cursor's own record (every edit and post puts the cursor on it).
int TQelODBCClient::FindRecordID_(std::int32_t id) const { return store_.IndexOfID(id, RecordPos); }

TMemoryRecord* TQelODBCClient::CopyRecord(TMemoryRecord* record) {
    if (!record) DatabaseError("No record to copy");
    // A copy of a copy points at the first record, so main-record links are never chained.
    TMemoryRecord* main = record->MainRecord() ? record->MainRecord() : record;
    TMemoryRecord* copy = AddRecord();
    copy->SetMainRecord(main);
    if (!record->OwnsData()) {
        // Shared data stays shared: the copy points at the same source row.
        copy->ShareData(record->Data, record->Blobs);
        return copy;
    }
    // A record that owns its data is copied in depth: its data area and each of its blob values.
    const int blobCount = store_.BlobCount();
    if (record->Data) {
        copy->EnsureData(store_.RecordSize());
        store_.CopyDataArea(copy->Data, record->Data);
    }
    if (record->Blobs && blobCount > 0) {
        copy->EnsureBlobs(static_cast<std::size_t>(blobCount));
        for (int i = 0; i < blobCount; ++i) copy->Blobs[i] = record->Blobs[i];
    }
    return copy;
}

void TQelODBCClient::RemoveRecord(int index) {
    TMemoryRecord* rec = GetMemoryRecord(index);
    store_.Touch();
    // Views first: a view that lost track of the record refuses before anything goes.
    if (!DataClients.empty() && !rec->MainRecord()) SourceRemoving(rec);
    for (TQelODBCClientIndex* keyIndex : Indexes) keyIndex->Delete(rec);
    // Each index drops the record before it is taken off the list and freed.
    store_.Unlist(index);
    ReleaseRecord(rec);
}

void TQelODBCClient::FreeRecord(TMemoryRecord* record) {
    // A negative index means the record is outside the subset currently shown.
    const int index = record->GetIndex();
    if (index >= 0) {
        RemoveRecord(index);
        return;
    }
    // Outside the record subset shown: only the full list has it.
    const std::vector<TMemoryRecord*>& all = store_.All();
    // Such a record must be in the full list of a store that has a subset; otherwise the call
    // fails with a database error.
    if (!store_.HasSubset() || std::find(all.begin(), all.end(), record) == all.end())
        DatabaseError("Не найдена запись");
    store_.Touch();
    if (!DataClients.empty() && !record->MainRecord()) SourceRemoving(record);
    for (TQelODBCClientIndex* keyIndex : Indexes) keyIndex->Delete(record);
    ReleaseRecord(record);
}

void TQelODBCClient::ReleaseRecord(TMemoryRecord* rec) {
    // The record is taken off the changed list before it is freed, so that list never holds a
    // freed pointer.
    changedRecords_.erase(std::remove(changedRecords_.begin(), changedRecords_.end(), rec), changedRecords_.end());
    store_.Free(rec);
}

void TQelODBCClient::ClearRecords() {
    store_.Touch();
    if (!DataClients.empty()) CloseClients();  // views share the data about to be freed
    // Views, tree and indexes are emptied before store_.Clear frees the records they point at.
    if (tree_) tree_->FreeData();  // its nodes point at the records
    for (TQelODBCClientIndex* index : Indexes) index->ClearData();
    changedRecords_.clear();
    store_.Clear();
    order_.Break();
    RecordPos = -1;
}

// ---------------------------------------------------------------- writes in place

std::vector<TQelODBCClient*> TQelODBCClient::DataFamily() {
    // Example: if A feeds B and B feeds C, calling this on C climbs to A and then gives A, B, C.
    // Each dataset is listed once, even where views overlap.
    std::vector<TQelODBCClient*> family{this};
    TQelODBCClient* root = this;
    // Up to the first source (a ring of sources stops where it closes).
    while (root->dataFrom_ && std::find(family.begin(), family.end(), root->dataFrom_) == family.end()) {
        root = root->dataFrom_;
        family.push_back(root);
    }
    // The climb only finds the root; the family is then rebuilt breadth-first from the root
    // through DataClients.
    family.assign(1, root);
    for (std::size_t i = 0; i < family.size(); ++i)
        for (TQelODBCClient* view : family[i]->DataClients)
            if (std::find(family.begin(), family.end(), view) == family.end()) family.push_back(view);
    return family;
}

void TQelODBCClient::OrderMayBreak(const TMemoryRecord* record, const std::uint8_t* newArea, const TField* field) {
    // Alone and out of order already: nothing to give up.
    if (!OrderHolds() && !dataFrom_ && DataClients.empty()) return;
    const std::uint8_t* oldArea = record->Data;
    // -1 when no field is given or the field has no IODBCField.
    const std::int32_t fieldOffset = [&] {
        const IODBCField* odbc = field ? AsODBCField(field) : nullptr;
        return odbc ? odbc->GetDataOfs() : -1;
    }();
    for (TQelODBCClient* ds : DataFamily()) {
        if (!ds->OrderHolds()) continue;
        for (const TOrderKey& key : ds->order_.Keys()) {
            const IODBCField* odbc = AsODBCField(key.Field);
            // Blob keys, and keys without an IODBCField, have no slot to compare and are treated
            // as offset -1.
            const std::int32_t ofs = IsBlobType(key.Field->DataType()) || !odbc ? -1 : odbc->GetDataOfs();
            bool breaks;
            if (ofs < 0) {
                // A blob key: any write of a blob, or of the whole record, may change it.
                breaks = !field || IsBlobType(field->DataType());
            } else if (field) {
                // A write of a single field breaks the order only if it touches this key's slot.
                breaks = ofs == fieldOffset;
            } else {
                // A write of the whole record compares SlotLength()+1 bytes at the key's offset.
                // Example: a slot of 4 compares 5 bytes, and a missing old or new area counts as a
                // change.
                const std::size_t length = key.Field->SlotLength() + 1u;
                breaks = !oldArea || !newArea || std::memcmp(oldArea + ofs, newArea + ofs, length) != 0;
            }
            if (breaks) {
                // The first breaking key is enough for that dataset; the other datasets are still
                // checked.
                ds->order_.Break();
                break;
            }
        }
    }
}

TRecordRewrite::TRecordRewrite(TQelODBCClient& writer, TMemoryRecord* record, const TField* field, bool othersOnly) {
    // Records without a data area hold nothing, so the destructor has nothing to restore.
    if (!record || !record->Data) return;
    // Alone and without indexes: the common case costs nothing more.
    if (writer.Indexes.empty() && !writer.dataFrom_ && writer.DataClients.empty()) return;
    std::int32_t offset = -1;
    if (field) {
        const IODBCField* odbc = AsODBCField(field);
        offset = odbc ? odbc->GetDataOfs() : -1;
        // A field with no slot cannot be in any index key, so nothing is removed.
        if (offset < 0) return;
    }
    for (TQelODBCClient* ds : writer.DataFamily()) {
        if (ds->Indexes.empty()) continue;
        // With othersOnly, the writer and its direct views are skipped.
        if (othersOnly && (ds == &writer || std::find(writer.DataClients.begin(), writer.DataClients.end(), ds) !=
                                                writer.DataClients.end()))
            continue;
        std::vector<TQelODBCClientIndex*> affected;
        for (TQelODBCClientIndex* index : ds->Indexes)
            if (offset < 0 || index->KeysOn(offset)) affected.push_back(index);
        if (affected.empty()) continue;
        // Records of a view share their source record's data area, and so do a view's copies.
        std::vector<TMemoryRecord*> sharing;
        // The writer's own record with its own data can be shared by no other record in this
        // dataset. Otherwise every record pointing at the same data area is collected, including
        // views' records and copies.
        if (ds == &writer && record->OwnsData()) {
            sharing.push_back(record);
        } else {
            for (TMemoryRecord* r : ds->AllRecords())
                if (r->Data == record->Data) sharing.push_back(r);
        }
        for (TMemoryRecord* r : sharing)
            for (TQelODBCClientIndex* index : affected)
                if (index->Delete(r)) held_.push_back({index, r});
    }
}

TRecordRewrite::~TRecordRewrite() {
    // Re-adding happens when the rewrite object goes out of scope, after the new values are in
    // place.
    for (const THeld& h : held_) h.Index->AddKept(h.Record);
}

bool TRecordRewrite::Unique() const {
    // True when any held index is unique, which tells the caller whether CheckUnique is worth
    // running.
    return std::any_of(held_.begin(), held_.end(), [](const THeld& h) { return h.Index->Unique(); });
}

void TRecordRewrite::CheckUnique(const std::uint8_t* area) const {
    for (const THeld& h : held_) h.Index->CheckAdd(area, h.Record);
}

// ---------------------------------------------------------------- searching

int TQelODBCClient::FindMatch(const std::string& keyFields, const Variant& keyValues, const TLocateOptions& options) {
    std::vector<TField*> fields;
    // Each name must resolve through FieldByName, and an empty list is refused.
    for (const auto& n : SplitFieldNames(keyFields)) fields.push_back(FieldByName(n));
    if (fields.empty()) DatabaseError("No key fields");
    auto keys = LocateKeys(fields.size(), keyValues);
    Variant v;
    for (int i = 0; i < RealRecordCount(); ++i) {
        TMemoryRecord* rec = store_.List()[static_cast<std::size_t>(i)];
        // Records hidden by the filter are skipped; the result is a position in List(), or -1 when
        // nothing matches.
        if (!IsRecordVisible(rec)) continue;
        bool match = true;
        // Comparison stops at the first key field that does not match.
        for (std::size_t k = 0; k < fields.size() && match; ++k) {
            GetFieldValueFromBuffer(fields[k], rec, v, "new");
            match = LocateValueMatches(v, keys[k], options);
        }
        if (match) return i;
    }
    return -1;
}

Variant TQelODBCClient::Lookup(const std::string& keyFields, const Variant& keyValues, const std::string& resultField) {
    CheckActive();
    int index = FindMatch(keyFields, keyValues, {});
    // Null when no record matches.
    Variant v = Variant::Null();
    if (index >= 0) GetFieldValueFromBuffer(FieldByName(resultField), index, v, "new");
    return v;
}

// ---------------------------------------------------------------- editing

void TQelODBCClient::InternalInsert() { insertIndex_ = RecordPos; }

void TQelODBCClient::InternalCancel() {}

void TQelODBCClient::DoAfterDelete() {
    // A tree correction left pending by the delete runs once, under the stored parent or under the
    // root when there is none.
    if (correctPending_) {
        correctPending_ = false;
        if (tree_ && tree_->Built()) {
            TTreeNode* parent = correctParent_ ? tree_->NodeOf(correctParent_) : tree_->Root();
            if (parent) tree_->CorrectOrders(parent);
        }
    }
    TDataSet::DoAfterDelete();
}

// ---------------------------------------------------------------- bookmarks and record numbers

void TQelODBCClient::GetBookmarkData(TRecordBuffer buffer, void* data) { std::memcpy(data, buffer + BookmarkOfs, 4); }

// The 4-byte record ID sits at BookmarkOfs, and the flag sits right after it at offset 4.
void TQelODBCClient::SetBookmarkData(TRecordBuffer buffer, const void* data) { std::memcpy(buffer + BookmarkOfs, data, 4); }

TBookmarkFlag TQelODBCClient::GetBookmarkFlag(TRecordBuffer buffer) {
    return static_cast<TBookmarkFlag>(buffer[BookmarkOfs + 4]);
}

void TQelODBCClient::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) { buffer[BookmarkOfs + 4] = flag; }

void TQelODBCClient::InternalGotoBookmark(const void* bookmark) {
    std::int32_t id;
    std::memcpy(&id, bookmark, 4);
    int index = FindRecordID_(id);
    // An unknown ID leaves the cursor where it is.
    if (index < 0) return;
    int old = RecordPos;
    RecordPos = index;
    // A record hidden by the filter puts the cursor back at its old position.
    if (!IsRecordVisible(store_.List()[static_cast<std::size_t>(index)])) RecordPos = old;
}

void TQelODBCClient::InternalSetToRecord(TRecordBuffer buffer) { InternalGotoBookmark(buffer + BookmarkOfs); }

bool TQelODBCClient::BookmarkValid(const TBookmark& bookmark) {
    // False when the cursor is closed, the bookmark is shorter than 4 bytes, the ID is kNoRecordID
    // or beyond the last ID issued, or the record is missing or hidden.
    if (!CursorOpen || bookmark.size() < 4) return false;
    std::int32_t id;
    std::memcpy(&id, bookmark.data(), 4);
    if (id == kNoRecordID || id > store_.LastRecordID()) return false;
    TMemoryRecord* rec = FindRecordID(id);
    return rec && IsRecordVisible(rec);
}

int TQelODBCClient::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
    auto idOf = [](const TBookmark& bm) {
        std::int32_t id = kNoRecordID;
        if (bm.size() >= 4) std::memcpy(&id, bm.data(), 4);
        return id;
    };
    std::int32_t ia = idOf(a), ib = idOf(b);
    // Bookmarks without a record sort before all others. Example: an empty a against ID 7 gives
    // -1. Otherwise equal IDs give 0 and different IDs compare by list position.
    if (ia == kNoRecordID && ib == kNoRecordID) return 0;
    if (ib == kNoRecordID) return 1;
    if (ia == kNoRecordID) return -1;
    if (ia == ib) return 0;
    int pa = FindRecordID_(ia), pb = FindRecordID_(ib);
    return pa < pb ? -1 : (pa > pb ? 1 : 0);
}

int TQelODBCClient::GetRecNo() {
    CheckActive();
    UpdateCursorPos();
    // Before the first record, RecNo reads 1 when there are records and 0 when there are none.
    if (RecordPos == -1) return RealRecordCount() > 0 ? 1 : 0;
    return RecordPos + 1;
}

void TQelODBCClient::SetRecNoImpl(int value) {
    // Values outside 1..RealRecordCount are ignored without an error.
    if (value < 1 || value > RealRecordCount()) return;
    CheckBrowseMode();
    if (BeforeScroll) BeforeScroll(*this);
    RecordPos = value - 1;
    CursorMoved();
    DoAfterScroll();
}

int TQelODBCClient::GetRecordCount() {
    CheckActive();
    // In insert state, the record being inserted is counted before it is posted.
    return RealRecordCount() + (State() == dsInsert ? 1 : 0);
}

}  // namespace kubrix
