/*
 * Formats and parses numbers and currency amounts (int64 in units of 1/10000) under a
 * FormatSettings. A double is turned into decimal digits with a point position by DecimalDigits,
 * rounded by RoundDigits, then laid out with separators. FormatRatio and the currency functions
 * instead work in exact integer arithmetic. Parsing goes through ParseDecimal into the same
 * digits-and-point form: TryParseNumber hands it to from_chars, and TryParseCurrency shifts it to
 * four decimals. Current() is one process-wide object read from the locale on first use, which
 * FormatSettingsScope overwrites and later restores.
 */
#include "support/FormatSettings.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace kubrix {

namespace {

// First separator character in a date or time pattern such as "%d.%m.%Y" or "%H:%M:%S".
char PatternSeparator(const char* pattern, char fallback) {
    // A null pattern gives the fallback.
    if (!pattern) return fallback;
    for (const char* p = pattern; *p; ++p) {
        // A '%' and the conversion letter after it are skipped, so "%d.%m.%Y" yields '.'; a lone
        // '%' at the end stops the scan.
        if (*p == '%') {
            if (p[1] == '\0') break;
            ++p;
            continue;
        }
        const auto c = static_cast<unsigned char>(*p);
        // Only ASCII punctuation qualifies: spaces, letters, digits and the bytes of multi-byte
        // UTF-8 are passed over, so "%H:%M" gives ':'.
        if (c < 0x80 && c != ' ' && !std::isalnum(c)) return *p;
    }
    return fallback;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// A number as digits and a point position. "12.5" gives Digits "125" and Point 2, and "0.05" gives
// Digits "5" and Point -1. Empty Digits means zero.
struct ParsedDecimal {
    bool Negative = false;
    std::string Digits;     // significant digits, no leading zeros
    std::int64_t Point = 0; // value = 0.Digits * 10^Point
};

// Sign, digits with one decimal separator (the settings' or "."), optional exponent;
// blanks around the whole. False when the text is no number.
bool ParseDecimal(const std::string& text, const FormatSettings& fs, ParsedDecimal& out) {
    std::size_t i = 0, n = text.size();
    while (i < n && IsBlank(text[i])) ++i;
    while (n > i && IsBlank(text[n - 1])) --n;
    // Text that is blank or empty is no number.
    if (i == n) return false;
    out = ParsedDecimal{};
    if (text[i] == '+' || text[i] == '-') {
        out.Negative = text[i] == '-';
        ++i;
    }
    bool anyDigit = false, seenPoint = false;
    std::int64_t intDigits = 0;  // digits kept before the point
    for (; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            anyDigit = true;
            // Leading zeros never enter Digits. A text of zeros only leaves Digits empty, which
            // both parsers read as zero.
            if (out.Digits.empty() && c == '0') {
                if (seenPoint) --out.Point;  // leading zero after the point shifts the value down
                continue;
            }
            // Digits past what a double or currency can use only matter for their magnitude.
            if (out.Digits.size() < 40) out.Digits.push_back(c);
            // Integer digits are counted even past the 40 kept, so Point still carries the
            // magnitude of a long number.
            if (!seenPoint) ++intDigits;
        } else if (!seenPoint && (c == fs.DecimalSeparator || c == '.')) {
            seenPoint = true;
        } else {
            break;
        }
    }
    // A sign alone, or "." alone, has no digit.
    if (!anyDigit) return false;
    std::int64_t exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negExp = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            negExp = text[i] == '-';
            ++i;
        }
        // An 'e' must be followed by at least one digit, so "1e" and "1e+" fail.
        if (i == n || text[i] < '0' || text[i] > '9') return false;
        // The exponent stops growing once it reaches 100000, so it cannot overflow; both parsers
        // treat such a size as out of range.
        for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
            if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
        if (negExp) exponent = -exponent;
    }
    // Any character left over, such as "12abc" or "1 000", makes the text no number.
    if (i != n) return false;
    // "1.5e3" has Digits "15", one integer digit and exponent 3, so Point is 4: 0.15 * 10^4 =
    // 1500.
    out.Point += intDigits + exponent;
    return true;
}

// Decimal digits of |value| rounded to `significant` digits: value = 0.digits * 10^point.
void DecimalDigits(double value, int significant, std::string& digits, int& point) {
    // Scientific text with significant - 1 decimals gives the rounded digits. 1234.5 with 15
    // digits becomes "1.23450000000000e+03", hence digits "12345" and point 4.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific,
                                 significant - 1);
    const std::string s(buf, r.ptr);
    const std::size_t e = s.find('e');
    digits.clear();
    for (std::size_t k = 0; k < e; ++k)
        if (s[k] >= '0' && s[k] <= '9') digits.push_back(s[k]);
    point = std::atoi(s.c_str() + e + 1) + 1;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // Zero prints with exponent 0, so its point is fixed at 1 to match the zero form used
    // elsewhere.
    if (digits == "0") point = 1;
}

// Rounds decimal digits (value = 0.digits * 10^point) to `decimals` places, half away from zero.
void RoundDigits(std::string& digits, int& point, int decimals) {
    // keep is the count of digits that survive. For 12.345 (digits "12345", point 2) and 2
    // decimals, keep is 4; the fifth digit '5' rounds up, giving "1235", which is 12.35.
    const long keep = static_cast<long>(point) + decimals;
    // A value below a tenth of the last kept place rounds to zero outright.
    if (keep < 0) {
        digits = "0";
        point = 1;
        return;
    }
    if (static_cast<std::size_t>(keep) >= digits.size()) return;
    const bool up = digits[static_cast<std::size_t>(keep)] >= '5';
    digits.resize(static_cast<std::size_t>(keep));
    if (up) {
        std::size_t k = digits.size();
        while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
        if (k == 0) {
            digits.insert(digits.begin(), '1');
            ++point;
        } else {
            ++digits[k - 1];
        }
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    // If every digit rounded away, zero is normalized to "0" with point 1.
    if (digits.empty()) {
        digits = "0";
        point = 1;
    }
}

// A separator goes before each digit that has a multiple of three digits after it: "1234567"
// becomes "1 234 567" with a space separator.
std::string GroupThousands(const std::string& intPart, const std::string& sep) {
    if (sep.empty()) return intPart;
    std::string r;
    const std::size_t n = intPart.size();
    for (std::size_t k = 0; k < n; ++k) {
        if (k > 0 && (n - k) % 3 == 0) r += sep;
        r.push_back(intPart[k]);
    }
    return r;
}

// NaN carries no sign; infinities keep theirs.
std::string NonFinite(double value) {
    if (std::isnan(value)) return "NAN";
    return value < 0 ? "-INF" : "INF";
}

}  // namespace

FormatSettings& FormatSettings::Current() {
    // Initialized once, on the first call. Every later call returns the same object, so an
    // assignment to it changes the settings for the whole process.
    static FormatSettings current = FromLocale();
    return current;
}

const FormatSettings& DotSettings() {
    // Only the two number separators differ from the defaults; the date and time separators stay
    // '.' and ':'.
    static const FormatSettings dot = [] {
        FormatSettings s;
        s.DecimalSeparator = '.';
        s.ThousandSeparator.clear();
        return s;
    }();
    return dot;
}

FormatSettings FormatSettings::FromLocale() {
    FormatSettings fs;
    // A private locale object: the process-wide C locale (and so printf and strtod) stays as it is.
    locale_t loc = newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, "", static_cast<locale_t>(0));
    // The C locale is the fallback when the environment's locale cannot be made. If that fails
    // too, the defaults are returned.
    if (loc == static_cast<locale_t>(0)) loc = newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, "C", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return fs;
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    // A radix that is empty or longer than one byte is ignored and '.' stays, since
    // DecimalSeparator holds a single char.
    if (radix && radix[0] && radix[1] == '\0') fs.DecimalSeparator = radix[0];
    const char* thousands = nl_langinfo_l(THOUSEP, loc);
    fs.ThousandSeparator = thousands ? thousands : "";
    // A thousands separator equal to the decimal one is dropped, so the two never coincide in
    // output.
    if (fs.ThousandSeparator.size() == 1 && fs.ThousandSeparator[0] == fs.DecimalSeparator) fs.ThousandSeparator.clear();
    fs.DateSeparator = PatternSeparator(nl_langinfo_l(D_FMT, loc), '.');
    fs.TimeSeparator = PatternSeparator(nl_langinfo_l(T_FMT, loc), ':');
    // Every string from nl_langinfo_l has already been copied into fs, so freeing the locale
    // leaves nothing dangling.
    freelocale(loc);
    return fs;
}

// The old settings are copied before being overwritten. Scopes therefore nest, each restoring what
// was current when it began.
FormatSettingsScope::FormatSettingsScope(const FormatSettings& replacement) : saved_(FormatSettings::Current()) {
    FormatSettings::Current() = replacement;
}

FormatSettingsScope::~FormatSettingsScope() { FormatSettings::Current() = saved_; }

std::string FormatNumber2(double value, const FormatSettings& fs) {
    return FormatNumber(value, 2, true, fs);
}

std::string FormatWholeNumber2(std::int64_t value, const FormatSettings& fs) {
    // The magnitude is taken in unsigned arithmetic so that INT64_MIN converts. The decimals are
    // always "00" because no double is involved.
    const std::uint64_t mag = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string r = value < 0 ? "-" : "";
    r += GroupThousands(std::to_string(mag), fs.ThousandSeparator);
    r.push_back(fs.DecimalSeparator);
    r += "00";
    return r;
}

std::string FormatNumber(double value, int decimals, bool grouping, const FormatSettings& fs) {
    if (!std::isfinite(value)) return NonFinite(value);
    decimals = std::clamp(decimals, 0, 15);
    std::string digits;
    int point = 0;
    // Fifteen significant digits are rounded to the decimals. For example, 0.125 gives "125" with
    // point 0, and 2 decimals keep 2 digits, so "13" means 0.13.
    DecimalDigits(value, 15, digits, point);
    RoundDigits(digits, point, decimals);
    // A value that rounds to zero loses its sign: -0.001 with 2 decimals is "0.00", not "-0.00".
    const bool negative = value < 0 && digits != "0";
    std::string intPart, frac;
    // With point <= 0 the fraction needs leading zeros: 0.05 (digits "5", point -1) gives fraction
    // "05".
    if (point <= 0) {
        intPart = "0";
        frac = std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        intPart = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        intPart = digits.substr(0, static_cast<std::size_t>(point));
        frac = digits.substr(static_cast<std::size_t>(point));
    }
    // After rounding the fraction is at most decimals long, so this only pads: 1.5 with 2 decimals
    // gives "50".
    frac.resize(static_cast<std::size_t>(decimals), '0');
    std::string r = negative ? "-" : "";
    r += grouping ? GroupThousands(intPart, fs.ThousandSeparator) : intPart;
    if (decimals > 0) {
        r.push_back(fs.DecimalSeparator);
        r += frac;
    }
    return r;
}

std::string FormatRatio(__int128 numerator, std::int64_t denominator, int decimals, bool grouping,
                        const FormatSettings& fs) {
    decimals = std::clamp(decimals, 0, 15);
    // A zero denominator gives "INF" or "-INF" from the numerator's sign; 0/0 gives "INF".
    if (denominator == 0) return NonFinite(numerator < 0 ? -HUGE_VAL : HUGE_VAL);
    // The sign moves to the numerator so that the divisor is positive.
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    const bool negative = numerator < 0;
    unsigned __int128 mag = negative ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(numerator)
                                     : static_cast<unsigned __int128>(numerator);
    const auto den = static_cast<unsigned __int128>(denominator);
    // Whole part and remainder first, then each decimal digit: no product leaves 128 bits.
    const unsigned __int128 whole = mag / den;
    unsigned __int128 rest = mag % den;
    std::string frac;
    // This is long division, one digit at a time. For 2/3 with 2 decimals, the fraction is "66"
    // with remainder 2.
    for (int i = 0; i < decimals; ++i) {
        rest *= 10;
        frac.push_back(static_cast<char>('0' + static_cast<int>(rest / den)));
        rest %= den;
    }
    // Half away from zero.
    std::string intPart;
    // 128-bit integers have no to_string, so the whole part is written digit by digit.
    for (unsigned __int128 w = whole; w > 0; w /= 10) intPart.insert(intPart.begin(), static_cast<char>('0' + static_cast<int>(w % 10)));
    if (intPart.empty()) intPart = "0";
    // The half-way test: twice the remainder at least the divisor rounds up, so 2/3 becomes
    // "0.67". rest < den fits in 64 bits, so doubling it cannot overflow.
    if (rest * 2 >= den) {
        std::size_t k = frac.size();
        while (k > 0 && frac[k - 1] == '9') frac[--k] = '0';
        if (k > 0) {
            ++frac[k - 1];
        } else {
            std::size_t i = intPart.size();
            while (i > 0 && intPart[i - 1] == '9') intPart[--i] = '0';
            if (i > 0) {
                ++intPart[i - 1];
            } else {
                intPart.insert(intPart.begin(), '1');
            }
        }
    }
    // Checked after rounding, so a negative quotient that rounds to zero is written without "-".
    const bool zero = intPart.find_first_not_of('0') == std::string::npos && frac.find_first_not_of('0') == std::string::npos;
    std::string r = negative && !zero ? "-" : "";
    r += grouping ? GroupThousands(intPart, fs.ThousandSeparator) : intPart;
    if (decimals > 0) {
        r.push_back(fs.DecimalSeparator);
        r += frac;
    }
    return r;
}

std::string FormatFloatGeneral(double value, const FormatSettings& fs) { return FormatFloatGeneral(value, 15, fs); }

std::string FormatFloatGeneral(double value, int significant, const FormatSettings& fs) {
    if (!std::isfinite(value)) return NonFinite(value);
    // This also catches -0.0, which compares equal to 0.
    if (value == 0) return "0";
    significant = std::clamp(significant, 1, 17);
    std::string digits;
    int point = 0;
    DecimalDigits(value, significant, digits, point);
    std::string r = value < 0 ? "-" : "";
    const int exponent = point - 1;  // value = d.ddd * 10^exponent
    // Scientific form applies once the exponent reaches the digit count. With 7 digits, 12345678
    // has exponent 7 and digits "1234568", so it is written "1.234568E7" with '.' as the
    // separator.
    if (exponent >= significant || exponent < -4) {
        r.push_back(digits[0]);
        if (digits.size() > 1) {
            r.push_back(fs.DecimalSeparator);
            r.append(digits, 1, std::string::npos);
        }
        r += "E" + std::to_string(exponent);
    } else if (point <= 0) {
        r += "0";
        r.push_back(fs.DecimalSeparator);
        r += std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        r += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        r += digits.substr(0, static_cast<std::size_t>(point));
        r.push_back(fs.DecimalSeparator);
        r += digits.substr(static_cast<std::size_t>(point));
    }
    return r;
}

std::string CurrencyToText(std::int64_t scaled, const FormatSettings& fs) {
    const bool negative = scaled < 0;
    // Magnitude in unsigned arithmetic: the most negative amount has no positive twin.
    const std::uint64_t mag = negative ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
    std::string r = negative ? "-" : "";
    r += std::to_string(mag / 10000);
    // The fraction is widened to four digits and its trailing zeros are trimmed. 125000 gives "12"
    // and "5000", then "5": "12.5".
    std::uint64_t frac = mag % 10000;
    if (frac) {
        std::string f = std::to_string(frac);
        f.insert(f.begin(), 4 - f.size(), '0');
        while (f.back() == '0') f.pop_back();
        r.push_back(fs.DecimalSeparator);
        r += f;
    }
    return r;
}

namespace {

// One section of a number format, read once.
struct TNumberPattern {
    std::string Before, After;  // literal text around the number
    int IntDigits = 0;          // placeholders before the decimal point
    // In "#,##0", IntDigits is 3 and IntForced is 1; in "#0#", IntForced is 2.
    int IntForced = 0;          // of them, those from the first "0" on
    int FracDigits = 0;         // placeholders after it
    // In "0.0#", FracDigits is 2 and FracForced is 1, so the second decimal is dropped when it is
    // zero.
    int FracForced = 0;         // up to the last "0" after it
    bool Grouped = false;
    bool HasDigits = false;
};

// A ';' inside quotes does not split the format. The quote characters are kept in the section,
// since ReadPattern reads them again.
std::vector<std::string> FormatSections(const std::string& format) {
    std::vector<std::string> out(1);
    char quote = 0;
    for (char c : format) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';') {
            out.emplace_back();
            continue;
        }
        out.back().push_back(c);
    }
    return out;
}

TNumberPattern ReadPattern(const std::string& section) {
    TNumberPattern p;
    bool point = false;
    bool firstZero = false;
    char quote = 0;
    for (char c : section) {
        // Literal text goes before the number until a digit placeholder or the point has been
        // seen, and after it from then on.
        std::string& literal = p.HasDigits ? p.After : p.Before;
        if (quote) {
            if (c == quote) {
                quote = 0;
            } else {
                literal.push_back(c);
            }
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '0' || c == '#') {
            p.HasDigits = true;
            if (point) {
                ++p.FracDigits;
                if (c == '0') p.FracForced = p.FracDigits;
            } else {
                ++p.IntDigits;
                firstZero = firstZero || c == '0';
                if (firstZero) ++p.IntForced;
            }
        } else if (c == '.' && !point) {
            point = true;
            p.HasDigits = true;
        } else if (c == ',' && !point) {
            p.Grouped = true;
        } else if (c != '.' && c != ',') {
            literal.push_back(c);
        }
    }
    return p;
}

// Magnitude rounded to the pattern's decimals: the integer part and the decimal digits.
void RoundedParts(std::uint64_t mag, int decimals, std::uint64_t& whole, std::string& frac) {
    // Four or more decimals are exact and only padded: 123456 (12.3456) with 6 decimals gives 12
    // and "345600".
    if (decimals >= 4) {
        whole = mag / 10000;
        frac = std::to_string(mag % 10000);
        frac.insert(frac.begin(), 4 - frac.size(), '0');
        frac.append(static_cast<std::size_t>(decimals - 4), '0');
        return;
    }
    // unit is 10^(4 - decimals). For 123456 with 2 decimals it is 100, so q = 1234 + 1 = 1235
    // (since 56 >= 50), giving 12 and "35". mag is a magnitude, so rounding is half away from
    // zero.
    std::uint64_t unit = 1;
    for (int i = decimals; i < 4; ++i) unit *= 10;
    const std::uint64_t q = mag / unit + (mag % unit >= unit / 2 ? 1 : 0);
    std::uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    whole = q / scale;
    frac = decimals > 0 ? std::to_string(q % scale) : std::string();
    if (decimals > 0) frac.insert(frac.begin(), static_cast<std::size_t>(decimals) - frac.size(), '0');
}

}  // namespace

std::string FormatCurrency(const std::string& format, std::int64_t scaled, const FormatSettings& fs) {
    if (format.empty()) return CurrencyToText(scaled, fs);
    const std::vector<std::string> sections = FormatSections(format);
    const std::uint64_t mag = scaled < 0 ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
    // A section index counts only when that section exists and is non-empty; otherwise the first
    // section is used.
    auto section = [&](std::size_t i) { return i < sections.size() && !sections[i].empty() ? i : 0; };
    const TNumberPattern first = ReadPattern(sections[0]);
    std::uint64_t whole;
    std::string frac;
    // The zero test uses the first section's decimals. With "0.00;(0.00);'zero'", an amount of 40
    // (0.004) rounds to 0.00 and takes the third section.
    RoundedParts(mag, std::min(first.FracDigits, 30), whole, frac);
    const bool zero = whole == 0 && frac.find_first_not_of('0') == std::string::npos;
    std::size_t use = 0;
    // The zero section takes precedence over the negative one.
    if (zero && section(2) == 2) {
        use = 2;
    } else if (scaled < 0 && section(1) == 1) {
        use = 1;
    }
    const TNumberPattern p = use == 0 ? first : ReadPattern(sections[use]);
    // A chosen section may have other decimals, so the amount is rounded again by that section.
    if (use != 0) RoundedParts(mag, std::min(p.FracDigits, 30), whole, frac);
    // The "-" is written only when falling back to the first section; a negative section supplies
    // its own marks.
    std::string out = scaled < 0 && use == 0 && !zero ? "-" : "";
    out += p.Before;
    if (p.HasDigits) {
        // A zero integer part gets no digit unless one is forced: "#.00" writes 0.5 as ".50".
        std::string digits = whole == 0 ? std::string() : std::to_string(whole);
        if (static_cast<int>(digits.size()) < p.IntForced)
            digits.insert(digits.begin(), static_cast<std::size_t>(p.IntForced) - digits.size(), '0');
        if (p.Grouped) {
            std::string grouped;
            for (std::size_t i = 0; i < digits.size(); ++i) {
                if (i > 0 && (digits.size() - i) % 3 == 0) grouped += fs.ThousandSeparator;
                grouped.push_back(digits[i]);
            }
            digits.swap(grouped);
        }
        out += digits;
        while (static_cast<int>(frac.size()) > p.FracForced && frac.back() == '0') frac.pop_back();
        if (!frac.empty()) {
            out.push_back(fs.DecimalSeparator);
            out += frac;
        }
    }
    out += p.After;
    return out;
}

bool TryParseNumber(const std::string& text, double& out, const FormatSettings& fs) {
    ParsedDecimal p;
    if (!ParseDecimal(text, fs, p)) return false;
    // Zero keeps its sign: "-0" gives -0.0.
    if (p.Digits.empty()) {
        out = p.Negative ? -0.0 : 0.0;
        return true;
    }
    // A Point above 400 means at least 10^399, beyond any double. Below -400 the value is under
    // the smallest subnormal and becomes zero.
    if (p.Point > 400) return false;  // beyond any double
    if (p.Point < -400) {
        out = p.Negative ? -0.0 : 0.0;
        return true;
    }
    // The parsed form goes back to text, for example "0.125e2", so that from_chars rounds it
    // correctly.
    const std::string s = "0." + p.Digits + "e" + std::to_string(p.Point);
    double d = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
    if (r.ec == std::errc::result_out_of_range) {
        // Underflow becomes zero; overflow is no number we can hold.
        if (p.Point > 0) return false;
        d = 0;
    } else if (r.ec != std::errc()) {
        return false;
    }
    out = p.Negative ? -d : d;
    return std::isfinite(out);
}

bool TryParseCurrency(const std::string& text, std::int64_t& scaled, const FormatSettings& fs) {
    ParsedDecimal p;
    if (!ParseDecimal(text, fs, p)) return false;
    if (p.Digits.empty()) {
        scaled = 0;
        return true;
    }
    // Point is clamped before narrowing to int. A very small amount, with a Point far below zero,
    // then simply rounds to zero.
    int point = static_cast<int>(std::max<std::int64_t>(std::min<std::int64_t>(p.Point, 100), -100));
    // A Point above 19 means at least 10^18, far past the largest amount, which is about 9.2 *
    // 10^14.
    if (p.Point > 19) return false;
    std::string digits = p.Digits;
    // Rounding to four places handles 5 in the fifth place: "0.00005" becomes digits "1" with
    // point -3, which is one unit (0.0001), while "0.00004" becomes zero.
    RoundDigits(digits, point, 4);
    // Units of 1/10000: the digits shifted to four decimals.
    const long width = static_cast<long>(point) + 4;
    // More than 20 digits cannot be an amount; up to 20 always fit in 128 bits.
    if (width > 20) return false;
    unsigned __int128 mag = 0;
    for (long k = 0; k < width; ++k) {
        const int d = static_cast<std::size_t>(k) < digits.size() ? digits[static_cast<std::size_t>(k)] - '0' : 0;
        mag = mag * 10 + static_cast<unsigned>(d);
    }
    // The negative limit is one higher so that the most negative amount parses.
    const unsigned __int128 limit = static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) + (p.Negative ? 1 : 0);
    if (mag > limit) return false;
    scaled = p.Negative ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(mag))
                        : static_cast<std::int64_t>(static_cast<std::uint64_t>(mag));
    return true;
}

}  // namespace kubrix
