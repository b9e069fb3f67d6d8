// One page of a page control: a container with a caption, a tag, a tab that
// may be hidden, and show and hide events fired when pages switch.
#pragma once
#include "platform/forms/Control.h"

class CPageControl;

class CTabSheet : public CControl {
public:
    CTabSheet(CComponent *owner, CPageControl *pages);
    ~CTabSheet() override;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    void SetCaption(const std::string &text) override;
    const std::string &TabCaption() const { return m_caption; }
    void SetTabVisible(bool visible);
    bool TabVisible() const { return m_tabVisible; }
    CPageControl *PageControl() const { return m_pages; }

protected:
    void GetCreateParams(TCreateParams &params) override;

private:
    friend class CPageControl;
    CPageControl *m_pages = nullptr;
    std::string m_caption;
    bool m_tabVisible = true;
};
