/*
 * Keeps the pivot model in step with its record source and its listeners. It listens to the
 * source, and whenever records appear or go it clears both axis trees and the inclusion flags,
 * rebuilds the pivot fields and lays the grid out again. UpdateGrid runs record inclusion, node
 * visibility, layout and sums, then repaints by notifying every listener. BeginUpdate and
 * EndUpdate bracket changes: UpdateGrid does nothing while UpdateLock is positive, and leaving the
 * outermost bracket either re-applies the stored data orderings or updates the grid once.
 */
#include "pivot/Kubrix.h"

#include <algorithm>

#include "support/CursorStack.h"

namespace kubrix {

TQelKubrix::TQelKubrix()
    : XAxis(*this, true), YAxis(*this, true), DataFields(*this, false),
      fields_(std::make_unique<TQelOLAPFields>(static_cast<IPivotContext&>(*this))) {
    // The empty layout from the start: a view never shows a provisional grid of totals.
    UpdateGrid();
}

TQelKubrix::~TQelKubrix() {
    // Set first: while it is true, Tell and UpdateGrid return at once, so the clearing below
    // notifies nobody and lays nothing out.
    destroying_ = true;
    fields_->OnChange = nullptr;  // whoever listens may already be gone
    listeners_.clear();
    // Detaches from the source so it stops calling RecordSourceChanged on a model that is going
    // away.
    if (source_) source_->RemoveListener(this);
    source_ = nullptr;
    XAxis.ClearIndex();
    YAxis.ClearIndex();
    fields_->FillFromData(nullptr);
}

void TQelKubrix::SetRecordSource(TRecordSource* source) {
    // The same source again causes no re-registration and no rebuild.
    if (source == source_) return;
    if (source_) source_->RemoveListener(this);
    // Taken before the switch, because a rebuild is needed when the old or the new source is
    // active; switching between two inactive sources rebuilds nothing.
    const bool wasActive = Records() != nullptr;
    source_ = source;
    if (source_) source_->AddListener(this);
    if (wasActive || Records()) RecordsChanged();
}

void TQelKubrix::RecordSourceChanged(TRecordSource& source, TRecordSourceChange change) {
    // Notices from any source other than the current one are ignored.
    if (&source != source_) return;
    TraceScope trace(this, "TQelKubrix.RecordSourceChanged");
    // On Destroyed the pointer is dropped before the rebuild, so Records() returns nullptr and the
    // fields are filled from no data.
    if (change == TRecordSourceChange::Destroyed) {
        source_->RemoveListener(this);
        source_ = nullptr;
    }
    RecordsChanged();
}

int TQelKubrix::RecordCount() const {
    const TRecordSource* records = Records();
    return records ? records->RecordCount() : 0;
}

void TQelKubrix::RecordsChanged() {
    // The trees hold record indices and dictionary entries of the data just left behind.
    XAxis.ClearIndex();
    YAxis.ClearIndex();
    // The flags were sized for the old records; CheckRecsVisible sizes them anew during
    // UpdateGrid.
    RecordIncluded.reset();
    fields_->FillFromData(Records());
    // The old numbers must not stay on screen: lay out what the model holds now (an empty grid
    // when nothing is placed).
    UpdateGrid();
}

void TQelKubrix::AddListener(IKubrixListener* listener) {
    // Null pointers and listeners already in the list are skipped, so each listener is called at
    // most once per notification.
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void TQelKubrix::RemoveListener(IKubrixListener* listener) { std::erase(listeners_, listener); }

void TQelKubrix::Tell(const std::function<void(IKubrixListener&)>& call) {
    if (destroying_) return;
    // Iterates over a copy so a listener may add or remove listeners during its call; each one is
    // checked against the live list first, so a listener removed meanwhile is not called.
    const std::vector<IKubrixListener*> listeners = listeners_;
    for (IKubrixListener* l : listeners) {
        if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end()) call(*l);
    }
}

void TQelKubrix::ReleaseField(const TQelOLAPField* field) {
    XAxis.ForgetField(field);
    YAxis.ForgetField(field);
    DataFields.ForgetField(field);
    if (DataFields.Count() == 0) DataFields.IndexNames.clear();
}

void TQelKubrix::Repaint() {
    Tell([this](IKubrixListener& l) { l.KubrixShown(*this); });
}

void TQelKubrix::ApplyDataOrderBy(bool horizontal) { RefreshDataOrder(horizontal ? 'G' : 'V'); }

void TQelKubrix::EndUpdate() {
    // An EndUpdate without a matching BeginUpdate leaves the lock at 0 and still updates.
    if (UpdateLock > 0) --UpdateLock;
    if (UpdateLock != 0) return;
    // Both orderings are read before either is applied; RefreshDataOrder updates the grid itself,
    // so UpdateGrid is called directly only when neither ordering is set.
    const bool g = GDataOrderBy.IsArray(), v = VDataOrderBy.IsArray();
    if (g) ApplyDataOrderBy(true);
    if (v) ApplyDataOrderBy(false);
    if (!g && !v) UpdateGrid();
}

void TQelKubrix::UpdateGrid() {
    // EndUpdate catches up on what is skipped here inside a bracket.
    if (UpdateLock > 0 || destroying_) return;
    TraceScope trace(this, "TQelKubrix.UpdateGrid");
    UpdateNodesVisible();
    LayoutGrid();
    UpdateGridLayout();
    DataFields.UpdateCalcData();
    Repaint();
}

void TQelKubrix::CheckRecsVisible() {
    TraceScope trace(this, "TQelKubrix.CheckRecsVisible");
    const TRecordSource* records = Records();
    if (!records) {
        RecordIncluded.reset();
        return;
    }
    // Every record starts included (1) and the walk only clears flags, so a record under no node
    // stays included.
    RecordIncluded.emplace(static_cast<std::size_t>(records->RecordCount()), std::uint8_t{1});
    auto& included = *RecordIncluded;
    // A leaf keeps a record's flag only if every value entry on the path from the top level down
    // to the leaf is selected and the flag is still 1. The flag may already have been cleared
    // while walking the other axis. For example, a record under a deselected value on XAxis ends
    // at 0 whatever YAxis holds.
    auto walk = [&included](auto& self, const TOLAPNode* node, bool inherited) -> void {
        const bool selected = node->Entry->Selected;
        if (!node->Leaf) {
            for (const TOLAPNode* child : node->Children) self(self, child, inherited && selected);
            return;
        }
        for (std::int32_t r : node->Records) {
            // Record indices outside the current record count are skipped.
            if (r < 0 || static_cast<std::size_t>(r) >= included.size()) continue;
            auto& flag = included[static_cast<std::size_t>(r)];
            flag = static_cast<std::uint8_t>(inherited && flag && selected);
        }
    };
    for (const TQelOLAPVisibleFields* axis : {&XAxis, &YAxis}) {
        // Axes with no fields, no tree or only a leaf root have no values to filter by.
        if (axis->Count() == 0 || !axis->Root || axis->Root->Leaf) continue;
        for (const TOLAPNode* child : axis->Root->Children) walk(walk, child, true);
    }
}

void TQelKubrix::UpdateNodesVisible() {
    TraceScope trace(this, "TQelKubrix.UpdateNodesVisible");
    CheckRecsVisible();
    XAxis.UpdateNodesVisible();
    YAxis.UpdateNodesVisible();
}

bool TQelKubrix::IsNodeVisible(const TQelOLAPVisibleFields&, const TOLAPNode* node) const {
    if (!node) return false;
    // The walk starts at the parent and stops at the root, which has no Entry. The node's own
    // Expanded flag does not matter; any collapsed ancestor hides it.
    for (const TOLAPNode* p = node->Parent; p && p->Entry; p = p->Parent) {
        if (!p->Entry->Expanded) return false;
    }
    return true;
}

}  // namespace kubrix
