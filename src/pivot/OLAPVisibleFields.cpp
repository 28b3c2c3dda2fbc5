/*
 * Keeps the fields placed on one pivot list and, for an axis, builds from the model's records the
 * tree of value nodes and the rows shown for it. Add and Del change the placed fields and then
 * notify through Changed. Update then rebuilds the axis tree (UpdateIndexData, which ends in
 * FillRows) or recomputes the data list's sums, and refreshes the grid. The tree is built aside
 * and swapped in whole. Later calls (UpdateNodesVisible, FieldText, GetRecsFromRow,
 * FindNodeByValue) read it through Rows and the nodes' row numbers. ClearIndex and ForgetField
 * also reset the data list's record of what its sums were computed for.
 */
#include "pivot/OLAPVisibleFields.h"

#include <algorithm>
#include <unordered_set>

#include "pivot/PivotContext.h"
#include "support/CursorStack.h"
#include "support/Errors.h"

namespace kubrix {

namespace {
const char* const kMsgNotImplemented = "Не реализовано";
const char* const kMsgTooManyLevels = "Слишком много полей на оси";

}  // namespace

// A function-local static, so there is one tuning per process, made on first use; callers get a
// reference and may change its sizes before a build.
TPivotTuning& PivotTuning() {
    static TPivotTuning tuning;
    return tuning;
}

TQelOLAPVisibleFields::TQelOLAPVisibleFields(IPivotContext& model, bool isAxis) : IsAxis(isAxis), model_(model) {}

TQelOLAPVisibleFields::~TQelOLAPVisibleFields() = default;

// ---------------------------------------------------------------- placed fields

TQelOLAPVisibleField& TQelOLAPVisibleFields::Field(int index) const {
    // The bounds are checked on the signed index, before the cast, so a negative index cannot wrap
    // to a huge one.
    if (index < 0 || index >= Count()) ListIndexError(index);
    return *items_[static_cast<std::size_t>(index)];
}

// Compares pointers, not names, and returns the first match.
int TQelOLAPVisibleFields::IndexOf(const TQelOLAPField* field) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i]->OLAPField == field) return static_cast<int>(i);
    }
    return -1;
}

TQelOLAPVisibleField& TQelOLAPVisibleFields::Add(const std::string& name) {
    TraceScope trace(this, "TQelOLAPVisibleFields.Add");
    TQelOLAPField& field = model_.FieldList().FieldByName(name);
    // An axis ranks records by the field's dictionary, so the values are filled once, before the
    // field is placed.
    if (IsAxis && !field.ValuesFilled) field.FillValues();
    // A field stands on at most one axis; on the data list it may stand more than once (a sum
    // and an average of one amount), but never on an axis and in the data list together.
    model_.VerticalAxis().Del(name);
    // Both axes are cleared, including this one when it is an axis, so adding a field already on
    // this axis moves it to the end instead of doubling it. The data list never clears itself
    // here, so it may hold a field more than once.
    model_.HorizontalAxis().Del(name);
    // Del removes only the first match, hence the loop until no entry of that name is left on the
    // data list.
    if (IsAxis) {
        TQelOLAPVisibleFields& data = model_.DataList();
        auto placed = [&data, &name] {
            for (const auto& item : data.items_)
                if (item->FieldName == name) return true;
            return false;
        };
        while (placed()) data.Del(name);
    }
    // The reference returned stays valid after the push, because the vector owns the item through
    // a unique_ptr and only the pointer moves.
    auto item = std::make_unique<TQelOLAPVisibleField>();
    item->FieldName = name;
    item->OLAPField = &field;
    TQelOLAPVisibleField& added = *item;
    // The push is bracketed so that EndUpdate sends one notification. Each Del above that found
    // the field has already notified its own list.
    BeginUpdate();
    items_.push_back(std::move(item));
    EndUpdate();
    return added;
}

void TQelOLAPVisibleFields::Del(const std::string& name) {
    TraceScope trace(this, "TQelOLAPVisibleFields.Del");
    // Erasing and returning at once keeps the invalidated iterator from being used. Nothing
    // happens, and no notification is sent, when the name is absent.
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if ((*it)->FieldName != name) continue;
        items_.erase(it);
        Changed(nullptr);
        return;
    }
}

void TQelOLAPVisibleFields::Clear() {
    TraceScope trace(this, "TQelOLAPVisibleFields.Clear");
    if (IsAxis) {
        ClearIndex();
    } else {
        ClearData();
    }
    // The tree or sums are cleared even with no fields placed. An empty list sends no
    // notification.
    if (items_.empty()) return;
    BeginUpdate();
    items_.clear();
    EndUpdate();
}

void TQelOLAPVisibleFields::EndUpdate() {
    // An EndUpdate without a matching BeginUpdate leaves the count at zero and still notifies.
    if (updateCount_ > 0) --updateCount_;
    Changed(nullptr);
}

void TQelOLAPVisibleFields::Changed(TQelOLAPVisibleField* item) {
    if (updateCount_ == 0) Update(item);
}

void TQelOLAPVisibleFields::Update(TQelOLAPVisibleField*) {
    TraceScope trace(this, "TQelOLAPVisibleFields.Update");
    if (IsAxis) {
        UpdateIndexData();
    } else if (!model_.Updating()) {
        // A locked grid recomputes the sums when it is unlocked.
        UpdateCalcData();
    }
    model_.UpdateGrid();
}

void TQelOLAPVisibleFields::ForgetField(const TQelOLAPField* field) {
    // A tree built over the field holds pointers to it, so the tree goes even when no placed field
    // refers to the field any more.
    if (std::find(levelFields_.begin(), levelFields_.end(), field) != levelFields_.end()) ClearIndex();
    // The data list's partials may point into the field's dictionary.
    if (!IsAxis && IndexOf(field) >= 0) {
        ClearData();
        layout_.clear();
        ops_.clear();
    }
    items_.erase(std::remove_if(items_.begin(), items_.end(),
                                [field](const auto& item) { return item->OLAPField == field; }),
                 items_.end());
}

// ---------------------------------------------------------------- tree

TOLAPNode* TQelOLAPVisibleFields::NewNode() { return &nodes_.emplace_back(); }

// Resetting the data list's sumsX_/sumsY_ keeps it from taking its sums as computed for trees that
// are about to be freed.
void TQelOLAPVisibleFields::ClearIndex() {
    TraceScope trace(this, "TQelOLAPVisibleFields.ClearIndex");
    model_.DataList().sumsX_ = model_.DataList().sumsY_ = nullptr;
    Root.reset();
    nodes_.clear();
    Rows.clear();
    RecordLeaves.clear();
    IndexNames.clear();
    levelFields_.clear();
}

void TQelOLAPVisibleFields::UpdateIndexData() {
    TraceScope trace(this, "TQelOLAPVisibleFields.UpdateIndexData");
    if (!IsAxis) return;
    // A built tree is never extended: it has to be cleared first.
    if (!IndexNames.empty()) throw Exception(kMsgNotImplemented);
    const TRecordSource* records = model_.Records();
    if (!records) {
        ClearIndex();
        return;
    }
    // A node's Level is a uint8_t, and the depth must stay below TOLAPNode::kRootLevel.
    if (items_.size() >= TOLAPNode::kRootLevel) throw Exception(kMsgTooManyLevels);

    std::vector<TQelOLAPField*> fields;
    std::vector<std::string> names;
    for (const auto& item : items_) {
        fields.push_back(item->OLAPField);
        names.push_back(item->FieldName);
    }
    const std::size_t depth = fields.size();
    const int n = records->RecordCount();
    const std::size_t count = static_cast<std::size_t>(n);

    // Each record's value at each level as its rank in the level's axis order (values that
    // compare equal share a rank), read from the field's record codes.
    std::vector<const std::int32_t*> codes(depth);
    std::vector<std::vector<std::int32_t>> ranks(depth);
    std::vector<std::int32_t> buckets(depth, 0);
    // Ranks the dictionary of each level. Example: values 0 "b", 1 "a", 2 "c" sort to perm
    // [1,0,2], which gives rank[1]=0, rank[0]=1, rank[2]=2 and 3 buckets. Values that compare
    // equal share a rank, so an unstable sort is enough.
    for (std::size_t k = 0; k < depth; ++k) {
        TQelOLAPField& f = *fields[k];
        codes[k] = f.RecordCodes().data();
        const std::size_t d = f.Values.size();
        std::vector<std::int32_t> perm(d);
        std::vector<std::int32_t>& rank = ranks[k];
        rank.assign(d, 0);
        for (std::size_t j = 0; j < d; ++j) perm[j] = static_cast<std::int32_t>(j);
        auto value = [&f](std::int32_t j) { return f.Values[static_cast<std::size_t>(j)]->Buffer(); };
        std::sort(perm.begin(), perm.end(), [&](std::int32_t a, std::int32_t b) { return f.Compare(value(a), value(b)) < 0; });
        std::int32_t r = 0;
        for (std::size_t j = 0; j < d; ++j) {
            if (j > 0 && f.Compare(value(perm[j - 1]), value(perm[j])) != 0) ++r;
            rank[static_cast<std::size_t>(perm[j])] = r;
        }
        buckets[k] = r + 1;
    }
    // A record's rank at level k: its stored code indexes the rank table of that level.
    auto key = [&](std::int32_t rec, std::size_t k) {
        return ranks[k][static_cast<std::size_t>(codes[k][static_cast<std::size_t>(rec)])];
    };

    // Built aside and swapped in, so that a failure leaves the axis as it was.
    std::deque<TOLAPNode> nodes;
    auto root = std::make_unique<TOLAPNode>();
    // With no fields the root is the leaf. Both branches below then put every record on the root,
    // and no nodes are made.
    root->Leaf = depth == 0;
    std::vector<TOLAPNode*> leaves(count, nullptr);
    std::vector<TOLAPNode*> path(depth + 1, nullptr);
    std::vector<std::size_t> pathIndex(depth + 1, 0);
    // Per node (in creation order): its lowest record, whose value the node shows.
    std::vector<std::int32_t> firstRecord;
    path[0] = root.get();
    // Extends the path to a record's value path, from the first level where it leaves the
    // previous path (same: the levels above it), creating the nodes below.
    auto descend = [&](std::size_t same, std::int32_t rec) {
        for (std::size_t k = 0; k < same; ++k) {
            std::int32_t& first = firstRecord[pathIndex[k + 1]];
            first = std::min(first, rec);
        }
        for (std::size_t k = same; k < depth; ++k) {
            TOLAPNode* node = &nodes.emplace_back();
            node->Level = static_cast<std::uint8_t>(k);
            node->Leaf = k + 1 == depth;
            node->Parent = path[k];
            path[k]->Children.push_back(node);
            path[k + 1] = node;
            pathIndex[k + 1] = firstRecord.size();
            firstRecord.push_back(rec);
        }
    };

    // The value paths as one number each (ranks in mixed radix, outermost level first), when
    // the space of paths is small enough for tables indexed by it: then the paths present are
    // walked in order and the records dealt to their leaves in one pass, with no sort.
    const std::uint64_t densePaths = std::min<std::uint64_t>(PivotTuning().DensePaths, std::uint64_t{1} << 30);
    std::uint64_t space = 1;
    for (std::size_t k = 0; k < depth && space <= densePaths; ++k) space *= static_cast<std::uint64_t>(buckets[k]);
    // The dense branch is chosen when the table is small, either against the cap or against the
    // record count. Example: with the default cap, a tree with 10, 20 and 5 buckets has space
    // 1000, which is far under 2^21, so it is dense.
    if (space <= std::max<std::uint64_t>(densePaths / 8, 2 * count) && space <= densePaths) {
        std::vector<std::uint32_t> stride(depth, 1);
        // Mixed radix with the innermost level in the units place. Example: buckets [3,4] give
        // stride [4,1], so ranks (2,1) become path 9.
        for (std::size_t k = depth; k-- > 1;) stride[k - 1] = stride[k] * static_cast<std::uint32_t>(buckets[k]);
        std::vector<std::uint32_t> pathOf(count);
        std::vector<std::int32_t> firstOf(space, -1), countOf(space, 0);
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t p = 0;
            for (std::size_t k = 0; k < depth; ++k) p += static_cast<std::uint32_t>(key(static_cast<std::int32_t>(i), k)) * stride[k];
            pathOf[i] = p;
            if (firstOf[p] < 0) firstOf[p] = static_cast<std::int32_t>(i);
            ++countOf[p];
        }
        std::vector<TOLAPNode*> leafOf(space, nullptr);
        std::uint32_t previous = 0;
        bool any = false;
        // Ascending path numbers visit paths in rank order, outermost level first. Levels are the
        // same while the quotients agree. Example: from 9 (2,1) to 10 (2,2), 9/4 equals 10/4 but
        // 9/1 does not, so same=1 and only a leaf is made.
        for (std::uint32_t p = 0; p < space; ++p) {
            if (countOf[p] == 0) continue;
            std::size_t same = 0;
            if (any) {
                while (same < depth && previous / stride[same] == p / stride[same]) ++same;
            }
            descend(same, firstOf[p]);
            leafOf[p] = path[depth];
            path[depth]->Records.reserve(static_cast<std::size_t>(countOf[p]));
            previous = p;
            any = true;
        }
        // Records are dealt in ascending order, so each leaf's Records list is ascending, as it is
        // in the sorted branch.
        for (std::size_t i = 0; i < count; ++i) {
            TOLAPNode* leaf = leafOf[pathOf[i]];
            leaf->Records.push_back(static_cast<std::int32_t>(i));
            leaves[i] = leaf;
        }
    } else {
        // Records in the order of their value paths, equal paths in record order: a stable
        // counting sort per level, innermost level first.
        std::vector<std::int32_t> order(count), sorted(count);
        for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::int32_t>(i);
        for (std::size_t k = depth; k-- > 0;) {
            std::vector<std::size_t> start(static_cast<std::size_t>(buckets[k]) + 1, 0);
            // Counts are stored one slot up, so that the running sum turns each slot into the
            // start of its bucket.
            for (std::int32_t rec : order) ++start[static_cast<std::size_t>(key(rec, k)) + 1];
            for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
            for (std::int32_t rec : order) sorted[start[static_cast<std::size_t>(key(rec, k))]++] = rec;
            order.swap(sorted);
        }
        std::int32_t previous = -1;
        for (std::int32_t rec : order) {
            std::size_t same = 0;
            if (previous >= 0) {
                while (same < depth && key(previous, same) == key(rec, same)) ++same;
            }
            descend(same, rec);
            path[depth]->Records.push_back(rec);
            leaves[static_cast<std::size_t>(rec)] = path[depth];
            previous = rec;
        }
    }
    // Values of equal rank may be distinct dictionary entries. A node shows the entry of its
    // lowest record.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        TOLAPNode& node = nodes[i];
        const TQelOLAPField& f = *fields[node.Level];
        node.Entry = f.Values[static_cast<std::size_t>(codes[node.Level][static_cast<std::size_t>(firstRecord[i])])].get();
    }

    // Nothing is replaced until the build has succeeded. ClearIndex runs first so the data list's
    // sum pointers are reset for the new tree too.
    ClearIndex();
    Root = std::move(root);
    nodes_.swap(nodes);
    RecordLeaves.swap(leaves);
    IndexNames.swap(names);
    levelFields_.swap(fields);
    FillRows();
}

// Example: root children A (a1, a2) and B (b1) give rows a1 0, a2 1, A 2, b1 3, B 4. A then has
// FirstRow 0, LastRow 1 and OwnRow 2. The root takes 5, one past the last row. FirstVisibleRow
// starts equal to FirstRow, and UpdateNodesVisible may move it.
void TQelOLAPVisibleFields::FillRows() {
    TraceScope trace(this, "TQelOLAPVisibleFields.FillRows");
    Rows.clear();
    if (!Root) return;
    Rows.reserve(nodes_.size());
    // Post-order: a group's members first, then the group's own (subtotal) row.
    auto number = [this](auto& self, std::vector<TOLAPNode*>& list) -> void {
        for (TOLAPNode* node : list) {
            node->FirstRow = node->FirstVisibleRow = static_cast<std::int32_t>(Rows.size());
            if (!node->Leaf) {
                self(self, node->Children);
                node->LastRow = static_cast<std::int32_t>(Rows.size()) - 1;
            } else {
                node->LastRow = node->FirstRow;
            }
            node->OwnRow = static_cast<std::int32_t>(Rows.size());
            Rows.push_back(node);
        }
    };
    if (!Root->Leaf) number(number, Root->Children);
    Root->FirstRow = Root->LastRow = static_cast<std::int32_t>(Rows.size());
}

// Only the children lists are reordered. Rows and the row numbers keep the old order until
// FillRows runs again, and stable_sort keeps the build order among equal values.
void TQelOLAPVisibleFields::SortLevel(int level) {
    TraceScope trace(this, "TQelOLAPVisibleFields.SortLevel");
    if (!Root || level < 0 || level >= LevelCount()) return;
    const TQelOLAPField& f = *levelFields_[static_cast<std::size_t>(level)];
    auto less = [&f](const TOLAPNode* a, const TOLAPNode* b) {
        return f.Compare(a->Entry->Buffer(), b->Entry->Buffer()) < 0;
    };
    if (level == 0) {
        std::stable_sort(Root->Children.begin(), Root->Children.end(), less);
        return;
    }
    for (TOLAPNode& node : nodes_) {
        if (node.Level == level - 1) std::stable_sort(node.Children.begin(), node.Children.end(), less);
    }
}

bool TQelOLAPVisibleFields::GetExpanded(const TOLAPNode* node) const {
    // The root has no entry and counts as expanded.
    return node && node->Entry ? node->Entry->Expanded : true;
}

void TQelOLAPVisibleFields::SetExpanded(TOLAPNode* node, bool flag) {
    if (node && node->Entry) node->Entry->Expanded = flag;
}

bool TQelOLAPVisibleFields::HasIncludedRecords(const TOLAPNode* node) const {
    if (!model_.IncludedRecords()) return false;
    const auto& included = *model_.IncludedRecords();
    // Records past the end of the included list count as not included, and no list at all means
    // none is included.
    if (node->Leaf) {
        for (std::int32_t r : node->Records) {
            if (static_cast<std::size_t>(r) < included.size() && included[static_cast<std::size_t>(r)]) return true;
        }
        return false;
    }
    for (const TOLAPNode* child : node->Children) {
        if (HasIncludedRecords(child)) return true;
    }
    return false;
}

// Checks only the node itself, not whether its ancestors are selected.
bool TQelOLAPVisibleFields::GetVisible(const TOLAPNode* node) const {
    if (!node) return false;
    if (node->Entry && !node->Entry->Selected) return false;
    return HasIncludedRecords(node);
}

bool TQelOLAPVisibleFields::MarkIncluded(TOLAPNode* node, const std::vector<std::uint8_t>& included) {
    bool any = false;
    if (node->Leaf) {
        for (std::int32_t r : node->Records) {
            if (static_cast<std::size_t>(r) < included.size() && included[static_cast<std::size_t>(r)]) {
                any = true;
                break;
            }
        }
    } else {
        // The recursive call comes first so that no short circuit skips it and every child's
        // HasIncluded is set.
        for (TOLAPNode* child : node->Children) any = MarkIncluded(child, included) || any;
    }
    node->HasIncluded = any;
    return any;
}

bool TQelOLAPVisibleFields::VisitVisible(std::vector<TOLAPNode*>& list, bool parent) {
    bool anyVisible = false;
    for (TOLAPNode* node : list) {
        // A node is visible when its value is selected, it has an included record, its parent
        // chain is visible, and, for a group, some child is visible.
        const bool g = node->Entry->Selected && node->HasIncluded;
        const bool c = node->Leaf ? true : VisitVisible(node->Children, g);
        node->Visible = c && g && parent;
        if (node->Visible) anyVisible = true;
        if (!node->Leaf) {
            for (TOLAPNode* child : node->Children) {
                if (child->Visible) {
                    // A group with no visible child keeps the FirstVisibleRow set earlier.
                    node->FirstVisibleRow = child->FirstVisibleRow;
                    break;
                }
            }
        }
    }
    return anyVisible;
}

void TQelOLAPVisibleFields::UpdateNodesVisible() {
    TraceScope trace(this, "TQelOLAPVisibleFields.UpdateNodesVisible");
    if (!Root || items_.empty() || Root->Leaf) return;
    // An empty list marks every node as having no included record when the model has no included
    // list.
    static const std::vector<std::uint8_t> kNone;
    MarkIncluded(Root.get(), model_.IncludedRecords() ? *model_.IncludedRecords() : kNone);
    Root->Visible = true;
    VisitVisible(Root->Children, true);
}

TOLAPNode* TQelOLAPVisibleFields::LastVisibleNode(TOLAPNode* node) const {
    if (!node || !node->Entry || node->Level == 0) return node;
    std::vector<TOLAPNode*> chain;
    // The chain runs from the node up to the root, which has no entry, and is walked outermost
    // first. So the outermost collapsed ancestor wins, and that may be the node itself.
    for (TOLAPNode* n = node; n && n->Entry; n = n->Parent) chain.push_back(n);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!(*it)->Entry->Expanded) return *it;
    }
    return node;
}

void TQelOLAPVisibleFields::GetRecsFromRow(int row, int level, std::vector<std::int32_t>& list) const {
    TraceScope trace(this, "TQelOLAPVisibleFields.GetRecsFromRow");
    if (row < 0 || row >= RowCount()) return;
    const TOLAPNode* node = Rows[static_cast<std::size_t>(row)];
    while (node->Entry && node->Level > level && node->Parent) node = node->Parent;
    std::unordered_set<std::int32_t> held(list.begin(), list.end());
    const int first = node->Entry ? node->FirstRow : 0;
    const int last = node->Entry ? node->LastRow : RowCount() - 1;
    // Post-order numbering puts all of a node's descendants in FirstRow..LastRow. Only leaves
    // carry records, and held keeps records already in the list from being added twice.
    for (int r = first; r <= last && r < RowCount(); ++r) {
        const TOLAPNode* n = Rows[static_cast<std::size_t>(r)];
        if (!n->Leaf) continue;
        for (std::int32_t rec : n->Records) {
            if (held.insert(rec).second) list.push_back(rec);
        }
    }
}

void TQelOLAPVisibleFields::FieldText(int level, int row, std::string& text, bool& groupRow, bool& ownLevel,
                                      bool& firstRow) const {
    text.clear();
    groupRow = ownLevel = firstRow = false;
    if (row < 0 || row >= RowCount() || level < 0 || level >= LevelCount()) return;
    const TOLAPNode* n = Rows[static_cast<std::size_t>(row)];
    const TQelOLAPField& field = *LevelField(level);
    // Example with two levels: on A's subtotal row the level 0 cell shows A with ownLevel set, and
    // the level 1 cell is left empty.
    groupRow = n->Level < LevelCount() - 1;
    if (groupRow) {
        ownLevel = n->Level == level;
        if (n->Level < level) return;  // deeper columns of a subtotal line
        while (n->Level > level && n->Parent && n->Parent->Entry) n = n->Parent;
        field.ValueToText(n->Entry->Buffer(), text);
        return;
    }
    const TOLAPNode* a = n;
    while (a->Level > level && a->Parent && a->Parent->Entry) a = a->Parent;
    // On a leaf row the cell shows its level's ancestor a. firstRow marks the row where a's group
    // first appears. A collapse of a itself does not hide the text; only a collapse above it does.
    firstRow = row == a->FirstVisibleRow;
    for (const TOLAPNode* q = a->Parent; q && q->Entry; q = q->Parent) {
        if (!q->Entry->Expanded) return;  // below a collapsed group: the group stands for it
    }
    field.ValueToText(a->Entry->Buffer(), text);
}

TOLAPNode* TQelOLAPVisibleFields::FindNodeByValue(const Variant& values) const {
    TraceScope trace(this, "TQelOLAPVisibleFields.FindNodeByValue");
    TOLAPNode* node = Root.get();
    // A value that is not an array returns the root. Otherwise the deepest node matched is
    // returned, and the walk stops at the first level with no matching child.
    if (!node || !values.IsArray()) return node;
    const std::int64_t count = std::min<std::int64_t>(values.ElementCount(), LevelCount());
    for (std::int64_t k = 0; k < count && !node->Leaf; ++k) {
        const Variant element = values.GetElement(values.LowBound() + static_cast<std::int32_t>(k));
        const TQelOLAPField& f = *levelFields_[static_cast<std::size_t>(k)];
        TOLAPValueEntry* entry;
        if (f.IsMemo()) {
            const std::string text = element.IsEmptyOrNull() ? std::string() : element.ToAnsi();
            entry = f.FindValueM(&text);
        } else {
            // The value in its stored form, as the records hold it: a key of the dictionary. A
            // text longer than the slot is no loaded value (cut, it might match one).
            std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::max(f.ValueSize, 1)), 0);
            if (!element.IsEmptyOrNull()) f.StoreSlotValue(buffer.data(), element);
            // A value that the slot cannot hold whole gives no entry, and since every child has an
            // entry, the walk stops there.
            entry = f.Codec.KeepsWhole(element) ? f.FindValue(buffer.data()) : nullptr;
        }
        TOLAPNode* next = nullptr;
        for (TOLAPNode* child : node->Children) {
            if (child->Entry == entry) {
                next = child;
                break;
            }
        }
        if (!next) break;
        node = next;
    }
    return node;
}

}  // namespace kubrix
