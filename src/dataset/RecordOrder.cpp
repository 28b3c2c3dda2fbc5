/*
 * Orders the records of the store's shown list by OrderBy keys and compares records under those
 * keys. Sort hands the keys to Arrange, which builds a plan per key: text and blob keys become
 * collation keys written once per record into one arena, and fixed slots are compared through the
 * codec's order function. The first key's value, or its arena offset, sits inline in a 16-byte
 * entry, so comparisons that the first key decides do not read the records for it. Entries are
 * sorted with ties broken by RecordID in the first key's direction, mapped back to records and
 * handed to the store. Rearranged then stores the store's arrangement so that Holds can tell later
 * changes, and CompareRecords applies the same key and tie rules to two records.
 */
#include "dataset/RecordOrder.h"

#include <algorithm>
#include <cstring>

#include "dataset/Collation.h"
#include "dataset/FieldCompare.h"
#include "dataset/ODBCFields.h"
#include "dataset/DataSet.h"
#include "support/Errors.h"
#include "support/FieldTraits.h"
#include "support/Text.h"
#include "support/ValueCodec.h"

namespace kubrix {

namespace {

// True when s ends with suffix; the size check runs first, so a suffix longer than s is refused
// before s.size() - n could wrap.
bool EndsWith(const std::string& s, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool IsBlobKey(const TField* field) { return IsBlobType(field->DataType()); }

// The blob value of a record for a blob field ("" without one).
std::string_view BlobOf(const TMemoryRecord* rec, int slot) {
    if (slot < 0 || !rec->Blobs) return {};
    return rec->Blobs[slot];
}

// The record's blob array index for field is its position in blobFields, or -1 when it is not
// there, which BlobOf reads as an empty value.
int BlobSlot(const std::vector<TField*>& blobFields, const TField* field) {
    auto it = std::find(blobFields.begin(), blobFields.end(), field);
    return it == blobFields.end() ? -1 : static_cast<int>(it - blobFields.begin());
}

}  // namespace

// Example: "Name, Age DESC" finds the comma at 4, takes "Name", resumes at 6 and takes "Age DESC",
// giving Name ascending and Age descending. An empty text yields one item with an empty name.
std::vector<TOrderByItem> ParseOrderBy(const std::string& text) {
    std::vector<TOrderByItem> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string raw = comma == std::string::npos ? text.substr(start) : text.substr(start, comma - start);
        TOrderByItem item;
        item.FieldName = Trim(raw);
        // Only the upper-case suffixes with a blank before them set the direction; anything else
        // stays part of the name.
        if (EndsWith(item.FieldName, " ASC")) {
            item.FieldName.resize(item.FieldName.size() - 4);
        } else if (EndsWith(item.FieldName, " DESC")) {
            item.FieldName.resize(item.FieldName.size() - 5);
            item.Descending = true;
        }
        items.push_back(std::move(item));
        if (comma == std::string::npos) break;
        // Writers put one blank after each comma: that character is skipped unread.
        start = std::min(comma + 2, text.size());
    }
    return items;
}

// Every key is built case-insensitive, in the order the text lists it.
std::vector<TOrderKey> TRecordOrder::ParseKeys(const TDataSet& dataSet) const {
    std::vector<TOrderKey> keys;
    for (const TOrderByItem& item : ParseOrderBy(text_))
        keys.push_back({dataSet.FieldByName(item.FieldName), item.Descending, true});
    return keys;
}

bool TRecordOrder::IsKey(const TField* field) const {
    return std::any_of(keys_.begin(), keys_.end(), [&](const TOrderKey& k) { return k.Field == field; });
}

// Stores the store's arrangement at this moment; Holds is then true only while holds was given and
// the store still reports that same arrangement.
void TRecordOrder::Rearranged(bool holds) {
    holds_ = holds;
    orderedAt_ = store_.Arrangement();
}

// Blob keys compare case-insensitively by locale, with a missing blob reading as empty. Other keys
// read the slot, whose first byte flags a value: a null (0) against a value gives 0 - 1 = -1, so
// nulls come first. A field without a slot or a record without data ties.
int TRecordOrder::CompareRecordValues(const TMemoryRecord* a, const TMemoryRecord* b, const TOrderKey& key) const {
    if (IsBlobKey(key.Field)) {
        const int slot = BlobSlot(store_.BlobFields(), key.Field);
        return CompareTextByLocale(BlobOf(a, slot), BlobOf(b, slot), true);
    }
    const std::uint8_t* pa = TRecordStore::FindFieldData(a->Data, key.Field);
    const std::uint8_t* pb = TRecordStore::FindFieldData(b->Data, key.Field);
    if (!pa || !pb) return 0;
    // Total, as the sort is: a NaN equals NaN and goes before every number.
    if (pa[0] && pb[0]) return CompareFieldValues(pa + 1, pb + 1, key.Field->Codec(), key.CaseInsensitive, true);
    return (pa[0] != 0) - (pb[0] != 0);
}

// Keys are tried in order, each result negated for a descending key, and the first nonzero result
// decides. Equal keys fall back to RecordID, ascending unless the first key is descending: ids 5
// and 9 under a descending first key give 1, putting 9 first, as Arrange's tie-break does.
int TRecordOrder::CompareRecords(const TMemoryRecord* a, const TMemoryRecord* b,
                                   const std::vector<TOrderKey>& keys) const {
    for (const TOrderKey& key : keys) {
        int c = CompareRecordValues(a, b, key);
        if (key.Descending) c = -c;
        if (c != 0) return c;
    }
    if (a->RecordID == b->RecordID) return 0;
    const bool firstDescending = !keys.empty() && keys.front().Descending;
    return (a->RecordID < b->RecordID) != firstDescending ? -1 : 1;
}

namespace {

// How one key reads its values during a sort.
struct SortKey {
    // kNone is left for a key with neither a slot nor a blob, and it compares equal for every
    // pair. kSlot and kVariant read the fixed slot, and kCollated reads arena keys.
    enum Kind { kNone, kSlot, kVariant, kCollated } kind = kNone;
    TValueCodec codec;
    TValueCodec::TValueOrder order = nullptr;
    TOrderKind orderKind = TOrderKind::Codec;
    int size = 0;
    std::int32_t offset = -1;
    int descending = 1;  // 1 or -1
    bool caseInsensitive = true;
    std::vector<std::size_t> keyOffsets;  // kCollated: per record position, into the arena
};

// One record in the sort, 16 bytes. The first key's value sits inline when it fits in 8
// bytes, or its collation key's offset does; the others are read through the record at pos
// of the list as it was.
struct SortEntry {
    // For a collated first key this holds its arena offset; for an inline first key it holds the
    // raw value bytes, zero-filled past the codec length.
    std::uint64_t head;
    std::int32_t id;
    // pos indexes the list as it stood before sorting; its 31 bits bound the positions it can hold
    // to below 2^31.
    std::uint32_t pos : 31;
    std::uint32_t present : 1;
};

}  // namespace

// A list of fewer than two records, or no keys, is left as it is, but the keys are still stored.
// Rearranged(true) runs after any Arrange, so it captures the arrangement the store has once the
// sorted list is in place.
void TRecordOrder::Sort(std::vector<TOrderKey> keys) {
    const std::size_t n = store_.List().size();
    if (n >= 2 && !keys.empty()) Arrange(keys);
    keys_ = std::move(keys);
    Rearranged(true);
}

// Precondition: keys is not empty, since plan.front() is read below; Sort ensures this.
void TRecordOrder::Arrange(const std::vector<TOrderKey>& keys) {
    const std::size_t n = store_.List().size();

    // Text keys become collation keys once per record; a leading byte orders nulls
    // (1) before values (2), and the terminating zero ends each key in the arena.
    std::string arena;
    std::vector<SortKey> plan(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
        SortKey& p = plan[k];
        TField* f = keys[k].Field;
        const TFieldTraits& traits = FieldTraits(f->DataType());
        p.orderKind = traits.Order;
        p.size = f->Size();
        p.descending = keys[k].Descending ? -1 : 1;
        p.caseInsensitive = keys[k].CaseInsensitive;
        const int blobSlot = IsBlobKey(f) ? BlobSlot(store_.BlobFields(), f) : -1;
        IODBCField* odbc = AsODBCField(f);
        p.offset = odbc && !IsBlobKey(f) ? odbc->GetDataOfs() : -1;
        // Collation keys are built for blob keys and for stored fields whose type orders as text.
        // Other stored fields compare their slots, and a field with neither gets kind kNone.
        if (IsBlobKey(f) || (p.offset >= 0 && traits.OrdersAsText())) {
            p.kind = SortKey::kCollated;
            p.keyOffsets.resize(n);
            // Blob keys and TextNoCase types always fold case; other text keys fold it when the
            // key asks for it.
            const bool ci = IsBlobKey(f) || p.orderKind == TOrderKind::TextNoCase || p.caseInsensitive;
            const TValueCodec codec = f->Codec();
            for (std::size_t i = 0; i < n; ++i) {
                const TMemoryRecord* rec = store_.List()[i];
                p.keyOffsets[i] = arena.size();
                if (IsBlobKey(f)) {
                    arena += '\2';
                    AppendCollationKey(BlobOf(rec, blobSlot), ci, arena);
                } else if (!rec->Data || TValueCodec::IsNull(rec->Data + p.offset)) {
                    arena += '\1';
                } else {
                    arena += '\2';
                    const std::uint8_t* slot = rec->Data + p.offset;
                    if (p.orderKind == TOrderKind::WideText)
                        AppendCollationKeyWide(codec.WideText(slot), ci, arena);
                    else
                        AppendCollationKey(codec.Text(slot), ci, arena);
                }
                arena += '\0';
            }
        } else if (p.offset >= 0) {
            // Variant types go through CompareFieldValues with the key's case flag; other slots
            // use the codec's order function, fetched once here.
            p.kind = p.orderKind == TOrderKind::Variant ? SortKey::kVariant : SortKey::kSlot;
            p.codec = f->Codec();
            p.order = p.codec.OrderFunction(true);
        }
    }

    const SortKey& first = plan.front();
    const std::uint32_t firstLength = first.codec.Length();
    // Only a slot key of at most 8 bytes is copied inline. A collated first key keeps its arena
    // offset in head instead, and any other first key is read through the record.
    const bool inlineFirst = first.kind == SortKey::kSlot && firstLength <= 8;
    std::vector<SortEntry> entries(n);
    for (std::size_t i = 0; i < n; ++i) {
        TMemoryRecord* rec = store_.List()[i];
        SortEntry& e = entries[i];
        e.head = 0;
        e.id = rec->RecordID;
        e.pos = static_cast<std::uint32_t>(i);
        e.present = 0;
        if (first.kind == SortKey::kCollated) {
            e.head = first.keyOffsets[i];
        } else if (inlineFirst && rec->Data) {
            const std::uint8_t* slot = rec->Data + first.offset;
            e.present = slot[0] != 0;
            std::memcpy(&e.head, slot + 1, firstLength);
        }
    }

    static_assert(sizeof(SortEntry) == 16);
    // A snapshot of the list that the pos fields refer to; the sorted list is built from it after
    // the sort.
    const std::vector<TMemoryRecord*> original = store_.List();
    // The arena no longer grows at this point, so this base pointer stays valid for every
    // comparison.
    const char* keysBase = arena.data();
    auto compareKey = [&](std::size_t k, const SortEntry& a, const SortEntry& b) -> int {
        const SortKey& p = plan[k];
        switch (p.kind) {
        case SortKey::kCollated: {
            // The first key's offset comes from head, which equals keyOffsets[pos], so no lookup
            // is needed.
            const std::size_t oa = k == 0 ? a.head : p.keyOffsets[a.pos];
            const std::size_t ob = k == 0 ? b.head : p.keyOffsets[b.pos];
            const int c = std::strcmp(keysBase + oa, keysBase + ob);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        case SortKey::kSlot:
        case SortKey::kVariant: {
            if (k == 0 && inlineFirst) {
                if (a.present && b.present)
                    return p.order(reinterpret_cast<const std::uint8_t*>(&a.head), reinterpret_cast<const std::uint8_t*>(&b.head), p.codec);
                // Absent comes before present: a null a against a value b gives 0 - 1 = -1.
                return static_cast<int>(a.present) - static_cast<int>(b.present);
            }
            const std::uint8_t* da = original[a.pos]->Data;
            const std::uint8_t* db = original[b.pos]->Data;
            if (!da || !db) return 0;
            const std::uint8_t* pa = da + p.offset;
            const std::uint8_t* pb = db + p.offset;
            if (pa[0] && pb[0])
                return p.kind == SortKey::kSlot ? p.order(pa + 1, pb + 1, p.codec)
                                                : CompareFieldValues(pa + 1, pb + 1, p.codec, p.caseInsensitive, true);
            return (pa[0] != 0) - (pb[0] != 0);
        }
        default: return 0;
        }
    };
    const bool firstDescending = first.descending < 0;
    const std::size_t keyCount = plan.size();
    // c * descending < 0 means a goes first: either an ascending key with c = -1 or a descending
    // key with c = 1.
    std::sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
        for (std::size_t k = 0; k < keyCount; ++k) {
            const int c = compareKey(k, a, b);
            if (c != 0) return c * plan[k].descending < 0;
        }
        // Equal keys order by RecordID, reversed under a descending first key, which matches
        // CompareRecords.
        return firstDescending ? a.id > b.id : a.id < b.id;
    });
    std::vector<TMemoryRecord*> sorted(n);
    // The entries' positions map back to the records of the snapshot, and the store takes the
    // result as its new shown list.
    for (std::size_t i = 0; i < n; ++i) sorted[i] = original[entries[i].pos];
    store_.Arrange(std::move(sorted));
}

}  // namespace kubrix
