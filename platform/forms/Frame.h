// A frame: a reusable group of controls made by class name at run time
// (wizard pages are frames). Frame classes register a factory under their
// name; creating an unknown name raises the class-lookup error.
#pragma once
#include <functional>
#include <map>
#include <string>

#include "platform/forms/Panel.h"

class CFrame : public CPanel {
public:
    CFrame(CComponent *owner, CControl *parent) : CPanel(owner, parent) {}
    // The name the frame was registered and created under.
    const std::string &ClassName() const { return m_className; }

    using TFactory = std::function<CFrame *(CComponent *owner, CControl *parent)>;
    static void RegisterClass(const std::string &className, TFactory factory);
    static bool IsRegistered(const std::string &className);
    // Throws EClassNotFound for a name no frame class registered.
    static CFrame *Create(const std::string &className, CComponent *owner, CControl *parent);

private:
    static std::map<std::string, TFactory> &Classes();
    std::string m_className;
};

class EClassNotFound : public std::runtime_error {
public:
    explicit EClassNotFound(const std::string &name) : std::runtime_error("Class " + name + " not found") {}
};
