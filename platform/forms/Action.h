// A command of a form with its caption, hint, state and tag, an execute
// handler and an update handler. Menu items and buttons bound to an action
// follow its state: hiding the action hides them.
#pragma once
#include <string>
#include <vector>

#include "platform/forms/Component.h"
#include "platform/forms/FormTypes.h"

class CActionList;
class CAction;

// What an action tells the things bound to it.
class IActionClient {
public:
    virtual ~IActionClient() = default;
    virtual void ActionChanged() = 0;
    virtual void ActionFreed() = 0;
};

class CAction : public CComponent {
public:
    // list: the action list it belongs to (also its owner), or null.
    explicit CAction(CComponent *owner, CActionList *list = nullptr);
    ~CAction() override;

    void SetCaption(const std::string &v);
    const std::string &Caption() const { return m_caption; }
    void SetHint(const std::string &v);
    const std::string &Hint() const { return m_hint; }
    void SetChecked(bool v);
    bool Checked() const { return m_checked; }
    void SetEnabled(bool v);
    bool Enabled() const { return m_enabled; }
    void SetVisible(bool v);
    bool Visible() const { return m_visible; }
    // Actions of one non-zero group are checked one at a time.
    int GroupIndex = 0;

    // The handlers get the action as sender (shared handlers read its Tag).
    TNotifyEvent OnExecute;
    TNotifyEvent OnUpdate;
    // Runs the update handler, then (when enabled) the execute handler;
    // answers whether an execute handler ran.
    bool Execute();
    // Runs the update handler; answers whether there is one.
    bool Update();

    void AddClient(IActionClient *c) { m_clients.push_back(c); }
    void RemoveClient(IActionClient *c);

private:
    friend class CActionList;
    void Changed();

    CActionList *m_list = nullptr;
    std::string m_caption;
    std::string m_hint;
    bool m_checked = false;
    bool m_enabled = true;
    bool m_visible = true;
    std::vector<IActionClient *> m_clients;
};

// The actions of a form, updated in their order.
class CActionList : public CComponent {
public:
    explicit CActionList(CComponent *owner);
    ~CActionList() override;
    const std::vector<CAction *> &Actions() const { return m_actions; }
    void UpdateActions();

private:
    friend class CAction;
    std::vector<CAction *> m_actions;
};
