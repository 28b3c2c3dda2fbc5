/*
 * Builds and caches, per field, how the compiled filter reads it, and resets the filter; the
 * constructor gives the new evaluator the reader that serves the filter's field reads.
 */
#include "dataset/RecordVisibility.h"

#include "dataset/ODBCFields.h"
#include "support/FieldTraits.h"

namespace kubrix {

TRecordVisibility::TRecordVisibility(const TDataSet& dataSet, IQelExprDataSet& reader)
    : dataSet_(dataSet), expression_(std::make_unique<TQelExpration>()) {
    expression_->SetDataSet(&reader);
}

TRecordVisibility::~TRecordVisibility() = default;

// One entry per field, made on first request; Direct needs a data field with an ODBC interface
// whose type lets the filter read its slot.
const TFilterField* TRecordVisibility::FilterField(const TField* field) const {
    for (const auto& f : filterFields_)
        if (f->Field == field) return f.get();
    auto entry = std::make_unique<TFilterField>();
    entry->Field = field;
    entry->Odbc = field->FieldKind() == fkData ? AsODBCField(field) : nullptr;
    entry->Direct = entry->Odbc && FieldTraits(field->DataType()).FilterReadsSlot;
    if (entry->Direct) entry->Codec = TValueCodec(field->DataType(), field->Size());
    filterFields_.push_back(std::move(entry));
    return filterFields_.back().get();
}

void TRecordVisibility::ResetExpression() {
    expression_->SetCode("");
    filterFields_.clear();
}

}  // namespace kubrix
