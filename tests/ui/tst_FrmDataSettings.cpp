// The data field settings dialog under the offscreen platform: its Russian texts, the default
// caption following the aggregate until the user writes one, what "ОК" hands back and that
// Escape hands back nothing, all with real key and mouse events.

#include "ui/FrmDataSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

using namespace kubrix;

namespace {

// Collects the combo box entries in order, so that a whole list can be checked with a single
// QCOMPARE.
QStringList Items(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

}  // namespace

class TstFrmDataSettings : public QObject {
    Q_OBJECT

private slots:
    void texts();
    void editsWithKeysAndMouse();
    void escapeKeepsTheSettings();
};

void TstFrmDataSettings::texts() {
    TfrmDataSettings dialog;
    QCOMPARE(Items(dialog.AggregateBox()),
             QStringList({"Сумма", "Количество", "Среднее", "Минимум", "Максимум", "Число различных"}));
    QCOMPARE(Items(dialog.ShowBox()),
             QStringList({"Значение", "Доля от общего итога", "Доля от итога строки", "Доля от итога столбца"}));
    QCOMPARE(dialog.OkButton()->text(), QStringLiteral("ОК"));
    QCOMPARE(dialog.CancelButton()->text(), QStringLiteral("Отмена"));
    QCOMPARE(dialog.GroupingBox()->text(), QStringLiteral("Разделять разряды"));

    TDataSettings s;
    s.Aggregate = TDataAggregate::Max;
    s.Show = TDataShow::Column;
    s.Decimals = 1;
    s.Grouping = false;
    // The caption passed in is empty, so the dialog makes the default one from the aggregate's
    // name and the field name, "Максимум amount".
    dialog.SetSettings(s, "amount");
    QCOMPARE(dialog.AggregateBox()->currentText(), QStringLiteral("Максимум"));
    QCOMPARE(dialog.ShowBox()->currentText(), QStringLiteral("Доля от итога столбца"));
    QCOMPARE(dialog.CaptionEdit()->text(), QStringLiteral("Максимум amount"));
    QCOMPARE(dialog.DecimalsBox()->value(), 1);
    QVERIFY(!dialog.GroupingBox()->isChecked());
    // Reading the settings back gives a value equal to s, so every control maps back to the field
    // it was set from.
    QVERIFY(dialog.Settings() == s);
}

void TstFrmDataSettings::editsWithKeysAndMouse() {
    QWidget host;
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    TDataSettings s;  // a plain sum
    bool seen = false;
    // A zero-delay timer fires only once EditDataSettings has entered the dialog's modal loop, so
    // activeModalWidget is the dialog by then. If it is not, the lambda returns, seen stays false,
    // and the check after the call fails.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TfrmDataSettings*>(QApplication::activeModalWidget());
        if (!dialog) return;
        seen = true;
        QCOMPARE(dialog->CaptionEdit()->text(), QStringLiteral("amount"));  // a sum keeps the field's caption
        // Distinct count: the last aggregate.
        dialog->AggregateBox()->setFocus();
        // End selects the last aggregate, and the default caption follows it.
        QTest::keyClick(dialog->AggregateBox(), Qt::Key_End);
        QCOMPARE(dialog->CaptionEdit()->text(), QStringLiteral("Число различных amount"));
        // Share of the row's total: two down from the value.
        QTest::keyClick(dialog->ShowBox(), Qt::Key_Down);
        QTest::keyClick(dialog->ShowBox(), Qt::Key_Down);
        // A caption of the user's own, no longer following the aggregate.
        dialog->CaptionEdit()->setFocus();
        // Selecting all first makes the typed text replace the default caption instead of being
        // added to it.
        dialog->CaptionEdit()->selectAll();
        QTest::keyClicks(dialog->CaptionEdit(), QStringLiteral("Distinct, %"));
        // Home and then End change the aggregate twice, yet the caption stays as typed. The
        // aggregate ends back on the distinct count.
        QTest::keyClick(dialog->AggregateBox(), Qt::Key_Home);
        QCOMPARE(dialog->CaptionEdit()->text(), QStringLiteral("Distinct, %"));
        QTest::keyClick(dialog->AggregateBox(), Qt::Key_End);
        // Three decimals, no grouping.
        dialog->DecimalsBox()->setFocus();
        // Four steps up from the value of a fresh TDataSettings are expected to give 3 decimals.
        for (int i = 0; i < 4; ++i) QTest::keyClick(dialog->DecimalsBox(), Qt::Key_Up);
        // The click at x = 4, vertically centred, lands on the check indicator and toggles
        // grouping once.
        QTest::mouseClick(dialog->GroupingBox(), Qt::LeftButton, Qt::NoModifier, QPoint(4, dialog->GroupingBox()->height() / 2));
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    });
    // With ОК, EditDataSettings returns true and writes the edited values back into s.
    QVERIFY(EditDataSettings(&host, s, "amount"));
    QVERIFY(seen);
    QCOMPARE(int(s.Aggregate), int(TDataAggregate::Distinct));
    QCOMPARE(int(s.Show), int(TDataShow::Row));
    QCOMPARE(QString::fromStdString(s.Caption), QStringLiteral("Distinct, %"));
    QCOMPARE(s.Decimals, 3);
    QVERIFY(!s.Grouping);
}

void TstFrmDataSettings::escapeKeepsTheSettings() {
    TDataSettings s;
    s.Aggregate = TDataAggregate::Avg;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TfrmDataSettings*>(QApplication::activeModalWidget());
        if (!dialog) return;
        QTest::keyClick(dialog->AggregateBox(), Qt::Key_Down);
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    // The copy is taken before the dialog runs, because the timer fires only inside the modal loop
    // of the call below.
    const TDataSettings before = s;
    // Escape rejects the dialog: the call returns false and the aggregate changed by the Down key
    // does not reach s.
    QVERIFY(!EditDataSettings(nullptr, s, "amount"));
    QVERIFY(s == before);
}

QTEST_MAIN(TstFrmDataSettings)
#include "tst_FrmDataSettings.moc"
