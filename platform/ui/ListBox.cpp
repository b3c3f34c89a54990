// SPDX-License-Identifier: GPL-3.0-or-later
// List operations and the tab-stop columns of a list widget.
#include "platform/ui/ListBox.h"

#include <QApplication>
#include <QHelpEvent>
#include <QListWidget>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace {

// Draws an entry's tab-separated parts at the list's tab stops; an entry with a
// part cut short shows all its parts, one a line, as its tool tip.
class TabStopDelegate : public QStyledItemDelegate {
public:
    TabStopDelegate(QList<int> stops, QObject* parent) : QStyledItemDelegate(parent), m_stops(std::move(stops)) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        // The style gets the item without its text, so it draws only the background, selection and
        // the like; the parts are then drawn over that in their columns.
        const QStringList parts = Parts(item.text);
        item.text.clear();
        const QWidget* widget = item.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        // The view uses the same painter for other entries, so the font and pen changes must not
        // outlast this one.
        painter->save();
        painter->setFont(item.font);
        const bool selected = item.state & QStyle::State_Selected;
        painter->setPen(item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const QList<QRect> cells = Cells(item, parts.size());
        for (qsizetype i = 0; i < cells.size(); ++i)
            painter->drawText(cells[i], Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              item.fontMetrics.elidedText(parts[i], Qt::ElideRight, cells[i].width()));
        painter->restore();
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        // Other help events and places without an entry keep the standard behaviour.
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QStringList parts = Parts(item.text);
        const QList<QRect> cells = Cells(item, parts.size());
        bool cut = false;
        // Measures with the same cells and font metrics as paint, so the tool tip appears when
        // paint has to shorten a part.
        for (qsizetype i = 0; i < cells.size(); ++i)
            cut = cut || item.fontMetrics.horizontalAdvance(parts[i]) > cells[i].width();
        if (!cut) return QStyledItemDelegate::helpEvent(event, view, option, index);
        QToolTip::showText(event->globalPos(), parts.join(QLatin1Char('\n')), view->viewport(), item.rect);
        return true;
    }

private:
    // The parts between tabs; those beyond the last stop share the last column.
    QStringList Parts(const QString& text) const {
        QStringList parts = text.split(QLatin1Char('\t'));
        // Stops split a line into one more column than there are stops. With two stops, "a", "b",
        // "c" and "d" become "a", "b" and "c d"; with none, all parts are joined into one. Cells
        // depends on this bound when it indexes m_stops.
        const qsizetype columns = qMin(parts.size(), qsizetype(m_stops.size()) + 1);
        if (parts.size() > columns) {
            const QString last = parts.mid(columns - 1).join(QLatin1Char(' '));
            parts = parts.mid(0, columns - 1);
            parts.append(last);
        }
        return parts;
    }

    // Where each of count parts is drawn.
    QList<QRect> Cells(const QStyleOptionViewItem& item, qsizetype count) const {
        const QWidget* widget = item.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        QStyleOptionViewItem empty = item;
        empty.text.clear();
        // Both painting and the tool tip take their columns from this rectangle, so they agree on
        // the widths.
        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &empty, widget);
        QList<QRect> cells;
        for (qsizetype i = 0; i < count; ++i) {
            // A column runs from its stop to the next, and the last one to the edge of the text.
            // With stops 60 and 100 and a text width of 200, three parts get widths 60, 40 and
            // 100, while two parts get 60 and 140.
            const int left = i == 0 ? 0 : m_stops[i - 1];
            const int right = i + 1 < count ? m_stops[i] : text.width();
            // A stop beyond the visible width would give a negative width, so it is held at 0.
            cells.append(QRect(text.left() + left, text.top(), qMax(0, right - left), text.height()));
        }
        return cells;
    }

    // Distances from the left edge of the text area; stop i is where part i + 1 begins, as the
    // first part begins at 0.
    QList<int> m_stops;
};

}  // namespace

int ListInsertSorted(QListWidget* list, const QString& text) {
    // With sorting on, the widget would choose the row itself and the returned index could be
    // wrong.
    list->setSortingEnabled(false);
    // Walks back from the end past entries that are greater, so the list must already be in this
    // order. An equal entry stops the walk: "Beta" put into "alpha", "beta", "gamma" gets index 2,
    // after "beta".
    int index = list->count();
    while (index > 0 && QString::compare(list->item(index - 1)->text(), text, Qt::CaseInsensitive) > 0) --index;
    // Silences the signals of the list widget only. Its model is a separate object and still tells
    // the view, so the display follows.
    const QSignalBlocker quiet(list);
    list->insertItem(index, text);
    return index;
}

int ListAppend(QListWidget* list, const QString& text) {
    const QSignalBlocker quiet(list);
    list->addItem(text);
    // The new entry is the last row as long as the list does not sort itself.
    return list->count() - 1;
}

void ListDeleteEntry(QListWidget* list, int index) {
    const QSignalBlocker quiet(list);
    // Has to be asked before the entry is taken out, as the selection may have moved afterwards.
    const bool selected = index >= 0 && index == ListSelectedIndex(list);
    // takeItem hands the item over to the caller, so it is deleted here. For an index out of range
    // it gives null, and deleting that does nothing.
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

// Gives the first match from the top, or -1. An empty prefix matches the first entry, so callers
// that mean "none" must test for it themselves.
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
        // The current row is kept apart from the selection, so both have to be reset.
        list->setCurrentRow(-1);
        return;
    }
    // ClearAndSelect leaves this entry as the only one selected, even in a list that allows
    // several.
    list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

// Looks at the selection, not the current row, because an entry can be current without being
// selected.
int ListSelectedIndex(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.first());
}

QString ListText(const QListWidget* list, int index) {
    // item gives null for an index out of range, so the -1 of ListSelectedIndex can be passed
    // straight in and yields an empty text.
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
    // A view does not own its delegate, so a replaced one would stay until the list is destroyed.
    // It is deleted only if the list is its parent, since another one may be in use elsewhere, and
    // deferred in case it is still at work.
    if (old && old->parent() == list) old->deleteLater();
}

// Gives the distance from the list's outer left edge to where entry text begins: the frame plus
// the style's own inset. It asks the style for the same text rectangle as Cells, using a made-up
// item, so it also works for an empty list.
int ListTextLeft(QListWidget* list) {
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.widget = list;
    option.features = QStyleOptionViewItem::HasDisplay;
    option.rect = QRect(0, 0, qMax(1, list->viewport()->width()), list->fontMetrics().height());
    return list->frameWidth() + list->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, list).left();
}
