// Record buffers of the in-memory dataset: copying between records and buffers, the raw
// field-data contract of the field objects, and the before-image of an edit.
#include <algorithm>
#include <cstring>

#include "dataset/ODBCFields.h"
#include "dataset/QelODBCClient.h"
#include "dataset/RecordRewrite.h"
#include "support/Errors.h"
#include "support/Text.h"

namespace kubrix {

namespace {

// States in which SetFieldData accepts any write. Data fields are still refused in dsCalcFields
// and dsFilter, so those two states take only calculated values.
bool StateAllowsWrite(TDataSetState s) {
    return s == dsEdit || s == dsInsert || s == dsSetKey || s == dsCalcFields || s == dsFilter || s == dsNewValue ||
           s == dsInternalCalc;
}

// Writes made in the calculated, filter and new-value states raise no deFieldChange event; writes
// in every other writable state do.
bool StateSendsChange(TDataSetState s) { return s != dsCalcFields && s != dsFilter && s != dsNewValue; }

}  // namespace

// The half must be a pointer registered by AllocRecordBuffer, which is either the buffer start or
// the start of its old-image half. The slot must lie in 0..BlobCount()-1; anything else raises a
// database error.
std::string* TQelODBCClient::BlobAt(TRecordBuffer half, int slot) const {
    auto it = bufferBlobs_.find(half);
    if (it == bufferBlobs_.end() || slot < 0 || slot >= store_.BlobCount()) DatabaseError("No blob value in this buffer");
    return &it->second[static_cast<std::size_t>(slot)];
}

TRecordBuffer TQelODBCClient::AllocRecordBuffer() {
    // The buffer is two halves of RecBufSize bytes split by one flag byte. The current record sits
    // at 0, the byte at RecBufSize marks a held before-image, and the before-image starts at
    // RecBufSize+1. With RecBufSize 40 that is 81 bytes, and the old half starts at 41. The ()
    // zero-fills the buffer, so the flag starts clear.
    const std::size_t size = 2 * static_cast<std::size_t>(RecBufSize) + 1;
    std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[size]());
    // The blob values of each half live beside the buffer, owned by the dataset.
    for (int half = 0; half < 2; ++half)
        bufferBlobs_[buf.get() + half * (RecBufSize + 1)] =
            std::make_unique<std::string[]>(static_cast<std::size_t>(std::max(store_.BlobCount(), 0)));
    // An index of -1 marks the buffer as tied to no list entry, and GetActiveRecordIndex reads
    // that back as no record.
    std::int32_t none = -1;
    std::memcpy(buf.get() + RecIndexOfs, &none, 4);
    return buf.release();
}

void TQelODBCClient::FreeRecordBuffer(TRecordBuffer& buffer) {
    if (!buffer) return;
    // Ownership is taken first, so the memory is freed on exit even if releasing slots throws. The
    // caller's pointer is nulled, so freeing it again returns at once.
    std::unique_ptr<std::uint8_t[]> owned(buffer);
    buffer = nullptr;
    for (int half = 0; half < 2; ++half) {
        TRecordBuffer h = owned.get() + half * (RecBufSize + 1);
        // Each half holds its own variant slots and blob entry, keyed by that half's address.
        store_.ReleaseVariantSlots(h);
        bufferBlobs_.erase(h);
    }
}

void TQelODBCClient::InternalInitRecord(TRecordBuffer buffer) {
    // Clearing the flag byte drops any before-image, so the next edit takes a fresh one.
    buffer[RecBufSize] = 0;
    store_.ReleaseVariantSlots(buffer);
    // Only the bytes before BlobOfs are zeroed. The blob strings live outside the buffer and are
    // emptied one by one below.
    std::memset(buffer, 0, static_cast<std::size_t>(BlobOfs));
    for (int i = 0; i < store_.BlobCount(); ++i) BlobAt(buffer, i)->clear();
    std::int32_t none = -1;
    std::memcpy(buffer + RecIndexOfs, &none, 4);
}

void TQelODBCClient::InitRecord(TRecordBuffer buffer) {
    TDataSet::InitRecord(buffer);
    // These mark the buffer as a new row: no record id, then the bfInserted flag in the byte after
    // the 4-byte id.
    std::int32_t id = kNoRecordID;
    std::memcpy(buffer + BookmarkOfs, &id, 4);
    buffer[BookmarkOfs + 4] = bfInserted;
}

void TQelODBCClient::ClearCalcFields(TRecordBuffer buffer) {
    // Calculated values sit just past the RecordSize() bytes of stored data, each as a presence
    // byte followed by the value.
    std::memset(buffer + store_.RecordSize(), 0, static_cast<std::size_t>(CalcFieldsSize()));
}

TGetResult TQelODBCClient::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
    // RecordPos runs from -1, before the first record, to count, past the last. Records that
    // IsRecordVisible rejects are stepped over.
    const int count = RealRecordCount();
    int pos = RecordPos;
    switch (mode) {
    case TGetMode::gmNext:
        if (pos >= count - 1) return TGetResult::grEOF;
        // A position below -1 is raised to -1, so the first step lands on 0.
        if (pos < -1) pos = -1;
        do ++pos;
        while (pos < count && !IsRecordVisible(store_.List()[static_cast<std::size_t>(pos)]));
        if (pos >= count) {
            // Stopping at count lets a later gmPrior start its search from the last record.
            RecordPos = count;
            return TGetResult::grEOF;
        }
        break;
    case TGetMode::gmPrior:
        // For example, pos 7 with count 5 becomes 5, and the first step lands on 4.
        if (pos > count) pos = count;
        if (pos > 0) {
            do --pos;
            while (pos >= 0 && !IsRecordVisible(store_.List()[static_cast<std::size_t>(pos)]));
        } else {
            pos = -1;
        }
        if (pos < 0) {
            RecordPos = -1;
            return TGetResult::grBOF;
        }
        break;
    case TGetMode::gmCurrent:
        if (pos < 0 || pos >= count || !IsRecordVisible(store_.List()[static_cast<std::size_t>(pos)])) {
            // gmCurrent never moves the position. A missing or hidden record raises an error only
            // when doCheck is set; otherwise it returns grError.
            if (doCheck) DatabaseError("No data found");
            return TGetResult::grError;
        }
        break;
    }
    RecordPos = pos;
    RecordToBuffer(store_.List()[static_cast<std::size_t>(pos)], buffer, pos);
    return TGetResult::grOK;
}

void TQelODBCClient::RecordToBuffer(TMemoryRecord* record, TRecordBuffer buffer) {
    // This overload stores the record's own index in the buffer.
    RecordToBuffer(record, buffer, record->GetIndex());
}

void TQelODBCClient::RecordToBuffer(TMemoryRecord* record, TRecordBuffer buffer, int index) {
    LoadRecord(record);
    store_.CopyDataArea(buffer, record->Data);
    TRecordBuffer old = buffer + RecBufSize + 1;
    // A record holding an old image gets it copied into the old half with the flag set, so the
    // before-image survives into the buffer.
    if (record->OldData()) {
        buffer[RecBufSize] = 1;
        store_.CopyDataArea(old, record->OldData());
        for (int i = 0; i < store_.BlobCount(); ++i)
            *BlobAt(old, i) = record->OldBlobs() ? record->OldBlobs()[i] : std::string();
    } else {
        buffer[RecBufSize] = 0;
    }
    std::memcpy(buffer + BookmarkOfs, &record->RecordID, 4);
    buffer[BookmarkOfs + 4] = bfCurrent;
    for (int i = 0; i < store_.BlobCount(); ++i) *BlobAt(buffer, i) = record->Blobs ? record->Blobs[i] : std::string();
    // Changed flags are one byte per field index at ChangedOfs. They are kept only when the
    // dataset is writable, and zeroed when the record has none.
    if (!readOnly_ && FieldCount() > 0) {
        if (record->FieldChanged())
            std::memcpy(buffer + ChangedOfs, record->FieldChanged(), static_cast<std::size_t>(FieldCount()));
        else
            std::memset(buffer + ChangedOfs, 0, static_cast<std::size_t>(FieldCount()));
    }
    std::memcpy(buffer + RecIndexOfs, &index, 4);
    // Calculated fields are filled last, after the stored values are in place.
    GetCalcFields(buffer);
}

void TQelODBCClient::AssignMemoryRecord(TMemoryRecord* record, TRecordBuffer buffer) {
    store_.Touch();
    // OrderMayBreak runs while the record still holds its current data, before the buffer is
    // copied over it.
    OrderMayBreak(record, buffer, nullptr);
    record->EnsureData(store_.RecordSize());
    store_.CopyDataArea(record->Data, buffer);
    TRecordBuffer old = buffer + RecBufSize + 1;
    // The flag byte decides the record's before-image: when set the old half is copied in, and
    // when clear the record's old image is freed.
    if (buffer[RecBufSize]) {
        record->AllocOldImage();
        store_.CopyDataArea(record->OldData(), old);
        for (int i = 0; i < store_.BlobCount(); ++i) record->OldBlobs()[i] = *BlobAt(old, i);
    } else {
        record->FreeOldImage();
    }
    if (store_.BlobCount() > 0) {
        record->EnsureBlobs(static_cast<std::size_t>(store_.BlobCount()));
        for (int i = 0; i < store_.BlobCount(); ++i) record->Blobs[i] = *BlobAt(buffer, i);
    }
    const auto n = static_cast<std::size_t>(FieldCount());
    const std::uint8_t* changed = buffer + ChangedOfs;
    // The flags are copied only if the record already has a changed array or some flag is set.
    if (record->FieldChanged() || std::any_of(changed, changed + n, [](std::uint8_t b) { return b != 0; }))
        std::memcpy(record->MutableFieldChanged(), changed, n);
}

void TQelODBCClient::SetMemoryRecordData(TRecordBuffer buffer, int index) {
    if (State() == dsFilter) DatabaseError("Dataset not in edit or insert mode");
    TMemoryRecord* record = GetMemoryRecord(index);
    TRecordRewrite rewrite(*this, record, nullptr);
    // The uniqueness check runs on the buffer before the record is overwritten.
    rewrite.CheckUnique(buffer);
    AssignMemoryRecord(record, buffer);
}

bool TQelODBCClient::GetActiveRecBuf(TRecordBuffer& buffer) const {
    buffer = nullptr;
    // This picks the buffer that field reads and writes use in the current state. An empty dataset
    // in browse state, or any other state, yields null and false.
    switch (State()) {
    case dsBrowse:
        if (!IsEmpty()) buffer = ActiveBuffer();
        break;
    case dsEdit:
    case dsInsert: buffer = ActiveBuffer(); break;
    case dsCalcFields: buffer = CalcBuffer(); break;
    case dsFilter: buffer = TempBuffer(); break;
    default: break;
    }
    return buffer != nullptr;
}

int TQelODBCClient::GetActiveRecordIndex() const {
    TRecordBuffer rb;
    if (!GetActiveRecBuf(rb)) return -1;
    std::int32_t index;
    // memcpy reads the 4-byte index without assuming alignment.
    std::memcpy(&index, rb + RecIndexOfs, 4);
    return index;
}

void TQelODBCClient::SetActiveRecordIndex(int index) {
    TRecordBuffer rb;
    if (GetActiveRecBuf(rb)) std::memcpy(rb + RecIndexOfs, &index, 4);
}

bool TQelODBCClient::GetCurrentRecord(TRecordBuffer buffer) {
    // Only a buffer at a stored record (bfCurrent) qualifies; an inserted or empty one gives
    // false.
    if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
    UpdateCursorPos();
    int index = GetActiveRecordIndex();
    if (index < 0 || index >= RealRecordCount()) return false;
    RecordToBuffer(store_.List()[static_cast<std::size_t>(index)], buffer, index);
    return true;
}

// ---------------------------------------------------------------- raw field data

bool TQelODBCClient::GetFieldData(TField* field, void* buffer) {
    TRecordBuffer rb;
    if (!GetActiveRecBuf(rb)) return false;
    if (field->FieldKind() != fkData) {
        TDataSetState s = State();
        // The spare buffer of the filter state holds a record with its calculated values too.
        if (s != dsBrowse && s != dsEdit && s != dsInsert && s != dsCalcFields && s != dsFilter) return false;
        // For example, with RecordSize 100 and Offset 8, the presence byte is at 108 and the value
        // starts at 109.
        const std::uint8_t* slot = rb + store_.RecordSize() + field->Offset();
        bool present = slot[0] != 0;
        if (present && buffer) std::memcpy(buffer, slot + 1, static_cast<std::size_t>(field->GetDataSize()));
        return present;
    }
    const TFieldType type = field->DataType();
    if (IsBlobType(type)) {
        int slot = store_.BlobSlotOf(field);
        if (slot < 0) return false;
        const std::string* blob = BlobAt(rb, slot);
        // An empty blob string reads as a null field.
        if (blob->empty()) return false;
        // The field objects see the plain value; a DoZip field's is decompressed here.
        if (buffer) GetBlobData(field, rb, *static_cast<std::string*>(buffer));
        return true;
    }
    const std::uint8_t* p = TRecordStore::FindFieldData(rb, field);
    if (!p) return false;
    const int size = field->GetDataSize();
    // A negative data size is passed to ReadNative as 0.
    return field->Codec().ReadNative(p, buffer, size > 0 ? static_cast<std::size_t>(size) : 0);
}

bool TQelODBCClient::GetFieldData(TField* field, void* buffer, bool) { return GetFieldData(field, buffer); }

void TQelODBCClient::TakeBeforeImage(TRecordBuffer rb) {
    // The before-image is taken once per edit, only in dsEdit and only while the flag is clear, so
    // later writes keep the first snapshot. Inserts never get one.
    if (State() != dsEdit || rb[RecBufSize] != 0) return;
    TRecordBuffer old = rb + RecBufSize + 1;
    int index = GetActiveRecordIndex();
    // Old blob values come from the stored list record at the active index, or are emptied when
    // that index is outside the list.
    TMemoryRecord* rec = index >= 0 && index < RealRecordCount() ? store_.List()[static_cast<std::size_t>(index)] : nullptr;
    for (int i = 0; i < store_.BlobCount(); ++i) *BlobAt(old, i) = rec && rec->Blobs ? rec->Blobs[i] : std::string();
    store_.CopyDataArea(old, rb);
    rb[RecBufSize] = 1;
}

void TQelODBCClient::SetFieldData(TField* field, const void* buffer) {
    const TDataSetState state = State();
    TRecordBuffer rb;
    if (!StateAllowsWrite(state) || !GetActiveRecBuf(rb)) DatabaseError("Dataset not in edit or insert mode");
    if (field->FieldKind() != fkData) {
        TakeBeforeImage(rb);
        std::uint8_t* slot = rb + store_.RecordSize() + field->Offset();
        const auto size = static_cast<std::size_t>(field->GetDataSize());
        // A null buffer marks the value absent and zeroes its bytes.
        slot[0] = buffer ? 1 : 0;
        if (buffer)
            std::memcpy(slot + 1, buffer, size);
        else
            std::memset(slot + 1, 0, size);
    } else {
        if (state == dsCalcFields || state == dsFilter) DatabaseError("Dataset not in edit or insert mode");
        // dsSetKey may write read-only fields.
        if (field->ReadOnly() && state != dsSetKey) DatabaseErrorFmt("Field '%s' cannot be modified", field->DisplayName());
        field->Validate(buffer);
        const TFieldType type = field->DataType();
        std::uint8_t* p = IsBlobType(type) ? nullptr : TRecordStore::FindFieldData(rb, field);
        int blobSlot = IsBlobType(type) ? store_.BlobSlotOf(field) : -1;
        // Returning here skips the before-image, the changed flag and the event.
        if (!p && blobSlot < 0) return;  // the field has no storage here
        TakeBeforeImage(rb);
        // The changed flag is set by field index; internal-calc fields and fields with a negative
        // index are skipped.
        if (field->FieldKind() != fkInternalCalc && field->Index() >= 0) rb[ChangedOfs + field->Index()] = 1;
        if (blobSlot >= 0) {
            std::string& blob = *BlobAt(rb, blobSlot);
            blob = buffer ? *static_cast<const std::string*>(buffer) : std::string();
            // Zip fields are stored packed, and GetFieldData unpacks them through GetBlobData. An
            // empty value is not packed, so it still reads as null.
            if (!blob.empty() && IsZipField(field)) blob = PackBlob(blob);
        } else {
            const int size = field->GetDataSize();
            field->Codec().WriteNative(p, buffer, size > 0 ? static_cast<std::size_t>(size) : 0);
        }
    }
    // The field pointer travels as the event's integer argument.
    if (StateSendsChange(state)) DataEvent(TDataEvent::deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

void TQelODBCClient::SetFieldData(TField* field, const void* buffer, bool) {
    // The codec keeps Size whole characters of a caller's text that is longer than the field.
    SetFieldData(field, buffer);
}

Variant TQelODBCClient::GetStateFieldValue(TDataSetState state, TField* field) {
    Variant v = Variant::Null();
    if (state == dsNewValue) {
        TDataSetState s = State();
        // In editing states the new value comes from the active buffer. Otherwise it is read from
        // the record at the active index.
        if (s == dsEdit || s == dsInsert || s == dsSetKey) {
            GetFieldValueFromBuffer(field, ActiveBuffer(), v);
        } else {
            int index = GetActiveRecordIndex();
            if (index >= 0) GetFieldValueFromBuffer(field, index, v, "new");
        }
        return v;
    }
    if (state == dsOldValue) {
        // An insert has no old value, so Null is returned.
        if (State() == dsInsert) return v;
        int index = GetActiveRecordIndex();
        if (index >= 0) GetFieldValueFromBuffer(field, index, v, "old");
        return v;
    }
    // Every other state is handled by the base class.
    return TDataSet::GetStateFieldValue(state, field);
}

}  // namespace kubrix
