/*
 * Implements the field members declared in the header and routes each field's reads and writes
 * through the in-memory dataset that owns it. The free functions resolve a field's slot length and
 * read-only verdict, and find its totals interface, filtered by the total kind FieldTraits gives
 * its type. The Setcalc_total overrides register a field with the dataset's totals in one of two
 * ways. Smallint and Integer only append, and only into an open dataset. Largeint, Float and BCD
 * join or leave, recompute when open and signal a data set change. QelODBCFieldClass maps each
 * field type to a constructor for the class that holds the slot members.
 */
#include "dataset/ODBCFields.h"

#include <algorithm>

#include "dataset/MemDataSet.h"
#include "dataset/RecordStore.h"
#include "dataset/RecordTotals.h"
#include "dataset/StoredValue.h"
#include "support/Errors.h"
#include "support/FieldTraits.h"
#include "support/FormatSettings.h"
#include "support/Text.h"

namespace kubrix {

// The slot length is narrowed to the 32-bit size IODBCField::GetSize_ reports.
std::int32_t ODBCFieldSlotLength(const TField* field) { return static_cast<std::int32_t>(field->SlotLength()); }

bool ODBCFieldReadOnly(const TField* field) {
    const IMemDataSet* ds = AsMemDataSet(field->DataSet());
    // A field not owned by an in-memory dataset falls back to its own ReadOnly flag.
    return ds ? ds->FieldReadOnly(field) : field->ReadOnly();
}

IODBCTotalField* TotalField(const TField* field) {
    IODBCField* odbc = AsODBCField(field);
    // Both conditions must hold: the field has an IODBCField and its type has a total kind other
    // than None. A total-capable class whose type's kind is None still gives nullptr. A null field
    // gives nullptr because AsODBCField returns nullptr before DataType is read.
    return odbc && FieldTraits(field->DataType()).Total != TTotalKind::None ? odbc->GetTotalField() : nullptr;
}

IODBCTotalField* KeptTotalField(const TField* field) {
    // Narrows TotalField to types whose total is Kept; a null field is checked first and gives
    // nullptr.
    return field && FieldTraits(field->DataType()).Total == TTotalKind::Kept ? TotalField(field) : nullptr;
}

namespace {

IMemDataSet* ClientOf(const TField* field) { return AsMemDataSet(field->DataSet()); }

// Appends without a duplicate check; recomputes the totals of an open dataset.
void JoinTotalsAlways(TField* field) {
    IMemDataSet* ds = ClientOf(field);
    // Without an in-memory dataset, or while it is closed, nothing is recorded; the caller has
    // already stored the flag.
    if (!ds || !ds->AsDataSet().Active()) return;
    ds->Totals().Add(field);
    ds->CalcTotals();
}

// Joins once or leaves; the views are told that the whole data set changed.
void JoinTotalsOnce(TField* field, bool value) {
    IMemDataSet* ds = ClientOf(field);
    if (!ds) return;
    TDataSet& dataSet = ds->AsDataSet();
    if (value) {
        ds->Totals().Join(field);
        // Joining happens even on a closed dataset; only the recomputation waits for it to be
        // active.
        if (dataSet.Active()) ds->CalcTotals();
    } else {
        ds->Totals().Leave(field);
    }
    // The views hear of the change only while the dataset is active, for both join and leave.
    if (dataSet.Active()) dataSet.DataEvent(TDataEvent::deDataSetChange);
}

}  // namespace

void TQelODBCSmallintField::Setcalc_total(bool value) {
    calcTotal_ = value;
    // Only true reaches the dataset here; false just clears the flag.
    if (value) JoinTotalsAlways(this);
}

void TQelODBCIntegerField::Setcalc_total(bool value) {
    calcTotal_ = value;
    if (value) JoinTotalsAlways(this);
}

void TQelODBCLargeintField::Setcalc_total(bool value) {
    calcTotal_ = value;
    // Both directions reach the dataset, unlike the Smallint and Integer setters.
    JoinTotalsOnce(this, value);
}

void TQelODBCFloatField::Setcalc_total(bool value) {
    calcTotal_ = value;
    JoinTotalsOnce(this, value);
}

void TQelODBCBCDField::Setcalc_total(bool value) {
    calcTotal_ = value;
    JoinTotalsOnce(this, value);
}

Variant TQelODBCBCDField::GetTotal() const {
    TDataSet* ds = DataSet();
    TDataSetState s = ds ? ds->State() : dsInactive;
    // Outside edit, insert and set-key states, and with no dataset (treated as inactive), the
    // stored total is returned unchanged.
    if (s != dsEdit && s != dsInsert && s != dsSetKey) return Total;
    // Values are summed as scaled currency integers, and an empty or null value counts as zero.
    auto asCurrency = [](const Variant& v) { return v.IsEmptyOrNull() ? std::int64_t{0} : v.ToCurrency().Scaled; };
    // Example: a stored total of 100.00, an old value of 10.00 and a value now typed as 25.00 give
    // 100.00 + 25.00 - 10.00 = 115.00.
    std::int64_t sum = asCurrency(Total) + asCurrency(GetAsVariant()) - asCurrency(OldValue());
    return Variant::FromCurrency(Currency{sum});
}

void TQelODBCBytesField::GetText(std::string& text, bool) const {
    text.clear();
    if (IsNull()) return;
    std::string bytes = GetAsString();
    // Example: the bytes 10 and 255 give the text "10;255;".
    for (unsigned char b : bytes) text += std::to_string(b) + ";";
}

void TQelODBCVarBytesField::SetAsString(const std::string& value) {
    // An empty value goes to the base class unchanged.
    if (value.empty()) {
        TVarBytesField::SetAsString(value);
        return;
    }
    // Example: "abcdef" with Size 4 stores "abcd".
    TVarBytesField::SetAsString(value.substr(0, static_cast<std::size_t>(Size())));
}

Variant TQelODBCBlobField::GetAsVariant() const {
    IMemDataSet* ds = ClientOf(this);
    TRecordBuffer rb;
    // Null when the field has no in-memory dataset, there is no active record buffer, or the store
    // gives the field no blob slot.
    if (!ds || !ds->GetActiveRecBuf(rb) || ds->Store().BlobSlotOf(this) < 0) return Variant::Null();
    // As stored: compressed for a DoZip field.
    const std::string& bytes = ds->StoredBlob(this, rb);
    // An empty stored value reads as Null rather than as an empty byte array.
    if (bytes.empty()) return Variant::Null();
    return Variant::FromBytes(bytes.data(), bytes.size());
}

void TQelODBCBlobField::SetVarValue(const Variant& value) {
    IMemDataSet* ds = ClientOf(this);
    if (!ds) {
        TBlobField::SetVarValue(value);
        return;
    }
    // With a dataset, the value goes into the active record buffer through the dataset instead of
    // the framework's blob handling.
    ds->SetFieldValueToActiveBuffer(this, value);
}

// The displayText flag is ignored: display and edit text are both the whole string.
void TQelODBCMemoField::GetText(std::string& text, bool) const { text = GetAsString(); }

void TQelODBCMemoField::SetText(const std::string& text) { SetAsString(text); }

std::int32_t TQelODBCMemoField::GetAsInteger() const {
    // The text is trimmed and must parse as a whole number within int32. Example: " 42.0 " gives
    // 42, while "3.5" and "3000000000" throw EConvertError.
    std::string s = Trim(GetAsString());
    double v;
    if (!TryParseNumber(s, v) || v != static_cast<double>(static_cast<std::int64_t>(v)) || v < INT32_MIN || v > INT32_MAX)
        throw EConvertError("'" + s + "' is not a valid integer value");
    return static_cast<std::int32_t>(v);
}

double TQelODBCMemoField::GetAsFloat() const {
    // The text is parsed as it is, without the trim that GetAsInteger applies.
    std::string s = GetAsString();
    double v;
    if (!TryParseNumber(s, v)) throw EConvertError("'" + s + "' is not a valid floating point value");
    return v;
}

// The UTF-16 value is converted to UTF-8 for the text.
void TQelODBCWideStringField::GetText(std::string& text, bool) const { text = Utf16ToUtf8(GetAsWideString()); }

// Each case returns a lambda that constructs the field with the given owner.
TFieldClass QelODBCFieldClass(TFieldType type) {
    switch (type) {
    case ftString: return [](TComponent* o) -> TField* { return new TQelODBCStringField(o); };
    case ftSmallint: return [](TComponent* o) -> TField* { return new TQelODBCSmallintField(o); };
    case ftInteger: return [](TComponent* o) -> TField* { return new TQelODBCIntegerField(o); };
    case ftLargeint: return [](TComponent* o) -> TField* { return new TQelODBCLargeintField(o); };
    case ftBoolean: return [](TComponent* o) -> TField* { return new TQelODBCBooleanField(o); };
    case ftFloat: return [](TComponent* o) -> TField* { return new TQelODBCFloatField(o); };
    case ftBCD: return [](TComponent* o) -> TField* { return new TQelODBCBCDField(o); };
    case ftDateTime: return [](TComponent* o) -> TField* { return new TQelODBCDateTimeField(o); };
    case ftBytes: return [](TComponent* o) -> TField* { return new TQelODBCBytesField(o); };
    case ftVarBytes: return [](TComponent* o) -> TField* { return new TQelODBCVarBytesField(o); };
    case ftBlob: return [](TComponent* o) -> TField* { return new TQelODBCBlobField(o); };
    case ftMemo: return [](TComponent* o) -> TField* { return new TQelODBCMemoField(o); };
    case ftWideString: return [](TComponent* o) -> TField* { return new TQelODBCWideStringField(o); };
    case ftVariant: return [](TComponent* o) -> TField* { return new TQelODBCVariantField(o); };
    // Other stored types get the framework's class with the slot members, so that every
    // value the record store holds is reachable through its field.
    case ftFixedChar: return [](TComponent* o) -> TField* { return new TQelODBCFieldBase<TStringField>(o); };
    case ftGuid: return [](TComponent* o) -> TField* { return new TQelODBCFieldBase<TGuidField>(o); };
    case ftWord: return [](TComponent* o) -> TField* { return new TQelODBCFieldBase<TWordField>(o); };
    case ftAutoInc: return [](TComponent* o) -> TField* { return new TQelODBCFieldBase<TAutoIncField>(o); };
    case ftCurrency: return [](TComponent* o) -> TField* { return new TQelODBCFieldBase<TCurrencyField>(o); };
    case ftDate: return [](TComponent* o) -> TField* { return new TQelODBCFieldBase<TDateField>(o); };
    case ftTime: return [](TComponent* o) -> TField* { return new TQelODBCFieldBase<TTimeField>(o); };
    // Types with no case here get the framework's own class, without the IODBCField members.
    default: return DefaultFieldClass(type);
    }
}

}  // namespace kubrix
