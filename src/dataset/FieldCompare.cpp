/*
 * Orders two field values held in their raw slot forms, giving -1, 0 or 1. CompareFieldValues
 * chooses by the field type's order kind: wide or narrow text goes through locale collation of the
 * codec's reading, variant slots are read into Variants and ranked, and every other type is left
 * to the codec's own comparison. CompareFields and CompareFieldsTotal build a codec from type and
 * size and differ only in the total flag they pass down.
 */
#include "dataset/FieldCompare.h"

#include <string_view>

#include "dataset/Collation.h"
#include "support/FieldTraits.h"
#include "support/ValueCodec.h"
#include "support/Variant.h"

namespace kubrix {

namespace {

// Three-way result built from operator< alone: Order(2, 5) gives -1, Order(5, 2) gives 1, Order(5,
// 5) gives 0.
template <class T>
int Order(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Null and empty first, then numbers (booleans and dates among them), then text, then
// anything else by its type code: a total order for mixed Variant values.
int VariantRank(const Variant& v) {
    if (v.IsEmptyOrNull()) return 0;
    if (v.IsNumeric()) return 1;
    if (v.IsText()) return 2;
    return 3;
}

bool IsWholeNumber(const Variant& v) {
    const VarType t = v.Type();
    return t == VT_I2 || t == VT_I4 || t == VT_I8 || t == VT_I1 || t == VT_UI1 || t == VT_UI2 || t == VT_UI4;
}

// Wraps the doubles as ftFloat slots so Variant numbers compare as stored float fields do, with
// the same total flag.
int CompareDoubles(double a, double b, bool total) {
    const TValueCodec codec(ftFloat, 0);
    return codec.CompareValues(reinterpret_cast<const std::uint8_t*>(&a), reinterpret_cast<const std::uint8_t*>(&b), total);
}

int CompareVariants(const Variant& a, const Variant& b, bool caseInsensitive, bool total) {
    const int ra = VariantRank(a), rb = VariantRank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    switch (ra) {
    case 1:
        // Currency pairs and whole-number pairs compare through ToInt64, keeping int64 values
        // beyond 2^53 exact; a mixed pair such as VT_I4 with VT_R8 takes the double path.
        if ((a.Type() == VT_CY && b.Type() == VT_CY) || (IsWholeNumber(a) && IsWholeNumber(b)))
            return Order(a.ToInt64(), b.ToInt64());
        return CompareDoubles(a.ToDouble(), b.ToDouble(), total);
    case 2:
        // Only two VT_BSTR values keep UTF-16 collation; any other text pair is compared as ANSI
        // text.
        if (a.Type() == VT_BSTR && b.Type() == VT_BSTR) return CompareWideByLocale(a.RawWide(), b.RawWide(), caseInsensitive);
        return CompareTextByLocale(a.ToAnsi(), b.ToAnsi(), caseInsensitive);
    // Rank 3 values of one type compare equal, whatever their contents.
    case 3: return Order(static_cast<int>(a.Type()), static_cast<int>(b.Type()));
    default: return 0;
    }
}

}  // namespace

// Text by the locale on top of the codec's reading; everything else is the codec's order.
int CompareFieldValues(const void* first, const void* second, const TValueCodec& codec, bool caseInsensitive, bool total) {
    const auto* x = static_cast<const std::uint8_t*>(first);
    const auto* y = static_cast<const std::uint8_t*>(second);
    switch (FieldTraits(codec.Type()).Order) {
    case TOrderKind::WideText: return CompareWideByLocale(codec.WideTextValue(x), codec.WideTextValue(y), caseInsensitive);
    case TOrderKind::Text: return CompareTextByLocale(codec.TextValue(x), codec.TextValue(y), caseInsensitive);
    // This kind ignores the caller's caseInsensitive and always folds case.
    case TOrderKind::TextNoCase: return CompareTextByLocale(codec.TextValue(x), codec.TextValue(y), true);
    case TOrderKind::Variant: return CompareVariants(VariantSlotRead(x), VariantSlotRead(y), caseInsensitive, total);
    case TOrderKind::Codec: break;
    }
    return codec.CompareValues(x, y, total);
}

int CompareFields(const void* first, const void* second, TFieldType type, int size, bool caseInsensitive) {
    return CompareFieldValues(first, second, TValueCodec(type, size), caseInsensitive, false);
}

int CompareFieldsTotal(const void* first, const void* second, TFieldType type, int size, bool caseInsensitive) {
    return CompareFieldValues(first, second, TValueCodec(type, size), caseInsensitive, true);
}

}  // namespace kubrix
