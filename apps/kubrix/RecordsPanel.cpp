#include "RecordsPanel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "control/KubrixX.h"
#include "dataset/QelODBCClient.h"
#include "pivot/Kubrix.h"
#include "session/GridExport.h"
#include "session/KubrixDataSet.h"
#include "session/KubrixSession.h"
#include "support/Errors.h"
#include "support/ScopeGuard.h"
#include "support/StorageStream.h"
#include "ui/QelDBGrid.h"
#include "WindowCommands.h"

namespace kubrix::app {

RecordsPanel::RecordsPanel(TKubrixX& control, QWidget* parent) : QWidget(parent), control_(control) {
    setObjectName("recordsPanel");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    caption_ = new QLabel;
    caption_->setObjectName("recordsCaption");
    grid_ = new TQelDBGrid;
    grid_->setObjectName("records");
    layout->addWidget(caption_);
    layout->addWidget(grid_, 1);
    // A viewer: the pivot sums the stored records, so the panel does not change them. Records
    // are selected for copying by a drag or Shift+click.
    grid_->SetOptions(TQelCustomGrid::goColSizing | TQelCustomGrid::goRangeSelect);
    // Totals as the pivot writes its sums: two decimals, digits grouped by the format settings.
    grid_->TotalsInfo().SetFormat("#,##0.00");
    connect(grid_, &TQelDBGrid::titleClicked, this, &RecordsPanel::OrderByColumn);
    menu_ = new QMenu(this);
    menu_->setObjectName("recordsMenu");
    QAction* copy = menu_->addAction("Копировать", this, &RecordsPanel::CopyRecords);
    copy->setObjectName("copyRecords");
    copy->setShortcut(QKeySequence::Copy);
    QAction* save = menu_->addAction("Экспорт записей...", this, &RecordsPanel::exportAsked);
    save->setObjectName("exportRecords");
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { menu_->popup(grid_->mapToGlobal(at)); });
    grid_->OnCanEditShow = [](TQelDBGrid&, TQelColumn&, bool& allow) { allow = false; };
    // A new result brings new columns: the kept layout and the totals go onto them again.
    connect(grid_, &TQelDBGrid::columnsRebound, this, [this] {
        for (int i = 0; i < grid_->ColumnCount(); ++i) grid_->Column(i).ReadOnly = true;
        if (!layout_.IsEmpty()) grid_->SetColumnsAsVariant(layout_);
        FollowLayout();
    });
    connect(&control_, &TKubrixX::layoutEdited, this, &RecordsPanel::FollowLayout);
    // The drill-down changes which records the dataset shows; the grid hears it, the caption follows.
    // Queued: the session notes its drill-down only after the dataset has told its controls.
    connect(grid_, &TQelDBGrid::recordsChanged, this, &RecordsPanel::UpdateCaption, Qt::QueuedConnection);
    grid_->SetDataSource(&control_.Session().dsData());
    FollowLayout();
}

RecordsPanel::~RecordsPanel() {
    // Leaves the dataset's data source before the grid goes, so that it hears nothing more.
    disconnect(grid_, nullptr, this, nullptr);
    grid_->SetDataSource(nullptr);
}

void RecordsPanel::UpdateCaption() {
    TKubrixSession& session = control_.Session();
    const auto& drill = session.DrillDownRecords();
    // Back to every record after a drill-down: the order chosen here goes onto the whole list.
    if (wasDrilled_ && !drill && session.qData().Active() && !session.qData().OrderBy().empty()) {
        session.qData().RefreshOrderBy();
        PivotFollowsOrder();
    }
    wasDrilled_ = drill.has_value();
    const QString count = CountText(grid_->ShownRecordCount());
    QString text = drill ? "Записи ячейки: " + count : "Все записи: " + count;
    const std::string& order = session.qData().OrderBy();
    if (!order.empty() && session.qData().Active()) {
        const auto items = ParseOrderBy(order);
        if (!items.empty())
            text += QString(", по полю %1%2")
                        .arg(QString::fromStdString(items.front().FieldName), items.front().Descending ? " (убывание)" : "");
    }
    caption_->setText(text);
    FitTotals();
}

void RecordsPanel::FitTotals() {
    const QFontMetrics metrics(grid_->TotalsInfo().Font());
    for (int i = 0; i < grid_->ColumnCount(); ++i) {
        if (!grid_->Model().ShowsTotal(i)) continue;
        const int wanted = metrics.horizontalAdvance(grid_->TotalText(i)) + 10;
        if (grid_->Column(i).Width() < wanted) grid_->Column(i).SetWidth(wanted);
    }
}

std::string RecordsPanel::RecordsAsTabText() const {
    TGridDataSet& data = grid_->GridData();
    std::vector<int> fields;
    std::string text;
    auto clean = [](std::string s) {
        // A tab or line break inside a value would split the record.
        for (char& ch : s)
            if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
        return s;
    };
    for (int i = 0; i < grid_->ColumnCount(); ++i) {
        const TQelColumn& c = grid_->Column(i);
        if (!c.Visible()) continue;
        text += (fields.empty() ? "" : "\t") + clean(c.Title().toStdString());
        fields.push_back(c.FieldIndex());
    }
    text += "\n";
    if (!data.Active()) return text;
    auto add = [&](int record) {
        const std::vector<std::string> values = data.DisplayTexts(record, fields);
        for (std::size_t f = 0; f < values.size(); ++f) text += (f ? "\t" : "") + clean(values[f]);
        text += "\n";
    };
    // A plain click marks one cell: a block of cells (a drag, Shift+click) selects records.
    if (grid_->HasSelection() && !grid_->Selection().SingleCell()) {
        const TGridRange r = grid_->Selection();
        for (int row = std::max(1, r.Top); row <= r.Bottom; ++row) {
            const int record = grid_->Model().RecordAtRow(row);
            if (record >= 0) add(record);
        }
    } else {
        for (int record = 0; record < data.RecordCount(); ++record)
            if (data.RecordShown(record)) add(record);
    }
    return text;
}

void RecordsPanel::CopyRecords() { QApplication::clipboard()->setText(QString::fromStdString(RecordsAsTabText())); }

void RecordsPanel::OrderByColumn(int column) {
    TKubrixDataSet& data = control_.Session().qData();
    if (column < 0 || column >= grid_->ColumnCount() || !data.Active()) return;
    const std::string name = grid_->Column(column).FieldName();
    if (name.empty()) return;
    const auto items = ParseOrderBy(data.OrderBy());
    const bool ascending = items.size() == 1 && items.front().FieldName == name && !items.front().Descending;
    try {
        data.SetOrderBy(name + (ascending ? " DESC" : " ASC"));
    } catch (const std::exception& e) {
        // The records keep the order they had; the caption says why.
        caption_->setText(QString("Нельзя упорядочить по полю %1: %2").arg(QString::fromStdString(name), e.what()));
        return;
    }
    if (!control_.Session().DrillDownRecords()) PivotFollowsOrder();
    grid_->ClearSelection();
    UpdateCaption();
}

void RecordsPanel::PivotFollowsOrder() {
    // Ordering the whole list moves the records under the pivot, whose groups name records by
    // their place: it lays out its layout again over the new places.
    TQelKubrix& grid = control_.Grid();
    if (grid.XAxis.Count() + grid.YAxis.Count() + grid.DataFields.Count() > 0) grid.SetFullState(grid.GetFullState());
}

void RecordsPanel::FollowLayout() {
    TGridDataSet& data = grid_->GridData();
    if (!data.Active()) {
        UpdateCaption();
        return;
    }
    const TQelOLAPVisibleFields& dataFields = control_.Grid().DataFields;
    bool any = false;
    for (int f = 0; f < data.FieldCount(); ++f) {
        if (!data.HasTotalSwitch(f)) continue;
        const std::string name = data.Field(f).Name;
        bool placed = false;
        for (int i = 0; i < dataFields.Count(); ++i) placed = placed || dataFields.Field(i).FieldName == name;
        if (data.TotalSwitch(f) != placed) data.SetTotalSwitch(f, placed);
        any = any || placed;
    }
    grid_->TotalsInfo().Setshow_totals(any);
    grid_->viewport()->update();
    UpdateCaption();
}

std::string RecordsPanel::LayoutFileOf(const std::string& stateFile) { return stateFile + ".columns"; }

void RecordsPanel::SaveLayout(const std::string& stateFile) {
    TQelStorageStream stream;
    stream.SaveValue(grid_->GetColumnsAsVariant());
    const std::string file = LayoutFileOf(stateFile);
    const std::string temp = file + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(stream.Data().data()), static_cast<std::streamsize>(stream.Data().size()));
        if (!out) throw Exception("Не удалось записать " + temp);
    }
    if (std::rename(temp.c_str(), file.c_str()) != 0) {
        std::remove(temp.c_str());
        throw Exception("Не удалось записать " + file);
    }
}

void RecordsPanel::LoadLayout(const std::string& stateFile) {
    std::ifstream in(LayoutFileOf(stateFile), std::ios::binary);
    if (!in) return;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TQelStorageStream stream;
    stream.Write(bytes.data(), bytes.size());
    stream.Seek(0);
    Variant layout;
    if (!stream.LoadValue(layout)) return;
    layout_ = layout;
    grid_->SetColumnsAsVariant(layout_);
    FollowLayout();
}

bool DrillAt(TKubrixX& control, const std::string& spec, std::string& error, int* drilledCol, int* drilledRow) {
    unsigned line = 0, cell = 0;
    char tail = 0;
    if (std::sscanf(spec.c_str(), "%u,%u%c", &line, &cell, &tail) != 2 || line > 1000000 || cell > 1000000) {
        error = "--drill must be ROW,COL (two numbers from 0)";
        return false;
    }
    int col = 0, row = 0;
    if (!VisibleCellAt(control.Grid(), false, static_cast<int>(line), static_cast<int>(cell), col, row) ||
        !control.Session().DrillDownCell(col, row)) {
        error = "--drill " + spec + ": not a data or total cell";
        return false;
    }
    if (drilledCol) *drilledCol = col;
    if (drilledRow) *drilledRow = row;
    return true;
}

}  // namespace kubrix::app
