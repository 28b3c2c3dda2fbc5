#pragma once
// Which records of the in-memory dataset the cursor shows: a record is hidden by the filter
// (its verdict kept in the record while the dataset is filtered), by an attached tree (the
// record's TreeVisible) or by a pending delete. Holds the compiled filter expression, the
// fields it reads and the count of records it let through.

#include <memory>
#include <string_view>
#include <vector>

#include "dataset/DataSet.h"
#include "dataset/MemoryRecord.h"
#include "support/QelExpration.h"
#include "support/ValueCodec.h"

namespace kubrix {

class IODBCField;

//! A field the compiled filter reads, with what its straight slot read needs.
struct TFilterField {
    const TField* Field = nullptr;
    IODBCField* Odbc = nullptr;
    TValueCodec Codec;
    bool Direct = false;  // read from the slot; other kinds go through the dataset's value reader
};

class TRecordVisibility {
public:
    //! The visibility of dataSet's records; the filter expression reads fields through reader.
    TRecordVisibility(const TDataSet& dataSet, IQelExprDataSet& reader);
    ~TRecordVisibility();
    TRecordVisibility(const TRecordVisibility&) = delete;
    TRecordVisibility& operator=(const TRecordVisibility&) = delete;

    //! Shown by the cursor: not rejected by the filter while filtered, shown by the tree when
    //! one is attached, and not deleted.
    bool IsVisible(const TMemoryRecord* record) const {
        return !(dataSet_.Filtered() && record->FilteredOut) && (!treeAttached_ || record->TreeVisible) &&
               record->UpdateStatus != mrsDeleted;
    }

    //! A tree is attached: its TreeVisible flags hide records.
    bool TreeAttached() const { return treeAttached_; }
    void SetTreeAttached(bool value) { treeAttached_ = value; }
    //! Records with FilteredOut false after the last filter pass.
    int VisibleCount() const { return visibleCount_; }
    void SetVisibleCount(int value) { visibleCount_ = value; }
    //! A record let through, or no longer (delta +1 or -1).
    void CountVisible(int delta) { visibleCount_ += delta; }
    //! A posted record is filtered again.
    bool CheckFilterAfterPost() const { return checkFilterAfterPost_; }
    void SetCheckFilterAfterPost(bool value) { checkFilterAfterPost_ = value; }

    //! The evaluator that holds the compiled filter.
    TQelExpration& Expression() { return *expression_; }
    const TQelExpration& Expression() const { return *expression_; }
    //! A filter text is compiled and not empty.
    bool HasFilter() const { return expression_->Compiled() && !expression_->Code().empty(); }
    //! The compiled filter's verdict on the record the reader reads now.
    const Variant& Evaluate() { return expression_->Evaluate(result_); }
    //! The entry through which the filter reads field (made on first use).
    const TFilterField* FilterField(const TField* field) const;
    //! Forgets the compiled filter and the fields it read.
    void ResetExpression();

private:
    const TDataSet& dataSet_;
    bool treeAttached_ = false;
    int visibleCount_ = 0;
    bool checkFilterAfterPost_ = true;
    std::unique_ptr<TQelExpration> expression_;
    mutable std::vector<std::unique_ptr<TFilterField>> filterFields_;  // fields the compiled filter reads
    Variant result_;  // kept between records so that evaluation reuses its buffers
};

}  // namespace kubrix
