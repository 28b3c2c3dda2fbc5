#pragma once
// The pivot as a chart (Qt Charts): bars or lines of the grid's shown rows over its shown columns,
// or a pie of one row, read from the model as the grid lays it out (layout, value filters,
// collapsed groups and orderings included; the total lines left out). The chart window follows
// the model and saves the picture as PNG or SVG.

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "pivot/KubrixListener.h"

class QChart;
class QChartView;
class QComboBox;

namespace kubrix {
class TQelKubrix;
}

namespace kubrix::app {

enum class TChartKind { Bars, Lines, Pie };

//! What a chart shows: one series per shown row, one value per shown column.
struct TChartData {
    QStringList Categories;
    struct TSeries {
        QString Name;
        QList<double> Values;  // a cell without records counts 0
    };
    QList<TSeries> Series;
    //! The grid had more rows than MaxSeries: the first ones are shown.
    bool Cut = false;
    static constexpr int MaxSeries = 40;
};

//! The shown data lines of grid (without the total lines, unless an axis has no field) by its
//! shown data columns, labelled with their header cells' texts.
TChartData ChartDataOf(const TQelKubrix& grid);

//! A chart of data: a bar set or a line per series over the categories, or the pie of series
//! pieSeries; the caller owns it.
QChart* MakeChart(const TChartData& data, TChartKind kind, int pieSeries = 0);

//! A window with the chart of the model, its kind and the row of the pie, and "Сохранить".
class TChartWindow : public QWidget, private IKubrixListener {
    Q_OBJECT

public:
    explicit TChartWindow(TQelKubrix& grid, QWidget* parent = nullptr);
    ~TChartWindow() override;

    void SetKind(TChartKind kind);
    //! The chart shown now.
    QChart* Chart() const;
    //! The data charted now.
    const TChartData& Data() const { return data_; }
    //! Builds the chart anew from the model.
    void Refresh();
    //! Writes the picture: SVG for a name ending in ".svg", PNG otherwise; false when it cannot.
    bool SaveImage(const QString& fileName);

private:
    void KubrixShown(TQelKubrix& grid) override;
    void AskSave();

    TQelKubrix& grid_;
    TChartData data_;
    QChartView* view_ = nullptr;
    QComboBox* kind_ = nullptr;
    QComboBox* pieRow_ = nullptr;
};

}  // namespace kubrix::app
