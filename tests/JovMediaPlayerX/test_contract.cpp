// The control's member table against its type library: the programs call by
// dispatch id through wrappers made from the library, so both must agree on
// every id, kind, answer type and parameter type.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"

namespace {

std::wstring ControlPath()
{
    std::string path = std::string("Z:") + JOV_CONTROL_PATH;
    std::wstring wide(path.begin(), path.end());
    for (wchar_t &c : wide)
        if (c == L'/')
            c = L'\\';
    return wide;
}

// A type as the member table writes it: pointers become by-reference types.
VARTYPE TableType(const TYPEDESC &t)
{
    if (t.vt == VT_VOID)
        return VT_EMPTY;
    if (t.vt != VT_PTR)
        return t.vt;
    const TYPEDESC &inner = *t.lptdesc;
    if (inner.vt == VT_PTR)
        return static_cast<VARTYPE>(VT_BYREF | inner.lptdesc->vt);
    return static_cast<VARTYPE>(inner.vt == VT_UNKNOWN ? VT_BYREF | VT_UNKNOWN : VT_BYREF | inner.vt);
}

TEST(Contract, MemberTableAndTypeLibraryAgree)
{
    ITypeLib *lib = nullptr;
    ASSERT_EQ(S_OK, LoadTypeLibEx(ControlPath().c_str(), REGKIND_NONE, &lib));
    ITypeInfo *info = nullptr;
    ASSERT_EQ(S_OK, lib->GetTypeInfoOfGuid(DIID_DJovMediaPlayerX, &info));
    TYPEATTR *attr = nullptr;
    ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));

    const AxControlInfo &control = CJovMediaPlayerXCtrl::ControlInfo();
    std::map<DISPID, const AxDispEntry *> table;
    for (size_t i = 0; i < control.memberCount; ++i) {
        EXPECT_EQ(0u, table.count(control.members[i].id)) << "id twice: " << control.members[i].id;
        table[control.members[i].id] = &control.members[i];
    }

    size_t declared = 0;
    for (UINT i = 0; i < attr->cVars; ++i) {
        VARDESC *vd = nullptr;
        ASSERT_EQ(S_OK, info->GetVarDesc(i, &vd));
        const DISPID id = vd->memid;
        ++declared;
        ASSERT_EQ(1u, table.count(id)) << "property " << id << " has no member";
        const AxDispEntry &e = *table[id];
        EXPECT_EQ(AX_PROPERTY, e.kind) << id;
        EXPECT_EQ(vd->elemdescVar.tdesc.vt, e.type) << id;
        EXPECT_EQ((vd->wVarFlags & VARFLAG_FREADONLY) != 0, e.put == nullptr) << id;
        info->ReleaseVarDesc(vd);
    }
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC *fd = nullptr;
        ASSERT_EQ(S_OK, info->GetFuncDesc(i, &fd));
        const DISPID id = fd->memid;
        if (id < 0 && id != DISPID_ABOUTBOX) {  // IDispatch's own methods
            info->ReleaseFuncDesc(fd);
            continue;
        }
        ++declared;
        ASSERT_EQ(1u, table.count(id)) << "method " << id << " has no member";
        const AxDispEntry &e = *table[id];
        EXPECT_EQ(AX_METHOD, e.kind) << id;
        EXPECT_EQ(TableType(fd->elemdescFunc.tdesc), e.type) << id;
        ASSERT_EQ(fd->cParams, e.paramCount) << id;
        for (int p = 0; p < fd->cParams; ++p)
            EXPECT_EQ(TableType(fd->lprgelemdescParam[p].tdesc), e.params[p]) << id << " parameter " << p;
        info->ReleaseFuncDesc(fd);
    }
    EXPECT_EQ(control.memberCount, declared) << "members the library does not declare";
    info->ReleaseTypeAttr(attr);
    info->Release();
    lib->Release();
}

}  // namespace
