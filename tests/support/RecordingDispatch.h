// A recording fake of an automation object: every Invoke is kept (dispatch
// id, kind, arguments in declaration order); a property put stores the value
// that later gets and calls of that id answer; answers may be preset.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <map>
#include <vector>

class CRecordingDispatch : public IDispatch {
public:
    struct Call {
        DISPID id;
        WORD flags;
        std::vector<VARIANT> args;
    };
    // Each Call owns the VARIANT copies in its args, so they are freed only by Reset or the
    // destructor.
    std::vector<Call> calls;
    std::map<DISPID, VARIANT> answers;

    ~CRecordingDispatch()
    {
        for (Call &c : calls)
            for (VARIANT &v : c.args)
                VariantClear(&v);
        for (auto &a : answers)
            VariantClear(&a.second);
    }
    // Takes ownership of v and first frees any answer already held for id; operator[] makes a new
    // entry VT_EMPTY, so clearing it is harmless.
    void SetAnswer(DISPID id, VARIANT v)
    {
        VariantClear(&answers[id]);
        answers[id] = v;
    }
    void Reset()
    {
        for (Call &c : calls)
            for (VARIANT &v : c.args)
                VariantClear(&v);
        calls.clear();
    }
    // Starts at 1 and Release never deletes, so the test that owns the object decides its
    // lifetime, not the count.
    LONG refs = 1;

    STDMETHODIMP QueryInterface(REFIID iid, void **ppv) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
            *ppv = static_cast<IDispatch *>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs)); }
    STDMETHODIMP GetTypeInfoCount(UINT *n) override
    {
        *n = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS *params, VARIANT *result, EXCEPINFO *,
                        UINT *) override
    {
        Call c{id, flags, {}};
        // DISPPARAMS holds arguments last-first, so with cArgs 3 the loop reads rgvarg[2], [1],
        // [0] to store them in declaration order.
        for (UINT i = 0; i < params->cArgs; ++i) {
            VARIANT v;
            VariantInit(&v);
            VariantCopy(&v, &params->rgvarg[params->cArgs - 1 - i]);
            c.args.push_back(v);
        }
        // For a put, rgvarg[0] is the value being assigned; storing it makes later gets and calls
        // of the same id answer that value.
        if (flags & DISPATCH_PROPERTYPUT) {
            VARIANT stored;
            VariantInit(&stored);
            VariantCopy(&stored, &params->rgvarg[0]);
            SetAnswer(id, stored);
        } else if (result) {
            // With no preset or stored answer, the caller gets VT_EMPTY.
            VariantInit(result);
            auto it = answers.find(id);
            if (it != answers.end())
                VariantCopy(result, &it->second);
        }
        calls.push_back(c);
        return S_OK;
    }
};
