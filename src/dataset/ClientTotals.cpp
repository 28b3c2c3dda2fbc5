// Running totals of the in-memory dataset: recomputed after bulk changes, kept up to date
// by difference on single-record add, post and delete.
#include <cstdint>
#include <exception>
#include <utility>

#include "dataset/ODBCFields.h"
#include "dataset/QelODBCClient.h"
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

Variant TotalOf(const TQelODBCClient& ds, const TField* field) {
    Variant v = Variant::Null();
    ds.GetTotal(field, v);
    return v;
}

}  // namespace

bool TQelODBCClient::CountsInTotals(const TMemoryRecord* record) const {
    return calcTotalsType_ == cttAll || IsRecordVisible(record);
}

Variant TQelODBCClient::TotalValue(const TField* field, TMemoryRecord* record) {
    // The value the record holds now: a record not re-read yet counts with what the select
    // gave, and its re-read moves the totals by the difference (ResyncData).
    Variant value;
    InternalGetFieldValueFromBuffer(field, record, value, "new");
    return value;
}

void TQelODBCClient::GetTotal(const TField* field, Variant& value) const {
    if (const IODBCTotalField* total = KeptTotalField(field)) value = total->ReadTotal();
}

void TQelODBCClient::SetTotal(TField* field, const Variant& value) {
    if (IODBCTotalField* total = KeptTotalField(field)) total->StoredTotal() = value;
}

void TQelODBCClient::SetCalcTotalsType(TCalcTotalsType value) {
    calcTotalsType_ = value;
    if (Active()) CalcTotals();
}

void TQelODBCClient::EndTotalsUpdate() {
    if (TotalsUpdateCount > 0 && --TotalsUpdateCount == 0) CalcTotals();
}

void TQelODBCClient::CalcTotals() {
    if (TotalFields.empty() || TotalsUpdateCount > 0) return;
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
    for (TField* field : TotalFields) {
        IODBCField* odbc = AsODBCField(field);
        const std::int32_t offset =
            odbc && field->FieldKind() == fkData && IsStoredType(field->DataType()) ? odbc->GetDataOfs() : -1;
        columns.push_back({field, offset, field->Codec()});
    }
    std::size_t failed = columns.size();  // the first field whose addition failed
    std::exception_ptr error;
    Variant value;
    const int count = RealRecordCount();
    for (int i = 0; i < count; ++i) {
        TMemoryRecord* rec = store_.List()[static_cast<std::size_t>(i)];
        if (!CountsInTotals(rec)) continue;
        for (std::size_t c = 0; c < failed; ++c) {
            Column& col = columns[c];
            try {
                if (col.offset >= 0 && rec->Data)
                    value = col.codec.Decode(rec->Data + col.offset);
                else
                    value = TotalValue(col.field, rec);
                col.sum = VarAddSigned(col.sum.IsNull() ? kZero : col.sum, value.IsNull() ? kZero : value, 1);
            } catch (...) {
                // The fields before this one are still stored; this one and the later ones stay.
                failed = c;
                error = std::current_exception();
            }
        }
    }
    for (std::size_t c = 0; c < failed; ++c) SetTotal(columns[c].field, columns[c].sum);
    if (error) std::rethrow_exception(error);
}

void TQelODBCClient::AddRecordToTotals(TMemoryRecord* record) {
    if (!record || !CountsInTotals(record)) return;
    for (TField* field : TotalFields)
        SetTotal(field, VarAddSigned(isnull(TotalOf(*this, field), kZero), isnull(TotalValue(field, record), kZero), 1));
}

void TQelODBCClient::TotalsWith(TMemoryRecord* record, const std::vector<Variant>& without) {
    if (!record || without.size() != TotalFields.size() || without.empty() || !CountsInTotals(record)) return;
    for (std::size_t i = 0; i < TotalFields.size(); ++i)
        SetTotal(TotalFields[i], VarAddSigned(isnull(without[i], kZero), isnull(TotalValue(TotalFields[i], record), kZero), 1));
}

std::vector<Variant> TQelODBCClient::TotalsWithout(TMemoryRecord* record) {
    std::vector<Variant> totals;
    if (!record || !CountsInTotals(record)) return totals;
    Variant value;
    for (TField* field : TotalFields) {
        value = TotalValue(field, record);
        Variant total = StoredTotalOf(field);
        totals.push_back(VarAddSigned(isnull(total, kZero), isnull(value, kZero), -1));
    }
    return totals;
}

void TQelODBCClient::DoBeforePost() {
    // The totals without the record as it is stored now; a new record has nothing stored.
    SavedTotals.clear();
    postedRecord_ = nullptr;
    TMemoryRecord* stored = nullptr;
    if (State() == dsEdit) {
        const int index = GetActiveRecordIndex();
        if (index >= 0 && index < RealRecordCount()) stored = store_.List()[static_cast<std::size_t>(index)];
    }
    postCounted_ = stored && CountsInTotals(stored);
    Variant value;
    for (TField* field : TotalFields) {
        Variant total = StoredTotalOf(field);
        if (postCounted_) {
            value = TotalValue(field, stored);
            total = VarAddSigned(isnull(total, kZero), isnull(value, kZero), -1);
        }
        SavedTotals.push_back(std::move(total));
    }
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
    TMemoryRecord* rec = std::exchange(postedRecord_, nullptr);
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
        const bool counts = rec && CountsInTotals(rec);
        if (rec && SavedTotals.size() == TotalFields.size() && (counts || postCounted_)) {
            for (std::size_t i = 0; i < TotalFields.size(); ++i) {
                TField* field = TotalFields[i];
                if (counts)
                    SetTotal(field, VarAddSigned(isnull(SavedTotals[i], kZero), isnull(TotalValue(field, rec), kZero), 1));
                else
                    SetTotal(field, SavedTotals[i]);
            }
        }
    } catch (...) {
        keep();
    }
    if (failed) std::rethrow_exception(failed);
}

}  // namespace kubrix
