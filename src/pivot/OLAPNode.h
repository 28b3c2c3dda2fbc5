#pragma once
// A node of an axis tree (one value on the path of its ancestors' values) and the sums a
// vertical node holds per horizontal node.

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kubrix {

class TOLAPValueEntry;

//! One sum in eight bytes: an exact 64-bit whole number for a data field of whole numbers, a
//! double for any other; the data field says which (zero is the same bits either way).
class TOLAPSum {
public:
    double Real() const { return std::bit_cast<double>(bits_); }
    std::int64_t Whole() const { return std::bit_cast<std::int64_t>(bits_); }
    void SetReal(double v) { bits_ = std::bit_cast<std::uint64_t>(v); }
    void SetWhole(std::int64_t v) { bits_ = std::bit_cast<std::uint64_t>(v); }
    void AddReal(double v) { SetReal(Real() + v); }
    //! The raw bits, for the partials kept as order-preserving keys (minimum, maximum).
    std::uint64_t Bits() const { return bits_; }
    void SetBits(std::uint64_t v) { bits_ = v; }
    //! False, the sum unchanged, when the result would leave 64 bits.
    bool AddWhole(std::int64_t v) {
        std::int64_t r;
        if (__builtin_add_overflow(Whole(), v, &r)) return false;
        SetWhole(r);
        return true;
    }

private:
    std::uint64_t bits_ = 0;
};

//! A cell's value read out with its kind: exact (Whole / Den: whole sums, counts, amounts and
//! averages kept exactly), a double, or a value of the field's own (a minimum or maximum of
//! text or dates: Whole is its rank in the field's order, Text what it shows).
struct TOLAPSumValue {
    bool IsWhole = false;
    std::int64_t Whole = 0;
    //! Denominator of an exact value (positive).
    std::int64_t Den = 1;
    double Real = 0;
    bool IsText = false;
    std::string Text;
    double ToDouble() const {
        if (!IsWhole) return Real;
        return Den == 1 ? static_cast<double>(Whole) : static_cast<double>(static_cast<long double>(Whole) / Den);
    }
};

//! -1, 0 or 1: two exact values exactly, otherwise as doubles.
int CompareSums(const TOLAPSumValue& a, const TOLAPSumValue& b);

//! Sums of one vertical node: one entry per horizontal node that shares counted records
//! with it, sorted by Key (the horizontal node's OwnRow, -1 for the horizontal root).
class TOLAPSums {
public:
    explicit TOLAPSums(int fieldCount) : FieldCount(fieldCount) {}

    //! Sums per entry (the number of data fields).
    int FieldCount = 0;
    //! Entry keys, ascending.
    std::vector<std::int32_t> Keys;
    //! FieldCount sums per entry, entry after entry.
    std::vector<TOLAPSum> Values;

    int Count() const { return static_cast<int>(Keys.size()); }
    //! The sums of the entry with key, nullptr when there is none.
    const TOLAPSum* Find(std::int32_t key) const;
};

//! A node of an axis tree. Inner nodes hold child nodes, leaves the indices of their records.
class TOLAPNode {
public:
    //! Level of the root.
    static constexpr std::uint8_t kRootLevel = 255;

    //! 0 for values of the outermost field, 1 for the next, ...; 255 for the root.
    std::uint8_t Level = kRootLevel;
    //! The leaf level of its tree (the root of a tree without fields is a leaf).
    bool Leaf = false;
    //! Passes the value filter and has included records below.
    bool Visible = true;
    //! Some included record lies below (as of the last visibility pass).
    bool HasIncluded = true;
    //! The value (an entry of the level's field), nullptr for the root.
    TOLAPValueEntry* Entry = nullptr;
    //! Inner nodes: child nodes in the order of the next level's comparison.
    std::vector<TOLAPNode*> Children;
    //! Leaves: indices of the records with this value path, in record order.
    std::vector<std::int32_t> Records;
    TOLAPNode* Parent = nullptr;
    //! Row of the first node of its subtree.
    std::int32_t FirstRow = 0;
    //! Row that stands for the node when it is collapsed: its first visible leaf's.
    std::int32_t FirstVisibleRow = 0;
    //! Row of the last node of its subtree below itself; a leaf's own row.
    std::int32_t LastRow = 0;
    //! Its own row, -1 for the root.
    std::int32_t OwnRow = -1;
    //! Sums (vertical axis only), nullptr until computed.
    std::unique_ptr<TOLAPSums> Sums;

    bool IsRoot() const { return Parent == nullptr; }
};

}  // namespace kubrix
