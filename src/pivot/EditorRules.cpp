/*
 * Turns a grid into editor input and keeps the editor's four lists of field indices, where the
 * value EditorMarker stands for the data marker. SetReport fills the lists, and Drop applies a
 * move checked by CanDrop. After each drop, the marker is shown only while the data list has two
 * or more fields; RemoveMarker records where it stood so that InsertMarker can put it back there.
 * Layout turns the lists back into ';'-terminated name lists together with the marker's place and
 * index.
 */
#include "pivot/EditorRules.h"

#include <algorithm>

#include "pivot/Kubrix.h"
#include "support/Errors.h"
#include "support/FieldTraits.h"

namespace kubrix {

bool IsSummableFieldType(TFieldType type) { return FieldTraits(type).Summable; }

TKubrixEditorInput EditorInputFromGrid(const TQelKubrix& grid) {
    TKubrixEditorInput in;
    const TQelOLAPFields& fields = grid.OLAPFields();
    for (int i = 0; i < fields.Count(); ++i) {
        const TQelOLAPField& f = fields.Items(i);
        // The column's type decides what may be summed.
        in.Fields.push_back({f.FieldName, f.Caption(), f.DataType});
    }
    auto names = [](const TQelOLAPVisibleFields& list, std::vector<std::string>& out) {
        for (int i = 0; i < list.Count(); ++i) {
            const TQelOLAPVisibleField& v = list.Field(i);
            // A placed entry is named by its pivot field when it has one, otherwise by the visible
            // field's own name.
            out.push_back(v.OLAPField ? v.OLAPField->FieldName : v.FieldName);
        }
    };
    names(grid.XAxis, in.XFields);
    names(grid.YAxis, in.YFields);
    names(grid.DataFields, in.DFields);
    // DSettings is filled in the same order as DFields, one entry per data field.
    for (int i = 0; i < grid.DataFields.Count(); ++i) in.DSettings.push_back(grid.DataFields.Field(i).Settings);
    in.DataPlace = grid.DataPlace;
    in.DataIndex = grid.DataIndex;
    return in;
}

namespace {

int IndexOf(const std::vector<int>& list, int value) {
    auto it = std::find(list.begin(), list.end(), value);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

bool IsAxis(TEditorList list) { return list == elXFields || list == elYFields; }

}  // namespace

// The lists are built in a local array and assigned only at the end, so a missing name raises
// before any member changes.
void TKubrixEditorLists::SetReport(const TKubrixEditorInput& input) {
    // Resolve everything first so that a bad name leaves the lists as they were.
    std::array<std::vector<int>, 4> lists;
    for (std::size_t i = 0; i < input.Fields.size(); ++i) lists[elAllFields].push_back(static_cast<int>(i));
    auto place = [&](const std::vector<std::string>& names, std::vector<int>& to) {
        for (const auto& name : names) {
            auto it = std::find_if(input.Fields.begin(), input.Fields.end(),
                                   [&](const TKubrixEditorField& f) { return f.Name == name; });
            if (it == input.Fields.end()) DatabaseError("Field not found: " + name);
            int field = static_cast<int>(it - input.Fields.begin());
            // A field lives in one list only.
            bool placed = false;
            // The loop checks the axis lists and the data list, so a name already placed on one of
            // them, or repeated in the same list, is skipped.
            for (int l = elXFields; l <= elDFields; ++l) placed = placed || IndexOf(lists[l], field) >= 0;
            if (!placed) to.push_back(field);
        }
    };
    place(input.XFields, lists[elXFields]);
    place(input.YFields, lists[elYFields]);
    place(input.DFields, lists[elDFields]);

    fields_ = input.Fields;
    lists_ = std::move(lists);
    // Any nonzero place becomes 1, and a negative index becomes 0.
    dataPlace_ = input.DataPlace != 0 ? 1 : 0;
    dataIndex_ = std::max(0, input.DataIndex);
    lastDropIndex_ = -1;
    // The marker appears only with two or more data fields; InsertMarker clamps the remembered
    // index to the length of the list.
    if (Count(elDFields) > 1) InsertMarker();
}

std::string TKubrixEditorLists::EntryText(TEditorList list, int index) const {
    if (index < 0 || index >= Count(list)) ListIndexError(index);
    int entry = lists_[list][static_cast<std::size_t>(index)];
    if (entry == EditorMarker) return EditorMarkerText;
    const auto& f = fields_[static_cast<std::size_t>(entry)];
    return f.Label.empty() ? f.Name : f.Label;
}

// The axis lists take any entry, including the marker. The data list takes only summable fields,
// never the marker. The field list takes only entries coming from another list.
bool TKubrixEditorLists::CanDrop(TEditorList source, int sourceIndex, TEditorList target) const {
    if (sourceIndex < 0 || sourceIndex >= Count(source)) return false;
    int entry = lists_[source][static_cast<std::size_t>(sourceIndex)];
    switch (target) {
        case elXFields:
        case elYFields:
            return true;
        case elAllFields:
            // Taking a field off its list; the marker has no field to take off.
            return source != elAllFields && entry != EditorMarker;
        case elDFields:
            return entry != EditorMarker && IsSummableFieldType(fields_[static_cast<std::size_t>(entry)].DataType);
    }
    return false;
}

bool TKubrixEditorLists::Drop(TEditorList source, int sourceIndex, TEditorList target, int targetIndex) {
    if (!CanDrop(source, sourceIndex, target)) return false;
    auto& from = List(source);
    auto& to = List(target);
    const int entry = from[static_cast<std::size_t>(sourceIndex)];

    // The field list always holds every index, so dropping on it only removes the entry from the
    // source; the reported position is the field's fixed place in the field list.
    if (target == elAllFields) {
        from.erase(from.begin() + sourceIndex);
        if (source == elDFields && Count(elDFields) < 2) RemoveMarker();
        lastDropIndex_ = IndexOf(to, entry);
        return true;
    }

    // An index outside the target means the entry goes to the end.
    if (targetIndex < 0 || targetIndex >= static_cast<int>(to.size())) targetIndex = -1;
    // A field taken from the field list while already in the target only changes its place
    // there: copying it would list it twice.
    const int already = source == elAllFields ? IndexOf(to, entry) : -1;
    // The entry is erased before it is reinserted, so targetIndex counts in the shortened list.
    // For example, moving position 0 of [4,7,9] to index 2 gives [7,9,4].
    if (source == target || already >= 0) {
        const int current = source == target ? sourceIndex : already;
        to.erase(to.begin() + current);
        const auto at = targetIndex < 0 ? to.size() : static_cast<std::size_t>(targetIndex);
        to.insert(to.begin() + static_cast<std::ptrdiff_t>(at), entry);
    } else {
        if (targetIndex < 0)
            to.push_back(entry);
        else
            to.insert(to.begin() + targetIndex, entry);
        // Copying from the field list leaves the field there but takes it off the other placed
        // list that held it, which keeps each field in one placed list.
        if (source == elAllFields) {
            // The field leaves whatever other list held it; the field list keeps it.
            for (TEditorList l : {elXFields, elYFields, elDFields}) {
                int ignored = 0;
                if (l != target) DeleteField(List(l), entry, ignored);
            }
        } else {
            from.erase(from.begin() + sourceIndex);
        }
    }
    // If a field left the data list and fewer than two remain, the marker is removed; when a drop
    // brings the data list to exactly two, the marker returns to its remembered place.
    if (Count(elDFields) < 2) RemoveMarker();
    if (target == elDFields && source != elDFields && Count(elDFields) == 2) InsertMarker();
    // The position is found by value, so it also works for a moved marker.
    lastDropIndex_ = IndexOf(to, entry);
    return true;
}

// Only the axis lists are searched, because CanDrop never lets the marker onto the data list.
bool TKubrixEditorLists::FindMarker(TEditorList& list, int& index) const {
    for (TEditorList l : {elXFields, elYFields}) {
        int i = IndexOf(lists_[l], EditorMarker);
        if (i >= 0) {
            list = l;
            index = i;
            return true;
        }
    }
    return false;
}

// The marker is left out of the name lists; its list and position become DataPlace and DataIndex,
// which stay 0 when no marker is shown.
TKubrixEditorLayout TKubrixEditorLists::Layout() const {
    TKubrixEditorLayout out;
    auto names = [&](TEditorList list, std::string& text) {
        const auto& entries = lists_[list];
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i] == EditorMarker) {
                if (IsAxis(list)) {
                    out.DataPlace = list == elYFields ? 1 : 0;
                    out.DataIndex = static_cast<int>(i);
                }
                continue;
            }
            text += fields_[static_cast<std::size_t>(entries[i])].Name;
            text += ';';
        }
    };
    names(elXFields, out.XFields);
    names(elYFields, out.YFields);
    names(elDFields, out.DFields);
    return out;
}

bool TKubrixEditorLists::DeleteField(std::vector<int>& list, int value, int& index) {
    int i = IndexOf(list, value);
    if (i < 0) return false;
    list.erase(list.begin() + i);
    index = i;
    return true;
}

// The X list is checked first, then Y; each removal records the place so that InsertMarker can
// restore it.
void TKubrixEditorLists::RemoveMarker() {
    int index = 0;
    if (DeleteField(List(elXFields), EditorMarker, index)) {
        dataIndex_ = index;
        dataPlace_ = 0;
    }
    if (DeleteField(List(elYFields), EditorMarker, index)) {
        dataIndex_ = index;
        dataPlace_ = 1;
    }
}

void TKubrixEditorLists::InsertMarker() {
    TEditorList list = elXFields;
    int index = 0;
    if (FindMarker(list, index)) return;
    auto& to = List(dataPlace_ == 1 ? elYFields : elXFields);
    // For example, a remembered index of 5 in a list of 3 entries inserts the marker at 3, the end
    // of the list.
    const auto at = std::min(static_cast<std::size_t>(std::max(0, dataIndex_)), to.size());
    to.insert(to.begin() + static_cast<std::ptrdiff_t>(at), EditorMarker);
}

}  // namespace kubrix
