// Variant access to the records of the in-memory dataset: decoding and encoding the
// stored value forms of every field type.
#include <cstring>

#include "dataset/ODBCFields.h"
#include "dataset/QelODBCClient.h"
#include "dataset/RecordRewrite.h"
#include "support/Errors.h"
#include "support/Text.h"

namespace kubrix {

// Resolves the record index through GetMemoryRecord, then reads through the record overload, which
// calls LoadRecord first.
void TQelODBCClient::GetFieldValueFromBuffer(const TField* field, int index, Variant& value, const std::string& version) {
    GetFieldValueFromBuffer(field, GetMemoryRecord(index), value, version);
}

void TQelODBCClient::GetFieldValueFromBuffer(const TField* field, TMemoryRecord* record, Variant& value,
                                             const std::string& version) {
    LoadRecord(record);
    InternalGetFieldValueFromBuffer(field, record, value, version);
}

// Starts from Null, so every early return yields Null. A version of "new" reads the current Data
// and Blobs; any other text reads the before-image when the record has one, and the current values
// otherwise.
void TQelODBCClient::InternalGetFieldValueFromBuffer(const TField* field, TMemoryRecord* record, Variant& value,
                                                     const std::string& version) {
    value = Variant::Null();
    const TFieldKind kind = field->FieldKind();
    if (kind == fkInternalCalc || !IsSupportedType(field->DataType())) return;
    // A lookup reads this record's current key value, locates it in the lookup dataset and reads
    // the result field from that dataset's active buffer. A missing key field, a lookup dataset
    // that is not a TQelODBCClient or is inactive, or a failed Locate leaves Null.
    if (kind == fkLookup) {
        TField* keyField = FindField(field->KeyFields);
        auto* lookup = dynamic_cast<TQelODBCClient*>(field->LookupDataSet);
        if (!keyField || !lookup || !lookup->Active()) return;
        Variant key;
        GetFieldValueFromBuffer(keyField, record, key, "new");
        if (lookup->Locate(field->LookupKeyFields, key, {}))
            lookup->GetFieldValueFromBuffer(lookup->FieldByName(field->LookupResultField), lookup->ActiveBuffer(), value);
        return;
    }
    // Any kind other than data, lookup or internal calculated raises, with the field name appended
    // to the message.
    if (kind != fkData) throw Exception("Необрабатываемый вид поля." + field->FieldName());
    const bool current = version == "new";
    const TFieldType type = field->DataType();
    // An empty blob text reads as Null, like a missing slot or blob array; ftMemo comes back as
    // ANSI text, other blob types as bytes.
    if (IsBlobType(type)) {
        int slot = store_.BlobSlotOf(field);
        const std::string* blobs = !current && record->OldBlobs() ? record->OldBlobs() : record->Blobs;
        if (slot < 0 || !blobs || blobs[slot].empty()) return;
        const std::string& b = blobs[slot];
        value = type == ftMemo ? Variant::FromAnsi(b) : Variant::FromBytes(b.data(), b.size());
        return;
    }
    const std::uint8_t* area = !current && record->OldData() ? record->OldData() : record->Data;
    // FindFieldData gives nullptr for a missing area or an unstored field, which leaves Null.
    const std::uint8_t* p = TRecordStore::FindFieldData(const_cast<std::uint8_t*>(area), field);
    if (p) store_.Decode(field, p, value);
}

// Reads a record buffer with no lookup handling, so a lookup field raises here; a non-empty blob
// value comes back as ANSI text.
void TQelODBCClient::GetFieldValueFromBuffer(const TField* field, TRecordBuffer buffer, Variant& value) {
    value = Variant::Null();
    if (field->FieldKind() == fkInternalCalc || !IsSupportedType(field->DataType())) return;
    if (field->FieldKind() != fkData) throw Exception("Необрабатываемый вид поля." + field->FieldName());
    if (IsBlobType(field->DataType())) {
        int slot = store_.BlobSlotOf(field);
        if (slot < 0) return;
        const std::string* b = BlobAt(buffer, slot);
        if (!b->empty()) value = Variant::FromAnsi(*b);
        return;
    }
    const std::uint8_t* p = TRecordStore::FindFieldData(buffer, field);
    if (p) store_.Decode(field, p, value);
}

// While the dataset edits, inserts or sets a key, the value also goes into the active record
// buffer, so the buffer shows it too.
void TQelODBCClient::SetFieldValueInBuffer(const TField* field, int index, const Variant& value) {
    SetFieldValueInBuffer(field, GetMemoryRecord(index), value);
    TDataSetState s = State();
    TRecordBuffer rb;
    if ((s == dsEdit || s == dsInsert || s == dsSetKey) && GetActiveRecBuf(rb)) SetFieldValueInBuffer(field, rb, value);
}

// Touch comes first, so the generation moves even when the write returns early or raises.
void TQelODBCClient::SetFieldValueInBuffer(const TField* field, TMemoryRecord* record, const Variant& value) {
    if (field->FieldKind() == fkInternalCalc) return;
    store_.Touch();
    if (IsBlobType(field->DataType())) {
        int slot = store_.BlobSlotOf(field);
        if (slot < 0 || !record->Blobs) return;
        OrderMayBreak(record, nullptr, field);
        store_.WriteBlob(field, record->Blobs[slot], value);
        return;
    }
    std::uint8_t* p = TRecordStore::FindFieldData(record->Data, field);
    if (!p) return;
    // The key indexes holding the record let go of it under the old value and take it back
    // under the new one; a unique one refuses a duplicate before anything is written.
    TRecordRewrite rewrite(*this, record, field);
    // A unique key index is checked against a scratch copy of the area with the new value encoded,
    // so a duplicate raises before the record changes; ftVariant fields skip this trial.
    if (rewrite.Unique() && field->DataType() != ftVariant) {
        std::vector<std::uint8_t> area(record->Data, record->Data + store_.RecordSize());
        store_.Encode(field, area.data() + (p - record->Data), value);
        rewrite.CheckUnique(area.data());
    }
    OrderMayBreak(record, nullptr, field);
    store_.Encode(field, p, value);
}

void TQelODBCClient::SetFieldValueInBuffer(const TField* field, TRecordBuffer buffer, const Variant& value) {
    if (field->FieldKind() == fkInternalCalc) return;
    if (IsBlobType(field->DataType())) {
        int slot = store_.BlobSlotOf(field);
        if (slot >= 0) store_.WriteBlob(field, *BlobAt(buffer, slot), value);
        return;
    }
    if (std::uint8_t* p = TRecordStore::FindFieldData(buffer, field)) store_.Encode(field, p, value);
}

// Raises without an active record buffer. The before-image is taken before the write, then the
// changed flag at ChangedOfs plus the field's index is set. deFieldChange fires except in the
// calculation, filter and new-value states.
void TQelODBCClient::SetFieldValueToActiveBuffer(TField* field, const Variant& value) {
    TRecordBuffer rb;
    if (!GetActiveRecBuf(rb)) DatabaseError("Dataset not in edit or insert mode");
    TakeBeforeImage(rb);
    SetFieldValueInBuffer(field, rb, value);
    if (field->Index() >= 0) rb[ChangedOfs + field->Index()] = 1;
    TDataSetState s = State();
    if (s != dsCalcFields && s != dsFilter && s != dsNewValue)
        DataEvent(TDataEvent::deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

}  // namespace kubrix
