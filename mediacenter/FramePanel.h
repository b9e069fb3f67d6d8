// A panel that hosts one frame of a registered frame class, chosen by its
// class name: setting the name frees the hosted frame and creates one of the
// new class (an empty name leaves the panel empty). The wizards show their
// pages in one.
#pragma once
#include <string>

#include "platform/forms/Frame.h"
#include "platform/forms/Panel.h"

class TFramePanel : public CPanel {
public:
    TFramePanel(CComponent *owner, CControl *parent);
    ~TFramePanel() override;

    // Frees the hosted frame and loads one of the class (none for ""). An
    // unknown name throws EClassNotFound and leaves the panel empty.
    void SetClassName(const std::string &name);
    const std::string &ClassName() const { return m_className; }
    TAlign AlignFrame = TAlign::Client;
    // A frame was created and shown.
    TNotifyEvent OnLoadFrame;
    CFrame *Frame() const { return m_frame; }
    // Applies a stored name whose frame was not made yet.
    void Loaded();
    // Set while the panel is being built or torn down: names are only stored.
    bool Locked = true;

protected:
    void Notification(CComponent *component) override;

private:
    void FreeFrame();
    void LoadFrame();

    std::string m_className;
    CFrame *m_frame = nullptr;
    bool m_destroying = false;
};
