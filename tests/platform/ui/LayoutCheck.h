// SPDX-License-Identifier: GPL-3.0-or-later
// What an operator would see as a layout fault in a shown window: a text cut
// short, a control reaching out of its window or two controls on top of each
// other. UI tests run it on every page and dialog.
#pragma once

#include <QStringList>

class QWidget;

// One line per fault among the visible controls of window (labels, buttons,
// edits, lists, group boxes), naming the control by its object name; empty
// when there is none. The window must be shown and laid out.
QStringList LayoutFaults(QWidget* window);
