/*
 * Keeps the ownership tree: a component joins its owner's list when built. When destroyed, it
 * first deletes the components it owns, newest first, then calls its owner's Notification and
 * leaves the owner's list.
 */
#include "platform/forms/Component.h"

#include <algorithm>

CComponent::CComponent(CComponent *owner) : m_owner(owner)
{
    if (m_owner)
        m_owner->Insert(this);
}

CComponent::~CComponent()
{
    while (!m_components.empty()) {
        CComponent *last = m_components.back();
        m_components.pop_back();
        // Clearing the child's owner stops its destructor from calling Notification and Remove on
        // this owner while the owner is being torn down.
        last->m_owner = nullptr;
        delete last;
    }
    if (m_owner) {
        m_owner->Notification(this);
        m_owner->Remove(this);
    }
}

CComponent *CComponent::FindComponent(const std::string &name) const
{
    for (CComponent *c : m_components)
        if (c->Name == name)
            return c;
    return nullptr;
}

void CComponent::Remove(CComponent *c)
{
    m_components.erase(std::remove(m_components.begin(), m_components.end(), c), m_components.end());
}
