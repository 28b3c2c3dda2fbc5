/*
 * Turns a Variant into the bytes a stored field value takes: a buffer of `size` zero bytes whose
 * first byte is a flag, set to 1 when a value follows, with the value's native bytes copied after
 * it and cut to fit. The field-pointer overload only unpacks the type, size and name for the main
 * conversion, which picks the layout by the variant's kind and, for texts and 64-bit columns, by
 * the field type.
 */
#include "dataset/StoredValue.h"

#include <cstring>

#include "dataset/Field.h"
#include "support/DateTime.h"
#include "support/Errors.h"
#include "support/Text.h"

namespace kubrix {

namespace {

// Writes value bytes after the flag, never past the end of the key.
void PutValue(std::vector<std::uint8_t>& out, const void* bytes, std::size_t n) {
    if (out.size() < 2) return;
    // Example: a 5-byte buffer given an 8-byte integer keeps only the integer's first 4 bytes.
    n = std::min(n, out.size() - 1);
    std::memcpy(out.data() + 1, bytes, n);
}

// UTF-8 text as a string field stores it: at most Size characters, and room for the zero.
void PutText(std::vector<std::uint8_t>& out, const std::string& text, TFieldType type, int fieldSize) {
    if (text.empty() || out.size() < 2) return;  // flag stays 0 for an empty text
    std::size_t n = text.size();
    // A string or fixed-char field with a known size first limits the text to that many
    // characters; a negative size, as without a field, sets no limit.
    if (fieldSize >= 0 && (type == ftString || type == ftFixedChar))
        n = Utf8PrefixBytes(text, static_cast<std::size_t>(fieldSize));
    n = Utf8FitBytes(std::string_view(text).substr(0, n), out.size() - 1);
    out[0] = 1;
    PutValue(out, text.data(), n);
}

}  // namespace

std::vector<std::uint8_t> VariantToFieldData(const Variant& value, int size, const TField* field) {
    // Without a field the type is ftUnknown and the size -1, so wide text throws with an empty
    // name.
    if (!field) return VariantToFieldData(value, size, ftUnknown, -1, std::string());
    return VariantToFieldData(value, size, field->DataType(), field->Size(), field->FieldName());
}

std::vector<std::uint8_t> VariantToFieldData(const Variant& value, int size, TFieldType type, int fieldSize,
                                             const std::string& name) {
    std::vector<std::uint8_t> out(size > 0 ? static_cast<std::size_t>(size) : 0, 0);
    auto setFlag = [&] { if (!out.empty()) out[0] = 1; };
    // A 64-bit integer column holds every whole key in its 8-byte form, whatever kind carries it.
    if (type == ftLargeint && value.IsNumeric() && value.Type() != VT_BOOL) {
        // Booleans are left out so they keep their 2-byte form; a VT_I4 of 7 bound for an
        // ftLargeint column is written as 8 bytes, not 4.
        const std::int64_t v = value.ToInt64();
        setFlag();
        PutValue(out, &v, 8);
        return out;
    }
    switch (value.Type()) {
    // Null leaves the whole buffer zero, flag included.
    case VT_NULL: break;
    case VT_I2: {
        auto v = static_cast<std::int16_t>(value.RawInt());
        setFlag();
        PutValue(out, &v, 2);
        break;
    }
    case VT_I4: {
        auto v = static_cast<std::int32_t>(value.RawInt());
        setFlag();
        PutValue(out, &v, 4);
        break;
    }
    case VT_I8: {
        const std::int64_t v = value.RawInt();
        setFlag();
        PutValue(out, &v, 8);
        break;
    }
    case VT_DATE: {
        std::uint8_t native[8];
        // Dates are converted as ftDateTime, whatever the column type.
        DateTimeToNative(ftDateTime, value.RawDouble(), native);
        setFlag();
        PutValue(out, native, 8);
        break;
    }
    case VT_STRING: PutText(out, value.RawAnsi(), type, fieldSize); break;
    case VT_BSTR: {
        const TFieldType ft = type;
        if (ft == ftString || ft == ftFixedChar) {
            PutText(out, Utf16ToUtf8(value.RawWide()), type, fieldSize);
        } else if (ft == ftWideString) {
            const std::u16string& w = value.RawWide();
            if (w.empty()) break;
            std::size_t units = w.size();
            if (fieldSize >= 0) units = std::min(units, static_cast<std::size_t>(fieldSize));
            // Three bytes are held back, the flag and a closing zero unit: an 11-byte buffer takes
            // at most (11 - 3) / 2 = 4 units, 8 bytes at offsets 1 to 8.
            if (out.size() >= 3) units = std::min(units, (out.size() - 3) / 2);
            else units = 0;
            // Never keep half of a surrogate pair.
            if (units > 0 && units < w.size() && w[units - 1] >= 0xD800 && w[units - 1] <= 0xDBFF) --units;
            setFlag();
            PutValue(out, w.data(), 2 * units);
        } else {
            throw Exception("Необрабатываемый тип поля:" + name);
        }
        break;
    }
    case VT_BOOL: {
        // True is written with all bits set, false as 0 with the flag still 1.
        std::uint16_t w = value.RawInt() != 0 ? 0xFFFF : 0;
        setFlag();
        PutValue(out, &w, 2);
        break;
    }
    default: throw Exception("Необрабатываемый параметр." + std::to_string(value.Type()));
    }
    return out;
}

Variant isnull(const Variant& value, const Variant& defaultValue) {
    return value.IsNull() ? defaultValue : value;
}

TVarArrayInfo GetVarArray(const Variant& value) {
    if (!value.IsArray()) throw EVariantError("Invalid argument");
    TVarArrayInfo info;
    info.ElementType = value.ElementType();
    info.LowBound = value.LowBound();
    info.HighBound = value.HighBound();
    // Data is filled only for a byte array; other element types leave it at its default.
    if (value.IsByteArray()) info.Data = value.Bytes().data();
    return info;
}

}  // namespace kubrix
