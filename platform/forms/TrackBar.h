// A track bar (slider). Its position changes, by the user or in code, fire
// OnChange; so does the clamp when a new minimum or maximum moves it. The
// handler may set the position again.
#pragma once
#include "platform/forms/Control.h"

class CTrackBar : public CControl {
public:
    CTrackBar(CComponent *owner, CControl *parent, bool vertical = false);
    TNotifyEvent OnChange;

    void SetPosition(int position);
    int Position() const { return m_position; }
    void SetMin(int v);
    void SetMax(int v);
    void SetRange(int min, int max);
    int Min() const { return m_min; }
    int Max() const { return m_max; }
    void SetPageSize(int v);
    void SetFrequency(int v);
    void SetTicks(bool ticks);

protected:
    void GetCreateParams(TCreateParams &params) override;
    void ScrollNotify(WORD code) override;

private:
    void Clamp();
    bool m_vertical = false;
    int m_min = 0;
    int m_max = 10;
    int m_position = 0;
};
