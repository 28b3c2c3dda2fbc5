/*
 * Keeps a sorted vector of groups, each holding the records whose key slots compare equal under
 * CompareMemBlocks, so every lookup is a binary search on the first record of each group. SetData
 * joins a dataset's KeyIndexes list and builds; SetFieldName rebuilds. The dataset then calls Add,
 * Delete, AddKept and CheckAdd as records change, and DataClosed when it closes. The key offsets
 * and slot sizes from ResolveKeyFields drive every comparison, so no group exists without them.
 * CreateData builds everything with one sort, and for a unique index raises after keeping the
 * records listed before the first refused one.
 */
#include "dataset/ClientIndex.h"

#include <algorithm>
#include <cstring>

#include "dataset/ODBCFields.h"
#include "dataset/MemDataSet.h"
#include "dataset/RecordStore.h"
#include "dataset/StoredValue.h"
#include "support/CursorStack.h"
#include "support/Errors.h"
#include "support/ValueCodec.h"

namespace kubrix {

namespace {

constexpr const char* kMsgNoOffset = "Не получено смещение данных по полю ";
constexpr const char* kMsgDuplicateKey = "Запись с заданным ключевым полем уже есть";

}  // namespace

TQelODBCClientIndex::TQelODBCClientIndex(TComponent* owner) : TComponent(owner) {}

// Leaving the dataset here removes the index from its KeyIndexes list, so the dataset never calls
// a destroyed index.
TQelODBCClientIndex::~TQelODBCClientIndex() { SetData(nullptr); }

void TQelODBCClientIndex::SetData(IMemDataSet* dataSet) {
    // The old dataset is left completely (groups dropped, list entry and removal notice withdrawn)
    // before the new one is taken.
    if (data_) {
        ClearData();
        auto& list = data_->KeyIndexes();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        RemoveFreeNotification(dataComponent_);
    }
    data_ = dataSet;
    dataComponent_ = data_ ? &data_->AsDataSet() : nullptr;
    if (data_) {
        // The removal notice lets Notification forget the dataset if it is destroyed first.
        FreeNotification(dataComponent_);
        data_->KeyIndexes().push_back(this);
        CreateData();
    }
}

void TQelODBCClientIndex::SetFieldName(const std::string& names) {
    fieldName_ = names;
    CreateData();
}

void TQelODBCClientIndex::ClearData() {
    BusyCursor busy;
    groups_.clear();
}

// With the key fields cleared as well, FindRecord, Add and CheckAdd do nothing until CreateData
// runs again.
void TQelODBCClientIndex::DataClosed() {
    ClearData();
    keyFields_.clear();
    keyOffsets_.clear();
    keySizes_.clear();
}

void TQelODBCClientIndex::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    // A destroyed dataset is only forgotten; its KeyIndexes list is not touched.
    if (operation == TOperation::opRemove && data_ && component == dataComponent_) {
        DataClosed();
        data_ = nullptr;
        dataComponent_ = nullptr;
    }
}

void TQelODBCClientIndex::ResolveKeyFields() {
    keyFields_.clear();
    keyOffsets_.clear();
    keySizes_.clear();
    // Names that match no field are skipped silently; only a found field without a data offset
    // raises, after the partial lists are emptied so no half key remains.
    for (const std::string& name : SplitFieldNames(fieldName_))
        if (TField* f = data_->AsDataSet().FindField(name)) keyFields_.push_back(f);
    for (TField* f : keyFields_) {
        IODBCField* odbc = AsODBCField(f);
        const std::int32_t ofs = odbc ? odbc->GetDataOfs() : -1;
        if (ofs < 0) {
            keyFields_.clear();
            keyOffsets_.clear();
            keySizes_.clear();
            throw Exception(kMsgNoOffset + f->FieldName());
        }
        keyOffsets_.push_back(ofs);
        // The slot is one byte longer than SlotLength, covering the flag byte as well as the
        // value.
        keySizes_.push_back(static_cast<int>(f->SlotLength()) + 1);
    }
}

int TQelODBCClientIndex::CompareAreas(const std::uint8_t* a, const std::uint8_t* b) const {
    for (std::size_t i = 0; i < keyOffsets_.size(); ++i) {
        const int c = CompareMemBlocks(a + keyOffsets_[i], b + keyOffsets_[i], keySizes_[i]);
        // CompareMemBlocks gives 1 when a orders first, so its result is mapped to the usual sign:
        // 1 becomes -1.
        if (c != 0) return c == 1 ? -1 : 1;
    }
    return 0;
}

// Comparing with each group's first record suffices because all members share the key. Example:
// groups 10, 20, 30 and probe 25 end with low 2, where a new group 25 belongs.
bool TQelODBCClientIndex::Search(int& position, const std::uint8_t* area) const {
    int low = 0, high = static_cast<int>(groups_.size()) - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int c = CompareAreas(area, groups_[static_cast<std::size_t>(middle)].front()->Data);
        if (c < 0) {
            high = middle - 1;
        } else if (c > 0) {
            low = middle + 1;
        } else {
            position = middle;
            return true;
        }
    }
    position = low;
    return false;
}

bool TQelODBCClientIndex::FindRecord(int& position, const TMemoryRecord* record) const {
    position = 0;
    // No key fields or no record data: never found, position 0.
    if (keyFields_.empty() || !record || !record->Data) return false;
    return Search(position, record->Data);
}

std::vector<std::uint8_t> TQelODBCClientIndex::KeyArea(const Variant& value, bool& whole) const {
    whole = true;
    std::size_t size = 0;
    // The area spans up to the furthest slot end and is zero-filled; CompareAreas reads only key
    // slots, so it compares directly against record data.
    for (std::size_t i = 0; i < keyOffsets_.size(); ++i)
        size = std::max(size, static_cast<std::size_t>(keyOffsets_[i]) + static_cast<std::size_t>(keySizes_[i]));
    std::vector<std::uint8_t> area(size, 0);
    auto put = [&](std::size_t i, const Variant& part) {
        // whole stays true only while the codec's KeepsWhole accepts every part.
        whole = whole && keyFields_[i]->Codec().KeepsWhole(part);
        std::vector<std::uint8_t> slot = VariantToFieldData(part, keySizes_[i], keyFields_[i]);
        // The conversion is copied up to the slot size: a longer one is cut, a shorter one leaves
        // zeros behind it.
        std::memcpy(area.data() + keyOffsets_[i], slot.data(), std::min<std::size_t>(slot.size(), keySizes_[i]));
    };
    if (keyFields_.size() == 1) {
        put(0, value);
        return area;
    }
    // Several key fields: an array with one element per field; GetVarArray and GetElement
    // refuse anything else, so a short array never reads past its end.
    const TVarArrayInfo info = GetVarArray(value);
    // Elements start at the array's lower bound, so an array bounded 1..2 gives element 1 to the
    // first key field.
    for (std::size_t i = 0; i < keyFields_.size(); ++i) put(i, value.GetElement(info.LowBound + static_cast<std::int32_t>(i)));
    return area;
}

bool TQelODBCClientIndex::FindRecord(int& position, const Variant& value) const {
    position = 0;
    if (keyFields_.empty()) return false;
    bool whole;
    const std::vector<std::uint8_t> area = KeyArea(value, whole);
    // A key longer than every loaded value: its cut form would match a shorter one.
    return Search(position, area.data()) && whole;
}

// Outside a unique index nothing is refused. When posting to the database every other member
// counts, deleted or not; otherwise deleted records are ignored, so a deleted key can be used
// again.
bool TQelODBCClientIndex::Refuses(const TGroup& group, const TMemoryRecord* self) const {
    if (!unique_) return false;
    const bool strict = data_ && data_->GetDoPostToDB();
    return std::any_of(group.begin(), group.end(), [&](const TMemoryRecord* r) {
        return r != self && (strict || r->UpdateStatus != mrsDeleted);
    });
}

// area is a whole data area as the record would hold it; nothing is raised for a new key or a
// group holding only self (or, in memory, only deleted records).
void TQelODBCClientIndex::CheckAdd(const std::uint8_t* area, const TMemoryRecord* self) const {
    if (!unique_ || keyFields_.empty() || !area) return;
    int position;
    if (Search(position, area) && Refuses(groups_[static_cast<std::size_t>(position)], self))
        throw Exception(kMsgDuplicateKey);
}

void TQelODBCClientIndex::Add(TMemoryRecord* record) {
    if (keyFields_.empty() || !record || !record->Data) return;
    int position;
    if (FindRecord(position, record)) {
        TGroup& group = groups_[static_cast<std::size_t>(position)];
        // No self here: the record is not in the group yet, so any counting member refuses it.
        if (Refuses(group, nullptr)) throw Exception(kMsgDuplicateKey);
        group.push_back(record);
    } else {
        // Inserting at the search position keeps the groups sorted.
        groups_.insert(groups_.begin() + position, TGroup{record});
    }
}

void TQelODBCClientIndex::Add(int recordIndex) {
    if (!data_) return;
    Add(data_->Store().Record(recordIndex));
}

// The record's current key slots must still equal those it was indexed under; if they changed
// since Add, its group is not found and false is returned.
bool TQelODBCClientIndex::Delete(TMemoryRecord* record) {
    int position;
    if (!FindRecord(position, record)) return false;
    TGroup& group = groups_[static_cast<std::size_t>(position)];
    auto it = std::find(group.begin(), group.end(), record);
    if (it == group.end()) return false;
    group.erase(it);
    // An emptied group is removed, keeping every group non-empty as Search's front() needs.
    if (group.empty()) groups_.erase(groups_.begin() + position);
    return true;
}

// Placement as in Add but without any uniqueness check.
void TQelODBCClientIndex::AddKept(TMemoryRecord* record) {
    if (keyFields_.empty() || !record || !record->Data) return;
    int position;
    if (FindRecord(position, record))
        groups_[static_cast<std::size_t>(position)].push_back(record);
    else
        groups_.insert(groups_.begin() + position, TGroup{record});
}

bool TQelODBCClientIndex::KeysOn(std::int32_t offset) const {
    return std::find(keyOffsets_.begin(), keyOffsets_.end(), offset) != keyOffsets_.end();
}

// Always starts empty, and stays empty without a dataset, field list, open cursor, resolvable key
// field or record.
void TQelODBCClientIndex::CreateData() {
    BusyCursor busy;
    ClearData();
    if (!data_ || fieldName_.empty() || !data_->IsCursorOpen()) return;
    ResolveKeyFields();
    if (keyFields_.empty() || data_->Store().List().empty()) return;

    // Sorting once gives the groups that adding the records one by one gives. The key slots
    // are first rewritten into bytes that memcmp orders as CompareMemBlocks orders the slots
    // (each 32-bit word big-endian with its sign bit flipped, then each remaining byte with
    // its sign bit flipped), so the sort compares plain bytes; ties keep list order.
    const auto& records = data_->Store().List();
    std::size_t width = 0;
    // Width is the length of one rewritten key row. Example: slots of 5 and 9 bytes give width 14.
    for (int size : keySizes_) width += static_cast<std::size_t>(size);
    struct Entry {
        std::uint64_t head;  // the first 8 ordered key bytes, big-endian
        std::uint32_t pos;
    };
    std::vector<std::uint8_t> keys;
    std::vector<Entry> entries;
    keys.resize(records.size() * width);
    entries.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Records without data are skipped, so a row's place is its rank among kept records, not
        // its list position.
        if (!records[i]->Data) continue;
        std::uint8_t* out = keys.data() + entries.size() * width;
        for (std::size_t f = 0; f < keyOffsets_.size(); ++f) {
            const std::uint8_t* slot = records[i]->Data + keyOffsets_[f];
            const int size = keySizes_[f];
            const int words = size / 4;
            for (int w = 0; w < words; ++w) {
                // Example for a 6-byte slot: one word written as bytes 3, 2, 1, 0 with byte 3's
                // top bit flipped, then bytes 4 and 5 each with its top bit flipped.
                out[0] = static_cast<std::uint8_t>(slot[4 * w + 3] ^ 0x80);
                out[1] = slot[4 * w + 2];
                out[2] = slot[4 * w + 1];
                out[3] = slot[4 * w];
                out += 4;
            }
            for (int r = words * 4; r < size; ++r) *out++ = static_cast<std::uint8_t>(slot[r] ^ 0x80);
        }
        const std::uint8_t* key = keys.data() + entries.size() * width;
        std::uint64_t head = 0;
        // Rows shorter than 8 bytes are padded with zeros; all rows share one width, so padding
        // never decides an order. Example: width 5 puts the five bytes high and three zeros low.
        for (std::size_t k = 0; k < 8; ++k) head = (head << 8) | (k < width ? key[k] : 0);
        entries.push_back({head, static_cast<std::uint32_t>(i)});
    }
    // Each entry's key row is found by its rank at creation; keep that before sorting.
    std::vector<std::uint32_t> row(records.size(), 0);
    // Maps a record's list position to its key row.
    for (std::size_t e = 0; e < entries.size(); ++e) row[entries[e].pos] = static_cast<std::uint32_t>(e);
    auto keyOf = [&](const Entry& e) { return keys.data() + static_cast<std::size_t>(row[e.pos]) * width; };
    auto compareKeys = [&](const Entry& a, const Entry& b) {
        if (a.head != b.head) return a.head < b.head ? -1 : 1;
        // Up to 8 bytes the head holds the whole key, so equal heads mean equal keys.
        if (width <= 8) return 0;
        const int c = std::memcmp(keyOf(a) + 8, keyOf(b) + 8, width - 8);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    };
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        const int c = compareKeys(a, b);
        // Ties go by list position, the order Add would append members to a group.
        return c != 0 ? c < 0 : a.pos < b.pos;
    });

    // A unique index refuses the first record, in list order, that joins a group holding
    // a record it may not share with; adding one by one would stop there.
    std::size_t stop = records.size() + 1;
    if (unique_) {
        for (std::size_t i = 0; i < entries.size();) {
            std::size_t j = i + 1;
            while (j < entries.size() && compareKeys(entries[i], entries[j]) == 0) ++j;
            TGroup run;
            for (std::size_t k = i; k < j; ++k) {
                // Members of one run are tried in list order. Example: unique index with equal-key
                // runs at positions {2, 7} and {4, 5}: refusals at 7 and 5 give stop 5, so 5, 7
                // and every later record stay out while 2 and 4 are kept.
                if (!run.empty() && Refuses(run, nullptr)) {
                    stop = std::min<std::size_t>(stop, entries[k].pos);
                    break;
                }
                run.push_back(records[entries[k].pos]);
            }
            i = j;
        }
    }

    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].pos >= stop) continue;
        TMemoryRecord* rec = records[entries[i].pos];
        // Positions rise within a run, so once an entry is dropped the rest of its run is too; a
        // kept entry joins the last group only if its kept predecessor has the same key.
        if (i > 0 && !groups_.empty() && compareKeys(entries[i - 1], entries[i]) == 0 && entries[i - 1].pos < stop)
            groups_.back().push_back(rec);
        else
            groups_.push_back(TGroup{rec});
    }
    // Raised after grouping, so the index still holds the records before the refused one.
    if (stop <= records.size()) throw Exception(kMsgDuplicateKey);
}

int TQelODBCClientIndex::FindRecordByValue(const Variant& value) const {
    int position;
    if (!FindRecord(position, value)) return -1;
    const TGroup& group = groups_[static_cast<std::size_t>(position)];
    // When posting to the database the first member is returned even if deleted; in memory the
    // first undeleted one, or -1 when all are deleted.
    if (data_ && data_->GetDoPostToDB()) return group.front()->GetIndex();
    for (const TMemoryRecord* r : group)
        if (r->UpdateStatus != mrsDeleted) return r->GetIndex();
    return -1;
}

// Appends without clearing, so several keys can be gathered into one list.
void TQelODBCClientIndex::AllRecordsByValue2(const Variant& value, std::vector<int>& list) const {
    int position;
    if (!FindRecord(position, value)) return;
    for (const TMemoryRecord* r : groups_[static_cast<std::size_t>(position)]) {
        if (r->UpdateStatus == mrsDeleted) continue;
        // With a subset in force, positions come from a linear search of the full list, -1 for a
        // record not there.
        if (data_ && data_->Store().HasSubset()) {
            const auto& all = data_->Store().All();
            auto it = std::find(all.begin(), all.end(), r);
            list.push_back(it == all.end() ? -1 : static_cast<int>(it - all.begin()));
        } else {
            list.push_back(r->GetIndex());
        }
    }
}

}  // namespace kubrix
