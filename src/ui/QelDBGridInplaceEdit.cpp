/*
 * Implements the grid's in-place cell editor: a line edit whose right-edge tool button, depending
 * on the edit style, either runs the grid's button callback or toggles a pick-list popup filled
 * from the current column. SetEditStyle sets the button's text, visibility and the text margin,
 * and PlaceButton keeps the button on the right edge after every resize. DropDown creates the
 * popup list on first use, refills it on every call and places it under the editor; CloseUp hides
 * it and can copy the current item into the text. Keys reach EditButtonClick from the editor
 * itself, while Return, Enter and Escape pressed in the popup are caught by the editor's event
 * filter, which is installed on the list.
 */
#include "ui/QelDBGridInplaceEdit.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QToolButton>

#include <algorithm>
#include <exception>

#include "support/UiServices.h"
#include "ui/QelDBGrid.h"

namespace kubrix {

// The button is a child of the editor, so Qt deletes it along with the editor. NoFocus means
// clicking it does not take focus from the text field. It stays hidden until SetEditStyle chooses
// a style other than simple.
TQelDBGridInplaceEdit::TQelDBGridInplaceEdit(TQelDBGrid& grid, QWidget* parent) : QLineEdit(parent), Grid(grid) {
    Btn = new QToolButton(this);
    Btn->setCursor(Qt::ArrowCursor);
    Btn->setFocusPolicy(Qt::NoFocus);
    Btn->hide();
    connect(Btn, &QToolButton::clicked, this, [this] { EditButtonClick(); });
}

// The list is a top-level popup with no parent, so Qt does not delete it with the editor and it
// has to be deleted here. If no drop-down ever happened, List is null and the delete does nothing.
TQelDBGridInplaceEdit::~TQelDBGridInplaceEdit() { delete List; }

void TQelDBGridInplaceEdit::SetEditStyle(TEditStyle style) {
    // Leaving the pick-list style closes any open list without taking its item, so a list opened
    // under the old style cannot stay on screen.
    if (style != esPickList) CloseUp(false);
    Style = style;
    Btn->setText(style == esEllipsis ? QStringLiteral("...") : QStringLiteral("\u25BE"));
    Btn->setVisible(style != esSimple);
    // The right text margin reserves the button's width so that typed text never runs under the
    // button; in the simple style the margin is zero.
    setTextMargins(0, 0, style == esSimple ? 0 : Btn->sizeHint().width(), 0);
    PlaceButton();
}

void TQelDBGridInplaceEdit::PlaceButton() {
    // The button is never wider than half the editor. For example, a 60-pixel editor with a
    // 40-pixel size hint gives a 30-pixel button at x = 30, spanning the full height.
    const int w = std::min(Btn->sizeHint().width(), width() / 2);
    Btn->setGeometry(width() - w, 0, w, height());
}

void TQelDBGridInplaceEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    PlaceButton();
}

// Hiding the editor closes the popup without accepting its item, so the list cannot remain visible
// on its own.
void TQelDBGridInplaceEdit::hideEvent(QHideEvent* event) {
    CloseUp(false);
    QLineEdit::hideEvent(event);
}

// Returns false before the first DropDown, because List is only created there.
bool TQelDBGridInplaceEdit::ListVisible() const { return List && List->isVisible(); }

void TQelDBGridInplaceEdit::DropDown() {
    // Read-only editors and the simple and ellipsis styles never open the list.
    if (Style != esPickList || isReadOnly()) return;
    // The grid's current column is mapped to a column-object index. A negative or out-of-range
    // result leaves the list closed.
    const int column = Grid.ColumnOfGridCol(Grid.Current().Col);
    if (column < 0 || column >= Grid.ColumnCount()) return;
    TQelColumn& c = Grid.Column(column);
    // Works on a copy of the column's pick list, so OnGetPickListitems can add or replace items
    // for this one drop-down without changing the column itself.
    QStringList items = c.PickList;
    if (Grid.OnGetPickListitems) Grid.OnGetPickListitems(c, items);
    if (!List) {
        // A top-level popup: it closes on a click outside, as a drop-down does.
        List = new QListWidget();
        List->setWindowFlags(Qt::Popup);
        List->setFocusPolicy(Qt::NoFocus);
        // The editor filters the list's keys so that Return, Enter and Escape close it (see
        // eventFilter). A click on an item closes the list and accepts that item.
        List->installEventFilter(this);
        connect(List, &QListWidget::itemClicked, this, [this] { CloseUp(true); });
    }
    List->clear();
    List->addItems(items);
    const QList<QListWidgetItem*> same = List->findItems(text(), Qt::MatchExactly);
    // Makes the first exact match of the current text the current row; if nothing matches, row 0
    // becomes current.
    List->setCurrentRow(same.isEmpty() ? 0 : List->row(same.first()));
    // The popup shows between 1 and 8 rows: 3 items give 3 rows, while 20 items give 8 rows and
    // the rest scroll. The width is at least the editor's width and at least the widest item plus
    // 24 pixels. rowH is kept at 1 or more in case the row size hint is zero or negative.
    const int rowH = std::max(1, List->sizeHintForRow(0));
    const int shown = std::clamp(static_cast<int>(items.size()), 1, 8);
    List->resize(std::max(width(), List->sizeHintForColumn(0) + 24), rowH * shown + 2 * List->frameWidth());
    // The popup is a top-level window, so its position is given in global coordinates, just below
    // the editor's bottom-left corner.
    List->move(mapToGlobal(QPoint(0, height())));
    List->show();
}

void TQelDBGridInplaceEdit::CloseUp(bool accept) {
    // Returns at once when the list was never created or is already hidden, so repeated calls are
    // harmless.
    if (!ListVisible()) return;
    List->hide();
    // Accepting with no current item only hides the list. Otherwise the item's text replaces the
    // editor's text and is selected, so the next keystroke replaces it.
    if (accept && List->currentItem()) {
        setText(List->currentItem()->text());
        selectAll();
    }
}

void TQelDBGridInplaceEdit::EditButtonClick() {
    // In the pick-list style the button toggles the list open or closed.
    if (Style == esPickList) {
        if (ListVisible())
            CloseUp(false);
        else
            DropDown();
        return;
    }
    if (Style != esEllipsis) return;
    // No record to pick a value for: the action would write nowhere.
    if (Grid.Model().NothingToEdit()) {
        // Shows a message box instead of running the action and then stops.
        UiServices().MessageBox("Добавьте новую запись!", "Kubrix", MB_OK | MB_ICONQUESTION);
        return;
    }
    // With no callback set, the ellipsis button does nothing.
    if (!Grid.OnEditButtonClick) return;
    // An exception thrown by the grid's callback is shown in an error box rather than escaping the
    // Qt click handler.
    try {
        Grid.OnEditButtonClick(Grid);
    } catch (const std::exception& e) {
        UiServices().MessageBox(e.what(), "Kubrix", MB_OK | MB_ICONERROR);
    }
}

void TQelDBGridInplaceEdit::keyPressEvent(QKeyEvent* event) {
    const bool alt = event->modifiers() & Qt::AltModifier;
    // In the pick-list style, F4, Alt+Down and Alt+Up toggle the list just as the button does, and
    // these keys are not passed on to QLineEdit.
    if (Style == esPickList && (event->key() == Qt::Key_F4 || (alt && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up)))) {
        EditButtonClick();
        return;
    }
    // Ctrl+Return runs the ellipsis action; a plain Return falls through to QLineEdit.
    if (Style == esEllipsis && event->key() == Qt::Key_Return && (event->modifiers() & Qt::ControlModifier)) {
        EditButtonClick();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

bool TQelDBGridInplaceEdit::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses on the popup list are handled here. Returning true keeps Return, Enter and
    // Escape from reaching the list. Other keys, such as the arrows, go on to the list and move
    // its current row.
    if (watched == List && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            CloseUp(true);
            return true;
        case Qt::Key_Escape:
            CloseUp(false);
            return true;
        default:
            break;
        }
    }
    return QLineEdit::eventFilter(watched, event);
}

}  // namespace kubrix
