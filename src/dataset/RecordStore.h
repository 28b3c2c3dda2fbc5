#pragma once
// The records of the in-memory dataset and the layout of their values. Records are created,
// addressed and freed only here: the ordered list the dataset shows (a record's position is
// its record index), the full list kept aside while a record subset is in force, record
// identifiers, and the records' owner. Each record has a data area of RecordSize bytes with one
// slot per stored field (flag byte and value bytes at a fixed offset, see StoredValue.h) and
// BlobCount blob values beside it. Two counters let readers keep what they derived: the
// generation moves whenever records are added, removed, moved or written; the arrangement
// moves whenever records are added or moved, so that an order given to them holds only while
// it stands.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataset/MemoryRecord.h"
#include "support/Variant.h"

namespace kubrix {

class TDataSet;
class TField;
class TFieldDef;

//! RecordID that names no record (and means "no bookmark").
inline constexpr std::int32_t kNoRecordID = INT32_MIN;

class TRecordStore {
public:
    //! The store of dataSet's records; their slots follow its field definitions and fields.
    explicit TRecordStore(TDataSet& dataSet);
    ~TRecordStore();
    TRecordStore(const TRecordStore&) = delete;
    TRecordStore& operator=(const TRecordStore&) = delete;

    // ---- records
    //! Appends a record with a new RecordID (to the full list too while a subset is in force),
    //! with a zeroed data area and blob values of its own unless AllocRecordData is off.
    TMemoryRecord* Add();
    //! Appends a record whose data area and blob values are a loaded row's, taken as they are.
    TMemoryRecord* AddLoaded(std::unique_ptr<std::uint8_t[]> data, std::unique_ptr<std::string[]> blobs);
    //! Record index's record; EListError outside the list.
    TMemoryRecord* Record(int index) const;
    //! Records shown, hidden and deleted ones included.
    int Count() const { return static_cast<int>(records_.size()); }
    //! The ordered list the dataset shows.
    const std::vector<TMemoryRecord*>& List() const { return records_; }
    //! The full list, whether or not a subset is in force.
    const std::vector<TMemoryRecord*>& All() const { return unfiltered_ ? *unfiltered_ : records_; }
    //! Index of the record with RecordID id, trying hint first; -1 when none.
    int IndexOfID(std::int32_t id, int hint) const;
    //! Takes record index out of the shown list; it stays stored until Free.
    void Unlist(int index);
    //! Frees record: out of the full list and the store. The last one gone restarts the RecordIDs.
    void Free(TMemoryRecord* record);
    //! Frees every record; the full list comes back first and the RecordIDs start over.
    void Clear();
    //! No record is stored, not even one taken out of the lists.
    bool Empty() const { return owned_.empty(); }
    int Capacity() const { return static_cast<int>(records_.capacity()); }
    //! Makes room for value records (EListError for a negative value).
    void Reserve(int value);
    //! The last RecordID given, kNoRecordID before the first.
    std::int32_t LastRecordID() const { return lastRecordID_; }
    //! New records get a data area and blob values of their own (off while rows are handed over).
    bool AllocRecordData() const { return allocRecordData_; }
    void SetAllocRecordData(bool value) { allocRecordData_ = value; }

    // ---- memory held
    //! Bytes one record costs with a data area of rowSize bytes, its text in blob values apart:
    //! the data area, the blob values, the record and its places in the lists, heap headers
    //! included.
    std::uint64_t RecordBytes(std::int32_t rowSize) const;
    //! Bytes the stored records hold now, their blob values' text included (walks them all).
    std::uint64_t HeldBytes() const;

    // ---- order and record subsets
    //! Moves the record at from to to (both record indexes; EListError outside the list).
    void Move(int from, int to);
    //! The shown records in a new order (the same records, each once).
    void Arrange(std::vector<TMemoryRecord*> order);
    //! The full list in a new order; a subset in force keeps its members, in that order.
    void ArrangeAll(std::vector<TMemoryRecord*> order);
    //! Shows only subset (records of the full list); the full list is kept aside.
    void ShowSubset(std::vector<TMemoryRecord*> subset);
    //! Shows the full list again, as it was kept.
    void ShowAll();
    bool HasSubset() const { return unfiltered_ != nullptr; }

    // ---- what readers keep by
    //! Changes whenever a record is added, removed, moved or written.
    std::uint64_t Generation() const { return generation_; }
    //! The records changed (a writer says so).
    void Touch() { ++generation_; }
    //! Changes whenever records are added or moved, or another list is shown.
    std::uint64_t Arrangement() const { return arrangement_; }

    // ---- layout
    //! Length of a record's data area.
    std::uint16_t RecordSize() const { return recordSize_; }
    //! Blob values per record.
    int BlobCount() const { return blobCount_; }
    //! ftBlob and ftMemo fields in field order; a field's position is its blob slot.
    const std::vector<TField*>& BlobFields() const { return blobFields_; }
    //! Slot offset per definition of FieldDefList.
    const std::vector<std::int32_t>& FieldOffsets() const { return fieldOffsets_; }
    //! Offsets of the ftVariant slots of the data area (they own heap values).
    const std::vector<std::int32_t>& VariantSlots() const { return variantSlots_; }
    //! Sum of the slot lengths (flag included) of every stored definition, children too.
    int CalcRecordSize() const;
    //! Adds def's slot lengths (flag included), children included, to total.
    static void CalcDataSize(const TFieldDef* def, int& total);
    //! FieldOffsets from the definitions' declared sizes; every field's slot length is
    //! forgotten. A data area over 65535 bytes raises.
    void InitFieldOffsets();
    //! FieldOffsets, field slot offsets and RecordSize from the definitions and the fields'
    //! slot lengths (a widened slot brings its own length).
    void LayOutSlots();
    //! Gives every stored field its slot offset from FieldOffsets; lists the Variant slots.
    void BindFieldSlots();
    //! RecordSize from the definitions' declared sizes (a data area over 65535 bytes raises).
    void SetRecordSizeFromDefs();
    //! The blob fields, in field order.
    void SetBlobFields(std::vector<TField*> fields);
    //! Takes source's layout: the data areas read are source's.
    void AdoptLayout(const TRecordStore& source, std::vector<TField*> blobFields);
    //! Forgets the layout (the fields keep no slot).
    void ClearLayout();
    //! The blob slot of field, -1 for none.
    int BlobSlotOf(const TField* field) const;
    //! Address of field's flag byte inside area; nullptr when area is missing, the field is
    //! no IODBCField or is not stored.
    static std::uint8_t* FindFieldData(std::uint8_t* area, const TField* field);
    static const std::uint8_t* FindFieldData(const std::uint8_t* area, const TField* field);

    // ---- values in the stored form
    //! Releases the Variants held by the ftVariant slots of a data area.
    void ReleaseVariantSlots(std::uint8_t* area) const;
    //! Copies a data area of RecordSize bytes, deep-copying ftVariant slots (dst is released first).
    void CopyDataArea(std::uint8_t* dst, const std::uint8_t* src) const;
    //! field's value at its slot (flag byte first); Null for a null value. A type without a
    //! decoding raises "Необрабатываемый тип поля.".
    void Decode(const TField* field, const std::uint8_t* slot, Variant& value) const;
    //! Writes value into field's slot; a value the slot cannot hold whole raises.
    void Encode(const TField* field, std::uint8_t* slot, const Variant& value) const;
    //! Writes value into a blob value of field; a null leaves it as it was.
    void WriteBlob(const TField* field, std::string& blob, const Variant& value) const;
    //! A data field's value in record, current or its before-image; Null for a field without
    //! storage here.
    void ReadValue(const TField* field, const TMemoryRecord* record, bool current, Variant& value) const;

private:
    friend class TMemoryRecord;
    //! Record's index in the shown list, -1 when it is not there.
    int IndexOf(const TMemoryRecord* record) const;
    void Arranged() {
        ++generation_;
        ++arrangement_;
    }

    TDataSet& dataSet_;
    //! Every record, in no particular order: their owner.
    std::vector<std::unique_ptr<TMemoryRecord>> owned_;
    std::vector<TMemoryRecord*> records_;
    std::unique_ptr<std::vector<TMemoryRecord*>> unfiltered_;
    std::int32_t lastRecordID_ = kNoRecordID;
    bool allocRecordData_ = true;
    std::uint64_t generation_ = 0;
    std::uint64_t arrangement_ = 0;
    std::uint16_t recordSize_ = 0;
    int blobCount_ = 0;
    std::vector<TField*> blobFields_;
    std::vector<std::int32_t> fieldOffsets_;
    std::vector<std::int32_t> variantSlots_;
};

}  // namespace kubrix
