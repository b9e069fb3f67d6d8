/*
 * Keeps actions and action lists linked: an action joins its list when built and leaves it when
 * destroyed, and a list that dies first clears each action's back pointer. Every setter returns
 * early on an unchanged value, and otherwise calls Changed, which notifies each client bound to
 * the action. Checking an action that has a non-zero GroupIndex unchecks the other members of that
 * group in the same list.
 */
#include "platform/forms/Action.h"

#include <algorithm>

#include "platform/forms/Form.h"

CAction::CAction(CComponent *owner, CActionList *list) : CComponent(owner), m_list(list)
{
    if (m_list)
        m_list->m_actions.push_back(this);
}

CAction::~CAction()
{
    // Swapping first empties m_clients, so a client that calls RemoveClient from ActionFreed does
    // not change the vector being walked.
    std::vector<IActionClient *> clients;
    clients.swap(m_clients);
    for (IActionClient *c : clients)
        c->ActionFreed();
    if (m_list) {
        auto &a = m_list->m_actions;
        a.erase(std::remove(a.begin(), a.end(), this), a.end());
    }
}

void CAction::RemoveClient(IActionClient *c)
{
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), c), m_clients.end());
}

void CAction::Changed()
{
    // The copy lets a client bind or unbind itself from inside ActionChanged without invalidating
    // this loop.
    std::vector<IActionClient *> clients = m_clients;
    for (IActionClient *c : clients)
        c->ActionChanged();
}

void CAction::SetCaption(const std::string &v)
{
    if (m_caption == v)
        return;
    m_caption = v;
    Changed();
}

void CAction::SetHint(const std::string &v)
{
    if (m_hint == v)
        return;
    m_hint = v;
    Changed();
}

void CAction::SetChecked(bool v)
{
    if (m_checked == v)
        return;
    m_checked = v;
    // The nested SetChecked(false) calls never recurse further, because v is false there; only
    // members that were checked notify their clients.
    if (v && GroupIndex && m_list)
        for (CAction *other : m_list->m_actions)
            if (other != this && other->GroupIndex == GroupIndex)
                other->SetChecked(false);
    Changed();
}

void CAction::SetEnabled(bool v)
{
    if (m_enabled == v)
        return;
    m_enabled = v;
    Changed();
}

void CAction::SetVisible(bool v)
{
    if (m_visible == v)
        return;
    m_visible = v;
    Changed();
}

bool CAction::Update()
{
    if (!OnUpdate)
        return false;
    OnUpdate(this);
    return true;
}

bool CAction::Execute()
{
    // The update handler runs first so it can disable the action, and the enabled test below then
    // sees its verdict.
    Update();
    if (!m_enabled || !OnExecute)
        return false;
    OnExecute(this);
    return true;
}

CActionList::CActionList(CComponent *owner) : CComponent(owner)
{
    if (CForm *form = dynamic_cast<CForm *>(owner))
        form->AddActionList(this);
}

CActionList::~CActionList()
{
    // Actions may outlive the list, so their destructors must not reach back into it.
    for (CAction *a : m_actions)
        a->m_list = nullptr;
    if (CForm *form = dynamic_cast<CForm *>(Owner()))
        form->RemoveActionList(this);
}

void CActionList::UpdateActions()
{
    // The copy keeps the loop valid if an update handler creates or deletes actions.
    std::vector<CAction *> actions = m_actions;
    for (CAction *a : actions)
        a->Update();
}
