// Ordering of the in-memory dataset as its cursor sees it: setting OrderBy, reordering while
// keeping the cursor's record, a tree's own order. The order itself is TRecordOrder's.
#include "dataset/ODBCClientTree2.h"
#include "dataset/QelODBCClient.h"
#include "support/CursorStack.h"
#include "support/ScopeGuard.h"

namespace kubrix {

void TQelODBCClient::SetOrderBy(const std::string& text) {
    if (text == order_.Text()) return;
    std::string previous = order_.Text();
    order_.SetText(text);
    // A text naming an unknown field must not stay: the records still have the old order.
    ScopeFail restore([&] { order_.SetText(std::move(previous)); });
    RefreshOrderBy();
}

void TQelODBCClient::RefreshOrderBy() {
    const bool remember = Active() && !IsEmpty();
    // A pending edit is posted first: its buffer names the record by position.
    if (remember && (State() == dsEdit || State() == dsInsert)) CheckBrowseMode();
    TBookmark bookmark = remember ? GetBookmark() : TBookmark{};
    InternalRefreshOrderBy();
    if (!remember) return;
    if (!bookmark.empty() && BookmarkValid(bookmark)) {
        GotoBookmark(bookmark);
    } else {
        Resync();
        DataEvent(TDataEvent::deDataSetChange);
    }
}

void TQelODBCClient::InternalRefreshOrderBy() {
    if (store_.List().empty() || order_.Text().empty()) return;
    BusyCursor busy;
    if (tree_ && tree_->Built()) {
        // A tree keeps its own order: each sibling group is ordered, parents before children.
        order_.Break();
        tree_->SortByOrder(order_.Text());
        return;
    }
    std::vector<TOrderKey> keys = order_.ParseKeys(*this);
    const int savedPos = RecordPos;
    order_.Sort(std::move(keys));
    RecordPos = savedPos;
}

}  // namespace kubrix
