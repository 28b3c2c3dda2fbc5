#include "dataset/RecordTotals.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>

#include "dataset/ODBCFields.h"
#include "dataset/RecordStore.h"
#include "dataset/RecordVisibility.h"
#include "dataset/StoredValue.h"
#include "support/CursorStack.h"
#include "support/Errors.h"
#include "support/ValueCodec.h"

namespace kubrix {

namespace {

enum class NumKind { Integer, Currency, Double };

bool IsIntegerType(VarType t) {
    return t == VT_EMPTY || t == VT_I1 || t == VT_UI1 || t == VT_I2 || t == VT_UI2 || t == VT_I4 || t == VT_UI4 ||
           t == VT_I8 || t == VT_BOOL;
}

[[noreturn]] void InvalidOperation() { throw EVariantError("Invalid variant operation"); }

NumKind KindOf(const Variant& v) {
    const VarType t = v.Type();
    if (IsIntegerType(t)) return NumKind::Integer;
    if (t == VT_CY) return NumKind::Currency;
    if (t == VT_R4 || t == VT_R8 || t == VT_DATE || v.IsText() || t == VT_UI8) return NumKind::Double;
    InvalidOperation();
}

Variant FromInteger(std::int64_t v) {
    if (v >= INT32_MIN && v <= INT32_MAX) return Variant::FromInt32(static_cast<std::int32_t>(v));
    return Variant::FromInt64(v);
}

// a + sign * b with the Variant rules the totals need: integers stay integers (32-bit while
// they fit), currency stays currency, a double or a text (read as a number) makes a double.
// Null on either side gives Null.
Variant VarAddSigned(const Variant& a, const Variant& b, int sign) {
    if (a.IsNull() || b.IsNull()) return Variant::Null();
    const NumKind ka = KindOf(a), kb = KindOf(b);
    if (ka == NumKind::Double || kb == NumKind::Double) return Variant::FromDouble(a.ToDouble() + sign * b.ToDouble());
    if (ka == NumKind::Currency || kb == NumKind::Currency) {
        std::int64_t x = a.ToCurrency().Scaled, y = b.ToCurrency().Scaled, r;
        bool overflow = sign > 0 ? __builtin_add_overflow(x, y, &r) : __builtin_sub_overflow(x, y, &r);
        if (overflow) throw EVariantError("Overflow while adding variants of type (Currency)");
        return Variant::FromCurrency(Currency{r});
    }
    const std::int64_t x = a.IsEmpty() ? 0 : a.ToInt64(), y = b.IsEmpty() ? 0 : b.ToInt64();
    std::int64_t r;
    bool overflow = sign > 0 ? __builtin_add_overflow(x, y, &r) : __builtin_sub_overflow(x, y, &r);
    if (overflow) return Variant::FromDouble(static_cast<double>(x) + sign * static_cast<double>(y));
    return FromInteger(r);
}

const Variant kZero = Variant::FromInt32(0);

// The sum stored for a field whose type keeps one (not the edit's reading); Null for the others.
Variant StoredTotalOf(const TField* field) {
    IODBCTotalField* total = KeptTotalField(field);
    return total ? total->StoredTotal() : Variant::Null();
}

Variant TotalOf(const TField* field) {
    Variant v = Variant::Null();
    TRecordTotals::Get(field, v);
    return v;
}

}  // namespace

TRecordTotals::TRecordTotals(const TRecordStore& store, const TRecordVisibility& visibility, TValueReader reader)
    : store_(store), visibility_(visibility), reader_(std::move(reader)) {}

bool TRecordTotals::Has(const TField* field) const {
    return std::find(fields_.begin(), fields_.end(), field) != fields_.end();
}

void TRecordTotals::Join(TField* field) {
    if (!Has(field)) fields_.push_back(field);
}

void TRecordTotals::Leave(const TField* field) {
    auto it = std::find(fields_.begin(), fields_.end(), field);
    if (it != fields_.end()) fields_.erase(it);
}

void TRecordTotals::Forget(const TField* field) {
    fields_.erase(std::remove(fields_.begin(), fields_.end(), field), fields_.end());
}

bool TRecordTotals::Counts(const TMemoryRecord* record) const {
    return type_ == cttAll || visibility_.IsVisible(record);
}

Variant TRecordTotals::Value(const TField* field, TMemoryRecord* record) const {
    // The value the record holds now: a record not re-read yet counts with what the select
    // gave, and its re-read moves the totals by the difference.
    Variant value;
    reader_(field, record, value);
    return value;
}

void TRecordTotals::Get(const TField* field, Variant& value) {
    if (const IODBCTotalField* total = KeptTotalField(field)) value = total->ReadTotal();
}

void TRecordTotals::Set(TField* field, const Variant& value) {
    if (IODBCTotalField* total = KeptTotalField(field)) total->StoredTotal() = value;
}

void TRecordTotals::Calc() {
    if (fields_.empty() || updateCount_ > 0) return;
    BusyCursor busy;
    // One pass over the counting records sums every field (a record is fetched from memory
    // once, not once per field); each field still adds its values in index order.
    struct Column {
        TField* field;
        std::int32_t offset;  // -1: read through the accessor
        TValueCodec codec;
        Variant sum = Variant::Null();
    };
    std::vector<Column> columns;
    for (TField* field : fields_) {
        IODBCField* odbc = AsODBCField(field);
        const std::int32_t offset =
            odbc && field->FieldKind() == fkData && IsStoredType(field->DataType()) ? odbc->GetDataOfs() : -1;
        columns.push_back({field, offset, field->Codec()});
    }
    std::size_t failed = columns.size();  // the first field whose addition failed
    std::exception_ptr error;
    Variant value;
    const int count = store_.Count();
    for (int i = 0; i < count; ++i) {
        TMemoryRecord* rec = store_.List()[static_cast<std::size_t>(i)];
        if (!Counts(rec)) continue;
        for (std::size_t c = 0; c < failed; ++c) {
            Column& col = columns[c];
            try {
                if (col.offset >= 0 && rec->Data)
                    value = col.codec.Decode(rec->Data + col.offset);
                else
                    value = Value(col.field, rec);
                col.sum = VarAddSigned(col.sum.IsNull() ? kZero : col.sum, value.IsNull() ? kZero : value, 1);
            } catch (...) {
                // The fields before this one are still stored; this one and the later ones stay.
                failed = c;
                error = std::current_exception();
            }
        }
    }
    for (std::size_t c = 0; c < failed; ++c) Set(columns[c].field, columns[c].sum);
    if (error) std::rethrow_exception(error);
}

void TRecordTotals::AddRecord(TMemoryRecord* record) {
    if (!record || !Counts(record)) return;
    for (TField* field : fields_)
        Set(field, VarAddSigned(isnull(TotalOf(field), kZero), isnull(Value(field, record), kZero), 1));
}

void TRecordTotals::With(TMemoryRecord* record, const std::vector<Variant>& without) {
    if (!record || without.size() != fields_.size() || without.empty() || !Counts(record)) return;
    for (std::size_t i = 0; i < fields_.size(); ++i)
        Set(fields_[i], VarAddSigned(isnull(without[i], kZero), isnull(Value(fields_[i], record), kZero), 1));
}

std::vector<Variant> TRecordTotals::Without(TMemoryRecord* record) {
    std::vector<Variant> totals;
    if (!record || !Counts(record)) return totals;
    Variant value;
    for (TField* field : fields_) {
        value = Value(field, record);
        Variant total = StoredTotalOf(field);
        totals.push_back(VarAddSigned(isnull(total, kZero), isnull(value, kZero), -1));
    }
    return totals;
}

void TRecordTotals::Restore(const std::vector<Variant>& totals) {
    for (std::size_t i = 0; i < totals.size() && i < fields_.size(); ++i) Set(fields_[i], totals[i]);
}

void TRecordTotals::BeforePost(TMemoryRecord* stored) {
    // The totals without the record as it is stored now; a new record has nothing stored.
    saved_.clear();
    posted_ = nullptr;
    postCounted_ = stored && Counts(stored);
    Variant value;
    for (TField* field : fields_) {
        Variant total = StoredTotalOf(field);
        if (postCounted_) {
            value = Value(field, stored);
            total = VarAddSigned(isnull(total, kZero), isnull(value, kZero), -1);
        }
        saved_.push_back(std::move(total));
    }
}

void TRecordTotals::AfterPost(TMemoryRecord* record) {
    const bool counts = record && Counts(record);
    if (!record || saved_.size() != fields_.size() || !(counts || postCounted_)) return;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        TField* field = fields_[i];
        if (counts)
            Set(field, VarAddSigned(isnull(saved_[i], kZero), isnull(Value(field, record), kZero), 1));
        else
            Set(field, saved_[i]);
    }
}

}  // namespace kubrix
