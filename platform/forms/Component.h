// The root of the form layer's objects: a name, a tag and an owner that
// deletes what it owns, last created first.
#pragma once
#include <string>
#include <vector>

class CComponent {
public:
    explicit CComponent(CComponent *owner);
    virtual ~CComponent();
    CComponent(const CComponent &) = delete;
    CComponent &operator=(const CComponent &) = delete;

    std::string Name;
    long Tag = 0;

    CComponent *Owner() const { return m_owner; }
    const std::vector<CComponent *> &Components() const { return m_components; }
    // The owned component of that name, or null.
    CComponent *FindComponent(const std::string &name) const;

protected:
    // A component is about to be deleted: forget references to it.
    virtual void Notification(CComponent *component) { (void)component; }

private:
    void Insert(CComponent *c) { m_components.push_back(c); }
    void Remove(CComponent *c);

    CComponent *m_owner = nullptr;
    std::vector<CComponent *> m_components;
};
