/*
 * Keeps a tree of nodes over the records of an attached dataset and keeps the dataset's record
 * order and per-record visibility in step with it. CreateTree builds the nodes from each record's
 * key, parent key, order and shortcut fields. It then fills each shortcut node with copies of its
 * target's children, writes the depth-first order back to the dataset, and marks records visible
 * under expanded parents. Nodes are owned by nodes_, which is aligned index for index with
 * nodeRecords_ and sorted by record address, so NodeOf finds a record's node by binary search.
 * CheckPost, InsertRecord, UpdateRecord and DeleteRecord keep the tree current afterwards; they do
 * nothing until SetDataSet has attached a dataset and CreateTree has set built_.
 */
#include "dataset/ODBCClientTree2.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "dataset/ClientIndex.h"
#include "dataset/ODBCFields.h"
#include "dataset/QelODBCClient.h"
#include "support/CursorStack.h"
#include "support/Errors.h"
#include "support/ScopeGuard.h"
#include "support/Text.h"
#include "support/UiServices.h"

namespace kubrix {
namespace {

// Limits the nesting CreateTree follows from the top; a branch this deep is reported as a loop and
// not built further.
constexpr int kMaxDepth = 1000;
constexpr const char* kMsgNoOffset = "Не получено смещение данных";
constexpr const char* kMsgLoop = "Зацикливание в данных\rParentKey=";
constexpr const char* kMsgShortcutKey = "Не найдена запись, на которую указывает ярлык.";
constexpr const char* kMsgShortcutNode = "Не найдена запись, на которую указывает ярлык";
constexpr const char* kMsgParentKey = "Не найдена строка с идентификатором ";
constexpr const char* kMsgParentNode = "Не найден родитель для записи";
constexpr const char* kMsgChangedNode = "Не найден узел измененной записи";
constexpr const char* kMsgNewParentKey = "Не найдена запись";
constexpr const char* kMsgNewParentNode = "Не найден узел родителя измененной записи";
constexpr const char* kMsgCopyNode = "Не найден узел удаляемой записи";
constexpr const char* kMsgHasChildren = "Нельзя удалить запись, содержащую вложенные элементы";
constexpr const char* kMsgShortcutTarget = "Нельзя удалить запись на которую ссылаются ярлыки";
// A parent chain that comes back to the record would take it and its subtree out of the tree.
constexpr const char* kMsgOwnDescendant = "Запись нельзя подчинить самой себе или своему вложенному элементу";

// An empty or null value reads as 0, which everywhere below means "no parent" or "no shortcut".
std::int32_t VariantInt(const Variant& v) { return v.IsEmptyOrNull() ? 0 : v.ToInt32(); }

// std::less gives a total order on pointers to unrelated objects, which the built-in < does not
// promise; nodeRecords_ is kept sorted by this order.
bool LessRecord(const TMemoryRecord* a, const TMemoryRecord* b) { return std::less<const TMemoryRecord*>()(a, b); }

}  // namespace

TQelODBCClientTree2::TQelODBCClientTree2(TComponent* owner) : TComponent(owner) {}

// Nodes go first, then the dataset is told to forget this tree, so it holds no pointer to a
// destroyed object.
TQelODBCClientTree2::~TQelODBCClientTree2() {
    FreeDataQuiet();
    if (dataSet_) {
        dataSet_->SetTree(nullptr);
        dataSet_->Visibility().SetTreeAttached(false);
        RemoveFreeNotification(dataSet_);
    }
}

// When the attached dataset is being destroyed, the nodes that point at its records are dropped
// without a busy cursor and without calling back into the dataset.
void TQelODBCClientTree2::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && component == dataSet_) {
        FreeDataQuiet();
        dataSet_ = nullptr;
    }
}

// Order matters: old nodes are freed while the old dataset still exists, the old dataset is
// detached, and the new one is attached and built only if it is already open.
void TQelODBCClientTree2::SetDataSet(TQelODBCClient* dataSet) {
    BusyCursor busy;
    FreeData();
    if (dataSet_) {
        dataSet_->SetTree(nullptr);
        dataSet_->Visibility().SetTreeAttached(false);
        RemoveFreeNotification(dataSet_);
    }
    dataSet_ = dataSet;
    if (!dataSet_) return;
    // One tree per dataset: the one arranging it before lets go.
    if (dataSet_->Tree() && dataSet_->Tree() != this) dataSet_->Tree()->SetDataSet(nullptr);
    dataSet_->SetTree(this);
    dataSet_->Visibility().SetTreeAttached(true);
    // Makes Notification hear of the dataset's destruction.
    FreeNotification(dataSet_);
    if (dataSet_->Active()) CreateTree();
}

// ---------------------------------------------------------------- nodes and lists

TTreeNode* TQelODBCClientTree2::NodeOf(const TMemoryRecord* record) const {
    // position receives the index FindRecord reports; it is read only when the record was found.
    int position;
    return FindRecord(position, record, nodeRecords_) ? nodes_[static_cast<std::size_t>(position)].get() : nullptr;
}

bool TQelODBCClientTree2::FindRecord(int& position, const TMemoryRecord* record,
                                     const std::vector<TMemoryRecord*>& list) {
    // On a miss, position is where the record would be inserted: for a list {A, C} ordered by
    // address, looking up B gives position 1 and false.
    auto it = std::lower_bound(list.begin(), list.end(), record, LessRecord);
    position = static_cast<int>(it - list.begin());
    return it != list.end() && *it == record;
}

void TQelODBCClientTree2::AddRecordToBuf(std::unique_ptr<TTreeNode> node) {
    int position;
    // The result is ignored because only the insertion point is needed; both vectors get the entry
    // at that same index, so they stay aligned.
    FindRecord(position, node->Record, nodeRecords_);
    Count(node.get(), 1);
    nodeRecords_.insert(nodeRecords_.begin() + position, node->Record);
    nodes_.insert(nodes_.begin() + position, std::move(node));
}

void TQelODBCClientTree2::Count(const TTreeNode* node, int delta) {
    // These counters let RebuildShortcuts skip its walk over every record when there is neither a
    // shortcut nor a copy.
    if (node->Shortcut != 0) shortcutCount_ += delta;
    if (node->Record && node->Record->MainRecord()) copyCount_ += delta;
}

std::unique_ptr<TTreeNode> TQelODBCClientTree2::RemoveFromBuf(TTreeNode* node) {
    int position;
    // Ownership passes to the caller, who decides when the node dies; the node's sibling and
    // parent links are not touched, so the caller unlinks it first.
    if (!FindRecord(position, node->Record, nodeRecords_)) return nullptr;
    std::unique_ptr<TTreeNode> owned = std::move(nodes_[static_cast<std::size_t>(position)]);
    Count(owned.get(), -1);
    nodes_.erase(nodes_.begin() + position);
    nodeRecords_.erase(nodeRecords_.begin() + position);
    return owned;
}

TTreeNode* TQelODBCClientTree2::GetPriorNode(TTreeNode* node) {
    // A top-level node has the root as its parent, so this returns nullptr only for the root and
    // for unlinked nodes.
    if (!node->Parent) return nullptr;
    TTreeNode* prior = nullptr;
    // Linear walk from the first child; the result is nullptr when the node is the first child.
    for (TTreeNode* c = node->Parent->FirstChild; c && c != node; c = c->NextSibling) prior = c;
    return prior;
}

int TQelODBCClientTree2::ChildrenCount(const TTreeNode* node) {
    int count = 0;
    // Counts every descendant, not only direct children, using an explicit stack so that deep
    // trees cannot exhaust the call stack.
    std::vector<const TTreeNode*> stack{node};
    while (!stack.empty()) {
        const TTreeNode* n = stack.back();
        stack.pop_back();
        for (const TTreeNode* c = n->FirstChild; c; c = c->NextSibling) {
            ++count;
            stack.push_back(c);
        }
    }
    return count;
}

void TQelODBCClientTree2::Unlink(TTreeNode* node) {
    // An unlinked node keeps its own children, so a later LinkNode moves the whole subtree with
    // it.
    TTreeNode* parent = node->Parent;
    if (!parent) return;
    if (parent->FirstChild == node) {
        parent->FirstChild = node->NextSibling;
    } else {
        TTreeNode* prior = GetPriorNode(node);
        if (prior) prior->NextSibling = node->NextSibling;
    }
    node->Parent = nullptr;
    node->NextSibling = nullptr;
}

void TQelODBCClientTree2::AddNode(TTreeNode* parent, TTreeNode* node) { LinkNode(parent, node, false); }

// After the siblings of equal order: the records keep the order they were read in.
void TQelODBCClientTree2::AddNodeBuilt(TTreeNode* parent, TTreeNode* node) { LinkNode(parent, node, true); }

// Example with siblings ordered 1, 3, 3, 5 and a new node of order 3: without afterEqual the walk
// stops at the first 3 and the node goes after 1; with afterEqual it passes both 3s and goes
// before 5.
void TQelODBCClientTree2::LinkNode(TTreeNode* parent, TTreeNode* node, bool afterEqual) {
    node->Parent = parent;
    TTreeNode* first = parent->FirstChild;
    if (!first || node->Order < first->Order) {
        node->NextSibling = first;
        parent->FirstChild = node;
        return;
    }
    // Never before the first child; then before the first later sibling whose order is not
    // smaller (later additions), or after the equal ones (building).
    TTreeNode* prior = first;
    auto goesAfter = [&](const TTreeNode* sibling) {
        return afterEqual ? sibling->Order <= node->Order : sibling->Order < node->Order;
    };
    while (prior->NextSibling && goesAfter(prior->NextSibling)) prior = prior->NextSibling;
    node->NextSibling = prior->NextSibling;
    prior->NextSibling = node;
}

// Reads the record's stored values through RecordInt; CreateTree reads the raw slots instead and
// does not use this.
std::unique_ptr<TTreeNode> TQelODBCClientTree2::NodeFromRecord(TMemoryRecord* record) const {
    auto node = std::make_unique<TTreeNode>();
    node->Record = record;
    node->Order = RecordInt(record, OrderField);
    node->ParentKey = RecordInt(record, idParentField);
    node->Key = RecordInt(record, KeyField);
    node->Shortcut = ShortcutField ? RecordInt(record, ShortcutField) : 0;
    node->Expanded = DefaultExpandedState;
    return node;
}

// ---------------------------------------------------------------- reading values

std::int32_t TQelODBCClientTree2::RecordInt(TMemoryRecord* record, TField* field) const {
    // Reads from the stored record with the "new" selector, whereas BufferInt reads an edit
    // buffer; a missing field gives 0.
    if (!field) return 0;
    Variant v;
    dataSet_->GetFieldValueFromBuffer(field, record, v, "new");
    return VariantInt(v);
}

std::int32_t TQelODBCClientTree2::BufferInt(TRecordBuffer buffer, TField* field) const {
    if (!field) return 0;
    Variant v;
    dataSet_->GetFieldValueFromBuffer(field, buffer, v);
    return VariantInt(v);
}

TMemoryRecord* TQelODBCClientTree2::RecordByKey(std::int32_t key) const {
    // Several records can share a key in KeyIndex; the first one in its group is taken, and
    // records marked deleted are skipped unless the dataset posts to the database.
    if (!KeyIndex || !dataSet_) return nullptr;
    int position;
    if (!KeyIndex->FindRecord(position, Variant::FromInt32(key))) return nullptr;
    for (TMemoryRecord* r : KeyIndex->Groups()[static_cast<std::size_t>(position)])
        if (dataSet_->GetDoPostToDB() || r->UpdateStatus != mrsDeleted) return r;
    return nullptr;
}

// ---------------------------------------------------------------- building

void TQelODBCClientTree2::FreeDataQuiet() {
    // Clearing built_ turns every change hook into a no-op until CreateTree runs again.
    root_.reset();
    nodes_.clear();
    nodeRecords_.clear();
    shortcutCount_ = 0;
    copyCount_ = 0;
    built_ = false;
}

void TQelODBCClientTree2::FreeData() {
    // Shows the busy cursor; FreeDataQuiet is the variant used from the destructor and
    // Notification.
    BusyCursor busy;
    FreeDataQuiet();
}

void TQelODBCClientTree2::ShowLoop(std::int32_t parentKey) {
    // Only shows a message and does not throw, so building carries on with what can still be
    // placed.
    UiServices().MessageBox(std::string(kMsgLoop) + std::to_string(parentKey), "", MB_OK | MB_ICONERROR);
}

void TQelODBCClientTree2::CreateTree() {
    BusyCursor busy;
    FreeData();
    if (!dataSet_) return;
    // The root node has no record and is always expanded, so top-level records are visible.
    built_ = true;
    root_ = std::make_unique<TTreeNode>();
    root_->Expanded = true;
    std::vector<TTreeNode*> shortcuts;
    // Every record, also while a record subset is in force.
    const std::vector<TMemoryRecord*>& records = dataSet_->AllRecords();
    const std::size_t count = records.size();
    if (count > 0) {
        std::int32_t ofsOrder = -1, ofsParent = -1, ofsKey = -1, ofsShortcut = -1;
        const auto offsetOf = [](TField* field) {
            IODBCField* odbc = AsODBCField(field);
            // Only fields that expose a non-negative data offset can be read straight from the
            // record memory; any other field stops the build.
            if (!odbc || odbc->GetDataOfs() < 0) throw Exception(kMsgNoOffset);
            return odbc->GetDataOfs();
        };
        ofsOrder = offsetOf(OrderField);
        ofsParent = offsetOf(idParentField);
        ofsKey = offsetOf(KeyField);
        if (ShortcutField) ofsShortcut = offsetOf(ShortcutField);
        // The byte at the offset is tested first: zero reads as 0, otherwise the four bytes after
        // it hold the value, copied with memcpy because they need not be aligned.
        const auto slotInt = [](const TMemoryRecord* r, std::int32_t ofs) -> std::int32_t {
            if (ofs < 0 || !r->Data || !r->Data[ofs]) return 0;
            std::int32_t v;
            std::memcpy(&v, r->Data + ofs + 1, 4);
            return v;
        };
        // Until the re-sort further down, index i in nodeRecords_ and nodes_ both refer to
        // records[i]; an empty nodes_[i] means that record has not been placed yet.
        nodeRecords_ = records;
        nodes_.clear();
        nodes_.resize(count);
        // Each call fills one slot. Node counters are not updated here; the counting loop after
        // the re-sort does that for all nodes at once.
        const auto makeNode = [&](std::size_t i) {
            auto node = std::make_unique<TTreeNode>();
            node->Record = records[i];
            node->Order = slotInt(records[i], ofsOrder);
            node->ParentKey = slotInt(records[i], ofsParent);
            node->Key = slotInt(records[i], ofsKey);
            node->Shortcut = slotInt(records[i], ofsShortcut);
            node->Expanded = DefaultExpandedState;
            TTreeNode* n = node.get();
            nodes_[i] = std::move(node);
            if (n->Shortcut != 0) shortcuts.push_back(n);
            return n;
        };
        // The live records grouped by their parent key, in the order of Records.
        std::unordered_map<std::int32_t, std::vector<std::size_t>> byParent;
        // Records marked deleted are left out of the top-down pass and are placed by the pass for
        // unreached records below.
        for (std::size_t i = 0; i < count; ++i)
            if (records[i]->UpdateStatus != mrsDeleted) byParent[slotInt(records[i], ofsParent)].push_back(i);

        // Top down from the root. A record is placed once: meeting one already placed, or
        // coming back to the top level from below it, is a loop in the data.
        std::function<void(TTreeNode*, std::int32_t, int)> buildChildren = [&](TTreeNode* parent, std::int32_t key, int depth) {
            auto group = byParent.find(key);
            if (group == byParent.end()) return;
            // Key 0 below the root would look up the top-level group again; for example, a node
            // whose own key is 0 would try to place every top-level record beneath itself.
            if (depth >= kMaxDepth || (key == 0 && parent != root_.get())) {
                ShowLoop(key);
                return;
            }
            bool looped = false;
            for (std::size_t i : group->second) {
                // A record that is already placed is met again when its parent key is reached a
                // second time; it is skipped, and the loop is reported once for the whole group.
                if (nodes_[i]) {
                    looped = true;
                    continue;
                }
                TTreeNode* node = makeNode(i);
                AddNodeBuilt(parent, node);
                buildChildren(node, node->Key, depth + 1);
            }
            if (looped) ShowLoop(key);
        };
        buildChildren(root_.get(), 0, 0);

        // Records not reached from the top: below their parent when it has a node or gets one
        // first, at the top level when the parent is missing or the chain of parents closes
        // into a loop (one record of the loop goes to the top level, the rest follow it).
        std::vector<std::size_t> chain;
        std::vector<char> onChain(count, 0);
        std::unordered_map<const TMemoryRecord*, std::size_t> indexOf;  // filled on first need
        // The address-to-index map is built only the first time a parent has to be looked up; a
        // record that is not in the list yields count.
        const auto positionOf = [&](const TMemoryRecord* r) {
            if (indexOf.empty())
                for (std::size_t k = 0; k < count; ++k) indexOf.emplace(records[k], k);
            auto it = indexOf.find(r);
            return it == indexOf.end() ? count : it->second;
        };
        for (std::size_t i = 0; i < count; ++i) {
            if (nodes_[i]) continue;
            chain.assign(1, i);
            onChain[i] = 1;
            TTreeNode* anchor = root_.get();
            for (;;) {
                const std::size_t cur = chain.back();
                const std::int32_t parentKey = slotInt(records[cur], ofsParent);
                // A record whose parent key is 0, or whose parent does not exist, ends the chain,
                // and the chain is placed from the root.
                if (parentKey == 0) break;
                TMemoryRecord* parent = RecordByKey(parentKey);
                if (!parent) break;
                const std::size_t p = positionOf(parent);
                if (p >= count) break;
                if (nodes_[p]) {
                    anchor = nodes_[p].get();
                    break;
                }
                if (onChain[p]) break;
                onChain[p] = 1;
                chain.push_back(p);
            }
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                // The flag is cleared as each record is placed, so the same vector serves the next
                // chain.
                onChain[*it] = 0;
                TTreeNode* node = makeNode(*it);
                AddNodeBuilt(anchor, node);
                anchor = node;
            }
        }

        // Both lists by record identity, so that a record's node is found by binary search.
        std::vector<std::size_t> perm(count);
        for (std::size_t i = 0; i < count; ++i) perm[i] = i;
        std::sort(perm.begin(), perm.end(), [&](std::size_t a, std::size_t b) { return LessRecord(records[a], records[b]); });
        std::vector<TMemoryRecord*> sortedRecords(count);
        std::vector<std::unique_ptr<TTreeNode>> sortedNodes(count);
        for (std::size_t i = 0; i < count; ++i) {
            sortedRecords[i] = records[perm[i]];
            sortedNodes[i] = std::move(nodes_[perm[i]]);
        }
        nodeRecords_ = std::move(sortedRecords);
        nodes_ = std::move(sortedNodes);
        // Each node is counted exactly once, now that every slot holds a node.
        for (const auto& n : nodes_) Count(n.get(), 1);
    }
    // Copies for shortcuts are added before the order is written back, so the copies get their
    // places in the dataset too.
    FillShortcuts(shortcuts);
    SortDataSet();
    ApplyExpandedState();
}

void TQelODBCClientTree2::FillShortcuts(std::vector<TTreeNode*>& list) {
    // For each shortcut, only the target's direct children are copied below it; a copy does not
    // get children of its own here.
    std::function<void(TTreeNode*)> handle = [&](TTreeNode* shortcut) {
        TMemoryRecord* target = RecordByKey(shortcut->Shortcut);
        if (!target) throw Exception(std::string(kMsgShortcutKey) + std::to_string(shortcut->Shortcut));
        TTreeNode* targetNode = NodeOf(target);
        if (!targetNode) throw Exception(kMsgShortcutNode);
        // Taken first: a shortcut to itself or to its own parent adds below the node it reads.
        std::vector<TTreeNode*> children;
        for (TTreeNode* c = targetNode->FirstChild; c; c = c->NextSibling) children.push_back(c);
        for (TTreeNode* child : children) {
            // A child that is itself a shortcut still waiting in the list is filled first and
            // removed from the list, so it is never handled twice.
            auto waiting = std::find(list.begin(), list.end(), child);
            if (waiting != list.end()) {
                *waiting = nullptr;
                handle(child);
            }
            auto copy = std::make_unique<TTreeNode>();
            // The copy is a new dataset record made from the child's record; it enters both lists
            // through AddRecordToBuf, which counts it as a copy.
            copy->Record = dataSet_->CopyRecord(child->Record);
            copy->Order = child->Order;
            copy->Key = child->Key;
            copy->ParentKey = child->ParentKey;
            copy->Shortcut = child->Shortcut;
            copy->Expanded = DefaultExpandedState;
            TTreeNode* node = copy.get();
            AddRecordToBuf(std::move(copy));
            AddNode(shortcut, node);
        }
    };
    for (TTreeNode*& entry : list) {
        // Each entry is cleared before it is handled, so a recursive call that reaches it through
        // the list skips it.
        if (!entry) continue;
        TTreeNode* shortcut = entry;
        entry = nullptr;
        handle(shortcut);
    }
}

bool TQelODBCClientTree2::RebuildShortcuts() {
    // Nothing to remove and nothing to copy: the walk over every record is spared.
    if (!built_ || !dataSet_ || (shortcutCount_ == 0 && copyCount_ == 0)) return false;
    // Every copy, shown by a record subset or not. Unlinked first, freed after: a copy's node
    // may hang below another copy's node.
    const std::vector<TMemoryRecord*> all = dataSet_->AllRecords();
    // Taken by value, so the loop walks a fixed list while records are being freed. Copies are
    // recognised by having a main record.
    std::vector<std::unique_ptr<TTreeNode>> gone;
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        TMemoryRecord* r = *it;
        if (!r->MainRecord()) continue;
        TTreeNode* node = NodeOf(r);
        if (!node) throw Exception(kMsgCopyNode);
        Unlink(node);
        gone.push_back(RemoveFromBuf(node));
        dataSet_->FreeRecord(r);
    }
    gone.clear();
    // The copies are gone now, so the shortcut list is gathered from the remaining nodes, and
    // every copy is made again.
    std::vector<TTreeNode*> shortcuts;
    for (const auto& n : nodes_)
        if (n->Shortcut != 0) shortcuts.push_back(n.get());
    FillShortcuts(shortcuts);
    return true;
}

// ---------------------------------------------------------------- records and visibility

void TQelODBCClientTree2::SortDataSet() {
    // Writes the records in tree order: each node, then its subtree, then its next sibling. The
    // active record is remembered by address before the move.
    if (!dataSet_ || !root_) return;
    const std::vector<TMemoryRecord*>& records = dataSet_->Records();
    const int activeIndex = dataSet_->GetActiveRecordIndex();
    TMemoryRecord* active =
        activeIndex >= 0 && activeIndex < static_cast<int>(records.size()) ? records[static_cast<std::size_t>(activeIndex)] : nullptr;
    // Runs on every exit, including a throw from ArrangeAll, and after KeepCursorOn on the normal
    // path.
    ScopeExit resync([this] { ResyncDataSet(); });
    std::vector<TMemoryRecord*> ordered;
    ordered.reserve(records.size());
    std::vector<const TTreeNode*> stack;
    for (const TTreeNode* c = root_->FirstChild; c; c = c->NextSibling) stack.push_back(c);
    // Pushed reversed so the first sibling is popped first; for A (with children A1, A2) and B
    // this gives A, A1, A2, B.
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
        const TTreeNode* n = stack.back();
        stack.pop_back();
        ordered.push_back(n->Record);
        const std::size_t mark = stack.size();
        for (const TTreeNode* c = n->FirstChild; c; c = c->NextSibling) stack.push_back(c);
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
    }
    const std::vector<TMemoryRecord*>& all = dataSet_->AllRecords();
    // Records without a node would otherwise drop out of the list; they keep their relative order
    // at the end.
    if (ordered.size() != all.size()) {
        // Never lose a record the tree does not hold: it follows the tree's records.
        for (TMemoryRecord* r : all)
            if (!NodeOf(r)) ordered.push_back(r);
    }
    // Readers of the records (a pivot over them) hear that the records moved; a record subset
    // keeps its members, in tree order, and the full list takes the whole order.
    dataSet_->Store().ArrangeAll(std::move(ordered));
    if (active) KeepCursorOn(active);
}

void TQelODBCClientTree2::KeepCursorOn(TMemoryRecord* record) {
    // In insert state only the record position moves; an index of -1 means the record is no longer
    // listed.
    const int index = record->GetIndex();
    if (index >= 0 && dataSet_->State() != dsInsert) dataSet_->SetActiveRecordIndex(index);
    dataSet_->SetRecordPos(index);
}

void TQelODBCClientTree2::ResyncDataSet() {
    if (dataSet_ && dataSet_->Active() && dataSet_->State() == dsBrowse && !dataSet_->ControlsDisabled()) dataSet_->Resync();
}

void TQelODBCClientTree2::ApplyVisibility(TTreeNode* top) {
    // A node is visible when its parent is visible and expanded.
    std::vector<std::pair<TTreeNode*, bool>> stack;
    // Starting from the root, every top-level node is visible; starting lower, the top node keeps
    // the visibility its record already has, and only its subtree is recomputed.
    if (top == root_.get()) {
        for (TTreeNode* c = root_->FirstChild; c; c = c->NextSibling) stack.emplace_back(c, true);
    } else {
        stack.emplace_back(top, top->Record ? top->Record->TreeVisible : true);
    }
    while (!stack.empty()) {
        auto [node, visible] = stack.back();
        stack.pop_back();
        if (node->Record) node->Record->TreeVisible = visible;
        // The pair carries the visibility each child inherits, so a collapsed node hides all of
        // its descendants.
        for (TTreeNode* c = node->FirstChild; c; c = c->NextSibling) stack.emplace_back(c, visible && node->Expanded);
    }
}

void TQelODBCClientTree2::ApplyExpandedState() {
    if (!dataSet_ || !root_) return;
    ApplyVisibility(root_.get());
    CursorToVisible();
}

void TQelODBCClientTree2::CursorToVisible() {
    int pos = dataSet_->GetActiveRecordIndex();
    // Clamped to the last record and then moved back to the nearest visible one: with active index
    // 7 and 5 records it starts at 4, and if 4 and 3 are hidden it ends at 2, or at -1 when none
    // is visible.
    if (pos >= dataSet_->RealRecordCount()) pos = dataSet_->RealRecordCount() - 1;
    while (pos >= 0 && !dataSet_->IsRecordVisible(pos)) --pos;
    dataSet_->SetRecordPos(pos);
    ResyncDataSet();
}

void TQelODBCClientTree2::ShowNode(TTreeNode* node) {
    // Expands every ancestor below the root but not the node itself, and then recomputes
    // visibility from the highest of those ancestors.
    if (!node || !root_) return;
    TTreeNode* top = node;
    for (TTreeNode* p = node->Parent; p && p != root_.get(); p = p->Parent) {
        p->Expanded = true;
        top = p;
    }
    // A top-level record is always shown, so it is marked before its subtree inherits from it.
    if (top->Parent == root_.get() && top->Record) top->Record->TreeVisible = true;
    ApplyVisibility(top);
}

void TQelODBCClientTree2::SetExpanded(TTreeNode* node, bool expanded) {
    // The root cannot be collapsed, and an unchanged state costs nothing.
    if (!node || node == root_.get() || node->Expanded == expanded) return;
    node->Expanded = expanded;
    ApplyVisibility(node);
    ApplyExpandedState();
}

// ---------------------------------------------------------------- changes from the dataset

void TQelODBCClientTree2::CheckPost(TRecordBuffer buffer, const TMemoryRecord* record) {
    // Validates an edit buffer before posting; record is null for a new record. Problems are
    // reported by throwing, and the method returns normally when the values are acceptable.
    if (!built_ || !dataSet_ || !root_) return;
    const std::int32_t parentKey = BufferInt(buffer, idParentField);
    TTreeNode* node = nullptr;
    if (record) {
        node = NodeOf(record);
        if (!node) throw Exception(kMsgChangedNode);
        // An existing record that keeps both its parent and its order needs no check.
        if (parentKey == node->ParentKey && BufferInt(buffer, OrderField) == node->Order) return;
    } else {
        Variant key;
        dataSet_->GetFieldValueFromBuffer(KeyField, buffer, key);
        // A record without a key cannot be placed: the conversion refuses it.
        if (parentKey != 0 && key.ToInt32() == parentKey) throw Exception(kMsgOwnDescendant);
    }
    if (parentKey == 0) return;
    TMemoryRecord* parent = RecordByKey(parentKey);
    // The message differs for an existing record and a new one; only the new-record message gets
    // the missing key appended.
    if (!parent) throw Exception(record ? std::string(kMsgNewParentKey) : kMsgParentKey + std::to_string(parentKey));
    TTreeNode* parentNode = NodeOf(parent);
    if (!parentNode) throw Exception(record ? kMsgNewParentNode : kMsgParentNode);
    // Only an existing record can have descendants; walking up from the new parent and meeting the
    // record means the record would become its own ancestor.
    for (TTreeNode* p = parentNode; node && p; p = p->Parent)
        if (p == node) throw Exception(kMsgOwnDescendant);
}

void TQelODBCClientTree2::InsertRecord(TMemoryRecord* record) {
    // The parent must already be in the tree; a missing parent record or node is thrown before
    // anything is added, so a failure leaves the tree as it was.
    if (!built_ || !dataSet_ || !root_) return;
    BusyCursor busy;
    std::unique_ptr<TTreeNode> owned = NodeFromRecord(record);
    TTreeNode* node = owned.get();
    TTreeNode* parent = root_.get();
    if (node->ParentKey != 0) {
        TMemoryRecord* parentRecord = RecordByKey(node->ParentKey);
        if (!parentRecord) throw Exception(kMsgParentKey + std::to_string(node->ParentKey));
        parent = NodeOf(parentRecord);
        if (!parent) throw Exception(kMsgParentNode);
    }
    AddRecordToBuf(std::move(owned));
    AddNode(parent, node);
    // Without shortcuts the other records keep their places: the new one alone is moved.
    if (RebuildShortcuts() || dataSet_->GetFiltered2())
        SortDataSet();
    else
        PlaceRecord(node);
    // Only the new record's branch changes what is shown.
    ShowNode(node);
    CursorToVisible();
    dataSet_->SetRecordPos(record->GetIndex());
}

void TQelODBCClientTree2::PlaceRecord(TTreeNode* node) {
    // Moves only the new record in the dataset list; a record that is not listed (index below 0)
    // stays where it is.
    const int from = node->Record->GetIndex();
    if (from < 0) return;
    // Places in the list without the record: those after it move up by one.
    const auto placeAfter = [from](const TMemoryRecord* record) {
        const int at = record->GetIndex();
        // Example: with the record at 2 and a reference record at 5, the reference sits at 4 once
        // the record is taken out, so the target is 5; a reference at 1 gives 2.
        return (at > from ? at - 1 : at) + 1;
    };
    int to = 0;
    if (TTreeNode* prior = GetPriorNode(node)) {
        // After the prior sibling's subtree, whose last record is down its chain of last children.
        TTreeNode* last = prior;
        // The last record of a subtree is found by taking the last child at each level; for prior
        // P with children X, Y and Y's child Y1, that is Y1.
        while (last->FirstChild) {
            last = last->FirstChild;
            while (last->NextSibling) last = last->NextSibling;
        }
        to = placeAfter(last->Record);
    } else if (node->Parent != root_.get()) {
        to = placeAfter(node->Parent->Record);
    }
    dataSet_->Store().Move(from, std::max(to, 0));
}

void TQelODBCClientTree2::UpdateRecord(TMemoryRecord* record) {
    // Applies a posted change to the node. A change of parent or order moves the node, and with it
    // the whole subtree; the counters are taken off and put back around a shortcut change so they
    // follow the new value.
    if (!built_ || !dataSet_ || !root_) return;
    BusyCursor busy;
    TTreeNode* node = NodeOf(record);
    if (!node) throw Exception(kMsgChangedNode);
    const std::int32_t parentKey = RecordInt(record, idParentField);
    const std::int32_t order = RecordInt(record, OrderField);
    // The key and the shortcut are kept current; they alone do not move the node.
    node->Key = RecordInt(record, KeyField);
    const std::int32_t shortcut = ShortcutField ? RecordInt(record, ShortcutField) : 0;
    const bool shortcutChanged = shortcut != node->Shortcut;
    Count(node, -1);
    node->Shortcut = shortcut;
    Count(node, 1);
    // Key and shortcut changes alone leave the node in place; only a changed shortcut needs its
    // copies rebuilt and the order rewritten.
    if (parentKey == node->ParentKey && order == node->Order) {
        if (shortcutChanged) {
            RebuildShortcuts();
            SortDataSet();
            ApplyExpandedState();
        }
        return;
    }
    TTreeNode* parent = root_.get();
    if (parentKey != 0) {
        TMemoryRecord* parentRecord = RecordByKey(parentKey);
        if (!parentRecord) throw Exception(kMsgNewParentKey);
        parent = NodeOf(parentRecord);
        if (!parent) throw Exception(kMsgNewParentNode);
        // Same ancestor test as CheckPost, repeated because the values read here come from the
        // stored record.
        for (TTreeNode* p = parent; p; p = p->Parent)
            if (p == node) throw Exception(kMsgOwnDescendant);
    }
    Unlink(node);
    // The record's address is unchanged, so it goes back to the same index; removing and re-adding
    // keeps the counters and lists consistent.
    std::unique_ptr<TTreeNode> owned = RemoveFromBuf(node);
    node->ParentKey = parentKey;
    // Order is set before linking because LinkNode places the node by it.
    node->Order = order;
    AddRecordToBuf(std::move(owned));
    AddNode(parent, node);
    ShowNode(node);
    RebuildShortcuts();
    SortDataSet();
    CursorToVisible();
    dataSet_->SetRecordPos(record->GetIndex());
    ResyncDataSet();
}

void TQelODBCClientTree2::DeleteRecord(TMemoryRecord* record) {
    // A record without a node is ignored. The record itself is not freed here; only nodes and copy
    // records are.
    if (!built_ || !dataSet_ || !root_) return;
    TTreeNode* node = NodeOf(record);
    if (!node) return;
    BusyCursor busy;
    // A shortcut's copies go with it; any other child would lose its parent.
    for (TTreeNode* c = node->FirstChild; c; c = c->NextSibling)
        if (node->Shortcut == 0 || !c->Record->MainRecord()) throw Exception(kMsgHasChildren);
    // Another node whose shortcut equals this record's key blocks the deletion.
    for (const auto& n : nodes_)
        if (n->Shortcut != 0 && n->Shortcut == node->Key && n.get() != node) throw Exception(kMsgShortcutTarget);
    RemoveCopies(node);
    // The record's own copies below other shortcuts go with it, shown by a record subset or not.
    const std::vector<TMemoryRecord*> all = dataSet_->AllRecords();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        TMemoryRecord* r = *it;
        if (r->MainRecord() != record) continue;
        if (TTreeNode* copy = NodeOf(r)) {
            Unlink(copy);
            RemoveFromBuf(copy);
        }
        dataSet_->FreeRecord(r);
    }
    Unlink(node);
    // The returned owner is discarded, so the node is destroyed here.
    RemoveFromBuf(node);
}

void TQelODBCClientTree2::RemoveCopies(TTreeNode* node) {
    // Gathers the whole subtree below the node, detaches it in one step by clearing FirstChild,
    // and frees each copy's record; the nodes themselves live until the method returns.
    std::vector<TTreeNode*> copies;
    std::vector<TTreeNode*> stack;
    for (TTreeNode* c = node->FirstChild; c; c = c->NextSibling) stack.push_back(c);
    while (!stack.empty()) {
        TTreeNode* n = stack.back();
        stack.pop_back();
        copies.push_back(n);
        for (TTreeNode* c = n->FirstChild; c; c = c->NextSibling) stack.push_back(c);
    }
    node->FirstChild = nullptr;
    std::vector<std::unique_ptr<TTreeNode>> gone;
    for (TTreeNode* n : copies) {
        TMemoryRecord* r = n->Record;
        gone.push_back(RemoveFromBuf(n));
        dataSet_->FreeRecord(r);
    }
}

void TQelODBCClientTree2::CorrectOrders(TTreeNode* parent) {
    // correcting_ stops a nested call while this one posts values through the dataset.
    if (!DoOrderCorrection || correcting_ || !parent || !dataSet_ || !OrderField) return;
    correcting_ = true;
    ScopeExit done([this] { correcting_ = false; });
    TQelODBCConnection* connection = dataSet_->Connection();
    // A transaction is begun only when none is open, and committed only when it was begun here; a
    // failure rolls back any open transaction.
    const bool begun = connection && connection->Connected() && !connection->InTransaction();
    if (begun) connection->BeginTrans();
    {
        // A renumbering that fails is rolled back, with the transaction it runs in.
        ScopeFail rollback([connection] {
            if (connection && connection->InTransaction()) connection->RollbackTrans();
        });
        dataSet_->DisableControls();
        ScopeExit enable([this] { dataSet_->EnableControls(); });
        // The cursor position is saved so that it can be restored after the posts move the cursor.
        const TBookmark bookmark = dataSet_->GetBookmark();
        std::vector<TTreeNode*> children;
        // Taken before any post, so each record gets the number of its place at the start; numbers
        // run 0 to n-1 in sibling order.
        for (TTreeNode* c = parent->FirstChild; c; c = c->NextSibling) children.push_back(c);
        // Renumbered through the dataset's edit path, so that the change is posted.
        for (int i = static_cast<int>(children.size()) - 1; i >= 0; --i) {
            TMemoryRecord* r = children[static_cast<std::size_t>(i)]->Record;
            // Records that already hold their number are not posted.
            if (RecordInt(r, OrderField) == i) continue;
            // The record is made visible before the cursor is sent to it.
            ShowNode(children[static_cast<std::size_t>(i)]);
            TBookmark target(4);
            // The bookmark is the record's RecordID in four bytes.
            std::memcpy(target.data(), &r->RecordID, 4);
            if (!dataSet_->BookmarkValid(target)) {
                // Hidden by the filter or outside the record subset: posted without the cursor.
                dataSet_->PostRecordValue(r, OrderField, Variant::FromInt32(i));
                continue;
            }
            dataSet_->GotoBookmark(target);
            dataSet_->Edit();
            dataSet_->SetFieldValueToActiveBuffer(OrderField, Variant::FromInt32(i));
            dataSet_->Post();
        }
        if (!bookmark.empty() && dataSet_->BookmarkValid(bookmark)) dataSet_->GotoBookmark(bookmark);
    }
    if (begun) connection->CommitTrans();
}

void TQelODBCClientTree2::SortByOrder(const std::string& text) {
    // Parses a comma-separated list such as "Name DESC, Code", which gives Name descending and
    // Code ascending. The suffix must be upper case and preceded by one space, and empty items are
    // skipped.
    if (nodes_.empty() || Trim(text).empty() || !dataSet_ || !root_) return;
    BusyCursor busy;
    std::vector<TOrderKey> keys;
    std::size_t start = 0;
    // A trailing comma leaves one empty item at the end; the loop ends when start passes the end
    // of the text.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string item = Trim(std::string_view(text).substr(start, comma - start));
        start = comma + 1;
        if (item.empty()) continue;
        bool descending = false;
        if (item.size() > 4 && item.compare(item.size() - 4, 4, " ASC") == 0) {
            item = Trim(item.substr(0, item.size() - 4));
        } else if (item.size() > 5 && item.compare(item.size() - 5, 5, " DESC") == 0) {
            item = Trim(item.substr(0, item.size() - 5));
            descending = true;
        }
        keys.push_back({dataSet_->FieldByName(item), descending, true});
    }
    if (keys.empty()) return;

    // The value a node is ordered by: the extreme along its record and the chain of last
    // children below it (the largest ascending, the smallest descending).
    const auto extreme = [&](const TTreeNode* node, const TOrderKey& key) {
        // Follows the last child at each level: for a node whose last child L has last child M,
        // the candidates are the node, L and M.
        const TMemoryRecord* best = node->Record;
        for (const TTreeNode* n = node->FirstChild; n;) {
            const TTreeNode* last = n;
            while (last->NextSibling) last = last->NextSibling;
            const int c = dataSet_->CompareRecordValues(last->Record, best, key);
            if (key.Descending ? c < 0 : c > 0) best = last->Record;
            n = last->FirstChild;
        }
        return best;
    };
    const bool firstDescending = keys.front().Descending;
    struct Entry {
        TTreeNode* Node;
        std::vector<const TMemoryRecord*> Values;
    };
    const auto sortChildren = [&](TTreeNode* parent) {
        std::vector<Entry> entries;
        for (TTreeNode* c = parent->FirstChild; c; c = c->NextSibling) {
            Entry e{c, {}};
            for (const TOrderKey& key : keys) e.Values.push_back(extreme(c, key));
            entries.push_back(std::move(e));
        }
        if (entries.size() < 2) return;
        std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
            for (std::size_t k = 0; k < keys.size(); ++k) {
                int c = dataSet_->CompareRecordValues(a.Values[k], b.Values[k], keys[k]);
                if (keys[k].Descending) c = -c;
                if (c != 0) return c < 0;
            }
            // Ties are broken by RecordID, in the direction of the first key, so the result does
            // not depend on the sort's handling of equal entries.
            const std::int32_t ia = a.Node->Record->RecordID, ib = b.Node->Record->RecordID;
            return firstDescending ? ia > ib : ia < ib;
        });
        parent->FirstChild = entries.front().Node;
        for (std::size_t i = 0; i < entries.size(); ++i)
            entries[i].Node->NextSibling = i + 1 < entries.size() ? entries[i + 1].Node : nullptr;
    };
    // Children before their parent's sibling group: the chain of last children is final.
    std::vector<std::pair<TTreeNode*, bool>> stack{{root_.get(), false}};
    while (!stack.empty()) {
        auto [node, visited] = stack.back();
        stack.pop_back();
        if (visited) {
            sortChildren(node);
            continue;
        }
        stack.emplace_back(node, true);
        for (TTreeNode* c = node->FirstChild; c; c = c->NextSibling)
            if (c->FirstChild) stack.emplace_back(c, false);
    }
    // The new sibling order reaches the dataset only through this rewrite.
    SortDataSet();
}

void TQelODBCClientTree2::ReplaceKey(std::int32_t oldKey, std::int32_t newKey) {
    // Only the nodes' stored keys and parent keys change; the record values are left as they are.
    for (const auto& n : nodes_) {
        if (n->Key == oldKey) n->Key = newKey;
        if (n->ParentKey == oldKey) n->ParentKey = newKey;
    }
}

}  // namespace kubrix
