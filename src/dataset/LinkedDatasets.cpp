// Datasets that depend on another one: a view (DataFrom) shows the source's records, sharing
// their data areas and blob values, and follows the source's appends, removals, edits and
// closing; a detail (MasterData) takes its select parameters from the master's current record
// and is opened again when the master moves to a record with other values.
#include <algorithm>
#include <exception>

#include "dataset/ClientIndex.h"
#include "dataset/ODBCClientTree2.h"
#include "dataset/ODBCFields.h"
#include "dataset/QelODBCClient.h"
#include "odbc/ODBCQuery.h"
#include "support/CursorStack.h"
#include "support/Errors.h"
#include "support/ScopeGuard.h"
#include "support/Text.h"
#include "support/VariantOps.h"

namespace kubrix {
namespace {

// The message raised by TakeMasterParams when the master is in insert state; kMsgNoRecord is
// raised by SourceRemoving when an active view holds no record that shares the removed source
// record.
constexpr const char* kMsgMasterInserting = "Ошибка инициализации параметров данных";
constexpr const char* kMsgNoRecord = "Не найдена запись";

// Removes every occurrence of value, so a pointer registered twice is dropped entirely; when value
// is absent the list is left unchanged.
template <class T>
void EraseValue(std::vector<T*>& list, const T* value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

}  // namespace

// ---------------------------------------------------------------- links

void TQelODBCClient::SetDataFrom(TQelODBCClient* source) {
    // Setting the current source again returns before CheckInactive, so this is allowed even while
    // open; any real change needs an inactive dataset.
    if (source == dataFrom_) return;
    if (source == this) DatabaseError("A dataset cannot show its own records");
    CheckInactive();
    // The old source forgets this view first, so its notifications never reach a view that now
    // reads another dataset.
    if (dataFrom_) {
        EraseValue(dataFrom_->DataClients, this);
        RemoveFreeNotification(dataFrom_);
    }
    dataFrom_ = source;
    if (source) {
        // The view reads the source's data areas: its definitions are the source's.
        DestroyFields();
        FieldDefs().Clear();
        auto& defs = source->FieldDefs();
        for (int i = 0; i < defs.Count(); ++i) {
            const TFieldDef* d = defs.Items(i);
            TFieldDef* copy = FieldDefs().Add(d->Name, d->DataType, d->Size, d->Required);
            copy->Precision = d->Precision;
        }
        UpdateFieldDefList();
        // Registering here is what lets the source's SourceInserted, SourceEditing,
        // SourceRemoving, ResyncClients and CloseClients reach this view.
        source->DataClients.push_back(this);
        FreeNotification(source);
    }
    // With a source, new records get no data area of their own, since they will share the
    // source's; clearing the source makes records allocate again.
    store_.SetAllocRecordData(source == nullptr);
}

void TQelODBCClient::SetMasterData(TQelODBCClient* master) {
    if (master == masterData_) return;
    if (master == this) DatabaseError("A dataset cannot be its own master");
    if (masterData_) {
        EraseValue(masterData_->Details, this);
        RemoveFreeNotification(masterData_);
    }
    masterData_ = master;
    if (master) {
        // Details is kept free of duplicates so RefreshDetails reopens each detail at most once
        // per scroll.
        if (std::find(master->Details.begin(), master->Details.end(), this) == master->Details.end())
            master->Details.push_back(this);
        FreeNotification(master);
    }
}

void TQelODBCClient::DetachLinks() {
    // Views close: their records point at this dataset's data. A view whose close handler fails
    // is let go all the same, and so are the others; the first failure is reported at the end.
    std::exception_ptr failed;
    // The loop runs over a copy, so it is unaffected if a Close changes DataClients.
    for (TQelODBCClient* client : std::vector<TQelODBCClient*>(DataClients)) {
        try {
            client->Close();
        } catch (...) {
            if (!failed) failed = std::current_exception();
        }
        // A view whose BeforeClose refused is still open on records about to be freed: it
        // closes all the same, without asking again.
        if (client->Active()) {
            // The handler is moved out and put back after the forced Close, so that Close runs
            // without it and the view still has its handler later.
            TDataSetNotifyEvent refused = std::move(client->BeforeClose);
            client->BeforeClose = nullptr;
            try {
                client->Close();
            } catch (...) {
                if (!failed) failed = std::current_exception();
            }
            client->BeforeClose = std::move(refused);
        }
        // Each view is left standalone: no source, allocating its own record data again, and no
        // longer notified about this dataset.
        client->dataFrom_ = nullptr;
        client->store_.SetAllocRecordData(true);
        client->RemoveFreeNotification(this);
    }
    DataClients.clear();
    // Details are only unlinked, not closed; they keep whatever records they already have.
    for (TQelODBCClient* detail : Details) {
        detail->masterData_ = nullptr;
        detail->RemoveFreeNotification(this);
    }
    Details.clear();
    // Undoes this dataset's own links to its master, nested parent and source.
    SetMasterData(nullptr);
    SetNestedParent(nullptr);
    if (dataFrom_) {
        EraseValue(dataFrom_->DataClients, this);
        RemoveFreeNotification(dataFrom_);
        dataFrom_ = nullptr;
    }
    // The first failure is rethrown only after every link is undone, so a failing close never
    // leaves a view or detail pointing at this dataset.
    if (failed) std::rethrow_exception(failed);
}

// ---------------------------------------------------------------- master and detail

void TQelODBCClient::SetNestedParent(TQelODBCClient* parent) {
    if (parent == nestedParent_) return;
    if (parent == this) DatabaseError("A dataset cannot be nested in itself");
    if (nestedParent_) RemoveFreeNotification(nestedParent_);
    nestedParent_ = parent;
    if (parent) FreeNotification(parent);
}

// Requires nestedParent_ to be set; an inactive parent leaves the parameters unchanged.
void TQelODBCClient::TakeNestedParams() {
    TQelODBCClient& parent = *nestedParent_;
    if (!parent.Active()) return;
    TQelODBCParams& params = SQL_Select_Params();
    for (int i = 0; i < params.Count(); ++i) {
        const std::string& name = params[i].GetName();
        // A parameter named with the prefix OLD_ in any case, followed by at least one character,
        // reads the old value of the rest: for "OLD_ID" it is field ID's dsOldValue, and for "ID"
        // it is ID's current value.
        const bool old = name.size() > 4 && CompareTextIgnoreCase(name.substr(0, 4), "OLD_") == 0;
        TField* field = parent.FindField(old ? name.substr(4) : name);
        // A parameter with no matching parent field keeps its previous value.
        if (!field) continue;
        params[i].Value = old ? parent.GetStateFieldValue(dsOldValue, field) : field->AsVariant();
    }
}

// Nested parameters are taken first, so a master field with the same name overrides them. It
// returns false when there is a master but it is inactive or empty; masterEmpty_ then marks the
// detail so RefreshDetails reopens it once the master has records.
bool TQelODBCClient::TakeMasterParams() {
    masterEmpty_ = false;
    if (nestedParent_) TakeNestedParams();
    if (!masterData_) return true;
    if (masterData_->State() == dsInsert) throw Exception(kMsgMasterInserting);
    if (!masterData_->Active() || masterData_->IsEmpty()) {
        masterEmpty_ = true;
        return false;
    }
    TQelODBCParams& params = SQL_Select_Params();
    for (int i = 0; i < params.Count(); ++i)
        if (TField* field = masterData_->FindField(params[i].GetName())) params[i].Value = field->AsVariant();
    return true;
}

// Called on the master for one of its details. Only parameters that name a master field count. An
// inactive or empty master is treated as Null. Null against non-null means changed, and two nulls
// mean unchanged; otherwise VarCompare decides. Example: param ID=5 and the master moves to ID 7
// gives true; an empty master with a null param gives false.
bool TQelODBCClient::MasterParamsChanged(TQelODBCClient* detail) {
    TQelODBCParams& params = detail->SQL_Select_Params();
    const bool empty = !Active() || IsEmpty();
    for (int i = 0; i < params.Count(); ++i) {
        TField* field = FindField(params[i].GetName());
        if (!field) continue;
        const Variant current = empty ? Variant::Null() : field->AsVariant();
        if (current.IsEmptyOrNull() != params[i].Value.IsEmptyOrNull()) return true;
        if (!current.IsEmptyOrNull() && VarCompare(current, params[i].Value) != 0) return true;
    }
    return false;
}

void TQelODBCClient::RefreshDetails() {
    for (TQelODBCClient* detail : std::vector<TQelODBCClient*>(Details)) {
        // Only details that are open, or that were left closed because the master was empty, and
        // whose parameters differ are reopened; a detail closed for any other reason stays closed.
        if (!(detail->Active() || detail->masterEmpty_) || !MasterParamsChanged(detail)) continue;
        detail->DisableControls();
        // Controls are re-enabled even when Close or Open throws.
        ScopeExit enable([detail] { detail->EnableControls(); });
        detail->Close();
        detail->Open();
    }
}

void TQelODBCClient::DoAfterScroll() {
    RecordPos = GetActiveRecordIndex();
    // Details are not reopened while a record is being inserted; TakeMasterParams raises
    // kMsgMasterInserting for a master in that state.
    if (State() != dsInsert) RefreshDetails();
    TDataSet::DoAfterScroll();
}

// ---------------------------------------------------------------- views

void TQelODBCClient::AdoptSourceLayout() {
    TQelODBCClient& source = *dataFrom_;
    // The source is opened first so its field offsets and slot lengths exist to be copied.
    if (!source.Active()) source.Open();
    // Every stored field reads the source field of its name at the source's offset.
    for (TField* f : Fields()) {
        IODBCField* odbc = AsODBCField(f);
        // Only stored data fields with an ODBC interface are remapped; other fields keep their own
        // layout.
        if (f->FieldKind() != fkData || !odbc || !IsStoredType(f->DataType())) continue;
        TField* sf = source.FindField(f->FieldName());
        IODBCField* sodbc = AsODBCField(sf);
        // A field whose source counterpart has another type is reported with the same "not found"
        // error.
        if (!sf || !sodbc || sf->DataType() != f->DataType())
            DatabaseErrorFmt("Field '%s' not found", f->DisplayName());
        // Taking the source's offset and slot length makes the view read the shared data area
        // exactly as the source does.
        odbc->SetDataOfs(sodbc->GetDataOfs());
        f->SetSlotLength(sf->SlotLength());
    }
    // The blob list follows the source's blob order, so the view's blob i is the source's blob i
    // in the shared Blobs array.
    std::vector<TField*> blobs;
    for (TField* sf : source.store_.BlobFields()) {
        TField* f = FindField(sf->FieldName());
        if (!f) DatabaseErrorFmt("Field '%s' not found", sf->DisplayName());
        blobs.push_back(f);
    }
    store_.AdoptLayout(source.store_, std::move(blobs));
    InitBufferPointers(false);
}

void TQelODBCClient::LoadFromSource() {
    BusyCursor busy;
    TQelODBCClient& source = *dataFrom_;
    // Capacity is raised to the source's record count up front, so adding the records does not
    // regrow the list.
    SetCapacity(std::max(Capacity(), source.RealRecordCount()));
    // With allocation off, AddRecord creates no data area that ShareData would immediately
    // release. The guard turns allocation back on even if adding fails.
    store_.SetAllocRecordData(false);
    ScopeExit allocAgain([this] { store_.SetAllocRecordData(true); });
    for (TMemoryRecord* src : source.store_.List()) {
        if (src->MainRecord()) continue;
        TMemoryRecord* r = AddRecord();
        r->ShareData(src->Data, src->Blobs);
        r->SetSourceRecord(src);
    }
    DataLoaded = true;
}

int TQelODBCClient::FindSourceRecord(const TMemoryRecord* source) const {
    for (std::size_t i = 0; i < store_.List().size(); ++i)
        if (store_.List()[i]->SourceRecord() == source) return static_cast<int>(i);
    return -1;
}

void TQelODBCClient::SourceInserted(TMemoryRecord* record, int index) {
    for (TQelODBCClient* client : DataClients) {
        if (!client->Active()) continue;
        // The source's index is clamped into the view: index 10 in a view of 4 records inserts at
        // 4, and a negative index inserts at 0.
        const int at = std::clamp(index, 0, client->RealRecordCount());
        client->store_.SetAllocRecordData(false);
        TMemoryRecord* r;
        {
            // Allocation is off only around InsertRecord; the inner block restores it before the
            // record is linked to the source's data.
            ScopeExit allocAgain([client] { client->store_.SetAllocRecordData(true); });
            r = client->InsertRecord(at);
        }
        r->ShareData(record->Data, record->Blobs);
        r->SetSourceRecord(record);
        // Key indexes, filter and tree learn of the record in that order. Resync runs only in
        // browse, so an edit in progress in the view is not disturbed.
        for (TQelODBCClientIndex* keyIndex : client->Indexes) keyIndex->Add(r);
        if (client->Filtered()) client->FilterPostedRecord(r->GetIndex());
        if (client->tree_) client->tree_->InsertRecord(r);
        if (client->State() == dsBrowse) client->Resync();
    }
}

// Called twice around each source change. With before true, the record leaves the view's key
// indexes while they still see the old value; with before false, it re-enters under the new value.
// Data is shared, so nothing is copied.
void TQelODBCClient::SourceEditing(TMemoryRecord* record, bool before) {
    for (TQelODBCClient* client : DataClients) {
        if (!client->Active()) continue;
        const int index = client->FindSourceRecord(record);
        if (index < 0) continue;
        TMemoryRecord* r = client->store_.List()[static_cast<std::size_t>(index)];
        // The view's key indexes hold the record under the value about to change.
        if (before) {
            for (TQelODBCClientIndex* keyIndex : client->Indexes) keyIndex->Delete(r);
            continue;
        }
        for (TQelODBCClientIndex* keyIndex : client->Indexes) keyIndex->Add(r);
        if (client->Filtered()) client->FilterPostedRecord(index);
        if (client->tree_) client->tree_->UpdateRecord(r);
        if (client->State() == dsBrowse) client->Resync();
    }
}

void TQelODBCClient::SourceRemoving(TMemoryRecord* record) {
    for (TQelODBCClient* client : DataClients) {
        if (!client->Active()) continue;
        const int index = client->FindSourceRecord(record);
        // Unlike editing, a missing record is an error here, and views later in the list are then
        // not visited.
        if (index < 0) throw Exception(kMsgNoRecord);
        TMemoryRecord* r = client->store_.List()[static_cast<std::size_t>(index)];
        // The tree drops the record before RemoveRecord, while the record still exists.
        if (client->tree_) client->tree_->DeleteRecord(r);
        client->RemoveRecord(r->GetIndex());
    }
}

void TQelODBCClient::ResyncClients() {
    for (TQelODBCClient* client : DataClients)
        if (client->Active() && client->State() == dsBrowse) {
            // RecordPos is bounded by the count: with RecordPos 9 after the view shrank to 7
            // records, it becomes 7.
            client->RecordPos = std::min(client->RecordPos, client->RealRecordCount());
            client->Resync();
        }
}

void TQelODBCClient::CloseClients() {
    // Iterates a copy, so it is unaffected if a Close changes DataClients.
    for (TQelODBCClient* client : std::vector<TQelODBCClient*>(DataClients)) client->Close();
}

}  // namespace kubrix
