/*
 * TKubrixX is a Qt widget that serves as the control behind IKubrixX. Each interface method runs
 * its body through Call, and failures are raised there as exceptions such as EOleSysError. The
 * standard form properties are either kept in plain fields or mapped onto QWidget state. The pivot
 * members narrow their strings and hand them to the session, which works on the grid model that
 * the view displays. The grid reports edit, filter and drill-down requests back through the
 * listener methods at the end, and events reach the host only through the sink set by
 * EventSinkChanged.
 */
#include "control/KubrixX.h"

#include <algorithm>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "control/KubrixXOle.h"
#include "pivot/Kubrix.h"
#include "session/KubrixSession.h"
#include "support/CursorStack.h"
#include "support/Text.h"
#include "support/UiServices.h"
#include "ui/FrmKubrixEditor.h"
#include "ui/FrmOLAPValuesList.h"
#include "ui/KubrixXAbout.h"
#include "ui/QelKubrixView.h"

namespace kubrix {
namespace {

// Narrow and Widen convert between the interface's UTF-16 strings and the UTF-8 std::string that
// the session, the grid and the Qt conversions below use.
std::string Narrow(const WideString& s) { return Utf16ToUtf8(s); }
WideString Widen(const std::string& s) { return Utf8ToUtf16(s); }
VARIANT_BOOL Bool(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

//! Checks an out parameter before anything is done.
template <typename T>
void CheckOut(T* p) {
    if (!p) throw EOleSysError("Invalid pointer", E_POINTER);
}

// The high bit marks a system colour whose index is in the low byte. Only indexes 5, 8 and 15 have
// their own palette role, and any other index falls back to the window colour, so clBtnFace
// (0x8000000F) gives QPalette::Button.
QColor OleColorToQColor(OLE_COLOR c, const QPalette& system) {
    if (c & 0x80000000u) {
        switch (c & 0xFF) {
            case 5: return system.color(QPalette::Base);          // window
            case 8: return system.color(QPalette::WindowText);    // window text
            case 15: return system.color(QPalette::Button);       // button face
            default: return system.color(QPalette::Window);
        }
    }
    // The low byte is red: 0x00336699 gives red 0x99, green 0x66, blue 0x33. The top byte of a
    // plain colour is ignored.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

//! Whether a user can see a window: not on the platforms that draw into memory only.
bool ScreenAvailable() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// Several cursor codes share one Qt shape, for example both hourglass codes become the wait
// cursor. Any code not listed, crDefault included, gives the arrow; put_Cursor handles crDefault
// before it gets here.
Qt::CursorShape CursorShape(std::int16_t c) {
    switch (c) {
        case crCross: return Qt::CrossCursor;
        case crIBeam: return Qt::IBeamCursor;
        case crSizeNESW: return Qt::SizeBDiagCursor;
        case crSizeNS: return Qt::SizeVerCursor;
        case crSizeNWSE: return Qt::SizeFDiagCursor;
        case crSizeWE: return Qt::SizeHorCursor;
        case crUpArrow: return Qt::UpArrowCursor;
        case crHourGlass: case crSQLWait: return Qt::WaitCursor;
        case crNo: case crNoDrop: return Qt::ForbiddenCursor;
        case crAppStart: return Qt::BusyCursor;
        case crHelp: return Qt::WhatsThisCursor;
        case crHandPoint: return Qt::PointingHandCursor;
        case crSizeAll: return Qt::SizeAllCursor;
        case crNone: return Qt::BlankCursor;
        default: return Qt::ArrowCursor;
    }
}

}  // namespace

TKubrixX::TKubrixX(QWidget* parent) : QWidget(parent) {
    setObjectName("KubrixX");
    setWindowTitle("KubrixX");
    resize(682, 484);
    setAutoFillBackground(true);
    QPalette pal = palette();
    // The starting colour is resolved against the widget's current palette, so a system colour
    // takes that palette's value.
    pal.setColor(QPalette::Window, OleColorToQColor(color_, pal));
    setPalette(pal);
    QFont f("MS Sans Serif");
    f.setPixelSize(11);
    setFont(f);

    // Components in the form's order: the grid, the connection, the dataset, the data source.
    grid_ = std::make_unique<TQelKubrix>();
    view_ = new TQelKubrixView(*grid_, this);
    view_->setObjectName("ogData");
    // Names of real catalogues and sums of whole regions are wider than a default column.
    view_->SetColumnFitLimit(ColumnFitLimit);
    // The grid's input decides in the model; what it asks of the control comes back here.
    grid_->AddListener(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    session_ = std::make_unique<TKubrixSession>(*grid_);
    // ole_ receives the whole control and is built last, so every other member already exists when
    // it is handed over.
    ole_ = std::make_unique<TKubrixXOle>(*this);

    // No sink can be connected yet, so the creation event reaches nobody.
    Fire([](IKubrixXEvents& s) { s.OnCreate(); });
}

TKubrixX::~TKubrixX() {
    // OnDestroy fires while the sink is still set, and the sink is cleared right after so nothing
    // later reaches the host. The listener is removed so the grid stops calling back while the
    // members are being torn down.
    Fire([](IKubrixXEvents& s) { s.OnDestroy(); });
    eventSink_ = nullptr;
    grid_->RemoveListener(this);
    // Child widgets would go only after the members: the view must not outlive its model.
    delete view_;
    view_ = nullptr;
    // The session holds a reference to the grid, so it must go before the grid.
    session_.reset();
    grid_.reset();
}

ComPtr<IKubrixX> TKubrixX::Create(QWidget* parent) { return ComPtr<IKubrixX>(new TKubrixX(parent)); }

HRESULT TKubrixX::QueryInterface(const IID& iid, void** object) {
    // Only E_NOINTERFACE falls through to the ole_ helper. Any other result, success or error,
    // from the base is returned unchanged.
    const HRESULT hr = TComObject::QueryInterface(iid, object);
    return hr == E_NOINTERFACE ? ole_->QueryInterface(iid, object) : hr;
}

// ---- standard form properties

HRESULT TKubrixX::get_Visible(VARIANT_BOOL* v) { return Call([&] { CheckOut(v); *v = Bool(isVisible()); }); }
// Any nonzero VARIANT_BOOL counts as true, not only VARIANT_TRUE (-1). The other boolean setters
// follow the same rule.
HRESULT TKubrixX::put_Visible(VARIANT_BOOL v) { return Call([&] { setVisible(v != 0); }); }
HRESULT TKubrixX::get_AutoScroll(VARIANT_BOOL* v) { return Call([&] { CheckOut(v); *v = Bool(autoScroll_); }); }
HRESULT TKubrixX::put_AutoScroll(VARIANT_BOOL v) { return Call([&] { autoScroll_ = v != 0; }); }
HRESULT TKubrixX::get_AutoSize(VARIANT_BOOL* v) { return Call([&] { CheckOut(v); *v = Bool(autoSize_); }); }
HRESULT TKubrixX::put_AutoSize(VARIANT_BOOL v) {
    return Call([&] {
        autoSize_ = v != 0;
        // Turning AutoSize off keeps the current size. Only turning it on resizes the widget to
        // its size hint.
        if (autoSize_) adjustSize();
    });
}
HRESULT TKubrixX::get_AxBorderStyle(TxActiveFormBorderStyle* v) { return Call([&] { CheckOut(v); *v = borderStyle_; }); }
HRESULT TKubrixX::put_AxBorderStyle(TxActiveFormBorderStyle v) { return Call([&] { borderStyle_ = v; update(); }); }
HRESULT TKubrixX::get_Caption(WideString* v) {
    // The title goes from QString through UTF-8 to UTF-16, and put_Caption takes the reverse path.
    return Call([&] { CheckOut(v); *v = Widen(windowTitle().toStdString()); });
}
HRESULT TKubrixX::put_Caption(const WideString& v) {
    return Call([&] { setWindowTitle(QString::fromStdString(Narrow(v))); });
}
HRESULT TKubrixX::get_Color(OLE_COLOR* v) { return Call([&] { CheckOut(v); *v = color_; }); }
HRESULT TKubrixX::put_Color(OLE_COLOR v) {
    return Call([&] {
        color_ = v;
        QPalette pal = palette();
        pal.setColor(QPalette::Window, OleColorToQColor(v, pal));
        setPalette(pal);
    });
}
HRESULT TKubrixX::get_Font(TOleFont* v) {
    return Call([&] {
        CheckOut(v);
        const QFont f = font();
        v->Name = Widen(f.family().toStdString());
        // A pixel-sized font reports its size negated. A point-sized font is converted with
        // pixelsPerInch_ and rounded: 8 pt at 96 gives 8*96/72 + 0.5 = 11.17, so the height is
        // -11.
        v->Height = f.pixelSize() > 0 ? -f.pixelSize() : -int(f.pointSizeF() * pixelsPerInch_ / 72 + 0.5);
        v->Bold = f.bold();
        v->Italic = f.italic();
        v->Underline = f.underline();
        v->Strikeout = f.strikeOut();
    });
}
HRESULT TKubrixX::put_Font(const TOleFont& v) {
    return Call([&] {
        QFont f(QString::fromStdString(Narrow(v.Name)));
        // A zero height keeps QFont's default size. Otherwise the sign is dropped, so -13 and 13
        // both set a 13-pixel font. The name, style flags and size replace the whole current font.
        if (v.Height != 0) f.setPixelSize(v.Height < 0 ? -v.Height : v.Height);
        f.setBold(v.Bold);
        f.setItalic(v.Italic);
        f.setUnderline(v.Underline);
        f.setStrikeOut(v.Strikeout);
        setFont(f);
    });
}
// The font is passed by value, so assigning by reference behaves exactly like put_Font.
HRESULT TKubrixX::putref_Font(const TOleFont& v) { return put_Font(v); }
HRESULT TKubrixX::get_KeyPreview(VARIANT_BOOL* v) { return Call([&] { CheckOut(v); *v = Bool(keyPreview_); }); }
HRESULT TKubrixX::put_KeyPreview(VARIANT_BOOL v) { return Call([&] { keyPreview_ = v != 0; }); }
HRESULT TKubrixX::get_PixelsPerInch(std::int32_t* v) { return Call([&] { CheckOut(v); *v = pixelsPerInch_; }); }
HRESULT TKubrixX::put_PixelsPerInch(std::int32_t v) {
    return Call([&] {
        // Zero and negative values are refused, which keeps the point-to-pixel conversion in
        // get_Font positive.
        if (v <= 0) throw EOleSysError("Invalid property value", E_INVALIDARG);
        pixelsPerInch_ = v;
    });
}
HRESULT TKubrixX::get_PrintScale(TxPrintScale* v) { return Call([&] { CheckOut(v); *v = printScale_; }); }
HRESULT TKubrixX::put_PrintScale(TxPrintScale v) { return Call([&] { printScale_ = v; }); }
HRESULT TKubrixX::get_Scaled(VARIANT_BOOL* v) { return Call([&] { CheckOut(v); *v = Bool(scaled_); }); }
HRESULT TKubrixX::put_Scaled(VARIANT_BOOL v) { return Call([&] { scaled_ = v != 0; }); }
HRESULT TKubrixX::get_Active(VARIANT_BOOL* v) { return Call([&] { CheckOut(v); *v = Bool(isActiveWindow()); }); }
HRESULT TKubrixX::get_DropTarget(VARIANT_BOOL* v) { return Call([&] { CheckOut(v); *v = Bool(dropTarget_); }); }
HRESULT TKubrixX::put_DropTarget(VARIANT_BOOL v) { return Call([&] { dropTarget_ = v != 0; }); }
HRESULT TKubrixX::get_HelpFile(WideString* v) { return Call([&] { CheckOut(v); *v = helpFile_; }); }
HRESULT TKubrixX::put_HelpFile(const WideString& v) { return Call([&] { helpFile_ = v; }); }
HRESULT TKubrixX::get_DoubleBuffered(VARIANT_BOOL* v) { return Call([&] { CheckOut(v); *v = Bool(doubleBuffered_); }); }
HRESULT TKubrixX::put_DoubleBuffered(VARIANT_BOOL v) { return Call([&] { doubleBuffered_ = v != 0; }); }
// AlignDisabled and VisibleDockClientCount always report false and 0.
HRESULT TKubrixX::get_AlignDisabled(VARIANT_BOOL* v) { return Call([&] { CheckOut(v); *v = VARIANT_FALSE; }); }
HRESULT TKubrixX::get_VisibleDockClientCount(std::int32_t* v) { return Call([&] { CheckOut(v); *v = 0; }); }
HRESULT TKubrixX::get_Enabled(VARIANT_BOOL* v) { return Call([&] { CheckOut(v); *v = Bool(isEnabled()); }); }
HRESULT TKubrixX::put_Enabled(VARIANT_BOOL v) { return Call([&] { setEnabled(v != 0); }); }
HRESULT TKubrixX::get_Cursor(std::int16_t* v) { return Call([&] { CheckOut(v); *v = cursor_; }); }
HRESULT TKubrixX::put_Cursor(std::int16_t v) {
    return Call([&] {
        cursor_ = v;
        // crDefault removes the widget's own cursor so the parent's cursor shows through. Every
        // other code is kept in cursor_ and mapped through CursorShape.
        if (v == crDefault) unsetCursor();
        else setCursor(CursorShape(v));
    });
}
HRESULT TKubrixX::get_HelpType(TxHelpType* v) { return Call([&] { CheckOut(v); *v = helpType_; }); }
HRESULT TKubrixX::put_HelpType(TxHelpType v) { return Call([&] { helpType_ = v; }); }
HRESULT TKubrixX::get_HelpKeyword(WideString* v) { return Call([&] { CheckOut(v); *v = helpKeyword_; }); }
HRESULT TKubrixX::put_HelpKeyword(const WideString& v) { return Call([&] { helpKeyword_ = v; }); }

// ---- the control's members

HRESULT TKubrixX::AboutBox() {
    return Call([&] {
        // Without a screen nobody could press "OK": the box is told as every other message is.
        if (!ScreenAvailable()) {
            UiServices().MessageBox(AboutText(), "О программе", MB_OK | MB_ICONINFORMATION);
            return;
        }
        // With a screen available, the about box is shown with this control as its parent.
        ShowAboutBox(this);
    });
}

HRESULT TKubrixX::SetSQL(const WideString& SQLText) { return Call([&] { session_->SetSQL(Narrow(SQLText)); }); }

HRESULT TKubrixX::Config(const WideString& XFields, const WideString& YFields, const WideString& DFields,
                         const WideString& DataPlace, std::int32_t DataIndex) {
    return Call([&] {
        // DataIndex is passed through unchanged. Only the four strings are narrowed to UTF-8.
        session_->Config(Narrow(XFields), Narrow(YFields), Narrow(DFields), Narrow(DataPlace), DataIndex);
    });
}

HRESULT TKubrixX::get_State(WideString* value) {
    // One UTF-16 unit per byte: the state is binary and must come back unchanged.
    return Call([&] {
        CheckOut(value);
        *value = BytesToWide(session_->GetState());
    });
}

HRESULT TKubrixX::put_State(const WideString& value) {
    return Call([&] {
        std::string bytes;
        // When WideToBytes refuses the string, the exception is thrown before SetState, so the
        // session's state stays as it was.
        if (!WideToBytes(value, bytes)) throw Exception("Неверная строка состояния");
        session_->SetState(bytes);
    });
}

HRESULT TKubrixX::SaveState(const WideString& FileName) { return Call([&] { session_->SaveState(Narrow(FileName)); }); }
HRESULT TKubrixX::LoadState(const WideString& FileName) { return Call([&] { session_->LoadState(Narrow(FileName)); }); }
HRESULT TKubrixX::Connect(const WideString& ConnectionString) {
    return Call([&] { session_->Connect(Narrow(ConnectionString)); });
}
HRESULT TKubrixX::ConnectTo1C() { return Call([&] { session_->ConnectTo1C(); }); }
HRESULT TKubrixX::Disconnect() { return Call([&] { session_->Disconnect(); }); }
HRESULT TKubrixX::Close() { return Call([&] { session_->Close(); }); }
HRESULT TKubrixX::get_DataSettings(WideString* value) {
    return Call([&] {
        CheckOut(value);
        *value = Widen(session_->ogData().DataSettingsText());
    });
}
HRESULT TKubrixX::put_DataSettings(const WideString& value) {
    return Call([&] { session_->ogData().SetDataSettingsText(Narrow(value)); });
}
HRESULT TKubrixX::get_MemoryLimit(std::int32_t* v) {
    return Call([&] {
        CheckOut(v);
        *v = static_cast<std::int32_t>(std::min<std::int64_t>(session_->MemoryLimitMB(), INT32_MAX));
    });
}
HRESULT TKubrixX::put_MemoryLimit(std::int32_t v) { return Call([&] { session_->SetMemoryLimitMB(v); }); }

// ---- events

HRESULT TKubrixX::EventSinkChanged(IUnknown* sink) {
    // The new sink replaces the previous one. Fire and keyPressEvent both read eventSink_.
    eventSink_ = QueryAs<IKubrixXEvents>(sink, DIID_IKubrixXEvents);
    return S_OK;
}

void TKubrixX::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) {
        // An activation change fires OnActivate or OnDeactivate according to the state after the
        // change, and the base handler runs either way.
        if (isActiveWindow()) Fire([](IKubrixXEvents& s) { s.OnActivate(); });
        else Fire([](IKubrixXEvents& s) { s.OnDeactivate(); });
    }
    QWidget::changeEvent(event);
}

void TKubrixX::mouseReleaseEvent(QMouseEvent* event) {
    // OnClick fires only for a left-button release inside the widget, so a press dragged out and
    // released elsewhere fires nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Fire([](IKubrixXEvents& s) { s.OnClick(); });
    QWidget::mouseReleaseEvent(event);
}

void TKubrixX::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) Fire([](IKubrixXEvents& s) { s.OnDblClick(); });
    QWidget::mouseDoubleClickEvent(event);
}

void TKubrixX::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    // Keys without text, such as arrows or function keys, go straight to the base handler. Keys
    // with text but no sink skip the event and go on through KeyPressed.
    if (text.isEmpty() || !eventSink_) {
        if (!text.isEmpty()) KeyPressed(event);
        else QWidget::keyPressEvent(event);
        return;
    }
    // Only the first UTF-16 unit is offered to the sink, as a signed 16-bit value, so units above
    // 0x7FFF arrive negative.
    std::int16_t key = static_cast<std::int16_t>(text.at(0).unicode());
    eventSink_->OnKeyPress(key);
    if (key == 0) {
        // The event is accepted so that a key the sink swallowed does not propagate to the parent.
        event->accept();
        return;
    }
    const QChar ch(static_cast<char16_t>(key));
    if (ch == text.at(0)) {
        KeyPressed(event);
        return;
    }
    // The replacement keeps the original key code, modifiers, auto-repeat flag and count and
    // changes only the text. If the sink turns 'a' (97) into 'A' (65), the text becomes "A" while
    // key() stays as it was.
    QKeyEvent changed(event->type(), event->key(), event->modifiers(), QString(ch), event->isAutoRepeat(),
                      static_cast<quint16>(event->count()));
    KeyPressed(&changed);
}

// Every key that goes on, whether original or changed, reaches QWidget's handling through this one
// method.
void TKubrixX::KeyPressed(QKeyEvent* event) { QWidget::keyPressEvent(event); }

void TKubrixX::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // OnPaint fires after the base paint, on every paint event.
    Fire([](IKubrixXEvents& s) { s.OnPaint(); });
}

// The library name is only stored on the session here; nothing is loaded by this call.
void TKubrixX::SetBackEndLibrary(const std::string& name) { session_->BackEndLibrary = name; }

void TKubrixX::ApplyEditedLayout(const std::string& x, const std::string& y, const std::string& d, int place,
                                 int index, const std::vector<TDataSettings>* settings) {
    // A name the model refuses still leaves the fields before it placed: told either way.
    struct Tell {
        TKubrixX& form;
        // The destructor emits layoutEdited even when grid_->Config throws, so receivers also see
        // a partly applied layout.
        ~Tell() { emit form.layoutEdited(); }
    } tell{*this};
    // place and index are truncated to 8 bits, so an index of 300 reaches the model as 44.
    grid_->Config(x, y, d, static_cast<std::uint8_t>(place), static_cast<std::uint8_t>(index), settings);
}

void TKubrixX::EditGrid(const QPoint& topLeft) {
    // Called from a mouse event: nothing may escape into the event loop.
    try {
        ShowKubrixEditor(this, topLeft, *grid_,
                         [this](const std::string& x, const std::string& y, const std::string& d, int place, int index,
                                const std::vector<TDataSettings>& settings) {
                             // The editor's settings go to the model by address, whereas a call
                             // without settings would pass a null pointer.
                             ApplyEditedLayout(x, y, d, place, index, &settings);
                         });
    } catch (const std::exception& e) {
        UiServices().MessageBox(e.what(), "KubrixX", MB_OK | MB_ICONERROR);
    }
}

// The result is a global screen point for placing popups. For an empty rectangle, such as a cell
// that is not shown, it falls back to the viewport's top-left corner.
QPoint TKubrixX::CellCorner(int col, int row, bool bottom) const {
    const QRect rect = view_->CellRect(col, row);
    if (rect.isEmpty()) return view_->viewport()->mapToGlobal(QPoint(0, 0));
    // top + height is the first pixel row below the cell, one past QRect::bottom(), so a popup
    // anchored there starts just under the cell.
    return view_->viewport()->mapToGlobal(bottom ? QPoint(rect.left(), rect.top() + rect.height()) : rect.topLeft());
}

void TKubrixX::KubrixEditGrid(TQelKubrix&) {
    TraceScope trace(this, "TQelKubrix.EditGrid");
    // The layout editor opens at the top-left corner of cell (0, 0).
    EditGrid(CellCorner(0, 0, false));
}

void TKubrixX::KubrixValueFilter(TQelKubrix&, TQelOLAPField& field, int col, int row) {
    const QPoint at = CellCorner(col, row, true);
    // The name is copied before the signal because the field reference may no longer be valid once
    // a receiver relays out the grid.
    const std::string fieldName = field.FieldName;
    emit valueFilterRequested(QString::fromStdString(fieldName), at);
    // Called from a mouse event: nothing may escape into the event loop. The field is looked up
    // again: a receiver of the signal may have laid the grid out anew.
    try {
        if (TQelOLAPField* f = grid_->OLAPFields().FindField(fieldName))
            if (ShowValuesFilter(this, at, *f)) view_->viewport()->update();
    } catch (const std::exception& e) {
        UiServices().MessageBox(e.what(), "KubrixX", MB_OK | MB_ICONERROR);
    }
}

void TKubrixX::KubrixDrillDown(TQelKubrix&, const std::optional<std::vector<std::int32_t>>& records) {
    // The optional record list goes to the session unchanged, whether it is empty or absent.
    session_->DrillDown(records);
}

}  // namespace kubrix
