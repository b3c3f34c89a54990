// SPDX-License-Identifier: GPL-3.0-or-later
// Layout faults of a shown window, as the operator would see them.
#include "LayoutCheck.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

namespace {

bool IsControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLabel*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QGroupBox*>(w);
}

QString NameOf(const QWidget* w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// Whether the whole text of a label or button is shown.
bool ShowsItsText(const QWidget* w) {
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->wordWrap()) return label->height() >= label->heightForWidth(label->width());
        return label->width() >= label->sizeHint().width() && label->height() >= label->sizeHint().height();
    }
    // A push button's own minimum width is the style's taste; its text needs
    // only the style's margin around it.
    if (const auto* button = qobject_cast<const QPushButton*>(w)) {
        const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
        return button->width() >= text.width() + button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) &&
               button->height() >= text.height();
    }
    if (qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QGroupBox*>(w))
        return w->width() >= w->minimumSizeHint().width() && w->height() >= w->minimumSizeHint().height();
    return w->width() >= w->minimumSizeHint().width();
}

}  // namespace

QStringList LayoutFaults(QWidget* window) {
    QList<QWidget*> controls;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // Only the window's own controls, not the parts of a composite one.
        if (!IsControl(w) || !w->isVisibleTo(window)) continue;
        bool inside = false;
        for (QWidget* up = w->parentWidget(); up && up != window; up = up->parentWidget())
            if (!qobject_cast<QGroupBox*>(up) && IsControl(up)) inside = true;
        if (!inside) controls.append(w);
    }
    QStringList faults;
    const QRect area = window->rect();
    for (QWidget* w : controls) {
        if (!ShowsItsText(w)) faults.append(NameOf(w) + " is too small for what it shows");
        const QRect at(w->mapTo(window, QPoint()), w->size());
        if (!area.contains(at)) faults.append(NameOf(w) + " reaches out of the window");
    }
    for (int i = 0; i < controls.size(); ++i) {
        for (int j = i + 1; j < controls.size(); ++j) {
            QWidget* a = controls[i];
            QWidget* b = controls[j];
            if (a->parentWidget() != b->parentWidget()) continue;  // a group box holds its own
            if (a->geometry().intersects(b->geometry())) faults.append(NameOf(a) + " overlaps " + NameOf(b));
        }
    }
    return faults;
}
