/*
 * Manages a record's memory. Data and Blobs are either owned, where freeData_ and freeBlobs_ mark
 * what this record allocated and must delete, or shared with a source record, with ownsData_
 * false. Variant slots are released through the store only for owned data. SetMemoryData moves a
 * record between stores: it unlinks the record from the shown and unfiltered lists and allocates
 * fresh zeroed areas when the store allows. Before-images, changed flags and source and main links
 * live in a side block created on first use.
 */
#include "dataset/MemoryRecord.h"

#include <algorithm>
#include <climits>

#include "dataset/RecordStore.h"
#include "dataset/DataSet.h"
#include "support/Errors.h"

namespace kubrix {

static_assert(sizeof(void*) != 8 || sizeof(TMemoryRecord) <= 48, "a record's header grew: it is paid per row");

TMemoryRecord::TMemoryRecord(TRecordStore* memoryData, bool updateParent) {
    SetMemoryData(memoryData, updateParent);
}

TMemoryRecord::~TMemoryRecord() { ReleaseData(); }

TMemoryRecord::TExtra& TMemoryRecord::Extra() {
    if (!extra_) extra_ = std::make_unique<TExtra>();
    return *extra_;
}

// Deletes only what this record allocated and clears both flags, so a second call does nothing;
// callers reset the pointers themselves.
void TMemoryRecord::FreeOwned() {
    if (freeData_) delete[] Data;
    if (freeBlobs_) delete[] Blobs;
    freeData_ = freeBlobs_ = false;
}

void TMemoryRecord::ReleaseData() {
    FreeOldImage();
    if (ownsData_ && Data && memoryData_) memoryData_->ReleaseVariantSlots(Data);
    FreeOwned();
    Data = nullptr;
    Blobs = nullptr;
    // A record with no data counts as owning it, so areas later obtained through the Ensure calls
    // or store allocation are treated as its own.
    ownsData_ = true;
    if (extra_) extra_->FieldChanged.reset();
}

void TMemoryRecord::OwnData(std::unique_ptr<std::uint8_t[]> data, std::unique_ptr<std::string[]> blobs) {
    // The store releases variant slots of the old area only when the record owned it and is not
    // being handed the same area back.
    if (ownsData_ && Data && memoryData_ && Data != data.get()) memoryData_->ReleaseVariantSlots(Data);
    // Example: OwnData given the Data pointer it already holds clears freeData_, so FreeOwned does
    // not delete the area just adopted.
    if (Data == data.get()) freeData_ = false;  // handed back what it holds: not freed below
    if (Blobs == blobs.get()) freeBlobs_ = false;
    FreeOwned();
    Data = data.release();
    Blobs = blobs.release();
    freeData_ = Data != nullptr;
    freeBlobs_ = Blobs != nullptr;
    ownsData_ = true;
}

void TMemoryRecord::ShareData(std::uint8_t* data, std::string* blobs) {
    // A shared area's variant slots belong to the source record, so only an owned area is released
    // here.
    if (ownsData_ && Data && memoryData_) memoryData_->ReleaseVariantSlots(Data);
    FreeOwned();
    Data = data;
    Blobs = blobs;
    ownsData_ = false;
}

void TMemoryRecord::EnsureData(std::size_t size) {
    // Does nothing when any Data exists, shared or owned.
    if (Data) return;
    Data = new std::uint8_t[size]();
    freeData_ = true;
    ownsData_ = true;
}

void TMemoryRecord::EnsureBlobs(std::size_t count) {
    if (Blobs) return;
    Blobs = new std::string[count];
    freeBlobs_ = true;
    ownsData_ = true;
}

void TMemoryRecord::SetMemoryData(TRecordStore* store, bool updateParent) {
    if (store == memoryData_) return;
    if (memoryData_) {
        auto& list = memoryData_->records_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        if (memoryData_->unfiltered_) {
            auto& all = *memoryData_->unfiltered_;
            all.erase(std::remove(all.begin(), all.end(), this), all.end());
        }
        ReleaseData();
        memoryData_ = nullptr;
    }
    if (!store) return;
    // At INT32_MAX, incrementing lastRecordID_ would overflow, so this raises instead; by then the
    // record has already left its old store.
    if (updateParent && store->lastRecordID_ == INT32_MAX) DatabaseError("No more record identifiers");
    Loaded = true;
    FilteredOut = false;
    memoryData_ = store;
    if (store->allocRecordData_) {
        // Allocate before joining the list, so a failure leaves the list as it was.
        std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[store->RecordSize()]());
        std::unique_ptr<std::string[]> blobs;
        if (store->BlobCount() > 0) blobs.reset(new std::string[static_cast<std::size_t>(store->BlobCount())]);
        FreeOwned();
        Data = data.release();
        Blobs = blobs.release();
        freeData_ = true;
        freeBlobs_ = Blobs != nullptr;
        ownsData_ = true;
    }
    if (updateParent) {
        store->records_.push_back(this);
        // IDs count up from lastRecordID_ and are not reused within the store; a record joined
        // without updateParent keeps its RecordID.
        RecordID = ++store->lastRecordID_;
    }
}

int TMemoryRecord::GetIndex() const { return memoryData_ ? memoryData_->IndexOf(this) : -1; }

void TMemoryRecord::SetIndex(int newIndex) {
    int cur = GetIndex();
    // A record outside any store, or already at newIndex, is left where it is.
    if (cur < 0 || cur == newIndex) return;
    memoryData_->Move(cur, newIndex);
}

std::uint8_t* TMemoryRecord::MutableFieldChanged() {
    auto& e = Extra();
    if (!e.FieldChanged) {
        // Sized by the field count at first allocation, with at least one byte even when the
        // dataset has no fields.
        std::size_t n = memoryData_ ? static_cast<std::size_t>(std::max(1, memoryData_->dataSet_.FieldCount())) : 1;
        e.FieldChanged.reset(new std::uint8_t[n]());
    }
    return e.FieldChanged.get();
}

void TMemoryRecord::AllocOldImage() {
    auto& e = Extra();
    std::size_t size = memoryData_ ? memoryData_->RecordSize() : 0;
    // Existing before-images are kept as they are, not cleared.
    if (!e.OldData) e.OldData.reset(new std::uint8_t[size]());
    if (!e.OldBlobs && memoryData_ && memoryData_->BlobCount() > 0)
        e.OldBlobs.reset(new std::string[static_cast<std::size_t>(memoryData_->BlobCount())]);
}

void TMemoryRecord::FreeOldImage() {
    if (!extra_) return;
    // Variant slots held in the old image are released through the store before the memory is
    // freed.
    if (extra_->OldData && memoryData_) memoryData_->ReleaseVariantSlots(extra_->OldData.get());
    extra_->OldData.reset();
    extra_->OldBlobs.reset();
}

}  // namespace kubrix
