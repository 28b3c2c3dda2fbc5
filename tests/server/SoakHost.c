/* A host in C that creates, drives and releases the control many times in one process:
 *
 *   kubrix_soak_host LIBRARY ROUNDS [CONNECTION-STRING]
 *
 * Each round takes the class object, creates the control, connects an event sink, drives the
 * control by name (Connect, SetSQL, Config, State read and written back), paints it into an
 * image of ours (an OnPaint event), releases it while the sink is connected (an OnDestroy
 * event) and asks DllCanUnloadNow, which must say S_OK: with no application object of the
 * host's, the server makes one for each round and drops it again. The connection string
 * defaults to an in-memory SQLite database, which needs no file.
 *
 * The last line is one JSON object: the rounds, the resident size after the first round and
 * after the last (kB), and the events received. The first failure ends the run with status 1. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kubrix/kubrix.h"

static void Fail(int round, const char* what, HRESULT hr) {
    fprintf(stderr, "round %d: %s failed (0x%08X)\n", round, what, (unsigned)hr);
    exit(1);
}

static long ResidentKb(void) {
    FILE* f = fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (!f) return -1;
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
    fclose(f);
    return resident < 0 ? -1 : resident * 4;
}

/* ---- the event sink: counts what arrives */

static int gPaints = 0, gDestroys = 0, gSinkRefs = 0;

static HRESULT SinkQueryInterface(IDispatch* This, const IID* iid, void** object) {
    if (KxIsEqualGUID(iid, &IID_IUnknown) || KxIsEqualGUID(iid, &IID_IDispatch) ||
        KxIsEqualGUID(iid, &DIID_IKubrixXEvents)) {
        *object = This;
        ++gSinkRefs;
        return S_OK;
    }
    *object = NULL;
    return E_NOINTERFACE;
}
static uint32_t SinkAddRef(IDispatch* This) {
    (void)This;
    return (uint32_t)++gSinkRefs;
}
static uint32_t SinkRelease(IDispatch* This) {
    (void)This;
    return (uint32_t)--gSinkRefs;
}
static HRESULT SinkGetTypeInfoCount(IDispatch* This, uint32_t* count) {
    (void)This;
    *count = 0;
    return S_OK;
}
static HRESULT SinkGetTypeInfo(IDispatch* This, uint32_t index, LCID lcid, ITypeInfo** info) {
    (void)This, (void)index, (void)lcid;
    *info = NULL;
    return E_NOTIMPL;
}
static HRESULT SinkGetIDsOfNames(IDispatch* This, const IID* iid, OLECHAR** names, uint32_t count, LCID lcid,
                                 DISPID* ids) {
    (void)This, (void)iid, (void)names, (void)count, (void)lcid, (void)ids;
    return E_NOTIMPL;
}
static HRESULT SinkInvoke(IDispatch* This, DISPID id, const IID* iid, LCID lcid, uint16_t flags, DISPPARAMS* params,
                          VARIANT* result, EXCEPINFO* exception, uint32_t* argError) {
    (void)This, (void)iid, (void)lcid, (void)flags, (void)params, (void)result, (void)exception, (void)argError;
    if (id == KX_DISPID_OnPaint) ++gPaints;
    if (id == KX_DISPID_OnDestroy) ++gDestroys;
    return S_OK;
}
static const IDispatchVtbl kSinkVtbl = {SinkQueryInterface, SinkAddRef,        SinkRelease, SinkGetTypeInfoCount,
                                        SinkGetTypeInfo,    SinkGetIDsOfNames, SinkInvoke};
static IDispatch gSink = {&kSinkVtbl};

/* ---- calls by name */

static int gRound = 0;

/* Calls member name with the arguments in declaration order (which it clears); a put passes
 * its value as the named put argument. */
static void Call(IDispatch* d, const char* name, uint16_t flags, VARIANT* args, uint32_t count, VARIANT* result) {
    VARIANT reversed[8];
    DISPPARAMS params;
    DISPID put = DISPID_PROPERTYPUT, id = DISPID_UNKNOWN;
    EXCEPINFO e;
    BSTR wide = KxStringFromUtf8(name);
    HRESULT hr = d->lpVtbl->GetIDsOfNames(d, &IID_NULL, &wide, 1, 0, &id);
    uint32_t i;
    SysFreeString(wide);
    if (FAILED(hr)) Fail(gRound, name, hr);
    for (i = 0; i < count; ++i) reversed[i] = args[count - 1 - i];
    params.rgvarg = count ? reversed : NULL;
    params.cArgs = count;
    params.rgdispidNamedArgs = (flags & DISPATCH_PROPERTYPUT) ? &put : NULL;
    params.cNamedArgs = (flags & DISPATCH_PROPERTYPUT) ? 1 : 0;
    memset(&e, 0, sizeof e);
    hr = d->lpVtbl->Invoke(d, id, &IID_NULL, 0, flags, &params, result, &e, NULL);
    for (i = 0; i < count; ++i) VariantClear(&args[i]);
    SysFreeString(e.bstrSource);
    SysFreeString(e.bstrDescription);
    SysFreeString(e.bstrHelpFile);
    if (FAILED(hr)) Fail(gRound, name, hr);
}

static VARIANT Text(const char* s) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.u.bstrVal = KxStringFromUtf8(s);
    return v;
}

static VARIANT Int(int32_t i) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.u.lVal = i;
    return v;
}

static void Round(PFN_DllGetClassObject getClassObject, PFN_DllCanUnloadNow canUnloadNow, const char* connStr) {
    IClassFactory* factory = NULL;
    IDispatch* control = NULL;
    IConnectionPointContainer* container = NULL;
    IConnectionPoint* point = NULL;
    IViewObject2* view = NULL;
    uint32_t cookie = 0, pixels[64 * 48];
    KUBRIX_IMAGE image = {pixels, 64, 48, 64 * 4};
    VARIANT args[5], state;
    HRESULT hr;

    if ((hr = getClassObject(&CLSID_KubrixX, &IID_IClassFactory, (void**)&factory)) != S_OK)
        Fail(gRound, "DllGetClassObject", hr);
    if ((hr = factory->lpVtbl->CreateInstance(factory, NULL, &IID_IDispatch, (void**)&control)) != S_OK)
        Fail(gRound, "CreateInstance", hr);
    factory->lpVtbl->Release(factory);

    if ((hr = control->lpVtbl->QueryInterface(control, &IID_IConnectionPointContainer, (void**)&container)) != S_OK)
        Fail(gRound, "IConnectionPointContainer", hr);
    if ((hr = container->lpVtbl->FindConnectionPoint(container, &DIID_IKubrixXEvents, &point)) != S_OK)
        Fail(gRound, "FindConnectionPoint", hr);
    if ((hr = point->lpVtbl->Advise(point, (IUnknown*)&gSink, &cookie)) != S_OK) Fail(gRound, "Advise", hr);
    point->lpVtbl->Release(point);
    container->lpVtbl->Release(container);

    args[0] = Text(connStr);
    Call(control, "Connect", DISPATCH_METHOD, args, 1, NULL);
    args[0] = Text("select 'Север' as region, 2023 as year, 10.5 as amount union all "
                   "select 'Юг', 2024, 4 union all select 'Север', 2024, null");
    Call(control, "SetSQL", DISPATCH_METHOD, args, 1, NULL);
    args[0] = Text("region;");
    args[1] = Text("year;");
    args[2] = Text("amount;");
    args[3] = Text("0");
    args[4] = Int(0);
    Call(control, "Config", DISPATCH_METHOD, args, 5, NULL);
    VariantInit(&state);
    Call(control, "State", DISPATCH_PROPERTYGET, NULL, 0, &state);
    if (state.vt != VT_BSTR || SysStringLen(state.u.bstrVal) == 0) Fail(gRound, "State (empty)", E_FAIL);
    args[0] = state; /* handed on, and cleared by the call */
    Call(control, "State", DISPATCH_PROPERTYPUT, args, 1, NULL);

    if ((hr = control->lpVtbl->QueryInterface(control, &IID_IViewObject2, (void**)&view)) != S_OK)
        Fail(gRound, "IViewObject2", hr);
    if ((hr = view->lpVtbl->Draw(view, DVASPECT_CONTENT, -1, NULL, NULL, NULL, &image, NULL, NULL, NULL, 0)) != S_OK)
        Fail(gRound, "Draw", hr);
    view->lpVtbl->Release(view);

    control->lpVtbl->Release(control);
    if (gSinkRefs != 0) Fail(gRound, "the sink let go", E_FAIL);
    if ((hr = canUnloadNow()) != S_OK) Fail(gRound, "DllCanUnloadNow", hr);
}

int main(int argc, char** argv) {
    void* library;
    PFN_DllGetClassObject getClassObject;
    PFN_DllCanUnloadNow canUnloadNow;
    const char* connStr = argc > 3 ? argv[3] : "Driver=SQLite3;Database=:memory:";
    int rounds;
    long startKb = 0;

    if (argc < 3 || (rounds = atoi(argv[2])) < 1) {
        fprintf(stderr, "usage: kubrix_soak_host LIBRARY ROUNDS [CONNECTION-STRING]\n");
        return 2;
    }
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    getClassObject = (PFN_DllGetClassObject)dlsym(library, "DllGetClassObject");
    canUnloadNow = (PFN_DllCanUnloadNow)dlsym(library, "DllCanUnloadNow");
    if (!getClassObject || !canUnloadNow) {
        fprintf(stderr, "the library lacks its exports\n");
        return 1;
    }
    for (gRound = 1; gRound <= rounds; ++gRound) {
        Round(getClassObject, canUnloadNow, connStr);
        if (gRound == 1) startKb = ResidentKb();
    }
    if (gPaints < rounds || gDestroys != rounds) {
        fprintf(stderr, "events: %d paints, %d destroys in %d rounds\n", gPaints, gDestroys, rounds);
        return 1;
    }
    printf("{\"rounds\": %d, \"rss_start_kb\": %ld, \"rss_end_kb\": %ld, \"paints\": %d, \"destroys\": %d}\n", rounds,
           startKb, ResidentKb(), gPaints, gDestroys);
    return 0;
}
