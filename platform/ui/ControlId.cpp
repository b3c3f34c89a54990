// SPDX-License-Identifier: GPL-3.0-or-later
// Finding controls by their numeric id property.
#include "platform/ui/ControlId.h"

#include <QVariant>
#include <QWidget>

// Keeps a control's number in a dynamic property of the widget and finds the widget again by
// walking the object tree. No control and no property both read as 0, so a search for 0 gives the
// first widget without an id.
int ControlIdOf(const QWidget* control) {
    if (!control) return 0;
    const QVariant id = control->property(kControlIdProperty);
    return id.isValid() ? id.toInt() : 0;
}

void SetControlId(QWidget* control, int id) { control->setProperty(kControlIdProperty, id); }

QWidget* FindControl(const QWidget* root, int id) {
    if (!root) return nullptr;
    if (ControlIdOf(root) == id) return const_cast<QWidget*>(root);
    for (QObject* child : root->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // Only children are tested for being windows, so a root that is itself a window is still
        // searched.
        if (!widget || widget->isWindow()) continue;
        if (QWidget* found = FindControl(widget, id)) return found;
    }
    return nullptr;
}
