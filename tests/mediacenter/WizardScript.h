// Drives a modal wizard or dialog from the application's idle step: each
// time the message queue runs empty while a form of type T is modal, the
// next step runs on it. A script that runs out while the form is still up
// fails the test and cancels the form instead of hanging.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/forms/Application.h"
#include "platform/forms/Form.h"

template <class T> class TModalScript {
public:
    using Step = std::function<void(T &form)>;
    explicit TModalScript(std::vector<Step> steps) : m_steps(std::move(steps))
    {
        Application().OnIdle = [this](CComponent *) { Run(); };
    }
    ~TModalScript() { Application().OnIdle = nullptr; }
    size_t StepsRun() const { return m_next; }

private:
    static T *ModalForm()
    {
        for (CForm *f : Application().Forms())
            if (auto *t = dynamic_cast<T *>(f))
                if (t->InModal())
                    return t;
        return nullptr;
    }
    void Run()
    {
        T *form = ModalForm();
        if (!form)
            return;
        if (m_next >= m_steps.size()) {
            ADD_FAILURE() << "the script ran out with the form still up";
            form->SetModalResult(mrAbort);
        } else {
            Step step = m_steps[m_next++];
            step(*form);
        }
        // Keep the loop turning so the next idle step comes.
        PostMessageA(form->Handle(), WM_NULL, 0, 0);
    }

    std::vector<Step> m_steps;
    size_t m_next = 0;
};
