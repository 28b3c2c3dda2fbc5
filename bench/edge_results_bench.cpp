// The pivot grid widget over results at the edges: 100 000 distinct values on the vertical axis,
// the same on the horizontal axis, and one text value of a megabyte. For each it prints the time
// to lay the pivot out (the axes' trees, sums and grid geometry), to show the widget and paint
// its first frame (column widths fitted to the texts included), and the milliseconds per frame at
// the top, the middle and the end of the scroll range. Run offscreen:
//   QT_QPA_PLATFORM=offscreen ./edge_results_bench [distinct values] [frames]

#include "dataset/ClientRecordSource.h"
#include "dataset/QelODBCClient.h"
#include "pivot/Kubrix.h"
#include "ui/QelKubrixView.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace kubrix;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Milliseconds per frame with the scroll bar at value.
double Frame(TQelKubrixView& view, QScrollBar* bar, QImage& image, int value, int frames) {
    bar->setValue(value);
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) view.viewport()->render(&image);
    return MsSince(start) / frames;
}

// Lays out name;Other; (vertical or horizontal by onRows) over the records and reports.
void Run(const char* title, TQelODBCClient& ds, bool onRows, int frames) {
    TClientRecordSource source{ds};
    TQelKubrix model;
    model.SetRecordSource(&source);

    auto start = Clock::now();
    model.BeginUpdate();
    (onRows ? model.XAxis : model.YAxis).Add("V");
    (onRows ? model.YAxis : model.XAxis).Add("K");
    model.DataFields.Add("Q");
    model.EndUpdate();
    const double layoutMs = MsSince(start);

    start = Clock::now();
    TQelKubrixView view(model);
    view.resize(1920, 1080);
    view.show();
    QApplication::processEvents();
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    view.viewport()->render(&image);
    const double firstMs = MsSince(start);

    QScrollBar* bar = onRows ? view.verticalScrollBar() : view.horizontalScrollBar();
    const double top = Frame(view, bar, image, 0, frames);
    const double middle = Frame(view, bar, image, bar->maximum() / 2, frames);
    const double end = Frame(view, bar, image, bar->maximum(), frames);
    std::printf("  %-34s %7d x %7d grid | layout %7.0f ms | shown and first frame %6.0f ms | frame top %6.2f  middle "
                "%6.2f  end %6.2f ms\n",
                title, model.Geometry().Rows().Count(), model.Geometry().Cols().Count(), layoutMs, firstMs, top, middle,
                end);
}

// V: a text field (distinct values, or one megabyte value), K: 3 values, Q: a number.
void Fill(TQelODBCClient& ds, int records, const std::string& longText) {
    ds.FieldDefs().Add("V", ftMemo);
    ds.FieldDefs().Add("K", ftInteger);
    ds.FieldDefs().Add("Q", ftFloat);
    ds.Open();
    TField* v = ds.FieldByName("V");
    TField* k = ds.FieldByName("K");
    TField* q = ds.FieldByName("Q");
    ds.SetCapacity(records);
    for (int i = 0; i < records; ++i) {
        ds.AddRecord();
        ds.SetFieldValueInBuffer(v, i, Variant::FromAnsi(longText.empty() ? "значение " + std::to_string(i) : longText));
        ds.SetFieldValueInBuffer(k, i, Variant::FromInt32(i % 3));
        ds.SetFieldValueInBuffer(q, i, Variant::FromDouble(i * 0.25));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int distinct = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100'000;
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    std::printf("pivot grid at the edges, viewport 1920x1080, %d frames per position\n", frames);
    {
        TQelODBCClient ds;
        Fill(ds, distinct, "");
        const std::string title = std::to_string(distinct) + " distinct values down";
        Run(title.c_str(), ds, true, frames);
    }
    {
        TQelODBCClient ds;
        Fill(ds, distinct, "");
        const std::string title = std::to_string(distinct) + " distinct values across";
        Run(title.c_str(), ds, false, frames);
    }
    {
        std::string megabyte;
        while (megabyte.size() < 1'000'000) megabyte += "ж";
        TQelODBCClient ds;
        Fill(ds, 3, megabyte);
        Run("a value of a megabyte down", ds, true, frames);
        Run("a value of a megabyte across", ds, false, frames);
    }
    return 0;
}
