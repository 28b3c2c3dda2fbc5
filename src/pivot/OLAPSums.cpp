// Cell aggregation: every counted record is added into every pair of its vertical path
// (leaf up to the root) and its horizontal path; the sums live on the vertical nodes. Data
// fields of whole numbers are summed as exact 64-bit integers (a double would round sums and
// values past 2^53), the others as doubles.
//
// Each data field keeps partials that combine, so that every group is made from its records:
// a sum; a count; an average as a sum and a count; a minimum or maximum as an order-preserving
// key (the largest key wins) with a count; a distinct count as the last value seen and a count,
// gathered in a pass of its own over the records in the order of their values.

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <numeric>
#include <thread>

#include "pivot/PivotContext.h"
#include "pivot/OLAPVisibleFields.h"
#include "support/Bcd.h"
#include "support/CursorStack.h"
#include "support/FormatSettings.h"

namespace kubrix {

int CompareSums(const TOLAPSumValue& a, const TOLAPSumValue& b) {
    if (a.IsWhole && b.IsWhole) {
        const __int128 x = static_cast<__int128>(a.Whole) * b.Den, y = static_cast<__int128>(b.Whole) * a.Den;
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    // NaN after every number, so that an ordering by sums stays a strict order.
    const double x = a.ToDouble(), y = b.ToDouble();
    const bool nx = x != x, ny = y != y;
    if (nx || ny) return nx == ny ? 0 : (nx ? 1 : -1);
    return x < y ? -1 : (y < x ? 1 : 0);
}

const TOLAPSum* TOLAPSums::Find(std::int32_t key) const {
    auto it = std::lower_bound(Keys.begin(), Keys.end(), key);
    if (it == Keys.end() || *it != key) return nullptr;
    return Values.data() + (it - Keys.begin()) * FieldCount;
}

void TQelOLAPVisibleFields::ReleaseSums(TOLAPNode* node) {
    for (TOLAPNode* child : node->Children) ReleaseSums(child);
    node->Sums.reset();
}

void TQelOLAPVisibleFields::ClearData() {
    TraceScope trace(this, "TQelOLAPVisibleFields.ClearData");
    sumsX_ = sumsY_ = nullptr;
    sumsCounted_.clear();
    TQelOLAPVisibleFields& x = model_.VerticalAxis();
    if (x.Root) x.ReleaseSums(x.Root.get());
}

namespace {

// How a slot of partials combines.
enum TSlotOp : std::uint8_t {
    opAddReal = 0,   // a double sum
    opAddWhole = 1,  // an exact 64-bit sum (a count too)
    opMax = 2,       // the larger unsigned key (0: none yet)
    opDistinct = 3,  // the value last seen (its code + 1, 0 none) and, in the next slot, the count of changes
    opNone = 4,      // filled by another pass
};

// Adds a record's partials into a row of partials, slot by slot by their ops. A whole sum that
// would leave 64 bits stays as it was and its slot is marked in overflow.
struct TSumAdder {
    const std::uint8_t* ops;
    std::size_t nd;
    std::uint8_t* overflow;
    void operator()(TOLAPSum* dst, const TOLAPSum* src) const {
        for (std::size_t j = 0; j < nd; ++j) {
            switch (ops[j]) {
            case opAddReal:
                dst[j].AddReal(src[j].Real());
                break;
            case opAddWhole:
                if (!dst[j].AddWhole(src[j].Whole())) overflow[j] = 1;
                break;
            case opMax:
                if (src[j].Bits() > dst[j].Bits()) dst[j].SetBits(src[j].Bits());
                break;
            case opDistinct:
                if (src[j].Bits() != 0 && src[j].Bits() != dst[j].Bits()) {
                    dst[j].SetBits(src[j].Bits());
                    dst[j + 1].SetWhole(dst[j + 1].Whole() + 1);
                }
                ++j;
                break;
            default:
                break;
            }
        }
    }
};

// Order-preserving unsigned keys: a larger value has a larger key, and no value's key is 0.
std::uint64_t KeyOfWhole(std::int64_t v) { return (static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63)) | 0; }
std::int64_t WholeOfKey(std::uint64_t k) { return static_cast<std::int64_t>(k ^ (std::uint64_t{1} << 63)); }
std::uint64_t KeyOfReal(double v) {
    const auto b = std::bit_cast<std::uint64_t>(v);
    return (b >> 63) ? ~b : b | (std::uint64_t{1} << 63);
}
double RealOfKey(std::uint64_t k) { return std::bit_cast<double>((k >> 63) ? k & ~(std::uint64_t{1} << 63) : ~k); }

// A value read as a number: integers and floats straight from the slot, anything else as its
// variant converts (a true flag counts -1, a text must hold a number).
double NumberOf(const TQelOLAPField& field, const void* buffer, Variant& v) {
    if (field.IsMemo()) {
        field.Value(buffer, v);
    } else {
        const auto* slot = static_cast<const std::uint8_t*>(buffer);
        if (field.Codec.ReadsAsNumber()) return field.Codec.AsDouble(slot);
        v = field.SlotValue(slot);
    }
    return v.IsEmptyOrNull() ? 0.0 : v.ToDouble();
}

// The sums of every vertical node (x) in tables of all its horizontal keys, for few cells.
void DenseSums(TQelOLAPVisibleFields& x, const std::vector<std::int32_t>& chainStart, const std::vector<std::int32_t>& chain,
               const std::vector<TOLAPSum>& values, const std::vector<std::int32_t>& yLeaf,
               const std::vector<std::int32_t>& xLeaf, const std::vector<std::uint8_t>& ops,
               std::vector<std::uint8_t>& overflow, std::vector<std::uint8_t>& otherOverflow) {
    // Few cells. The leaves of the vertical axis read their own records (in record order)
    // into a row of sums per horizontal node; the inner nodes and the root, which share
    // records, take every record in record order into a table of their rows. The two run
    // side by side: they write to different nodes (and each marks its own overflows).
    TOLAPNode* root = x.Root.get();
    const std::size_t nd = ops.size();
    const std::size_t m = yLeaf.size();
    const std::size_t slots = chainStart.size() - 1;
    const std::size_t xSlots = static_cast<std::size_t>(x.RowCount()) + 1;
    const int fieldCount = static_cast<int>(nd);
    const bool leaves = !root->Leaf;
    // Keeps a row of sums (slots entries, flags in used) as a node's sums and clears it.
    auto keep = [&](TOLAPNode* a, TOLAPSum* row, std::uint8_t* used) {
        std::size_t entries = 0;
        for (std::size_t c = 0; c < slots; ++c) entries += used[c];
        if (entries == 0) return;
        auto s = std::make_unique<TOLAPSums>(fieldCount);
        s->Keys.reserve(entries);
        s->Values.reserve(entries * nd);
        for (std::size_t c = 0; c < slots; ++c) {
            if (!used[c]) continue;
            s->Keys.push_back(static_cast<std::int32_t>(c) - 1);
            s->Values.insert(s->Values.end(), row + c * nd, row + c * nd + nd);
            used[c] = 0;
            std::fill_n(row + c * nd, nd, TOLAPSum());
        }
        a->Sums = std::move(s);
    };
    auto leafSums = [&] {
        // A table row per leaf, filled in one pass over the records in record order (each
        // cell still adds its records in that order).
        const TSumAdder addTo{ops.data(), nd, otherOverflow.data()};
        std::vector<std::int32_t> leafOf(xSlots, -1);
        std::vector<TOLAPNode*> leafNodes;
        for (std::size_t r = 1; r < xSlots; ++r) {
            if (!x.Rows[r - 1]->Leaf) continue;
            leafOf[r] = static_cast<std::int32_t>(leafNodes.size());
            leafNodes.push_back(x.Rows[r - 1]);
        }
        std::vector<TOLAPSum> table(leafNodes.size() * slots * nd);
        std::vector<std::uint8_t> used(leafNodes.size() * slots, 0);
        for (std::size_t i = 0; i < m; ++i) {
            const std::int32_t t = leafOf[static_cast<std::size_t>(xLeaf[i])];
            if (t < 0) continue;
            const TOLAPSum* rv = values.data() + i * nd;
            const std::size_t yl = static_cast<std::size_t>(yLeaf[i]);
            const std::size_t base = static_cast<std::size_t>(t) * slots;
            for (std::int32_t d = chainStart[yl]; d < chainStart[yl + 1]; ++d) {
                const std::size_t cell = base + static_cast<std::size_t>(chain[static_cast<std::size_t>(d)]);
                used[cell] = 1;
                addTo(table.data() + cell * nd, rv);
            }
        }
        for (std::size_t t = 0; t < leafNodes.size(); ++t)
            keep(leafNodes[t], table.data() + t * slots * nd, used.data() + t * slots);
    };
    auto innerSums = [&] {
        // Rows of the table: the root first, then the inner nodes; each vertical leaf
        // key + 1 lists the table rows of its ancestors (and the root's own when it is the leaf).
        const TSumAdder addTo{ops.data(), nd, overflow.data()};
        std::vector<std::int32_t> rowOf(xSlots, -1);
        std::vector<TOLAPNode*> inner{root};
        rowOf[0] = 0;
        for (std::size_t r = 1; r < xSlots; ++r) {
            if (x.Rows[r - 1]->Leaf) continue;
            rowOf[r] = static_cast<std::int32_t>(inner.size());
            inner.push_back(x.Rows[r - 1]);
        }
        std::vector<std::int32_t> xStart(xSlots + 1, 0), xChain;
        for (std::size_t r = 0; r < xSlots; ++r) {
            xStart[r] = static_cast<std::int32_t>(xChain.size());
            for (const TOLAPNode* a = r == 0 ? root : x.Rows[r - 1]; a; a = a->Parent) {
                const std::int32_t t = rowOf[static_cast<std::size_t>(a->OwnRow + 1)];
                if (t >= 0) xChain.push_back(t);
            }
        }
        xStart[xSlots] = static_cast<std::int32_t>(xChain.size());
        std::vector<TOLAPSum> table(inner.size() * slots * nd);
        std::vector<std::uint8_t> used(inner.size() * slots, 0);
        for (std::size_t i = 0; i < m; ++i) {
            const TOLAPSum* rv = values.data() + i * nd;
            const std::size_t xl = static_cast<std::size_t>(xLeaf[i]), yl = static_cast<std::size_t>(yLeaf[i]);
            for (std::int32_t c = xStart[xl]; c < xStart[xl + 1]; ++c) {
                const std::size_t base = static_cast<std::size_t>(xChain[static_cast<std::size_t>(c)]) * slots;
                for (std::int32_t d = chainStart[yl]; d < chainStart[yl + 1]; ++d) {
                    const std::size_t cell = base + static_cast<std::size_t>(chain[static_cast<std::size_t>(d)]);
                    used[cell] = 1;
                    addTo(table.data() + cell * nd, rv);
                }
            }
        }
        for (std::size_t t = 0; t < inner.size(); ++t) keep(inner[t], table.data() + t * slots * nd, used.data() + t * slots);
    };
    if (leaves && m >= PivotTuning().ParallelRecords) {
        std::exception_ptr failed;
        {
            // Joined when the scope ends, also when this thread's half fails.
            std::jthread other([&] {
                try {
                    leafSums();
                } catch (...) {
                    failed = std::current_exception();
                }
            });
            innerSums();
        }
        if (failed) std::rethrow_exception(failed);
    } else {
        if (leaves) leafSums();
        innerSums();
    }
}

// The sums of every vertical node (x), gathered node by node, for many cells.
void SparseSums(TQelOLAPVisibleFields& x, const std::vector<std::int32_t>& chainStart, const std::vector<std::int32_t>& chain,
                const std::vector<TOLAPSum>& values, const std::vector<std::int32_t>& yLeaf,
                std::vector<std::int32_t> xLeaf, const TSumAdder& addTo) {
    TOLAPNode* root = x.Root.get();
    const std::size_t nd = addTo.nd;
    const std::size_t m = yLeaf.size();
    const std::size_t slots = chainStart.size() - 1;
    const std::size_t xSlots = static_cast<std::size_t>(x.RowCount()) + 1;
    const int fieldCount = static_cast<int>(nd);

    // Vertical node by vertical node, with a dense slot per horizontal key, so that the sums
    // of a node with many horizontal entries are gathered without sorted inserts and sorted once.
    std::vector<std::int32_t> slot(slots, -1);
    std::vector<std::int32_t> keys;
    std::vector<TOLAPSum> sums;
    std::vector<std::int32_t> order;

    auto add = [&](std::int32_t yl, const TOLAPSum* rv) {
        const std::int32_t end = chainStart[static_cast<std::size_t>(yl) + 1];
        for (std::int32_t c = chainStart[static_cast<std::size_t>(yl)]; c < end; ++c) {
            const std::size_t s = static_cast<std::size_t>(chain[static_cast<std::size_t>(c)]);
            std::int32_t e = slot[s];
            if (e < 0) {
                e = static_cast<std::int32_t>(keys.size());
                slot[s] = e;
                keys.push_back(static_cast<std::int32_t>(s) - 1);
                sums.resize(sums.size() + nd);
            }
            addTo(sums.data() + static_cast<std::size_t>(e) * nd, rv);
        }
    };
    auto finish = [&](TOLAPNode* a) {
        if (keys.empty()) return;
        order.resize(keys.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](std::int32_t p, std::int32_t q) { return keys[p] < keys[q]; });
        auto s = std::make_unique<TOLAPSums>(fieldCount);
        s->Keys.reserve(keys.size());
        s->Values.reserve(sums.size());
        for (std::int32_t e : order) {
            s->Keys.push_back(keys[static_cast<std::size_t>(e)]);
            const TOLAPSum* src = sums.data() + static_cast<std::size_t>(e) * nd;
            s->Values.insert(s->Values.end(), src, src + nd);
        }
        a->Sums = std::move(s);
        for (std::int32_t k : keys) slot[static_cast<std::size_t>(k + 1)] = -1;
        keys.clear();
        sums.clear();
    };

    // Many cells: level by level, the counted records are moved into one bucket per node of
    // the level (a stable counting sort), so that each node then reads its records one after
    // another. Every node adds its records in record order, whatever the order of the rows.
    if (!root->Leaf) {
        std::vector<std::int32_t> parentOf(xSlots, 0);
        for (std::size_t r = 1; r < xSlots; ++r) parentOf[r] = x.Rows[r - 1]->Parent->OwnRow + 1;
        std::vector<std::int32_t> start(xSlots + 1, 0), fill;
        std::vector<std::int32_t> bucketY(m);
        std::vector<TOLAPSum> bucketV(m * nd);
        std::vector<std::int32_t>& up = xLeaf;  // each record's node at the current level
        for (int level = x.LevelCount() - 1; level >= 0; --level) {
            if (level < x.LevelCount() - 1) {
                for (std::int32_t& u : up) u = parentOf[static_cast<std::size_t>(u)];
            }
            std::fill(start.begin(), start.end(), 0);
            for (std::int32_t u : up) ++start[static_cast<std::size_t>(u) + 1];
            for (std::size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
            fill.assign(start.begin(), start.end() - 1);
            for (std::size_t i = 0; i < m; ++i) {
                const std::size_t at = static_cast<std::size_t>(fill[static_cast<std::size_t>(up[i])]++);
                bucketY[at] = yLeaf[i];
                std::copy_n(values.data() + i * nd, nd, bucketV.data() + at * nd);
            }
            for (TOLAPNode* a : x.Rows) {
                if (a->Level != level) continue;
                const std::size_t own = static_cast<std::size_t>(a->OwnRow) + 1;
                for (std::int32_t k = start[own]; k < start[own + 1]; ++k) {
                    add(bucketY[static_cast<std::size_t>(k)], bucketV.data() + static_cast<std::size_t>(k) * nd);
                }
                finish(a);
            }
        }
    }
    for (std::size_t i = 0; i < m; ++i) add(yLeaf[i], values.data() + i * nd);
    finish(root);
}

}  // namespace

bool TQelOLAPVisibleFields::RecordCounted(std::int32_t record) const {
    const TQelOLAPVisibleFields& x = model_.VerticalAxis();
    const TQelOLAPVisibleFields& y = model_.HorizontalAxis();
    if (!model_.IncludedRecords() || !x.Root || !y.Root || record < 0) return false;
    const auto i = static_cast<std::size_t>(record);
    const auto& included = *model_.IncludedRecords();
    if (i >= included.size() || i >= x.RecordLeaves.size() || i >= y.RecordLeaves.size()) return false;
    return included[i] && x.RecordLeaves[i]->Visible && y.RecordLeaves[i]->Visible;
}

bool TQelOLAPVisibleFields::AllRecordsCounted() const {
    const int n = model_.RecordCount();
    for (std::int32_t r = 0; r < n; ++r) {
        if (!RecordCounted(r)) return false;
    }
    return true;
}

namespace {

// How a data field's values are read for its partials.
enum TReadKind : std::uint8_t {
    rdWhole,   // exact from a slot of whole numbers
    rdRaw,     // a double straight from a numeric slot
    rdNumber,  // through the value's variant (a text must hold a number)
    rdScaled,  // an amount's ten-thousandths, exact
};

// The value kinds of TDataLayout::Kind.
constexpr std::uint8_t kKindReal = 0, kKindWhole = 1, kKindScaled = 2, kKindRank = 3;

// One data field as the partials read it.
struct TDataReader {
    const TQelOLAPField* Field = nullptr;
    TDataAggregate Aggregate = TDataAggregate::Sum;
    std::uint8_t Read = rdNumber;
    bool Slot = false;  // the value lies in the record's data area (its flag byte tells null)
    std::size_t First = 0;
    // Codes of the records (distinct, and minimum or maximum of other types), the null's code
    // (-1: none) and, for a minimum or maximum, each code's key.
    const std::vector<std::int32_t>* Codes = nullptr;
    std::int32_t NullCode = -1;
    std::vector<std::uint64_t> KeyOfCode;
};

bool IsNullValue(const TDataReader& r, const TRecordSource& records, int record, const std::uint8_t* data, Variant& v) {
    if (r.Slot) return data[r.Field->Offset] == 0;
    r.Field->Value(r.Field->RecordValue(records, record), v);
    return v.IsEmptyOrNull();
}

// A decimal or an amount in ten-thousandths, exactly; a malformed decimal raises.
std::int64_t ScaledOf(const TQelOLAPField& f, const std::uint8_t* slot) {
    if (f.DataType == ftCurrency) {
        std::int64_t v = 0;
        std::memcpy(&v, slot + 1, sizeof v);
        return v;
    }
    Currency c;
    if (TryBcdToCurrency(slot + 1, c)) return c.Scaled;
    return f.Codec.Decode(slot).ToCurrency().Scaled;
}

// The position of the dictionary's null entry, -1 when it has none.
std::int32_t NullCodeOf(const TQelOLAPField& f) {
    for (std::size_t i = 0; i < f.Values.size(); ++i) {
        const TOLAPValueEntry& e = *f.Values[i];
        if (f.IsMemo() ? e.Text.empty() : (e.Value.empty() || e.Value[0] == 0)) return static_cast<std::int32_t>(i);
    }
    return -1;
}

// The nodes' sums of a vertical tree in one table (0 the root, r the node of row r - 1).
std::vector<std::unique_ptr<TOLAPSums>> TakeSums(TQelOLAPVisibleFields& x) {
    std::vector<std::unique_ptr<TOLAPSums>> out(static_cast<std::size_t>(x.RowCount()) + 1);
    out[0] = std::move(x.Root->Sums);
    for (std::size_t r = 1; r < out.size(); ++r) out[r] = std::move(x.Rows[r - 1]->Sums);
    return out;
}

}  // namespace

void TQelOLAPVisibleFields::UpdateCalcData() {
    TraceScope trace(this, "TQelOLAPVisibleFields.UpdateCalcData");
    // One-shot: set by an ordering that only renumbered rows (and moved the keys along).
    const bool keep = keepSums_;
    keepSums_ = false;
    const TRecordSource* records = model_.Records();
    if (!records || !model_.IncludedRecords()) return;
    TQelOLAPVisibleFields& x = model_.VerticalAxis();
    TQelOLAPVisibleFields& y = model_.HorizontalAxis();
    const int fieldCount = Count();

    // Only records both trees know are counted (records added after the trees were built
    // have no leaf yet).
    const auto& included = *model_.IncludedRecords();
    const std::size_t n = x.Root && y.Root ? std::min({static_cast<std::size_t>(records->RecordCount()), included.size(),
                                                       x.RecordLeaves.size(), y.RecordLeaves.size()})
                                           : 0;
    std::vector<std::uint8_t> counted(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        counted[i] = included[i] && x.RecordLeaves[i]->Visible && y.RecordLeaves[i]->Visible ? 1 : 0;
    }
    std::vector<TDataAggregate> aggregates;
    for (const auto& item : items_) aggregates.push_back(item->Settings.Aggregate);
    if (keep && !IndexNames.empty() && x.Root && y.Root && x.Root.get() == sumsX_ && y.Root.get() == sumsY_ &&
        fieldCount == sumsFields_ && aggregates == sumsAggregates_ && counted == sumsCounted_) {
        return;  // the same records in the same trees: the sums stand
    }
    sumsX_ = sumsY_ = nullptr;
    sumsCounted_.clear();

    if (!IndexNames.empty()) {
        ClearData();
    } else {
        for (const auto& item : items_) IndexNames.push_back(item->FieldName);
    }
    if (!x.Root || !y.Root) return;
    if (fieldCount == 0) return;
    const std::size_t nf = static_cast<std::size_t>(fieldCount);

    // The partials of each data field: their slots, how they combine and how values are read.
    std::vector<TDataLayout> layout(nf);
    std::vector<TDataReader> readers(nf);
    std::vector<std::uint8_t> ops;       // per slot
    std::vector<std::int64_t> scale;     // per slot: a whole slot going over to doubles is divided by it
    std::vector<std::size_t> distinct;   // data fields counting distinct values
    for (std::size_t j = 0; j < nf; ++j) {
        TQelOLAPField& f = *items_[j]->OLAPField;
        TDataReader& r = readers[j];
        TDataLayout& l = layout[j];
        r.Field = &f;
        r.Aggregate = l.Aggregate = aggregates[j];
        r.Slot = f.Offset >= 0 && !f.IsMemo();
        const bool whole = r.Slot && f.Codec.ReadsAsWhole();
        r.Read = whole ? rdWhole : (r.Slot && f.Codec.ReadsAsNumber() ? rdRaw : rdNumber);
        // Decimals are kept exactly (in ten-thousandths, as amounts) by every aggregate but the sum,
        // which adds doubles as it always has.
        if (r.Slot && (f.DataType == ftBCD || f.DataType == ftCurrency) && r.Aggregate != TDataAggregate::Sum)
            r.Read = rdScaled;
        l.Kind = r.Read == rdWhole ? kKindWhole : (r.Read == rdScaled ? kKindScaled : kKindReal);
        r.First = ops.size();
        l.First = static_cast<int>(r.First);
        const std::uint8_t sumOp = r.Read == rdWhole || r.Read == rdScaled ? opAddWhole : opAddReal;
        const std::int64_t sumScale = r.Read == rdScaled ? 10000 : 1;
        auto slot = [&](std::uint8_t op, std::int64_t sc) {
            ops.push_back(op);
            scale.push_back(sc);
        };
        auto codes = [&] {
            if (!f.ValuesFilled) f.FillValues();
            r.Codes = &f.RecordCodes();
            r.NullCode = NullCodeOf(f);
        };
        switch (r.Aggregate) {
        case TDataAggregate::Sum:
            slot(sumOp, sumScale);
            break;
        case TDataAggregate::Count:
            l.Kind = kKindWhole;
            slot(opAddWhole, 1);
            break;
        case TDataAggregate::Avg:
            slot(sumOp, sumScale);
            slot(opAddWhole, 1);
            break;
        case TDataAggregate::Min:
        case TDataAggregate::Max:
            slot(opMax, 1);
            if (IsNumericType(f.DataType)) {
                slot(opAddWhole, 1);
                break;
            }
            // Other types by the order of their values on an axis, ascending.
            codes();
            {
                const std::size_t values = f.Values.size();
                std::vector<std::int32_t> order(values);
                std::iota(order.begin(), order.end(), 0);
                std::stable_sort(order.begin(), order.end(), [&f](std::int32_t a, std::int32_t b) {
                    return f.Compare(f.Values[static_cast<std::size_t>(a)]->Buffer(), f.Values[static_cast<std::size_t>(b)]->Buffer()) < 0;
                });
                if (f.DescSort) std::reverse(order.begin(), order.end());
                r.KeyOfCode.assign(values, 0);
                l.Entries.resize(values);
                for (std::size_t rank = 0; rank < values; ++rank) {
                    const auto code = static_cast<std::size_t>(order[rank]);
                    l.Entries[rank] = f.Values[code].get();
                    r.KeyOfCode[code] = r.Aggregate == TDataAggregate::Max ? rank + 1 : (std::uint64_t{1} << 32) - rank;
                }
                if (r.NullCode >= 0) r.KeyOfCode[static_cast<std::size_t>(r.NullCode)] = 0;
            }
            l.Kind = kKindRank;
            break;
        case TDataAggregate::Distinct:
            l.Kind = kKindWhole;
            codes();
            slot(opNone, 1);
            slot(opNone, 1);
            distinct.push_back(j);
            break;
        }
    }
    const std::size_t nd = ops.size();

    // Read every value first: a value that does not convert raises before any sum exists.
    // Only counted records are kept, in record order, each with its horizontal leaf's row.
    std::vector<TOLAPSum> values;
    std::vector<std::int32_t> yLeaf, xLeaf;  // OwnRow + 1 (0: the root is the leaf)
    std::vector<std::int32_t> recordOf;      // the record's position in the full list
    values.reserve(n * nd);
    yLeaf.reserve(n);
    xLeaf.reserve(n);
    recordOf.reserve(n);
    Variant v;
    for (std::size_t i = 0; i < n; ++i) {
        if (!counted[i]) continue;
        const int record = static_cast<int>(i);
        const std::uint8_t* data = records->RecordData(record);
        for (const TDataReader& r : readers) {
            const TQelOLAPField& f = *r.Field;
            TOLAPSum value;
            if (r.Aggregate == TDataAggregate::Sum) {
                if (r.Read == rdWhole) {
                    value.SetWhole(f.Codec.AsInt64(data + f.Offset));
                } else {
                    value.SetReal(r.Read == rdRaw ? f.Codec.AsDouble(data + f.Offset) : NumberOf(f, f.RecordValue(*records, record), v));
                }
                values.push_back(value);
                continue;
            }
            if (r.Aggregate == TDataAggregate::Distinct) {
                values.resize(values.size() + 2);
                continue;
            }
            if (r.Codes) {  // a minimum or maximum by the order of the values
                const std::int32_t code = (*r.Codes)[i];
                value.SetBits(code >= 0 && static_cast<std::size_t>(code) < r.KeyOfCode.size() ? r.KeyOfCode[static_cast<std::size_t>(code)] : 0);
                values.push_back(value);
                continue;
            }
            const bool isNull = IsNullValue(r, *records, record, data, v);
            TOLAPSum count;
            count.SetWhole(isNull ? 0 : 1);
            if (r.Aggregate == TDataAggregate::Count) {
                values.push_back(count);
                continue;
            }
            // Average, minimum, maximum of numbers: the value (nothing for a null) and the count.
            std::int64_t whole = 0;
            double real = 0;
            if (!isNull) {
                if (r.Read == rdWhole) {
                    whole = f.Codec.AsInt64(data + f.Offset);
                } else if (r.Read == rdScaled) {
                    whole = ScaledOf(f, data + f.Offset);
                } else {
                    real = r.Read == rdRaw ? f.Codec.AsDouble(data + f.Offset) : NumberOf(f, f.RecordValue(*records, record), v);
                }
            }
            const bool exact = r.Read == rdWhole || r.Read == rdScaled;
            if (r.Aggregate == TDataAggregate::Avg) {
                if (exact) {
                    value.SetWhole(whole);
                } else {
                    value.SetReal(real);
                }
            } else if (!isNull) {
                const std::uint64_t key = exact ? KeyOfWhole(whole) : KeyOfReal(real);
                value.SetBits(r.Aggregate == TDataAggregate::Max ? key : ~key);
            }
            values.push_back(value);
            values.push_back(count);
        }
        yLeaf.push_back(y.RecordLeaves[i]->OwnRow + 1);
        xLeaf.push_back(x.RecordLeaves[i]->OwnRow + 1);
        recordOf.push_back(record);
    }
    const std::size_t m = yLeaf.size();

    // Per horizontal row + 1: the keys + 1 of its node and its ancestors up to the root.
    const std::size_t slots = static_cast<std::size_t>(y.RowCount()) + 1;  // key + 1
    std::vector<std::int32_t> chainStart(slots + 1, 0), chain;
    for (std::size_t r = 0; r < slots; ++r) {
        chainStart[r] = static_cast<std::int32_t>(chain.size());
        const TOLAPNode* b = r == 0 ? y.Root.get() : y.Rows[r - 1];
        for (; b; b = b->Parent) chain.push_back(b->OwnRow + 1);
    }
    chainStart[slots] = static_cast<std::int32_t>(chain.size());

    TOLAPNode* root = x.Root.get();
    const std::size_t xSlots = static_cast<std::size_t>(x.RowCount()) + 1;
    auto isDense = [&](std::size_t records) {
        return xSlots * slots <= PivotTuning().DenseCells && xSlots * slots <= 16 * records + 65536;
    };
    auto gather = [&](const std::vector<TOLAPSum>& vals, const std::vector<std::int32_t>& yl, const std::vector<std::int32_t>& xl,
                      const std::vector<std::uint8_t>& slotOps, std::vector<std::uint8_t>& overflow,
                      std::vector<std::uint8_t>& otherOverflow) {
        if (isDense(yl.size())) {
            DenseSums(x, chainStart, chain, vals, yl, xl, slotOps, overflow, otherOverflow);
        } else {
            const TSumAdder addTo{slotOps.data(), slotOps.size(), overflow.data()};
            SparseSums(x, chainStart, chain, vals, yl, xl, addTo);
        }
    };
    // A whole sum that leaves 64 bits is summed again as doubles, with every other field.
    for (;;) {
        std::vector<std::uint8_t> overflow(nd, 0), otherOverflow(nd, 0);
        gather(values, yLeaf, xLeaf, ops, overflow, otherOverflow);
        bool again = false;
        for (std::size_t j = 0; j < nd; ++j) {
            if (ops[j] != opAddWhole || (!overflow[j] && !otherOverflow[j])) continue;
            ops[j] = opAddReal;
            for (std::size_t i = 0; i < m; ++i) {
                TOLAPSum& value = values[i * nd + j];
                value.SetReal(scale[j] == 1 ? static_cast<double>(value.Whole())
                                            : static_cast<double>(static_cast<long double>(value.Whole()) / scale[j]));
            }
            again = true;
        }
        if (!again) break;
        x.ReleaseSums(root);
    }

    // Distinct values: a pass of their own per field over the records in the order of their
    // codes (nulls left out), so that each cell counts a value when it first meets it.
    for (const std::size_t j : distinct) {
        const TDataReader& r = readers[j];
        const std::vector<std::int32_t>& codes = *r.Codes;
        std::vector<std::int32_t> start(readers[j].Field->Values.size() + 1, 0);
        for (std::size_t i = 0; i < m; ++i) {
            const std::int32_t c = codes[static_cast<std::size_t>(recordOf[i])];
            if (c >= 0 && c != r.NullCode) ++start[static_cast<std::size_t>(c) + 1];
        }
        for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
        const std::size_t m2 = static_cast<std::size_t>(start.back());
        std::vector<std::int32_t> yl(m2), xl(m2);
        std::vector<TOLAPSum> vals(m2 * 2);
        for (std::size_t i = 0; i < m; ++i) {
            const std::int32_t c = codes[static_cast<std::size_t>(recordOf[i])];
            if (c < 0 || c == r.NullCode) continue;
            const auto at = static_cast<std::size_t>(start[static_cast<std::size_t>(c)]++);
            yl[at] = yLeaf[i];
            xl[at] = xLeaf[i];
            vals[at * 2].SetBits(static_cast<std::uint64_t>(c) + 1);
        }
        std::vector<std::unique_ptr<TOLAPSums>> kept = TakeSums(x);
        const std::vector<std::uint8_t> distinctOps{opDistinct, opNone};
        std::vector<std::uint8_t> overflow(2, 0), otherOverflow(2, 0);
        gather(vals, yl, xl, distinctOps, overflow, otherOverflow);
        std::vector<std::unique_ptr<TOLAPSums>> counts = TakeSums(x);
        for (std::size_t k = 0; k < kept.size(); ++k) {
            TOLAPNode* node = k == 0 ? root : x.Rows[k - 1];
            if (kept[k] && counts[k]) {
                TOLAPSums& into = *kept[k];
                const TOLAPSums& from = *counts[k];
                for (std::size_t e = 0; e < from.Keys.size(); ++e) {
                    auto it = std::lower_bound(into.Keys.begin(), into.Keys.end(), from.Keys[e]);
                    if (it == into.Keys.end() || *it != from.Keys[e]) continue;
                    TOLAPSum* dst = into.Values.data() + (it - into.Keys.begin()) * nd + r.First;
                    dst[1] = from.Values[e * 2 + 1];
                }
            }
            node->Sums = std::move(kept[k]);
        }
        ops[r.First + 1] = opAddWhole;  // read as a count from now on
    }

    sumsX_ = x.Root.get();
    sumsY_ = y.Root.get();
    sumsFields_ = fieldCount;
    sumsCounted_.swap(counted);
    sumsAggregates_.swap(aggregates);
    ops_.swap(ops);
    layout_.swap(layout);
}

void TQelOLAPVisibleFields::RemapSumKeys(const std::vector<std::int32_t>& newKey) {
    TQelOLAPVisibleFields& x = model_.VerticalAxis();
    if (!x.Root) return;
    std::vector<std::int32_t> order, keys;
    std::vector<TOLAPSum> values;
    auto remap = [&](TOLAPNode* a) {
        if (!a->Sums) return;
        TOLAPSums& s = *a->Sums;
        const std::size_t nd = static_cast<std::size_t>(s.FieldCount);
        const std::size_t count = s.Keys.size();
        for (std::int32_t& k : s.Keys) {
            const std::size_t at = static_cast<std::size_t>(k + 1);
            k = at < newKey.size() ? newKey[at] : k;
        }
        order.resize(count);
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](std::int32_t p, std::int32_t q) { return s.Keys[static_cast<std::size_t>(p)] < s.Keys[static_cast<std::size_t>(q)]; });
        keys.clear();
        values.clear();
        for (std::int32_t e : order) {
            keys.push_back(s.Keys[static_cast<std::size_t>(e)]);
            const TOLAPSum* src = s.Values.data() + static_cast<std::size_t>(e) * nd;
            values.insert(values.end(), src, src + nd);
        }
        s.Keys.swap(keys);
        s.Values.swap(values);
    };
    for (TOLAPNode* a : x.Rows) remap(a);
    remap(x.Root.get());
}

bool TQelOLAPVisibleFields::AggregateValue(const TOLAPNode* xNode, const TOLAPNode* yNode, TOLAPSumValue& value,
                                           int dataIndex) const {
    if (!xNode || !xNode->Sums) return false;
    const TOLAPSums& s = *xNode->Sums;
    if (dataIndex < 0 || static_cast<std::size_t>(dataIndex) >= layout_.size() ||
        static_cast<std::size_t>(s.FieldCount) != ops_.size())
        return false;
    const TOLAPSum* entry = s.Find(yNode ? yNode->OwnRow : 0);
    if (!entry) return false;
    const TDataLayout& l = layout_[static_cast<std::size_t>(dataIndex)];
    const TOLAPSum* p = entry + l.First;
    const std::uint8_t* op = ops_.data() + l.First;
    const std::int64_t den = l.Kind == kKindScaled ? 10000 : 1;
    auto count = [&](int k) { return op[k] == opAddWhole ? p[k].Whole() : static_cast<std::int64_t>(p[k].Real()); };
    value = TOLAPSumValue();
    switch (l.Aggregate) {
    case TDataAggregate::Sum:
        value.IsWhole = op[0] == opAddWhole;
        if (value.IsWhole) {
            value.Whole = p[0].Whole();
        } else {
            value.Real = p[0].Real();
        }
        return true;
    case TDataAggregate::Count:
        value.IsWhole = true;
        value.Whole = count(0);
        return true;
    case TDataAggregate::Distinct:
        value.IsWhole = true;
        value.Whole = count(1);
        return true;
    case TDataAggregate::Avg: {
        const std::int64_t c = count(1);
        if (c <= 0) return false;
        std::int64_t d = 0;
        if (op[0] == opAddWhole && !__builtin_mul_overflow(den, c, &d)) {
            value.IsWhole = true;
            value.Whole = p[0].Whole();
            value.Den = d;
        } else {
            value.Real = op[0] == opAddWhole ? static_cast<double>(static_cast<long double>(p[0].Whole()) / den / c)
                                             : p[0].Real() / static_cast<double>(c);
        }
        return true;
    }
    case TDataAggregate::Min:
    case TDataAggregate::Max: {
        const std::uint64_t k = p[0].Bits();
        if (k == 0) return false;
        const bool max = l.Aggregate == TDataAggregate::Max;
        if (l.Kind == kKindRank) {
            const std::uint64_t rank = max ? k - 1 : (std::uint64_t{1} << 32) - k;
            if (rank >= l.Entries.size()) return false;
            value.IsText = true;
            value.IsWhole = true;
            value.Whole = static_cast<std::int64_t>(rank);
            items_[static_cast<std::size_t>(dataIndex)]->OLAPField->ValueToText(l.Entries[rank]->Buffer(), value.Text);
            return true;
        }
        if (count(1) <= 0) return false;
        const std::uint64_t key = max ? k : ~k;
        if (l.Kind == kKindReal) {
            value.Real = RealOfKey(key);
        } else {
            value.IsWhole = true;
            value.Whole = WholeOfKey(key);
            value.Den = den;
        }
        return true;
    }
    }
    return false;
}

bool TQelOLAPVisibleFields::DataValue(const TOLAPNode* xNode, const TOLAPNode* yNode, TOLAPSumValue& value,
                                      int dataIndex) const {
    if (!AggregateValue(xNode, yNode, value, dataIndex)) return false;
    const TDataShow show = items_[static_cast<std::size_t>(dataIndex)]->Settings.Show;
    if (show == TDataShow::Value) return true;
    if (value.IsText) return false;  // no share of a text or a date
    const TQelOLAPVisibleFields& x = model_.VerticalAxis();
    const TQelOLAPVisibleFields& y = model_.HorizontalAxis();
    const TOLAPNode* tx = show == TDataShow::Row ? xNode : x.Root.get();
    const TOLAPNode* ty = show == TDataShow::Column ? yNode : y.Root.get();
    TOLAPSumValue total;
    if (!AggregateValue(tx, ty, total, dataIndex)) return false;
    long double share = 0;
    if (value.IsWhole && total.IsWhole) {
        if (total.Whole == 0) return false;
        share = static_cast<long double>(value.Whole) * total.Den / (static_cast<long double>(total.Whole) * value.Den);
    } else {
        const double t = total.ToDouble();
        if (t == 0 || t != t) return false;
        share = value.ToDouble() / t;
    }
    value = TOLAPSumValue();
    value.Real = static_cast<double>(share);
    return true;
}

bool TQelOLAPVisibleFields::DataValue(const TOLAPNode* xNode, const TOLAPNode* yNode, double& value,
                                      int dataIndex) const {
    TOLAPSumValue sum;
    if (!DataValue(xNode, yNode, sum, dataIndex)) return false;
    value = sum.ToDouble();
    return true;
}

bool TQelOLAPVisibleFields::DataValue(int xRow, int yRow, TOLAPSumValue& value, int dataIndex) const {
    TQelOLAPVisibleFields& x = model_.VerticalAxis();
    TQelOLAPVisibleFields& y = model_.HorizontalAxis();
    if (!x.Root || !y.Root || xRow < 0 || yRow < 0) return false;
    const TOLAPNode* xNode = xRow < x.RowCount() ? x.LastVisibleNode(x.Rows[static_cast<std::size_t>(xRow)]) : x.Root.get();
    const TOLAPNode* yNode = yRow < y.RowCount() ? y.LastVisibleNode(y.Rows[static_cast<std::size_t>(yRow)]) : y.Root.get();
    return DataValue(xNode, yNode, value, dataIndex);
}

bool TQelOLAPVisibleFields::DataValue(int xRow, int yRow, double& value, int dataIndex) const {
    TOLAPSumValue sum;
    if (!DataValue(xRow, yRow, sum, dataIndex)) return false;
    value = sum.ToDouble();
    return true;
}

bool TQelOLAPVisibleFields::SumIsWhole(int dataIndex) const {
    if (dataIndex < 0 || static_cast<std::size_t>(dataIndex) >= layout_.size()) return false;
    const TDataLayout& l = layout_[static_cast<std::size_t>(dataIndex)];
    return l.Aggregate == TDataAggregate::Sum && ops_[static_cast<std::size_t>(l.First)] == opAddWhole;
}

void TQelOLAPVisibleFields::DataText(int xRow, int yRow, std::string& text, int dataIndex) const {
    TOLAPSumValue sum;
    if (!DataValue(xRow, yRow, sum, dataIndex)) {
        text.clear();
        return;
    }
    const TDataSettings& st = items_[static_cast<std::size_t>(dataIndex)]->Settings;
    if (sum.IsText) {
        text = std::move(sum.Text);
    } else if (st.Show != TDataShow::Value) {
        text = FormatNumber(sum.Real * 100, DataDecimals(st), st.Grouping) + "%";
    } else if (st.Aggregate == TDataAggregate::Sum && st.Decimals < 0 && st.Grouping) {
        text = sum.IsWhole ? FormatWholeNumber2(sum.Whole) : FormatNumber2(sum.Real);
    } else {
        text = sum.IsWhole ? FormatRatio(sum.Whole, sum.Den, DataDecimals(st), st.Grouping)
                           : FormatNumber(sum.Real, DataDecimals(st), st.Grouping);
    }
}

}  // namespace kubrix
