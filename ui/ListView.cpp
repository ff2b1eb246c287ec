// The list view: rows with a tag each, swatches, reordering by drag and dragging rows out.
#include "ui/Inputs.h"

#include <QDrag>
#include <QDropEvent>
#include <QIcon>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace ui {

// --- list view -------------------------------------------------------------------------------------

ListView::ListView(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    // SelectionChanged reports the previous and new row; a row equal to last_index_, as after
    // MoveItem or a RemoveAt above the selection, raises nothing.
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row == last_index_) return;
        const int old = last_index_;
        last_index_ = row;
        SelectionChanged.Invoke(this, SelectionChangedEventArgs(old, row));
    });
}

namespace {

QListWidgetItem* make_row(const QString& content, const QVariant& tag) {
    auto* row = new QListWidgetItem(content);
    row->setData(Qt::UserRole, tag);
    return row;
}

}  // namespace

void ListView::Append(const QString& content, const QVariant& tag) {
    addItem(make_row(content, tag));
}

void ListView::InsertAt(int index, const QString& content, const QVariant& tag) {
    // The index is clamped, so -2 inserts first and an index past the end appends.
    insertItem(std::clamp(index, 0, count()), make_row(content, tag));
}

void ListView::SetAt(int index, const QString& content, const QVariant& tag) {
    QListWidgetItem* row = item(index);
    if (!row) return;
    row->setText(content);
    row->setData(Qt::UserRole, tag);
}

// The border is drawn at size - 1 so that it stays inside the pixmap. The row's tag is the fill
// colour, and the icon size set here applies to the whole list.
void ListView::AppendSwatch(const QColor& fill, const QColor& border, int size) {
    QPixmap picture(size, size);
    picture.fill(fill);
    QPainter painter(&picture);
    painter.setPen(border);
    painter.drawRect(0, 0, size - 1, size - 1);
    painter.end();
    auto* row = make_row(QString(), fill);
    row->setIcon(QIcon(picture));
    row->setSizeHint(QSize(size + 6, size + 6));
    setIconSize(QSize(size, size));
    addItem(row);
}

void ListView::RemoveAt(int index) {
    if (!item(index)) return;
    // When the removed row was the selected one, last_index_ is left for the currentRowChanged
    // handler to update, so that change arrives as a SelectionChanged.
    const bool selected = currentRow() == index;
    delete takeItem(index);
    // Rows above the selected one going away move it, but it stays selected.
    if (!selected) last_index_ = currentRow();
}

void ListView::Clear() {
    clear();
}

QString ListView::ContentAt(int index) const {
    const QListWidgetItem* row = item(index);
    return row ? row->text() : QString();
}

QVariant ListView::TagAt(int index) const {
    const QListWidgetItem* row = item(index);
    return row ? row->data(Qt::UserRole) : QVariant();
}

int ListView::SelectedIndex() const {
    return currentRow();
}

void ListView::SelectedIndex(int index) {
    // An index outside the rows, e.g. 5 in a list of 3, clears the selection.
    setCurrentRow(index >= 0 && index < count() ? index : -1);
}

void ListView::CanReorderItems(bool value) {
    reorder_ = value;
    setDragEnabled(value);
    setAcceptDrops(value);
    setDropIndicatorShown(value);
    // InternalMove lets rows be dragged within the list only; while reordering is on, CanDragItems
    // keeps this mode.
    setDragDropMode(value ? QAbstractItemView::InternalMove : QAbstractItemView::NoDragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

void ListView::MoveItem(int from, int to) {
    // Out-of-range indices or from equal to to leave the list untouched and raise no event. Moving
    // row 0 to 2 with row 0 selected leaves it selected at 2 and raises (0, 2).
    if (from < 0 || from >= count() || to < 0 || to >= count() || from == to) return;
    const bool selected = currentRow() == from;
    {
        // The selected row moves with the drag; that is no change of the selection.
        const QSignalBlocker quiet(this);
        insertItem(to, takeItem(from));
        if (selected) setCurrentRow(to);
    }
    last_index_ = currentRow();
    DragItemsCompleted.Invoke(this, DragItemsCompletedEventArgs(from, to));
}

// A drop inside the list moves the dragged row; the event comes once the rows stand in their new order.
void ListView::dropEvent(QDropEvent* event) {
    // The dragged row is the current one, so its row before the base drop is the source and the
    // current row after it is the target.
    const int from = currentRow();
    QListWidget::dropEvent(event);
    if (!reorder_ || !event->isAccepted()) return;
    const int to = currentRow();
    DragItemsCompleted.Invoke(this, DragItemsCompletedEventArgs(from, to));
}

void ListView::CanDragItems(bool value) {
    drag_out_ = value;
    // With reordering on, only the flag is kept; the InternalMove set there is not replaced.
    if (reorder_) return;
    setDragEnabled(value);
    setDragDropMode(value ? QAbstractItemView::DragOnly : QAbstractItemView::NoDragDrop);
    setDefaultDropAction(Qt::CopyAction);
}

QMimeData* ListView::StartDragItems(const std::vector<int>& rows) {
    std::vector<DragItem> items;
    // Out-of-range rows are skipped; DragItemsStarting handlers fill the returned data from the
    // listed items.
    for (int row : rows)
        if (row >= 0 && row < count()) items.push_back(DragItem{ContentAt(row), TagAt(row)});
    auto* data = new QMimeData;
    DragItemsStartingEventArgs args(std::move(items), data);
    DragItemsStarting.Invoke(this, args);
    return data;
}

void ListView::startDrag(Qt::DropActions supportedActions) {
    // Reordering, or dragging out turned off, leaves the drag to QListWidget.
    if (reorder_ || !drag_out_) {
        QListWidget::startDrag(supportedActions);
        return;
    }
    std::vector<int> rows;
    for (const QModelIndex& index : selectedIndexes()) rows.push_back(index.row());
    // With nothing selected the current row is dragged; with neither, no drag starts.
    if (rows.empty() && currentRow() >= 0) rows.push_back(currentRow());
    if (rows.empty()) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(StartDragItems(rows));
    drag->exec(Qt::CopyAction);
}

}  // namespace ui
