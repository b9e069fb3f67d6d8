/*
 * Keeps one value for each list item in m_values, at the item's own index. AddItem stores the
 * value, Clear empties items and values together, and lookup and selection compare values by their
 * text. Fill rebuilds the list through OnFillCombo and ends with no item selected, which always
 * fires Change.
 */
#include "mediacenter/LookupComboBox.h"

#include <cstdlib>

TLookupComboBox::TLookupComboBox(CComponent *owner, CControl *parent) : CComboBox(owner, parent, false) {}

int TLookupComboBox::AddItem(const std::string &text, const TVariantValue &value)
{
    if (Count() >= kSlots)
        return -1;
    int index = CComboBox::AddItem(text);
    // Also answers -1 when the base's index falls outside the value table.
    if (index < 0 || index >= kSlots)
        return -1;
    m_values[static_cast<size_t>(index)] = value;
    return index;
}

void TLookupComboBox::Clear()
{
    CComboBox::Clear();
    for (TVariantValue &v : m_values)
        v = TVariantValue();
}

void TLookupComboBox::Fill()
{
    Clear();
    if (OnFillCombo)
        OnFillCombo(this);
    SetItemIndex(-1);
}

int TLookupComboBox::IndexOfValue(const TVariantValue &value) const
{
    std::string wanted = value.AsText();
    for (int i = 0, n = std::min(Count(), kSlots); i < n; ++i)
        if (m_values[static_cast<size_t>(i)].AsText() == wanted)
            return i;
    return -1;
}

void TLookupComboBox::SelectValue(const TVariantValue &value) { SetItemIndex(IndexOfValue(value)); }

TVariantValue TLookupComboBox::GetSelectedValue() const
{
    int index = ItemIndex();
    if (index >= 0 && index < kSlots)
        return m_values[static_cast<size_t>(index)];
    // ValueDefault is read as ValueType: with the default "-1" and vtInteger, the answer is the
    // integer -1.
    TVariantValue text(ValueDefault);
    switch (ValueType) {
    case vtString:
        return text;
    case vtFloat:
        return TVariantValue(text.AsFloat());
    default:
        return TVariantValue(text.AsInteger());
    }
}

void TLookupComboBox::SetItemIndex(int index)
{
    int old = ItemIndex();
    CComboBox::SetItemIndex(index);
    if (ItemIndex() != old || index == -1)
        Change();
}
