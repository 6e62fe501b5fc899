#pragma once
// Message boxes whose text and caption are entries of one message table. The
// entries are loaded from the current language module when the box is shown;
// the box itself is platform::ShowMessageBox, so tests answer it through its hook.
#include "messages/Lanmessage.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"

#include <string>

class QWidget;

template <typename Id> class TTableBox {
public:
    using Loader = std::string (*)(Id);
    constexpr explicit TTableBox(Loader load) : load_(load) {}

    // The box of the entries `text` and `caption`; the button pressed (a BoxResult).
    int Show(Id text, Id caption, platform::BoxIcon icon, QWidget* parent,
             platform::BoxButtons buttons = platform::BoxButtons::Ok) const {
        return platform::ShowMessageBox(load_(text), load_(caption), icon, buttons, parent);
    }
    // The box of `text` with the information icon and an Ok button.
    void Inform(Id text, Id caption, QWidget* parent) const {
        Show(text, caption, platform::BoxIcon::Information, parent);
    }

private:
    Loader load_;
};

// qimralink's table (which the windows both programs share also speak) and qimralan's.
inline constexpr TTableBox<Linkmessage::Id> LinkBox{&Linkmessage::LoadStr};
inline constexpr TTableBox<Lanmessage::Id> LanBox{&Lanmessage::LoadStr};
