/*
 * Builds a tree over the records of one in-memory dataset: each level holds the distinct stored
 * slots of one key field in CompareMemBlocks order, and each leaf keeps the records sharing a full
 * key path. SetActive checks the dataset is open and the field list set, resolves the key fields
 * and builds; while loading it only stores the wanted state, which Loaded applies. A second
 * dataset set as index data registers this index and gets its fields and rows rewritten by
 * InitIndexData: a key column and a node-id column per level plus an is_total flag. Changing the
 * data or field list of an active index clears the tree and leaves it inactive.
 */
#include "dataset/ClientIndex2.h"

#include <algorithm>
#include <cstring>

#include "dataset/ODBCFields.h"
#include "support/ScopeGuard.h"
#include "dataset/MemDataSet.h"
#include "dataset/RecordStore.h"
#include "dataset/StoredValue.h"
#include "support/Errors.h"
#include "support/ValueCodec.h"

namespace kubrix {

namespace {

constexpr const char* kMsgNoOffset = "Не получено смещение данных по полю ";

// Same sign mapping as the key index: a CompareMemBlocks 1 becomes -1.
int CompareKey(const std::uint8_t* a, const std::uint8_t* b, int size) {
    const int c = CompareMemBlocks(a, b, size);
    return c == 0 ? 0 : (c == 1 ? -1 : 1);
}

}  // namespace

TQelODBCClientIndex2::TQelODBCClientIndex2(TComponent* owner) : TComponent(owner) {}

TQelODBCClientIndex2::~TQelODBCClientIndex2() {
    ClearData();
    // Only detaches when the index dataset still names this index.
    if (indexData_ && indexData_->GetSecondIndex() == this) indexData_->SetSecondIndex(nullptr);
}

void TQelODBCClientIndex2::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation != TOperation::opRemove) return;
    if (data_ && component == dataComponent_) {
        ClearData();
        keyFields_.clear();
        data_ = nullptr;
        dataComponent_ = nullptr;
    }
    // Both checks run because one dataset may serve as data and as index data.
    if (indexData_ && component == indexComponent_) {
        indexData_ = nullptr;
        indexComponent_ = nullptr;
    }
}

void TQelODBCClientIndex2::SetData(IMemDataSet* dataSet) {
    if (active_ && !loading_) ClearData();
    // Data and index data may be one dataset sharing one notice, so it is withdrawn only when the
    // index dataset is another one.
    if (data_ && data_ != indexData_) RemoveFreeNotification(dataComponent_);
    data_ = dataSet;
    dataComponent_ = data_ ? &data_->AsDataSet() : nullptr;
    if (data_) FreeNotification(dataComponent_);
}

void TQelODBCClientIndex2::SetFieldName(const std::string& names) {
    if (active_ && !loading_) ClearData();
    fieldName_ = names;
}

void TQelODBCClientIndex2::SetIndexData(IMemDataSet* dataSet) {
    if (indexData_ && indexData_ != data_) RemoveFreeNotification(indexComponent_);
    if (indexData_ && indexData_->GetSecondIndex() == this) indexData_->SetSecondIndex(nullptr);
    indexData_ = dataSet;
    indexComponent_ = indexData_ ? &indexData_->AsDataSet() : nullptr;
    if (!indexData_) return;
    FreeNotification(indexComponent_);
    indexData_->SetSecondIndex(this);
    // Rows are written now only for an active index outside loading; otherwise SetActive writes
    // them after building.
    if (active_ && !loading_) InitIndexData();
}

void TQelODBCClientIndex2::ClearData() {
    root_.reset();
    active_ = false;
}

void TQelODBCClientIndex2::ResolveKeyFields() {
    keyFields_.clear();
    std::vector<TKeyField> keys;
    for (const std::string& name : SplitFieldNames(fieldName_)) {
        TField* f = data_->AsDataSet().FindField(name);
        if (!f) continue;
        IODBCField* odbc = AsODBCField(f);
        const std::int32_t ofs = odbc ? odbc->GetDataOfs() : -1;
        // keyFields_ was emptied first, so a raise leaves the index with no key fields.
        if (ofs < 0) throw Exception(kMsgNoOffset + f->FieldName());
        // Name, type, size and required flag are kept besides the offset and slot size, since
        // InitIndexData defines its output columns from them.
        keys.push_back({f->FieldName(), f->DataType(), f->Size(), f->Required(), ofs,
                        static_cast<int>(f->SlotLength()) + 1});
    }
    keyFields_ = std::move(keys);
}

void TQelODBCClientIndex2::Loaded() {
    loading_ = false;
    if (active_) SetActive(true);
}

void TQelODBCClientIndex2::SetActive(bool value) {
    if (loading_) {
        active_ = value;
        return;
    }
    // Even SetActive(true) on an active index drops the tree first and rebuilds it.
    ClearData();
    if (!value) return;
    if (!data_) throw Exception("Нет набора данных");
    if (!data_->AsDataSet().Active()) throw Exception("Набор данных не открыт");
    if (fieldName_.empty()) throw Exception("Нет списка полей индекса");
    ResolveKeyFields();
    {
        // A raise in CreateData clears the half-built tree and leaves active_ false.
        ScopeFail clear([this] { ClearData(); });
        CreateData();
    }
    active_ = true;
    if (indexData_) InitIndexData();
}

std::unique_ptr<TQelODBCClientIndex2::TNode> TQelODBCClientIndex2::NewNode(TNode* parent, const std::uint8_t* key,
                                                                          int size) {
    auto node = std::make_unique<TNode>();
    node->Parent = parent;
    if (key) node->Key.assign(key, key + size);
    // CreateData resets the counter, so the root gets Id 1 and ids are unique within one build.
    node->Id = ++nextId_;
    return node;
}

void TQelODBCClientIndex2::Add(TMemoryRecord* record, TNode* node, int level) {
    // Inserts one record: at each level a binary search finds or inserts the child holding this
    // field's slot, then descends; the leaf at the last level gets the record.
    if (!record || !record->Data || !node || level < 0 || level >= static_cast<int>(keyFields_.size())) return;
    const TKeyField& key = keyFields_[static_cast<std::size_t>(level)];
    const std::uint8_t* slot = record->Data + key.Offset;
    auto& children = node->Children;
    int low = 0, high = static_cast<int>(children.size()) - 1, found = -1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int c = CompareKey(slot, children[static_cast<std::size_t>(middle)]->Key.data(), key.SlotSize);
        if (c < 0) high = middle - 1;
        else if (c > 0) low = middle + 1;
        else {
            found = middle;
            break;
        }
    }
    if (found < 0) {
        children.insert(children.begin() + low, NewNode(node, slot, key.SlotSize));
        found = low;
    }
    TNode* child = children[static_cast<std::size_t>(found)].get();
    if (level + 1 < static_cast<int>(keyFields_.size()))
        Add(record, child, level + 1);
    else
        child->Records.push_back(record);
}

void TQelODBCClientIndex2::CreateData() {
    nextId_ = 0;
    root_ = NewNode(nullptr, nullptr, 0);
    // The root exists after every build, even with no key fields.
    if (!data_ || keyFields_.empty()) return;
    // One stable sort by the whole key path gives the tree that adding the records one by
    // one gives, without shifting the child lists for every new group.
    std::vector<TMemoryRecord*> sorted;
    sorted.reserve(data_->Store().List().size());
    for (TMemoryRecord* r : data_->Store().List())
        if (r->Data) sorted.push_back(r);
    auto comparePath = [&](const TMemoryRecord* a, const TMemoryRecord* b) {
        for (const TKeyField& k : keyFields_)
            if (int c = CompareKey(a->Data + k.Offset, b->Data + k.Offset, k.SlotSize)) return c;
        return 0;
    };
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const TMemoryRecord* a, const TMemoryRecord* b) { return comparePath(a, b) < 0; });
    const std::size_t levels = keyFields_.size();
    std::vector<TNode*> path(levels, nullptr);
    for (TMemoryRecord* rec : sorted) {
        std::size_t level = 0;
        // The previous record's path is kept for the leading levels whose slots match; from the
        // first mismatch fresh nodes are appended, already in order since records come sorted.
        // Example: (A,1), (A,1), (A,2), (B,1) give A with children 1 and 2, then B with child 1,
        // the first two records sharing one leaf.
        while (level < levels && path[level] &&
               CompareKey(rec->Data + keyFields_[level].Offset, path[level]->Key.data(), keyFields_[level].SlotSize) == 0)
            ++level;
        for (; level < levels; ++level) {
            TNode* parent = level == 0 ? root_.get() : path[level - 1];
            const TKeyField& k = keyFields_[level];
            parent->Children.push_back(NewNode(parent, rec->Data + k.Offset, k.SlotSize));
            path[level] = parent->Children.back().get();
            for (std::size_t deeper = level + 1; deeper < levels; ++deeper) path[deeper] = nullptr;
        }
        path[levels - 1]->Records.push_back(rec);
    }
}

void TQelODBCClientIndex2::InitIndexData() {
    // Nothing is written while the index dataset is loading.
    if (!indexData_ || indexData_->Loading()) return;
    TDataSet& out = indexData_->AsDataSet();
    out.Close();
    // Deletes the old field objects from a copy of the list, then clears the definitions, so
    // earlier field pointers and rows are gone.
    std::vector<TField*> fields = out.Fields();
    for (TField* f : fields) delete f;
    out.FieldDefs().Clear();
    for (const TKeyField& k : keyFields_) {
        // Only these types carry a size; the others pass 0.
        const bool sized = k.DataType == ftString || k.DataType == ftBytes || k.DataType == ftVarBytes ||
                           k.DataType == ftWideString || k.DataType == ftGuid;
        TFieldDef* def = out.FieldDefs().Add(k.Name, k.DataType, sized ? k.Size : 0, k.Required);
        // BCD columns always get size 4 and precision 19, whatever the source field's size.
        if (k.DataType == ftBCD) {
            def->Size = 4;
            def->Precision = 19;
        }
        // Example: keys a and b give columns a, a_node, b, b_node and finally is_total.
        out.FieldDefs().Add(k.Name + "_node", ftInteger);
    }
    out.FieldDefs().Add("is_total", ftBoolean);
    out.Open();
    outKeys_.clear();
    outNodes_.clear();
    for (const TKeyField& k : keyFields_) {
        outKeys_.push_back(out.FieldByName(k.Name));
        outNodes_.push_back(out.FieldByName(k.Name + "_node"));
    }
    outTotal_ = out.FieldByName("is_total");
    // The root is level -1, so its children fill the first key column.
    if (root_ && !keyFields_.empty()) WriteRows(root_.get(), -1);
    out.Resync();
    out.DataEvent(TDataEvent::deDataSetChange);
}

void TQelODBCClientIndex2::WriteRows(const TNode* node, int level) {
    const int last = static_cast<int>(keyFields_.size()) - 1;
    // At the parent level of the last key field each leaf becomes a detail row, then one total row
    // follows for this node and each ancestor below the root. Example: keys k1, k2, k3 with group
    // A/x give rows A/x/1, A/x/2, total A/x, total A; with one key field no total rows are
    // written.
    if (level == last - 1) {
        for (const auto& child : node->Children) AppendRow(child.get(), last, false);
        // One total row per enclosing group, innermost first.
        int l = level;
        for (const TNode* n = node; n != root_.get() && n; n = n->Parent, --l) AppendRow(n, l, true);
        return;
    }
    for (const auto& child : node->Children) WriteRows(child.get(), level + 1);
}

void TQelODBCClientIndex2::AppendRow(const TNode* deepest, int deepestLevel, bool total) {
    IMemDataSet& out = *indexData_;
    TMemoryRecord* rec = out.AddRecord();
    int level = deepestLevel;
    // Fills columns from the deepest node up through its parents; deeper levels stay unset, so a
    // total row for A carries only A's columns.
    for (const TNode* n = deepest; n && level >= 0; n = n->Parent, --level) {
        const auto l = static_cast<std::size_t>(level);
        if (std::uint8_t* slot = TRecordStore::FindFieldData(rec->Data, outKeys_[l])) {
            // Copies at most the output slot with its flag byte, and at most the stored key.
            const std::size_t size = std::min<std::size_t>(n->Key.size(), outKeys_[l]->SlotLength() + 1u);
            if (keyFields_[l].DataType == ftVariant) {
                // A stored Variant owns its value: copy it, never its bytes.
                if (size == n->Key.size() && n->Key[0]) {
                    VariantSlotAssign(slot + 1, VariantSlotRead(n->Key.data() + 1));
                    slot[0] = 1;
                }
            } else {
                std::memcpy(slot, n->Key.data(), size);
            }
        }
        // The node id is written even when the key column's slot is not found.
        out.SetFieldValueInBuffer(outNodes_[l], rec, Variant::FromInt32(n->Id));
    }
    // Detail rows leave is_total as the new record holds it.
    if (total) out.SetFieldValueInBuffer(outTotal_, rec, Variant::FromBool(true));
}

}  // namespace kubrix
