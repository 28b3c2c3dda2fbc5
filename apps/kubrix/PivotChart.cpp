/*
 * Turns the pivot grid's current layout into chart data and draws it with Qt Charts. ChartDataOf
 * picks the shown data rows and columns of each axis, labels them from their header cells and
 * reads each value through the data fields. MakeChart turns that data into bars, lines or a pie.
 * TChartWindow listens to the grid and rebuilds its chart on every KubrixShown, swapping the
 * view's chart and deleting the old one. It writes the view out as SVG or PNG.
 */
#include "PivotChart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QPainter>
#include <QPieSeries>
#include <QPushButton>
#include <QSvgGenerator>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>

#include "pivot/Kubrix.h"

namespace kubrix::app {
namespace {

//! The header texts of a line, outer levels first, joined; place 0 a row, 1 a column.
QString LineLabel(const TQelKubrix& grid, int place, int line) {
    const TKubrixDims d = grid.Dims();
    QStringList parts;
    if (place == 0) {
        // Row headers sit in columns R up to FixedCols of that row, and CellInfo takes the column
        // first. A row headed "North" and "Shop 3" gives "North / Shop 3"; empty header cells are
        // skipped.
        for (int c = d.R; c < d.FixedCols; ++c) {
            const std::string text = grid.CellInfo(c, line).Text;
            if (!text.empty()) parts << QString::fromStdString(text);
        }
    } else {
        for (int r = d.C; r < d.FixedRows; ++r) {
            const TKubrixCell cell = grid.CellInfo(line, r);
            // Only value and total-label cases count, so other cells in the column header band add
            // nothing to the label.
            if (cell.Case == TKubrixCellCase::HorzValue || cell.Case == TKubrixCellCase::TotalColLabel ||
                cell.Case == TKubrixCellCase::TotalColDataCaption)
                if (!cell.Text.empty()) parts << QString::fromStdString(cell.Text);
        }
    }
    return parts.join(" / ");
}

//! The data lines shown along place: a total line only when the axis has no field to group by.
QList<int> DataLines(const TQelKubrix& grid, int place) {
    const TKubrixDims d = grid.Dims();
    const TGridAxis& lines = place == 0 ? grid.Geometry().Rows() : grid.Geometry().Cols();
    const TQelOLAPVisibleFields& axis = place == 0 ? grid.XAxis : grid.YAxis;
    QList<int> shown;
    for (int line = place == 0 ? d.FixedRows : d.FixedCols; line < (place == 0 ? d.RowCount : d.ColCount); ++line) {
        if (!lines.Visible(line)) continue;
        int dataIndex = 0;
        // A line whose node is the axis root is that axis's total line, so it is dropped. When the
        // axis has no fields, the root is the only line and is kept.
        if (axis.Count() > 0 && grid.LineNode(place, line, dataIndex) == axis.Root.get()) continue;
        shown << line;
    }
    return shown;
}

}  // namespace

TChartData ChartDataOf(const TQelKubrix& grid) {
    TChartData data;
    // With no data fields the result is empty, and MakeChart then shows its "no data" title.
    if (grid.DataFields.Count() == 0) return data;
    QList<int> rows = DataLines(grid, 0);
    const QList<int> cols = DataLines(grid, 1);
    // Only rows are capped, columns are not: with 55 shown rows the first 40 become series and Cut
    // is set.
    if (rows.size() > TChartData::MaxSeries) {
        rows = rows.mid(0, TChartData::MaxSeries);
        data.Cut = true;
    }
    for (int col : cols) data.Categories << LineLabel(grid, 1, col);
    for (int row : rows) {
        TChartData::TSeries series;
        series.Name = LineLabel(grid, 0, row);
        for (int col : cols) {
            int dataIndex = 0;
            const TOLAPNode* x = grid.LineNode(0, row, dataIndex);
            // Both calls write dataIndex, so DataValue gets the value left by the column's call.
            const TOLAPNode* y = grid.LineNode(1, col, dataIndex);
            double value = 0;
            // A cell with no records gives 0, so every series has one value per category.
            if (!grid.DataFields.DataValue(x, y, value, dataIndex)) value = 0;
            series.Values << value;
        }
        data.Series << series;
    }
    return data;
}

QChart* MakeChart(const TChartData& data, TChartKind kind, int pieSeries) {
    auto* chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignRight);
    // An empty chart still goes to the caller, with the hint as its title.
    if (data.Series.isEmpty() || data.Categories.isEmpty()) {
        chart->setTitle("Нет данных для диаграммы: поместите поле в данные");
        return chart;
    }
    if (data.Cut) chart->setTitle(QString("Первые %1 строк сводной таблицы").arg(TChartData::MaxSeries));
    if (kind == TChartKind::Pie) {
        // An out-of-range row index is clamped: -1 gives 0, and 7 with three series gives 2.
        const TChartData::TSeries& row = data.Series[std::clamp(pieSeries, 0, int(data.Series.size()) - 1)];
        auto* pie = new QPieSeries;
        pie->setName(row.Name);
        for (int i = 0; i < data.Categories.size(); ++i)
            if (row.Values[i] > 0) pie->append(data.Categories[i], row.Values[i]);
        chart->addSeries(pie);
        // The row name replaces the "first rows" title set above.
        chart->setTitle(row.Name);
        return chart;
    }
    auto* categories = new QBarCategoryAxis;
    categories->append(data.Categories);
    auto* values = new QValueAxis;
    values->setLabelFormat("%.0f");
    chart->addAxis(categories, Qt::AlignBottom);
    chart->addAxis(values, Qt::AlignLeft);
    if (kind == TChartKind::Bars) {
        auto* bars = new QBarSeries;
        for (const auto& s : data.Series) {
            auto* set = new QBarSet(s.Name);
            set->append(s.Values);
            bars->append(set);
        }
        chart->addSeries(bars);
        bars->attachAxis(categories);
        bars->attachAxis(values);
    } else {
        for (const auto& s : data.Series) {
            auto* line = new QLineSeries;
            line->setName(s.Name);
            // Points are placed at the category's index, so each one lines up with the category
            // axis.
            for (int i = 0; i < s.Values.size(); ++i) line->append(i, s.Values[i]);
            chart->addSeries(line);
            line->attachAxis(categories);
            line->attachAxis(values);
        }
    }
    // Both bounds start at 0, so 0 is always in the axis range. For values 10..200 the range is
    // 0..210, and for all zeros it is 0..1.
    double low = 0, high = 0;
    for (const auto& s : data.Series)
        for (double v : s.Values) low = std::min(low, v), high = std::max(high, v);
    values->setRange(low, high > low ? high * 1.05 : low + 1);
    return chart;
}

// Qt::Window makes this a top-level window even though it has a parent.
TChartWindow::TChartWindow(TQelKubrix& grid, QWidget* parent) : QWidget(parent, Qt::Window), grid_(grid) {
    setObjectName("chartWindow");
    setWindowTitle("Диаграмма");
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    kind_ = new QComboBox;
    kind_->setObjectName("chartKind");
    // The item order must match TChartKind, because indexes are cast to it and back.
    kind_->addItems({"Столбцы", "Линии", "Круговая"});
    pieRow_ = new QComboBox;
    pieRow_->setObjectName("pieRow");
    auto* save = new QPushButton("Сохранить...");
    save->setObjectName("saveChart");
    row->addWidget(new QLabel("Вид:"));
    row->addWidget(kind_);
    row->addWidget(new QLabel("Строка круговой:"));
    row->addWidget(pieRow_, 1);
    row->addWidget(save);
    top->addLayout(row);
    view_ = new QChartView;
    view_->setObjectName("chartView");
    view_->setRenderHint(QPainter::Antialiasing);
    top->addWidget(view_, 1);
    connect(kind_, &QComboBox::currentIndexChanged, this, &TChartWindow::Refresh);
    // While bars or lines are shown, choosing a pie row changes nothing on screen, so no rebuild
    // happens.
    connect(pieRow_, &QComboBox::currentIndexChanged, this, [this] {
        if (kind_->currentIndex() == int(TChartKind::Pie)) Refresh();
    });
    connect(save, &QPushButton::clicked, this, &TChartWindow::AskSave);
    // From here the grid calls KubrixShown; the destructor unregisters before the window goes.
    grid_.AddListener(this);
    resize(900, 560);
    Refresh();
}

TChartWindow::~TChartWindow() { grid_.RemoveListener(this); }

// Refresh runs through currentIndexChanged, and only when the index really changes.
void TChartWindow::SetKind(TChartKind kind) { kind_->setCurrentIndex(int(kind)); }

QChart* TChartWindow::Chart() const { return view_->chart(); }

void TChartWindow::KubrixShown(TQelKubrix&) { Refresh(); }

void TChartWindow::Refresh() {
    data_ = ChartDataOf(grid_);
    {
        // The pie's row list follows the rows, keeping the row chosen while it is there.
        const QSignalBlocker quiet(pieRow_);
        const QString chosen = pieRow_->currentText();
        pieRow_->clear();
        for (const auto& s : data_.Series) pieRow_->addItem(s.Name);
        // If the chosen name is gone, findText returns -1, and the first row is chosen instead.
        pieRow_->setCurrentIndex(std::max(0, pieRow_->findText(chosen)));
    }
    pieRow_->setEnabled(kind_->currentIndex() == int(TChartKind::Pie));
    // The view does not delete a chart it gives up, so the old one is deleted only after the new
    // one is set.
    QChart* old = view_->chart();
    view_->setChart(MakeChart(data_, static_cast<TChartKind>(kind_->currentIndex()), pieRow_->currentIndex()));
    delete old;
}

bool TChartWindow::SaveImage(const QString& fileName) {
    if (fileName.endsWith(".svg", Qt::CaseInsensitive)) {
        QSvgGenerator svg;
        svg.setFileName(fileName);
        svg.setSize(view_->size());
        svg.setViewBox(view_->rect());
        svg.setTitle(windowTitle());
        QPainter painter;
        // The painter's end result is returned, so a failure to write the SVG file comes back as
        // false.
        if (!painter.begin(&svg)) return false;
        view_->render(&painter);
        return painter.end();
    }
    // PNG is forced here, whatever suffix the name has.
    return view_->grab().save(fileName, "PNG");
}

void TChartWindow::AskSave() {
    QFileDialog dialog(this, "Сохранить диаграмму", QString(), "PNG (*.png);;SVG (*.svg)");
    dialog.setObjectName("fileDialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without a suffix gets ".png", and SaveImage then writes PNG.
    dialog.setDefaultSuffix("png");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString name = dialog.selectedFiles().front();
    if (!SaveImage(name))
        QMessageBox::critical(this, "Kubrix", QString("Не удалось записать файл \"%1\".").arg(name));
}

}  // namespace kubrix::app
