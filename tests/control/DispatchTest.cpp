// The control driven by name: GetIDsOfNames and Invoke with variant arguments, the failures a
// host sees, the type information, events through the connection point, persistence of the
// standard properties and activation inside a container's widget.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <cstring>
#include <map>

#include "ControlTestEnv.h"
#include "control/KubrixXOle.h"
#include "pivot/Kubrix.h"
#include "session/KubrixDataSet.h"
#include "session/KubrixSession.h"

namespace kubrix::test {
namespace {

// Builds a VT_BSTR variant that owns a newly allocated string. Whoever ends up holding it, the
// caller or Call, frees it with VariantClear.
VARIANT Str(const char16_t* s) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(s);
    return v;
}
// A four-byte integer variant, which owns nothing that needs freeing.
VARIANT I4(std::int32_t i) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = i;
    return v;
}
VARIANT R8(double d) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = d;
    return v;
}
// Sets only the type tag. It is used for variants whose value the caller fills in afterwards, such
// as by-reference and error variants.
VARIANT Of(VarType vt) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    return v;
}

//! One call by name: arguments in declaration order, put calls with the named put argument.
struct Call {
    HRESULT hr = S_OK;
    VARIANT result{};
    EXCEPINFO exception{};
    // 999 is a marker value: if it is still 999 after the call, Invoke did not write an argument
    // index.
    std::uint32_t argError = 999;

    // Resolves the name first and stops with that failure code if the name is unknown. The
    // arguments are then reversed, because DISPPARAMS lists them last first, which lets callers
    // pass them in declaration order.
    Call(IDispatch& d, const char16_t* name, std::uint16_t flags, std::vector<VARIANT> args = {}) {
        DISPID id = DISPID_UNKNOWN;
        char16_t* names[] = {const_cast<char16_t*>(name)};
        hr = d.GetIDsOfNames(IID_NULL, names, 1, 0, &id);
        if (Failed(hr)) return;
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPID put = DISPID_PROPERTYPUT;
        // A put or put-by-reference must label its single value with DISPID_PROPERTYPUT, and that
        // is the only named argument passed.
        const bool isPut = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
        DISPPARAMS params{reversed.data(), isPut ? &put : nullptr, static_cast<std::uint32_t>(reversed.size()),
                          isPut ? 1u : 0u};
        VariantInit(&result);
        hr = d.Invoke(id, IID_NULL, 0, flags, &params, &result, &exception, &argError);
        // reversed holds bitwise copies of the same variants, so clearing the originals frees each
        // string once; the copies are not used afterwards.
        for (auto& v : args) VariantClear(&v);
    }
    // Frees the result and the exception strings that Invoke may have filled in.
    ~Call() {
        VariantClear(&result);
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
    }
    // The failure's description as UTF-8, for comparing with expected messages.
    std::string Description() const { return Utf16ToUtf8(WideOf(exception.bstrDescription)); }
};

std::string Text(BSTR s) { return Utf16ToUtf8(WideOf(s)); }

// Each test gets a fresh control. d refers to the same object through IDispatch and stays valid
// while control holds it.
class Dispatch : public ::testing::Test {
protected:
    ComPtr<IKubrixX> control = TKubrixX::Create();
    IDispatch& d = *control.Get();
};

// Name lookup ignores case. Names after the member resolve to the position of that parameter in
// the member's list: for Config, DataIndex is 4 and XFields is 0. If any name is unknown, the call
// returns DISP_E_UNKNOWNNAME but still fills the slots it can resolve. When the member itself is
// unknown, its parameter names get DISPID_UNKNOWN too.
TEST_F(Dispatch, NamesAreFoundWithoutRegardToCase) {
    struct Case {
        std::vector<const char16_t*> names;
        HRESULT hr;
        std::vector<DISPID> ids;
    };
    const Case cases[] = {
        {{u"SetSQL"}, S_OK, {DISPID_SetSQL}},
        {{u"setsql"}, S_OK, {DISPID_SetSQL}},
        {{u"ABOUTBOX"}, S_OK, {DISPID_AboutBox}},
        {{u"caption"}, S_OK, {DISPID_Caption}},
        {{u"Config", u"dataindex", u"XFIELDS"}, S_OK, {DISPID_Config, 4, 0}},
        {{u"State", u"Value"}, S_OK, {DISPID_State, 0}},
        {{u"Config", u"NoSuchParameter"}, DISP_E_UNKNOWNNAME, {DISPID_Config, DISPID_UNKNOWN}},
        {{u"NoSuchMember", u"XFields"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN, DISPID_UNKNOWN}},
        {{u"SetSQ"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
        {{u"OnClick"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},  // an event, not a member
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.names[0]));
        std::vector<char16_t*> names;
        for (auto* n : c.names) names.push_back(const_cast<char16_t*>(n));
        // Filling the ids with 12345 means every expected value, DISPID_UNKNOWN included, must
        // have been written by the call.
        std::vector<DISPID> ids(names.size(), 12345);
        EXPECT_EQ(d.GetIDsOfNames(IID_NULL, names.data(), static_cast<std::uint32_t>(names.size()), 0, ids.data()), c.hr);
        EXPECT_EQ(ids, c.ids);
    }
    DISPID id = 0;
    // A null name, a null array of names and a non-null interface id each fail with a different
    // code.
    char16_t* none[] = {nullptr};
    EXPECT_EQ(d.GetIDsOfNames(IID_NULL, none, 1, 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(d.GetIDsOfNames(IID_NULL, nullptr, 1, 0, &id), E_POINTER);
    EXPECT_EQ(d.GetIDsOfNames(IID_IKubrixX, none, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
}

// Each wrong call gets its code, the argument at fault where there is one, and changes nothing.
TEST_F(Dispatch, BadCallsGetTheirCodes) {
    struct Case {
        const char* name;
        DISPID id;
        std::uint16_t flags;
        std::vector<VARIANT> args;  // rgvarg order
        HRESULT hr;
        std::uint32_t argError;     // 999: untouched
    };
    // A VT_ERROR variant carrying DISP_E_PARAMNOTFOUND is how a caller marks an argument as
    // omitted.
    VARIANT missing = Of(VT_ERROR);
    missing.scode = DISP_E_PARAMNOTFOUND;
    // An integer-array variant with no array attached, and a by-reference string whose pointer is
    // null.
    VARIANT array = Of(VT_I4 | VT_ARRAY);
    VARIANT nullRef = Of(VT_BSTR | VT_BYREF);
    std::vector<Case> cases;
    cases.push_back({"unknown identifier", 999, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, 999});
    // Active has only a getter, so a put on it is an unknown member, just like a get on the method
    // SetSQL.
    cases.push_back({"put of a read-only property", DISPID_Active, DISPATCH_PROPERTYPUT, {I4(1)}, DISP_E_MEMBERNOTFOUND, 999});
    cases.push_back({"get of a method", DISPID_SetSQL, DISPATCH_PROPERTYGET, {}, DISP_E_MEMBERNOTFOUND, 999});
    cases.push_back({"no flags", DISPID_Visible, 0, {}, DISP_E_MEMBERNOTFOUND, 999});
    // Arguments here are already in rgvarg order, last first, unlike with Call. Config takes five,
    // so two are too few.
    cases.push_back({"too few", DISPID_Config, DISPATCH_METHOD, {I4(0), Str(u"X")}, DISP_E_BADPARAMCOUNT, 999});
    cases.push_back({"too many", DISPID_Close, DISPATCH_METHOD, {I4(0)}, DISP_E_BADPARAMCOUNT, 999});
    cases.push_back({"getter with an argument", DISPID_Caption, DISPATCH_PROPERTYGET, {I4(0)}, DISP_E_BADPARAMCOUNT, 999});
    // rgvarg[0] is Config's last parameter, DataIndex, a four-byte integer. Text that is not a
    // number fails there, so the argument index reported is 0.
    cases.push_back({"text for a number", DISPID_Config, DISPATCH_METHOD,
                     {Str(u"abc"), Str(u"X"), Str(u""), Str(u""), Str(u"")}, DISP_E_TYPEMISMATCH, 0});
    // Cursor is a two-byte integer property (type 2 in the listing below), so 70000 overflows it.
    cases.push_back({"overflow", DISPID_Cursor, DISPATCH_PROPERTYPUT, {I4(70000)}, DISP_E_OVERFLOW, 0});
    cases.push_back({"interface for text", DISPID_SetSQL, DISPATCH_METHOD, {Of(VT_UNKNOWN)}, DISP_E_TYPEMISMATCH, 0});
    cases.push_back({"array", DISPID_SetSQL, DISPATCH_METHOD, {array}, DISP_E_BADVARTYPE, 0});
    cases.push_back({"null by reference", DISPID_SetSQL, DISPATCH_METHOD, {nullRef}, E_POINTER, 0});
    cases.push_back({"missing required", DISPID_SetSQL, DISPATCH_METHOD, {missing}, DISP_E_PARAMNOTOPTIONAL, 0});
    // Font's type is a dispatch interface (9 in the listing below), so a plain integer is refused.
    cases.push_back({"number for a font", DISPID_Font, DISPATCH_PROPERTYPUT, {I4(1)}, DISP_E_TYPEMISMATCH, 0});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        DISPID put = DISPID_PROPERTYPUT;
        // Only the DISPATCH_PROPERTYPUT cases get the named put argument.
        const bool isPut = c.flags & DISPATCH_PROPERTYPUT;
        DISPPARAMS params{c.args.data(), isPut ? &put : nullptr, static_cast<std::uint32_t>(c.args.size()), isPut ? 1u : 0u};
        VARIANT result = I4(77);  // an out value: emptied, whatever it held
        EXCEPINFO e{};
        std::uint32_t argError = 999;
        EXPECT_EQ(d.Invoke(c.id, IID_NULL, 0, c.flags, &params, &result, &e, &argError), c.hr);
        EXPECT_EQ(argError, c.argError);
        // A failure leaves no description and an empty result, even though result held 77 before
        // the call.
        EXPECT_EQ(e.bstrDescription, nullptr);
        EXPECT_EQ(result.vt, VT_EMPTY);
        for (auto& v : c.args) VariantClear(&v);
    }
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Claims two arguments but supplies no array for them.
    DISPPARAMS broken{nullptr, nullptr, 2, 0};
    EXPECT_EQ(d.Invoke(DISPID_Close, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(d.Invoke(DISPID_Close, IID_NULL, 0, DISPATCH_METHOD, &broken, nullptr, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(d.Invoke(DISPID_Close, IID_IKubrixX, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
    // Close with an empty, well-formed DISPPARAMS and no out pointers succeeds.
    EXPECT_EQ(d.Invoke(DISPID_Close, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
}

// Properties written by name with any convertible variant and read back in their declared type.
TEST_F(Dispatch, PropertiesConvertTheirArguments) {
    struct Case {
        const char16_t* name;
        VARIANT put;
        VarType type;
        std::string value;  // what the getter returns, as text
    };
    // A boolean passed by reference: the control reads the value through the pointer.
    VARIANT boolByRef = Of(VT_BOOL | VT_BYREF);
    VARIANT_BOOL yes = VARIANT_TRUE;
    boolByRef.pboolVal = &yes;
    VARIANT inner = Str(u"Отчёт по ссылке");
    // A variant passed by reference that points at a string; the property takes the inner string.
    // Its owner is this test, which frees it after the loop.
    VARIANT variantByRef = Of(VT_VARIANT | VT_BYREF);
    variantByRef.pvarVal = &inner;
    std::vector<Case> cases;
    cases.push_back({u"Caption", Str(u"Сводная таблица"), VT_BSTR, "Сводная таблица"});
    cases.push_back({u"caption", variantByRef, VT_BSTR, "Отчёт по ссылке"});
    // Text and doubles convert to integer properties: "120" becomes 120, and 2.0 becomes 2.
    cases.push_back({u"PixelsPerInch", Str(u"120"), VT_I4, "120"});
    cases.push_back({u"AxBorderStyle", R8(2.0), VT_I4, "2"});
    cases.push_back({u"HelpType", I4(htKeyword), VT_I4, "0"});
    cases.push_back({u"Cursor", I4(-11), VT_I2, "-11"});
    // Boolean getters return VARIANT_TRUE, shown as -1, or VARIANT_FALSE, shown as 0. The integer
    // 1 converts to true and the text "False" converts to false.
    cases.push_back({u"KeyPreview", I4(1), VT_BOOL, "-1"});
    cases.push_back({u"DoubleBuffered", boolByRef, VT_BOOL, "-1"});
    cases.push_back({u"Scaled", Str(u"False"), VT_BOOL, "0"});
    // Color is unsigned. The signed integer's bit pattern is kept, so the getter returns the same
    // 32 bits as an unsigned value.
    cases.push_back({u"Color", I4(static_cast<std::int32_t>(0x80000005u)), VT_UI4, std::to_string(0x80000005u)});
    cases.push_back({u"Color", I4(0x00FF00), VT_UI4, std::to_string(0x00FF00)});
    // The number 42 becomes the text "42" for a string property.
    cases.push_back({u"HelpKeyword", I4(42), VT_BSTR, "42"});
    cases.push_back({u"MemoryLimit", Str(u"300"), VT_I4, "300"});
    for (auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.name));
        Call put(d, c.name, DISPATCH_PROPERTYPUT, {c.put});
        ASSERT_EQ(put.hr, S_OK);
        // The getter also accepts GET combined with METHOD.
        Call get(d, c.name, DISPATCH_PROPERTYGET | DISPATCH_METHOD);
        ASSERT_EQ(get.hr, S_OK);
        ASSERT_EQ(get.result.vt, c.type);
        std::string got;
        switch (get.result.vt) {
            case VT_BSTR: got = Text(get.result.bstrVal); break;
            case VT_I4: got = std::to_string(get.result.lVal); break;
            case VT_UI4: got = std::to_string(get.result.ulVal); break;
            // The remaining types, here the booleans and the two-byte Cursor, are read from iVal.
            default: got = std::to_string(get.result.iVal); break;
        }
        EXPECT_EQ(got, c.value);
    }
    VariantClear(&inner);  // lent by reference: still ours
    // The form itself changed, not a copy.
    EXPECT_EQ(static_cast<TKubrixX*>(control.Get())->windowTitle().toStdString(), "Отчёт по ссылке");
}

// With named arguments, rgdispidNamedArgs[i] gives the parameter position of args[i], so the five
// values can come in any order.
TEST_F(Dispatch, NamedArgumentsInAnyOrder) {
    TempSqliteDb db;
    const std::string conn = db.ConnStr();
    FillSales(conn);
    ASSERT_EQ(Call(d, u"Connect", DISPATCH_METHOD, {Str(W(conn).c_str())}).hr, S_OK);
    ASSERT_EQ(Call(d, u"SetSQL", DISPATCH_METHOD, {Str(u"SELECT region, year, amount FROM sales")}).hr, S_OK);
    // Config(DataIndex:=0, DFields:="amount;", XFields:="region;", YFields:="year;", DataPlace:="Y")
    VARIANT args[] = {I4(0), Str(u"amount;"), Str(u"region;"), Str(u"year;"), Str(u"Y")};
    // DataPlace is position 3 and receives "Y", which the grid stores as DataPlace 1, as checked
    // below.
    DISPID names[] = {4, 2, 0, 1, 3};
    DISPPARAMS params{args, names, 5, 5};
    EXPECT_EQ(d.Invoke(DISPID_Config, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    auto* form = static_cast<TKubrixX*>(control.Get());
    EXPECT_EQ(form->Grid().DataPlace, 1);
    // Position 7 does not exist on a five-parameter member. argError reports 4, the index in args
    // where that position is named.
    DISPID wrong[] = {4, 2, 0, 1, 7};
    params.rgdispidNamedArgs = wrong;
    std::uint32_t argError = 999;
    EXPECT_EQ(d.Invoke(DISPID_Config, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, &argError),
              DISP_E_PARAMNOTFOUND);
    EXPECT_EQ(argError, 4u);
    // Named arguments bypass Call, so the strings are freed here.
    for (auto& v : args) VariantClear(&v);
}

// A member that fails hands its error to the host in the exception info and as error info.
TEST_F(Dispatch, FailuresFillTheExceptionInfo) {
    TempSqliteDb db;
    const std::string conn = db.ConnStr();
    FillSales(conn);
    ASSERT_EQ(Call(d, u"Connect", DISPATCH_METHOD, {Str(W(conn).c_str())}).hr, S_OK);
    ASSERT_EQ(Call(d, u"SetSQL", DISPATCH_METHOD, {Str(u"SELECT region, amount FROM sales")}).hr, S_OK);

    // An unknown field name makes Config fail with DISP_E_EXCEPTION. The exception info carries
    // E_UNEXPECTED, the source and the message, and the same text is also reported as the last
    // error description.
    Call config(d, u"Config", DISPATCH_METHOD, {Str(u"регион;"), Str(u""), Str(u""), Str(u"X"), I4(0)});
    EXPECT_EQ(config.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(config.exception.scode, E_UNEXPECTED);
    EXPECT_EQ(Text(config.exception.bstrSource), "KubrixProj.KubrixX");
    EXPECT_EQ(config.Description(), "Field not found: регион");
    EXPECT_EQ(LastErrorDescription(), "Field not found: регион");

    Call sql(d, u"SetSQL", DISPATCH_METHOD, {Str(u"SELECT region FROM nowhere_table")});
    EXPECT_EQ(sql.hr, DISP_E_EXCEPTION);
    EXPECT_NE(sql.Description().find("nowhere_table"), std::string::npos) << sql.Description();
    // Reads the pending error description; its value is not checked here.
    LastErrorDescription();

    // A load over the memory limit fails with the limit and the rows read; the control stays
    // usable, and under the default limit (0 puts it back) the same select loads.
    ASSERT_EQ(Call(d, u"MemoryLimit", DISPATCH_PROPERTYPUT, {I4(1)}).hr, S_OK);
    // The recursive query produces 40000 rows with a text column, enough to exceed a 1 MB limit.
    // The description names the limit, followed by the count of rows read.
    const char16_t* many =
        u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 40000) select i, 'строка ' || i as s from n";
    Call over(d, u"SetSQL", DISPATCH_METHOD, {Str(many)});
    EXPECT_EQ(over.hr, DISP_E_EXCEPTION);
    EXPECT_NE(over.Description().find("Загрузка остановлена: данные превысили предел памяти 1 МБ после "),
              std::string::npos)
        << over.Description();
    LastErrorDescription();
    // The failed load leaves the data set inactive.
    EXPECT_FALSE(static_cast<TKubrixX*>(control.Get())->Session().qData().Active());
    // Putting 0 restores the default, which the getter then reports as DefaultMemoryLimitMB().
    // Putting -1 fails and changes nothing, so the same query now loads.
    ASSERT_EQ(Call(d, u"MemoryLimit", DISPATCH_PROPERTYPUT, {I4(0)}).hr, S_OK);
    Call limit(d, u"MemoryLimit", DISPATCH_PROPERTYGET);
    ASSERT_EQ(limit.hr, S_OK);
    EXPECT_EQ(limit.result.lVal, DefaultMemoryLimitMB());
    EXPECT_EQ(Call(d, u"MemoryLimit", DISPATCH_PROPERTYPUT, {I4(-1)}).hr, DISP_E_EXCEPTION);
    LastErrorDescription();
    EXPECT_EQ(Call(d, u"SetSQL", DISPATCH_METHOD, {Str(many)}).hr, S_OK);

    // Error info is supported for IKubrixX only; other interfaces, such as IOleObject, get
    // S_FALSE.
    auto support = QueryAs<ISupportErrorInfo>(control.Get(), IID_ISupportErrorInfo);
    ASSERT_TRUE(support);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IKubrixX), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IOleObject), S_FALSE);
}

// The data fields' settings by name: read back line by line as set, the cells following them;
// settings that cannot be read and more lines than data fields fail as other members do,
// changing nothing.
TEST_F(Dispatch, DataSettingsSetAndRead) {
    TempSqliteDb db;
    const std::string conn = db.ConnStr();
    FillSales(conn);
    ASSERT_EQ(Call(d, u"Connect", DISPATCH_METHOD, {Str(W(conn).c_str())}).hr, S_OK);
    ASSERT_EQ(Call(d, u"SetSQL", DISPATCH_METHOD, {Str(u"SELECT region, amount FROM sales")}).hr, S_OK);
    // amount is listed twice, so there are two data fields and the settings text has two lines.
    ASSERT_EQ(Call(d, u"Config", DISPATCH_METHOD, {Str(u"region;"), Str(u""), Str(u"amount;amount;"), Str(u"Y"), I4(0)}).hr,
              S_OK);
    {
        Call get(d, u"DataSettings", DISPATCH_PROPERTYGET);
        ASSERT_EQ(get.hr, S_OK);
        // Two default settings read back as two empty lines, each ending in a newline.
        EXPECT_EQ(Text(get.result.bstrVal), "\n\n");
    }
    // Lines map to data fields in order: the empty first line leaves field 0 at its default, and
    // the second line sets field 1 to count with a caption. The read-back repeats the lines with a
    // trailing newline.
    ASSERT_EQ(Call(d, u"DataSettings", DISPATCH_PROPERTYPUT, {Str(u"\nagg=count,caption=Записей")}).hr, S_OK);
    {
        Call get(d, u"datasettings", DISPATCH_PROPERTYGET | DISPATCH_METHOD);
        ASSERT_EQ(get.hr, S_OK);
        EXPECT_EQ(Text(get.result.bstrVal), "\nagg=count,caption=Записей\n");
    }
    auto* form = static_cast<TKubrixX*>(control.Get());
    EXPECT_EQ(form->Grid().DataFieldCaption(1), "Записей");
    EXPECT_EQ(form->Grid().DataSettings(1).Aggregate, TDataAggregate::Count);

    const struct {
        const char16_t* text;
        const char* error;
    } bad[] = {
        {u"agg=median\n", "Неверная настройка поля данных: \"agg=median\""},
        {u"\n\nagg=avg\n", "Настроек полей данных больше, чем полей данных: 3 > 2"},
    };
    // An unknown aggregate, and a third line when there are only two fields, both fail with
    // DISP_E_EXCEPTION. Field 1 keeps its count aggregate, so nothing from a bad text was applied.
    for (const auto& b : bad) {
        Call put(d, u"DataSettings", DISPATCH_PROPERTYPUT, {Str(b.text)});
        EXPECT_EQ(put.hr, DISP_E_EXCEPTION);
        EXPECT_EQ(put.Description(), b.error);
        EXPECT_EQ(LastErrorDescription(), b.error);
        EXPECT_EQ(form->Grid().DataSettings(1).Aggregate, TDataAggregate::Count);
    }
}

// The type information lists every member in interface order with identifier, kind and types.
TEST_F(Dispatch, TypeInformationDescribesTheLibrary) {
    ITypeInfo* info = nullptr;
    ASSERT_EQ(d.GetTypeInfo(0, 0, &info), S_OK);
    // Only index 0 exists; index 1 gives DISP_E_BADINDEX.
    EXPECT_EQ(d.GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
    ASSERT_EQ(d.GetTypeInfo(0, 0, &info), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, IID_IKubrixX);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
    // The dual dispatch interface has 55 functions, and every one is listed below.
    ASSERT_EQ(attr->cFuncs, 55);
    info->ReleaseTypeAttr(attr);

    // name, identifier, kind (g get, p put, r put by reference, m method), result and parameter types
    const char* expected =
        "Visible 1 g 11;Visible 1 p 24 11;AutoScroll 2 g 11;AutoScroll 2 p 24 11;AutoSize 3 g 11;AutoSize 3 p 24 11;"
        "AxBorderStyle 4 g 29;AxBorderStyle 4 p 24 29;Caption -518 g 8;Caption -518 p 24 8;Color -501 g 19;"
        "Color -501 p 24 19;Font -512 g 9;Font -512 p 24 9;Font -512 r 24 9;KeyPreview 5 g 11;KeyPreview 5 p 24 11;"
        "PixelsPerInch 6 g 3;PixelsPerInch 6 p 24 3;PrintScale 7 g 29;PrintScale 7 p 24 29;Scaled 8 g 11;"
        "Scaled 8 p 24 11;Active 9 g 11;DropTarget 10 g 11;DropTarget 10 p 24 11;HelpFile 11 g 8;HelpFile 11 p 24 8;"
        "DoubleBuffered 12 g 11;DoubleBuffered 12 p 24 11;AlignDisabled 13 g 11;VisibleDockClientCount 14 g 3;"
        "Enabled -514 g 11;Enabled -514 p 24 11;Cursor 15 g 2;Cursor 15 p 24 2;HelpType 16 g 29;HelpType 16 p 24 29;"
        "HelpKeyword 17 g 8;HelpKeyword 17 p 24 8;AboutBox -552 m 24;SetSQL 18 m 24 8;Config 19 m 24 8 8 8 8 3;"
        "State 20 g 8;State 20 p 24 8;SaveState 21 m 24 8;LoadState 22 m 24 8;Connect 23 m 24 8;ConnectTo1C 24 m 24;"
        "Disconnect 25 m 24;Close 26 m 24;DataSettings 27 g 8;DataSettings 27 p 24 8;"
        "MemoryLimit 28 g 3;MemoryLimit 28 p 24 3;";
    // The listing is built by walking each function description. invkind 2, 4 and 8 are get, put
    // and put-by-reference; anything else is a method. Types are VARTYPE numbers: a getter returns
    // its property's type and takes no parameters, while puts and methods return 24 (void).
    std::string listed;
    for (std::uint32_t i = 0; i < 55; ++i) {
        FUNCDESC* f = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
        BSTR name = nullptr;
        ASSERT_EQ(info->GetDocumentation(f->memid, &name, nullptr, nullptr, nullptr), S_OK);
        listed += Text(name) + " " + std::to_string(f->memid) + " " +
                  (f->invkind == 2 ? "g" : f->invkind == 4 ? "p" : f->invkind == 8 ? "r" : "m") + " " +
                  std::to_string(f->elemdescFunc.tdesc.vt);
        for (int p = 0; p < f->cParams; ++p) listed += " " + std::to_string(f->lprgelemdescParam[p].tdesc.vt);
        listed += ";";
        SysFreeString(name);
        info->ReleaseFuncDesc(f);
    }
    EXPECT_EQ(listed, expected);
    FUNCDESC* f = nullptr;
    // Index 55 is one past the last function.
    EXPECT_EQ(info->GetFuncDesc(55, &f), TYPE_E_ELEMENTNOTFOUND);

    // Names of a member's parameters, and the enumeration behind an enumerated property.
    BSTR names[6] = {};
    std::uint32_t count = 0;
    // GetNames returns the member name first and then its parameters, giving six names for
    // Config's five parameters, with DataIndex last.
    ASSERT_EQ(info->GetNames(DISPID_Config, names, 6, &count), S_OK);
    ASSERT_EQ(count, 6u);
    EXPECT_EQ(Text(names[0]) + " " + Text(names[5]), "Config DataIndex");
    for (auto* n : names) SysFreeString(n);
    ASSERT_EQ(info->GetFuncDesc(6, &f), S_OK);  // AxBorderStyle's getter
    ITypeInfo* borderStyle = nullptr;
    // The getter's return type is a reference (29 in the listing), resolved here to the
    // enumeration's own type info.
    ASSERT_EQ(info->GetRefTypeInfo(f->elemdescFunc.tdesc.hreftype, &borderStyle), S_OK);
    info->ReleaseFuncDesc(f);
    BSTR enumName = nullptr;
    borderStyle->GetDocumentation(MEMBERID_NIL, &enumName, nullptr, nullptr, nullptr);
    EXPECT_EQ(Text(enumName), "TxActiveFormBorderStyle");
    SysFreeString(enumName);
    std::string values;
    // Reads the enumeration's constants until GetVarDesc stops returning S_OK.
    for (std::uint32_t i = 0;; ++i) {
        VARDESC* v = nullptr;
        if (borderStyle->GetVarDesc(i, &v) != S_OK) break;
        BSTR n = nullptr;
        borderStyle->GetDocumentation(v->memid, &n, nullptr, nullptr, nullptr);
        values += Text(n) + "=" + std::to_string(v->lpvarValue->lVal) + " ";
        SysFreeString(n);
        borderStyle->ReleaseVarDesc(v);
    }
    EXPECT_EQ(values, "afbNone=0 afbSingle=1 afbSunken=2 afbRaised=3 ");

    // The library: its name, its seven types in order, and the coclass with its two interfaces.
    ITypeLib* lib = nullptr;
    // 99 is a marker value; the interface is the library's first type, at index 0.
    std::uint32_t index = 99;
    ASSERT_EQ(info->GetContainingTypeLib(&lib, &index), S_OK);
    EXPECT_EQ(index, 0u);
    BSTR libName = nullptr, libDoc = nullptr;
    lib->GetDocumentation(-1, &libName, &libDoc, nullptr, nullptr);
    EXPECT_EQ(Text(libName) + " / " + Text(libDoc), "KubrixProj / KubrixProj Library");
    SysFreeString(libName);
    SysFreeString(libDoc);
    std::string types;
    // Lists the names of all the library's types in library order.
    for (std::uint32_t i = 0; i < lib->GetTypeInfoCount(); ++i) {
        BSTR n = nullptr;
        lib->GetDocumentation(static_cast<std::int32_t>(i), &n, nullptr, nullptr, nullptr);
        types += Text(n) + " ";
        SysFreeString(n);
    }
    EXPECT_EQ(types, "IKubrixX IKubrixXEvents KubrixX TxActiveFormBorderStyle TxPrintScale TxMouseButton TxHelpType ");

    auto provide = QueryAs<IProvideClassInfo>(control.Get(), IID_IProvideClassInfo);
    ASSERT_TRUE(provide);
    ITypeInfo* coclass = nullptr;
    ASSERT_EQ(provide->GetClassInfo(&coclass), S_OK);
    ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, CLASS_KubrixX);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    EXPECT_EQ(attr->cImplTypes, 2);
    coclass->ReleaseTypeAttr(attr);
    std::string implemented;
    // The implementation flags show IKubrixX as the default interface (1) and the events interface
    // as default plus source (3).
    for (std::uint32_t i = 0; i < 2; ++i) {
        HREFTYPE ref = 0;
        std::int32_t flags = 0;
        ITypeInfo* implementedInfo = nullptr;
        coclass->GetRefTypeOfImplType(i, &ref);
        coclass->GetImplTypeFlags(i, &flags);
        coclass->GetRefTypeInfo(ref, &implementedInfo);
        BSTR n = nullptr;
        implementedInfo->GetDocumentation(MEMBERID_NIL, &n, nullptr, nullptr, nullptr);
        implemented += Text(n) + ":" + std::to_string(flags) + " ";
        SysFreeString(n);
    }
    EXPECT_EQ(implemented, "IKubrixX:1 IKubrixXEvents:3 ");
}

// ---- events

//! A host's event sink: a dispatch object that logs the events' identifiers.
class DispatchSink : public IDispatch {
public:
    // Hands out only IUnknown and IDispatch; any other request gets null and E_NOINTERFACE.
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // A plain counter with no deletion, because the sink lives on the stack. refs lets tests check
    // that Advise and Unadvise stay in balance.
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override { return --refs; }
    HRESULT GetTypeInfoCount(std::uint32_t* n) override { *n = 0; return S_OK; }
    HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const IID&, char16_t**, std::uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, const IID&, LCID, std::uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   std::uint32_t*) override {
        if (id == DISPID_OnPaint) return S_OK;  // whenever the platform repaints
        std::string e = std::to_string(id);
        // A key press passed as a two-byte integer by reference is logged and then overwritten
        // with replacement, so the form receives the sink's answer. A replacement of 0 swallows
        // the key.
        if (id == DISPID_OnKeyPress && params->cArgs == 1 && params->rgvarg[0].vt == (VT_I2 | VT_BYREF)) {
            e += " key " + std::to_string(*params->rgvarg[0].piVal);
            *params->rgvarg[0].piVal = replacement;
        }
        events.push_back(e);
        return S_OK;
    }
    std::vector<std::string> events;
    std::int16_t replacement = 0;
    // Starts at 1 for the test's own reference.
    std::uint32_t refs = 1;
};

class KeyForm : public TKubrixX {
public:
    std::vector<QString> keys;

protected:
    // Records the text of each key press that reaches the form after the sink has seen it.
    void KeyPressed(QKeyEvent* event) override { keys.push_back(event->text()); }
};

TEST(DispatchEvents, ReachTheSinkThroughTheConnectionPoint) {
    auto* form = new KeyForm();
    ComPtr<IKubrixX> control(form);
    auto container = QueryAs<IConnectionPointContainer>(control.Get(), IID_IConnectionPointContainer);
    ASSERT_TRUE(container);
    IConnectionPoint* point = nullptr;
    // Only the events interface has a connection point; plain IDispatch does not.
    EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, &point), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(container->FindConnectionPoint(DIID_IKubrixXEvents, &point), S_OK);
    ComPtr<IConnectionPoint> held = ComPtr<IConnectionPoint>::Attach(point);
    IID iid{};
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, DIID_IKubrixXEvents);

    DispatchSink sink, second;
    std::uint32_t cookie = 0, other = 0;
    // Advise keeps a reference to the sink, so its count rises above 1. A second sink is refused
    // and its cookie is left at 0.
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    EXPECT_GT(sink.refs, 1u);
    EXPECT_EQ(point->Advise(&second, &other), CONNECT_E_ADVISELIMIT);
    EXPECT_EQ(other, 0u);

    QTest::mouseClick(form, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseDClick(form, Qt::LeftButton, {}, QPoint(2, 2));
    // The sink replaces the first key with 'b', so the form records "b". The second key is
    // replaced with 0, and the form records nothing for it.
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    sink.replacement = 'b';
    QApplication::sendEvent(form, &a);
    QKeyEvent swallowed(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, "c");
    sink.replacement = 0;
    QApplication::sendEvent(form, &swallowed);
    // Expected order: the click's 2, the double click's 5, then identifier 11 for each key press
    // with the original character codes.
    const std::vector<std::string> expected = {"2", "5", "11 key 97", "11 key 99"};
    // At least four events must have arrived before any are filtered out.
    EXPECT_EQ(std::vector<std::string>(sink.events.begin(), sink.events.end()).size() >= 4, true);
    std::vector<std::string> got;
    for (const auto& e : sink.events)
        if (e != "2" || got.empty()) got.push_back(e);  // a double click also ends in a release
    EXPECT_EQ(got, expected);
    EXPECT_EQ(form->keys, std::vector<QString>{"b"});

    // Frozen events are dropped; thawed, they flow again.
    auto oleControl = QueryAs<IOleControl>(control.Get(), IID_IOleControl);
    sink.events.clear();
    // While events are frozen a click raises nothing; once thawed, the same click reaches the sink
    // again.
    oleControl->FreezeEvents(1);
    QTest::mouseClick(form, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(sink.events.empty());
    oleControl->FreezeEvents(0);
    QTest::mouseClick(form, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(sink.events, std::vector<std::string>{"2"});

    // An unknown cookie is refused. The right cookie drops the connection along with the sink's
    // extra reference, and repeating it fails.
    EXPECT_EQ(point->Unadvise(cookie + 1), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(sink.refs, 1u);
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    sink.events.clear();
    QTest::mouseClick(form, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(sink.events.empty());

    // A sink without a dispatch entry cannot connect; null pointers are refused.
    class Plain : public IUnknown {
    public:
        // Exposes no IDispatch, so Advise must refuse this object.
        HRESULT QueryInterface(const IID&, void** o) override { *o = nullptr; return E_NOINTERFACE; }
        std::uint32_t AddRef() override { return 2; }
        std::uint32_t Release() override { return 1; }
    } plain;
    EXPECT_EQ(point->Advise(&plain, &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
    EXPECT_EQ(point->Advise(&sink, nullptr), E_POINTER);
}

// ---- persistence

//! A property bag of the container's.
class Bag : public IPropertyBag {
public:
    // Reference counting returns constants because the bag lives on the stack.
    HRESULT QueryInterface(const IID&, void** o) override { *o = nullptr; return E_NOINTERFACE; }
    std::uint32_t AddRef() override { return 2; }
    std::uint32_t Release() override { return 1; }
    // Read hands out a copy whose string is newly allocated, so the caller can free it without
    // touching the bag's value. An absent name returns E_INVALIDARG.
    HRESULT Read(const char16_t* name, VARIANT* value, IUnknown*) override {
        const auto it = values.find(name);
        if (it == values.end()) return E_INVALIDARG;
        *value = it->second;
        if (value->vt == VT_BSTR) value->bstrVal = AllocWide(WideOf(it->second.bstrVal));
        return S_OK;
    }
    // Write stores a copy with its own string and frees any value already stored under that name,
    // so the caller keeps ownership of its argument.
    HRESULT Write(const char16_t* name, VARIANT* value) override {
        VARIANT copy = *value;
        if (copy.vt == VT_BSTR) copy.bstrVal = AllocWide(WideOf(value->bstrVal));
        if (auto it = values.find(name); it != values.end()) VariantClear(&it->second);
        values[name] = copy;
        return S_OK;
    }
    ~Bag() {
        for (auto& [n, v] : values) VariantClear(&v);
    }
    std::map<std::u16string, VARIANT> values;
};

//! A byte stream of the container's.
class Stream : public IStream {
public:
    HRESULT QueryInterface(const IID&, void** o) override { *o = nullptr; return E_NOINTERFACE; }
    std::uint32_t AddRef() override { return 2; }
    std::uint32_t Release() override { return 1; }
    // Copies from the cursor at, up to the bytes left, and always returns S_OK. A short stream
    // simply yields fewer bytes than asked, which the loader has to notice.
    HRESULT Read(void* data, std::uint32_t size, std::uint32_t* read) override {
        const std::uint32_t n = std::min<std::uint32_t>(size, static_cast<std::uint32_t>(bytes.size() - at));
        std::memcpy(data, bytes.data() + at, n);
        at += n;
        *read = n;
        return S_OK;
    }
    // Always appends, whatever the read cursor is.
    HRESULT Write(const void* data, std::uint32_t size, std::uint32_t* written) override {
        bytes.append(static_cast<const char*>(data), size);
        *written = size;
        return S_OK;
    }
    std::string bytes;
    std::size_t at = 0;
};

//! The standard properties of a form, as text, for comparing two controls.
std::string Properties(IKubrixX& c) {
    std::string out;
    // Strings are shown as text and every other value as the integer in lVal.
    for (const char16_t* name : {u"Caption", u"Color", u"PixelsPerInch", u"HelpKeyword", u"AxBorderStyle", u"Scaled"}) {
        Call get(c, name, DISPATCH_PROPERTYGET);
        out += Utf16ToUtf8(name) + "=" +
               (get.result.vt == VT_BSTR ? Text(get.result.bstrVal) : std::to_string(get.result.lVal)) + ";";
    }
    TOleFont f;
    c.get_Font(&f);
    // Fonts are compared by name, height and bold only.
    return out + "Font=" + Utf16ToUtf8(f.Name) + "," + std::to_string(f.Height) + (f.Bold ? ",bold" : "");
}

// Sets each compared property to a value the tests compare, and the font to a bold one, so a
// property that a save or load skipped shows up as a difference.
void Customise(IKubrixX& c) {
    c.put_Caption(u"Свод продаж");
    c.put_Color(0x336699);
    c.put_PixelsPerInch(120);
    c.put_HelpKeyword(u"pivot");
    c.put_AxBorderStyle(afbSunken);
    c.put_Scaled(VARIANT_FALSE);
    c.put_Font(TOleFont{u"DejaVu Sans", -15, true, false, false, false});
}

TEST(DispatchPersistence, StandardPropertiesSurviveBagAndStream) {
    ComPtr<IKubrixX> source = TKubrixX::Create();
    Customise(*source.Get());
    const std::string saved = Properties(*source.Get());

    Bag bag;
    auto bagOut = QueryAs<IPersistPropertyBag>(source.Get(), IID_IPersistPropertyBag);
    // Save writes the standard properties into the bag, and a fresh control loaded from it must
    // match the source in every compared property.
    ASSERT_EQ(bagOut->Save(&bag, 1, 1), S_OK);
    EXPECT_EQ(Text(bag.values[u"Caption"].bstrVal), "Свод продаж");
    ComPtr<IKubrixX> fromBag = TKubrixX::Create();
    ASSERT_EQ(QueryAs<IPersistPropertyBag>(fromBag.Get(), IID_IPersistPropertyBag)->Load(&bag, nullptr), S_OK);
    EXPECT_EQ(Properties(*fromBag.Get()), saved);

    Stream stream;
    auto streamOut = QueryAs<IPersistStreamInit>(source.Get(), IID_IPersistStreamInit);
    // The same check through a stream. Load reads from the start because the stream's read cursor
    // is still 0 after Save.
    ASSERT_EQ(streamOut->Save(&stream, 1), S_OK);
    ComPtr<IKubrixX> fromStream = TKubrixX::Create();
    auto streamIn = QueryAs<IPersistStreamInit>(fromStream.Get(), IID_IPersistStreamInit);
    ASSERT_EQ(streamIn->Load(&stream), S_OK);
    EXPECT_EQ(Properties(*fromStream.Get()), saved);
    CLSID clsid{};
    EXPECT_EQ(streamIn->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLASS_KubrixX);

    // A bag holding a value of the wrong kind is refused by the property it names.
    Bag wrong;
    // Text where PixelsPerInch expects an integer. The bag keeps its own copy, so v is freed here.
    VARIANT v = Str(u"many");
    wrong.Write(u"PixelsPerInch", &v);
    VariantClear(&v);
    EXPECT_EQ(QueryAs<IPersistPropertyBag>(fromBag.Get(), IID_IPersistPropertyBag)->Load(&wrong, nullptr),
              DISP_E_TYPEMISMATCH);
}

// Damaged streams are read errors: no crash, no allocation sized by the damage.
TEST(DispatchPersistence, DamagedStreamsAreRefused) {
    ComPtr<IKubrixX> source = TKubrixX::Create();
    Customise(*source.Get());
    Stream good;
    ASSERT_EQ(QueryAs<IPersistStreamInit>(source.Get(), IID_IPersistStreamInit)->Save(&good, 0), S_OK);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each damaged stream starts like a valid one and breaks at one field. The loader must return
    // STG_E_READFAULT rather than allocate or read according to the damaged value.
    std::string hugeName = good.bytes.substr(0, 8) + std::string("\xFF\xFF\xFF\x7F", 4);
    std::string hugeCount = "KXP1" + std::string("\xFF\xFF\xFF\xFF", 4);
    std::string badType = good.bytes.substr(0, 8) + std::string("\x01\0\0\0", 4) + std::string("A\0", 2) +
                          std::string("\x0D\0", 2);
    const Case cases[] = {
        {"empty", ""},
        {"other magic", "KXP2" + good.bytes.substr(4)},
        {"cut short", good.bytes.substr(0, good.bytes.size() - 3)},
        {"huge count", hugeCount},
        {"huge name", hugeName},
        {"interface value", badType},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Uses a fresh target for each case, so a partial earlier load cannot affect the next one.
        ComPtr<IKubrixX> target = TKubrixX::Create();
        Stream s;
        s.bytes = c.bytes;
        EXPECT_EQ(QueryAs<IPersistStreamInit>(target.Get(), IID_IPersistStreamInit)->Load(&s), STG_E_READFAULT);
    }
    auto persist = QueryAs<IPersistStreamInit>(source.Get(), IID_IPersistStreamInit);
    // A null stream is refused with E_POINTER by both Load and Save.
    EXPECT_EQ(persist->Load(nullptr), E_POINTER);
    EXPECT_EQ(persist->Save(nullptr, 0), E_POINTER);
}

// ---- the container's side

TEST(DispatchContainer, InPlaceActivationSurvivesTheContainersWidget) {
    auto* parent = new QWidget();
    ComPtr<IKubrixX> control = TKubrixX::Create();
    auto* form = static_cast<TKubrixX*>(control.Get());
    auto ole = QueryAs<IOleObject>(control.Get(), IID_IOleObject);
    ASSERT_TRUE(ole);
    RECT rect{10, 20, 410, 320};
    // In-place activation with a parent widget puts the form into a holder widget inside the
    // container, at the given rect: left 10, top 20, right 410 and bottom 320 give 400 by 300.
    ASSERT_EQ(ole->DoVerb(-5, nullptr, nullptr, 0, parent, &rect), S_OK);
    ASSERT_NE(form->parentWidget(), nullptr);
    EXPECT_EQ(form->parentWidget()->parentWidget(), parent);
    EXPECT_EQ(form->parentWidget()->geometry(), QRect(10, 20, 400, 300));
    std::uint32_t status = 0;
    // Reports the same status value that QuickActivate returns further below.
    EXPECT_EQ(ole->GetMiscStatus(1, &status), S_OK);
    EXPECT_EQ(status, 205201u);

    auto inPlace = QueryAs<IOleInPlaceObject>(control.Get(), IID_IOleInPlaceObject);
    RECT moved{0, 0, 200, 100};
    // Moving the object moves the holder. A rect whose right and bottom lie before its left and
    // top is OLE_E_INVALIDRECT.
    EXPECT_EQ(inPlace->SetObjectRects(&moved, nullptr), S_OK);
    EXPECT_EQ(form->parentWidget()->geometry(), QRect(0, 0, 200, 100));
    RECT inverted{10, 10, 0, 0};
    EXPECT_EQ(inPlace->SetObjectRects(&inverted, nullptr), OLE_E_INVALIDRECT);
    HWND window = nullptr;
    EXPECT_EQ(inPlace->GetWindow(&window), S_OK);
    // The window handle is the form widget itself.
    EXPECT_EQ(window, static_cast<QWidget*>(form));

    // The container's widget goes first: the control stays with its reference, outside it.
    delete parent;
    // The form is taken out of the holder before the holder is destroyed, so it ends up without a
    // parent and still answers calls, with its default caption.
    EXPECT_EQ(form->parentWidget(), nullptr);
    Call caption(*control.Get(), u"Caption", DISPATCH_PROPERTYGET);
    EXPECT_EQ(Text(caption.result.bstrVal), "KubrixX");

    // Placed again, then released while placed: the holder goes with the control.
    QWidget other;
    // Activated without a rect, the holder is the container's only child, and releasing every
    // reference to the control removes the holder as well.
    ASSERT_EQ(ole->DoVerb(-5, nullptr, nullptr, 0, &other, nullptr), S_OK);
    EXPECT_EQ(other.children().size(), 1);
    ole = nullptr;
    inPlace = nullptr;
    control = nullptr;
    EXPECT_TRUE(other.findChildren<QWidget*>().isEmpty());
}

TEST(DispatchContainer, SafetyDrawingAndTheInterfacesWithoutAMeaning) {
    ComPtr<IKubrixX> control = TKubrixX::Create();
    auto safety = QueryAs<IObjectSafety>(control.Get(), IID_IObjectSafety);
    std::uint32_t supported = 9, enabled = 9;
    ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, 0u);  // it connects to databases and writes files
    // Untrusted callers are refused on IDispatch. Untrusted data is accepted on the property bag
    // interface and then reported as enabled, and an interface the control does not expose gives
    // E_NOINTERFACE.
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                                INTERFACESAFE_FOR_UNTRUSTED_CALLER), E_FAIL);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IPersistPropertyBag, INTERFACESAFE_FOR_UNTRUSTED_DATA,
                                                INTERFACESAFE_FOR_UNTRUSTED_DATA), S_OK);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IPersistPropertyBag, &supported, &enabled), S_OK);
    EXPECT_EQ(enabled, INTERFACESAFE_FOR_UNTRUSTED_DATA);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_ITypeLib, &supported, &enabled), E_NOINTERFACE);

    auto view = QueryAs<IViewObject2>(control.Get(), IID_IViewObject2);
    // A 40 by 30 buffer with a 160-byte stride. narrow's stride of 100 bytes is too short for 40
    // four-byte pixels, so Draw refuses it.
    std::vector<std::uint32_t> pixels(40 * 30, 0);
    TKubrixImage image{pixels.data(), 40, 30, 40 * 4};
    TKubrixImage narrow{pixels.data(), 40, 30, 100};
    // A rect whose left equals its right has zero width and is invalid.
    RECTL empty{5, 5, 5, 20};
    // Only aspect 1 is drawn: aspect 2 gives DV_E_DVASPECT, and a missing image gives
    // E_INVALIDARG.
    EXPECT_EQ(view->Draw(2, -1, nullptr, nullptr, nullptr, &image, nullptr, nullptr, nullptr, 0), DV_E_DVASPECT);
    EXPECT_EQ(view->Draw(1, -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(view->Draw(1, -1, nullptr, nullptr, nullptr, &narrow, nullptr, nullptr, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(view->Draw(1, -1, nullptr, nullptr, nullptr, &image, &empty, nullptr, nullptr, 0), OLE_E_INVALIDRECT);
    ASSERT_EQ(view->Draw(1, -1, nullptr, nullptr, nullptr, &image, nullptr, nullptr, nullptr, 0), S_OK);
    // A successful draw writes into the buffer.
    EXPECT_NE(pixels[0], 0u);

    auto data = QueryAs<IDataObject>(control.Get(), IID_IDataObject);
    auto storage = QueryAs<IPersistStorage>(control.Get(), IID_IPersistStorage);
    auto browsing = QueryAs<IPerPropertyBrowsing>(control.Get(), IID_IPerPropertyBrowsing);
    auto frame = QueryAs<ISimpleFrameSite>(control.Get(), IID_ISimpleFrameSite);
    ASSERT_TRUE(data && storage && browsing && frame);
    // These interfaces can be obtained, but the methods called here return E_NOTIMPL.
    EXPECT_EQ(data->GetData(nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(storage->Load(nullptr), E_NOTIMPL);
    BSTR text = nullptr;
    EXPECT_EQ(browsing->GetDisplayString(DISPID_Caption, &text), E_NOTIMPL);
    EXPECT_EQ(frame->PreMessageFilter(nullptr, 0, 0, 0, nullptr, nullptr), E_NOTIMPL);
    auto pages = QueryAs<ISpecifyPropertyPages>(control.Get(), IID_ISpecifyPropertyPages);
    // GetPages sets the count to 0; starting from 7 proves the count was written.
    CAUUID none{7, nullptr};
    EXPECT_EQ(pages->GetPages(&none), S_OK);
    EXPECT_EQ(none.cElems, 0u);
    // Every part answers for the same object.
    void* unknown = nullptr;
    ASSERT_EQ(data->QueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(unknown, static_cast<IKubrixX*>(control.Get()));
    // Balances the reference added by the QueryInterface for IUnknown, which returned the same
    // object as the control.
    control->Release();
}

TEST(DispatchFont, TheFontObjectStaysConnectedToTheForm) {
    ComPtr<IKubrixX> control = TKubrixX::Create();
    auto* form = static_cast<TKubrixX*>(control.Get());
    Call font(*control.Get(), u"Font", DISPATCH_PROPERTYGET);
    ASSERT_EQ(font.hr, S_OK);
    ASSERT_EQ(font.result.vt, VT_DISPATCH);
    // f points into font.result, which holds the font object's reference until font is destroyed.
    IDispatch& f = *font.result.pdispVal;
    // Names are matched without regard to case here as well, and a change to the font object
    // changes the form's font directly.
    EXPECT_EQ(Call(f, u"Name", DISPATCH_PROPERTYPUT, {Str(u"DejaVu Serif")}).hr, S_OK);
    EXPECT_EQ(Call(f, u"bold", DISPATCH_PROPERTYPUT, {I4(1)}).hr, S_OK);
    EXPECT_EQ(form->font().family(), "DejaVu Serif");
    EXPECT_TRUE(form->font().bold());
    Call name(f, u"Name", DISPATCH_PROPERTYGET);
    EXPECT_EQ(Text(name.result.bstrVal), "DejaVu Serif");
    EXPECT_EQ(Call(f, u"NoSuchProperty", DISPATCH_PROPERTYGET).hr, DISP_E_UNKNOWNNAME);

    // Another control takes the font through the object.
    ComPtr<IKubrixX> other = TKubrixX::Create();
    // The extra AddRef is for arg, which Call clears after the put.
    font.result.pdispVal->AddRef();
    VARIANT arg = Of(VT_DISPATCH);
    arg.pdispVal = font.result.pdispVal;
    // PUTREF hands the font object itself to another control, which takes its family.
    EXPECT_EQ(Call(*other.Get(), u"Font", DISPATCH_PROPERTYPUTREF, {arg}).hr, S_OK);
    EXPECT_EQ(static_cast<TKubrixX*>(other.Get())->font().family(), "DejaVu Serif");

    // The host lets the control go but keeps the font: the font keeps what it reads from.
    control = nullptr;
    // The font object still answers after its control is released.
    Call after(f, u"Name", DISPATCH_PROPERTYGET);
    EXPECT_EQ(Text(after.result.bstrVal), "DejaVu Serif");
}

TEST(DispatchContainer, QuickActivationConnectsTheEventSink) {
    auto* form = new TKubrixX();
    ComPtr<IKubrixX> control(form);
    auto quick = QueryAs<IQuickActivate>(control.Get(), IID_IQuickActivate);
    ASSERT_TRUE(quick);
    DispatchSink sink;
    QACONTAINER container{};
    container.cbSize = sizeof container;
    container.pUnkEventSink = &sink;
    QACONTROL answer{};
    EXPECT_EQ(quick->QuickActivate(&container, &answer), E_INVALIDARG);  // sizes not filled in
    answer.cbSize = sizeof answer;
    ASSERT_EQ(quick->QuickActivate(&container, &answer), S_OK);
    // QuickActivate returns the same status value as GetMiscStatus and connects the sink, so a
    // click reaches it. Unadvising with the returned cookie gives back the sink's reference,
    // bringing its count back to 1.
    EXPECT_EQ(answer.dwMiscStatus, 205201u);
    EXPECT_NE(answer.dwEventCookie, 0u);
    QTest::mouseClick(form, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(sink.events, std::vector<std::string>{"2"});
    // A null container gives E_POINTER.
    EXPECT_EQ(quick->QuickActivate(nullptr, &answer), E_POINTER);
    auto point = QueryAs<IConnectionPointContainer>(control.Get(), IID_IConnectionPointContainer);
    IConnectionPoint* p = nullptr;
    ASSERT_EQ(point->FindConnectionPoint(DIID_IKubrixXEvents, &p), S_OK);
    EXPECT_EQ(p->Unadvise(answer.dwEventCookie), S_OK);
    p->Release();
    EXPECT_EQ(sink.refs, 1u);
}

}  // namespace
}  // namespace kubrix::test
