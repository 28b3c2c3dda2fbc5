/*
 * Converts field values between Variant and a record slot, which is one flag byte followed by
 * length_ value bytes laid out by field type. CalcFieldLen sizes the value part from the type and
 * declared size. TValueCodec reads a slot back through Decode, AsDouble, AsInt64 and the text
 * accessors, and writes one through Encode, WriteNative and the typed Set* methods, which report a
 * TStoreResult instead of throwing. StoreFetched routes a buffer of the fetch type chosen by
 * FetchType (and sized by FetchLength) into those setters. Compare takes whole slots with their
 * flag byte, while CompareValues and OrderFunction take pointers to the value bytes alone;
 * Variant-typed slots hold a Variant object bit-copied into the bytes and go through the
 * VariantSlot functions.
 */
#include "support/ValueCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "support/Bcd.h"
#include "support/DateTime.h"
#include "support/Errors.h"
#include "support/FormatSettings.h"
#include "support/Text.h"

namespace kubrix {

bool IsSupportedType(TFieldType t) {
    return (t >= 1 && t <= 21) || (t >= 23 && t <= 26) || (t >= 29 && t <= 32) || t == 35;
}

// The supported codes missing here (15–21, 30 and 31) are exactly those IsBlobType accepts, so
// every supported non-blob type is stored in the slot.
bool IsStoredType(TFieldType t) {
    return (t >= 1 && t <= 14) || (t >= 23 && t <= 26) || t == 29 || t == 32 || t == 35;
}

bool IsNumericType(TFieldType t) {
    switch (t) {
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD: case ftAutoInc:
    case ftLargeint: case ftFMTBcd:
        return true;
    default:
        return false;
    }
}
bool IsBlobType(TFieldType t) { return (t >= 15 && t <= 21) || t == 30 || t == 31; }

// Bytes of the value part for a type and declared size. Size is clamped to 0..0x3FFFFFFF so that 4
// * n + 1 still fits 32 bits. For example, ftString of size 10 gives 41 bytes: ten characters of
// up to four UTF-8 bytes plus a terminating zero. ftWideString of size 10 gives 22 bytes: ten code
// units plus a two-byte zero. Blob types get 4 bytes, and other unlisted types get 0.
std::uint32_t CalcFieldLenWide(TFieldType type, int size) {
    const std::uint32_t n = size > 0 ? static_cast<std::uint32_t>(std::min(size, 0x3FFFFFFF)) : 0;
    switch (type) {
    case ftString:
    case ftFixedChar: return 4 * n + 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean: return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDataSet: return 4;
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
    case ftLargeint: return 8;
    case ftBCD: return 34;
    case ftDate:
    case ftTime:
    case ftVariant: return 16;
    case ftBytes: return n;
    case ftVarBytes: return n + 2;
    case ftWideString: return 2 * n + 2;
    case ftGuid: return 39;
    case ftADT: return 0;
    default: return IsBlobType(type) ? 4 : 0;
    }
}

// Caps the wide length at the 16-bit limit. An ftString of size 20000 needs 80001 bytes but gets
// 65535, which is the narrowed slot that KeepsWhole and FetchLength look out for.
std::uint16_t CalcFieldLen(TFieldType type, int size) {
    std::uint32_t len = CalcFieldLenWide(type, size);
    return static_cast<std::uint16_t>(len > 0xFFFF ? 0xFFFF : len);
}

namespace {

// memcpy reads a value at any alignment from the slot bytes, in host byte order.
template <class T>
T Load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Uses only <, so a pair where neither is less (including any NaN pair of doubles) counts as
// equal.
template <class T>
int Sign3(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// memcmp orders the common prefix as unsigned bytes, and then the shorter text comes first: "ab"
// against "abc" gives -1.
int CompareBytes(std::string_view a, std::string_view b) {
    const int r = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (r != 0) return r < 0 ? -1 : 1;
    return Sign3(a.size(), b.size());
}

// The types whose value bytes are zero-terminated text.
bool IsText(TFieldType t) { return t == ftString || t == ftFixedChar || t == ftGuid; }

[[noreturn]] void Overflow(const Variant& value, const char* target) {
    throw EVariantError("Overflow while converting variant of type (" + Variant::TypeName(value.Type()) +
                        ") into type (" + target + ")");
}

// A byte array is taken as it is. Another array is read element by element from LowBound to
// HighBound through ToInt32, and each element must lie in 0..255 or Overflow throws. A non-array
// throws EVariantError.
std::vector<std::uint8_t> ArrayBytes(const Variant& value) {
    if (value.IsByteArray()) return value.Bytes();
    if (!value.IsArray()) throw EVariantError("Invalid argument");
    std::vector<std::uint8_t> out;
    for (std::int32_t i = value.LowBound(); i <= value.HighBound(); ++i) {
        std::int32_t b = value.GetElement(i).ToInt32();
        if (b < 0 || b > 255) Overflow(value, "Byte");
        out.push_back(static_cast<std::uint8_t>(b));
    }
    return out;
}

// Aligned raw storage so a Variant's bytes can be copied in and out of an unaligned slot;
// std::launder is needed because the object is reached through a byte array.
struct alignas(Variant) RawVariant {
    unsigned char bytes[sizeof(Variant)];
    Variant* get() { return std::launder(reinterpret_cast<Variant*>(bytes)); }
};

}  // namespace

// ---------------------------------------------------------------- TValueCodec

TValueCodec::TValueCodec(TFieldType type, int size) : TValueCodec(type, size, CalcFieldLen(type, size)) {}

// length_ may differ from CalcFieldLen, as a narrowed or widened slot, and every read and write
// below is bounded by length_ rather than by the declared size.
TValueCodec::TValueCodec(TFieldType type, int size, std::uint32_t length) : type_(type), size_(size), length_(length) {}

// The types whose needed length depends on the length of the value; see NeededLength.
bool TValueCodec::Widens() const {
    return type_ == ftString || type_ == ftFixedChar || type_ == ftVarBytes || type_ == ftWideString;
}

// Value bytes needed to hold n bytes of data, capped at 0xFFFFFFFD so adding 2 still fits 32 bits.
// For n = 5, ftString gives 6 (with the terminator), ftVarBytes gives 7 (with the two-byte count),
// and ftWideString gives 4 + 2 = 6, because n is rounded down to whole code units before the
// two-byte zero is added. Other types keep length_.
std::uint32_t TValueCodec::NeededLength(std::size_t n) const {
    const std::size_t cap = 0xFFFFFFFFu - 2;
    n = std::min(n, cap);
    switch (type_) {
    case ftString:
    case ftFixedChar:
    case ftGuid: return static_cast<std::uint32_t>(n + 1);
    case ftVarBytes: return static_cast<std::uint32_t>(n + 2);
    case ftWideString: return static_cast<std::uint32_t>((n & ~std::size_t{1}) + 2);
    default: return length_;
    }
}

// The types Decode handles without throwing; ftFixedChar, ftDate and ftTime are not among them.
bool TValueCodec::Decodes() const {
    switch (type_) {
    case ftString:
    case ftGuid:
    case ftSmallint:
    case ftInteger:
    case ftAutoInc:
    case ftWord:
    case ftLargeint:
    case ftBoolean:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDateTime:
    case ftBytes:
    case ftVarBytes:
    case ftWideString:
    case ftVariant: return true;
    default: return false;
    }
}

// Encode handles exactly the types in the Decodes list (ftVariant is taken before its switch), so
// one list serves both.
bool TValueCodec::Encodes() const { return Decodes(); }

bool TValueCodec::KeepsWhole(const Variant& value) const {
    // Only a narrowed slot can be too short: one of the declared width holds Size characters
    // (and a width capped at the 16-bit limit cuts as it always did).
    if (type_ != ftString || value.IsEmptyOrNull() || length_ >= CalcFieldLen(type_, size_)) return true;
    const std::string text = value.ToAnsi();
    // A narrowed ftString slot keeps a value whole when its first size_ characters plus the
    // terminator fit length_. With size_ 10 and length_ 21, ten two-byte characters need 21 bytes
    // and fit, but if one of them is three bytes long, 22 bytes are needed and the result is
    // false.
    return Utf8PrefixBytes(text, static_cast<std::size_t>(std::max(size_, 0))) + 1 <= length_;
}

// The buffer type a fetch uses for this field. BCD and currency arrive as text and are parsed in
// StoreFetched; boolean arrives as a long and is stored through SetInt64.
TFetchType TValueCodec::FetchType() const {
    switch (type_) {
    case ftString:
    case ftFixedChar:
    case ftGuid:
    case ftBCD:
    case ftCurrency:
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob: return fcChar;
    case ftSmallint:
    case ftWord: return fcShort;
    case ftInteger:
    case ftAutoInc:
    case ftBoolean: return fcLong;
    case ftLargeint: return fcSBigInt;
    case ftFloat: return fcDouble;
    case ftDateTime: return fcTimeStamp;
    case ftDate: return fcDate;
    case ftTime: return fcTime;
    case ftWideString: return fcWChar;
    default: return IsBlobType(type_) || type_ == ftBytes || type_ == ftVarBytes ? fcBinary : fcNone;
    }
}

std::int64_t TValueCodec::FetchLength(TFetchType ctype) const {
    switch (ctype) {
    case fcChar:
        // Decimal values are fetched as text of up to 100 bytes, whatever the slot length.
        if (type_ == ftBCD || type_ == ftCurrency) return 100;
        // A slot laid out narrower than its declared width still reads a declared-width value
        // in one call; the slot widens to keep it.
        if (type_ == ftString) return std::max<std::int64_t>(length_, CalcFieldLen(type_, size_));
        return static_cast<std::int64_t>(length_);
    case fcWChar: return static_cast<std::int64_t>(length_);
    case fcBinary:
        // The fetch buffer for ftVarBytes holds the data without the slot's two-byte count.
        if (type_ == ftVarBytes) return length_ >= 2 ? static_cast<std::int64_t>(length_) - 2 : 0;
        return static_cast<std::int64_t>(length_);
    case fcShort: return 2;
    case fcLong: return 4;
    case fcSBigInt:
    case fcDouble: return 8;
    case fcBit: return 1;
    case fcTime:
    case fcTypeTime: return sizeof(TFetchedTime);
    case fcDate:
    case fcTypeDate:
    case fcTimeStamp:
    case fcTypeTimeStamp: return sizeof(TFetchedTimeStamp);
    default: return 0;
    }
}

// Reads from slot + 1 up to the first zero byte, or all length_ bytes when none is found; null and
// zero-length slots give empty text.
std::string_view TValueCodec::Text(const std::uint8_t* slot) const {
    if (IsNull(slot) || length_ == 0) return {};
    const char* p = reinterpret_cast<const char*>(slot + 1);
    const void* zero = std::memchr(p, 0, length_);
    return std::string_view(p, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - p) : length_);
}

std::string_view TValueCodec::Bytes(const std::uint8_t* slot) const {
    if (IsNull(slot)) return {};
    const char* p = reinterpret_cast<const char*>(slot + 1);
    if (type_ == ftVarBytes) {
        if (length_ < 2) return {};
        // The count is two host-order bytes right after the flag byte. Clipping it to length_ - 2
        // keeps a count larger than the slot from reading past it.
        std::size_t n = Load<std::uint16_t>(slot + 1);
        n = std::min<std::size_t>(n, length_ - 2);
        return std::string_view(p + 2, n);
    }
    // ftBytes and other types read min(length_, size_) bytes; a negative size reads none.
    return std::string_view(p, std::min<std::size_t>(length_, size_ > 0 ? static_cast<std::size_t>(size_) : 0));
}

std::u16string TValueCodec::WideText(const std::uint8_t* slot) const {
    std::u16string w;
    if (IsNull(slot)) return w;
    const std::uint8_t* v = slot + 1;
    // Code units are built as little-endian byte pairs whatever the host order. Reading stops at a
    // zero unit or at the end of length_, and an odd trailing byte is ignored.
    for (std::uint32_t i = 0; i + 1 < length_; i += 2) {
        auto c = static_cast<char16_t>(v[i] | (v[i + 1] << 8));
        if (c == 0) break;
        w.push_back(c);
    }
    return w;
}

// Null gives Variant::Null. BCD is turned into a currency Variant through BcdToCurrency. A type
// outside the Decodes list throws Exception.
Variant TValueCodec::Decode(const std::uint8_t* slot) const {
    if (IsNull(slot)) return Variant::Null();
    const std::uint8_t* v = slot + 1;
    switch (type_) {
    case ftString:
    case ftGuid: return Variant::FromAnsi(std::string(Text(slot)));
    case ftSmallint: return Variant::FromInt16(Load<std::int16_t>(v));
    case ftInteger:
    case ftAutoInc: return Variant::FromInt32(Load<std::int32_t>(v));
    case ftWord: return Variant::FromUInt16(Load<std::uint16_t>(v));
    case ftLargeint: return Variant::FromInt64(Load<std::int64_t>(v));
    case ftBoolean: return Variant::FromBool(Load<std::uint16_t>(v) != 0);
    case ftFloat: return Variant::FromDouble(Load<double>(v));
    case ftCurrency: return Variant::FromCurrency(Currency{Load<std::int64_t>(v)});
    case ftBCD: {
        TBcd bcd;
        std::memcpy(bcd.data(), v, bcd.size());
        return Variant::FromCurrency(BcdToCurrency(bcd));
    }
    case ftDateTime: return Variant::FromDate(NativeToDateTime(ftDateTime, v));
    // ftBytes always yields size_ bytes, zero padding included, so stored arrays come back at full
    // declared width.
    case ftBytes: return Variant::FromBytes(v, static_cast<std::size_t>(std::max(size_, 0)));
    case ftVarBytes: {
        std::string_view b = Bytes(slot);
        return Variant::FromBytes(b.data(), b.size());
    }
    case ftWideString: return Variant::FromWide(WideText(slot));
    case ftVariant: return VariantSlotRead(v);
    default: throw Exception("Необрабатываемый тип поля.");
    }
}

bool TValueCodec::ReadsAsNumber() const {
    return type_ == ftSmallint || type_ == ftInteger || type_ == ftAutoInc || type_ == ftFloat;
}

bool TValueCodec::ReadsAsWhole() const {
    return type_ == ftSmallint || type_ == ftInteger || type_ == ftAutoInc || type_ == ftWord || type_ == ftLargeint;
}

// Null reads as 0. Boolean true reads as -1.0, currency divides its scaled integer by 10000 (12345
// gives 1.2345), a BCD that does not convert reads as 0, and the three date types go through
// NativeToDateTime.
double TValueCodec::AsDouble(const std::uint8_t* slot) const {
    if (IsNull(slot)) return 0.0;
    const std::uint8_t* v = slot + 1;
    switch (type_) {
    case ftSmallint: return Load<std::int16_t>(v);
    case ftInteger:
    case ftAutoInc: return Load<std::int32_t>(v);
    case ftWord: return Load<std::uint16_t>(v);
    case ftLargeint: return static_cast<double>(Load<std::int64_t>(v));
    case ftBoolean: return Load<std::uint16_t>(v) != 0 ? -1.0 : 0.0;
    case ftFloat: return Load<double>(v);
    case ftCurrency: return static_cast<double>(Load<std::int64_t>(v)) / 10000.0;
    case ftBCD: {
        Currency c;
        return TryBcdToCurrency(v, c) ? static_cast<double>(c.Scaled) / 10000.0 : 0.0;
    }
    case ftDateTime:
    case ftDate:
    case ftTime: return NativeToDateTime(type_, v);
    default: return 0.0;
    }
}

std::int64_t TValueCodec::AsInt64(const std::uint8_t* slot) const {
    if (IsNull(slot)) return 0;
    const std::uint8_t* v = slot + 1;
    switch (type_) {
    case ftSmallint: return Load<std::int16_t>(v);
    case ftInteger:
    case ftAutoInc: return Load<std::int32_t>(v);
    case ftWord: return Load<std::uint16_t>(v);
    case ftLargeint: return Load<std::int64_t>(v);
    case ftBoolean: return Load<std::uint16_t>(v) != 0 ? -1 : 0;
    default: {
        const double d = AsDouble(slot);
        // Checked before the cast because converting an out-of-range double to int64 is undefined.
        // NaN fails both comparisons and gives 0, and the bound 9.2e18 lies just below 2^63. The
        // cast truncates toward zero, so currency 1.99 gives 1.
        if (!(d >= -9.2e18 && d <= 9.2e18)) return 0;
        return static_cast<std::int64_t>(d);
    }
    }
}

// Returns false for null, for text whose first byte is zero, and for a wide string whose first
// unit is zero. With out null, it only answers whether there is a value. Otherwise out must be a
// Variant for ftVariant, a std::u16string for ftWideString, or a raw buffer that receives
// min(length_, n) bytes (all length_ bytes when n is 0).
bool TValueCodec::ReadNative(const std::uint8_t* slot, void* out, std::size_t n) const {
    if (IsNull(slot)) return false;
    if (IsText(type_) && (length_ == 0 || slot[1] == 0)) return false;
    if (type_ == ftWideString && (length_ < 2 || (slot[1] == 0 && slot[2] == 0))) return false;
    if (!out) return true;
    switch (type_) {
    case ftVariant: *static_cast<Variant*>(out) = VariantSlotRead(slot + 1); break;
    case ftWideString: *static_cast<std::u16string*>(out) = WideText(slot); break;
    default: std::memcpy(out, slot + 1, n > 0 ? std::min<std::size_t>(length_, n) : length_);
    }
    return true;
}

int TValueCodec::Compare(const std::uint8_t* a, const std::uint8_t* b) const {
    const bool na = IsNull(a), nb = IsNull(b);
    // Null sorts first: null against a value gives -1, and two nulls are equal.
    if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
    const std::uint8_t* x = a + 1;
    const std::uint8_t* y = b + 1;
    switch (type_) {
    case ftString:
    case ftFixedChar:
    case ftGuid: return CompareBytes(Text(a), Text(b));
    case ftBytes:
    case ftVarBytes: return CompareBytes(Bytes(a), Bytes(b));
    case ftWideString: {
        const std::u16string s = WideText(a), t = WideText(b);
        return s < t ? -1 : (t < s ? 1 : 0);
    }
    case ftSmallint:
    case ftInteger:
    case ftAutoInc:
    case ftWord:
    case ftLargeint:
    // The integer kinds compare through AsInt64, so every width shares one path.
    case ftDataSet: return Sign3(AsInt64(a), AsInt64(b));
    // Any nonzero word counts as true, and false sorts before true.
    case ftBoolean: return Sign3(Load<std::uint16_t>(x) != 0, Load<std::uint16_t>(y) != 0);
    case ftCurrency: return Sign3(Load<std::int64_t>(x), Load<std::int64_t>(y));
    case ftBCD: {
        Currency c, d;
        // BCD compares numerically when both sides convert to currency, and otherwise falls back
        // to raw byte order.
        if (TryBcdToCurrency(x, c) && TryBcdToCurrency(y, d)) return Sign3(c.Scaled, d.Scaled);
        return CompareBytes(std::string_view(reinterpret_cast<const char*>(x), length_),
                            std::string_view(reinterpret_cast<const char*>(y), length_));
    }
    case ftFloat: return Sign3(Load<double>(x), Load<double>(y));
    case ftDateTime: return Sign3(Load<double>(x), Load<double>(y));
    case ftDate:
    case ftTime: return Sign3(Load<std::int32_t>(x), Load<std::int32_t>(y));
    case ftVariant: {
        // Variant slots compare by their ToAnsi text, so 10 sorts before 9.
        const Variant s = VariantSlotRead(x), t = VariantSlotRead(y);
        return CompareBytes(s.ToAnsi(), t.ToAnsi());
    }
    default:
        return CompareBytes(std::string_view(reinterpret_cast<const char*>(x), length_),
                            std::string_view(reinterpret_cast<const char*>(y), length_));
    }
}

void TValueCodec::SetNull(std::uint8_t* slot) const {
    // A Variant slot must destroy the object it holds before its bytes are cleared; other types
    // are simply zeroed. Both clear the flag byte.
    if (type_ == ftVariant) {
        slot[0] = 0;
        VariantSlotClear(slot + 1);
        return;
    }
    slot[0] = 0;
    std::memset(slot + 1, 0, length_);
}

void TValueCodec::Encode(std::uint8_t* slot, const Variant& value) const {
    if (type_ == ftVariant) {
        if (value.IsEmptyOrNull()) {
            SetNull(slot);
        } else {
            VariantSlotAssign(slot + 1, value);
            slot[0] = 1;
        }
        return;
    }
    if (value.IsEmptyOrNull()) {
        SetNull(slot);
        return;
    }
    // Every conversion happens before the slot is touched, so a value that does not
    // convert leaves the stored value as it was.
    const std::uint32_t len = length_;
    // Zeroing the whole value area first means a shorter value leaves no old bytes behind and text
    // is always zero-terminated. The copy is cut to len and the flag is set last.
    auto store = [&](const void* bytes, std::size_t n) {
        std::memset(slot + 1, 0, len);
        std::memcpy(slot + 1, bytes, std::min<std::size_t>(n, len));
        slot[0] = 1;
    };
    switch (type_) {
    case ftString: {
        std::string text = value.ToAnsi();
        // The text is cut first to size_ characters, then to at most len - 1 bytes by
        // Utf8FitBytes, which leaves room for the zero that store already wrote.
        std::size_t n = Utf8PrefixBytes(text, static_cast<std::size_t>(std::max(size_, 0)));
        n = Utf8FitBytes(std::string_view(text).substr(0, n), len > 0 ? len - 1 : 0);
        store(text.data(), n);
        break;
    }
    case ftSmallint: {
        std::int64_t v = value.ToInt64();
        // Out-of-range values throw rather than wrap: 40000 into a Smallint raises Overflow.
        if (v < INT16_MIN || v > INT16_MAX) Overflow(value, "Smallint");
        auto s = static_cast<std::int16_t>(v);
        store(&s, 2);
        break;
    }
    case ftWord: {
        std::int64_t v = value.ToInt64();
        if (v < 0 || v > UINT16_MAX) Overflow(value, "Word");
        auto w = static_cast<std::uint16_t>(v);
        store(&w, 2);
        break;
    }
    case ftInteger:
    case ftAutoInc: {
        std::int32_t v = value.ToInt32();
        store(&v, 4);
        break;
    }
    case ftLargeint: {
        std::int64_t v = value.ToInt64();
        store(&v, 8);
        break;
    }
    case ftBoolean: {
        // True is stored as 0xFFFF, matching the -1 that AsDouble and AsInt64 report.
        std::uint16_t w = value.ToBool() ? 0xFFFF : 0;
        store(&w, 2);
        break;
    }
    case ftFloat: {
        double d = value.ToDouble();
        store(&d, 8);
        break;
    }
    case ftCurrency: {
        std::int64_t c = value.ToCurrency().Scaled;
        store(&c, 8);
        break;
    }
    case ftBCD: {
        // Precision 32 with the declared size as the scale.
        TBcd bcd = CurrencyToBcd(value.ToCurrency(), 32, size_);
        store(bcd.data(), bcd.size());
        break;
    }
    case ftDateTime: {
        std::uint8_t native[8];
        DateTimeToNative(ftDateTime, value.ToDate(), native);
        store(native, 8);
        break;
    }
    case ftBytes: {
        std::vector<std::uint8_t> bytes = ArrayBytes(value);
        // At most size_ bytes of the array are stored; the rest of the slot stays zero.
        store(bytes.data(), std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(std::max(size_, 0))));
        break;
    }
    case ftVarBytes: {
        std::string bytes;
        if (value.IsArray()) {
            auto b = ArrayBytes(value);
            bytes.assign(b.begin(), b.end());
        } else {
            bytes = value.ToAnsi();
        }
        // Room is the slot minus the count and is also bounded by the 16-bit count. For len 12,
        // size_ 20 and 15 bytes, room is 10, so n is 10. A value that is not an array is stored as
        // its ToAnsi bytes.
        std::size_t room = len >= 2 ? std::min<std::size_t>(len - 2, 0xFFFF) : 0;
        auto n = static_cast<std::uint16_t>(
            std::min({bytes.size(), static_cast<std::size_t>(std::max(size_, 0)), room}));
        std::string out(2 + n, '\0');
        std::memcpy(out.data(), &n, 2);
        std::memcpy(out.data() + 2, bytes.data(), n);
        store(out.data(), out.size());
        break;
    }
    case ftWideString: {
        std::u16string w = value.ToWide();
        std::size_t units = std::min<std::size_t>(w.size(), static_cast<std::size_t>(std::max(size_, 0)));
        // When the cut falls just after a high surrogate, that unit is dropped so no half pair is
        // stored. With size_ 3 and w[2] a high surrogate of a four-unit string, units becomes 2.
        if (units > 0 && units < w.size() && w[units - 1] >= 0xD800 && w[units - 1] <= 0xDBFF) --units;
        std::string out(2 * units, '\0');
        for (std::size_t i = 0; i < units; ++i) {
            out[2 * i] = static_cast<char>(w[i] & 0xFF);
            out[2 * i + 1] = static_cast<char>(w[i] >> 8);
        }
        store(out.data(), out.size());
        break;
    }
    case ftGuid: {
        std::string text = value.ToAnsi();
        // A GUID is not cut by size_, only to len - 1 bytes, which keeps the terminator.
        store(text.data(), Utf8FitBytes(text, len > 0 ? len - 1 : 0));
        break;
    }
    default: throw Exception("Необрабатываемый тип поля. ");
    }
}

// A null native pointer stores null. Wide text takes at most (length_ - 2) / 2 units so a zero
// unit always remains. Other types copy min(length_, n) raw bytes, or length_ when n is 0.
void TValueCodec::WriteNative(std::uint8_t* slot, const void* native, std::size_t n) const {
    if (type_ == ftVariant) {
        const auto* v = static_cast<const Variant*>(native);
        if (!v || v->IsEmptyOrNull()) {
            SetNull(slot);
        } else {
            VariantSlotAssign(slot + 1, *v);
            slot[0] = 1;
        }
        return;
    }
    // Zeroing before the flag is written means a null store also leaves zero value bytes.
    std::memset(slot + 1, 0, length_);
    slot[0] = native ? 1 : 0;
    if (!native) return;
    if (type_ == ftWideString) {
        const auto& w = *static_cast<const std::u16string*>(native);
        std::size_t units = std::min<std::size_t>(w.size(), length_ >= 2 ? (length_ - 2) / 2 : 0);
        for (std::size_t i = 0; i < units; ++i) {
            slot[1 + 2 * i] = static_cast<std::uint8_t>(w[i] & 0xFF);
            slot[2 + 2 * i] = static_cast<std::uint8_t>(w[i] >> 8);
        }
        return;
    }
    if (type_ == ftString || type_ == ftFixedChar) {
        // The caller's text may be longer than the field: keep Size whole characters.
        const char* text = static_cast<const char*>(native);
        // Text is read up to its zero byte, looking no further than n bytes (or length_ when n is
        // 0).
        std::string_view sv(text, strnlen(text, n > 0 ? n : length_));
        std::size_t keep = Utf8PrefixBytes(sv, static_cast<std::size_t>(std::max(size_, 0)));
        keep = Utf8FitBytes(sv.substr(0, keep), length_ > 0 ? length_ - 1 : 0);
        std::memcpy(slot + 1, sv.data(), keep);
        return;
    }
    std::memcpy(slot + 1, native, n > 0 ? std::min<std::size_t>(length_, n) : length_);
}

TStoreResult TValueCodec::SetText(std::uint8_t* slot, std::string_view text) const {
    // Unlike Encode, this never truncates. Text plus terminator longer than length_ gives TooLong
    // and leaves the slot as it was: with length_ 6, "hello" is stored and "hello!" is refused.
    if (!IsText(type_)) return TStoreResult::Unhandled;
    // A value is kept whole or not at all: a zero inside ends the text as it would be read.
    if (const void* zero = std::memchr(text.data(), 0, text.size()))
        text = text.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - text.data()));
    if (text.size() + 1 > length_) return TStoreResult::TooLong;
    std::memcpy(slot + 1, text.data(), text.size());
    // Zeroes the terminator and everything after it, so no old text survives.
    std::memset(slot + 1 + text.size(), 0, length_ - text.size());
    slot[0] = 1;
    return TStoreResult::Stored;
}

TStoreResult TValueCodec::SetBytes(std::uint8_t* slot, std::string_view bytes) const {
    if (type_ == ftVarBytes) {
        // ftVarBytes needs room for the data after the two-byte count, and the size must fit the
        // 16-bit count. slot + 3 is the first byte after the count.
        if (bytes.size() > 0xFFFF || length_ < 2 || bytes.size() > length_ - 2) return TStoreResult::TooLong;
        const auto n = static_cast<std::uint16_t>(bytes.size());
        std::memset(slot + 1, 0, length_);
        std::memcpy(slot + 1, &n, 2);
        std::memcpy(slot + 3, bytes.data(), bytes.size());
        slot[0] = 1;
        return TStoreResult::Stored;
    }
    if (type_ == ftBytes) {
        // ftBytes may use all length_ bytes; shorter data leaves the rest zero.
        if (bytes.size() > length_) return TStoreResult::TooLong;
        std::memset(slot + 1, 0, length_);
        std::memcpy(slot + 1, bytes.data(), bytes.size());
        slot[0] = 1;
        return TStoreResult::Stored;
    }
    return TStoreResult::Unhandled;
}

TStoreResult TValueCodec::SetInt64(std::uint8_t* slot, std::int64_t value) const {
    // Range failures return OutOfRange and leave the slot as it was: 70000 into a Smallint is
    // refused before put runs.
    auto put = [&](const void* p, std::size_t n) {
        std::memset(slot + 1, 0, length_);
        std::memcpy(slot + 1, p, std::min<std::size_t>(n, length_));
        slot[0] = 1;
        return TStoreResult::Stored;
    };
    switch (type_) {
    case ftSmallint: {
        if (value < INT16_MIN || value > INT16_MAX) return TStoreResult::OutOfRange;
        const auto v = static_cast<std::int16_t>(value);
        return put(&v, 2);
    }
    case ftWord: {
        if (value < 0 || value > UINT16_MAX) return TStoreResult::OutOfRange;
        const auto v = static_cast<std::uint16_t>(value);
        return put(&v, 2);
    }
    case ftInteger:
    case ftAutoInc: {
        if (value < INT32_MIN || value > INT32_MAX) return TStoreResult::OutOfRange;
        const auto v = static_cast<std::int32_t>(value);
        return put(&v, 4);
    }
    case ftLargeint: return put(&value, 8);
    case ftBoolean: {
        const std::uint16_t w = value != 0 ? 0xFFFF : 0;
        return put(&w, 2);
    }
    // An integer stored into a float field goes through SetDouble, so large values lose precision
    // beyond 2^53.
    case ftFloat: return SetDouble(slot, static_cast<double>(value));
    default: return TStoreResult::Unhandled;
    }
}

TStoreResult TValueCodec::SetDouble(std::uint8_t* slot, double value) const {
    // Only ftFloat accepts a double here; other numeric types report Unhandled.
    if (type_ != ftFloat) return TStoreResult::Unhandled;
    std::memset(slot + 1, 0, length_);
    std::memcpy(slot + 1, &value, std::min<std::size_t>(8, length_));
    slot[0] = 1;
    return TStoreResult::Stored;
}

TStoreResult TValueCodec::SetDateTime(std::uint8_t* slot, double value) const {
    if (type_ != ftDateTime && type_ != ftDate && type_ != ftTime) return TStoreResult::Unhandled;
    // A slot shorter than the native width (8 bytes for date-time, 4 for date or time) is refused
    // before any conversion.
    if (length_ < (type_ == ftDateTime ? 8u : 4u)) return TStoreResult::TooLong;
    std::uint8_t native[8] = {};
    DateTimeToNative(type_, value, native);  // raises outside the calendar range
    std::memset(slot + 1, 0, length_);
    // The conversion runs before the slot is cleared, so a value that raises leaves the old bytes
    // in place.
    std::memcpy(slot + 1, native, type_ == ftDateTime ? 8 : 4);
    slot[0] = 1;
    return TStoreResult::Stored;
}

TStoreResult TValueCodec::SetCurrency(std::uint8_t* slot, Currency value) const {
    if (type_ == ftCurrency) {
        std::memset(slot + 1, 0, length_);
        std::memcpy(slot + 1, &value.Scaled, std::min<std::size_t>(8, length_));
        slot[0] = 1;
        return TStoreResult::Stored;
    }
    if (type_ == ftBCD) {
        TBcd bcd{};
        // Scale 4 matches currency's four decimal places; a value that does not fit gives
        // BadDecimal and leaves the slot as it was.
        if (!TryCurrencyToBcd(value, 32, 4, bcd)) return TStoreResult::BadDecimal;
        std::memset(slot + 1, 0, length_);
        std::memcpy(slot + 1, bcd.data(), std::min<std::size_t>(bcd.size(), length_));
        slot[0] = 1;
        return TStoreResult::Stored;
    }
    return TStoreResult::Unhandled;
}

TStoreResult TValueCodec::StoreFetched(std::uint8_t* slot, TFetchType ctype, const void* data, std::size_t length) const {
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Each fixed-width fetch type needs at least its width of data, otherwise the result is
    // Unhandled.
    auto fixed = [&](std::size_t n) { return length >= n; };
    switch (ctype) {
    case fcChar: {
        std::string_view text(reinterpret_cast<const char*>(p), length);
        if (type_ == ftBCD || type_ == ftCurrency) {
            std::int64_t scaled = 0;
            // The decimal text is cut at its first zero byte and parsed under DotSettings into a
            // scaled integer, then stored through SetCurrency.
            if (!TryParseCurrency(std::string(text.substr(0, std::min<std::size_t>(text.find('\0'), text.size()))),
                                  scaled, DotSettings()))
                return TStoreResult::BadDecimal;
            return SetCurrency(slot, Currency{scaled});
        }
        return SetText(slot, text);
    }
    case fcWChar: {
        if (type_ != ftWideString) return TStoreResult::Unhandled;
        // The count stops at the first zero unit, and the units plus a zero unit must fit length_
        // or the result is TooLong.
        std::size_t units = length / 2;
        for (std::size_t i = 0; i < units; ++i)
            if (p[2 * i] == 0 && p[2 * i + 1] == 0) {
                units = i;
                break;
            }
        if (2 * units + 2 > length_) return TStoreResult::TooLong;
        std::memset(slot + 1, 0, length_);
        std::memcpy(slot + 1, p, 2 * units);
        slot[0] = 1;
        return TStoreResult::Stored;
    }
    case fcBinary: return SetBytes(slot, std::string_view(reinterpret_cast<const char*>(p), length));
    case fcShort: return fixed(2) ? SetInt64(slot, Load<std::int16_t>(p)) : TStoreResult::Unhandled;
    case fcLong: return fixed(4) ? SetInt64(slot, Load<std::int32_t>(p)) : TStoreResult::Unhandled;
    case fcSBigInt: return fixed(8) ? SetInt64(slot, Load<std::int64_t>(p)) : TStoreResult::Unhandled;
    // A bit byte goes through SetInt64, so any nonzero bit becomes 0xFFFF in a boolean field.
    case fcBit: return fixed(1) ? SetInt64(slot, p[0]) : TStoreResult::Unhandled;
    case fcDouble: return fixed(8) ? SetDouble(slot, Load<double>(p)) : TStoreResult::Unhandled;
    case fcTime:
    case fcTypeTime: {
        if (!fixed(sizeof(TFetchedTime))) return TStoreResult::Unhandled;
        const auto t = Load<TFetchedTime>(p);
        TimeStampParts parts;
        // Only hour, minute and second are set; the remaining parts keep the values TimeStampParts
        // starts with.
        parts.Hour = t.Hour, parts.Minute = t.Minute, parts.Second = t.Second;
        double dt = 0;
        if (!TryEncodeDateTime(parts, dt)) return TStoreResult::BadDate;
        return SetDateTime(slot, dt);
    }
    case fcDate:
    case fcTypeDate:
    case fcTimeStamp:
    case fcTypeTimeStamp: {
        // A date arrives in the first bytes of a time stamp buffer; the rest stays zero.
        TFetchedTimeStamp ts{};
        // At most the size of the time stamp is copied, so a shorter date buffer leaves the time
        // parts zero.
        std::memcpy(&ts, p, std::min(length, sizeof ts));
        TimeStampParts parts;
        parts.Year = ts.Year, parts.Month = ts.Month, parts.Day = ts.Day;
        parts.Hour = ts.Hour, parts.Minute = ts.Minute, parts.Second = ts.Second;
        // Dividing by 1000000 means Fraction counts nanoseconds: 500000000 becomes 500 ms.
        parts.MSec = static_cast<int>(ts.Fraction / 1000000);
        double dt = 0;
        if (!TryEncodeDateTime(parts, dt)) return TStoreResult::BadDate;
        return SetDateTime(slot, dt);
    }
    default: return TStoreResult::Unhandled;
    }
}

// ---------------------------------------------------------------- Variant slots

Variant VariantSlotRead(const std::uint8_t* slot) {
    // The bytes are copied into aligned storage and the Variant is copy-constructed from there.
    // raw is never destroyed, so the slot keeps ownership of its object and the caller gets an
    // independent copy.
    RawVariant raw;
    std::memcpy(raw.bytes, slot, sizeof(Variant));
    return *raw.get();
}

void VariantSlotClear(std::uint8_t* slot) {
    RawVariant raw;
    std::memcpy(raw.bytes, slot, sizeof(Variant));
    // The object held by the slot is destroyed before its bytes are zeroed, which releases
    // whatever it owned.
    raw.get()->~Variant();
    std::memset(slot, 0, sizeof(Variant));
}

void VariantSlotAssign(std::uint8_t* slot, const Variant& value) {
    Variant copy(value);  // copy first: value may live in this very slot
    VariantSlotClear(slot);
    RawVariant raw;
    // The value is built in aligned storage and its bytes are moved into the slot. raw is not
    // destroyed, so ownership passes to the slot.
    std::memset(raw.bytes, 0, sizeof(Variant));
    new (raw.bytes) Variant(std::move(copy));
    std::memcpy(slot, raw.bytes, sizeof(Variant));
}

// Replaces the slot's bytes with a fresh copy of the Variant they hold without destroying the old
// object, so the bytes it was copied from keep ownership of that object.
void VariantSlotDetach(std::uint8_t* dst) {
    Variant copy = VariantSlotRead(dst);
    RawVariant raw;
    std::memset(raw.bytes, 0, sizeof(Variant));
    new (raw.bytes) Variant(std::move(copy));
    std::memcpy(dst, raw.bytes, sizeof(Variant));
}

// ---------------------------------------------------------------- sort order

namespace {

// With a NaN, both a > b and a >= b are false. Without total order the result is then -1 both
// ways, so NaN against 1.0 and 1.0 against NaN both give -1. With total order two NaNs are equal
// and a NaN sorts before any number.
int CompareDoubleValues(double a, double b, bool totalOrder) {
    if (a > b) return 1;
    if (a >= b) return 0;
    if (!totalOrder || !(std::isnan(a) || std::isnan(b))) return -1;
    if (std::isnan(a) && std::isnan(b)) return 0;
    return std::isnan(a) ? -1 : 1;
}

}  // namespace

namespace {

// The order functions take pointers to the value bytes, without the flag byte that Compare
// expects, and leave null handling to the caller.
template <class T>
int OrderOf(const std::uint8_t* x, const std::uint8_t* y, const TValueCodec&) {
    return Sign3(Load<T>(x), Load<T>(y));
}

int OrderBoolean(const std::uint8_t* x, const std::uint8_t* y, const TValueCodec&) {
    return Sign3(Load<std::uint16_t>(x) != 0, Load<std::uint16_t>(y) != 0);
}

int OrderDouble(const std::uint8_t* x, const std::uint8_t* y, const TValueCodec&) {
    return CompareDoubleValues(Load<double>(x), Load<double>(y), false);
}

int OrderDoubleTotal(const std::uint8_t* x, const std::uint8_t* y, const TValueCodec&) {
    return CompareDoubleValues(Load<double>(x), Load<double>(y), true);
}

int OrderBcd(const std::uint8_t* x, const std::uint8_t* y, const TValueCodec& codec) {
    // Values compare only when the slot has the full BCD width of 34 bytes; otherwise every pair
    // is equal.
    return codec.Length() >= 34 ? BcdCompare(x, y) : 0;
}

int OrderBytes(const std::uint8_t* x, const std::uint8_t* y, const TValueCodec& codec) {
    // Both ftBytes and ftVarBytes compare min(size_, length_) raw bytes from the start of the
    // value.
    const std::size_t n = std::min<std::size_t>(codec.Size() > 0 ? static_cast<std::size_t>(codec.Size()) : 0, codec.Length());
    return CompareBytes(std::string_view(reinterpret_cast<const char*>(x), n),
                        std::string_view(reinterpret_cast<const char*>(y), n));
}

int OrderText(const std::uint8_t* x, const std::uint8_t* y, const TValueCodec& codec) {
    return CompareBytes(codec.TextValue(x), codec.TextValue(y));
}

int OrderWide(const std::uint8_t* x, const std::uint8_t* y, const TValueCodec& codec) {
    const std::u16string s = codec.WideTextValue(x), t = codec.WideTextValue(y);
    return s < t ? -1 : (t < s ? 1 : 0);
}

// Every pair is equal, so this type adds nothing to a sort order.
int OrderNone(const std::uint8_t*, const std::uint8_t*, const TValueCodec&) { return 0; }

}  // namespace

// Differs from Compare in a few ways: dates and times compare as 32-bit integers, currency as its
// scaled integer, doubles optionally in total order, and ftVariant gets OrderNone.
TValueCodec::TValueOrder TValueCodec::OrderFunction(bool totalOrder) const {
    switch (type_) {
    case ftString:
    case ftFixedChar:
    case ftGuid: return OrderText;
    case ftWideString: return OrderWide;
    case ftSmallint: return OrderOf<std::int16_t>;
    case ftWord: return OrderOf<std::uint16_t>;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime: return OrderOf<std::int32_t>;
    case ftLargeint:
    case ftCurrency: return OrderOf<std::int64_t>;
    case ftBoolean: return OrderBoolean;
    case ftFloat:
    case ftDateTime: return totalOrder ? OrderDoubleTotal : OrderDouble;
    case ftBCD: return OrderBcd;
    case ftBytes:
    case ftVarBytes: return OrderBytes;
    default: return OrderNone;
    }
}

int TValueCodec::CompareValues(const std::uint8_t* x, const std::uint8_t* y, bool totalOrder) const {
    // Looks up the function on each call; fetching OrderFunction once saves the switch for every
    // pair compared.
    return OrderFunction(totalOrder)(x, y, *this);
}

// Same as Text but on the value bytes, with no null check.
std::string_view TValueCodec::TextValue(const std::uint8_t* x) const {
    const char* p = reinterpret_cast<const char*>(x);
    const void* zero = std::memchr(p, 0, length_);
    return std::string_view(p, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - p) : length_);
}

// Same as WideText but on the value bytes, with no null check.
std::u16string TValueCodec::WideTextValue(const std::uint8_t* x) const {
    std::u16string w;
    for (std::uint32_t i = 0; i + 1 < length_; i += 2) {
        auto c = static_cast<char16_t>(x[i] | (x[i + 1] << 8));
        if (c == 0) break;
        w.push_back(c);
    }
    return w;
}

}  // namespace kubrix
