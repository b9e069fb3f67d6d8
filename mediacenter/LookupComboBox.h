// A drop-down list whose items each carry a value (a device's display name
// behind its friendly name, a profile's path behind its file name). The
// values sit in a fixed table of 1002 slots; the list takes no item beyond.
#pragma once
#include <array>
#include <functional>
#include <string>

#include "mediacenter/VariantValue.h"
#include "platform/forms/ComboBox.h"

enum tValueType { vtInteger, vtString, vtFloat };

class TLookupComboBox;
using TLookupComboBoxEvent = std::function<void(TLookupComboBox *sender)>;

class TLookupComboBox : public CComboBox {
public:
    static constexpr int kSlots = 1002;

    TLookupComboBox(CComponent *owner, CControl *parent);

    bool AutoDisable = true;
    bool AutoSet = false;
    bool AutoFill = false;
    tValueType ValueType = vtInteger;
    std::string ValueDefault = "-1";
    TLookupComboBoxEvent OnFillCombo;

    // Appends the item and keeps its value; -1 (nothing added) once the
    // value table is full.
    int AddItem(const std::string &text, const TVariantValue &value);
    void Clear() override;
    // Clears, lets OnFillCombo add the items, then selects no item.
    void Fill();
    // The first item whose value reads as the same text; -1 when none.
    int IndexOfValue(const TVariantValue &value) const;
    void SelectValue(const TVariantValue &value);
    // The selected item's value; with none selected ValueDefault as ValueType.
    TVariantValue GetSelectedValue() const;
    // Fires OnChange when the index changes, and always for -1.
    void SetItemIndex(int index) override;

private:
    std::array<TVariantValue, kSlots> m_values;
};
