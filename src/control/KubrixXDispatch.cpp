// The control's members by name: GetIDsOfNames over the member table, Invoke converting each
// variant argument to the type the member declares and the result back, and the font object
// that the Font property hands out.

#include <cmath>
#include <limits>

#include "control/KubrixX.h"
#include "control/KubrixXMembers.h"
#include "control/TypeLibrary.h"
#include "support/Text.h"

namespace kubrix {
namespace {

//! An argument that does not fit its parameter: the result code and the argument's place.
struct BadArgument {
    // The failing HRESULT that Invoke returns as is; for the argument-related codes it also
    // reports Index through argError.
    HRESULT Code;
    // A position in rgvarg, which holds the arguments last to first. This is the form a dispatch
    // caller expects in argError, not the declared parameter number.
    std::uint32_t Index;  // in rgvarg order
};

//! A raw variant as a value of our own; by-reference arguments are read through.
Variant ToVariant(const VARIANT& v) {
    // By-reference variants are read through their pointer, so the caller's storage is copied and
    // never changed.
    const bool byRef = (v.vt & VT_BYREF) != 0;
    // Arrays of any element type are refused outright; no member takes one.
    if (v.vt & VT_ARRAY) throw EOleSysError("", DISP_E_BADVARTYPE);
    // A by-reference variant with a null pointer cannot be read, so it fails as a pointer error
    // and not as a type mismatch.
    if (byRef && !v.byref) throw EOleSysError("", E_POINTER);
    switch (v.vt & VT_TYPEMASK) {
        case VT_EMPTY: return {};
        case VT_NULL: return Variant::Null();
        case VT_I2: return Variant::FromInt16(byRef ? *v.piVal : v.iVal);
        case VT_I4: case 22: return Variant::FromInt32(byRef ? *v.plVal : v.lVal);
        case VT_R4: return Variant::FromSingle(byRef ? *v.pfltVal : v.fltVal);
        case VT_R8: return Variant::FromDouble(byRef ? *v.pdblVal : v.dblVal);
        case VT_CY: return Variant::FromCurrency(Currency{byRef ? *v.pllVal : v.cyVal});
        case VT_DATE: return Variant::FromDate(byRef ? *v.pdblVal : v.date);
        case VT_BSTR: return Variant::FromWide(WideOf(byRef ? *v.pbstrVal : v.bstrVal));
        case VT_BOOL: return Variant::FromBool((byRef ? *v.pboolVal : v.boolVal) != 0);
        case VT_I1: return Variant::FromInt8(byRef ? *static_cast<std::int8_t*>(v.byref) : v.cVal);
        case VT_UI1: return Variant::FromUInt8(byRef ? *v.pbVal : v.bVal);
        case VT_UI2: return Variant::FromUInt16(byRef ? *static_cast<std::uint16_t*>(v.byref) : v.uiVal);
        case VT_UI4: case 23: return Variant::FromUInt32(byRef ? *static_cast<std::uint32_t*>(v.byref) : v.ulVal);
        case VT_I8: return Variant::FromInt64(byRef ? *v.pllVal : v.llVal);
        case VT_UI8: return Variant::FromUInt64(byRef ? *static_cast<std::uint64_t*>(v.byref) : v.ullVal);
        // A variant inside a variant is only valid by reference. It is unwrapped recursively, so a
        // reference to a reference to a string still yields the string.
        case VT_VARIANT:
            if (!byRef) break;
            return ToVariant(*v.pvarVal);
        default: break;
    }
    // Every type not handled above ends here, including interfaces, errors and plain VT_VARIANT.
    // Callers turn this into a type mismatch for the argument.
    throw EOleSysError("", DISP_E_TYPEMISMATCH);
}

//! The interface a dispatch argument carries, or null.
IDispatch* DispatchOf(const VARIANT& v) {
    // Only dispatch interfaces count; an IUnknown or an empty variant gives null, and
    // TArgs::Dispatch turns that into a type mismatch.
    if (v.vt == VT_DISPATCH) return v.pdispVal;
    if (v.vt == (VT_DISPATCH | VT_BYREF)) return v.ppdispVal ? *v.ppdispVal : nullptr;
    if (v.vt == (VT_VARIANT | VT_BYREF) && v.pvarVal) return DispatchOf(*v.pvarVal);
    return nullptr;
}

//! One value read from a dispatch object by identifier; empty when it has no such property.
Variant GetProperty(IDispatch* object, DISPID id) {
    // A property get takes no arguments, so the parameter block is empty and has no named-argument
    // array.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT out;
    VariantInit(&out);
    // A failing Invoke (no such property, or any other error) becomes an empty value, which
    // ReadFont treats as "leave this field alone".
    if (Failed(object->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &out, nullptr, nullptr))) return {};
    Variant value;
    try {
        // A value of a type ToVariant refuses is also treated as absent, and the returned variant
        // is still cleared below.
        value = ToVariant(out);
    } catch (const std::exception&) {
    }
    // Frees whatever the object returned, such as a string, after it has been copied into value.
    VariantClear(&out);
    return value;
}

// These identifiers are shared by ReadFont, which queries any font object, and by TFontDisp, which
// answers to them. So the control's own font object can be passed back to put_Font and read field
// by field.
constexpr DISPID kFontName = 0, kFontSize = 2, kFontBold = 3, kFontItalic = 4, kFontUnderline = 5,
                 kFontStrikethrough = 6, kFontWeight = 7, kFontCharset = 8;

//! The form's font read through any font object's properties (what it lacks stays as it was).
TOleFont ReadFont(IDispatch* font, TOleFont into, std::int32_t pixelsPerInch) {
    if (Variant v = GetProperty(font, kFontName); v.Type() != VT_EMPTY) into.Name = v.ToWide();
    // Size in points becomes a negative pixel height. For example, 10 points at 96 pixels per inch
    // gives 10*96/72 = 13.33, which rounds to 13 and is stored as -13.
    if (Variant v = GetProperty(font, kFontSize); v.Type() != VT_EMPTY)
        into.Height = -static_cast<std::int32_t>(std::lround(v.ToDouble() * pixelsPerInch / 72.0));
    if (Variant v = GetProperty(font, kFontBold); v.Type() != VT_EMPTY) into.Bold = v.ToBool();
    if (Variant v = GetProperty(font, kFontItalic); v.Type() != VT_EMPTY) into.Italic = v.ToBool();
    if (Variant v = GetProperty(font, kFontUnderline); v.Type() != VT_EMPTY) into.Underline = v.ToBool();
    if (Variant v = GetProperty(font, kFontStrikethrough); v.Type() != VT_EMPTY) into.Strikeout = v.ToBool();
    return into;
}

// The font object of the Font property: each read and write goes to the control's font, so it
// stays connected to the form for as long as the host holds it.
class TFontDisp final : public TComObject<TFontDisp, IDispatch, IID_IDispatch, IID_IFontDisp> {
public:
    // The held reference keeps the control alive for as long as the host keeps this font object,
    // even after releasing the control itself.
    explicit TFontDisp(IKubrixX* control) : control_(control) {}

    // No type information is offered, so callers must bind by name through GetIDsOfNames.
    HRESULT GetTypeInfoCount(std::uint32_t* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    // Only the first name, the member, is looked up, case-insensitively through SameName. Any
    // further names are parameter names, which no font member has; they stay DISPID_UNKNOWN and
    // make the result DISP_E_UNKNOWNNAME.
    HRESULT GetIDsOfNames(const IID& iid, char16_t** names, std::uint32_t count, LCID, DISPID* ids) override {
        if (IsNullId(&iid)) return E_INVALIDARG;
        if (!names || !ids) return E_POINTER;
        static const std::pair<const char16_t*, DISPID> known[] = {
            {u"Name", kFontName},     {u"Size", kFontSize},     {u"Bold", kFontBold},
            {u"Italic", kFontItalic}, {u"Underline", kFontUnderline}, {u"Strikethrough", kFontStrikethrough},
            {u"Weight", kFontWeight}, {u"Charset", kFontCharset}};
        HRESULT hr = S_OK;
        for (std::uint32_t i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            for (const auto& [name, id] : known)
                if (i == 0 && names[0] && SameName(names[0], name)) ids[0] = id;
            if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    HRESULT Invoke(DISPID id, const IID& iid, LCID, std::uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO*, std::uint32_t* argError) override {
        // Identifier checks mirror the control's own Invoke, but here any interface ID other than
        // the one IsNullId rejects is accepted.
        if (IsNullId(&iid)) return E_INVALIDARG;
        if (!params || (params->cArgs && !params->rgvarg)) return E_INVALIDARG;
        // Accepts only identifiers in the table's range, minus the single gap inside it.
        if (id < kFontName || id > kFontCharset || id == 1) return DISP_E_MEMBERNOTFOUND;
        TOleFont font;
        std::int32_t ppi = 96;
        // The font and the pixels per inch are fetched afresh on every call, so changes made
        // through the control itself show up here. A put alters one field and writes the whole
        // font back.
        if (Failed(control_->get_Font(&font)) || Failed(control_->get_PixelsPerInch(&ppi))) return E_UNEXPECTED;
        if (flags & DISPATCH_PROPERTYPUT) {
            // A property put carries exactly one argument, the new value.
            if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
            try {
                const Variant v = ToVariant(params->rgvarg[0]);
                switch (id) {
                    case kFontName: font.Name = v.ToWide(); break;
                    // Same point-to-pixel rule as ReadFont, using the control's current pixels per
                    // inch at the moment of the write.
                    case kFontSize: font.Height = -static_cast<std::int32_t>(std::lround(v.ToDouble() * ppi / 72.0)); break;
                    case kFontBold: font.Bold = v.ToBool(); break;
                    case kFontItalic: font.Italic = v.ToBool(); break;
                    case kFontUnderline: font.Underline = v.ToBool(); break;
                    case kFontStrikethrough: font.Strikeout = v.ToBool(); break;
                    // Weight has no field of its own. 600 and above means bold, so 550 clears Bold
                    // and 700 sets it.
                    case kFontWeight: font.Bold = v.ToInt32() >= 600; break;
                    default: break;  // one character set: the text is Unicode
                }
            } catch (const std::exception&) {
                if (argError) *argError = 0;
                return DISP_E_TYPEMISMATCH;
            }
            // The result is whatever the control's put_Font returns, including its error info.
            return control_->put_Font(font);
        }
        // Reads may come as a property get or as a method call; any other flag combination finds
        // no member.
        if (!(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD))) return DISP_E_MEMBERNOTFOUND;
        if (params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
        // A caller that wants no value still gets S_OK, after the argument checks above.
        if (!result) return S_OK;
        VariantInit(result);
        switch (id) {
            case kFontName:
                result->vt = VT_BSTR;
                result->bstrVal = SysAllocStringLen(font.Name.data(), static_cast<std::uint32_t>(font.Name.size()));
                break;
            case kFontSize:
                result->vt = VT_CY;
                // Size is returned as currency, which is points scaled by 10000, recovered from
                // the pixel height. It is not exact: -13 at 96 pixels per inch reads back as
                // 13*72/96 = 9.75 points, stored as 97500.
                result->cyVal = std::llround(std::abs(double(font.Height)) * 72.0 / ppi * 10000.0);
                break;
            case kFontWeight: case kFontCharset:
                result->vt = VT_I2;
                // Weight is derived from Bold only, 700 or 400. Charset is a fixed value, and
                // writes to it are ignored above.
                result->iVal = id == kFontCharset ? 1 : (font.Bold ? 700 : 400);
                break;
            // Only Bold, Italic, Underline and Strikethrough reach here, so the last branch is
            // Strikeout.
            default: {
                const bool flag = id == kFontBold ? font.Bold : id == kFontItalic ? font.Italic
                                : id == kFontUnderline ? font.Underline : font.Strikeout;
                result->vt = VT_BOOL;
                result->boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
            }
        }
        return S_OK;
    }

private:
    TLiveObject live_;
    ComPtr<IKubrixX> control_;
};

// The arguments of one call in declaration order, converted on demand.
class TArgs {
    // Converts a slot back into its rgvarg position by pointer difference, for BadArgument::Index.
    std::uint32_t Index(std::size_t i) const { return static_cast<std::uint32_t>(slots_[i] - params_.rgvarg); }
    template <typename F>
    auto Convert(std::size_t i, F&& f) const {
        try {
            // Conversion is lazy: an argument is converted only when CallMember asks for it, so a
            // bad argument fails the call before the member runs.
            return f(ToVariant(*slots_[i]));
        } catch (const EOleSysError& e) {
            // OLE errors from ToVariant, such as a bad variant type or a null by-reference
            // pointer, keep their own code.
            throw BadArgument{e.ErrorCode, Index(i)};
        } catch (const std::exception& e) {
            // Conversion errors whose message starts with "Overflow", including the one Color
            // throws, become DISP_E_OVERFLOW. Every other error becomes a type mismatch.
            const bool overflow = std::string_view(e.what()).starts_with("Overflow");
            throw BadArgument{overflow ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH, Index(i)};
        }
    }

public:
    // Maps each declared parameter to its variant. Named arguments occupy the first cNamedArgs
    // entries of rgvarg, and positional ones follow in reverse order.
    TArgs(const TMemberInfo& member, const DISPPARAMS& params) : params_(params) {
        const std::uint32_t declared = static_cast<std::uint32_t>(member.Params.size());
        slots_.assign(declared, nullptr);
        // For property puts, the value argument is named DISPID_PROPERTYPUT and belongs to the
        // last declared parameter.
        const bool put = member.Kind == TMemberKind::Put || member.Kind == TMemberKind::PutRef;
        std::uint32_t positional = params.cArgs;
        for (std::uint32_t n = 0; n < params.cNamedArgs && n < params.cArgs; ++n) {
            const DISPID name = params.rgdispidNamedArgs ? params.rgdispidNamedArgs[n] : DISPID_UNKNOWN;
            std::uint32_t at = declared;
            if (put && name == DISPID_PROPERTYPUT) at = declared - 1;
            else if (name >= 0 && std::uint32_t(name) < declared) at = std::uint32_t(name);
            // A name that matches no declared parameter reports the named argument's own index n,
            // which is also its rgvarg index.
            if (at >= declared) throw BadArgument{DISP_E_PARAMNOTFOUND, n};
            // Example with three parameters and cArgs 3: if rgdispidNamedArgs[0] is 2, then
            // slots_[2] is rgvarg[0], and the loop below sets slots_[0] to rgvarg[2] and slots_[1]
            // to rgvarg[1].
            slots_[at] = &params.rgvarg[n];
            --positional;
        }
        // Too many arguments is checked after the named ones are placed, and it names no argument.
        if (params.cArgs > declared) throw BadArgument{DISP_E_BADPARAMCOUNT, 0};
        // Positional arguments come last in rgvarg, the first of them at the end.
        for (std::uint32_t i = 0; i < positional; ++i) {
            // A positional argument that lands on a parameter already filled by name is counted as
            // a wrong count.
            if (slots_[i]) throw BadArgument{DISP_E_BADPARAMCOUNT, 0};
            slots_[i] = &params.rgvarg[params.cArgs - 1 - i];
        }
        // Every parameter is required: one not given is a wrong count, one marked missing is refused.
        for (std::uint32_t i = 0; i < declared; ++i) {
            if (!slots_[i]) throw BadArgument{DISP_E_BADPARAMCOUNT, 0};
            // A placeholder for an omitted argument is refused with that argument's rgvarg index,
            // since no parameter is optional.
            if (IsMissing(*slots_[i])) throw BadArgument{DISP_E_PARAMNOTOPTIONAL, Index(i)};
        }
    }

    WideString Str(std::size_t i) const {
        const VARIANT& v = *slots_[i];
        // A plain string is copied directly, skipping the conversion through Variant.
        if (v.vt == VT_BSTR) return WideOf(v.bstrVal);
        return Convert(i, [](const Variant& x) { return x.ToWide(); });
    }
    std::int32_t Int32(std::size_t i) const { return Convert(i, [](const Variant& x) { return x.ToInt32(); }); }
    std::int16_t Int16(std::size_t i) const { return Convert(i, [](const Variant& x) { return x.ToInt16(); }); }
    VARIANT_BOOL Bool(std::size_t i) const {
        return Convert(i, [](const Variant& x) { return x.ToBool() ? VARIANT_TRUE : VARIANT_FALSE; });
    }
    // Accepts a colour given as signed or unsigned 32-bit. A negative value wraps into the top
    // half, so -2147483648 becomes 0x80000000; anything outside both ranges is an overflow.
    OLE_COLOR Color(std::size_t i) const {
        return Convert(i, [](const Variant& x) {
            const std::int64_t c = x.ToInt64();
            // A signed 32-bit value carries a system colour's high bit.
            if (c < std::numeric_limits<std::int32_t>::min() || c > std::numeric_limits<std::uint32_t>::max())
                throw EVariantError("Overflow");
            return static_cast<OLE_COLOR>(c);
        });
    }
    // Borrowed pointer: the caller's variant keeps the reference, and no AddRef is taken here.
    IDispatch* Dispatch(std::size_t i) const {
        IDispatch* d = DispatchOf(*slots_[i]);
        if (!d) throw BadArgument{DISP_E_TYPEMISMATCH, Index(i)};
        return d;
    }

private:
    static bool IsMissing(const VARIANT& v) { return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND; }

    const DISPPARAMS& params_;
    std::vector<const VARIANT*> slots_;
};

void ReturnBool(VARIANT* r, VARIANT_BOOL v) { r->vt = VT_BOOL; r->boolVal = v; }
void ReturnInt32(VARIANT* r, std::int32_t v) { r->vt = VT_I4; r->lVal = v; }
// The type is set only after the string exists, so if allocation throws, the variant that Invoke
// clears is still empty.
void ReturnString(VARIANT* r, const WideString& v) { r->bstrVal = AllocWide(v); r->vt = VT_BSTR; }

// Calls one member with converted arguments; the result (if any) goes to r.
HRESULT CallMember(IKubrixX& c, const TMemberInfo& m, const TArgs& a, VARIANT* r) {
    HRESULT hr = S_OK;
    VARIANT_BOOL b = 0;
    std::int32_t i = 0;
    WideString s;
    // A getter of each type: run it, then hand the value on only when it succeeded.
    const auto getBool = [&](HRESULT (IKubrixX::*get)(VARIANT_BOOL*)) {
        if (Succeeded(hr = (c.*get)(&b))) ReturnBool(r, b);
    };
    const auto getString = [&](HRESULT (IKubrixX::*get)(WideString*)) {
        if (Succeeded(hr = (c.*get)(&s))) ReturnString(r, s);
    };
    // Only getters read; puts, put-refs and methods use the arguments. The read-only properties
    // below call their getter whatever the kind.
    const bool get = m.Kind == TMemberKind::Get;
    switch (m.Id) {
        case DISPID_Visible: if (get) getBool(&IKubrixX::get_Visible); else hr = c.put_Visible(a.Bool(0)); break;
        case DISPID_AutoScroll: if (get) getBool(&IKubrixX::get_AutoScroll); else hr = c.put_AutoScroll(a.Bool(0)); break;
        case DISPID_AutoSize: if (get) getBool(&IKubrixX::get_AutoSize); else hr = c.put_AutoSize(a.Bool(0)); break;
        case DISPID_AxBorderStyle:
            if (get) {
                TxActiveFormBorderStyle v{};
                if (Succeeded(hr = c.get_AxBorderStyle(&v))) ReturnInt32(r, v);
            } else {
                hr = c.put_AxBorderStyle(static_cast<TxActiveFormBorderStyle>(a.Int32(0)));
            }
            break;
        case DISPID_Caption: if (get) getString(&IKubrixX::get_Caption); else hr = c.put_Caption(a.Str(0)); break;
        case DISPID_Color:
            if (get) {
                OLE_COLOR v = 0;
                if (Succeeded(hr = c.get_Color(&v))) { r->vt = VT_UI4; r->ulVal = v; }
            } else {
                hr = c.put_Color(a.Color(0));
            }
            break;
        case DISPID_Font:
            if (get) {
                // Each read creates a new font object bound to the control. The caller owns the
                // one reference added here.
                r->pdispVal = new TFontDisp(&c);
                r->pdispVal->AddRef();
                r->vt = VT_DISPATCH;
            } else {
                TOleFont font;
                std::int32_t ppi = 96;
                // Starts from the current font so that properties the passed object lacks keep
                // their present values.
                if (Failed(hr = c.get_Font(&font)) || Failed(hr = c.get_PixelsPerInch(&ppi))) break;
                // An argument that is not a dispatch interface throws BadArgument from here,
                // before the control is changed.
                font = ReadFont(a.Dispatch(0), font, ppi);
                // The put-ref form reaches putref_Font only when Resolve found a put-ref entry for
                // the member.
                hr = m.Kind == TMemberKind::PutRef ? c.putref_Font(font) : c.put_Font(font);
            }
            break;
        case DISPID_KeyPreview: if (get) getBool(&IKubrixX::get_KeyPreview); else hr = c.put_KeyPreview(a.Bool(0)); break;
        case DISPID_PixelsPerInch:
            if (get) {
                if (Succeeded(hr = c.get_PixelsPerInch(&i))) ReturnInt32(r, i);
            } else {
                hr = c.put_PixelsPerInch(a.Int32(0));
            }
            break;
        case DISPID_PrintScale:
            if (get) {
                TxPrintScale v{};
                if (Succeeded(hr = c.get_PrintScale(&v))) ReturnInt32(r, v);
            } else {
                hr = c.put_PrintScale(static_cast<TxPrintScale>(a.Int32(0)));
            }
            break;
        case DISPID_Scaled: if (get) getBool(&IKubrixX::get_Scaled); else hr = c.put_Scaled(a.Bool(0)); break;
        case DISPID_Active: getBool(&IKubrixX::get_Active); break;
        case DISPID_DropTarget: if (get) getBool(&IKubrixX::get_DropTarget); else hr = c.put_DropTarget(a.Bool(0)); break;
        case DISPID_HelpFile: if (get) getString(&IKubrixX::get_HelpFile); else hr = c.put_HelpFile(a.Str(0)); break;
        case DISPID_DoubleBuffered:
            if (get) getBool(&IKubrixX::get_DoubleBuffered); else hr = c.put_DoubleBuffered(a.Bool(0));
            break;
        case DISPID_AlignDisabled: getBool(&IKubrixX::get_AlignDisabled); break;
        case DISPID_VisibleDockClientCount:
            if (Succeeded(hr = c.get_VisibleDockClientCount(&i))) ReturnInt32(r, i);
            break;
        case DISPID_Enabled: if (get) getBool(&IKubrixX::get_Enabled); else hr = c.put_Enabled(a.Bool(0)); break;
        case DISPID_Cursor:
            if (get) {
                std::int16_t v = 0;
                if (Succeeded(hr = c.get_Cursor(&v))) { r->vt = VT_I2; r->iVal = v; }
            } else {
                hr = c.put_Cursor(a.Int16(0));
            }
            break;
        case DISPID_HelpType:
            if (get) {
                TxHelpType v{};
                if (Succeeded(hr = c.get_HelpType(&v))) ReturnInt32(r, v);
            } else {
                hr = c.put_HelpType(static_cast<TxHelpType>(a.Int32(0)));
            }
            break;
        case DISPID_HelpKeyword: if (get) getString(&IKubrixX::get_HelpKeyword); else hr = c.put_HelpKeyword(a.Str(0)); break;
        case DISPID_AboutBox: hr = c.AboutBox(); break;
        case DISPID_SetSQL: hr = c.SetSQL(a.Str(0)); break;
        case DISPID_Config: hr = c.Config(a.Str(0), a.Str(1), a.Str(2), a.Str(3), a.Int32(4)); break;
        case DISPID_State: if (get) getString(&IKubrixX::get_State); else hr = c.put_State(a.Str(0)); break;
        case DISPID_SaveState: hr = c.SaveState(a.Str(0)); break;
        case DISPID_LoadState: hr = c.LoadState(a.Str(0)); break;
        case DISPID_Connect: hr = c.Connect(a.Str(0)); break;
        case DISPID_ConnectTo1C: hr = c.ConnectTo1C(); break;
        case DISPID_Disconnect: hr = c.Disconnect(); break;
        case DISPID_Close: hr = c.Close(); break;
        case DISPID_DataSettings:
            if (get) getString(&IKubrixX::get_DataSettings);
            else hr = c.put_DataSettings(a.Str(0));
            break;
        case DISPID_MemoryLimit:
            if (get) {
                if (Succeeded(hr = c.get_MemoryLimit(&i))) ReturnInt32(r, i);
            } else {
                hr = c.put_MemoryLimit(a.Int32(0));
            }
            break;
        // An identifier that resolved to a member but has no case here is reported as not found,
        // and Invoke passes that on without exception information.
        default: hr = DISP_E_MEMBERNOTFOUND; break;
    }
    return hr;
}

//! The member a call with these flags means: a put for the put flags, else a method, else a getter.
const TMemberInfo* Resolve(DISPID id, std::uint16_t flags) {
    const auto& members = KubrixXMembers();
    // A put-ref call prefers a put-ref entry but falls back to a plain put.
    if (flags & DISPATCH_PROPERTYPUTREF) {
        if (const auto* m = FindMember(members, id, TMemberKind::PutRef)) return m;
    }
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return FindMember(members, id, TMemberKind::Put);
    // Callers often set both method and get flags. A method entry wins, and otherwise the getter
    // is used, so a property can be read with method syntax.
    if (flags & DISPATCH_METHOD) {
        if (const auto* m = FindMember(members, id, TMemberKind::Method)) return m;
    }
    if (flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) return FindMember(members, id, TMemberKind::Get);
    return nullptr;
}

}  // namespace

HRESULT TKubrixX::GetTypeInfoCount(std::uint32_t* count) {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT TKubrixX::GetTypeInfo(std::uint32_t index, LCID, ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    // The control has exactly one type description, its IKubrixX interface from the type library.
    if (index != 0) return DISP_E_BADINDEX;
    return KubrixTypeLibrary().GetTypeInfoOfGuid(IID_IKubrixX, info);
}

HRESULT TKubrixX::GetIDsOfNames(const IID& iid, char16_t** names, std::uint32_t count, LCID, DISPID* ids) {
    if (IsNullId(&iid)) return E_INVALIDARG;
    // Names are only resolved for the default interface ID, as dispatch requires.
    if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    // Lookup goes through the same member table that Invoke's Resolve uses, so the identifiers
    // returned here are the ones CallMember switches on.
    return IdsOfNames(KubrixXMembers(), names, count, ids);
}

HRESULT TKubrixX::Invoke(DISPID id, const IID& iid, LCID, std::uint16_t flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* exception, std::uint32_t* argError) {
    // An out value: whatever the caller left there is not ours to free.
    if (result) VariantInit(result);
    if (IsNullId(&iid)) return E_INVALIDARG;
    if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (!params) return E_POINTER;
    if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
    // Named arguments must be a subset of the arguments and must come with their identifier array.
    if (params->cNamedArgs > params->cArgs || (params->cNamedArgs && !params->rgdispidNamedArgs)) return E_INVALIDARG;
    const TMemberInfo* member = Resolve(id, flags);
    if (!member) return DISP_E_MEMBERNOTFOUND;
    VARIANT ignored;
    VariantInit(&ignored);
    // When the caller wants no result, getters still write into a local variant, which is freed
    // below.
    VARIANT* out = result ? result : &ignored;
    HRESULT hr = S_OK;
    try {
        // Argument mapping happens first. A wrong count or a stray name fails the call before any
        // member runs.
        const TArgs args(*member, *params);
        hr = CallMember(*this, *member, args, out);
    } catch (const BadArgument& bad) {
        // argError is set only for codes that point at a single argument. A wrong count leaves it
        // untouched.
        if (argError && (bad.Code == DISP_E_TYPEMISMATCH || bad.Code == DISP_E_OVERFLOW ||
                         bad.Code == DISP_E_PARAMNOTFOUND || bad.Code == DISP_E_BADVARTYPE ||
                         bad.Code == DISP_E_PARAMNOTOPTIONAL || bad.Code == E_POINTER))
            *argError = bad.Index;
        // Clears anything a getter wrote before a later argument failed, so the caller gets an
        // empty result.
        VariantClear(out);
        return bad.Code;
    } catch (const std::exception&) {
        VariantClear(out);
        // Any other exception escaping conversion or the call is reported as out of memory.
        return E_OUTOFMEMORY;
    }
    // Releases a value a getter produced for a caller that asked for none.
    VariantClear(&ignored);
    if (Succeeded(hr)) return hr;
    if (hr == DISP_E_MEMBERNOTFOUND) return hr;
    // The member failed: its error info becomes the exception information, and stays on the
    // thread for a host that asks for it instead.
    std::shared_ptr<const TErrorInfo> info;
    GetErrorInfo(info);
    if (exception) {
        *exception = EXCEPINFO{};
        // Only the HRESULT and source are always filled. A description is added only when the
        // member left error info on the thread.
        exception->scode = hr;
        exception->bstrSource = SysAllocString(KubrixXProgID);
        if (info) {
            exception->bstrDescription = SysAllocStringLen(info->Description.data(),
                                                           static_cast<std::uint32_t>(info->Description.size()));
        }
    }
    // The info read above is put back on the thread after being copied into the exception
    // information.
    SetErrorInfo(info);
    // Every other member failure is reported as an exception, with the member's own code in scode.
    return DISP_E_EXCEPTION;
}

}  // namespace kubrix
