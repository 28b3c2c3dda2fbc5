// The shared library as a host sees it: loaded by file name, asked through its exports with
// good and bad arguments. Only the C header is used here, as a host in C++ would.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "kubrix/kubrix.h"

namespace {

// The library loaded once for the program, with a registry file of the test's own.
class ServerExports : public ::testing::Test {
protected:
    // Sets the Qt platform to offscreen only when the caller has not chosen one, and does so
    // before the library is loaded, so the server's application object is made without a display.
    // The handle is kept for the whole program; nothing here closes it.
    static void SetUpTestSuite() {
        if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        library_ = ::dlopen(KUBRIX_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << ::dlerror();
    }
    void SetUp() override {
        // An ASSERT in SetUpTestSuite only leaves that function, so each test checks the handle
        // again and stops before any dlsym runs on a null handle.
        ASSERT_NE(library_, nullptr);
        // mkdtemp rewrites the XXXXXX in place, so pattern then holds the new directory's path.
        // Each test gets its own directory, so no registration made by one test is seen by the
        // next.
        char pattern[] = "/tmp/kubrix-exports-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The registry file is only named here, not created; the server is pointed at it through
        // KUBRIX_REGISTRY, so a test starts with no registry file at all.
        registry_ = dir_ + "/registry";
        ::setenv("KUBRIX_REGISTRY", registry_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("KUBRIX_REGISTRY");
        // Removes the directory and anything the server wrote into it, such as a registry made by
        // DllRegisterServer.
        std::filesystem::remove_all(dir_);
    }

    template <typename F>
    static F Export(const char* name) {
        // dlsym gives null for a missing name, and calling the result would then crash; the first
        // test checks that every name used here is exported.
        return reinterpret_cast<F>(::dlsym(library_, name));
    }
    static HRESULT GetClassObject(const CLSID* c, const IID* i, void** o) {
        return Export<PFN_DllGetClassObject>("DllGetClassObject")(c, i, o);
    }
    static HRESULT CanUnloadNow() { return Export<PFN_DllCanUnloadNow>("DllCanUnloadNow")(); }
    static std::string Description() {
        IErrorInfo* info = nullptr;
        if (Export<PFN_KubrixGetErrorInfo>("KubrixGetErrorInfo")(0, &info) != S_OK) return "<none>";
        BSTR text = nullptr;
        info->lpVtbl->GetDescription(info, &text);
        info->lpVtbl->Release(info);
        std::string out;
        // Turns the UTF-16 description into plain ASCII, putting '?' for each unit at or above
        // 0x80; that is enough to search it for an ASCII path.
        for (uint32_t i = 0; i < SysStringLen(text); ++i) out += char(text[i] < 0x80 ? text[i] : '?');
        SysFreeString(text);
        return out;
    }
    // If the file cannot be opened, nothing is read and the result is an empty string.
    std::string ReadRegistry() const {
        std::ifstream in(registry_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // One handle shared by every test of the suite through the static members.
    static inline void* library_ = nullptr;
    std::string dir_, registry_;
};

TEST_F(ServerExports, OnlyTheServersEntryPointsAreExported) {
    // Each listed entry point must be found by name, the way a host looks it up.
    for (const char* name : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer",
                             "KubrixCLSIDFromProgID", "KubrixRegQueryValue", "KubrixGetErrorInfo"})
        EXPECT_NE(::dlsym(library_, name), nullptr) << name;
    // The layers inside stay inside.
    EXPECT_EQ(::dlsym(library_, "_ZN6kubrix14TFileRegistry4LoadERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"),
              nullptr);
}

TEST_F(ServerExports, ClassObjectRequestsWithBadArguments) {
    // Seeded with a non-null value so the test can see that a failing call writes null through the
    // out pointer.
    void* object = reinterpret_cast<void*>(1);
    struct Case {
        const char* name;
        const CLSID* clsid;
        const IID* iid;
        void** out;
        HRESULT expected;
    };
    // "another class" passes IID_IDispatch as the class id only because it is a GUID other than
    // the control's class.
    const Case cases[] = {
        {"no out pointer", &CLSID_KubrixX, &IID_IClassFactory, nullptr, E_POINTER},
        {"no class", nullptr, &IID_IClassFactory, &object, E_INVALIDARG},
        {"no interface", &CLSID_KubrixX, nullptr, &object, E_INVALIDARG},
        {"another class", &IID_IDispatch, &IID_IClassFactory, &object, CLASS_E_CLASSNOTAVAILABLE},
        {"not a factory interface", &CLSID_KubrixX, &IID_IDispatch, &object, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reseeded for each case, so a null left by an earlier case cannot hide a call that writes
        // nothing.
        object = reinterpret_cast<void*>(1);
        EXPECT_EQ(GetClassObject(c.clsid, c.iid, c.out), c.expected);
        // Only when an out pointer was passed is there anything to check.
        if (c.out) {
            EXPECT_EQ(object, nullptr);
        }
    }
    // None of the refused requests may leave an object or lock behind that would keep the server
    // from unloading.
    EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST_F(ServerExports, FactoryCountsObjectsAndLocks) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(GetClassObject(&CLSID_KubrixX, &IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // Holding only the class factory is already enough to keep the server loaded.
    EXPECT_EQ(CanUnloadNow(), S_FALSE);  // a held factory

    // A zeroed outer object with no vtable: the factory must refuse aggregation without calling
    // into it, or the call would crash.
    IUnknown outer{};
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->lpVtbl->CreateInstance(factory, &outer, &IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory->lpVtbl->CreateInstance(factory, nullptr, &IID_IUnknown, nullptr), E_POINTER);
    // The control is asked for the factory's own interface, which it does not offer.
    EXPECT_EQ(factory->lpVtbl->CreateInstance(factory, nullptr, &IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    IDispatch* first = nullptr;
    IDispatch* second = nullptr;
    ASSERT_EQ(factory->lpVtbl->CreateInstance(factory, nullptr, &IID_IDispatch, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(factory->lpVtbl->CreateInstance(factory, nullptr, &IID_IKubrixX, reinterpret_cast<void**>(&second)), S_OK);
    // Asking for IDispatch and then IKubrixX must give two separate controls, not one object
    // queried twice.
    EXPECT_NE(static_cast<void*>(first), static_cast<void*>(second));  // one new object per request
    // The lock is taken before the factory is released, so the server stays pinned after every
    // object it handed out is gone.
    factory->lpVtbl->LockServer(factory, 1);
    factory->lpVtbl->Release(factory);
    first->lpVtbl->Release(first);
    EXPECT_EQ(CanUnloadNow(), S_FALSE);
    second->lpVtbl->Release(second);
    // Both controls and the factory are released here; only the lock is left to keep the server
    // loaded.
    EXPECT_EQ(CanUnloadNow(), S_FALSE);  // the lock
    // The lock belongs to the server, not to the factory object, so a freshly fetched factory can
    // undo it.
    ASSERT_EQ(GetClassObject(&CLSID_KubrixX, &IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    factory->lpVtbl->LockServer(factory, 0);
    factory->lpVtbl->Release(factory);
    // With no factory, control or lock left, the server may unload.
    EXPECT_EQ(CanUnloadNow(), S_OK);
}

// A host in C may pass a null identifier or a null out pointer to any method: each is refused
// with a code, nothing is written through a null pointer, and the call crashes nothing.
TEST_F(ServerExports, NullIdentifiersAndOutPointersAreRefused) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(GetClassObject(&CLSID_KubrixX, &IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    IDispatch* control = nullptr;
    ASSERT_EQ(factory->lpVtbl->CreateInstance(factory, nullptr, &IID_IDispatch, reinterpret_cast<void**>(&control)),
              S_OK);
    // Collects one interface of the control; a failed query is recorded by the EXPECT and gives
    // back null.
    const auto query = [&](const IID& iid) {
        IUnknown* out = nullptr;
        EXPECT_EQ(control->lpVtbl->QueryInterface(control, &iid, reinterpret_cast<void**>(&out)), S_OK);
        return out;
    };
    auto* errorSupport = reinterpret_cast<ISupportErrorInfo*>(query(IID_ISupportErrorInfo));
    auto* container = reinterpret_cast<IConnectionPointContainer*>(query(IID_IConnectionPointContainer));
    auto* safety = reinterpret_cast<IObjectSafety*>(query(IID_IObjectSafety));
    auto* classInfo = reinterpret_cast<IProvideClassInfo*>(query(IID_IProvideClassInfo));
    auto* view = reinterpret_cast<IViewObject2*>(query(IID_IViewObject2));
    IConnectionPoint* point = nullptr;
    ASSERT_EQ(container->lpVtbl->FindConnectionPoint(container, &DIID_IKubrixXEvents, &point), S_OK);
    ITypeInfo* typeInfo = nullptr;
    // Index 0 is the control's own type info, from which its type library is then reached.
    ASSERT_EQ(control->lpVtbl->GetTypeInfo(control, 0, 0, &typeInfo), S_OK);
    ITypeLib* typeLib = nullptr;
    uint32_t index = 0;
    ASSERT_EQ(typeInfo->lpVtbl->GetContainingTypeLib(typeInfo, &typeLib, &index), S_OK);
    // The font object of the Font property, and the error info a failed call leaves.
    VARIANT font;
    VariantInit(&font);
    // An empty argument list, for calls that take none.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Property -512 is read as a property get; the next line requires an object back, which is
    // then used as the font.
    ASSERT_EQ(control->lpVtbl->Invoke(control, -512, &IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &font, nullptr, nullptr),
              S_OK);
    ASSERT_EQ(font.vt, VT_DISPATCH);
    IDispatch* fontDisp = font.u.pdispVal;
    IErrorInfo* errorInfo = nullptr;
    {
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_BSTR;
        arg.u.bstrVal = KxStringFromUtf8("Driver=NoSuchDriver");
        DISPPARAMS one{&arg, nullptr, 1, 0};
        // Calling dispatch id 23 with a driver name that does not exist must fail with
        // DISP_E_EXCEPTION, leaving error info behind for KubrixGetErrorInfo.
        DISPID connect = 23;
        ASSERT_EQ(control->lpVtbl->Invoke(control, connect, &IID_NULL, 0, DISPATCH_METHOD, &one, nullptr, nullptr,
                                          nullptr),
                  DISP_E_EXCEPTION);
        // Frees the string made from UTF-8 above.
        VariantClear(&arg);
    }
    ASSERT_EQ(Export<PFN_KubrixGetErrorInfo>("KubrixGetErrorInfo")(0, &errorInfo), S_OK);

    // Every object a host can hold answers QueryInterface alike.
    const std::pair<const char*, IUnknown*> objects[] = {
        {"class factory", reinterpret_cast<IUnknown*>(factory)},
        {"control", reinterpret_cast<IUnknown*>(control)},
        {"error support", reinterpret_cast<IUnknown*>(errorSupport)},
        {"connection point container", reinterpret_cast<IUnknown*>(container)},
        {"connection point", reinterpret_cast<IUnknown*>(point)},
        {"object safety", reinterpret_cast<IUnknown*>(safety)},
        {"class info", reinterpret_cast<IUnknown*>(classInfo)},
        {"view", reinterpret_cast<IUnknown*>(view)},
        {"type info", reinterpret_cast<IUnknown*>(typeInfo)},
        {"type library", reinterpret_cast<IUnknown*>(typeLib)},
        {"font", reinterpret_cast<IUnknown*>(fontDisp)},
        {"error info", reinterpret_cast<IUnknown*>(errorInfo)},
    };
    // Every object must give E_INVALIDARG for a null interface id and clear the out value, and
    // E_POINTER for a null out pointer.
    for (const auto& [name, object] : objects) {
        SCOPED_TRACE(name);
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(object->lpVtbl->QueryInterface(object, nullptr, &out), E_INVALIDARG);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(object->lpVtbl->QueryInterface(object, &IID_IUnknown, nullptr), E_POINTER);
    }

    // The UTF-16 name "Caption", terminated by 0, for GetIDsOfNames.
    OLECHAR name[] = {'C', 'a', 'p', 't', 'i', 'o', 'n', 0};
    OLECHAR* names[] = {name};
    DISPID id = 0;
    void* object = nullptr;
    IConnectionPoint* found = nullptr;
    uint32_t supported = 0, enabled = 0, cookie = 0;
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
        HRESULT expected;
        // Cases that leave it null write nothing that must be checked; the others name the value
        // their call must clear.
        void** out = nullptr;  // an out value that must come back null
    };
    const Case cases[] = {
        {"GetIDsOfNames without an interface id",
         [&] { return control->lpVtbl->GetIDsOfNames(control, nullptr, names, 1, 0, &id); }, E_INVALIDARG},
        {"GetIDsOfNames without names", [&] { return control->lpVtbl->GetIDsOfNames(control, &IID_NULL, nullptr, 1, 0, &id); },
         E_POINTER},
        {"GetIDsOfNames without ids", [&] { return control->lpVtbl->GetIDsOfNames(control, &IID_NULL, names, 1, 0, nullptr); },
         E_POINTER},
        {"Invoke without an interface id",
         [&] { return control->lpVtbl->Invoke(control, 18, nullptr, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr); },
         E_INVALIDARG},
        {"Invoke without arguments",
         [&] { return control->lpVtbl->Invoke(control, 26, &IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr); },
         E_POINTER},
        {"font GetIDsOfNames without an interface id",
         [&] { return fontDisp->lpVtbl->GetIDsOfNames(fontDisp, nullptr, names, 1, 0, &id); }, E_INVALIDARG},
        {"font Invoke without an interface id",
         [&] { return fontDisp->lpVtbl->Invoke(fontDisp, 0, nullptr, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr, nullptr); },
         E_INVALIDARG},
        {"CreateInstance without an interface id",
         [&] { return factory->lpVtbl->CreateInstance(factory, nullptr, nullptr, &object); }, E_INVALIDARG, &object},
        {"type info CreateInstance without an interface id",
         [&] { return typeInfo->lpVtbl->CreateInstance(typeInfo, nullptr, nullptr, &object); }, E_NOTIMPL, &object},
        {"FindConnectionPoint without an interface id",
         [&] { return container->lpVtbl->FindConnectionPoint(container, nullptr, &found); }, E_INVALIDARG,
         reinterpret_cast<void**>(&found)},
        {"FindConnectionPoint without an out pointer",
         [&] { return container->lpVtbl->FindConnectionPoint(container, &DIID_IKubrixXEvents, nullptr); }, E_POINTER},
        {"GetConnectionInterface without an out pointer",
         [&] { return point->lpVtbl->GetConnectionInterface(point, nullptr); }, E_POINTER},
        {"Advise without a sink", [&] { return point->lpVtbl->Advise(point, nullptr, &cookie); }, E_POINTER},
        {"InterfaceSupportsErrorInfo without an interface id",
         [&] { return errorSupport->lpVtbl->InterfaceSupportsErrorInfo(errorSupport, nullptr); }, E_INVALIDARG},
        {"GetInterfaceSafetyOptions without an interface id",
         [&] { return safety->lpVtbl->GetInterfaceSafetyOptions(safety, nullptr, &supported, &enabled); }, E_INVALIDARG},
        {"SetInterfaceSafetyOptions without an interface id",
         [&] { return safety->lpVtbl->SetInterfaceSafetyOptions(safety, nullptr, 1, 1); }, E_INVALIDARG},
        {"GetTypeInfoOfGuid without a GUID",
         [&] {
             ITypeInfo* info = nullptr;
             return typeLib->lpVtbl->GetTypeInfoOfGuid(typeLib, nullptr, &info);
         },
         E_INVALIDARG},
        {"GetClassInfo without an out pointer", [&] { return classInfo->lpVtbl->GetClassInfo(classInfo, nullptr); },
         E_POINTER},
        {"Draw without an image",
         [&] {
             return view->lpVtbl->Draw(view, DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, 0);
         },
         E_INVALIDARG},
        {"error info GetDescription without an out pointer",
         [&] { return errorInfo->lpVtbl->GetDescription(errorInfo, nullptr); }, E_POINTER},
        {"KubrixGetErrorInfo without an out pointer",
         [&] { return Export<PFN_KubrixGetErrorInfo>("KubrixGetErrorInfo")(0, nullptr); }, E_POINTER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeded non-null so the check below shows the call cleared it, whatever code it returns.
        if (c.out) *c.out = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.call(), c.expected);
        if (c.out) {
            EXPECT_EQ(*c.out, nullptr);
        }
    }

    // The font's dispatch is released through VariantClear, which frees what the VARIANT holds.
    errorInfo->lpVtbl->Release(errorInfo);
    VariantClear(&font);
    for (IUnknown* part : {reinterpret_cast<IUnknown*>(errorSupport), reinterpret_cast<IUnknown*>(container),
                           reinterpret_cast<IUnknown*>(point), reinterpret_cast<IUnknown*>(safety),
                           reinterpret_cast<IUnknown*>(classInfo), reinterpret_cast<IUnknown*>(view),
                           reinterpret_cast<IUnknown*>(typeInfo)})
        part->lpVtbl->Release(part);
    // The control and the factory go last, after every interface taken from them.
    control->lpVtbl->Release(control);
    factory->lpVtbl->Release(factory);
    // Everything handed out above has been released, so the server may unload again.
    EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST_F(ServerExports, RegistryErrorsComeBackAsCodes) {
    const auto registerServer = Export<PFN_DllRegisterServer>("DllRegisterServer");
    const auto unregisterServer = Export<PFN_DllUnregisterServer>("DllUnregisterServer");
    const auto queryValue = Export<PFN_KubrixRegQueryValue>("KubrixRegQueryValue");
    const auto fromProgId = Export<PFN_KubrixCLSIDFromProgID>("KubrixCLSIDFromProgID");

    // A registry file the server cannot read, to see that each call fails with a code and not a
    // crash.
    std::ofstream(registry_) << "not a registry\n";
    EXPECT_EQ(registerServer(), REGDB_E_READREGDB);
    // The error description must name the file that could not be read.
    EXPECT_NE(Description().find(registry_), std::string::npos);
    EXPECT_EQ(unregisterServer(), REGDB_E_READREGDB);
    // A failed unregister must leave the unreadable file exactly as it was.
    EXPECT_EQ(ReadRegistry(), "not a registry\n");
    // The UTF-16 ProgID "KubrixProj.KubrixX", terminated by 0.
    const OLECHAR progId[] = {'K', 'u', 'b', 'r', 'i', 'x', 'P', 'r', 'o', 'j', '.', 'K', 'u', 'b', 'r', 'i', 'x', 'X', 0};
    CLSID clsid{};
    EXPECT_EQ(fromProgId(progId, &clsid), REGDB_E_READREGDB);

    std::filesystem::remove(registry_);
    // With no registry file at all the ProgID is simply unknown, which is a different code from an
    // unreadable file.
    EXPECT_EQ(fromProgId(progId, &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(fromProgId(nullptr, &clsid), E_POINTER);
    EXPECT_EQ(fromProgId(progId, nullptr), E_POINTER);
    // Registering makes the registry file afresh, after which the ProgID maps to the control's
    // class.
    ASSERT_EQ(registerServer(), S_OK);
    EXPECT_EQ(fromProgId(progId, &clsid), S_OK);
    EXPECT_TRUE(KxIsEqualGUID(&clsid, &CLSID_KubrixX));

    // The size alone, then a buffer too small: the size comes back either way, nothing is written.
    uint32_t size = 0;
    // A null buffer asks only for the size of the default value.
    EXPECT_EQ(queryValue("KubrixProj.KubrixX", nullptr, nullptr, &size), S_OK);
    // The size counts the terminating NUL: 15 characters plus 1 gives 16.
    EXPECT_EQ(size, sizeof "KubrixX Control");
    // Seeded so the test can see that a buffer that is too small is left untouched.
    char data[8] = "unused";
    // 8 bytes against the 16 needed, so the call must report more data and give the size back.
    size = sizeof data;
    EXPECT_EQ(queryValue("KubrixProj.KubrixX", nullptr, data, &size), KX_E_MOREDATA);
    EXPECT_EQ(size, sizeof "KubrixX Control");
    EXPECT_STREQ(data, "unused");
    // A buffer of exactly the reported 16 bytes.
    std::string text(size, '\0');
    // An empty value name reads the same default value as a null one.
    EXPECT_EQ(queryValue("KubrixProj.KubrixX", "", text.data(), &size), S_OK);
    EXPECT_STREQ(text.c_str(), "KubrixX Control");
    // A value name the key does not have is reported as a missing key, not as an empty string.
    EXPECT_EQ(queryValue("KubrixProj.KubrixX", "NoSuchValue", text.data(), &size), REGDB_E_KEYMISSING);
    EXPECT_EQ(queryValue(nullptr, nullptr, text.data(), &size), E_POINTER);
    EXPECT_EQ(queryValue("KubrixProj.KubrixX", nullptr, text.data(), nullptr), E_POINTER);
    // After unregistering, the ProgID is unknown again, as it was before registration.
    EXPECT_EQ(unregisterServer(), S_OK);
    EXPECT_EQ(fromProgId(progId, &clsid), CO_E_CLASSSTRING);
    // The registry calls create no objects, so the server may still unload.
    EXPECT_EQ(CanUnloadNow(), S_OK);
}

}  // namespace
