// Calls the control by name and by dispatch identifier with any arguments a host could pass:
// any member identifier, any call flags, positional and named arguments of any variant type,
// by value and by reference, strings with any UTF-16 units. The control is connected to an
// in-memory SQLite database with a small result open, so that Config and State reach the
// pivot. Every call returns a code; a failing member says why in the exception information;
// nothing crashes, and no unexpected C++ error reaches the boundary (which would be reported
// as E_OUTOFMEMORY).
//
// Members that reach outside the process (the connection, the back end's library, files, the
// about box, and the SQL text, which SQLite could turn into a file) are not called.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "control/KubrixX.h"
#include "control/KubrixXMembers.h"

using namespace kubrix;

namespace {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return pos_ >= size_; }
    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint64_t Bytes(int n) {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= std::uint64_t(Byte()) << (8 * i);
        return v;
    }
    std::u16string Units(std::size_t n) {
        std::u16string s;
        for (std::size_t i = 0; i < n && !Empty(); ++i) s.push_back(static_cast<char16_t>(Bytes(2)));
        return s;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

bool Unsafe(DISPID id) {
    return id == DISPID_Connect || id == DISPID_ConnectTo1C || id == DISPID_AboutBox || id == DISPID_SaveState ||
           id == DISPID_LoadState || id == DISPID_SetSQL;
}

constexpr VarType kTypes[] = {VT_EMPTY, VT_NULL, VT_I2,      VT_I4,    VT_R4,     VT_R8,      VT_CY,
                              VT_DATE,  VT_BSTR, VT_DISPATCH, VT_ERROR, VT_BOOL,   VT_VARIANT, VT_UNKNOWN,
                              VT_DECIMAL, VT_I1, VT_UI1,     VT_UI2,   VT_UI4,    VT_I8,      VT_UI8,
                              22,       23,      VT_STRING};

// The arguments of one call and everything they point to.
struct Arguments {
    std::vector<VARIANT> Args;
    std::vector<DISPID> Named;
    // Storage that by-reference arguments point into; reserved up front so that it never moves.
    std::vector<std::uint64_t> Cells;
    std::vector<BSTR> Strings;
    std::vector<std::unique_ptr<VARIANT>> Inner;

    Arguments() { Cells.reserve(64); }
    ~Arguments() {
        for (BSTR s : Strings) SysFreeString(s);
    }

    BSTR NewString(Input& in) {
        const std::u16string text = in.Units(in.Byte() % 48);
        BSTR s = SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
        Strings.push_back(s);
        return s;
    }

    VARIANT Make(Input& in, IDispatch* dispatch, int depth) {
        VARIANT v;
        VariantInit(&v);
        const std::uint8_t t = in.Byte();
        const std::uint8_t pick = in.Byte();
        VarType vt = (pick & 0xE0) == 0xE0 ? static_cast<VarType>(in.Bytes(2)) : kTypes[pick % std::size(kTypes)];
        if (t & 0x40) vt = static_cast<VarType>(vt | VT_ARRAY);
        const bool byRef = (t & 0x80) != 0;
        if (byRef) vt = static_cast<VarType>(vt | VT_BYREF);
        v.vt = vt;
        const VarType base = static_cast<VarType>(vt & VT_TYPEMASK);
        if (!byRef) {
            if (base == VT_BSTR) v.bstrVal = NewString(in);
            else if (base == VT_DISPATCH || base == VT_UNKNOWN) v.pdispVal = (t & 1) ? dispatch : nullptr;
            else v.llVal = static_cast<std::int64_t>(in.Bytes(8));
            return v;
        }
        if (t & 0x20) return v;  // a null reference
        if (base == VT_BSTR) {
            Cells.push_back(0);
            BSTR* cell = reinterpret_cast<BSTR*>(&Cells.back());
            *cell = NewString(in);
            v.pbstrVal = cell;
        } else if (base == VT_DISPATCH || base == VT_UNKNOWN) {
            Cells.push_back(0);
            IDispatch** cell = reinterpret_cast<IDispatch**>(&Cells.back());
            *cell = (t & 1) ? dispatch : nullptr;
            v.ppdispVal = cell;
        } else if (base == VT_VARIANT && depth < 2) {
            Inner.push_back(std::make_unique<VARIANT>(Make(in, dispatch, depth + 1)));
            v.pvarVal = Inner.back().get();
        } else if (Cells.size() < Cells.capacity()) {
            Cells.push_back(in.Bytes(8));
            v.byref = &Cells.back();
        }
        return v;
    }
};

void Check(HRESULT hr, const EXCEPINFO& e) {
    if (hr == E_OUTOFMEMORY) std::abort();
    if (hr == DISP_E_EXCEPTION && (!e.bstrDescription || SysStringLen(e.bstrDescription) == 0)) std::abort();
}

void FreeException(EXCEPINFO& e) {
    SysFreeString(e.bstrSource);
    SysFreeString(e.bstrDescription);
    SysFreeString(e.bstrHelpFile);
    e = EXCEPINFO{};
}

// One call to target (the control, or its font object when isFont); other is what a
// dispatch argument carries.
void Run(IDispatch& target, bool isFont, IDispatch* other, Input& in) {
    const auto& members = KubrixXMembers();
    DISPID id = DISPID_UNKNOWN;
    const std::uint8_t mode = in.Byte();
    switch (mode & 3) {
        case 0: id = members[in.Byte() % members.size()].Id; break;
        case 1: id = static_cast<DISPID>(in.Bytes(4)); break;
        default: {
            // By name: a member's name with its letters' case changed, or any text; the extra
            // names ask for parameter identifiers.
            std::vector<std::u16string> names;
            if ((mode & 3) == 2) {
                std::u16string name = members[in.Byte() % members.size()].Name;
                const std::uint64_t bits = in.Bytes(4);
                for (std::size_t i = 0; i < name.size() && i < 32; ++i)
                    if ((bits >> i) & 1 && ((name[i] >= u'a' && name[i] <= u'z') || (name[i] >= u'A' && name[i] <= u'Z')))
                        name[i] ^= 0x20;
                names.push_back(name);
            } else {
                names.push_back(in.Units(in.Byte() % 40));
            }
            for (int extra = (mode >> 2) % 3; extra > 0; --extra) names.push_back(in.Units(in.Byte() % 12));
            std::vector<char16_t*> pointers;
            for (auto& n : names) pointers.push_back(n.data());
            if (mode & 0x40) pointers.back() = nullptr;
            std::vector<DISPID> ids(names.size(), 0);
            const HRESULT hr = target.GetIDsOfNames(IID_NULL, pointers.data(), static_cast<std::uint32_t>(pointers.size()),
                                                    0, ids.data());
            if (hr != S_OK && hr != DISP_E_UNKNOWNNAME && hr != E_POINTER) std::abort();
            id = ids[0];
        }
    }
    if (!isFont && Unsafe(id)) return;
    const std::uint16_t flags = in.Byte() & 0x0F;
    Arguments a;
    const std::uint32_t count = in.Byte() % 7;
    for (std::uint32_t i = 0; i < count; ++i) a.Args.push_back(a.Make(in, other, 0));
    const std::uint32_t named = count ? in.Byte() % (count + 1) : 0;
    for (std::uint32_t i = 0; i < named; ++i) a.Named.push_back(static_cast<std::int8_t>(in.Byte()));
    DISPPARAMS params{a.Args.data(), a.Named.empty() ? nullptr : a.Named.data(), count, named};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    std::uint32_t argError = 0;
    const bool wantResult = !(mode & 0x80);
    const HRESULT hr = target.Invoke(id, IID_NULL, 0, flags, &params, wantResult ? &result : nullptr, &exception,
                                     &argError);
    Check(hr, exception);
    if (Failed(hr) && result.vt != VT_EMPTY) std::abort();  // a failed call hands nothing out
    VariantClear(&result);
    FreeException(exception);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ComPtr<IKubrixX> control = TKubrixX::Create();
    if (Failed(control->Connect(u"Driver=SQLite3;Database=:memory:")) ||
        Failed(control->SetSQL(u"select 'N' as region, 2020 as year, 1.5 as amount, null as note union all "
                               u"select 'Юг', 2021, -2.25, 'x' union all select null, 2020, 0, ''"))) {
        std::abort();
    }
    IDispatch& dispatch = *control.Get();
    // The font object the control hands out, a second target and the argument of Font puts.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT font;
    VariantInit(&font);
    if (Failed(dispatch.Invoke(DISPID_Font, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &font, nullptr, nullptr)) ||
        font.vt != VT_DISPATCH) {
        std::abort();
    }
    Input in(data, size);
    for (int call = 0; call < 8 && !in.Empty(); ++call) {
        if (in.Byte() % 5 == 0) Run(*font.pdispVal, true, font.pdispVal, in);
        else Run(dispatch, false, font.pdispVal, in);
    }
    VariantClear(&font);
    control = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
