// SPDX-License-Identifier: GPL-3.0-or-later
// Numeric control ids. Every control of a layout carries its id as the dynamic
// property "controlId" (in a .ui file: <property name="controlId" stdset="0">
// <number>1046</number></property>; stdset="0" is needed, without it uic calls a
// setter that does not exist); data exchange and tests find controls by it.
#pragma once

class QWidget;

inline constexpr char kControlIdProperty[] = "controlId";

// The first widget with this id: root itself or a descendant, searched depth-first
// in child order without entering other windows (a dialog opened over a page is not
// part of the page). nullptr when there is none.
QWidget* FindControl(const QWidget* root, int id);

// The id a control carries; 0 when it has none.
int ControlIdOf(const QWidget* control);

void SetControlId(QWidget* control, int id);
