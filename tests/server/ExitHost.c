/* A host in C that ends in one of the ways a real host may end, to show that the process
 * leaves with the status it asked for:
 *
 *   kubrix_exit_host LIBRARY HOW
 *
 * HOW is one of
 *   unload         release the control, DllCanUnloadNow, return 0 from main
 *   release        release the control, return 0 from main (no DllCanUnloadNow)
 *   live-return    keep the control, return 4 from main
 *   live-exit      keep the control, exit(3)
 *   factory-exit   keep only the class factory and a server lock, exit(5)
 *   event-exit     exit(6) from the event sink, while the control paints
 *
 * The control paints itself into an image of the host's first, so the application object and
 * the control's widgets exist when the process ends. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kubrix/kubrix.h"

static void* Export(void* library, const char* name) {
    void* p = dlsym(library, name);
    if (!p) {
        fprintf(stderr, "no export %s\n", name);
        exit(2);
    }
    return p;
}

static void Check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        exit(2);
    }
}

/* An event sink that ends the process at the first paint event. */
static HRESULT SinkQueryInterface(IDispatch* This, const IID* iid, void** object) {
    if (KxIsEqualGUID(iid, &IID_IUnknown) || KxIsEqualGUID(iid, &IID_IDispatch)) {
        *object = This;
        return S_OK;
    }
    *object = NULL;
    return E_NOINTERFACE;
}
static uint32_t SinkAddRef(IDispatch* This) { (void)This; return 2; }
static uint32_t SinkRelease(IDispatch* This) { (void)This; return 1; }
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
    if (id == KX_DISPID_OnPaint) exit(6);
    return S_OK;
}
static const IDispatchVtbl kSinkVtbl = {SinkQueryInterface, SinkAddRef,        SinkRelease, SinkGetTypeInfoCount,
                                        SinkGetTypeInfo,    SinkGetIDsOfNames, SinkInvoke};
static IDispatch gSink = {&kSinkVtbl};

static void AdviseExitingSink(IDispatch* control) {
    IConnectionPointContainer* container = NULL;
    IConnectionPoint* point = NULL;
    uint32_t cookie = 0;
    Check(control->lpVtbl->QueryInterface(control, &IID_IConnectionPointContainer, (void**)&container) == S_OK,
          "IConnectionPointContainer");
    Check(container->lpVtbl->FindConnectionPoint(container, &DIID_IKubrixXEvents, &point) == S_OK,
          "FindConnectionPoint");
    Check(point->lpVtbl->Advise(point, (IUnknown*)&gSink, &cookie) == S_OK, "Advise");
    point->lpVtbl->Release(point);
    container->lpVtbl->Release(container);
}

/* Paints the control into an image of ours, so that its widgets are laid out and shown. */
static void Draw(IDispatch* control) {
    IViewObject2* view = NULL;
    uint32_t pixels[32 * 24];
    KUBRIX_IMAGE image = {pixels, 32, 24, 32 * 4};
    Check(control->lpVtbl->QueryInterface(control, &IID_IViewObject2, (void**)&view) == S_OK, "IViewObject2");
    Check(view->lpVtbl->Draw(view, DVASPECT_CONTENT, -1, NULL, NULL, NULL, &image, NULL, NULL, NULL, 0) == S_OK,
          "Draw");
    view->lpVtbl->Release(view);
}

int main(int argc, char** argv) {
    void* library;
    PFN_DllGetClassObject getClassObject;
    PFN_DllCanUnloadNow canUnloadNow;
    IClassFactory* factory = NULL;
    IDispatch* control = NULL;
    const char* how;

    if (argc != 3) {
        fprintf(stderr, "usage: kubrix_exit_host LIBRARY HOW\n");
        return 2;
    }
    how = argv[2];
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    Check(library != NULL, "dlopen");
    getClassObject = (PFN_DllGetClassObject)Export(library, "DllGetClassObject");
    canUnloadNow = (PFN_DllCanUnloadNow)Export(library, "DllCanUnloadNow");
    Check(getClassObject(&CLSID_KubrixX, &IID_IClassFactory, (void**)&factory) == S_OK, "class factory");
    Check(factory->lpVtbl->CreateInstance(factory, NULL, &IID_IDispatch, (void**)&control) == S_OK, "CreateInstance");
    Draw(control);

    if (strcmp(how, "event-exit") == 0) {
        AdviseExitingSink(control);
        Draw(control);
        fprintf(stderr, "no paint event arrived\n");
        return 2;
    }
    if (strcmp(how, "factory-exit") == 0) {
        control->lpVtbl->Release(control);
        factory->lpVtbl->LockServer(factory, 1);
        exit(5);
    }
    factory->lpVtbl->Release(factory);
    if (strcmp(how, "live-return") == 0) return 4;
    if (strcmp(how, "live-exit") == 0) exit(3);
    control->lpVtbl->Release(control);
    if (strcmp(how, "unload") == 0) {
        Check(canUnloadNow() == S_OK, "DllCanUnloadNow");
        return 0;
    }
    if (strcmp(how, "release") == 0) return 0;
    fprintf(stderr, "unknown way to end: %s\n", how);
    return 2;
}
