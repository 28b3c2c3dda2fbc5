/*
 * Converts data-entry settings between enum values, their command-line names and their report
 * titles, and between whole settings and two text forms. The name and title tables are indexed by
 * enum value, and the Parse functions search the name tables in order. DataSettingsToText writes
 * only the parts that differ from the defaults, and DataSettingsFromText reads that
 * comma-separated form back. DataSettingsFromLists builds one settings entry per position from
 * three ';'-terminated lists.
 */
#include "pivot/DataSettings.h"

#include "support/Errors.h"

namespace kubrix {

namespace {

// Table order must match the enum values: entry i is the name of value i, which is what
// ParseAggregate and ParseShow rely on when they cast the index back.
const char* const kAggregateNames[kDataAggregates] = {"sum", "count", "avg", "min", "max", "distinct"};
const char* const kShowNames[kDataShows] = {"value", "total", "row", "column"};
const char* const kAggregateTitles[kDataAggregates] = {"Сумма",   "Количество", "Среднее",
                                                       "Минимум", "Максимум",   "Число различных"};
const char* const kShowTitles[kDataShows] = {"Значение", "Доля от общего итога", "Доля от итога строки",
                                             "Доля от итога столбца"};

// Every failure of DataSettingsFromText comes through here, quoting the exact part that could not
// be read.
[[noreturn]] void BadSettings(const std::string& part) {
    throw Exception("Неверная настройка поля данных: \"" + part + "\"");
}

}  // namespace

// The modulo keeps an out-of-range value inside the table; for example, value 7 with 6 aggregates
// reads entry 1, "count".
const char* AggregateName(TDataAggregate a) { return kAggregateNames[static_cast<int>(a) % kDataAggregates]; }
const char* ShowName(TDataShow s) { return kShowNames[static_cast<int>(s) % kDataShows]; }
const char* AggregateTitle(TDataAggregate a) { return kAggregateTitles[static_cast<int>(a) % kDataAggregates]; }
const char* ShowTitle(TDataShow s) { return kShowTitles[static_cast<int>(s) % kDataShows]; }

// The match is exact and case-sensitive; when nothing matches, a is left as it was.
bool ParseAggregate(const std::string& name, TDataAggregate& a) {
    for (int i = 0; i < kDataAggregates; ++i) {
        if (name == kAggregateNames[i]) {
            a = static_cast<TDataAggregate>(i);
            return true;
        }
    }
    return false;
}

bool ParseShow(const std::string& name, TDataShow& s) {
    for (int i = 0; i < kDataShows; ++i) {
        if (name == kShowNames[i]) {
            s = static_cast<TDataShow>(i);
            return true;
        }
    }
    return false;
}

std::string DataCaption(const TDataSettings& s, const std::string& fieldCaption) {
    if (!s.Caption.empty()) return s.Caption;
    if (s.Aggregate == TDataAggregate::Sum) return fieldCaption;
    return std::string(AggregateTitle(s.Aggregate)) + " " + fieldCaption;
}

// An explicit Decimals wins. Otherwise Count shown as Value gives 0, while Count shown as a share
// of the total gives 2, because a share is a fraction.
int DataDecimals(const TDataSettings& s) {
    if (s.Decimals >= 0) return s.Decimals;
    const bool counted = s.Aggregate == TDataAggregate::Count || s.Aggregate == TDataAggregate::Distinct;
    return counted && s.Show == TDataShow::Value ? 0 : 2;
}

// The caption goes last because it may itself contain commas, and the reader takes everything
// after "caption=" as the caption.
std::string DataSettingsToText(const TDataSettings& s) {
    std::string t;
    auto put = [&t](const std::string& part) {
        if (!t.empty()) t += ',';
        t += part;
    };
    if (s.Aggregate != TDataAggregate::Sum) put(std::string("agg=") + AggregateName(s.Aggregate));
    if (s.Show != TDataShow::Value) put(std::string("show=") + ShowName(s.Show));
    if (s.Decimals >= 0) put("dec=" + std::to_string(s.Decimals));
    if (!s.Grouping) put("group=0");
    if (!s.Caption.empty()) put("caption=" + s.Caption);
    return t;
}

TDataSettings DataSettingsFromText(const std::string& text) {
    TDataSettings s;
    std::size_t at = 0;
    while (at < text.size()) {
        // The caption swallows the rest of the text, commas included, so any part written after it
        // would become caption text.
        if (text.compare(at, 8, "caption=") == 0) {
            s.Caption = text.substr(at + 8);
            break;
        }
        std::size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(at, end - at);
        const std::size_t eq = part.find('=');
        const std::string key = part.substr(0, eq), value = eq == std::string::npos ? std::string() : part.substr(eq + 1);
        // A part with no '=' is refused, and so is an empty part from ",,".
        if (eq == std::string::npos) BadSettings(part);
        if (key == "agg") {
            if (!ParseAggregate(value, s.Aggregate)) BadSettings(part);
        } else if (key == "show") {
            if (!ParseShow(value, s.Show)) BadSettings(part);
        } else if (key == "dec") {
            // Allowing at most two plain digits keeps std::stoi away from signs and overflow; the
            // range check comes next, so "dec=16" passes here but fails against kMaxDataDecimals.
            if (value.empty() || value.size() > 2 || value.find_first_not_of("0123456789") != std::string::npos)
                BadSettings(part);
            s.Decimals = std::stoi(value);
            if (s.Decimals > kMaxDataDecimals) BadSettings(part);
        } else if (key == "group") {
            if (value != "0" && value != "1") BadSettings(part);
            s.Grouping = value == "1";
        } else {
            BadSettings(part);
        }
        // On the last part, end is the text size, so at becomes size + 1 and the loop stops; a
        // trailing comma likewise just ends the loop.
        at = end + 1;
    }
    return s;
}

// Only names followed by ';' count. For example, "avg;;count" yields avg for entry 0 and the
// default for entry 1, and "count" is ignored because no ';' follows it.
std::vector<TDataSettings> DataSettingsFromLists(const std::string& aggregates, const std::string& shows,
                                                 const std::string& captions) {
    std::vector<TDataSettings> out;
    auto each = [&out](const std::string& list, const auto& apply) {
        std::size_t i = 0, start = 0;
        for (std::size_t end; (end = list.find(';', start)) != std::string::npos; start = end + 1, ++i) {
            // The vector grows to the longest list, so an entry that a shorter list does not reach
            // keeps its defaults.
            if (out.size() <= i) out.resize(i + 1);
            const std::string name = list.substr(start, end - start);
            if (!name.empty()) apply(out[i], name);
        }
    };
    each(aggregates, [](TDataSettings& s, const std::string& name) {
        if (!ParseAggregate(name, s.Aggregate)) throw Exception("unknown aggregate: " + name);
    });
    each(shows, [](TDataSettings& s, const std::string& name) {
        if (!ParseShow(name, s.Show)) throw Exception("unknown way of showing: " + name);
    });
    each(captions, [](TDataSettings& s, const std::string& name) { s.Caption = name; });
    return out;
}

}  // namespace kubrix
