#include "support/FieldTraits.h"

#include <algorithm>
#include <climits>
#include <iterator>

namespace kubrix {

namespace {

constexpr bool Y = true, N = false;
constexpr TTotalKind tNone = TTotalKind::None, tKept = TTotalKind::Kept, tSummed = TTotalKind::Summed;
constexpr TOrderKind oCodec = TOrderKind::Codec, oText = TOrderKind::Text, oNoCase = TOrderKind::TextNoCase,
                     oWide = TOrderKind::WideText, oVariant = TOrderKind::Variant;
constexpr int kCol = kColumnWidth;
constexpr TAxisOrder aNone = TAxisOrder::None, aCodec = TAxisOrder::Codec, aText = TAxisOrder::Text,
                     aReal = TAxisOrder::Real, aAmount = TAxisOrder::Amount, aMoment = TAxisOrder::Moment,
                     aMemo = TAxisOrder::Memo, aWide = TAxisOrder::Wide;

using P = TParamForm;

// One row per field type, in the order of their numbers.
constexpr TFieldTraits kTraits[] = {
    // type           sum axis      total    order     locate filter size  parameter type  bound as
    {ftUnknown,       N,  aNone,    tNone,   oCodec,   N,     N,     0,    ftUnknown,      P::None},
    {ftString,        N,  aText,    tNone,   oText,    N,     Y,     kCol, ftString,       P::Text},
    {ftSmallint,      Y,  aCodec,   tKept,   oCodec,   Y,     Y,     0,    ftSmallint,     P::Short},
    {ftInteger,       Y,  aCodec,   tKept,   oCodec,   Y,     Y,     0,    ftInteger,      P::Long},
    {ftWord,          Y,  aCodec,   tNone,   oCodec,   Y,     Y,     0,    ftWord,         P::Word},
    {ftBoolean,       N,  aCodec,   tNone,   oCodec,   Y,     Y,     0,    ftBoolean,      P::Bit},
    {ftFloat,         Y,  aReal,    tSummed, oCodec,   Y,     Y,     0,    ftFloat,        P::Double},
    {ftCurrency,      Y,  aCodec,   tNone,   oCodec,   Y,     Y,     0,    ftCurrency,     P::Currency},
    {ftBCD,           Y,  aAmount,  tKept,   oCodec,   Y,     Y,     4,    ftBCD,          P::Decimal},
    {ftDate,          N,  aCodec,   tNone,   oCodec,   N,     N,     0,    ftDateTime,     P::None},
    {ftTime,          N,  aCodec,   tNone,   oCodec,   N,     N,     0,    ftDateTime,     P::None},
    {ftDateTime,      N,  aMoment,  tNone,   oCodec,   Y,     Y,     0,    ftDateTime,     P::TimeStamp},
    {ftBytes,         N,  aNone,    tNone,   oCodec,   N,     N,     kCol, ftBytes,        P::Bytes},
    {ftVarBytes,      N,  aNone,    tNone,   oCodec,   N,     N,     kCol, ftVarBytes,     P::VarBytes},
    {ftAutoInc,       N,  aCodec,   tNone,   oCodec,   Y,     Y,     0,    ftAutoInc,      P::Long},
    {ftBlob,          N,  aNone,    tNone,   oCodec,   N,     N,     0,    ftBlob,         P::LongBytes},
    {ftMemo,          N,  aMemo,    tNone,   oCodec,   N,     N,     0,    ftMemo,         P::LongText},
    {ftGraphic,       N,  aNone,    tNone,   oCodec,   N,     N,     0,    ftGraphic,      P::None},
    {ftFmtMemo,       N,  aNone,    tNone,   oCodec,   N,     N,     0,    ftFmtMemo,      P::None},
    {ftParadoxOle,    N,  aNone,    tNone,   oCodec,   N,     N,     0,    ftParadoxOle,   P::None},
    {ftDBaseOle,      N,  aNone,    tNone,   oCodec,   N,     N,     0,    ftDBaseOle,     P::None},
    {ftTypedBinary,   N,  aNone,    tNone,   oCodec,   N,     N,     0,    ftTypedBinary,  P::None},
    {ftCursor,        N,  aNone,    tNone,   oCodec,   N,     N,     0,    ftCursor,       P::None},
    {ftFixedChar,     N,  aNone,    tNone,   oText,    N,     N,     0,    ftString,       P::None},
    {ftWideString,    N,  aWide,    tNone,   oWide,    N,     N,     kCol, ftString,       P::None},
    {ftLargeint,      Y,  aCodec,   tKept,   oCodec,   Y,     Y,     0,    ftLargeint,     P::BigInt},
    {ftADT,           N,  aNone,    tNone,   oCodec,   N,     N,     0,    ftADT,          P::None},
    {ftArray,         N,  aNone,    tNone,   oCodec,   N,     N,     0,    ftArray,        P::None},
    {ftReference,     N,  aNone,    tNone,   oCodec,   N,     N,     0,    ftReference,    P::None},
    {ftDataSet,       N,  aNone,    tNone,   oCodec,   N,     N,     0,    ftDataSet,      P::None},
    {ftOraBlob,       N,  aNone,    tNone,   oCodec,   N,     N,     0,    ftOraBlob,      P::None},
    {ftOraClob,       N,  aNone,    tNone,   oCodec,   N,     N,     0,    ftOraClob,      P::None},
    {ftVariant,       N,  aNone,    tNone,   oVariant, N,     N,     0,    ftVariant,      P::Text},
    {ftInterface,     N,  aNone,    tNone,   oCodec,   N,     N,     0,    ftInterface,    P::None},
    {ftIDispatch,     N,  aNone,    tNone,   oCodec,   N,     N,     0,    ftIDispatch,    P::None},
    {ftGuid,          N,  aText,    tNone,   oNoCase,  N,     N,     38,   ftGuid,         P::Text},
    {ftTimeStamp,     N,  aNone,    tNone,   oCodec,   N,     N,     0,    ftDateTime,     P::None},
    {ftFMTBcd,        N,  aNone,    tNone,   oCodec,   N,     N,     0,    ftBCD,          P::None},
};

constexpr bool RowsInTypeOrder() {
    for (std::size_t i = 0; i < std::size(kTraits); ++i)
        if (kTraits[i].Type != static_cast<TFieldType>(i)) return false;
    return true;
}
static_assert(RowsInTypeOrder(), "one row per field type, at its number");
static_assert(std::size(kTraits) == ftFMTBcd + 1, "a row for every field type");

// How each parameter form is bound.
constexpr struct {
    TParamForm Form;
    TParamBinding Binding;
} kBindings[] = {
    {P::None, {fcChar, sqVarChar, 0, 0}},
    {P::Text, {fcChar, sqVarChar, 0, 0}},
    {P::Short, {fcShort, sqSmallint, 0, 0}},
    {P::Long, {fcLong, sqInteger, 0, 0}},
    {P::Word, {fcLong, sqInteger, 0, 0}},
    {P::BigInt, {fcSBigInt, sqBigInt, 19, 0}},
    {P::Bit, {fcBit, sqBit, 0, 0}},
    {P::Double, {fcDouble, sqDouble, 0, 0}},
    {P::Currency, {fcDouble, sqDouble, 0, 0}},
    {P::Decimal, {fcChar, sqDouble, 19, 4}},
    {P::TimeStamp, {fcTimeStamp, sqTimeStamp, 23, 3}},
    {P::Bytes, {fcBinary, sqBinary, 0, 0}},
    {P::VarBytes, {fcBinary, sqVarBinary, 0, 0}},
    {P::LongBytes, {fcBinary, sqLongVarBinary, 0, 0}},
    {P::LongText, {fcChar, sqLongVarChar, 0, 0}},
};

constexpr bool BindingsInFormOrder() {
    for (std::size_t i = 0; i < std::size(kBindings); ++i)
        if (static_cast<std::size_t>(kBindings[i].Form) != i) return false;
    return std::size(kBindings) == static_cast<std::size_t>(P::LongText) + 1;
}
static_assert(BindingsInFormOrder(), "one binding per parameter form, in their order");

// Widest text column kept in the record itself; wider text goes to a long value.
constexpr std::int64_t kMaxStringChars = 50;
// Widest binary column kept in the record; wider ones are read whole as long values.
constexpr std::int64_t kMaxFixedBytes = 8000;
// Widest wide-text column kept in the record, in characters.
constexpr std::int64_t kMaxWideChars = 4000;

// The field type a result column of an SQL type becomes. A column with a width rule is kept
// in the record up to MaxWidth (and when it is described with a width at all), else read
// whole as LongType; MaxWidth 0 with a LongType: always read whole.
struct TSqlTypeRow {
    TSqlType Sql;
    TFieldType Type;
    TFetchType Fetch;
    std::int64_t MaxWidth;
    TFieldType LongType;
    TFetchType LongFetch;
};

constexpr TSqlTypeRow kSqlTypes[] = {
    // Text is read as UTF-8 text, also from a wide long column: every driver converts text to
    // text the same way, piece by piece.
    {sqChar, ftString, fcChar, kMaxStringChars, ftMemo, fcChar},
    {sqVarChar, ftString, fcChar, kMaxStringChars, ftMemo, fcChar},
    {sqLongVarChar, ftMemo, fcChar, 0, ftMemo, fcChar},
    {sqWLongVarChar, ftMemo, fcChar, 0, ftMemo, fcChar},
    {sqWChar, ftWideString, fcWChar, kMaxWideChars, ftMemo, fcChar},
    {sqWVarChar, ftWideString, fcWChar, kMaxWideChars, ftMemo, fcChar},
    {sqNumeric, ftBCD, fcChar, 0, ftUnknown, fcNone},
    {sqDecimal, ftBCD, fcChar, 0, ftUnknown, fcNone},
    // Integers are read whole: a driver may keep more in a column than its type says (SQLite's
    // INTEGER holds 64 bits) and would wrap it silently into a narrower buffer; a value the
    // field cannot hold is an error instead.
    {sqInteger, ftInteger, fcSBigInt, 0, ftUnknown, fcNone},
    {sqBigInt, ftLargeint, fcSBigInt, 0, ftUnknown, fcNone},
    {sqSmallint, ftSmallint, fcSBigInt, 0, ftUnknown, fcNone},
    {sqTinyInt, ftSmallint, fcSBigInt, 0, ftUnknown, fcNone},
    {sqFloat, ftFloat, fcDouble, 0, ftUnknown, fcNone},
    {sqReal, ftFloat, fcDouble, 0, ftUnknown, fcNone},
    {sqDouble, ftFloat, fcDouble, 0, ftUnknown, fcNone},
    {sqDate, ftDateTime, fcDate, 0, ftUnknown, fcNone},
    {sqTimeStamp, ftDateTime, fcTimeStamp, 0, ftUnknown, fcNone},
    {sqTypeTimeStamp, ftDateTime, fcTimeStamp, 0, ftUnknown, fcNone},
    {sqTypeDate, ftDate, fcDate, 0, ftUnknown, fcNone},
    {sqTime, ftTime, fcTime, 0, ftUnknown, fcNone},
    {sqTypeTime, ftTime, fcTime, 0, ftUnknown, fcNone},
    // Read as an integer: any non-zero number is true.
    {sqBit, ftBoolean, fcLong, 0, ftUnknown, fcNone},
    // Kept with their length: some drivers describe every blob as BINARY(255), and a fixed slot
    // would pad short values with zeros that were never stored.
    {sqBinary, ftVarBytes, fcBinary, kMaxFixedBytes, ftBlob, fcBinary},
    {sqVarBinary, ftVarBytes, fcBinary, kMaxFixedBytes, ftBlob, fcBinary},
    {sqLongVarBinary, ftBlob, fcBinary, 0, ftBlob, fcBinary},
    {sqGuid, ftGuid, fcChar, 0, ftUnknown, fcNone},
};

}  // namespace

const TFieldTraits& FieldTraits(TFieldType type) {
    const auto i = static_cast<std::size_t>(type);
    return i < std::size(kTraits) ? kTraits[i] : kTraits[ftUnknown];
}

TParamBinding ParamBinding(TParamForm form) { return kBindings[static_cast<std::size_t>(form)].Binding; }

TColumnKeeping KeepColumn(std::int16_t sqlType, std::int64_t columnSize, std::int16_t decimals) {
    const auto row = std::find_if(std::begin(kSqlTypes), std::end(kSqlTypes),
                                  [&](const TSqlTypeRow& r) { return r.Sql == sqlType; });
    // Never read: no room in the row, whatever size the driver describes.
    if (row == std::end(kSqlTypes)) return {ftUnknown, sqlType, 0, false};
    if (row->LongType == ftUnknown || (columnSize > 0 && columnSize <= row->MaxWidth)) {
        const std::uint32_t size = CalcFieldLenWide(row->Type, static_cast<int>(std::clamp<std::int64_t>(columnSize, 0, INT_MAX)));
        return {row->Type, row->Fetch, static_cast<std::int32_t>(std::min<std::uint32_t>(size, INT32_MAX)), false};
    }
    const std::int64_t width = std::clamp<std::int64_t>(columnSize, -(std::int64_t{1} << 62), std::int64_t{1} << 62);
    const std::int64_t size = decimals != 0 ? width + decimals + 1 : width;
    return {row->LongType, row->LongFetch, static_cast<std::int32_t>(std::clamp<std::int64_t>(size, 0, INT32_MAX)), true};
}

}  // namespace kubrix
