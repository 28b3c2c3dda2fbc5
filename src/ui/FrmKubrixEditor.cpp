/*
 * Builds the report editor: four list widgets filled from model_, with their viewports' mouse
 * events routed through eventFilter to drag entries between lists and to edit data entries on
 * double click. SetGrid loads the model, the apply callback and the per-field data settings.
 * Refresh redraws all four lists from the model after every change. Data settings are kept in
 * dataSettings_ by field name, apart from the model, and are gathered in data-list row order only
 * when bOkClick hands the layout to apply_. drag_ holds a press from button-down to release, and
 * EndDrag clears it.
 */
#include "ui/FrmKubrixEditor.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>

#include <cstdlib>
#include <exception>

#include "support/CursorStack.h"
#include "ui/FrmDataSettings.h"
#include "support/UiServices.h"

namespace kubrix {

namespace {

constexpr const char* kCaption = "Редактор отчета";

// Indexed by TEditorList value, as are kListNames, lists_ and headings_, so the order must follow
// that enum.
const char* const kHeadings[4] = {
    "   Список полей",
    "   Вертикальные поля",
    "   Горизонтальные поля",
    "   Данные",
};

const char* const kListNames[4] = {"lbAllFields", "lbXFields", "lbYFields", "lbDFields"};

QLabel* MakeHeading(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setFrameStyle(QFrame::Panel | QFrame::Raised);
    label->setAutoFillBackground(true);
    return label;
}

}  // namespace

TfrmKubrixEditor::TfrmKubrixEditor(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmKubrixEditor"));
    setWindowTitle(QString::fromUtf8(kCaption));
    resize(440, 380);

    // The filter goes on each viewport because mouse events reach the viewport, not the list
    // widget itself.
    for (int i = 0; i < 4; ++i) {
        headings_[i] = MakeHeading(kHeadings[i], this);
        auto* list = new QListWidget(this);
        list->setObjectName(QString::fromLatin1(kListNames[i]));
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        // The built-in drag is off; eventFilter does the dragging.
        list->setDragDropMode(QAbstractItemView::NoDragDrop);
        list->viewport()->installEventFilter(this);
        lists_[i] = list;
    }
    bOk_ = new QPushButton(QString::fromUtf8("Применить"), this);
    bOk_->setObjectName(QStringLiteral("bOk"));
    bCancel_ = new QPushButton(QString::fromUtf8("Отмена"), this);
    bCancel_->setObjectName(QStringLiteral("bCancel"));
    // Neither button becomes the default when it takes focus.
    bOk_->setAutoDefault(false);
    bCancel_->setAutoDefault(false);
    connect(bOk_, &QPushButton::clicked, this, &TfrmKubrixEditor::bOkClick);
    connect(bCancel_, &QPushButton::clicked, this, &TfrmKubrixEditor::bCancelClick);

    // The three placed lists stacked on the left (vertical on top), all fields on the right
    // half, the buttons in a bar along the bottom.
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    // Placed lists are stacked in the order vertical, horizontal, data.
    for (TEditorList l : {elXFields, elYFields, elDFields}) {
        left->addWidget(headings_[l]);
        left->addWidget(lists_[l], 1);
    }
    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    right->addWidget(headings_[elAllFields]);
    right->addWidget(lists_[elAllFields], 1);
    auto* panes = new QHBoxLayout;
    panes->addLayout(left, 1);
    panes->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bOk_);
    buttons->addWidget(bCancel_);
    auto* main = new QVBoxLayout(this);
    main->addLayout(panes, 1);
    main->addLayout(buttons);
}

TfrmKubrixEditor::~TfrmKubrixEditor() = default;

void TfrmKubrixEditor::SetGrid(const TKubrixEditorInput& input, TKubrixEditorApply apply) {
    TraceScope trace(this, "TfrmKubrixEditor.SetGrid");
    model_.SetReport(input);
    apply_ = std::move(apply);
    dataSettings_.clear();
    // Pairs are taken up to the shorter of the two vectors, so names beyond it get defaults
    // through DataSettingsOf. For a repeated name, emplace keeps the first settings.
    for (std::size_t i = 0; i < input.DFields.size() && i < input.DSettings.size(); ++i)
        dataSettings_.emplace(input.DFields[i], input.DSettings[i]);
    // A press left over from earlier use must not carry into the new report.
    drag_.reset();
    Refresh();
}

void TfrmKubrixEditor::Refresh(std::optional<TEditorList> current, int row) {
    for (int i = 0; i < 4; ++i) {
        const auto l = static_cast<TEditorList>(i);
        QListWidget* list = lists_[i];
        list->clear();
        for (int e = 0; e < model_.Count(l); ++e) {
            std::string text = model_.EntryText(l, e);
            // A data entry reads as its caption: "Среднее Объём".
            if (l == elDFields) text = DataCaption(DataSettingsOf(EntryName(e)), text);
            list->addItem(QString::fromStdString(text));
        }
    }
    // A row out of range selects nothing; the lists were just cleared.
    if (current && row >= 0 && row < lists_[*current]->count()) lists_[*current]->setCurrentRow(row);
}

void TfrmKubrixEditor::bOkClick() {
    TraceScope trace(this, "TfrmKubrixEditor.bOkClick");
    try {
        BusyCursor busy;
        const TKubrixEditorLayout layout = model_.Layout();
        std::vector<TDataSettings> settings;
        // One settings value per data-list row, taken in row order.
        for (int e = 0; e < model_.Count(elDFields); ++e) settings.push_back(DataSettingsOf(EntryName(e)));
        // With no apply_ set, nothing is applied, but the dialog still closes accepted.
        if (apply_) apply_(layout.XFields, layout.YFields, layout.DFields, layout.DataPlace, layout.DataIndex, settings);
    } catch (const std::exception& e) {
        // The grid refused the layout: say why and let the user correct it.
        UiServices().MessageBox(e.what(), kCaption, MB_OK | MB_ICONERROR);
        // Returning before accept keeps the dialog open. The busy cursor, scoped to the try block,
        // is already gone when the message shows.
        return;
    }
    accept();
}

void TfrmKubrixEditor::bCancelClick() { reject(); }

std::string TfrmKubrixEditor::EntryName(int row) const {
    const std::vector<int>& entries = model_.Entries(elDFields);
    // Gives an empty name for a row out of range or for an entry with a negative field index.
    if (row < 0 || static_cast<std::size_t>(row) >= entries.size() || entries[static_cast<std::size_t>(row)] < 0) return {};
    return model_.Fields()[static_cast<std::size_t>(entries[static_cast<std::size_t>(row)])].Name;
}

TDataSettings TfrmKubrixEditor::DataSettingsOf(const std::string& name) const {
    auto it = dataSettings_.find(name);
    return it == dataSettings_.end() ? TDataSettings() : it->second;
}

bool TfrmKubrixEditor::EditDataEntry(int row) {
    const std::string name = EntryName(row);
    if (name.empty()) return false;
    TDataSettings settings = DataSettingsOf(name);
    // The entry's plain text is passed, not its data caption, so the dialog builds captions from
    // the field's own text.
    if (!EditDataSettings(this, settings, model_.EntryText(elDFields, row))) return false;
    // operator[] adds an entry for a field with no settings yet.
    dataSettings_[name] = settings;
    // Reselects the edited row after the redraw.
    Refresh(elDFields, row);
    return true;
}

std::optional<TEditorList> TfrmKubrixEditor::ListOfViewport(const QObject* viewport) const {
    for (int i = 0; i < 4; ++i)
        if (lists_[i]->viewport() == viewport) return static_cast<TEditorList>(i);
    return std::nullopt;
}

std::optional<TEditorList> TfrmKubrixEditor::ListAt(const QPoint& global) const {
    // childAt gives the deepest child, so the loop walks up the parents; a point on a list's
    // viewport or scroll bar still counts as that list.
    if (!rect().contains(mapFromGlobal(global))) return std::nullopt;
    for (QWidget* w = childAt(mapFromGlobal(global)); w && w != this; w = w->parentWidget())
        for (int i = 0; i < 4; ++i)
            if (lists_[i] == w) return static_cast<TEditorList>(i);
    return std::nullopt;
}

void TfrmKubrixEditor::EndDrag() {
    // The cursor is set on the source viewport only once a drag has started, so only then is it
    // unset.
    if (drag_ && drag_->Started) lists_[drag_->Source]->viewport()->unsetCursor();
    drag_.reset();
}

bool TfrmKubrixEditor::eventFilter(QObject* watched, QEvent* event) {
    const auto source = ListOfViewport(watched);
    // Events of objects other than the four viewports pass straight to the base class.
    if (!source) return QDialog::eventFilter(watched, event);

    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            // Any press cancels a previous pending drag.
            EndDrag();
            if (me->button() != Qt::LeftButton) break;
            QListWidget* list = lists_[*source];
            // The dragged entry is the one pressed on; a press below the last entry drags nothing.
            const int row = list->indexAt(me->position().toPoint()).row();
            if (row < 0) break;
            list->setCurrentRow(row);
            drag_ = TPendingDrag{*source, row, me->globalPosition().toPoint(), false};
            // The press is consumed, so the list's own handling does not run; selection was set by
            // hand above. Presses of other buttons, or below the last entry, reach the list as
            // usual.
            return true;
        }
        case QEvent::MouseMove: {
            if (!drag_) break;
            auto* me = static_cast<QMouseEvent*>(event);
            const QPoint global = me->globalPosition().toPoint();
            if (!(me->buttons() & Qt::LeftButton)) {
                EndDrag();
                break;
            }
            if (!drag_->Started) {
                const QPoint d = global - drag_->PressGlobal;
                // Example: moving 4 px right and 4 px down stays a press; 5 px along either axis
                // starts the drag.
                if (std::abs(d.x()) < DragThreshold && std::abs(d.y()) < DragThreshold) return true;
                drag_->Started = true;
            }
            const auto target = ListAt(global);
            const bool accepted = target && model_.CanDrop(drag_->Source, drag_->Index, *target);
            // The cursor shows whether the model would accept the drop at the current point.
            lists_[drag_->Source]->viewport()->setCursor(accepted ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
            return true;
        }
        case QEvent::MouseButtonDblClick: {
            // A data entry's settings; elsewhere the second press is a press again.
            auto* me = static_cast<QMouseEvent*>(event);
            // A double click outside the data list, or with another button, reaches the list as
            // usual.
            if (*source != elDFields || me->button() != Qt::LeftButton) break;
            EndDrag();
            const int row = lists_[elDFields]->indexAt(me->position().toPoint()).row();
            if (row >= 0) EditDataEntry(row);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            if (!drag_) break;
            auto* me = static_cast<QMouseEvent*>(event);
            // A release of another button is swallowed and the drag stays pending.
            if (me->button() != Qt::LeftButton) return true;
            // Copied because EndDrag resets drag_.
            const TPendingDrag drag = *drag_;
            EndDrag();
            if (!drag.Started) return true;  // a plain click: the entry is already selected
            const QPoint global = me->globalPosition().toPoint();
            const auto target = ListAt(global);
            if (!target) return true;
            QListWidget* list = lists_[*target];
            // The row under the point, or -1 when there is none, is handed to Drop as is.
            const int at = list->indexAt(list->viewport()->mapFromGlobal(global)).row();
            // After a successful drop, the entry is selected where it landed.
            if (model_.Drop(drag.Source, drag.Index, *target, at)) Refresh(*target, model_.LastDropIndex());
            return true;
        }
        default:
            break;
    }
    return QDialog::eventFilter(watched, event);
}

int ShowKubrixEditor(QWidget* parent, const QPoint& topLeft, const TKubrixEditorInput& input,
                     TKubrixEditorApply apply) {
    TfrmKubrixEditor dialog(parent);
    dialog.SetGrid(input, std::move(apply));
    // Moved before exec so the dialog opens at topLeft.
    dialog.move(topLeft);
    return dialog.exec();
}

int ShowKubrixEditor(QWidget* parent, const QPoint& topLeft, const TQelKubrix& grid, TKubrixEditorApply apply) {
    // The grid's current report becomes editor input, then the overload above runs.
    return ShowKubrixEditor(parent, topLeft, EditorInputFromGrid(grid), std::move(apply));
}

}  // namespace kubrix
