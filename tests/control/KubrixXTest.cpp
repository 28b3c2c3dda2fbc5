// The control through its interface, against a real SQLite database over unixODBC.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "ControlTestEnv.h"
#include "pivot/Kubrix.h"
#include "session/KubrixDataSet.h"
#include "session/KubrixSession.h"
#include "support/UiServices.h"

namespace kubrix::test {
namespace {

// Each test gets its own SQLite file filled by FillSales, a new form connected to it through the
// interface, and a query over the four sales columns. The dataset is open and no field is placed
// yet.
class KubrixX : public ::testing::Test {
protected:
    void SetUp() override {
        FillSales(db.ConnStr());
        // form stays a raw pointer to the object that control holds. Tests use it to reach Grid()
        // and Session(), which the interface does not expose.
        form = new TKubrixX();
        control = ComPtr<IKubrixX>(form);
        ASSERT_EQ(control->Connect(W(db.ConnStr())), S_OK) << LastErrorDescription();
        ASSERT_EQ(control->SetSQL(W("SELECT region, manager, year, amount FROM sales")), S_OK) << LastErrorDescription();
    }

    TempSqliteDb db;
    TKubrixX* form = nullptr;
    ComPtr<IKubrixX> control;
};

// Only the exact text "Y" puts the data on Y. Lower case, a trailing blank or an empty string all
// give X (0). The index is stored in 8 bits: 257 = 256 + 1 keeps 1, and -1 becomes 255.
TEST_F(KubrixX, ConfigEdgeCases) {
    struct Case {
        const char* name;
        const char* dataPlace;
        std::int32_t dataIndex;
        std::uint8_t wantPlace, wantIndex;
    };
    const Case cases[] = {
        {"exactly X", "X", 0, 0, 0},
        {"exactly Y", "Y", 1, 1, 1},
        {"lower-case y is X", "y", 0, 0, 0},
        {"Y with a blank is X", "Y ", 0, 0, 0},
        {"empty is X", "", 0, 0, 0},
        {"index keeps its low 8 bits", "Y", 257, 1, 1},
        {"negative index wraps to 8 bits", "X", -1, 0, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case repeats the same field lists, and each axis still counts one field
        // afterwards. This shows that Config replaces the layout rather than adding to it.
        ASSERT_EQ(control->Config(W("region;"), W("year;"), W("amount;"), W(c.dataPlace), c.dataIndex), S_OK)
            << LastErrorDescription();
        EXPECT_EQ(form->Grid().DataPlace, c.wantPlace);
        EXPECT_EQ(form->Grid().DataIndex, c.wantIndex);
        EXPECT_EQ(form->Grid().XAxis.Count(), 1);
        EXPECT_EQ(form->Grid().YAxis.Count(), 1);
    }
}

TEST_F(KubrixX, SetSQLAndFailures) {
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
        HRESULT want;
        const char* descriptionStart;  // nullptr: success, no error info expected
        bool openAfter;
    };
    // Both files sit beside the database. The first is never created. The second is written only
    // by the "state file without a layout" case.
    const std::string missing = (std::filesystem::path(db.Path()).parent_path() / "no-such.state").string();
    const std::string empty = (std::filesystem::path(db.Path()).parent_path() / "junk.state").string();
    const Case cases[] = {
        {"blank text closes and clears", [&] { return control->SetSQL(W("   \t")); }, S_OK, nullptr, false},
        {"rejected query", [&] { return control->SetSQL(W("SELECT nope FROM nowhere")); }, E_UNEXPECTED, "", false},
        {"unknown field in Config",
         [&] {
             // This case narrows the query to two columns first. The failed Config still leaves
             // the dataset open, which is why openAfter is true.
             control->SetSQL(W("SELECT region, amount FROM sales"));
             return control->Config(W("регион;"), W(""), W("amount;"), W("X"), 0);
         },
         E_UNEXPECTED, "Field not found: регион", true},
        {"missing state file changes nothing", [&] { return control->LoadState(W(missing)); }, S_OK, nullptr, true},
        {"state file without a layout is refused",
         [&] {
             std::ofstream(empty, std::ios::binary | std::ios::trunc) << "not a layout";
             return control->LoadState(W(empty));
         },
         E_UNEXPECTED, "Файл \"", true},
        {"Close closes", [&] { return control->Close(); }, S_OK, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Some cases close the dataset or change the query, so every iteration reopens the full
        // query to keep the cases independent.
        ASSERT_EQ(control->SetSQL(W("SELECT region, manager, year, amount FROM sales")), S_OK);
        // Error info left over from earlier calls is read into a pointer that is thrown away. The
        // info checked after c.call() then belongs to this case.
        std::shared_ptr<const TErrorInfo> stale;
        GetErrorInfo(stale);
        EXPECT_EQ(c.call(), c.want);
        std::shared_ptr<const TErrorInfo> info;
        if (c.descriptionStart) {
            ASSERT_EQ(GetErrorInfo(info), S_OK);
            // rfind(prefix, 0) == 0 is a starts-with test. Only the start of the text is fixed,
            // because the state-file message goes on with the file name.
            EXPECT_EQ(Utf16ToUtf8(info->Description).rfind(c.descriptionStart, 0), 0u) << Utf16ToUtf8(info->Description);
            EXPECT_FALSE(info->Description.empty());
            EXPECT_EQ(info->Guid, IID_IKubrixX);
            EXPECT_EQ(info->Source, std::u16string(u"KubrixProj.KubrixX"));
        }
        auto& data = form->Session().qData();
        EXPECT_EQ(data.Active(), c.openAfter);
        // A closed dataset must also leave the grid with no OLAP fields, not those of the last
        // query.
        if (!c.openAfter) {
            EXPECT_EQ(form->Grid().OLAPFields().Count(), 0);
        }
    }
    // The blank text also dropped the fields of the previous query.
    ASSERT_EQ(control->SetSQL(W(" ")), S_OK);
    EXPECT_EQ(form->Session().qData().FieldCount(), 0);
    EXPECT_EQ(form->Session().qData().FieldDefs().Count(), 0);
}

// The layout is read out as a string and put back after a different layout was configured. Reading
// it again must give the identical string: two fields on X (region, manager) and one on Y.
TEST_F(KubrixX, StateGetThenPutRestoresTheLayout) {
    ASSERT_EQ(control->Config(W("region;manager;"), W("year;"), W("amount;"), W("X"), 0), S_OK) << LastErrorDescription();
    WideString state;
    ASSERT_EQ(control->get_State(&state), S_OK) << LastErrorDescription();
    ASSERT_FALSE(state.empty());

    // Lay out something else, then put the saved state back.
    ASSERT_EQ(control->SetSQL(W("SELECT region, manager, year, amount FROM sales")), S_OK);
    ASSERT_EQ(control->Config(W("year;"), W(""), W("amount;"), W("Y"), 0), S_OK);
    ASSERT_EQ(control->put_State(state), S_OK) << LastErrorDescription();
    WideString again;
    ASSERT_EQ(control->get_State(&again), S_OK);
    EXPECT_EQ(again, state);
    EXPECT_EQ(form->Grid().XAxis.Count(), 2);
    EXPECT_EQ(form->Grid().YAxis.Count(), 1);

    // A file holds the same bytes and restores them too; an empty string changes nothing.
    const std::string file = (std::filesystem::path(db.Path()).parent_path() / "layout.state").string();
    ASSERT_EQ(control->SaveState(W(file)), S_OK) << LastErrorDescription();
    ASSERT_EQ(control->Config(W("year;"), W(""), W("amount;"), W("X"), 0), S_OK);
    ASSERT_EQ(control->LoadState(W(file)), S_OK) << LastErrorDescription();
    ASSERT_EQ(control->get_State(&again), S_OK);
    EXPECT_EQ(again, state);
    // An empty state string is accepted (S_OK) but leaves the current layout as it was.
    ASSERT_EQ(control->put_State(WideString()), S_OK);
    ASSERT_EQ(control->get_State(&again), S_OK);
    EXPECT_EQ(again, state);

    // A state that cannot be bytes is refused with an error, not cut.
    EXPECT_EQ(control->put_State(u"\u0416"), E_UNEXPECTED);
    EXPECT_NE(LastErrorDescription(), "<no error info>");
}

// Without a screen nobody can press "OK": the about box is told through the user-interface
// services, as every message box is, and the call returns.
TEST_F(KubrixX, AboutBoxWithoutAScreenIsToldAndReturns) {
    // The test needs the offscreen platform, where no user can press a button.
    if (QGuiApplication::platformName() != "offscreen") GTEST_SKIP() << "runs on the offscreen platform";
    RecordingUiServices ui;
    UiServicesScope scope(ui);
    // Should a box wait for a user after all, it is closed, so that the test ends.
    bool waited = false;
    // The single-shot watchdog fires after 5000 ms. If a modal widget is open by then, it records
    // that and closes the widget, so a blocking box fails the test instead of hanging it.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&waited] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            waited = true;
            modal->close();
        }
    });
    watchdog.start(5000);
    EXPECT_EQ(control->AboutBox(), S_OK);
    EXPECT_FALSE(waited);
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_EQ(ui.Messages[0].Caption, "О программе");
    EXPECT_EQ(ui.Messages[0].Text, "KubrixX\nдля 1С 7.7");
    // Masking with MB_BUTTONMASK compares only the button set, ignoring icon or other flag bits.
    EXPECT_EQ(ui.Messages[0].Flags & MB_BUTTONMASK, MB_OK);
}

TEST_F(KubrixX, NullOutParameterIsAPointerError) {
    EXPECT_EQ(control->get_State(nullptr), E_POINTER);
    EXPECT_EQ(control->get_Caption(nullptr), E_POINTER);
    LastErrorDescription();
}

TEST_F(KubrixX, FormProperties) {
    WideString caption;
    ASSERT_EQ(control->get_Caption(&caption), S_OK);
    EXPECT_EQ(caption, u"KubrixX");
    ASSERT_EQ(control->put_Caption(u"Продажи"), S_OK);
    ASSERT_EQ(control->get_Caption(&caption), S_OK);
    EXPECT_EQ(caption, u"Продажи");
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("Продажи"));
    VARIANT_BOOL enabled = 0;
    ASSERT_EQ(control->put_Enabled(VARIANT_FALSE), S_OK);
    ASSERT_EQ(control->get_Enabled(&enabled), S_OK);
    EXPECT_EQ(enabled, VARIANT_FALSE);
    EXPECT_FALSE(form->isEnabled());
    OLE_COLOR color = 0;
    // OLE_COLOR stores red in its lowest byte (0x00BBGGRR), so 0x0000FF must show as QColor(255,
    // 0, 0) in the window palette.
    ASSERT_EQ(control->put_Color(0x0000FF), S_OK);
    ASSERT_EQ(control->get_Color(&color), S_OK);
    EXPECT_EQ(color, 0x0000FFu);
    EXPECT_EQ(form->palette().color(QPalette::Window), QColor(255, 0, 0));
    TOleFont font;
    ASSERT_EQ(control->get_Font(&font), S_OK);
    // The font height is negative, and its magnitude becomes the pixel size: -13 set here reads
    // back as pixelSize 13.
    EXPECT_EQ(font.Height, -11);
    font.Height = -13;
    font.Bold = true;
    ASSERT_EQ(control->put_Font(font), S_OK);
    EXPECT_EQ(form->font().pixelSize(), 13);
    EXPECT_TRUE(form->font().bold());
    // A resolution of zero is refused with E_INVALIDARG.
    EXPECT_EQ(control->put_PixelsPerInch(0), E_INVALIDARG);
    LastErrorDescription();
}

// ---- events

class RecordingSink : public IKubrixXEvents {
public:
    // Only IUnknown and the event interface are answered. A successful query adds a reference,
    // which the sink-count checks below rely on.
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (iid == IID_IUnknown || iid == DIID_IKubrixXEvents) {
            *object = static_cast<IKubrixXEvents*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++refs; }
    // Release never deletes, because the sink lives on the test's stack. refs only counts,
    // starting at 1 for that owner.
    std::uint32_t Release() override { return --refs; }
    HRESULT OnActivate() override { return Log("Activate"); }
    HRESULT OnClick() override { return Log("Click"); }
    HRESULT OnCreate() override { return Log("Create"); }
    HRESULT OnDblClick() override { return Log("DblClick"); }
    HRESULT OnDestroy() override { return Log("Destroy"); }
    HRESULT OnDeactivate() override { return Log("Deactivate"); }
    // The sink logs the key code it received and then overwrites the key with replacement. The
    // form acts on the value left in key.
    HRESULT OnKeyPress(std::int16_t& key) override {
        events.push_back("KeyPress " + std::to_string(key));
        key = replacement;
        return S_OK;
    }
    HRESULT OnPaint() override { return Log("Paint"); }

    HRESULT Log(const char* e) {
        events.push_back(e);
        return S_OK;
    }
    std::vector<std::string> events;
    std::int16_t replacement = 0;
    std::uint32_t refs = 1;
};

//! Something that is no event sink.
class OtherObject : public IUnknown {
public:
    HRESULT QueryInterface(const IID&, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts with no deletion suit a stack object that only has to fail QueryInterface.
    std::uint32_t AddRef() override { return 2; }
    std::uint32_t Release() override { return 1; }
};

//! The form records the keys it goes on to process.
class KeyForm : public TKubrixX {
public:
    std::vector<QString> keys;

protected:
    // Only keys the form still processes after the sink has run reach this override, so keys shows
    // what went on.
    void KeyPressed(QKeyEvent* event) override { keys.push_back(event->text()); }
};

TEST(KubrixXEvents, SinkReceivesFormEventsAndKeys) {
    auto* form = new KeyForm();
    ComPtr<IKubrixX> control(form);
    RecordingSink sink;
    auto click = [&] {
        // The click lands at (2, 2), inside the form.
        QTest::mouseClick(form, Qt::LeftButton, {}, QPoint(2, 2));
    };
    auto key = [&](const QString& text) {
        // The key code stays Key_A; the text alone decides what the sink sees. For example, "a"
        // arrives as 97 and "ж" as 1078 (U+0436).
        QKeyEvent e(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, text);
        QCoreApplication::sendEvent(form, &e);
    };

    // Without a sink nothing is fired and nothing fails; the key goes on unchanged.
    click();
    key("a");
    EXPECT_TRUE(sink.events.empty());
    ASSERT_EQ(form->keys.size(), 1u);

    // An object that is no sink leaves the control without one.
    OtherObject other;
    // Handing over an object that is not a sink still returns S_OK, but leaves the control with no
    // sink.
    ASSERT_EQ(form->EventSinkChanged(&other), S_OK);
    EXPECT_EQ(form->EventSink(), nullptr);

    ASSERT_EQ(form->EventSinkChanged(&sink), S_OK);
    // refs rising from 1 to 2 shows the control took its own reference through QueryInterface.
    EXPECT_EQ(sink.refs, 2u);
    click();
    // One click yields exactly one event, "Click", and nothing else.
    EXPECT_EQ(sink.events, std::vector<std::string>{"Click"});

    struct KeyCase {
        const char* name;
        QString typed;
        std::int16_t replacement;
        const char* seenBySink;
        QString goesOn;  // empty: swallowed
    };
    const KeyCase cases[] = {
        {"sink swallows with 0", "a", 0, "KeyPress 97", QString()},
        {"sink keeps the key", "b", 'b', "KeyPress 98", "b"},
        {"sink replaces the key", "c", 'C', "KeyPress 99", "C"},
        {"Cyrillic key arrives whole", QString::fromUtf8("ж"), 0x0416, "KeyPress 1078", QString::fromUtf8("Ж")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink.events.clear();
        form->keys.clear();
        sink.replacement = c.replacement;
        key(c.typed);
        EXPECT_EQ(sink.events, std::vector<std::string>{c.seenBySink});
        if (c.goesOn.isEmpty()) {
            EXPECT_TRUE(form->keys.empty());
        } else {
            EXPECT_EQ(form->keys, std::vector<QString>{c.goesOn});
        }
    }

    // Clearing the sink releases the control's reference, so refs drops back to 1, and later
    // clicks are no longer reported.
    ASSERT_EQ(form->EventSinkChanged(nullptr), S_OK);
    EXPECT_EQ(sink.refs, 1u);
    sink.events.clear();
    click();
    EXPECT_TRUE(sink.events.empty());
}

}  // namespace
}  // namespace kubrix::test
