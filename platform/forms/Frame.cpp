/*
 * Keeps a map of frame factories by class name, builds frames from it, and stamps each created
 * frame with the name it was made under.
 */
#include "platform/forms/Frame.h"

std::map<std::string, CFrame::TFactory> &CFrame::Classes()
{
    // A function-local static is constructed on first use, so registrations made from other static
    // initialisers find it ready.
    static std::map<std::string, TFactory> classes;
    return classes;
}

void CFrame::RegisterClass(const std::string &className, TFactory factory)
{
    // Registering a name again replaces its earlier factory.
    Classes()[className] = std::move(factory);
}

bool CFrame::IsRegistered(const std::string &className) { return Classes().count(className) != 0; }

CFrame *CFrame::Create(const std::string &className, CComponent *owner, CControl *parent)
{
    auto it = Classes().find(className);
    if (it == Classes().end())
        throw EClassNotFound(className);
    CFrame *frame = it->second(owner, parent);
    // A factory may return null, which is handed back unnamed.
    if (frame)
        frame->m_className = className;
    return frame;
}
