/*
 * Keeps at most one frame in the panel. SetClassName and Loaded both lead to LoadFrame, which
 * frees the old frame before it creates, aligns and shows the new one. Notification and FreeFrame
 * set m_frame to null when a frame goes away. While Locked or m_destroying is set, a non-empty
 * name is only stored, and Loaded applies it later.
 */
#include "mediacenter/FramePanel.h"

TFramePanel::TFramePanel(CComponent *owner, CControl *parent) : CPanel(owner, parent) {}

TFramePanel::~TFramePanel()
{
    // Set first, so a non-empty SetClassName reached during teardown only stores the name and does
    // not build a new frame.
    m_destroying = true;
    FreeFrame();
}

void TFramePanel::Notification(CComponent *component)
{
    if (component == m_frame)
        m_frame = nullptr;
    CPanel::Notification(component);
}

void TFramePanel::FreeFrame()
{
    CFrame *frame = m_frame;
    // Cleared before the delete. A Notification for this frame during its destruction then finds
    // nothing to clear, and a throwing destructor leaves no dangling pointer behind.
    m_frame = nullptr;
    if (!frame)
        return;
    frame->Hide();
    try {
        delete frame;
    } catch (...) {
        // A page that fails while it is freed must not keep the next one out.
    }
}

void TFramePanel::SetClassName(const std::string &name)
{
    m_className = name;
    if (name.empty()) {
        FreeFrame();
        return;
    }
    if (Locked || m_destroying)
        return;
    LoadFrame();
}

void TFramePanel::Loaded()
{
    Locked = false;
    if (!m_className.empty() && !m_frame)
        LoadFrame();
}

void TFramePanel::LoadFrame()
{
    if (!CFrame::IsRegistered(m_className)) {
        FreeFrame();
        throw EClassNotFound(m_className);
    }
    FreeFrame();
    // Create may answer null. The panel then stays empty and OnLoadFrame does not fire.
    m_frame = CFrame::Create(m_className, this, this);
    if (!m_frame)
        return;
    m_frame->SetAlign(AlignFrame);
    Realign();
    m_frame->Show();
    if (OnLoadFrame)
        OnLoadFrame(this);
}
