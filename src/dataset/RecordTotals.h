#pragma once
// The running totals of the in-memory dataset: which fields keep one, which records they sum,
// the update brackets that hold a recount back, and the totals of a post in progress. The sums
// are recomputed after bulk changes and kept by difference on single-record add, post and
// delete; each total lives in its field (IODBCTotalField).

#include <functional>
#include <utility>
#include <vector>

#include "dataset/MemoryRecord.h"
#include "support/Variant.h"

namespace kubrix {

class TField;
class TRecordStore;
class TRecordVisibility;

//! Which records the totals sum.
enum TCalcTotalsType { cttOnlyVisible = 0, cttAll = 1 };

class TRecordTotals {
public:
    //! Reads a field's value as a record holds it now (a record not re-read yet is not re-read).
    using TValueReader = std::function<void(const TField* field, TMemoryRecord* record, Variant& value)>;

    //! The totals over store's records, those the visibility shows unless every record counts.
    TRecordTotals(const TRecordStore& store, const TRecordVisibility& visibility, TValueReader reader);
    TRecordTotals(const TRecordTotals&) = delete;
    TRecordTotals& operator=(const TRecordTotals&) = delete;

    // ---- the fields that keep a total
    //! Fields whose running totals are kept.
    const std::vector<TField*>& Fields() const { return fields_; }
    bool Has(const TField* field) const;
    //! Appends field (no duplicate check: a field joining twice is summed in both places).
    void Add(TField* field) { fields_.push_back(field); }
    //! Appends field unless it is there already.
    void Join(TField* field);
    //! Takes field's first entry out of the list.
    void Leave(const TField* field);
    //! Takes every entry of field out of the list (a field object that is gone).
    void Forget(const TField* field);
    void Clear() { fields_.clear(); }

    // ---- which records count, and when
    TCalcTotalsType Type() const { return type_; }
    void SetType(TCalcTotalsType value) { type_ = value; }
    bool Counts(const TMemoryRecord* record) const;
    //! Nesting depth of the update brackets.
    int UpdateCount() const { return updateCount_; }
    //! Opens an update bracket: Calc does nothing until the outermost one closes.
    void BeginUpdate() { ++updateCount_; }
    //! Closes a bracket; true when it was the outermost one (the caller recomputes).
    bool EndUpdate() { return updateCount_ > 0 && --updateCount_ == 0; }

    // ---- the sums
    //! Sums every total field over the counting records, each with the values it holds;
    //! nothing while an update bracket is open or without total fields. A failing addition
    //! stores the sums of the fields before it and raises.
    void Calc();
    //! A BCD field's total reading, or a copy of an integer or small-integer field's total;
    //! value is left alone for other fields.
    static void Get(const TField* field, Variant& value);
    //! Stores the total in a field that keeps one; ignored for others.
    static void Set(TField* field, const Variant& value);
    //! Adds a record that was just stored (the single-record add path).
    void AddRecord(TMemoryRecord* record);
    //! The totals without a record that is about to go or change (empty when it does not count).
    std::vector<Variant> Without(TMemoryRecord* record);
    //! The totals again with record, from what Without gave before its values changed.
    void With(TMemoryRecord* record, const std::vector<Variant>& without);
    //! Stores totals that Without gave, field by field as far as both lists go.
    void Restore(const std::vector<Variant>& totals);

    // ---- a post in progress
    //! Before a post: the totals without stored, the record being edited as it is stored now
    //! (nullptr for a new record).
    void BeforePost(TMemoryRecord* stored);
    //! The record the post stored, nullptr before it did.
    void SetPosted(TMemoryRecord* record) { posted_ = record; }
    //! The record the post stored, forgotten here.
    TMemoryRecord* TakePosted() { return std::exchange(posted_, nullptr); }
    //! After the post: the totals with record, the one it stored, from what BeforePost kept.
    void AfterPost(TMemoryRecord* record);
    //! Per total field, the total without the record being posted.
    const std::vector<Variant>& Saved() const { return saved_; }

private:
    Variant Value(const TField* field, TMemoryRecord* record) const;

    const TRecordStore& store_;
    const TRecordVisibility& visibility_;
    TValueReader reader_;
    std::vector<TField*> fields_;
    TCalcTotalsType type_ = cttOnlyVisible;
    int updateCount_ = 0;
    std::vector<Variant> saved_;
    TMemoryRecord* posted_ = nullptr;  // the record the last post stored
    bool postCounted_ = false;         // it counted in the totals before the post
};

}  // namespace kubrix
