/*
 * Builds a borderless modal list of values with a check box each, backed by an in-memory dataset
 * of Name, Object and Checked shown in a TQelDBGrid through a data source the popup owns.
 * ShowValuesFilter fills it from a pivot field's values with AddItem, runs it modally, and on "Ok"
 * writes each record's check state back to the value its Object key names. The search combines two
 * filters: a filter expression built by SearchFilter, and a per-record callback that checks quoted
 * text the expression cannot match. "Check all" and "uncheck all" touch only the records the
 * search shows, and the status panel counts those records.
 */
#include "ui/FrmOLAPValuesList.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "dataset/DataSource.h"
#include "dataset/QelODBCClient.h"
#include "pivot/Kubrix.h"
#include "pivot/OLAPField.h"
#include "support/CursorStack.h"
#include "support/ScopeGuard.h"
#include "support/Text.h"
#include "ui/QelDBGrid.h"

namespace kubrix {

namespace {

constexpr int kNameWidth = 196;
constexpr int kCheckedWidth = 43;

// Turns an entry of the shared standard image list into an icon; index 0 is drawn as an empty box
// and index 1 as a ticked box.
QIcon ImageIcon(int index) { return QIcon(QPixmap::fromImage((*StandardImageList())[static_cast<std::size_t>(index)])); }

}  // namespace

// The fields are defined before Open, and the record filter is hooked up before Open, so the
// dataset opens with all three fields and the filter in place.
TfrmOLAPValuesList::TfrmOLAPValuesList(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), Data(std::make_unique<TQelODBCClient>()),
      Source(std::make_unique<TDataSource>()) {
    setObjectName("frmOLAPValuesList");
    Data->FieldDefs().Add("Name", ftMemo);
    Data->FieldDefs().Add("Object", ftInteger);
    Data->FieldDefs().Add("Checked", ftBoolean);
    // The callback runs for each record while filtering is on; it can only hide further records,
    // never bring back one the expression hid.
    Data->SetOnFilterRecord([this](TDataSet& ds, bool& hide) { FilterByQuotedText(ds, hide); });
    Data->Open();
    Data->FieldByName("Name")->SetReadOnly(true);
    // The order is applied by RefreshOrderBy in showEvent, once AddItem has put in all the
    // records.
    Data->SetOrderBy(" name ASC");
    // The list is the caller's values: a row the grid would add is dropped at once.
    Data->AfterInsert = [](TDataSet& ds) { ds.Cancel(); };
    Source->SetDataSet(Data.get());

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(2, 2, 2, 2);
    top->setSpacing(2);
    auto* row = new QHBoxLayout;
    eFind = new QLineEdit;
    eFind->setObjectName("eFind");
    eFind->setToolTip(QString::fromUtf8("Введите искомую строку"));
    // The popup watches the search box's keys so that Enter starts a search (see eventFilter).
    eFind->installEventFilter(this);
    bFind = new QToolButton;
    bFind->setObjectName("bFind");
    bFind->setAutoRaise(true);
    bFind->setText(QString::fromUtf8("Поиск"));
    bFind->setToolTip(QString::fromUtf8("Выполнить поиск"));
    bCheckAll = new QToolButton;
    bCheckAll->setObjectName("bCheckAll");
    bCheckAll->setIcon(ImageIcon(1));
    bCheckAll->setToolTip(QString::fromUtf8("Выбрать все"));
    bUncheckAll = new QToolButton;
    bUncheckAll->setObjectName("bUncheckAll");
    bUncheckAll->setIcon(ImageIcon(0));
    bUncheckAll->setToolTip(QString::fromUtf8("Отменить все"));
    bOk = new QPushButton("Ok");
    bOk->setObjectName("bOk");
    bOk->setToolTip(QString::fromUtf8("Установить отбор"));
    bCancel = new QPushButton("Cancel");
    bCancel->setObjectName("bCancel");
    bCancel->setToolTip(QString::fromUtf8("Закрыть"));
    // Enter belongs to the search box, not to a default button.
    for (QPushButton* b : {bOk, bCancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    row->addWidget(eFind, 1);
    row->addWidget(bFind);
    row->addWidget(bCheckAll);
    row->addWidget(bUncheckAll);
    row->addWidget(bOk);
    row->addWidget(bCancel);
    top->addLayout(row);

    dbgData = new TQelDBGrid;
    dbgData->setObjectName("dbgData");
    // With this off, a click on the indicator's title cell does not open the columns editor.
    dbgData->CanEditCols = false;
    dbgData->TotalsInfo().Setshow_totals(false);
    dbgData->SetShowVerticalScroll(true);
    TQelColumn& name = dbgData->AddColumn("Name");
    name.SetWidth(kNameWidth);
    name.ReadOnly = true;
    // No filter button is drawn in this column's title, because FilterButtonRect requires
    // LocalFilter.
    name.LocalFilter = false;
    TQelColumn& checked = dbgData->AddColumn("Checked");
    checked.SetWidth(kCheckedWidth);
    checked.LocalFilter = false;
    checked.Color = palette().color(QPalette::Midlight);
    checked.ImageList = StandardImageList();
    // A true value draws image 1 (the ticked box) and a false value draws image 0 (the empty box),
    // both from the standard list.
    checked.ImageList_TrueInd = 1;
    checked.ImageList_FalseInd = 0;
    // The grid calls this after it has laid out its rows in resizeEvent, so the Name column keeps
    // filling the width.
    dbgData->OnResize = [this] { FitNameColumn(); };
    dbgData->SetDataSource(Source.get());
    top->addWidget(dbgData, 1);

    auto* status = new QStatusBar;
    status->setSizeGripEnabled(false);
    sbInfo = new QLabel;
    sbInfo->setObjectName("sbInfo");
    sbInfo->setMinimumWidth(150);
    status->addWidget(sbInfo);
    top->addWidget(status);

    connect(bFind, &QToolButton::clicked, this, &TfrmOLAPValuesList::bFindClick);
    connect(bCheckAll, &QToolButton::clicked, this, &TfrmOLAPValuesList::aCheckAllExecute);
    connect(bUncheckAll, &QToolButton::clicked, this, &TfrmOLAPValuesList::aUncheckAllExecute);
    connect(bOk, &QPushButton::clicked, this, &TfrmOLAPValuesList::bOkClick);
    connect(bCancel, &QPushButton::clicked, this, &TfrmOLAPValuesList::bCancelClick);
    // The grid emits recordsChanged after it relays out its records, so the count in the status
    // panel follows the filter and any refresh.
    connect(dbgData, &TQelDBGrid::recordsChanged, this, &TfrmOLAPValuesList::UpdateStatus);
    resize(269, 352);
    UpdateStatus();
}

// Data and Source are destroyed when this body ends, but dbgData is a child widget and lives on
// until QDialog's destructor. The grid is unhooked from the source and from this object first, so
// it never reaches them after they are gone.
TfrmOLAPValuesList::~TfrmOLAPValuesList() {
    dbgData->OnResize = nullptr;
    dbgData->SetDataSource(nullptr);
}

// Writes the three values straight into the buffer of the last real record, the one AddRecord just
// appended, instead of going through an edit and a post.
void TfrmOLAPValuesList::AddItem(const std::string& text, int object, bool checked) {
    Data->AddRecord();
    const int r = Data->RealRecordCount() - 1;
    Data->SetFieldValueInBuffer(Data->FieldByName("Name"), r, Variant::FromAnsi(text));
    Data->SetFieldValueInBuffer(Data->FieldByName("Object"), r, Variant::FromInt32(object));
    Data->SetFieldValueInBuffer(Data->FieldByName("Checked"), r, Variant::FromBool(checked));
}

int TfrmOLAPValuesList::ItemCount() const { return dbgData->GridData().RecordCount(); }

int TfrmOLAPValuesList::GetItemObject(int index) const {
    TGridDataSet& list = dbgData->GridData();
    const Variant v = list.Value(index, list.FindField("Object"));
    // An empty or null Object reads as key 0.
    return v.IsEmptyOrNull() ? 0 : v.ToInt32();
}

bool TfrmOLAPValuesList::GetItemChecked(int index) const {
    TGridDataSet& list = dbgData->GridData();
    const Variant v = list.Value(index, list.FindField("Checked"));
    // An empty or null Checked counts as unchecked.
    return !v.IsEmptyOrNull() && v.ToBool();
}

std::string TfrmOLAPValuesList::SearchFilter(const std::string& text) {
    // The filter language keeps a doubled quote doubled inside a literal, so no literal can
    // stand for a quote: each one becomes a wildcard here, and OnFilterRecord keeps only the
    // names that hold the text itself.
    std::string pattern = text;
    // For example, O'Neil becomes name like '%O%Neil%'. Each quote then matches any run of
    // characters, so the expression lets through more names than it should, and FilterByQuotedText
    // removes the extra ones.
    std::replace(pattern.begin(), pattern.end(), '\'', '%');
    return "name like '%" + pattern + "%'";
}

// Runs only on records the expression kept, and only when the search text has a quote. For
// example, with a search of o'n, QuotedSearch is "O'N": a name O'NEIL stays, while ONION, which
// the pattern '%o%n%' let through, is hidden because its upper-cased text lacks "O'N".
void TfrmOLAPValuesList::FilterByQuotedText(TDataSet&, bool& hide) {
    if (hide || QuotedSearch.empty()) return;
    Variant v;
    Data->GetFilterFieldValue(Data->FieldByName("Name"), "new", v);
    hide = v.IsEmptyOrNull() || Utf8Upper(v.ToAnsi()).find(QuotedSearch) == std::string::npos;
}

// AddItem only appended records, so on each show the order is applied, the data reread, the first
// record made current, and the column and status brought up to date.
void TfrmOLAPValuesList::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Data->RefreshOrderBy();
    Data->Refresh();
    Data->First();
    FitNameColumn();
    UpdateStatus();
}

// A blank or all-space text turns filtering off. Otherwise filtering is turned off before the
// expression changes and on again after, so the new expression and QuotedSearch take effect
// together. The controls stay disabled meanwhile, and the scope guard turns them back on even if a
// step throws.
void TfrmOLAPValuesList::bFindClick() {
    PostPending();
    if (eFind->text().trimmed().isEmpty()) {
        Data->SetFiltered(false);
    } else {
        Data->DisableControls();
        ScopeExit enable([this] { Data->EnableControls(); });
        Data->SetFiltered(false);
        const std::string text = eFind->text().toStdString();
        // QuotedSearch is set before filtering is turned on, because the record callback reads it
        // while filtering; a search without a quote clears it, which switches the callback off.
        QuotedSearch = text.find('\'') == std::string::npos ? std::string() : Utf8Upper(text);
        Data->SetFilterText(SearchFilter(text));
        Data->SetFiltered(true);
    }
    UpdateStatus();
}

// An empty dataset is left alone. A pending edit is posted first so that it cannot later overwrite
// the new states. The values go straight into the buffer, so Refresh and a repaint are needed for
// the grid to show them.
void TfrmOLAPValuesList::SetAllChecked(bool value) {
    if (Data->IsEmpty()) return;
    BusyCursor busy;
    PostPending();
    TField* checked = Data->FieldByName("Checked");
    const TGridDataSet& list = dbgData->GridData();
    // Only what the search shows: the values it hides keep their state.
    for (int r = 0; r < list.RecordCount(); ++r)
        if (list.RecordShown(r)) Data->SetFieldValueInBuffer(checked, r, Variant::FromBool(value));
    Data->Refresh();
    dbgData->viewport()->update();
}

// Posts only when the dataset is editing or inserting; otherwise Post is not called.
void TfrmOLAPValuesList::PostPending() {
    if (Data->State() == dsEdit || Data->State() == dsInsert) Data->Post();
}

// Posts a check the user toggled but has not yet posted, so the caller reads it through
// GetItemChecked.
void TfrmOLAPValuesList::bOkClick() {
    PostPending();
    accept();
}

// An inactive dataset gives an empty text; for example, three shown values under a search give
// "Количество значений = 3 (Фильтр)".
QString TfrmOLAPValuesList::StatusText() const {
    const TGridDataSet& list = dbgData->GridData();
    if (!list.Active()) return {};
    // The dataset's RecordCount counts the records the search hides too.
    int shown = 0;
    for (int r = 0; r < list.RecordCount(); ++r)
        if (list.RecordShown(r)) ++shown;
    QString text = QString::fromUtf8("Количество значений = ") + QString::number(shown);
    if (Data->Filtered()) text += QString::fromUtf8(" (Фильтр)");
    return text;
}

void TfrmOLAPValuesList::UpdateStatus() { sbInfo->setText(StatusText()); }

// The Name column gets what the viewport leaves after the Checked column, 2 pixels and the
// indicator. For example, a 250-pixel viewport gives 250 - 43 - 2 - IndicatorWidth, and a result
// of zero or less leaves the width as it was.
void TfrmOLAPValuesList::FitNameColumn() {
    if (dbgData->ColumnCount() < 2) return;
    const int width = dbgData->viewport()->width() - dbgData->Column(1).Width() - 2 - TQelDBGrid::IndicatorWidth;
    if (width > 0) dbgData->Column(0).SetWidth(width);
}

// Return and Enter in the search box run the search and are consumed, so the dialog does not act
// on them.
bool TfrmOLAPValuesList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == eFind && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            bFindClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The popup lives on the stack and is destroyed on return. If the user cancels, false is returned
// and no Selected flag changes.
bool ShowValuesFilter(QWidget* parent, const QPoint& topLeft, TQelOLAPField& field) {
    TfrmOLAPValuesList popup(parent);
    popup.move(topLeft);
    {
        BusyCursor busy;
        // The key is the entry's place in the field's dictionary.
        for (std::size_t i = 0; i < field.Values.size(); ++i) {
            const TOLAPValueEntry& entry = *field.Values[i];
            popup.AddItem(field.ValueToText(entry.Buffer()), static_cast<int>(i), entry.Selected);
        }
    }
    if (popup.exec() != QDialog::Accepted) return false;
    BusyCursor busy;
    for (int i = 0; i < popup.ItemCount(); ++i) {
        const int key = popup.GetItemObject(i);
        // A key outside the field's value list is skipped rather than used as an index.
        if (key < 0 || static_cast<std::size_t>(key) >= field.Values.size()) continue;
        field.Values[static_cast<std::size_t>(key)]->Selected = popup.GetItemChecked(i);
    }
    // Lays the pivot grid out again after the Selected flags change.
    field.Model().UpdateGrid();
    return true;
}

}  // namespace kubrix
