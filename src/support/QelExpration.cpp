/*
 * Compiles a filter expression text into a tree of TQelExpration nodes and evaluates that tree to
 * a Variant. SetCode trims the text and compiles it. Compile splits the text at the loosest
 * operator FindOperator can see outside parentheses and quotes, compiles each side into a child
 * node, and ends at leaves: constants, field references (resolved through dataSet_), or set
 * literals. Child hands dataSet_, OnGetFieldValue and the shared lists_ registry down at compile
 * time, so they must be set on the root before SetCode, and integer and date lists referenced as
 * "&N" must be registered before it too. Evaluation returns either a node's own constant or a
 * Variant the node wrote; each child writes into its parent's leftValue_ or rightValue_.
 */
#include "support/QelExpration.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "support/DateTime.h"
#include "support/Errors.h"
#include "support/FormatSettings.h"
#include "support/ScopeGuard.h"
#include "support/Text.h"
#include "support/VariantOps.h"

namespace kubrix {

namespace {

using TKind = TQelExpration::TKind;
using TSetKind = TQelExpration::TSetKind;

// Pairs an operator's exact text (spaces included) with the node kind it compiles to.
struct TOperator {
    std::string_view Text;
    TKind Kind;
};

// Search order: earlier binds looser.
constexpr TOperator kOperators[] = {
    {" in ", TKind::In},          {" NOT ", TKind::Not},     {" OR ", TKind::Or},       {" AND ", TKind::And},
    {"<>", TKind::NotEqual},      {">=", TKind::GreaterEqual}, {"<=", TKind::LessEqual}, {"=", TKind::Equal},
    {">", TKind::Greater},        {"<", TKind::Less},        {" like ", TKind::Like},   {"*", TKind::Multiply},
    {"/", TKind::Divide},         {"+", TKind::Add},         {"-", TKind::Subtract},    {" is null", TKind::IsNull},
    {" & ", TKind::Concat},
};
// Number of entries, used to size the per-operator first-position table.
constexpr std::size_t kOperatorCount = sizeof kOperators / sizeof kOperators[0];

// Syntax error message; ExprError appends a carriage return and the offending text.
const char* const kExprError = "Ошибка в выражении";
const std::string kNew = "new";
const std::string kOld = "old";

[[noreturn]] void ExprError(const std::string& operand) { throw Exception(std::string(kExprError) + "\r" + operand); }

// Space and every control byte count as blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Position after the quoted string opening at i (doubled quotes stand for one); npos when the
// text ends inside it.
std::size_t SkipQuoted(std::string_view s, std::size_t i) {
    // Scanning starts after the opening quote; for example, SkipQuoted("'a''b' x", 0) skips the
    // doubled quote and returns 6.
    for (std::size_t j = i + 1; j < s.size(); ++j) {
        if (s[j] != '\'') continue;
        if (j + 1 < s.size() && s[j + 1] == '\'') {
            ++j;
            continue;
        }
        return j + 1;
    }
    return std::string_view::npos;
}

// Position after the ")" matching the "(" at i, quoted strings inside skipped whole; npos when
// the text ends first.
std::size_t SkipParens(std::string_view s, std::size_t i) {
    // Counts nesting depth; the first ")" that brings the depth back to zero closes the group.
    int depth = 0;
    for (std::size_t j = i; j < s.size(); ++j) {
        if (s[j] == '(') {
            ++depth;
        } else if (s[j] == ')') {
            if (--depth == 0) return j + 1;
        } else if (s[j] == '\'') {
            // Quoted text is skipped whole, so a parenthesis inside a string is not counted.
            const std::size_t end = SkipQuoted(s, j);
            if (end == std::string_view::npos) return end;
            j = end - 1;
        }
    }
    return std::string_view::npos;
}

// The operator a text splits at: index into kOperators and its position, or false. Every
// operator's scan visits the same positions, so one pass records each operator's first
// occurrence; an unmatched "(" stops every scan that has not found its operator before it,
// so past one only the first operator of the table can still be found.
bool FindOperator(std::string_view s, std::size_t& opIndex, std::size_t& pos) {
    // The first position of each operator, or npos when that operator has not been seen.
    std::size_t first[kOperatorCount];
    std::fill(std::begin(first), std::end(first), std::string_view::npos);
    // Used below so that a minus at the first non-blank character is read as a sign.
    std::size_t firstNonBlank = 0;
    while (firstNonBlank < s.size() && IsBlank(s[firstNonBlank])) ++firstNonBlank;
    bool unmatched = false;
    std::size_t i = 0;
    while (i < s.size()) {
        // A balanced group is jumped over, so no operator inside parentheses ever splits the outer
        // text.
        if (s[i] == '(') {
            const std::size_t end = SkipParens(s, i);
            if (end == std::string_view::npos) {
                unmatched = true;
                break;
            }
            i = end;
        }
        // After a group, the same iteration goes on to check for a quote or an operator at the new
        // position.
        if (i < s.size() && s[i] == '\'') {
            i = SkipQuoted(s, i);
            // An unterminated quote ends the scan; operators found before it still count.
            if (i == std::string_view::npos) break;
        }
        if (i >= s.size()) break;
        // Every operator starts with one of a few characters.
        const char c = s[i];
        // Each operator text in kOperators begins with one of these characters, so any other
        // character cannot start a match.
        if (c != ' ' && c != '<' && c != '>' && c != '=' && c != '*' && c != '/' && c != '+' && c != '-') {
            ++i;
            continue;
        }
        for (std::size_t k = 0; k < kOperatorCount; ++k) {
            if (first[k] != std::string_view::npos) continue;
            const std::string_view op = kOperators[k].Text;
            // The match is case-sensitive, so, for example, " IN " does not match " in ".
            if (op[0] != c || s.compare(i, op.size(), op) != 0) continue;
            // A minus with nothing before it belongs to a number.
            if (kOperators[k].Kind == TKind::Subtract && firstNonBlank >= i) continue;
            // Only the leftmost occurrence is kept, so the text splits at the first appearance of
            // the chosen operator.
            first[k] = i;
        }
        ++i;
    }
    if (unmatched) {
        // Past an unmatched "(" only " in " can still be used; any other text with unbalanced
        // parentheses raises.
        if (first[0] == std::string_view::npos) throw Exception("Несоответствие скобок");
        opIndex = 0;
        pos = first[0];
        return true;
    }
    // The lowest table index found wins, which is the loosest-binding operator.
    for (std::size_t k = 0; k < kOperatorCount; ++k)
        if (first[k] != std::string_view::npos) {
            opIndex = k;
            pos = first[k];
            return true;
        }
    return false;
}

// A number written the locale-independent way: optional sign, digits with an optional "."
// fraction, optional exponent.
bool ParsePlainNumber(const std::string& t, double& out) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    // The whole text must be used up; trailing characters make it no number.
    if (i != t.size()) return false;
    // The leading "+" is stepped over because from_chars takes no plus sign; "+2.5" parses from
    // "2.5".
    const char* begin = t.data() + (t[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(begin, t.data() + t.size(), out);
    // Out of range is still a number: the nearest infinity or zero, as strtod gives.
    if (r.ec == std::errc::result_out_of_range) out = std::strtod(t.c_str(), nullptr);
    return r.ptr == t.data() + t.size();
}

// A date alone (no time of day) in the system's form.
bool ParseShortDate(const std::string& t, double& out) {
    // Text with a space or a colon holds a time of day, so it is not taken as a short date.
    if (t.find_first_of(" :") != std::string::npos) return false;
    return TryParseDateTime(t, out);
}

template <class T>
bool ParseInt(const std::string& t, T& out) {
    const char* begin = t.data();
    if (!t.empty() && t[0] == '+') ++begin;
    // Empty text and a second sign, as in "++5", are rejected; overflow fails through the error
    // code below.
    if (begin == t.data() + t.size() || *begin == '+') return false;
    const auto r = std::from_chars(begin, t.data() + t.size(), out);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// Largest magnitude up to which every whole number has an exact double.
constexpr std::int64_t kExactDoubleWhole = std::int64_t{1} << 53;

// A whole number written without fraction or exponent that a double would round: kept as a
// 64-bit integer, so that it compares exactly with the 64-bit values of the records.
bool ParseWideWhole(const std::string& t, std::int64_t& out) {
    // Only whole numbers beyond 2^53 in magnitude become 64-bit constants; for example,
    // "9007199254740993" becomes one, while "12" returns false here and becomes a double in
    // ParsePlainNumber.
    if (t.find_first_of(".eE") != std::string::npos || !ParseInt(t, out)) return false;
    return out > kExactDoubleWhole || out < -kExactDoubleWhole;
}

// The whole number a value stands for; false for a fraction, a number beyond 64 bits, NaN.
bool WholeOf(const Variant& v, std::int64_t& out) {
    switch (v.Type()) {
    // Other types, including any not listed here, go through the real conversion in the default
    // branch.
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_I8:
        out = v.RawInt();
        return true;
    case VT_BOOL:
        // True maps to -1, the all-bits-set boolean, so it matches -1 in an integer set.
        out = v.RawInt() ? -1 : 0;
        return true;
    default: {
        const double d = VarToReal(v);
        // The range is checked before the cast, because casting a double outside the 64-bit range
        // is undefined; NaN fails the check because every comparison with it is false.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || d != std::trunc(d)) return false;
        out = static_cast<std::int64_t>(d);
        return true;
    }
    }
}

template <class T>
void SortUnique(std::vector<T>& v) {
    // Sorted and without duplicates, as the binary searches in Member need.
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

// The handle of "&N" content, or false when the content has another form.
bool HandleOf(const std::string& content, std::int32_t& handle) {
    const std::string t = Trim(content);
    if (t.empty() || t[0] != '&') return false;
    // Content that starts with "&" but has no valid number still counts as a handle, with -1, so
    // ParseSet's list lookup fails for it.
    if (!ParseInt(Trim(std::string_view(t).substr(1)), handle)) handle = -1;
    return true;
}

bool Contains(const std::string& hay, std::string_view needle) { return hay.find(needle) != std::string::npos; }

// Like match of the upper-cased subject x against the upper-cased pattern p; "%" is the only
// wildcard, and a pattern without one means "ends with".
bool LikeMatch(std::string_view x, std::string_view p) {
    // Text before the first "%" must match the start of the subject. For example, with x "ABCDEF"
    // and p "AB%D%", the prefix matches, leaving "CDEF" and "D%"; the loop finds "D", leaving "EF"
    // and "", and the empty rest of p means a match.
    const std::size_t k = p.find('%');
    if (k != std::string_view::npos && k > 0) {
        if (x.size() < k || x.substr(0, k) != p.substr(0, k)) return false;
        x.remove_prefix(k);
        p.remove_prefix(k + 1);
    }
    // Each literal group between wildcards must occur, in order, after the previous one; the loop
    // stops when the subject runs out or no wildcard is left.
    while (p.find('%') != std::string_view::npos && !x.empty() && !p.empty()) {
        if (p[0] == '%') {
            p.remove_prefix(1);
            continue;
        }
        const std::size_t next = p.find('%');
        const std::string_view g = p.substr(0, next);
        const std::size_t at = x.find(g);
        if (at == std::string_view::npos) return false;
        x.remove_prefix(at + g.size());
        p.remove_prefix(next + 1);
    }
    if (p.empty()) return true;
    // The pattern left after the last wildcard must end the subject; a pattern without "%" such as
    // "ABC" therefore means "ends with ABC".
    return x.size() >= p.size() && x.substr(x.size() - p.size()) == p;
}

// Null reads as empty text.
std::string TextOf(const Variant& v) { return v.IsNull() ? std::string() : v.ToAnsi(); }

// The order of two values of the kinds a filter meets most (texts, reals, 32-bit integers)
// without the general conversion rules; false for any other pair.
bool QuickCompare(const Variant& a, const Variant& b, int& c) {
    const VarType ta = a.Type(), tb = b.Type();
    if (ta == VT_STRING && tb == VT_STRING) {
        // Raw texts compare byte by byte, so case matters here.
        const int r = a.RawAnsi().compare(b.RawAnsi());
        c = r < 0 ? -1 : (r > 0 ? 1 : 0);
        return true;
    }
    const bool ra = ta == VT_R8 || ta == VT_I4, rb = tb == VT_R8 || tb == VT_I4;
    if (!ra || !rb) return false;
    const double x = ta == VT_R8 ? a.RawDouble() : static_cast<double>(a.RawInt());
    const double y = tb == VT_R8 ? b.RawDouble() : static_cast<double>(b.RawInt());
    if (x != x || y != y) return false;  // NaN: the general rules decide
    c = x < y ? -1 : (x > y ? 1 : 0);
    return true;
}

int Compare(const Variant& a, const Variant& b) {
    int c;
    // Pairs the quick path cannot decide go to VarCompare.
    return QuickCompare(a, b, c) ? c : VarCompare(a, b);
}

const Variant& ZeroIfNull(const Variant& v) {
    // Null operands of "*", "+" and "-" count as this static zero.
    static const Variant zero = Variant::FromInt32(0);
    return v.IsNull() ? zero : v;
}

}  // namespace

TQelExpration::TQelExpration() = default;

TQelExpration::~TQelExpration() = default;

void TQelExpration::FreeSet() {
    setKind_ = TSetKind::None;
    setHasNull_ = false;
    setValues_.clear();
    // Memory is released as well, because the same node can be compiled again to a non-set
    // expression.
    setValues_.shrink_to_fit();
    setWholes_.clear();
    setWholes_.shrink_to_fit();
}

std::int32_t TQelExpration::RegisterIntegerList(std::vector<std::int32_t> values) {
    // The registry is created on first use; only child nodes built or refreshed by Child after
    // that share it.
    if (!lists_) lists_ = std::make_shared<TQelExprLists>();
    const std::int32_t handle = ++lists_->LastHandle;
    // Handles grow from LastHandle, so each call gets a new one.
    lists_->Integers[handle] = std::move(values);
    return handle;
}

std::int32_t TQelExpration::RegisterDateList(std::vector<std::optional<double>> values) {
    if (!lists_) lists_ = std::make_shared<TQelExprLists>();
    const std::int32_t handle = ++lists_->LastHandle;
    lists_->Dates[handle] = std::move(values);
    return handle;
}

void TQelExpration::ReleaseList(std::int32_t handle) {
    if (!lists_) return;
    // A compiled set copied its values during ParseSet, so releasing a list does not change it.
    lists_->Integers.erase(handle);
    lists_->Dates.erase(handle);
}

void TQelExpration::SetCode(const std::string& text) {
    // While compiling, compiled_ stays false and code_ empty, so after a failed compile Evaluate
    // raises instead of using the earlier tree.
    compiled_ = false;
    code_.clear();
    {
        // Nothing half-built may be evaluated.
        ScopeFail cleared([this] {
            kind_ = TKind::None;
            left_.reset();
            right_.reset();
        });
        Compile(Trim(text), 0);
    }
    code_ = Trim(text);
    compiled_ = true;
}

TQelExpration& TQelExpration::Child(std::unique_ptr<TQelExpration>& slot) {
    // An existing child node is reused, but it always takes the parent's dataset, callback and
    // list registry again.
    if (!slot) slot = std::make_unique<TQelExpration>();
    slot->dataSet_ = dataSet_;
    slot->OnGetFieldValue = OnGetFieldValue;
    slot->lists_ = lists_;
    return *slot;
}

void TQelExpration::Compile(std::string t, int depth) {
    // Every leaf and set field of the node is reset first, because the node may be reused from an
    // earlier compile.
    FreeSet();
    kind_ = TKind::None;
    constant_ = Variant();
    field_ = nullptr;
    fieldOld_ = false;
    for (;;) {
        // depth rises for each child and for each layer of parentheses; more than kMaxDepth
        // raises.
        if (depth > kMaxDepth)
            throw Exception("Выражение слишком сложное: вложенность больше " + std::to_string(kMaxDepth));
        text_ = t;
        if (t.empty()) {
            left_.reset();
            right_.reset();
            return;
        }
        // A set literal: a letter, "[", elements, "]".
        if (t.size() > 2 && t[1] == '[' && t.back() == ']') {
            left_.reset();
            right_.reset();
            ParseSet(t);
            return;
        }
        // The leading space lets an operator that starts with a space match at the very start; for
        // example, "NOT x" becomes " NOT x" and splits with an empty left side.
        const std::string s = " " + t;
        std::size_t opIndex = 0, pos = 0;
        if (FindOperator(s, opIndex, pos)) {
            const TOperator& op = kOperators[opIndex];
            std::string leftText = Trim(std::string_view(s).substr(0, pos));
            std::string rightText = Trim(std::string_view(s).substr(pos + op.Text.size()));
            // An empty left side leaves no left child; operators that read it raise through
            // EvalChild at evaluation time.
            if (leftText.empty()) {
                left_.reset();
            } else {
                Child(left_).Compile(std::move(leftText), depth + 1);
            }
            Child(right_).Compile(std::move(rightText), depth + 1);
            kind_ = op.Kind;
            text_ = s;
            return;
        }
        left_.reset();
        right_.reset();
        double number = 0;
        std::int64_t whole = 0;
        // Constants are tried in this order: booleans, quoted text, bracketed text, wide whole
        // numbers, plain numbers, short dates; any other text becomes a field reference.
        if (t == "True" || t == "False") {
            constant_ = Variant::FromBool(t == "True");
        } else if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'') {
            // Only the outer quotes are removed; doubled quotes inside stay doubled.
            constant_ = Variant::FromAnsi(t.substr(1, t.size() - 2));
        } else if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            constant_ = Variant::FromAnsi(t.substr(1, t.size() - 2));
        } else if (ParseWideWhole(t, whole)) {
            constant_ = Variant::FromInt64(whole);
        } else if (ParsePlainNumber(t, number)) {
            constant_ = Variant::FromDouble(number);
        } else if (ParseShortDate(t, number)) {
            constant_ = Variant::FromDate(number);
        } else if (t.front() == '(') {
            // The same node again, from the text inside the parentheses.
            t = Trim(std::string_view(t).substr(1, t.size() >= 2 ? t.size() - 2 : 0));
            ++depth;
            continue;
        } else {
            if (!dataSet_) ExprError(t);
            // The "OLD_" prefix selects the old version of the field named by the rest of the
            // text.
            const bool old = t.compare(0, 4, "OLD_") == 0;
            const void* field = dataSet_->ExprFindField(old ? std::string_view(t).substr(4) : std::string_view(t));
            if (!field) ExprError(t);
            field_ = field;
            fieldOld_ = old;
            kind_ = TKind::Field;
            return;
        }
        kind_ = TKind::Constant;
        return;
    }
}

void TQelExpration::ParseSet(const std::string& t) {
    // The letter picks the set kind and the content is the text between the brackets; a string set
    // keeps its text unparsed, because In searches the set node's text directly.
    const char letter = t[0];
    const std::string content = t.substr(2, t.size() - 3);
    switch (letter) {
    case 'i': setKind_ = TSetKind::Integer; break;
    case 'n': setKind_ = TSetKind::Float; break;
    case 'd': setKind_ = TSetKind::Date; break;
    case 's': setKind_ = TSetKind::String; return;
    default: ExprError(t);
    }
    std::int32_t handle = 0;
    // Float sets never refer to registered lists.
    if (setKind_ != TSetKind::Float && HandleOf(content, handle)) {
        if (!lists_) ExprError(t);
        if (setKind_ == TSetKind::Integer) {
            const auto it = lists_->Integers.find(handle);
            if (it == lists_->Integers.end()) ExprError(t);
            // The integer list is copied, so the set no longer depends on the registry.
            setWholes_.assign(it->second.begin(), it->second.end());
            SortUnique(setWholes_);
            return;
        } else {
            const auto it = lists_->Dates.find(handle);
            if (it == lists_->Dates.end()) ExprError(t);
            for (const auto& d : it->second) {
                // An empty entry in a date list makes null a member.
                if (d) setValues_.push_back(*d);
                else setHasNull_ = true;
            }
        }
        SortUnique(setValues_);
        return;
    }
    // Elements end with ";"; what follows the last ";" is ignored.
    std::size_t start = 0;
    // For example, "i[1; 2;;3]" gives 1, 2 and an empty element that makes null a member, while
    // "3" has no closing ";" and is dropped.
    for (std::size_t semi = content.find(';'); semi != std::string::npos; semi = content.find(';', start)) {
        const std::string element = Trim(std::string_view(content).substr(start, semi - start));
        start = semi + 1;
        if (element.empty()) {
            setHasNull_ = true;
            continue;
        }
        double value = 0;
        switch (setKind_) {
        case TSetKind::Integer: {
            std::int64_t i = 0;
            // Integer elements are read exactly as 64-bit whole numbers, with no fraction and no
            // exponent.
            if (!ParseInt(element, i)) throw Exception("Ошибка в выражени");
            setWholes_.push_back(i);
            continue;
        }
        case TSetKind::Float:
            if (!TryParseNumber(element, value)) throw Exception("Ошибка в выражени.\r" + element);
            break;
        default:
            if (!TryParseDateTime(element, value)) throw Exception(kExprError);
            break;
        }
        setValues_.push_back(value);
    }
    SortUnique(setValues_);
    SortUnique(setWholes_);
}

void TQelExpration::DefaultGetFieldValue(const void* field, const std::string& version, Variant& value) {
    if (!dataSet_) throw Exception(std::string(kExprError) + "\r" + text_);
    // Any version other than "new" reads the old value.
    dataSet_->ExprGetFieldValue(field, version != kNew, value);
}

Variant TQelExpration::GetValue() {
    Variant scratch;
    const Variant& r = Evaluate(scratch);
    // A result left in scratch is moved out; a reference to the node's own storage is copied.
    return &r == &scratch ? std::move(scratch) : r;
}

const Variant& TQelExpration::Evaluate(Variant& scratch) {
    if (!compiled_) throw Exception("Не определена операция\r\"" + text_ + "\"");
    return Eval(scratch);
}

const Variant& TQelExpration::EvalChild(TQelExpration* child, Variant& scratch) {
    // A missing operand raises at evaluation time; for example, "= 5" compiles with no left node
    // and fails here.
    if (!child) throw Exception("Не определена операция\r\"\"");
    return child->Eval(scratch);
}

bool TQelExpration::Member(const Variant& value) {
    // Null is a member only when the set had an empty element or a null date.
    if (value.IsNull()) return setHasNull_;
    if (setKind_ == TSetKind::Integer) {
        // Whole numbers exactly: 64-bit values beyond a double's precision are told apart.
        std::int64_t w = 0;
        return WholeOf(value, w) && std::binary_search(setWholes_.begin(), setWholes_.end(), w);
    }
    // In a date set an empty value counts as 0.0; membership needs exact equality of the doubles.
    const double x = setKind_ == TSetKind::Date ? (value.IsEmpty() ? 0.0 : value.ToDate()) : VarToReal(value);
    return std::binary_search(setValues_.begin(), setValues_.end(), x);
}

// The returned reference points into this node or into out, and stays valid only until the node is
// evaluated again.
const Variant& TQelExpration::Eval(Variant& out) {
    switch (kind_) {
    case TKind::None: throw Exception("Не определена операция\r\"" + text_ + "\"");
    case TKind::Constant: return constant_;
    case TKind::Field:
        // The callback receives the version as the text "old" or "new"; without a callback the
        // dataset is asked directly.
        if (OnGetFieldValue) OnGetFieldValue(field_, fieldOld_ ? kOld : kNew, out);
        else if (dataSet_) dataSet_->ExprGetFieldValue(field_, fieldOld_, out);
        else ExprError(text_);
        return out;
    case TKind::Not: VarNot(EvalChild(right_.get(), rightValue_), out); return out;
    case TKind::Or:
    case TKind::And: {
        const Variant& a = EvalChild(left_.get(), leftValue_);
        const Variant& b = EvalChild(right_.get(), rightValue_);
        // When both operands are booleans, the result is computed directly, without the general
        // variant operators.
        if (a.Type() == VT_BOOL && b.Type() == VT_BOOL) {
            const bool x = a.RawInt() != 0, y = b.RawInt() != 0;
            out = Variant::FromBool(kind_ == TKind::Or ? x || y : x && y);
        } else if (kind_ == TKind::Or) {
            VarOr(a, b, out);
        } else {
            VarAnd(a, b, out);
        }
        return out;
    }
    case TKind::Equal:
    case TKind::NotEqual:
    case TKind::Greater:
    case TKind::Less:
    case TKind::GreaterEqual:
    case TKind::LessEqual: {
        const Variant& a = EvalChild(left_.get(), leftValue_);
        const Variant& b = EvalChild(right_.get(), rightValue_);
        // Null sorts below every other value and equals only null; for example, null >= 5 is false
        // and 5 > null is true.
        const bool an = a.IsNull(), bn = b.IsNull();
        bool r = false;
        switch (kind_) {
        case TKind::Equal: r = an || bn ? an == bn : Compare(a, b) == 0; break;
        case TKind::NotEqual: r = an || bn ? an != bn : Compare(a, b) != 0; break;
        case TKind::Greater: r = an || bn ? !an && bn : Compare(a, b) > 0; break;
        case TKind::Less: r = an || bn ? an && !bn : Compare(a, b) < 0; break;
        case TKind::GreaterEqual: r = an || bn ? bn : Compare(a, b) >= 0; break;
        default: r = an || bn ? an : Compare(a, b) <= 0; break;
        }
        out = Variant::FromBool(r);
        return out;
    }
    case TKind::Like: {
        const Variant& a = EvalChild(left_.get(), leftValue_);
        // A null subject never matches.
        if (a.IsNull()) {
            out = Variant::FromBool(false);
            return out;
        }
        const std::string subject = Utf8Upper(a.ToAnsi());
        // Both texts are upper-cased, so the match ignores case; a null pattern becomes empty text
        // and matches any non-null subject.
        const std::string pattern = Utf8Upper(TextOf(EvalChild(right_.get(), rightValue_)));
        out = Variant::FromBool(LikeMatch(subject, pattern));
        return out;
    }
    case TKind::Multiply:
    case TKind::Add:
    case TKind::Subtract: {
        const Variant& a = ZeroIfNull(EvalChild(left_.get(), leftValue_));
        const Variant& b = ZeroIfNull(EvalChild(right_.get(), rightValue_));
        if (kind_ == TKind::Multiply) VarMul(a, b, out);
        else if (kind_ == TKind::Add) VarAdd(a, b, out);
        else VarSub(a, b, out);
        return out;
    }
    case TKind::Divide: {
        // The divisor is evaluated first; a zero or null divisor gives Null without evaluating the
        // left side, and any other quotient is a double.
        const Variant& b = EvalChild(right_.get(), rightValue_);
        const double divisor = b.IsNull() ? 0.0 : VarToReal(b);
        if (divisor == 0) {
            out = Variant::Null();
            return out;
        }
        const Variant& a = EvalChild(left_.get(), leftValue_);
        out = Variant::FromDouble((a.IsNull() ? 0.0 : VarToReal(a)) / divisor);
        return out;
    }
    // The " is null" text ends the expression, so the operand is the left child; the right child
    // compiles from empty text and is never evaluated.
    case TKind::IsNull: out = Variant::FromBool(EvalChild(left_.get(), leftValue_).IsNull()); return out;
    case TKind::Concat: {
        // Null parts join as empty text.
        std::string s = TextOf(EvalChild(left_.get(), leftValue_));
        s += TextOf(EvalChild(right_.get(), rightValue_));
        out = Variant::FromAnsi(std::move(s));
        return out;
    }
    case TKind::In: {
        TQelExpration* set = right_.get();
        if (!set) throw Exception("Не определена операция\r\"\"");
        if (set->setKind_ == TSetKind::None) {
            // Without a set literal, the right side evaluates to a text such as " 1; 2;", and the
            // value matches when " v;" occurs in it; for example, "2" searches for " 2;" and
            // matches.
            const std::string s = TextOf(set->Eval(rightValue_));
            const std::string v = TextOf(EvalChild(left_.get(), leftValue_));
            out = Variant::FromBool(Contains(s, " " + v + ";"));
            return out;
        }
        const Variant& a = EvalChild(left_.get(), leftValue_);
        if (set->setKind_ == TSetKind::String) {
            // The value is quoted with inner quotes doubled, as in the literal, and searched for
            // in the set node's text with a space before it; for example, s[ 'a'; 'b';] matches
            // both "a" and "b".
            std::string quoted = " '";
            for (char c : TextOf(a)) {
                quoted += c;
                if (c == '\'') quoted += '\'';
            }
            quoted += "';";
            out = Variant::FromBool(Contains(set->text_, quoted));
            return out;
        }
        // Integer, float and date sets are tested with Member's binary search.
        out = Variant::FromBool(set->Member(a));
        return out;
    }
    }
    // Reached only for a kind value not handled above.
    throw Exception("Не определена операция\r\"" + text_ + "\"");
}

}  // namespace kubrix
