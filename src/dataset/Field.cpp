/*
 * Implements field objects that read and write one column value of a dataset's current record
 * through typed accessors. Every value passes through GetData and SetData to the owning TDataSet,
 * which fills or takes a buffer; a false result from GetData means the value is null. Each
 * subclass chooses the buffer layout (a fixed-width native value, a zero-padded byte slot, or a
 * std::string, std::u16string or Variant object). It converts between that layout and the
 * AsString, AsInteger, AsFloat, AsCurrency, AsBoolean, AsDateTime and AsVariant views, and falls
 * back to the base class, which raises AccessError, for views it does not support. Structural
 * setters require an inactive dataset, and DefaultFieldClass maps a field type to a factory for
 * its class.
 */
#include "dataset/Field.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "dataset/DataSet.h"
#include "support/DateTime.h"
#include "support/Errors.h"
#include "support/FormatSettings.h"
#include "support/Text.h"

namespace kubrix {

namespace {

// Trims first and skips one leading '+', which from_chars does not accept. It succeeds only when
// at least one character remains and the whole rest is consumed, so " 42 " gives 42, while "12x",
// "+" and "" fail. Text beyond the 64-bit range fails because from_chars then reports an error
// code.
bool ParseInt64(const std::string& text, std::int64_t& out) {
    std::string t = Trim(text);
    const char* b = t.data();
    const char* e = b + t.size();
    if (b != e && *b == '+') ++b;
    auto r = std::from_chars(b, e, out);
    return b != e && r.ec == std::errc() && r.ptr == e;
}

// Builds messages such as "'abc' is not a valid integer value". It is noreturn, so callers that
// must return a value need nothing after the call.
[[noreturn]] void ConvertError(const std::string& text, const char* what) {
    throw EConvertError("'" + text + "' is not a valid " + what + " value");
}

}  // namespace

// ---------------------------------------------------------------- TField

TField::TField(TComponent* owner, TFieldType type) : TComponent(owner), dataType_(type) {}

// Detaches from the dataset so that its field list does not keep a pointer to a destroyed field.
TField::~TField() {
    if (dataSet_) dataSet_->RemoveField(this);
}

// The old and new datasets must both be inactive, and the new one must not already hold a field
// with this non-empty name. All checks run before anything changes, so a throw leaves the field
// attached where it was.
void TField::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    if (dataSet_) dataSet_->CheckInactive();
    if (dataSet) {
        dataSet->CheckInactive();
        if (!fieldName_.empty() && dataSet->FindField(fieldName_)) DatabaseErrorFmt("Duplicate field name '%s'", fieldName_);
    }
    if (dataSet_) dataSet_->RemoveField(this);
    // Cleared before AddField so that, if AddField throws, the field does not still point at the
    // dataset it was just removed from.
    dataSet_ = nullptr;
    if (dataSet) dataSet->AddField(this);
    dataSet_ = dataSet;
}

// The early return for an unchanged name also keeps FindField from reporting the field itself as a
// duplicate. Renaming needs no dataset, but if one is attached it must be inactive.
void TField::SetFieldName(const std::string& name) {
    if (name == fieldName_) return;
    if (dataSet_) {
        dataSet_->CheckInactive();
        if (dataSet_->FindField(name)) DatabaseErrorFmt("Duplicate field name '%s'", name);
    }
    fieldName_ = name;
}

// Zero is accepted and only negative sizes are refused. The string, binary and wide-string
// subclasses use Size as their length limit.
void TField::SetSize(int size) {
    if (dataSet_) dataSet_->CheckInactive();
    if (size < 0) DatabaseErrorFmt("Invalid field size for field '%s'", fieldName_);
    size_ = size;
}

void TField::SetFieldKind(TFieldKind kind) {
    if (dataSet_) dataSet_->CheckInactive();
    fieldKind_ = kind;
}

bool TField::IsIndexField() const { return dataSet_ && dataSet_->GetIsIndexField(this); }

// Linear search of the dataset's field list, comparing pointers. The result is -1 when the field
// is detached or not found in the list.
int TField::Index() const {
    if (!dataSet_) return -1;
    const auto& f = dataSet_->Fields();
    for (std::size_t i = 0; i < f.size(); ++i)
        if (f[i] == this) return static_cast<int>(i);
    return -1;
}

// The base class has no storage of its own, so it reports zero bytes. Subclasses with a buffer
// override this.
int TField::GetDataSize() const { return 0; }

// An explicit positive width wins. Text-like types fall back to Size, so a ftString of size 30
// gives 30 and one of size 0 gives 10. Every other type gives 10.
int TField::DisplayWidth() const {
    if (displayWidth_ > 0) return displayWidth_;
    switch (dataType_) {
    case ftString: case ftFixedChar: case ftWideString: case ftGuid: return size_ > 0 ? size_ : 10;
    default: return 10;
    }
}

void TField::CheckDataSet() const {
    if (!dataSet_) DatabaseErrorFmt("Field '%s' has no dataset", DisplayName());
}

// The dataset decides how the buffer is filled for this field. The const_cast is needed because
// the dataset API takes a non-const field even for reads.
bool TField::GetData(void* buffer) const {
    CheckDataSet();
    return dataSet_->GetFieldData(const_cast<TField*>(this), buffer, true);
}

void TField::SetData(const void* buffer) {
    CheckDataSet();
    dataSet_->SetFieldData(this, buffer, true);
}

// Asks only for the null flag and passes no buffer to fill.
bool TField::IsNull() const { return !GetData(nullptr); }

void TField::AccessError(const char* typeName) const {
    DatabaseError("Cannot access field '" + DisplayName() + "' as type " + typeName);
}

// The default text comes from the Variant view, so a subclass that overrides only GetAsVariant
// also gets AsString. A null or empty Variant gives an empty string.
std::string TField::GetAsString() const {
    Variant v = GetAsVariant();
    return v.IsEmptyOrNull() ? std::string() : v.ToAnsi();
}
void TField::SetAsString(const std::string&) { AccessError("String"); }
std::int32_t TField::GetAsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(std::int32_t) { AccessError("Integer"); }
// Delegates to the 32-bit view, so a subclass that implements only AsInteger also answers
// AsLargeInt.
std::int64_t TField::GetAsLargeInt() const { return GetAsInteger(); }
void TField::SetAsLargeInt(std::int64_t value) {
    // Values are refused before narrowing, so 3000000000 raises an error instead of wrapping to a
    // negative int32.
    if (value < INT32_MIN || value > INT32_MAX) AccessError("Largeint");
    SetAsInteger(static_cast<std::int32_t>(value));
}
double TField::GetAsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
// The base class derives currency from the float view through Variant's currency conversion.
Currency TField::GetAsCurrency() const { return Variant::FromDouble(GetAsFloat()).ToCurrency(); }
// Currency holds its value scaled by 10000, so Scaled 12345 is passed on as 1.2345.
void TField::SetAsCurrency(Currency value) { SetAsFloat(static_cast<double>(value.Scaled) / 10000.0); }
bool TField::GetAsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
double TField::GetAsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(double) { AccessError("DateTime"); }
Variant TField::GetAsVariant() const { AccessError("Variant"); }
void TField::SetVarValue(const Variant&) { AccessError("Variant"); }

// A null or empty Variant clears the field and never reaches a typed setter. Any other value goes
// to SetVarValue, the hook that subclasses override.
void TField::SetAsVariant(const Variant& value) {
    if (value.IsEmptyOrNull())
        Clear();
    else
        SetVarValue(value);
}

// Asks the dataset for this field's value as held in its dsOldValue state; NewValue below does the
// same for dsNewValue.
Variant TField::OldValue() const {
    CheckDataSet();
    return dataSet_->GetStateFieldValue(dsOldValue, const_cast<TField*>(this));
}

Variant TField::NewValue() const {
    CheckDataSet();
    return dataSet_->GetStateFieldValue(dsNewValue, const_cast<TField*>(this));
}

// The base class ignores the display flag, so the display text and the edit text are the same
// string.
void TField::GetText(std::string& text, bool) const { text = GetAsString(); }
void TField::SetText(const std::string& text) { SetAsString(text); }

// When OnGetText is assigned, it replaces GetText completely. The true flag asks for display form,
// while Text below passes false for edit form.
std::string TField::DisplayText() const {
    std::string text;
    if (OnGetText)
        OnGetText(const_cast<TField&>(*this), text, true);
    else
        GetText(text, true);
    return text;
}

std::string TField::Text() const {
    std::string text;
    if (OnGetText)
        OnGetText(const_cast<TField&>(*this), text, false);
    else
        GetText(text, false);
    return text;
}

// When OnSetText is assigned, it replaces SetText completely, so the handler must store the value
// itself.
void TField::SetEditText(const std::string& text) {
    if (OnSetText)
        OnSetText(*this, text);
    else
        SetText(text);
}

// Only data and internal-calc fields are writable, and only when the field is not read-only, is
// attached, and its dataset reports CanModify. Any other field kind always returns false.
bool TField::GetCanModify() const {
    if (readOnly_ || !dataSet_) return false;
    if (fieldKind_ != fkData && fieldKind_ != fkInternalCalc) return false;
    return dataSet_->CanModify();
}

// The buffer argument is not used here; validation is left entirely to the OnValidate handler.
void TField::Validate(const void*) {
    if (OnValidate) OnValidate(*this);
}

void TField::Change() {
    if (OnChange) OnChange(*this);
}

// ---------------------------------------------------------------- text

TStringField::TStringField(TComponent* owner, TFieldType type) : TField(owner, type) { SetSize(20); }

// The buffer size comes from SlotLength, not Size. Reads and writes in this class size their
// buffers from it.
int TStringField::GetDataSize() const { return static_cast<int>(SlotLength()); }

bool TStringField::GetValue(std::string& value) const {
    // One extra zero byte guarantees termination even when the dataset fills the whole slot.
    // c_str() then stops at the first NUL, which drops the slot's padding. A null value yields
    // empty text and false.
    std::string buf(static_cast<std::size_t>(GetDataSize()) + 1, '\0');
    bool ok = GetData(buf.data());
    value = ok ? std::string(buf.c_str()) : std::string();
    return ok;
}

std::string TStringField::GetAsString() const {
    std::string v;
    GetValue(v);
    return v;
}

// Raised when the field's codec cannot keep the text unchanged. Unlike the other errors in this
// file, it throws a plain Exception.
void ThrowDoesNotFit(const TField* field) {
    throw Exception("Поле " + field->FieldName() +
                    ": значение длиннее места, отведённого ему при загрузке только для чтения");
}

void TStringField::SetAsString(const std::string& value) {
    // A slot narrowed to the loaded values: cutting would change the text, not just limit it.
    if (!Codec().KeepsWhole(Variant::FromAnsi(value))) ThrowDoesNotFit(this);
    std::string buf(static_cast<std::size_t>(GetDataSize()), '\0');
    // The length is limited twice: first by Size() through Utf8PrefixBytes, then by the buffer
    // size minus one through Utf8FitBytes. This keeps the last byte zero as the terminator that
    // GetValue relies on.
    std::size_t n = Utf8PrefixBytes(value, static_cast<std::size_t>(Size()));
    n = Utf8FitBytes(std::string_view(value).substr(0, n), buf.size() - 1);
    // The rest of buf stays zero, so shorter text leaves no bytes from a previous value.
    std::memcpy(buf.data(), value.data(), n);
    SetData(buf.data());
}

std::int32_t TStringField::GetAsInteger() const {
    std::string s = GetAsString();
    // Empty text reads as 0 rather than raising an error.
    if (s.empty()) return 0;
    std::int64_t v;
    // Text such as "3000000000" parses as 64-bit but is refused because it is out of the int32
    // range.
    if (!ParseInt64(s, v) || v < INT32_MIN || v > INT32_MAX) ConvertError(s, "integer");
    return static_cast<std::int32_t>(v);
}

void TStringField::SetAsInteger(std::int32_t value) { SetAsString(std::to_string(value)); }

double TStringField::GetAsFloat() const {
    std::string s = GetAsString();
    // Empty text reads as 0.0. Any other text must parse completely through TryParseNumber.
    if (s.empty()) return 0;
    double v;
    if (!TryParseNumber(s, v)) ConvertError(s, "floating point");
    return v;
}

void TStringField::SetAsFloat(double value) { SetAsString(FormatFloatGeneral(value)); }

bool TStringField::GetAsBoolean() const {
    // The comparison ignores case and surrounding blanks. For example, " yes " reads true, "0"
    // reads false, empty reads false, and "maybe" raises an error.
    std::string s = Utf8Upper(Trim(GetAsString()));
    if (s.empty()) return false;
    if (s == "TRUE" || s == "T" || s == "YES" || s == "Y" || s == "1") return true;
    if (s == "FALSE" || s == "F" || s == "NO" || s == "N" || s == "0") return false;
    ConvertError(GetAsString(), "boolean");
}

// Writes the words that GetAsBoolean above accepts, so a round trip keeps the value.
void TStringField::SetAsBoolean(bool value) { SetAsString(value ? "True" : "False"); }

Variant TStringField::GetAsVariant() const {
    std::string v;
    // A null value becomes a null Variant, which stays distinct from an empty string.
    if (!GetValue(v)) return Variant::Null();
    return Variant::FromAnsi(std::move(v));
}

void TStringField::SetVarValue(const Variant& value) { SetAsString(value.ToAnsi()); }

// A GUID field defaults to 38 characters.
TGuidField::TGuidField(TComponent* owner) : TStringField(owner, ftGuid) { SetSize(38); }

// ---------------------------------------------------------------- integers

TIntegerField::TIntegerField(TComponent* owner, TFieldType type) : TNumericField(owner, type) {}

// Smallint and Word are stored in 2 bytes; every other integer type uses 4.
int TIntegerField::GetDataSize() const { return (DataType() == ftSmallint || DataType() == ftWord) ? 2 : 4; }

// Together with MaxValue, this gives the allowed range for each storage type: Smallint
// -32768..32767, Word 0..65535, and all others the full int32 range.
std::int64_t TIntegerField::MinValue() const {
    switch (DataType()) {
    case ftSmallint: return INT16_MIN;
    case ftWord: return 0;
    default: return INT32_MIN;
    }
}

std::int64_t TIntegerField::MaxValue() const {
    switch (DataType()) {
    case ftSmallint: return INT16_MAX;
    case ftWord: return UINT16_MAX;
    default: return INT32_MAX;
    }
}

// For example, storing 70000 in a Smallint raises "70000 is not a valid value for field 'X'. The
// allowed range is -32768 to 32767".
void TIntegerField::CheckRange(std::int64_t value) {
    if (value < MinValue() || value > MaxValue())
        DatabaseError(std::to_string(value) + " is not a valid value for field '" + DisplayName() +
                      "'. The allowed range is " + std::to_string(MinValue()) + " to " + std::to_string(MaxValue()));
}

bool TIntegerField::GetValue(std::int32_t& value) const {
    // Reads into a zeroed 4-byte buffer and then widens the value. Smallint sign-extends and Word
    // zero-extends, so the stored 16-bit pattern 0xFFFF reads as -1 or 65535 respectively. A null
    // value gives 0 and false.
    std::uint8_t buf[4] = {};
    if (!GetData(buf)) {
        value = 0;
        return false;
    }
    switch (DataType()) {
    case ftSmallint: { std::int16_t v; std::memcpy(&v, buf, 2); value = v; break; }
    case ftWord: { std::uint16_t v; std::memcpy(&v, buf, 2); value = v; break; }
    default: std::memcpy(&value, buf, 4);
    }
    return true;
}

std::int32_t TIntegerField::GetAsInteger() const {
    std::int32_t v;
    GetValue(v);
    return v;
}

// Routed through SetAsLargeInt so that the range check happens in one place.
void TIntegerField::SetAsInteger(std::int32_t value) { SetAsLargeInt(value); }

std::int64_t TIntegerField::GetAsLargeInt() const { return GetAsInteger(); }

void TIntegerField::SetAsLargeInt(std::int64_t value) {
    CheckRange(value);
    std::uint8_t buf[4] = {};
    // CheckRange has already ensured that the value fits, so the low 16 bits hold it exactly. For
    // example, -1 as a Smallint is stored as 0xFFFF and read back as -1.
    if (GetDataSize() == 2) {
        auto w = static_cast<std::uint16_t>(value & 0xFFFF);
        std::memcpy(buf, &w, 2);
    } else {
        auto v = static_cast<std::int32_t>(value);
        std::memcpy(buf, &v, 4);
    }
    SetData(buf);
}

double TIntegerField::GetAsFloat() const { return GetAsInteger(); }

void TIntegerField::SetAsFloat(double value) {
    // nearbyint rounds in the current rounding mode, which is round-half-to-even by default, so
    // 2.5 becomes 2. NaN, infinities and out-of-range values are refused before the cast to int64.
    double r = std::nearbyint(value);
    if (!std::isfinite(r) || r < static_cast<double>(MinValue()) || r > static_cast<double>(MaxValue()))
        DatabaseError(FormatFloatGeneral(value) + " is not a valid value for field '" + DisplayName() + "'");
    SetAsLargeInt(static_cast<std::int64_t>(r));
}

// Exact conversion: 7 becomes Scaled 70000. The value is widened to 64 bits before the multiply,
// so INT32_MAX times 10000 cannot overflow.
Currency TIntegerField::GetAsCurrency() const { return Currency{static_cast<std::int64_t>(GetAsInteger()) * 10000}; }

// Goes through the float path, so fractions are rounded: Scaled 25000 (2.5) is stored as 2.
void TIntegerField::SetAsCurrency(Currency value) { SetAsFloat(static_cast<double>(value.Scaled) / 10000.0); }

std::string TIntegerField::GetAsString() const {
    std::int32_t v;
    // A null value shows as empty text, not "0".
    return GetValue(v) ? std::to_string(v) : std::string();
}

// Shared by the integer and large-integer fields. Blank text clears the field. Parsed text goes to
// the concrete SetAsLargeInt, so "+70000" parses but still fails the Smallint range check.
void TNumericField::SetIntegerText(const std::string& value) {
    if (Trim(value).empty()) {
        Clear();
        return;
    }
    std::int64_t v;
    if (!ParseInt64(value, v)) ConvertError(value, "integer");
    SetAsLargeInt(v);
}

void TIntegerField::SetAsString(const std::string& value) { SetIntegerText(value); }

// Returns the Variant subtype that matches the storage width, so a Word stays unsigned.
Variant TIntegerField::GetAsVariant() const {
    std::int32_t v;
    if (!GetValue(v)) return Variant::Null();
    switch (DataType()) {
    case ftSmallint: return Variant::FromInt16(static_cast<std::int16_t>(v));
    case ftWord: return Variant::FromUInt16(static_cast<std::uint16_t>(v));
    default: return Variant::FromInt32(v);
    }
}

// Converts to int64 first, so the range check sees the full value before any narrowing.
void TIntegerField::SetVarValue(const Variant& value) { SetAsLargeInt(value.ToInt64()); }

TLargeintField::TLargeintField(TComponent* owner) : TNumericField(owner, ftLargeint) {}

// Stored as a native 8-byte value. A null value reads as 0.
std::int64_t TLargeintField::GetAsLargeInt() const {
    std::int64_t v = 0;
    if (!GetData(&v)) return 0;
    return v;
}

// The full int64 range is valid, so no range check is needed.
void TLargeintField::SetAsLargeInt(std::int64_t value) { SetData(&value); }

std::int32_t TLargeintField::GetAsInteger() const {
    std::int64_t v = GetAsLargeInt();
    // Values outside int32 raise AccessError instead of being truncated.
    if (v < INT32_MIN || v > INT32_MAX) AccessError("Integer");
    return static_cast<std::int32_t>(v);
}

void TLargeintField::SetAsFloat(double value) {
    double r = std::nearbyint(value);
    // The ±9.2e18 bound stays inside int64, whose limits are about ±9.22e18, so the cast below is
    // always defined.
    if (!std::isfinite(r) || r < -9.2e18 || r > 9.2e18)
        DatabaseError(FormatFloatGeneral(value) + " is not a valid value for field '" + DisplayName() + "'");
    SetAsLargeInt(static_cast<std::int64_t>(r));
}

// IsNull is checked first so that a null value shows as empty instead of "0"; this costs a second
// read.
std::string TLargeintField::GetAsString() const { return IsNull() ? std::string() : std::to_string(GetAsLargeInt()); }

void TLargeintField::SetAsString(const std::string& value) { SetIntegerText(value); }

Variant TLargeintField::GetAsVariant() const {
    std::int64_t v = 0;
    if (!GetData(&v)) return Variant::Null();
    return Variant::FromInt64(v);
}

void TLargeintField::SetVarValue(const Variant& value) { SetAsLargeInt(value.ToInt64()); }

// ---------------------------------------------------------------- floats

TFloatField::TFloatField(TComponent* owner, TFieldType type) : TNumericField(owner, type) {}

// Stored as a native double. A null value reads as 0.
double TFloatField::GetAsFloat() const {
    double v = 0;
    if (!GetData(&v)) return 0;
    return v;
}

void TFloatField::SetAsFloat(double value) { SetData(&value); }

std::int32_t TFloatField::GetAsInteger() const {
    double r = std::nearbyint(GetAsFloat());
    // The negated comparison also rejects NaN, which fails both comparisons.
    if (!(r >= INT32_MIN && r <= INT32_MAX)) AccessError("Integer");
    return static_cast<std::int32_t>(r);
}

Currency TFloatField::GetAsCurrency() const { return Variant::FromDouble(GetAsFloat()).ToCurrency(); }

void TFloatField::SetAsCurrency(Currency value) { SetAsFloat(static_cast<double>(value.Scaled) / 10000.0); }

std::string TFloatField::GetAsString() const { return IsNull() ? std::string() : FormatFloatGeneral(GetAsFloat()); }

void TFloatField::SetAsString(const std::string& value) {
    // Blank text clears the field. Any other text must parse completely through TryParseNumber.
    if (Trim(value).empty()) {
        Clear();
        return;
    }
    double v;
    if (!TryParseNumber(value, v)) ConvertError(value, "floating point");
    SetAsFloat(v);
}

Variant TFloatField::GetAsVariant() const {
    double v = 0;
    if (!GetData(&v)) return Variant::Null();
    return Variant::FromDouble(v);
}

void TFloatField::SetVarValue(const Variant& value) { SetAsFloat(value.ToDouble()); }

TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner, ftCurrency) {}

// Stored as the 64-bit scaled integer, so Scaled 15000 means 1.5. A null value gives zero
// Currency.
Currency TCurrencyField::GetAsCurrency() const {
    Currency c;
    if (!GetData(&c.Scaled)) return Currency{};
    return c;
}

void TCurrencyField::SetAsCurrency(Currency value) { SetData(&value.Scaled); }

double TCurrencyField::GetAsFloat() const { return static_cast<double>(GetAsCurrency().Scaled) / 10000.0; }

// The double goes through Variant's currency conversion before storage, so only the scaled integer
// is kept.
void TCurrencyField::SetAsFloat(double value) { SetAsCurrency(Variant::FromDouble(value).ToCurrency()); }

std::string TCurrencyField::GetAsString() const { return IsNull() ? std::string() : FormatFloatGeneral(GetAsFloat()); }

Variant TCurrencyField::GetAsVariant() const {
    Currency c;
    if (!GetData(&c.Scaled)) return Variant::Null();
    return Variant::FromCurrency(c);
}

void TCurrencyField::SetVarValue(const Variant& value) { SetAsCurrency(value.ToCurrency()); }

// ---------------------------------------------------------------- BCD

TBCDField::TBCDField(TComponent* owner) : TNumericField(owner, ftBCD) { SetSize(4); }

// Reads the raw TBcd bytes and converts them to Currency. A null value gives zero.
Currency TBCDField::GetAsCurrency() const {
    TBcd bcd{};
    if (!GetData(bcd.data())) return Currency{};
    return BcdToCurrency(bcd);
}

void TBCDField::SetAsCurrency(Currency value) {
    TBcd bcd = CurrencyToBcd(value, 32, Size());
    SetData(bcd.data());
}

double TBCDField::GetAsFloat() const { return static_cast<double>(GetAsCurrency().Scaled) / 10000.0; }

void TBCDField::SetAsFloat(double value) { SetAsCurrency(Variant::FromDouble(value).ToCurrency()); }

// Rounds the float view. The negated comparison rejects NaN as well as out-of-range values.
std::int32_t TBCDField::GetAsInteger() const {
    double r = std::nearbyint(GetAsFloat());
    if (!(r >= INT32_MIN && r <= INT32_MAX)) AccessError("Integer");
    return static_cast<std::int32_t>(r);
}

// Exact conversion: 12 becomes Scaled 120000.
void TBCDField::SetAsInteger(std::int32_t value) { SetAsCurrency(Currency{static_cast<std::int64_t>(value) * 10000}); }

std::string TBCDField::GetAsString() const { return IsNull() ? std::string() : FormatFloatGeneral(GetAsFloat()); }

// Text is parsed directly into a scaled integer, so the value never passes through a binary
// double. Blank text clears the field.
void TBCDField::SetAsString(const std::string& value) {
    if (Trim(value).empty()) {
        Clear();
        return;
    }
    std::int64_t scaled;
    if (!TryParseCurrency(value, scaled)) ConvertError(value, "BCD");
    SetAsCurrency(Currency{scaled});
}

Variant TBCDField::GetAsVariant() const {
    TBcd bcd{};
    if (!GetData(bcd.data())) return Variant::Null();
    return Variant::FromCurrency(BcdToCurrency(bcd));
}

void TBCDField::SetVarValue(const Variant& value) { SetAsCurrency(value.ToCurrency()); }

// ---------------------------------------------------------------- boolean

TBooleanField::TBooleanField(TComponent* owner) : TField(owner, ftBoolean) {}

// Stored as a 16-bit word. Any nonzero word reads true, and null reads false.
bool TBooleanField::GetAsBoolean() const {
    std::uint16_t w = 0;
    return GetData(&w) && w != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
    // True is written with all bits set, not as 1.
    std::uint16_t w = value ? 0xFFFF : 0;
    SetData(&w);
}

std::string TBooleanField::GetAsString() const {
    std::uint16_t w = 0;
    if (!GetData(&w)) return std::string();
    return w ? "True" : "False";
}

// Accepts the same words as TStringField::GetAsBoolean. Blank text clears the field instead of
// storing false.
void TBooleanField::SetAsString(const std::string& value) {
    std::string s = Utf8Upper(Trim(value));
    if (s.empty()) Clear();
    else if (s == "TRUE" || s == "T" || s == "YES" || s == "Y" || s == "1") SetAsBoolean(true);
    else if (s == "FALSE" || s == "F" || s == "NO" || s == "N" || s == "0") SetAsBoolean(false);
    else ConvertError(value, "boolean");
}

Variant TBooleanField::GetAsVariant() const {
    std::uint16_t w = 0;
    if (!GetData(&w)) return Variant::Null();
    return Variant::FromBool(w != 0);
}

void TBooleanField::SetVarValue(const Variant& value) { SetAsBoolean(value.ToBool()); }

// ---------------------------------------------------------------- date and time

TDateTimeField::TDateTimeField(TComponent* owner, TFieldType type) : TField(owner, type) {}

// Date and Time use 4 bytes, while DateTime uses 8.
int TDateTimeField::GetDataSize() const { return (DataType() == ftDate || DataType() == ftTime) ? 4 : 8; }

double TDateTimeField::GetAsDateTime() const {
    // The 8-byte zeroed buffer fits both widths. NativeToDateTime decodes according to DataType,
    // and a null value reads as 0.
    std::uint8_t buf[8] = {};
    if (!GetData(buf)) return 0;
    return NativeToDateTime(DataType(), buf);
}

void TDateTimeField::SetAsDateTime(double value) {
    // NaN and infinities are refused before DateTimeToNative sees them.
    if (!std::isfinite(value)) DatabaseError("Invalid date for field '" + DisplayName() + "'");
    std::uint8_t buf[8] = {};
    DateTimeToNative(DataType(), value, buf);
    SetData(buf);
}

std::string TDateTimeField::GetAsString() const {
    std::string text;
    // Uses the edit form, so AsString never applies DisplayFormat.
    GetText(text, false);
    return text;
}

void TDateTimeField::GetText(std::string& text, bool displayText) const {
    text.clear();
    if (IsNull()) return;
    double v = GetAsDateTime();
    // DisplayFormat is applied only for display text and only when it is set. Otherwise
    // DateTimeToText formats according to the field's type.
    if (displayText && !DisplayFormat().empty()) text = FormatDateTime(DisplayFormat(), v);
    else text = DateTimeToText(DataType(), v);
}

void TDateTimeField::SetAsString(const std::string& value) {
    if (Trim(value).empty()) {
        Clear();
        return;
    }
    double v;
    if (!TryParseDateTime(value, v)) ConvertError(value, "date and time");
    SetAsDateTime(v);
}

Variant TDateTimeField::GetAsVariant() const {
    // IsNull is checked first because GetAsDateTime returns 0 for null, which could not be told
    // apart from a real zero date.
    if (IsNull()) return Variant::Null();
    return Variant::FromDate(GetAsDateTime());
}

void TDateTimeField::SetVarValue(const Variant& value) { SetAsDateTime(value.ToDate()); }

// ---------------------------------------------------------------- bytes

TBinaryField::TBinaryField(TComponent* owner, TFieldType type) : TField(owner, type) { SetSize(16); }

int TBinaryField::GetDataSize() const { return static_cast<int>(SlotLength()); }

std::string TBinaryField::GetAsString() const {
    std::string buf(static_cast<std::size_t>(GetDataSize()), '\0');
    if (!GetData(buf.data())) return std::string();
    // ftBytes returns the whole slot, including any zero padding.
    if (DataType() != ftVarBytes) return buf;
    std::uint16_t n;
    std::memcpy(&n, buf.data(), 2);
    // For ftVarBytes, the first two bytes hold the length and the data follows. The length is
    // clamped to the buffer, so a stored 5 in an 18-byte buffer returns 5 bytes, and a stored 100
    // returns 16.
    return buf.substr(2, std::min<std::size_t>(n, buf.size() - 2));
}

void TBinaryField::SetAsString(const std::string& value) {
    std::string buf(static_cast<std::size_t>(GetDataSize()), '\0');
    // Input longer than Size is cut. For example, 20 bytes into a field of Size 16 stores 16
    // bytes, and for ftVarBytes the count prefix is set to 16.
    std::size_t n = std::min(value.size(), static_cast<std::size_t>(Size()));
    if (DataType() == ftVarBytes) {
        auto count = static_cast<std::uint16_t>(n);
        std::memcpy(buf.data(), &count, 2);
        std::memcpy(buf.data() + 2, value.data(), n);
    } else {
        std::memcpy(buf.data(), value.data(), n);
    }
    SetData(buf.data());
}

Variant TBinaryField::GetAsVariant() const {
    if (IsNull()) return Variant::Null();
    std::string bytes = GetAsString();
    return Variant::FromBytes(bytes.data(), bytes.size());
}

void TBinaryField::SetVarValue(const Variant& value) {
    // A byte-array Variant is copied byte for byte. Any other Variant is stored as its text.
    if (value.IsByteArray()) {
        const auto& b = value.Bytes();
        SetAsString(std::string(b.begin(), b.end()));
    } else {
        SetAsString(value.ToAnsi());
    }
}

// ---------------------------------------------------------------- blobs

TBlobField::TBlobField(TComponent* owner, TFieldType type) : TField(owner, type) {}

// The dataset fills a std::string object rather than a raw buffer. It is cleared first so that a
// null value leaves it empty.
bool TBlobField::GetValue(std::string& value) const {
    value.clear();
    return GetData(&value);
}

std::string TBlobField::GetAsString() const {
    std::string v;
    GetValue(v);
    return v;
}

// Passes the string object itself; the dataset reads its length from the object.
void TBlobField::SetAsString(const std::string& value) { SetData(&value); }

Variant TBlobField::GetAsVariant() const {
    std::string v;
    if (!GetValue(v)) return Variant::Null();
    // Memo-like types return text, while all other blob types return a byte array.
    if (DataType() == ftMemo || DataType() == ftFmtMemo || DataType() == ftOraClob) return Variant::FromAnsi(std::move(v));
    return Variant::FromBytes(v.data(), v.size());
}

void TBlobField::GetText(std::string& text, bool displayText) const {
    if (!displayText) {
        text = GetAsString();
        return;
    }
    bool memo = DataType() == ftMemo || DataType() == ftFmtMemo || DataType() == ftOraClob;
    // Display text is a placeholder rather than the content: lowercase when the value is null,
    // uppercase when it has content. Edit text above returns the actual content.
    text = IsNull() ? (memo ? "(memo)" : "(blob)") : (memo ? "(MEMO)" : "(BLOB)");
}

void TBlobField::SetVarValue(const Variant& value) {
    if (value.IsByteArray()) {
        const auto& b = value.Bytes();
        SetAsString(std::string(b.begin(), b.end()));
    } else {
        SetAsString(value.ToAnsi());
    }
}

// ---------------------------------------------------------------- wide text

TWideStringField::TWideStringField(TComponent* owner) : TField(owner, ftWideString) { SetSize(20); }

int TWideStringField::GetDataSize() const { return static_cast<int>(SlotLength()); }

// The dataset fills a std::u16string object. It is cleared first so that a null value leaves it
// empty.
bool TWideStringField::GetValue(std::u16string& value) const {
    value.clear();
    return GetData(&value);
}

std::u16string TWideStringField::GetAsWideString() const {
    std::u16string v;
    GetValue(v);
    return v;
}

void TWideStringField::SetAsWideString(const std::u16string& value) {
    std::size_t n = std::min(value.size(), static_cast<std::size_t>(Size()));
    // Cuts the value to Size UTF-16 units. If the cut would end on a high surrogate whose low half
    // was dropped, that unit goes too. For example, with Size 3, "ab" followed by one surrogate
    // pair keeps n=2 and stores "ab".
    if (n > 0 && n < value.size() && value[n - 1] >= 0xD800 && value[n - 1] <= 0xDBFF) --n;
    std::u16string cut = value.substr(0, n);
    SetData(&cut);
}

// The text view converts between UTF-8 and UTF-16, so Size counts UTF-16 units, not UTF-8 bytes.
std::string TWideStringField::GetAsString() const { return Utf16ToUtf8(GetAsWideString()); }

void TWideStringField::SetAsString(const std::string& value) { SetAsWideString(Utf8ToUtf16(value)); }

Variant TWideStringField::GetAsVariant() const {
    std::u16string v;
    if (!GetValue(v)) return Variant::Null();
    return Variant::FromWide(std::move(v));
}

void TWideStringField::SetVarValue(const Variant& value) { SetAsWideString(value.ToWide()); }

// ---------------------------------------------------------------- variant

TVariantField::TVariantField(TComponent* owner) : TField(owner, ftVariant) {}

// The dataset fills a Variant object directly. A null value returns a null Variant.
Variant TVariantField::GetAsVariant() const {
    Variant v;
    if (!GetData(&v)) return Variant::Null();
    return v;
}

void TVariantField::SetVarValue(const Variant& value) { SetData(&value); }

// Each typed getter below reads a null or empty value as an empty string, 0 or false. Otherwise it
// relies on the Variant's own conversion.
std::string TVariantField::GetAsString() const {
    Variant v = GetAsVariant();
    return v.IsEmptyOrNull() ? std::string() : v.ToAnsi();
}
void TVariantField::SetAsString(const std::string& value) { SetVarValue(Variant::FromAnsi(value)); }
std::int32_t TVariantField::GetAsInteger() const {
    Variant v = GetAsVariant();
    return v.IsEmptyOrNull() ? 0 : v.ToInt32();
}
void TVariantField::SetAsInteger(std::int32_t value) { SetVarValue(Variant::FromInt32(value)); }
double TVariantField::GetAsFloat() const {
    Variant v = GetAsVariant();
    return v.IsEmptyOrNull() ? 0 : v.ToDouble();
}
void TVariantField::SetAsFloat(double value) { SetVarValue(Variant::FromDouble(value)); }
bool TVariantField::GetAsBoolean() const {
    Variant v = GetAsVariant();
    return v.IsEmptyOrNull() ? false : v.ToBool();
}
void TVariantField::SetAsBoolean(bool value) { SetVarValue(Variant::FromBool(value)); }
double TVariantField::GetAsDateTime() const {
    Variant v = GetAsVariant();
    return v.IsEmptyOrNull() ? 0 : v.ToDate();
}
void TVariantField::SetAsDateTime(double value) { SetVarValue(Variant::FromDate(value)); }

// ---------------------------------------------------------------- classes

TFieldClass DefaultFieldClass(TFieldType type) {
    // Returns a captureless lambda that creates the class for the given type. Several blob and OLE
    // types share TBlobField. An unlisted type gets a bare TField, whose typed accessors raise
    // AccessError.
    switch (type) {
    case ftString: return [](TComponent* o) -> TField* { return new TStringField(o); };
    case ftFixedChar: return [](TComponent* o) -> TField* { return new TStringField(o, ftFixedChar); };
    case ftGuid: return [](TComponent* o) -> TField* { return new TGuidField(o); };
    case ftSmallint: return [](TComponent* o) -> TField* { return new TSmallintField(o); };
    case ftInteger: return [](TComponent* o) -> TField* { return new TIntegerField(o); };
    case ftWord: return [](TComponent* o) -> TField* { return new TWordField(o); };
    case ftAutoInc: return [](TComponent* o) -> TField* { return new TAutoIncField(o); };
    case ftLargeint: return [](TComponent* o) -> TField* { return new TLargeintField(o); };
    case ftBoolean: return [](TComponent* o) -> TField* { return new TBooleanField(o); };
    case ftFloat: return [](TComponent* o) -> TField* { return new TFloatField(o); };
    case ftCurrency: return [](TComponent* o) -> TField* { return new TCurrencyField(o); };
    case ftBCD: return [](TComponent* o) -> TField* { return new TBCDField(o); };
    case ftDate: return [](TComponent* o) -> TField* { return new TDateField(o); };
    case ftTime: return [](TComponent* o) -> TField* { return new TTimeField(o); };
    case ftDateTime: return [](TComponent* o) -> TField* { return new TDateTimeField(o); };
    case ftBytes: return [](TComponent* o) -> TField* { return new TBytesField(o); };
    case ftVarBytes: return [](TComponent* o) -> TField* { return new TVarBytesField(o); };
    case ftMemo: return [](TComponent* o) -> TField* { return new TMemoField(o); };
    case ftBlob: case ftGraphic: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary:
    case ftOraBlob: case ftOraClob:
        return [](TComponent* o) -> TField* { return new TBlobField(o); };
    case ftWideString: return [](TComponent* o) -> TField* { return new TWideStringField(o); };
    case ftVariant: return [](TComponent* o) -> TField* { return new TVariantField(o); };
    default: return [](TComponent* o) -> TField* { return new TField(o); };
    }
}

}  // namespace kubrix
