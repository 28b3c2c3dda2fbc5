#pragma once
// The order of the in-memory dataset's records: the OrderBy text, the keys of the last
// ordering, the comparison of two records under keys, and the sort of the record store's
// shown list. It also knows whether the records still stand in that order: nothing was added,
// moved or rewritten in a way that could break it since (the store's arrangement then).

#include <cstdint>
#include <string>
#include <vector>

#include "dataset/RecordStore.h"

namespace kubrix {

class TDataSet;
class TField;
class TMemoryRecord;
class TRecordStore;

//! One item of an OrderBy text: the field name as written and its direction.
struct TOrderByItem {
    std::string FieldName;
    bool Descending = false;
};
//! Splits an OrderBy text: items at ",", the character after each comma skipped, each item
//! trimmed; a trailing " ASC" or " DESC" (upper case only) gives the direction.
std::vector<TOrderByItem> ParseOrderBy(const std::string& text);

//! One sort key of the dataset's order.
struct TOrderKey {
    TField* Field = nullptr;
    bool Descending = false;
    bool CaseInsensitive = true;
};

class TRecordOrder {
public:
    //! The order of store's records.
    explicit TRecordOrder(TRecordStore& store) : store_(store) {}
    TRecordOrder(const TRecordOrder&) = delete;
    TRecordOrder& operator=(const TRecordOrder&) = delete;

    //! Field names separated by ", ", each optionally followed by " ASC" or " DESC".
    const std::string& Text() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }
    //! The keys of Text, fields looked up in dataSet (an unknown one raises field-not-found).
    std::vector<TOrderKey> ParseKeys(const TDataSet& dataSet) const;

    //! The keys of the last ordering, in order.
    const std::vector<TOrderKey>& Keys() const { return keys_; }
    //! Whether field is one of the keys of the last ordering.
    bool IsKey(const TField* field) const;
    //! Forgets the keys (the fields they name may go).
    void ClearKeys() { keys_.clear(); }

    //! Sorts the shown records by keys (ties by RecordID, the first key's direction) and
    //! takes keys as the order that holds.
    void Sort(std::vector<TOrderKey> keys);
    //! The records stand in the order of Keys.
    bool Holds() const { return holds_ && orderedAt_ == store_.Arrangement(); }
    //! The records may no longer stand in that order.
    void Break() { holds_ = false; }
    //! The store now shows another list, which stands in the order of Keys when holds says so.
    void Rearranged(bool holds);

    //! -1, 0 or 1: the order of two records under keys (ties by RecordID).
    int CompareRecords(const TMemoryRecord* a, const TMemoryRecord* b, const std::vector<TOrderKey>& keys) const;
    //! -1, 0 or 1: the two records' values of one key, ascending (Null first), no tie-break; a
    //! strict weak order (a NaN equals NaN and comes before every number).
    int CompareRecordValues(const TMemoryRecord* a, const TMemoryRecord* b, const TOrderKey& key) const;

private:
    //! Puts the shown records in the order of keys.
    void Arrange(const std::vector<TOrderKey>& keys);

    TRecordStore& store_;
    std::string text_;
    std::vector<TOrderKey> keys_;
    bool holds_ = false;
    std::uint64_t orderedAt_ = 0;
};

}  // namespace kubrix
