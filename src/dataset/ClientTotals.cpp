// The running totals as the dataset's cursor and posts drive them; the sums themselves are
// TRecordTotals'.
#include <exception>
#include <utility>

#include "dataset/QelODBCClient.h"

namespace kubrix {

void TQelODBCClient::CalcTotals() { totals_.Calc(); }

void TQelODBCClient::SetCalcTotalsType(TCalcTotalsType value) {
    totals_.SetType(value);
    if (Active()) CalcTotals();
}

void TQelODBCClient::EndTotalsUpdate() {
    if (totals_.EndUpdate()) CalcTotals();
}

void TQelODBCClient::DoBeforePost() {
    // The totals without the record as it is stored now; a new record has nothing stored.
    TMemoryRecord* stored = nullptr;
    if (State() == dsEdit) {
        const int index = GetActiveRecordIndex();
        if (index >= 0 && index < RealRecordCount()) stored = store_.List()[static_cast<std::size_t>(index)];
    }
    totals_.BeforePost(stored);
    TDataSet::DoBeforePost();
}

void TQelODBCClient::DoAfterPost() {
    // Every step runs, so that the totals and the details follow the stored record; the first
    // error, a step of the post itself that failed once the record was stored included, is
    // reported when they are done.
    std::exception_ptr failed = std::exchange(postError_, nullptr);
    const auto keep = [&failed] {
        if (!failed) failed = std::current_exception();
    };
    TMemoryRecord* rec = totals_.TakePosted();
    try {
        TDataSet::DoAfterPost();
    } catch (...) {
        keep();
    }
    try {
        RefreshDetails();  // the posted values may be the details' parameters
        if (nestedParent_) nestedParent_->SetModified(true);  // the parent's record holds this data
    } catch (...) {
        keep();
    }
    try {
        totals_.AfterPost(rec);
    } catch (...) {
        keep();
    }
    if (failed) std::rethrow_exception(failed);
}

}  // namespace kubrix
