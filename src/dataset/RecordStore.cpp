/*
 * Owns the records of an in-memory dataset and keeps the list shown to the dataset, setting the
 * full list aside while a subset is shown. owned_ holds every record until Free or Clear, records_
 * is the shown list, and unfiltered_, when present, is the full one. Add puts new records in
 * owned_ and unfiltered_ and leaves their place in the shown list to the caller. The layout part
 * gives each stored field definition one flag byte plus its encoded width, binds ODBC fields to
 * their offsets and Variant slots, and caps a record at 65535 bytes. The value part decodes,
 * encodes and copies data areas through the field codecs and keeps blobs in per-record string
 * arrays.
 */
#include "dataset/RecordStore.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_set>

#include "dataset/DataSet.h"
#include "dataset/ODBCFields.h"
#include "dataset/StoredValue.h"
#include "support/Errors.h"

namespace kubrix {

namespace {

// Byte arrays come back as they are. Any other array is read element by element, each converted to
// an integer that must lie in 0..255, so [1, 300] raises the overflow error at 300.
std::vector<std::uint8_t> ArrayBytes(const Variant& value) {
    if (value.IsByteArray()) return value.Bytes();
    TVarArrayInfo info = GetVarArray(value);  // raises for a value that holds no array
    std::vector<std::uint8_t> out;
    for (std::int32_t i = info.LowBound; i <= info.HighBound; ++i) {
        std::int32_t b = value.GetElement(i).ToInt32();
        if (b < 0 || b > 255)
            throw EVariantError("Overflow while converting variant of type (" + Variant::TypeName(value.Type()) +
                                ") into type (Byte)");
        out.push_back(static_cast<std::uint8_t>(b));
    }
    return out;
}

// A heap block of n bytes as the allocator lays it out: a header word, a 16-byte granule, a
// 32-byte least block.
std::uint64_t HeapBlock(std::uint64_t n) { return std::max<std::uint64_t>(32, (n + 8 + 15) & ~std::uint64_t{15}); }

// A capacity below sizeof(std::string) is counted as stored inside the string object, costing no
// heap. A larger one costs a block for the capacity plus its terminator: capacity 40 gives
// HeapBlock(41) = (41 + 23) & ~15 = 64.
std::uint64_t StringHeap(const std::string& s) {
    return s.capacity() >= sizeof(std::string) ? HeapBlock(s.capacity() + 1) : 0;
}

// Reports a layout above 65535 bytes, the most the 16-bit recordSize_ can hold; [[noreturn]] means
// DatabaseError does not come back here.
[[noreturn]] void RecordSizeError(std::int64_t size) {
    DatabaseError("Record size " + std::to_string(size) + " exceeds 65535 bytes");
}

}  // namespace

TRecordStore::TRecordStore(TDataSet& dataSet) : dataSet_(dataSet) {}

// The records go first: freeing one reads the layout (its Variant slots).
TRecordStore::~TRecordStore() { owned_.clear(); }

// ---------------------------------------------------------------- records

TMemoryRecord* TRecordStore::Add() {
    Arranged();  // appended after the ordered records, wherever it belongs
    // Room first, so that the pushes below cannot fail; grown by doubling, since a reserve of
    // one more would copy the whole list at every record.
    const auto roomForOneMore = [](auto& list) {
        if (list.size() == list.capacity()) list.reserve(std::max<std::size_t>(16, list.size() * 2));
    };
    if (unfiltered_) roomForOneMore(*unfiltered_);
    roomForOneMore(owned_);
    auto rec = std::make_unique<TMemoryRecord>(this, true);
    TMemoryRecord* r = rec.get();
    // The new record joins owned_ and, while a subset is shown, the full list; it is not put in
    // the shown list here.
    owned_.push_back(std::move(rec));
    if (unfiltered_) unfiltered_->push_back(r);
    return r;
}

// Estimates the heap cost of one record: its data area, the record object, and a blob array when
// blobs exist, each rounded as HeapBlock rounds. A negative rowSize counts as 0, which still costs
// the 32-byte least block; rowSize 100 costs (100 + 23) & ~15 = 112 bytes for the area.
std::uint64_t TRecordStore::RecordBytes(std::int32_t rowSize) const {
    std::uint64_t bytes = HeapBlock(static_cast<std::uint64_t>(std::max(rowSize, 0))) + HeapBlock(sizeof(TMemoryRecord));
    // An array of strings carries its length before them.
    if (blobCount_ > 0) bytes += HeapBlock(sizeof(std::size_t) + sizeof(std::string) * static_cast<std::uint64_t>(blobCount_));
    // Its place in the owner list and in the shown list.
    return bytes + sizeof(owned_[0]) + sizeof(records_[0]);
}

// Records that do not own their data count no data area and no blob strings, so shared data is
// counted only by records that own it.
std::uint64_t TRecordStore::HeldBytes() const {
    std::uint64_t bytes = 0;
    for (const auto& r : owned_) {
        bytes += RecordBytes(r->OwnsData() && r->Data ? recordSize_ : 0);
        if (r->OwnsData() && r->Blobs)
            for (int i = 0; i < blobCount_; ++i) bytes += StringHeap(r->Blobs[i]);
    }
    return bytes;
}

TMemoryRecord* TRecordStore::AddLoaded(std::unique_ptr<std::uint8_t[]> data, std::unique_ptr<std::string[]> blobs) {
    // The row brings its data: none is allocated, whatever the setting.
    struct TRestore {
        bool& Flag;
        bool Saved;
        ~TRestore() { Flag = Saved; }
    } restore{allocRecordData_, allocRecordData_};
    // restore is built holding the old flag before the flag is cleared, so the setting comes back
    // even when Add or OwnData raises.
    allocRecordData_ = false;
    TMemoryRecord* r = Add();
    // The row block becomes the record's data area as it is: no copy.
    r->OwnData(std::move(data), std::move(blobs));
    return r;
}

TMemoryRecord* TRecordStore::Record(int index) const {
    if (index < 0 || index >= Count()) ListIndexError(index);
    return records_[static_cast<std::size_t>(index)];
}

int TRecordStore::IndexOf(const TMemoryRecord* record) const {
    auto it = std::find(records_.begin(), records_.end(), record);
    return it == records_.end() ? -1 : static_cast<int>(it - records_.begin());
}

// The hint is tried first, so a caller that knows the likely index pays no search. Otherwise a
// linear scan returns the first match, or -1.
int TRecordStore::IndexOfID(std::int32_t id, int hint) const {
    if (hint >= 0 && hint < Count() && records_[static_cast<std::size_t>(hint)]->RecordID == id) return hint;
    for (std::size_t i = 0; i < records_.size(); ++i)
        if (records_[i]->RecordID == id) return static_cast<int>(i);
    return -1;
}

// Record checks the bounds. The record leaves only the shown list and stays in owned_, so the
// pointer stays valid.
void TRecordStore::Unlist(int index) {
    Record(index);
    records_.erase(records_.begin() + index);
}

// Removes the record from the full list and destroys it by erasing it from owned_; the shown list
// is not touched. Once neither list holds a record, lastRecordID_ goes back to kNoRecordID.
void TRecordStore::Free(TMemoryRecord* record) {
    if (unfiltered_) {
        auto& all = *unfiltered_;
        all.erase(std::remove(all.begin(), all.end(), record), all.end());
    }
    // Newer records are removed more often: search from the end.
    auto owned = std::find_if(owned_.rbegin(), owned_.rend(), [record](const auto& p) { return p.get() == record; });
    if (owned != owned_.rend()) owned_.erase(std::next(owned).base());
    if (records_.empty() && (!unfiltered_ || unfiltered_->empty())) lastRecordID_ = kNoRecordID;
}

// The full list is moved back first, ending the subset state. Then both lists and every owned
// record go, and lastRecordID_ resets.
void TRecordStore::Clear() {
    Arranged();
    if (unfiltered_) {
        records_ = std::move(*unfiltered_);
        unfiltered_.reset();
    }
    records_.clear();
    owned_.clear();
    lastRecordID_ = kNoRecordID;
}

// Example: with 10 shown records, value 25 reserves 25 places in records_ and room for 15 more
// owned records. A value at or below the shown count adds no owned room.
void TRecordStore::Reserve(int value) {
    if (value < 0) throw EListError("List capacity out of bounds (" + std::to_string(value) + ")");
    if (static_cast<std::size_t>(value) > records_.capacity()) records_.reserve(static_cast<std::size_t>(value));
    // The store holds every record of the list (and those deleted from it).
    const std::size_t more = static_cast<std::size_t>(value) - std::min(records_.size(), static_cast<std::size_t>(value));
    if (owned_.size() + more > owned_.capacity()) owned_.reserve(owned_.size() + more);
}

// ---------------------------------------------------------------- order and record subsets

void TRecordStore::Move(int from, int to) {
    // Both indexes are checked before Arranged, so a bad index leaves the arrangement as it was.
    // The record is erased and then inserted at to in the shortened list: moving index 1 to 3 in
    // [a, b, c, d] gives [a, c, d, b].
    Record(from);
    if (to < 0 || to >= Count()) ListIndexError(to);
    Arranged();
    TMemoryRecord* record = records_[static_cast<std::size_t>(from)];
    records_.erase(records_.begin() + from);
    records_.insert(records_.begin() + to, record);
}

// Replaces only the shown list; a saved full list keeps its own order.
void TRecordStore::Arrange(std::vector<TMemoryRecord*> order) {
    Arranged();
    records_ = std::move(order);
}

// With a subset shown, order becomes the full list and the shown list keeps only its own members,
// in order's sequence. Full [a, b, c, d], shown [b, d] and order [d, c, b, a] give shown [d, b].
void TRecordStore::ArrangeAll(std::vector<TMemoryRecord*> order) {
    Arranged();
    if (!unfiltered_) {
        records_ = std::move(order);
        return;
    }
    std::unordered_set<const TMemoryRecord*> members(records_.begin(), records_.end());
    std::vector<TMemoryRecord*> subset;
    subset.reserve(records_.size());
    for (TMemoryRecord* r : order)
        if (members.count(r)) subset.push_back(r);
    *unfiltered_ = std::move(order);
    records_ = std::move(subset);
}

// Only the first subset saves the full list; a later call replaces the shown subset and keeps that
// saved list.
void TRecordStore::ShowSubset(std::vector<TMemoryRecord*> subset) {
    Arranged();
    if (!unfiltered_) unfiltered_ = std::make_unique<std::vector<TMemoryRecord*>>(std::move(records_));
    records_ = std::move(subset);
}

// Without a subset nothing changes, not even the arrangement.
void TRecordStore::ShowAll() {
    if (!unfiltered_) return;
    Arranged();
    records_ = std::move(*unfiltered_);
    unfiltered_.reset();
}

// ---------------------------------------------------------------- layout

void TRecordStore::CalcDataSize(const TFieldDef* def, int& total) {
    // Each stored type takes its encoded width plus one flag byte. Child definitions add theirs
    // recursively, whether or not the parent is stored.
    if (IsStoredType(def->DataType)) total += static_cast<int>(CalcFieldLenWide(def->DataType, def->Size)) + 1;
    if (def->HasChildDefs()) {
        auto& children = const_cast<TFieldDef*>(def)->ChildDefs();
        for (int i = 0; i < children.Count(); ++i) CalcDataSize(children.Items(i), total);
    }
}

int TRecordStore::CalcRecordSize() const {
    int total = 0;
    auto& defs = dataSet_.FieldDefs();
    for (int i = 0; i < defs.Count(); ++i) CalcDataSize(defs.Items(i), total);
    return total;
}

// Each definition gets the offset where it starts, unstored ones included, which share the offset
// of the next stored one. Offsets are clamped at INT32_MAX, and a total above 65535 raises. Slot
// lengths go back to 0, and recordSize_ is left as it was.
void TRecordStore::InitFieldOffsets() {
    for (TField* f : dataSet_.Fields()) f->SetSlotLength(0);
    fieldOffsets_.clear();
    std::int64_t offset = 0;
    for (TFieldDef* d : dataSet_.FieldDefList()) {
        fieldOffsets_.push_back(static_cast<std::int32_t>(std::min<std::int64_t>(offset, INT32_MAX)));
        if (IsStoredType(d->DataType)) offset += static_cast<std::int64_t>(CalcFieldLenWide(d->DataType, d->Size)) + 1;
    }
    if (offset > 0xFFFF) RecordSizeError(offset);
}

void TRecordStore::LayOutSlots() {
    // Each stored definition in order; a field whose slot was widened brings its own length.
    fieldOffsets_.clear();
    std::int64_t offset = 0;
    for (TFieldDef* d : dataSet_.FieldDefList()) {
        fieldOffsets_.push_back(static_cast<std::int32_t>(std::min<std::int64_t>(offset, INT32_MAX)));
        if (!IsStoredType(d->DataType)) continue;
        const TField* f = dataSet_.FindField(d->FullName());
        offset += static_cast<std::int64_t>(f && AsODBCField(f) ? f->SlotLength() : CalcFieldLenWide(d->DataType, d->Size)) + 1;
    }
    // recordSize_ is set only after the size check and the binding.
    if (offset > 0xFFFF) RecordSizeError(offset);
    BindFieldSlots();
    recordSize_ = static_cast<std::uint16_t>(offset);
}

// Variant slots are recorded one byte past their flag byte. Every ODBC data field is unbound
// first; a stored one then takes the offset of the definition whose full name equals its name,
// with the last such match winning.
void TRecordStore::BindFieldSlots() {
    variantSlots_.clear();
    const auto& defs = dataSet_.FieldDefList();
    for (std::size_t i = 0; i < defs.size() && i < fieldOffsets_.size(); ++i)
        if (defs[i]->DataType == ftVariant) variantSlots_.push_back(fieldOffsets_[i] + 1);
    for (TField* f : dataSet_.Fields()) {
        if (f->FieldKind() != fkData) continue;
        IODBCField* odbc = AsODBCField(f);
        if (!odbc) continue;
        odbc->SetDataOfs(-1);
        if (!IsStoredType(f->DataType())) continue;
        for (std::size_t i = 0; i < defs.size() && i < fieldOffsets_.size(); ++i)
            if (defs[i]->FullName() == f->FieldName()) odbc->SetDataOfs(fieldOffsets_[i]);
    }
}

// Uses each definition's declared width, whereas LayOutSlots lets ODBC fields bring their own slot
// length.
void TRecordStore::SetRecordSizeFromDefs() {
    const int size = CalcRecordSize();
    if (size > 0xFFFF) RecordSizeError(size);
    recordSize_ = static_cast<std::uint16_t>(size);
}

// A blob field's slot in each record's blob array is its position in this list.
void TRecordStore::SetBlobFields(std::vector<TField*> fields) {
    blobFields_ = std::move(fields);
    blobCount_ = static_cast<int>(blobFields_.size());
}

// Takes the other store's computed layout as it is, except the blob field list, which comes from
// the caller.
void TRecordStore::AdoptLayout(const TRecordStore& source, std::vector<TField*> blobFields) {
    blobFields_ = std::move(blobFields);
    blobCount_ = source.blobCount_;
    variantSlots_ = source.variantSlots_;
    fieldOffsets_ = source.fieldOffsets_;
    recordSize_ = source.recordSize_;
}

// Unbinds every ODBC field and forgets the blob and Variant slots; fieldOffsets_ and recordSize_
// are kept.
void TRecordStore::ClearLayout() {
    for (TField* f : dataSet_.Fields()) {
        if (IODBCField* odbc = AsODBCField(f)) odbc->SetDataOfs(-1);
        f->SetSlotLength(0);
    }
    blobFields_.clear();
    blobCount_ = 0;
    variantSlots_.clear();
}

int TRecordStore::BlobSlotOf(const TField* field) const {
    for (std::size_t i = 0; i < blobFields_.size(); ++i)
        if (blobFields_[i] == field) return static_cast<int>(i);
    return -1;
}

// The returned pointer is the field's flag byte, with the value following it. It is null when
// there is no area, the field has no ODBC binding, or the offset is negative.
std::uint8_t* TRecordStore::FindFieldData(std::uint8_t* area, const TField* field) {
    if (!area) return nullptr;
    IODBCField* f = AsODBCField(field);
    if (!f) return nullptr;
    std::int32_t ofs = f->GetDataOfs();
    return ofs < 0 ? nullptr : area + ofs;
}

const std::uint8_t* TRecordStore::FindFieldData(const std::uint8_t* area, const TField* field) {
    return FindFieldData(const_cast<std::uint8_t*>(area), field);
}

// ---------------------------------------------------------------- values

void TRecordStore::ReleaseVariantSlots(std::uint8_t* area) const {
    if (!area) return;
    for (std::int32_t ofs : variantSlots_) VariantSlotClear(area + ofs);
}

// When dst equals src the call returns at once, since releasing dst's Variant slots would release
// the source's values before copying them. A null src zeroes the area and skips VariantSlotDetach,
// which runs only on copied slots.
void TRecordStore::CopyDataArea(std::uint8_t* dst, const std::uint8_t* src) const {
    if (dst == src) return;
    ReleaseVariantSlots(dst);
    if (src)
        std::memcpy(dst, src, recordSize_);
    else
        std::memset(dst, 0, recordSize_);
    if (src)
        for (std::int32_t ofs : variantSlots_) VariantSlotDetach(dst + ofs);
}

// The value starts as Null, so a null flag byte returns Null. A codec that cannot decode raises
// with the field name.
void TRecordStore::Decode(const TField* field, const std::uint8_t* p, Variant& value) const {
    value = Variant::Null();
    if (TValueCodec::IsNull(p)) return;
    const TValueCodec codec = field->Codec();
    if (!codec.Decodes()) throw Exception("Необрабатываемый тип поля." + field->FieldName());
    value = codec.Decode(p);
}

// An empty or null value passes even when the codec cannot encode. KeepsWhole is checked before
// Encode runs.
void TRecordStore::Encode(const TField* field, std::uint8_t* p, const Variant& value) const {
    const TValueCodec codec = field->Codec();
    if (!value.IsEmptyOrNull() && !codec.Encodes()) throw Exception("Необрабатываемый тип поля. " + field->FieldName());
    if (!codec.KeepsWhole(value)) ThrowDoesNotFit(field);
    codec.Encode(p, value);
}

// A non-memo array value is stored as its bytes; every other value goes in as its ANSI text.
void TRecordStore::WriteBlob(const TField* field, std::string& blob, const Variant& value) const {
    if (value.IsEmptyOrNull()) return;  // a null leaves the blob as it was
    if (field->DataType() != ftMemo && value.IsArray()) {
        auto bytes = ArrayBytes(value);
        blob.assign(bytes.begin(), bytes.end());
    } else {
        blob = value.ToAnsi();
    }
}

// With current false, the old copy is read when the record keeps one; otherwise the current values
// are read. An empty blob, a field without a blob slot, or a record without blobs reads as Null,
// and so does a field without a data offset.
void TRecordStore::ReadValue(const TField* field, const TMemoryRecord* record, bool current, Variant& value) const {
    value = Variant::Null();
    const TFieldType type = field->DataType();
    if (IsBlobType(type)) {
        int slot = BlobSlotOf(field);
        const std::string* blobs = !current && record->OldBlobs() ? record->OldBlobs() : record->Blobs;
        if (slot < 0 || !blobs || blobs[slot].empty()) return;
        const std::string& b = blobs[slot];
        value = type == ftMemo ? Variant::FromAnsi(b) : Variant::FromBytes(b.data(), b.size());
        return;
    }
    const std::uint8_t* area = !current && record->OldData() ? record->OldData() : record->Data;
    const std::uint8_t* p = FindFieldData(area, field);
    if (p) Decode(field, p, value);
}

}  // namespace kubrix
