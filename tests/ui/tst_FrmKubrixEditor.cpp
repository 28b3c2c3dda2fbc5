// The report editor under the offscreen platform: its texts, drags carried out with real mouse
// events on the list viewports, what "Применить" hands to the grid and that "Отмена" hands
// nothing.

#include "ui/FrmKubrixEditor.h"

#include <QComboBox>
#include <QLineEdit>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <stdexcept>

#include "support/CursorStack.h"
#include "support/UiServices.h"
#include "ui/FrmDataSettings.h"

using namespace kubrix;

namespace {

// Report used by most cases: Region and Product down, Year across, Qty and Sum summed with
// the data block between Region and Product.
TKubrixEditorInput Report() {
    // Fields are listed in this order, which is also the order of the all-fields list. DataPlace 0
    // with DataIndex 1 puts the "Данные" marker in the vertical list between Регион and Товар.
    TKubrixEditorInput in;
    in.Fields = {
        {"Region", "Регион", ftString}, {"Product", "Товар", ftString}, {"Year", "Год", ftInteger},
        {"Qty", "Кол", ftInteger},      {"Sum", "Сумма", ftCurrency},   {"Amount", "Объём", ftFloat},
    };
    in.XFields = {"Region", "Product"};
    in.YFields = {"Year"};
    in.DFields = {"Qty", "Sum"};
    in.DataPlace = 0;
    in.DataIndex = 1;
    return in;
}

// The texts a list widget shows, joined by "|".
QString Shown(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out.join(QLatin1Char('|'));
}

// One call of the apply hook.
struct Applied {
    // x, y and d are the names handed to the hook, each followed by ';', e.g. "Region;Product;".
    std::string x, y, d;
    int place = -1, index = -1;
    // The cursor stack depth at the moment of the call, so a test can check that the hook ran
    // under exactly one busy cursor.
    std::size_t busyDepth = 0;
    std::vector<TDataSettings> settings;
};

struct Recorder {
    std::vector<Applied> calls;
    // The hook captures this, so the Recorder must outlive the dialog's last use of it; each test
    // declares the Recorder before the dialog for that reason.
    TKubrixEditorApply Hook() {
        return [this](const std::string& x, const std::string& y, const std::string& d, int place, int index,
                      const std::vector<TDataSettings>& settings) {
            calls.push_back({x, y, d, place, index, CursorStack::Depth(), settings});
        };
    }
};

// A point on entry row of list (below the last entry when row is -1).
QPoint EntryPoint(QListWidget* list, int row) {
    if (row >= 0) return list->visualItemRect(list->item(row)).center();
    // Row -1 gives a point 10 pixels in from the left and 3 above the bottom of the viewport,
    // which lies below the last entry of these short lists.
    return QPoint(10, list->viewport()->height() - 3);
}

// Drags entry row of list from onto entry toRow of list to (-1: below its last entry) with
// real mouse events: press, a move short of the threshold, a move onto the target, release.
// grabbed: the moves and the release go to the pressed viewport, as under a mouse grab;
// otherwise they go to the widget under the pointer.
void Drag(TfrmKubrixEditor& dialog, TEditorList from, int row, TEditorList to, int toRow, bool grabbed) {
    QWidget* source = dialog.List(from)->viewport();
    QWidget* target = dialog.List(to)->viewport();
    const QPoint press = EntryPoint(dialog.List(from), row);
    QTest::mousePress(source, Qt::LeftButton, Qt::NoModifier, press);
    // The first move of (2, 2) stays below the drag threshold, so the press has not yet become a
    // drag.
    QTest::mouseMove(source, press + QPoint(2, 2));
    const QPoint drop = EntryPoint(dialog.List(to), toRow);
    QWidget* receiver = grabbed ? source : target;
    // The drop point is given in target viewport coordinates. It is mapped through global
    // coordinates into the receiver, so a grabbed drag sends the source a point outside its own
    // rectangle.
    const QPoint at = receiver->mapFromGlobal(target->mapToGlobal(drop));
    QTest::mouseMove(receiver, at);
    QTest::mouseRelease(receiver, Qt::LeftButton, Qt::NoModifier, at);
}

void Open(TfrmKubrixEditor& dialog, const TKubrixEditorInput& input, TKubrixEditorApply apply) {
    // The hook is moved into the dialog, which calls it only when the layout is applied.
    dialog.SetGrid(input, std::move(apply));
    dialog.show();
    // On failure QVERIFY returns from this helper, and the calling test goes on after the failure
    // has been recorded.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
}

}  // namespace

class TstFrmKubrixEditor : public QObject {
    Q_OBJECT

private slots:
    void texts();
    void opensOnReport();
    void mouseDrags_data();
    void mouseDrags();
    void pressWithoutDragChangesNothing();
    void apply_data();
    void apply();
    void cancelAppliesNothing();
    void refusedLayoutKeepsDialogOpen();
    void opensModallyAtCell();
    void dataEntrySettingsOnDoubleClick();
};

void TstFrmKubrixEditor::texts() {
    TfrmKubrixEditor dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Редактор отчета"));
    QCOMPARE(dialog.Heading(elAllFields)->text(), QStringLiteral("   Список полей"));
    QCOMPARE(dialog.Heading(elXFields)->text(), QStringLiteral("   Вертикальные поля"));
    QCOMPARE(dialog.Heading(elYFields)->text(), QStringLiteral("   Горизонтальные поля"));
    QCOMPARE(dialog.Heading(elDFields)->text(), QStringLiteral("   Данные"));
    QCOMPARE(dialog.OkButton()->text(), QStringLiteral("Применить"));
    QCOMPARE(dialog.CancelButton()->text(), QStringLiteral("Отмена"));
    QCOMPARE(dialog.findChild<QListWidget*>(QStringLiteral("lbXFields")), dialog.List(elXFields));
    QCOMPARE(dialog.findChild<QListWidget*>(QStringLiteral("lbAllFields")), dialog.List(elAllFields));

    // All fields on the right half, the placed lists stacked on the left, vertical on top.
    dialog.SetGrid(Report(), {});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect all = dialog.List(elAllFields)->geometry();
    const QRect x = dialog.List(elXFields)->geometry(), y = dialog.List(elYFields)->geometry(),
                d = dialog.List(elDFields)->geometry();
    // The all-fields list may start up to 10 pixels left of the middle and still count as the
    // right half.
    QVERIFY(all.left() >= dialog.width() / 2 - 10);
    QVERIFY(x.right() < all.left() && y.right() < all.left() && d.right() < all.left());
    QVERIFY(x.bottom() < y.top() && y.bottom() < d.top());
    QVERIFY(dialog.OkButton()->geometry().top() > d.bottom());
}

void TstFrmKubrixEditor::opensOnReport() {
    TfrmKubrixEditor dialog;
    dialog.SetGrid(Report(), {});
    QCOMPARE(Shown(dialog.List(elAllFields)), QStringLiteral("Регион|Товар|Год|Кол|Сумма|Объём"));
    // The data marker shows in quotes at DataIndex inside the list named by DataPlace.
    QCOMPARE(Shown(dialog.List(elXFields)), QStringLiteral("Регион|\"Данные\"|Товар"));
    QCOMPARE(Shown(dialog.List(elYFields)), QStringLiteral("Год"));
    QCOMPARE(Shown(dialog.List(elDFields)), QStringLiteral("Кол|Сумма"));

    auto one = Report();
    one.DFields = {"Qty"};
    // With a single data field the marker is not shown at all.
    dialog.SetGrid(one, {});
    QCOMPARE(Shown(dialog.List(elXFields)), QStringLiteral("Регион|Товар"));

    auto bad = Report();
    bad.YFields = {"Nope"};
    // A horizontal field name that is not among the fields makes SetGrid throw.
    QVERIFY_THROWS_EXCEPTION(std::exception, dialog.SetGrid(bad, {}));
}

void TstFrmKubrixEditor::mouseDrags_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("toRow");
    QTest::addColumn<bool>("grabbed");
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    QTest::addColumn<QString>("d");

    // Opened as: vertical Регион|"Данные"|Товар, horizontal Год, data Кол|Сумма.
    QTest::newRow("vertical field onto a horizontal entry")
        << int(elXFields) << 0 << int(elYFields) << 0 << false << "\"Данные\"|Товар" << "Регион|Год" << "Кол|Сумма";
    QTest::newRow("vertical field onto a horizontal entry, grabbed")
        << int(elXFields) << 0 << int(elYFields) << 0 << true << "\"Данные\"|Товар" << "Регион|Год" << "Кол|Сумма";
    // The marker is row 1 of the vertical list; dropped below the last horizontal entry, it moves
    // to the end of the horizontal list.
    QTest::newRow("marker below the last horizontal entry")
        << int(elXFields) << 1 << int(elYFields) << -1 << true << "Регион|Товар" << "Год|\"Данные\"" << "Кол|Сумма";
    // Регион is a text field, and the data list refuses it, so all three lists stay as they were
    // opened.
    QTest::newRow("text field refused by data list")
        << int(elAllFields) << 0 << int(elDFields) << 0 << false << "Регион|\"Данные\"|Товар" << "Год" << "Кол|Сумма";
    QTest::newRow("marker refused by data list")
        << int(elXFields) << 1 << int(elDFields) << 0 << true << "Регион|\"Данные\"|Товар" << "Год" << "Кол|Сумма";
    QTest::newRow("marker refused by field list")
        << int(elXFields) << 1 << int(elAllFields) << 0 << false << "Регион|\"Данные\"|Товар" << "Год" << "Кол|Сумма";
    // Сумма dropped on the field list leaves the data list, and with one data field left the
    // marker goes from the vertical list too.
    QTest::newRow("data field onto field list takes the marker away")
        << int(elDFields) << 1 << int(elAllFields) << 2 << true << "Регион|Товар" << "Год" << "Кол";
    QTest::newRow("reordering the data fields")
        << int(elDFields) << 1 << int(elDFields) << 0 << false << "Регион|\"Данные\"|Товар" << "Год" << "Сумма|Кол";
    // Row 5 of the field list is Объём; dropped below the last data entry, it is appended.
    QTest::newRow("field list onto data list")
        << int(elAllFields) << 5 << int(elDFields) << -1 << true << "Регион|\"Данные\"|Товар" << "Год"
        << "Кол|Сумма|Объём";
    // Товар is already vertical, so placing it on the horizontal list takes it off the vertical
    // one.
    QTest::newRow("field list onto horizontal takes the field off vertical")
        << int(elAllFields) << 1 << int(elYFields) << -1 << false << "Регион|\"Данные\"" << "Год|Товар" << "Кол|Сумма";
    QTest::newRow("reordering within vertical")
        << int(elXFields) << 2 << int(elXFields) << 0 << false << "Товар|Регион|\"Данные\"" << "Год" << "Кол|Сумма";
}

void TstFrmKubrixEditor::mouseDrags() {
    QFETCH(int, from);
    QFETCH(int, row);
    QFETCH(int, to);
    QFETCH(int, toRow);
    QFETCH(bool, grabbed);
    QFETCH(QString, x);
    QFETCH(QString, y);
    QFETCH(QString, d);

    TfrmKubrixEditor dialog;
    Open(dialog, Report(), {});
    Drag(dialog, static_cast<TEditorList>(from), row, static_cast<TEditorList>(to), toRow, grabbed);
    QCOMPARE(Shown(dialog.List(elXFields)), x);
    QCOMPARE(Shown(dialog.List(elYFields)), y);
    QCOMPARE(Shown(dialog.List(elDFields)), d);
    QCOMPARE(Shown(dialog.List(elAllFields)), QStringLiteral("Регион|Товар|Год|Кол|Сумма|Объём"));
    // The widgets show exactly the working lists.
    for (int l = 0; l < 4; ++l) QCOMPARE(dialog.List(TEditorList(l))->count(), dialog.Lists().Count(TEditorList(l)));
    // A cleared WA_SetCursor on the source viewport shows that the cursor set for the drag was
    // unset again on release.
    QCOMPARE(dialog.List(TEditorList(from))->viewport()->testAttribute(Qt::WA_SetCursor), false);  // drag cursor gone
}

void TstFrmKubrixEditor::pressWithoutDragChangesNothing() {
    TfrmKubrixEditor dialog;
    Open(dialog, Report(), {});
    QWidget* source = dialog.List(elXFields)->viewport();
    QWidget* target = dialog.List(elYFields)->viewport();

    // Short of the threshold: a click that selects the entry.
    const QPoint p = EntryPoint(dialog.List(elXFields), 2);
    QTest::mousePress(source, Qt::LeftButton, Qt::NoModifier, p);
    // A move of (4, -4) stays short of the drag threshold, so the release counts as a click and
    // selects row 2.
    QTest::mouseMove(source, p + QPoint(4, -4));
    QTest::mouseRelease(source, Qt::LeftButton, Qt::NoModifier, p + QPoint(4, -4));
    QCOMPARE(dialog.List(elXFields)->currentRow(), 2);
    QCOMPARE(Shown(dialog.List(elXFields)), QStringLiteral("Регион|\"Данные\"|Товар"));

    // Released over the buttons, outside every list.
    const QPoint q = EntryPoint(dialog.List(elXFields), 0);
    QTest::mousePress(source, Qt::LeftButton, Qt::NoModifier, q);
    // The OK button's centre is mapped into source coordinates, so the release lands outside every
    // list. The press was on the list, so OK is not clicked either.
    const QPoint button = source->mapFromGlobal(dialog.OkButton()->mapToGlobal(dialog.OkButton()->rect().center()));
    QTest::mouseMove(source, button);
    QTest::mouseRelease(source, Qt::LeftButton, Qt::NoModifier, button);
    QCOMPARE(Shown(dialog.List(elXFields)), QStringLiteral("Регион|\"Данные\"|Товар"));

    // A press below the last entry drags nothing.
    const QPoint below = EntryPoint(dialog.List(elXFields), -1);
    // A press below the last entry hits no item, so the following move and release drag nothing.
    QTest::mousePress(source, Qt::LeftButton, Qt::NoModifier, below);
    const QPoint onY = source->mapFromGlobal(target->mapToGlobal(EntryPoint(dialog.List(elYFields), 0)));
    QTest::mouseMove(source, onY);
    QTest::mouseRelease(source, Qt::LeftButton, Qt::NoModifier, onY);
    QCOMPARE(Shown(dialog.List(elXFields)), QStringLiteral("Регион|\"Данные\"|Товар"));
    QCOMPARE(Shown(dialog.List(elYFields)), QStringLiteral("Год"));
}

// The lists are stored as plain ints. Q_DECLARE_METATYPE on the vector lets it serve as a test
// data column and be read back with QFETCH.
struct DragStep {
    int from, row, to, toRow;
};
Q_DECLARE_METATYPE(std::vector<DragStep>)

void TstFrmKubrixEditor::apply_data() {
    QTest::addColumn<std::vector<DragStep>>("drags");
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    QTest::addColumn<QString>("d");
    QTest::addColumn<int>("place");
    QTest::addColumn<int>("index");

    // place 0 means the marker is in the vertical list and index 1 is its position there, matching
    // the opened report.
    QTest::newRow("as opened") << std::vector<DragStep>{} << "Region;Product;" << "Year;" << "Qty;Sum;" << 0 << 1;
    QTest::newRow("marker dragged to horizontal")
        << std::vector<DragStep>{{elXFields, 1, elYFields, -1}} << "Region;Product;" << "Year;" << "Qty;Sum;" << 1 << 1;
    // Dropped onto row 0 of the horizontal list, the marker lands before Год, so place becomes 1
    // and index 0.
    QTest::newRow("marker dragged before the horizontal field")
        << std::vector<DragStep>{{elXFields, 1, elYFields, 0}} << "Region;Product;" << "Year;" << "Qty;Sum;" << 1 << 0;
    QTest::newRow("no vertical fields")
        << std::vector<DragStep>{{elXFields, 0, elAllFields, -1}, {elXFields, 1, elAllFields, -1}} << "" << "Year;"
        << "Qty;Sum;" << 0 << 0;
    QTest::newRow("one data field left: no marker")
        << std::vector<DragStep>{{elDFields, 0, elYFields, -1}} << "Region;Product;" << "Year;Qty;" << "Sum;" << 0 << 0;
    QTest::newRow("third data field and reordered vertical")
        << std::vector<DragStep>{{elAllFields, 5, elDFields, 0}, {elXFields, 2, elXFields, 0}}
        << "Product;Region;" << "Year;" << "Amount;Qty;Sum;" << 0 << 2;
}

void TstFrmKubrixEditor::apply() {
    QFETCH(std::vector<DragStep>, drags);
    QFETCH(QString, x);
    QFETCH(QString, y);
    QFETCH(QString, d);
    QFETCH(int, place);
    QFETCH(int, index);

    Recorder recorder;
    TfrmKubrixEditor dialog;
    Open(dialog, Report(), recorder.Hook());
    // Every drag here is grabbed, as under a real mouse grab.
    for (const auto& s : drags) Drag(dialog, TEditorList(s.from), s.row, TEditorList(s.to), s.toRow, true);
    // Drags only change the working lists; the hook is called only on "Применить".
    QVERIFY(recorder.calls.empty());
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);

    QCOMPARE(recorder.calls.size(), std::size_t(1));
    const Applied& a = recorder.calls.front();
    QCOMPARE(QString::fromStdString(a.x), x);
    QCOMPARE(QString::fromStdString(a.y), y);
    QCOMPARE(QString::fromStdString(a.d), d);
    QCOMPARE(a.place, place);
    QCOMPARE(a.index, index);
    // The hook saw a depth of 1, and the depth is 0 again afterwards, so the busy cursor was
    // pushed and popped once around the call.
    QCOMPARE(a.busyDepth, std::size_t(1));  // applied under the busy cursor
    QCOMPARE(CursorStack::Depth(), std::size_t(0));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
}

void TstFrmKubrixEditor::cancelAppliesNothing() {
    Recorder recorder;
    TfrmKubrixEditor dialog;
    Open(dialog, Report(), recorder.Hook());
    // Three edits are made so that Cancel has changes it could have applied.
    Drag(dialog, elXFields, 1, elYFields, -1, true);
    Drag(dialog, elDFields, 0, elAllFields, -1, false);
    Drag(dialog, elAllFields, 0, elYFields, 0, true);
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    QVERIFY(recorder.calls.empty());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
}

void TstFrmKubrixEditor::refusedLayoutKeepsDialogOpen() {
    RecordingUiServices ui;
    UiServicesScope scope(ui);
    TfrmKubrixEditor dialog;
    int calls = 0;
    Open(dialog, Report(), [&](const std::string&, const std::string&, const std::string&, int, int,
                               const std::vector<TDataSettings>&) {
        ++calls;
        // The hook throws, as it would for a layout the grid refuses. The message reaches the user
        // through the recording UI services, and the dialog stays open.
        throw std::runtime_error("Field not found: Region");
    });
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    QCOMPARE(calls, 1);
    QCOMPARE(ui.Messages.size(), std::size_t(1));
    QCOMPARE(ui.Messages[0].Text, std::string("Field not found: Region"));
    QVERIFY(dialog.isVisible());
    QCOMPARE(CursorStack::Depth(), std::size_t(0));  // the busy cursor is back to what it was
}

void TstFrmKubrixEditor::opensModallyAtCell() {
    Recorder recorder;
    QWidget host;
    host.resize(300, 200);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // The dialog is expected to open at this global point.
    const QPoint cell = host.mapToGlobal(QPoint(20, 30));
    QPoint shownAt;
    QString shownX;
    bool seen = false;
    // The lambda runs inside the modal loop of ShowKubrixEditor, where the editor is the active
    // modal widget.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TfrmKubrixEditor*>(QApplication::activeModalWidget());
        if (!dialog) return;
        seen = dialog->isModal();
        shownAt = dialog->pos();
        shownX = Shown(dialog->List(elXFields));
        // Регион dropped before Год leaves "Данные"|Товар vertical, so the marker index becomes 0.
        Drag(*dialog, elXFields, 0, elYFields, 0, true);
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    });
    const int result = ShowKubrixEditor(&host, cell, Report(), recorder.Hook());
    QVERIFY(seen);
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(shownAt, cell);
    QCOMPARE(shownX, QStringLiteral("Регион|\"Данные\"|Товар"));
    QCOMPARE(recorder.calls.size(), std::size_t(1));
    QCOMPARE(recorder.calls[0].x, std::string("Product;"));
    QCOMPARE(recorder.calls[0].y, std::string("Region;Year;"));
    QCOMPARE(recorder.calls[0].index, 0);
}

// A double click on a data entry opens its settings; chosen with keys and confirmed with the
// mouse they show in the entry's text, move with the entry and reach the grid on "Применить";
// "Отмена" in the settings changes nothing. The report's own settings come in with it.
void TstFrmKubrixEditor::dataEntrySettingsOnDoubleClick() {
    Recorder recorder;
    TfrmKubrixEditor dialog;
    TKubrixEditorInput in = Report();
    TDataSettings share;
    share.Show = TDataShow::Total;
    // DSettings runs parallel to DFields: Кол keeps the defaults, and Сумма shows its share of the
    // grand total.
    in.DSettings = {TDataSettings(), share};
    Open(dialog, in, recorder.Hook());
    QCOMPARE(Shown(dialog.List(elDFields)), QStringLiteral("Кол|Сумма"));

    // Settings of "Кол": Среднее (two steps down from Сумма), a caption of its own typed in.
    QString seenAggregates;
    QTimer::singleShot(0, [&] {
        auto* settings = qobject_cast<TfrmDataSettings*>(QApplication::activeModalWidget());
        if (!settings) return;
        for (int i = 0; i < settings->AggregateBox()->count(); ++i)
            seenAggregates += settings->AggregateBox()->itemText(i) + "|";
        settings->AggregateBox()->setFocus();
        // Two steps down from Сумма reach Среднее, and the default caption follows the aggregate.
        QTest::keyClick(settings->AggregateBox(), Qt::Key_Down);
        QTest::keyClick(settings->AggregateBox(), Qt::Key_Down);
        QCOMPARE(settings->CaptionEdit()->text(), QStringLiteral("Среднее Кол"));
        QTest::mouseClick(settings->OkButton(), Qt::LeftButton);
    });
    // The double click on the first data entry opens the settings dialog modally, so the timer
    // lambda above runs inside it.
    QTest::mouseDClick(dialog.List(elDFields)->viewport(), Qt::LeftButton, Qt::NoModifier, EntryPoint(dialog.List(elDFields), 0));
    QCOMPARE(seenAggregates, QStringLiteral("Сумма|Количество|Среднее|Минимум|Максимум|Число различных|"));
    // The entry now shows the caption of its settings instead of the field's caption.
    QCOMPARE(Shown(dialog.List(elDFields)), QStringLiteral("Среднее Кол|Сумма"));

    // Cancelled settings leave the entry as it was.
    QTimer::singleShot(0, [&] {
        auto* settings = qobject_cast<TfrmDataSettings*>(QApplication::activeModalWidget());
        if (!settings) return;
        QTest::keyClick(settings->AggregateBox(), Qt::Key_Up);
        // The aggregate is changed and then the dialog is left with Escape, so the change must not
        // reach the entry.
        QTest::keyClick(settings, Qt::Key_Escape);
    });
    QTest::mouseDClick(dialog.List(elDFields)->viewport(), Qt::LeftButton, Qt::NoModifier, EntryPoint(dialog.List(elDFields), 0));
    QCOMPARE(Shown(dialog.List(elDFields)), QStringLiteral("Среднее Кол|Сумма"));

    // Сумма moves before the renamed Кол, and each entry keeps its own settings.
    Drag(dialog, elDFields, 1, elDFields, 0, false);
    QCOMPARE(Shown(dialog.List(elDFields)), QStringLiteral("Сумма|Среднее Кол"));
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    QCOMPARE(recorder.calls.size(), std::size_t(1));
    const Applied& a = recorder.calls.front();
    QCOMPARE(QString::fromStdString(a.d), QStringLiteral("Sum;Qty;"));
    QCOMPARE(a.settings.size(), std::size_t(2));
    // The settings come in the order of d: the share of the total travels with Sum, and the
    // average with Qty.
    QVERIFY(a.settings[0] == share);
    QCOMPARE(int(a.settings[1].Aggregate), int(TDataAggregate::Avg));
    // The caption shown in the entry was only the default, so the settings handed to the grid keep
    // an empty caption.
    QVERIFY(a.settings[1].Caption.empty());  // the default caption stays the default
}

QTEST_MAIN(TstFrmKubrixEditor)
#include "tst_FrmKubrixEditor.moc"
