// SPDX-License-Identifier: GPL-3.0-or-later
// The list operations of the pages on a QListWidget: insert keeping the order
// without regard to letter case, prefix search, selection without the selection
// event, reading the entries. An entry's text is what the procedures read; a
// list with tab stops shows the parts between tabs in columns and keeps the text.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QListWidget;

// Inserts text after every entry that does not sort after it, comparing without
// regard to letter case (the list's own case-sensitive sorting is turned off);
// returns the new entry's index. Raises no selection event.
int ListInsertSorted(QListWidget* list, const QString& text);

// Appends text as the last entry; returns its index. Raises no selection event.
int ListAppend(QListWidget* list, const QString& text);

// Deletes the entry at index (nothing when there is none); when it was selected,
// no entry is selected afterwards. Raises no selection event.
void ListDeleteEntry(QListWidget* list, int index);

// Deletes every entry; raises no selection event.
void ListClear(QListWidget* list);

// The index of the first entry beginning with prefix, compared without regard to
// letter case; -1 when none does. An empty prefix finds the first entry.
int ListFindPrefix(const QListWidget* list, const QString& prefix);

// Selects the entry at index, or none for -1 or an index out of range, without
// raising the selection event (the event is for the operator's changes).
void ListSelectSilently(QListWidget* list, int index);

// The index of the selected entry, -1 for none.
int ListSelectedIndex(const QListWidget* list);

// The text of the entry at index; empty when there is none.
QString ListText(const QListWidget* list, int index);

// Every entry's text, in order.
QStringList ListEntries(const QListWidget* list);

// Shows each entry's parts between tab characters in columns: part n + 1 starts
// stops[n] pixels from the entry's left edge (a part too long is cut off at the
// next column, and the entry's tool tip then shows every part, one a line). The
// entries' texts keep their tabs.
void SetListTabStops(QListWidget* list, const QList<int>& stops);

// Where an entry's text (its first column) starts, in the list's coordinates.
int ListTextLeft(QListWidget* list);
