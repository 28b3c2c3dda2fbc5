/*
 * Serves a fixed in-memory COM type library of seven type infos, built from static member and enum
 * tables instead of a loaded file. Index 0 is the dual dispatch interface, 1 the events interface,
 * 2 the coclass, and 3 onward the enums. TTypeLib creates and owns one TTypeInfo per index, and
 * each holds its index and a reference back to the library, so a type reference (HREFTYPE) is
 * simply a library index resolved through GetTypeInfo. Every TYPEATTR, FUNCDESC, VARDESC and
 * TLIBATTR handed out is one calloc'd block, which is why the matching Release methods only call
 * std::free. Reference counts are nominal because KubrixTypeLibrary's single instance is never
 * destroyed.
 */
#include "control/TypeLibrary.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "control/KubrixProj_TLB.h"
#include "control/KubrixXMembers.h"

namespace kubrix {
namespace {

// Positions of the type infos in the library.
enum : std::uint32_t { kIKubrixX = 0, kEvents = 1, kCoclass = 2, kFirstEnum = 3 };
// Three fixed entries plus four enum entries at kFirstEnum through 6. Enum() indexes KubrixEnums()
// by index_ - kFirstEnum, so that table needs at least kTypeCount - kFirstEnum entries.
constexpr std::uint32_t kTypeCount = 7;

//! A zeroed block of size bytes, freed with std::free.
template <typename T>
T* NewBlock(std::size_t size) {
    // calloc zeroes every field the callers leave unset, such as cImplTypes, cVars, guids and
    // parameter flags. Failure throws instead of returning null because every caller writes into
    // the block at once.
    void* p = std::calloc(1, size);
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
}

//! A wide string copy for an out parameter that may be null.
void Out(BSTR* target, const char16_t* text) {
    // A null text gives a null BSTR, which COM treats as an empty string. A null target means the
    // caller doesn't want that output, so nothing is allocated.
    if (target) *target = text ? SysAllocString(text) : nullptr;
}

// For VT_USERDEFINED the enum's position in the enum table becomes its library index. For example,
// enumIndex 1 gives hreftype 4, which GetRefTypeInfo resolves through the library's GetTypeInfo.
// Other types leave hreftype at the zero calloc gave it.
void Describe(TYPEDESC& t, VarType vt, int enumIndex) {
    t.vt = vt;
    if (vt == VT_USERDEFINED) t.hreftype = kFirstEnum + static_cast<HREFTYPE>(enumIndex);
}

// index_ selects the description: Members() is non-null only for the two dispatch interfaces,
// kCoclass is the coclass, and every later index is an enum. lib_ must outlive the object, which
// holds because the library owns every TTypeInfo.
class TTypeInfo final : public ITypeInfo {
public:
    TTypeInfo(std::uint32_t index, ITypeLib& lib) : index_(index), lib_(lib) {}

    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (IsNullId(&iid)) return E_INVALIDARG;
        if (iid == IID_IUnknown || iid == IID_ITypeInfo) {
            *object = static_cast<ITypeInfo*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Part of the library's static data: the count only keeps the convention.
    std::uint32_t AddRef() override { return 2; }
    std::uint32_t Release() override { return 1; }

    // The defaults set first (no constructor or destructor id, pointer size and alignment) stay
    // for the interfaces and the coclass. The enum branch overrides them with 4, the size of its
    // VT_I4 values, and leaves its guid zero.
    HRESULT GetTypeAttr(TYPEATTR** attr) override {
        if (!attr) return E_POINTER;
        auto* a = NewBlock<TYPEATTR>(sizeof(TYPEATTR));
        a->memidConstructor = a->memidDestructor = MEMBERID_NIL;
        a->cbAlignment = alignof(void*);
        a->wMajorVerNum = 1;
        a->wMinorVerNum = 0;
        a->cbSizeInstance = sizeof(void*);
        if (const auto* members = Members()) {
            // This branch runs only for the two interface indexes, so the ternary picks between
            // just those two guids.
            a->guid = index_ == kIKubrixX ? IID_IKubrixX : DIID_IKubrixXEvents;
            a->typekind = TKIND_DISPATCH;
            a->cFuncs = static_cast<std::uint16_t>(members->size());
            // Seven slots cover IUnknown's three and IDispatch's four methods, the same base that
            // GetFuncDesc adds member positions to.
            a->cbSizeVft = 7 * sizeof(void*);
            a->wTypeFlags = index_ == kIKubrixX
                                ? TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE
                                : TYPEFLAG_FDISPATCHABLE;
        } else if (index_ == kCoclass) {
            a->guid = CLASS_KubrixX;
            a->typekind = TKIND_COCLASS;
            // The two implemented types are the dual interface and the event source, as
            // GetRefTypeOfImplType and GetImplTypeFlags report.
            a->cImplTypes = 2;
            a->wTypeFlags = TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL;
        } else {
            a->typekind = TKIND_ENUM;
            a->cVars = static_cast<std::uint16_t>(Enum().Values.size());
            a->cbSizeInstance = 4;
            a->cbAlignment = 4;
        }
        *attr = a;
        return S_OK;
    }
    HRESULT GetTypeComp(void** comp) override {
        if (comp) *comp = nullptr;
        return E_NOTIMPL;
    }
    // Member descriptions come from the static tables by position, so index is a position in the
    // table, not a dispatch id.
    HRESULT GetFuncDesc(std::uint32_t index, FUNCDESC** desc) override {
        if (!desc) return E_POINTER;
        *desc = nullptr;
        const auto* members = Members();
        if (!members || index >= members->size()) return TYPE_E_ELEMENTNOTFOUND;
        const TMemberInfo& m = (*members)[index];
        // One block: the description, then its parameters.
        auto* f = NewBlock<FUNCDESC>(sizeof(FUNCDESC) + m.Params.size() * sizeof(ELEMDESC));
        // The parameter array starts right after the FUNCDESC in the same block, so the single
        // std::free in ReleaseFuncDesc releases both.
        auto* params = reinterpret_cast<ELEMDESC*>(reinterpret_cast<unsigned char*>(f) + sizeof(FUNCDESC));
        f->memid = m.Id;
        f->lprgelemdescParam = m.Params.empty() ? nullptr : params;
        f->funckind = FUNC_DISPATCH;
        // The member kind's numeric value is passed through unchanged as the INVOKEKIND.
        f->invkind = static_cast<std::int32_t>(m.Kind);
        f->callconv = CC_STDCALL;
        f->cParams = static_cast<std::int16_t>(m.Params.size());
        // The native slot of a dual member follows IUnknown's three and IDispatch's four.
        f->oVft = index_ == kIKubrixX ? static_cast<std::int16_t>((7 + index) * sizeof(void*)) : 0;
        Describe(f->elemdescFunc.tdesc, m.Result, m.ResultEnum);
        for (std::size_t p = 0; p < m.Params.size(); ++p) {
            const TParamInfo& param = m.Params[p];
            Describe(params[p].tdesc, param.Type, param.Enum);
            // By-reference parameters are marked in and out, and all others in only.
            params[p].paramdesc.wParamFlags =
                (param.Type & VT_BYREF) ? PARAMFLAG_FIN | PARAMFLAG_FOUT : PARAMFLAG_FIN;
        }
        *desc = f;
        return S_OK;
    }
    // Only enums have variables. Each constant's memid is 0x40000000 plus its position, the same
    // offset that GetNames and GetDocumentation subtract. The VARIANT holding the value shares the
    // VARDESC's block, so ReleaseVarDesc frees both.
    HRESULT GetVarDesc(std::uint32_t index, VARDESC** desc) override {
        if (!desc) return E_POINTER;
        *desc = nullptr;
        // The index_ test must come first: it short-circuits before Enum(), which would index
        // outside the enum table for the interfaces and the coclass.
        if (index_ < kFirstEnum || index >= Enum().Values.size()) return TYPE_E_ELEMENTNOTFOUND;
        auto* v = NewBlock<VARDESC>(sizeof(VARDESC) + sizeof(VARIANT));
        auto* value = reinterpret_cast<VARIANT*>(reinterpret_cast<unsigned char*>(v) + sizeof(VARDESC));
        value->vt = VT_I4;
        value->lVal = Enum().Values[index].second;
        v->memid = static_cast<MEMBERID>(0x40000000 + index);
        v->lpvarValue = value;
        v->elemdescVar.tdesc.vt = VT_I4;
        v->varkind = VAR_CONST;
        *desc = v;
        return S_OK;
    }
    HRESULT GetNames(MEMBERID id, BSTR* names, std::uint32_t maxNames, std::uint32_t* count) override {
        if (!names || !count) return E_POINTER;
        *count = 0;
        if (const auto* members = Members()) {
            // A setter's names are those of the getter and its value, so the first match is enough.
            for (const auto& m : *members)
                if (m.Id == id) {
                    // The member name comes first, then as many parameter names as fit. maxNames 0
                    // still returns S_OK with a count of 0.
                    if (maxNames > 0) names[(*count)++] = SysAllocString(m.Name);
                    for (const auto& p : m.Params)
                        if (*count < maxNames) names[(*count)++] = SysAllocString(p.Name);
                    return S_OK;
                }
        } else if (index_ >= kFirstEnum) {
            // An id below the offset wraps to a huge unsigned value and fails the size check, so
            // it needs no separate test.
            const std::uint32_t i = static_cast<std::uint32_t>(id - 0x40000000);
            if (i < Enum().Values.size() && maxNames > 0) {
                names[(*count)++] = SysAllocString(Enum().Values[i].first);
                return S_OK;
            }
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    // The returned hreftypes are library indexes, which GetRefTypeInfo passes straight to the
    // library.
    HRESULT GetRefTypeOfImplType(std::uint32_t index, HREFTYPE* ref) override {
        if (!ref) return E_POINTER;
        if (index_ != kCoclass || index > 1) return TYPE_E_ELEMENTNOTFOUND;
        *ref = index == 0 ? kIKubrixX : kEvents;
        return S_OK;
    }
    HRESULT GetImplTypeFlags(std::uint32_t index, std::int32_t* flags) override {
        if (!flags) return E_POINTER;
        // Slot 0 is the default interface and slot 1 the default event source. Any other index, or
        // any type info that isn't the coclass, fails.
        if (index_ != kCoclass || index > 1) return TYPE_E_ELEMENTNOTFOUND;
        *flags = index == 0 ? IMPLTYPEFLAG_FDEFAULT : IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE;
        return S_OK;
    }
    // The coclass and the enums have no dispatchable members, so every name is unknown for them.
    HRESULT GetIDsOfNames(char16_t** names, std::uint32_t count, MEMBERID* ids) override {
        const auto* members = Members();
        if (!members) return DISP_E_UNKNOWNNAME;
        return IdsOfNames(*members, names, count, ids);
    }
    HRESULT Invoke(void* instance, MEMBERID id, std::uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, std::uint32_t* argError) override {
        // Only the dual interface is forwarded. The instance must really be an IDispatch because
        // it is cast without a query.
        if (!instance) return E_INVALIDARG;
        if (index_ != kIKubrixX) return E_NOTIMPL;
        // The instance is the described interface, which dispatches by itself.
        return static_cast<IDispatch*>(instance)->Invoke(id, IID_NULL, 0, flags, params, result, exception, argError);
    }
    // MEMBERID_NIL describes the type itself. The first three types use fixed names and docs,
    // while an enum reports its own name and no doc string.
    HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, std::uint32_t* helpContext,
                             BSTR* helpFile) override {
        if (helpContext) *helpContext = 0;
        Out(helpFile, nullptr);
        if (id == MEMBERID_NIL) {
            static const char16_t* const names[] = {u"IKubrixX", u"IKubrixXEvents", u"KubrixX"};
            static const char16_t* const docs[] = {u"Dispatch interface for KubrixX Control",
                                                   u"Events interface for KubrixX Control", u"KubrixX Control"};
            Out(name, index_ < kFirstEnum ? names[index_] : Enum().Name);
            Out(doc, index_ < kFirstEnum ? docs[index_] : nullptr);
            return S_OK;
        }
        if (const auto* members = Members()) {
            for (const auto& m : *members)
                if (m.Id == id) {
                    Out(name, m.Name);
                    Out(doc, nullptr);
                    // Help is a narrow string widened byte by byte into UTF-16 units. An empty
                    // help text leaves the null doc that Out set just above.
                    if (doc && *m.Help) *doc = AllocWide(std::u16string(m.Help, m.Help + std::strlen(m.Help)));
                    return S_OK;
                }
        } else if (index_ >= kFirstEnum) {
            const std::uint32_t i = static_cast<std::uint32_t>(id - 0x40000000);
            if (i < Enum().Values.size()) {
                Out(name, Enum().Values[i].first);
                Out(doc, nullptr);
                return S_OK;
            }
        }
        // An unmatched id leaves both outputs null, so the caller never frees an uninitialised
        // BSTR.
        Out(name, nullptr);
        Out(doc, nullptr);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetDllEntry(MEMBERID, std::int32_t, BSTR* dll, BSTR* name, std::uint16_t* ordinal) override {
        Out(dll, nullptr);
        Out(name, nullptr);
        if (ordinal) *ordinal = 0;
        return TYPE_E_ELEMENTNOTFOUND;  // no module entries: everything is dispatched
    }
    // Hreftypes are library indexes, so resolution is delegated unchanged.
    HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override {
        return lib_.GetTypeInfo(ref, info);
    }
    HRESULT AddressOfMember(MEMBERID, std::int32_t, void** address) override {
        if (address) *address = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CreateInstance(IUnknown*, const IID&, void** object) override {
        // Objects come from the class factory, which the host reaches through the registry.
        if (object) *object = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetMops(MEMBERID, BSTR* mops) override {
        Out(mops, nullptr);
        return S_OK;
    }
    // No reference is added because the library's AddRef does nothing.
    HRESULT GetContainingTypeLib(ITypeLib** lib, std::uint32_t* index) override {
        if (lib) *lib = &lib_;
        if (index) *index = index_;
        return S_OK;
    }
    void ReleaseTypeAttr(TYPEATTR* attr) override { std::free(attr); }
    void ReleaseFuncDesc(FUNCDESC* desc) override { std::free(desc); }
    void ReleaseVarDesc(VARDESC* desc) override { std::free(desc); }

private:
    // A null result marks the coclass or an enum, and the other methods branch on it.
    const std::vector<TMemberInfo>* Members() const {
        if (index_ == kIKubrixX) return &KubrixXMembers();
        if (index_ == kEvents) return &KubrixXEventMembers();
        return nullptr;
    }
    // This is valid only for index_ >= kFirstEnum, and every caller checks that first.
    const TEnumInfo& Enum() const { return KubrixEnums()[index_ - kFirstEnum]; }

    std::uint32_t index_;
    ITypeLib& lib_;
};

// Owns every type info and answers index, guid and name lookups over the same seven entries that
// TTypeInfo describes.
class TTypeLib final : public ITypeLib {
public:
    TTypeLib() {
        // All type infos are built before any raw pointer is published. infos_ mirrors owned_, so
        // lookups can return ITypeInfo pointers while ownership stays with the unique_ptrs.
        for (std::uint32_t i = 0; i < kTypeCount; ++i) owned_[i] = std::make_unique<TTypeInfo>(i, *this);
        for (std::uint32_t i = 0; i < kTypeCount; ++i) infos_[i] = owned_[i].get();
    }

    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (IsNullId(&iid)) return E_INVALIDARG;
        if (iid == IID_IUnknown || iid == IID_ITypeLib) {
            *object = static_cast<ITypeLib*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return 2; }
    std::uint32_t Release() override { return 1; }

    std::uint32_t GetTypeInfoCount() override { return kTypeCount; }
    HRESULT GetTypeInfo(std::uint32_t index, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = index < kTypeCount ? infos_[index] : nullptr;
        return *info ? S_OK : TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetTypeInfoType(std::uint32_t index, std::int32_t* kind) override {
        if (!kind) return E_POINTER;
        if (index >= kTypeCount) return TYPE_E_ELEMENTNOTFOUND;
        *kind = index <= kEvents ? TKIND_DISPATCH : index == kCoclass ? TKIND_COCLASS : TKIND_ENUM;
        return S_OK;
    }
    HRESULT GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        // The enums carry no guid, so only the three named guids can be found.
        if (IsNullId(&guid)) return E_INVALIDARG;
        *info = guid == IID_IKubrixX ? infos_[kIKubrixX]
              : guid == DIID_IKubrixXEvents ? infos_[kEvents]
              : guid == CLASS_KubrixX ? infos_[kCoclass] : nullptr;
        return *info ? S_OK : TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetLibAttr(TLIBATTR** attr) override {
        if (!attr) return E_POINTER;
        auto* a = NewBlock<TLIBATTR>(sizeof(TLIBATTR));
        a->guid = LIBID_KubrixProj;
        a->syskind = sizeof(void*) == 8 ? 3 : 1;  // 64-bit or 32-bit
        a->wMajorVerNum = 1;
        a->wLibFlags = LIBFLAG_FCONTROL;
        *attr = a;
        return S_OK;
    }
    HRESULT GetTypeComp(void** comp) override {
        if (comp) *comp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetDocumentation(std::int32_t index, BSTR* name, BSTR* doc, std::uint32_t* helpContext,
                             BSTR* helpFile) override {
        // Index -1 asks for the library's own documentation.
        if (index == -1) {
            Out(name, u"KubrixProj");
            Out(doc, u"KubrixProj Library");
            Out(helpFile, nullptr);
            if (helpContext) *helpContext = 0;
            return S_OK;
        }
        if (index < 0 || std::uint32_t(index) >= kTypeCount) return TYPE_E_ELEMENTNOTFOUND;
        // MEMBERID_NIL makes the type info describe itself rather than a member.
        return infos_[index]->GetDocumentation(MEMBERID_NIL, name, doc, helpContext, helpFile);
    }
    HRESULT IsName(char16_t* name, std::uint32_t, std::int32_t* found) override {
        if (!name || !found) return E_POINTER;
        // Asks FindName for at most one match. The hash argument is ignored.
        std::uint16_t n = 1;
        ITypeInfo* info = nullptr;
        MEMBERID id = 0;
        *found = Succeeded(FindName(name, 0, &info, &id, &n)) && n > 0;
        return S_OK;
    }
    // *found is both the capacity on entry and the number stored on return, and matches beyond the
    // capacity are dropped. Type names match with MEMBERID_NIL. Dual members skip Put and PutRef,
    // so a property shared by a getter and a setter is reported once.
    HRESULT FindName(char16_t* name, std::uint32_t, ITypeInfo** infos, MEMBERID* ids, std::uint16_t* found) override {
        if (!name || !infos || !ids || !found) return E_POINTER;
        const std::uint16_t max = *found;
        std::uint16_t n = 0;
        const auto add = [&](std::uint32_t index, MEMBERID id) {
            if (n < max) {
                infos[n] = infos_[index];
                ids[n++] = id;
            }
        };
        static const char16_t* const typeNames[] = {u"IKubrixX", u"IKubrixXEvents", u"KubrixX"};
        for (std::uint32_t i = 0; i < kTypeCount; ++i) {
            if (SameName(name, i < kFirstEnum ? typeNames[i] : KubrixEnums()[i - kFirstEnum].Name)) add(i, MEMBERID_NIL);
        }
        for (const auto& m : KubrixXMembers())
            if (SameName(name, m.Name) && m.Kind != TMemberKind::Put && m.Kind != TMemberKind::PutRef) add(kIKubrixX, m.Id);
        for (const auto& m : KubrixXEventMembers())
            if (SameName(name, m.Name)) add(kEvents, m.Id);
        *found = n;
        return S_OK;
    }
    void ReleaseTLibAttr(TLIBATTR* attr) override { std::free(attr); }

private:
    std::unique_ptr<TTypeInfo> owned_[kTypeCount];
    TTypeInfo* infos_[kTypeCount];
};

}  // namespace

// The local static is constructed on the first call, and C++ makes that initialisation
// thread-safe.
ITypeLib& KubrixTypeLibrary() {
    // Never destroyed: a host may still hold a type info while the process ends.
    static TTypeLib* lib = new TTypeLib();
    return *lib;
}

}  // namespace kubrix
