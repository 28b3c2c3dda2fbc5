#pragma once
// How one entry of the data list is computed and shown: its aggregate, the total it may be
// shown as a share of, its caption and its number format. The defaults are the plain sum as
// "%.2n" under the field's caption.

#include <cstdint>
#include <string>
#include <vector>

namespace kubrix {

//! What the records of a cell are reduced to.
enum class TDataAggregate : std::uint8_t {
    Sum = 0,       //!< numbers added (a null counts 0)
    Count = 1,     //!< non-null values
    Avg = 2,       //!< sum of the non-null values by their count
    Min = 3,       //!< least non-null value (numbers by value, other types by their order)
    Max = 4,       //!< greatest non-null value
    Distinct = 5,  //!< distinct non-null values
};
inline constexpr int kDataAggregates = 6;

//! What a cell shows of its aggregate.
enum class TDataShow : std::uint8_t {
    Value = 0,   //!< the aggregate itself
    Total = 1,   //!< its share of the grand total
    Row = 2,     //!< its share of its row's total
    Column = 3,  //!< its share of its column's total
};
inline constexpr int kDataShows = 4;

struct TDataSettings {
    TDataAggregate Aggregate = TDataAggregate::Sum;
    TDataShow Show = TDataShow::Value;
    //! Empty: the default caption (DataCaption).
    std::string Caption;
    //! Digits after the decimal separator, 0..15; -1: the default (2, 0 for counts).
    int Decimals = -1;
    //! Thousands separators.
    bool Grouping = true;

    bool IsDefault() const { return *this == TDataSettings(); }
    friend bool operator==(const TDataSettings&, const TDataSettings&) = default;
};

//! The largest number of decimals a format takes.
inline constexpr int kMaxDataDecimals = 15;

//! The name used by the command line and the automation interface: sum, count, avg, min, max,
//! distinct; value, total, row, column.
const char* AggregateName(TDataAggregate a);
const char* ShowName(TDataShow s);
//! The aggregate or way of showing of a name (exactly as AggregateName gives it); false when none.
bool ParseAggregate(const std::string& name, TDataAggregate& a);
bool ParseShow(const std::string& name, TDataShow& s);
//! The aggregate's word in the report ("Сумма", "Среднее", ...).
const char* AggregateTitle(TDataAggregate a);
//! The way of showing in words ("Значение", "Доля от общего итога", ...).
const char* ShowTitle(TDataShow s);
//! The caption an entry shows: its own, else the field's caption for a sum, else the
//! aggregate's word and the field's caption ("Среднее amount").
std::string DataCaption(const TDataSettings& s, const std::string& fieldCaption);
//! Decimals a cell is written with.
int DataDecimals(const TDataSettings& s);

//! Settings as text: "agg=avg,show=row,dec=1,group=0,caption=..." with only what differs from the
//! defaults (the caption last: it runs to the end of the text); "" for the defaults.
std::string DataSettingsToText(const TDataSettings& s);
//! Reads DataSettingsToText's form; raises with the offending part for anything else.
TDataSettings DataSettingsFromText(const std::string& text);

//! Settings per data entry from lists written as the name lists are ("avg;count;": each name
//! followed by ";", text after the last ";" ignored): aggregates (AggregateName), ways of
//! showing (ShowName) and captions, entry by entry; an empty name keeps the default. As long as
//! the longest list. Raises "unknown aggregate: NAME" or "unknown way of showing: NAME".
std::vector<TDataSettings> DataSettingsFromLists(const std::string& aggregates, const std::string& shows,
                                                 const std::string& captions);

}  // namespace kubrix
