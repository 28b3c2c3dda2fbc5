#pragma once
// What the layers above the codec know of a field type, in one table: whether its values are
// summed and totalled, how the dataset orders and finds them, the declared size of a field made
// for a result column, how a parameter of the type is bound, and which SQL types a result
// column of the type comes from. How a value sits in a record slot is the codec's
// (ValueCodec.h); a rule that depends on the type of a field is read here, not written out
// again as a switch at its use.

#include <cstdint>

#include "support/FieldTypes.h"
#include "support/ValueCodec.h"

namespace kubrix {

//! What a grid total of a column of the type is.
enum class TTotalKind : std::uint8_t {
    None,    //!< no total: the data grid offers no totals switch
    Kept,    //!< the dataset keeps the running total, moved by each record added, posted or deleted
    Summed,  //!< the data grid sums the column afresh; the dataset keeps none, since a double
             //!< total moved by difference drifts away from the sum of the values
};

//! How the dataset's order (FieldCompare.h) compares two values of the type.
enum class TOrderKind : std::uint8_t {
    Codec,       //!< the codec's order of values (TValueCodec::CompareValues)
    Text,        //!< UTF-8 text by the locale, ignoring case when the key asks
    TextNoCase,  //!< UTF-8 text by the locale, always ignoring case (GUIDs)
    WideText,    //!< UTF-16 text by the locale
    Variant,     //!< mixed values: null, then numbers, then text, then others
};

//! How a pivot axis orders the values of the type. The order is also the axis's grouping:
//! values that compare equal share one row and one sum.
enum class TAxisOrder : std::uint8_t {
    None,    //!< not ordered: the pivot refuses a column of the type
    Codec,   //!< the codec's raw order (TValueCodec::Compare): whole numbers, flags, currency
             //!< (ten-thousandths exactly), dates by day and times of day by millisecond
    Text,    //!< UTF-8 bytewise, Latin letters folded to upper case (GUIDs too, as their text)
    Wide,    //!< UTF-16 slots read as UTF-8, then as Text: one order for all text
    Real,    //!< doubles, NaN after every number
    Amount,  //!< amounts to the ten-thousandth; one that does not convert raises
    Moment,  //!< date-times to the millisecond
    Memo,    //!< texts kept beside the record, as Text (the empty text is the memo's null)
};

//! The form a parameter of the type is handed to the driver in (the binder's own types; a
//! field type without one is first mapped to FieldTraits().ParamType).
enum class TParamForm : std::uint8_t {
    None,       //!< not bound: the binder raises
    Text,       //!< UTF-8 text, cut to Size characters
    Short,      //!< 16-bit integer
    Long,       //!< 32-bit integer
    Word,       //!< 32-bit integer, read back as an unsigned 16-bit one
    BigInt,     //!< 64-bit integer
    Bit,        //!< boolean
    Double,     //!< double
    Currency,   //!< an amount sent and read back as a double
    Decimal,    //!< an amount as exact decimal text
    TimeStamp,  //!< date and time
    Bytes,      //!< fixed bytes
    VarBytes,   //!< counted bytes (not read back)
    LongBytes,  //!< a blob, whole (not read back)
    LongText,   //!< a memo, whole (not read back)
};

//! SQL data type codes of the driver interface (the SQL_* type numbers).
enum TSqlType : std::int16_t {
    sqChar = 1,
    sqNumeric = 2,
    sqDecimal = 3,
    sqInteger = 4,
    sqSmallint = 5,
    sqFloat = 6,
    sqReal = 7,
    sqDouble = 8,
    sqDate = 9,
    sqTime = 10,
    sqTimeStamp = 11,
    sqVarChar = 12,
    sqTypeDate = 91,
    sqTypeTime = 92,
    sqTypeTimeStamp = 93,
    sqLongVarChar = -1,
    sqBinary = -2,
    sqVarBinary = -3,
    sqLongVarBinary = -4,
    sqBigInt = -5,
    sqTinyInt = -6,
    sqBit = -7,
    sqWChar = -8,
    sqWVarChar = -9,
    sqWLongVarChar = -10,
    sqGuid = -11,
};

//! Declared size of a field made for a result column: the column's own width.
constexpr int kColumnWidth = -1;

//! The rules of one field type.
struct TFieldTraits {
    TFieldType Type;
    //! A pivot data field of the type is summed (the report editor offers it as data).
    bool Summable;
    //! How a pivot axis orders values of the type.
    TAxisOrder Axis;
    TTotalKind Total;
    TOrderKind Order;
    //! Equal in the dataset's order means equal values, so Locate may halve the ordered
    //! records for a key of the type.
    bool LocatesByOrder;
    //! The codec decodes the slot to the Variant the field gives, so the filter reads it there.
    bool FilterReadsSlot;
    //! Declared Size of a field made for a result column of the type (kColumnWidth: the
    //! column's width; 0: none).
    int ColumnSize;
    //! The type a dataset's parameter takes for a field of the type.
    TFieldType ParamType;
    //! How a parameter of the type is bound.
    TParamForm Param;

    //! Ordered and sized as text: by the locale, as wide on screen as its Size.
    bool OrdersAsText() const {
        return Order == TOrderKind::Text || Order == TOrderKind::TextNoCase || Order == TOrderKind::WideText;
    }
};

//! The rules of a type; a number outside the enumeration gets those of ftUnknown.
const TFieldTraits& FieldTraits(TFieldType type);

//! The driver types a parameter form is bound as.
struct TParamBinding {
    TFetchType CType;
    TSqlType SqlType;
    //! Column size given to the driver; 0: the parameter's Size.
    std::uint32_t Columns;
    std::int16_t Digits;
};
TParamBinding ParamBinding(TParamForm form);

//! How the fetch keeps a result column.
struct TColumnKeeping {
    //! ftUnknown: a type the record store cannot hold; the column is never read.
    TFieldType Type;
    //! The C type it is read as (a TFetchType; for an unknown SQL type, that type's code).
    std::int16_t Fetch;
    //! Bytes of its slot in a fetched row (long values: the described size).
    std::int32_t Size;
    //! Read whole, piece by piece, into the row's long values.
    bool Long;
};
//! The keeping of a column of an SQL type with its described size and decimal digits.
TColumnKeeping KeepColumn(std::int16_t sqlType, std::int64_t columnSize, std::int16_t decimals);

}  // namespace kubrix
