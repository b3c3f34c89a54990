// SPDX-License-Identifier: GPL-3.0-or-later
// List operations and the tab-stop columns of a list widget.
#include "platform/ui/ListBox.h"

#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

namespace {

// Draws an entry's tab-separated parts at the list's tab stops.
class TabStopDelegate : public QStyledItemDelegate {
public:
    TabStopDelegate(QList<int> stops, QObject* parent) : QStyledItemDelegate(parent), m_stops(std::move(stops)) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QStringList parts = item.text.split(QLatin1Char('\t'));
        item.text.clear();
        const QWidget* widget = item.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
        painter->save();
        painter->setFont(item.font);
        const bool selected = item.state & QStyle::State_Selected;
        painter->setPen(item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        // Parts beyond the last stop share the last column.
        const qsizetype columns = qMin(parts.size(), qsizetype(m_stops.size()) + 1);
        for (qsizetype i = 0; i < columns; ++i) {
            const int left = i == 0 ? 0 : m_stops[i - 1];
            const int right = i + 1 < columns ? m_stops[i] : text.width();
            const QString part = i + 1 < columns ? parts[i] : parts.mid(i).join(QLatin1Char(' '));
            const QRect cell(text.left() + left, text.top(), qMax(0, right - left), text.height());
            painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              item.fontMetrics.elidedText(part, Qt::ElideRight, cell.width()));
        }
        painter->restore();
    }

private:
    QList<int> m_stops;
};

}  // namespace

int ListInsertSorted(QListWidget* list, const QString& text) {
    list->setSortingEnabled(false);
    int index = list->count();
    while (index > 0 && QString::compare(list->item(index - 1)->text(), text, Qt::CaseInsensitive) > 0) --index;
    const QSignalBlocker quiet(list);
    list->insertItem(index, text);
    return index;
}

int ListAppend(QListWidget* list, const QString& text) {
    const QSignalBlocker quiet(list);
    list->addItem(text);
    return list->count() - 1;
}

void ListDeleteEntry(QListWidget* list, int index) {
    const QSignalBlocker quiet(list);
    const bool selected = index >= 0 && index == ListSelectedIndex(list);
    delete list->takeItem(index);
    // Qt moves the selection to the next entry; the deleted one's selection ends.
    if (selected) {
        list->clearSelection();
        list->setCurrentRow(-1);
    }
}

void ListClear(QListWidget* list) {
    const QSignalBlocker quiet(list);
    list->clear();
}

int ListFindPrefix(const QListWidget* list, const QString& prefix) {
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->text().startsWith(prefix, Qt::CaseInsensitive)) return i;
    }
    return -1;
}

void ListSelectSilently(QListWidget* list, int index) {
    const QSignalBlocker quiet(list);
    if (index < 0 || index >= list->count()) {
        list->clearSelection();
        list->setCurrentRow(-1);
        return;
    }
    list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

int ListSelectedIndex(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.first());
}

QString ListText(const QListWidget* list, int index) {
    const QListWidgetItem* item = list->item(index);
    return item ? item->text() : QString();
}

QStringList ListEntries(const QListWidget* list) {
    QStringList entries;
    entries.reserve(list->count());
    for (int i = 0; i < list->count(); ++i) entries.append(list->item(i)->text());
    return entries;
}

void SetListTabStops(QListWidget* list, const QList<int>& stops) {
    QAbstractItemDelegate* old = list->itemDelegate();
    list->setItemDelegate(new TabStopDelegate(stops, list));
    if (old && old->parent() == list) old->deleteLater();
}
