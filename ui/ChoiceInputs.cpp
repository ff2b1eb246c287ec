// The input controls the user chooses a value with: combo box, date picker, check box, toggles,
// radio buttons and the colour picker.
#include "ui/Inputs.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QColorDialog>
#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ui {

// --- combo box -------------------------------------------------------------------------------------

ComboBoxList::ComboBoxList(ComboBox* owner, QWidget* parent) : QComboBox(parent), owner_(owner) {}

// Qt closes the list before it applies the entry the user took: the event comes once that is done.
void ComboBoxList::hidePopup() {
    // Qt also calls hidePopup when the list is already closed. Only a list that was really showing
    // reports DropDownClosed.
    const bool was_open = view() && view()->isVisible();
    QComboBox::hidePopup();
    if (!was_open) return;
    QPointer<ComboBox> owner(owner_);
    // The QPointer lets the queued call see whether the ComboBox was destroyed before it ran.
    QMetaObject::invokeMethod(
        this,
        [owner] {
            if (owner) owner->DropDownClosed.Invoke(owner.data());
        },
        Qt::QueuedConnection);
}

void ComboBoxList::keyPressEvent(QKeyEvent* event) {
    // Keys and the wheel can change the entry on a closed list. The index before the change is
    // compared with the index after it.
    const int before = currentIndex();
    QComboBox::keyPressEvent(event);
    chosen_in_place(before);
}

void ComboBoxList::wheelEvent(QWheelEvent* event) {
    const int before = currentIndex();
    QComboBox::wheelEvent(event);
    chosen_in_place(before);
}

void ComboBoxList::chosen_in_place(int before) {
    // A key that opened the list chose nothing yet: its closing reports the choice.
    if (currentIndex() == before || (view() && view()->isVisible())) return;
    // This is queued like DropDownClosed, so it fires after the currentIndexChanged handlers. For
    // example, Down on a closed list at index 2 moves it to 3, and the event fires. A key that
    // opens the list leaves the index alone, so nothing fires here.
    QPointer<ComboBox> owner(owner_);
    QMetaObject::invokeMethod(
        this,
        [owner] {
            if (owner) owner->ChosenWithoutDropDown.Invoke(owner.data());
        },
        Qt::QueuedConnection);
}

ComboBox::ComboBox(QWidget* parent) : HeaderedControl(parent), list_(new ComboBoxList(this, this)) {
    list_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    SetBody(list_);
    // last_index_ drops repeated signals for the same index and supplies the old index for the
    // event arguments.
    connect(list_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index == last_index_) return;
        const int old = last_index_;
        last_index_ = index;
        SelectionChanged.Invoke(this, SelectionChangedEventArgs(old, index));
    });
}

int ComboBox::Size() const {
    return list_->count();
}

void ComboBox::Append(const QString& text, const QVariant& tag) {
    // A combo box without a selection stays so when items arrive (Qt would select the first).
    const bool none = list_->currentIndex() < 0;
    {
        // Blocking signals keeps Qt's temporary select-first from reaching currentIndexChanged, so
        // neither last_index_ nor SelectionChanged sees it.
        const QSignalBlocker quiet(list_);
        list_->addItem(text, tag);
        if (none) list_->setCurrentIndex(-1);
    }
}

void ComboBox::Clear() {
    // Clearing a list that had a selection emits currentIndexChanged(-1), so SelectionChanged
    // reports the old index and -1.
    list_->clear();
}

QString ComboBox::ItemText(int index) const {
    return list_->itemText(index);
}

QVariant ComboBox::ItemTag(int index) const {
    return list_->itemData(index);
}

int ComboBox::SelectedIndex() const {
    return list_->currentIndex();
}

void ComboBox::SelectedIndex(int index) {
    // An out-of-range index clears the selection. For example, SelectedIndex(5) on three items
    // leaves nothing selected.
    list_->setCurrentIndex(index >= 0 && index < list_->count() ? index : -1);
}

QString ComboBox::SelectedText() const {
    return list_->currentIndex() < 0 ? QString() : list_->currentText();
}

QVariant ComboBox::SelectedTag() const {
    return list_->currentIndex() < 0 ? QVariant() : list_->currentData();
}

void ComboBox::SelectedItem(const QString& text) {
    // findText returns -1 for text that is not in the list, so an unknown entry clears the
    // selection.
    SelectedIndex(list_->findText(text, Qt::MatchExactly));
}

void ComboBox::PlaceholderText(const QString& value) {
    list_->setPlaceholderText(value);
}

// --- date picker -----------------------------------------------------------------------------------

namespace {

// The date edit cannot be empty: its lowest date stands for no date and shows the placeholder.
const QDate kNoDate(1000, 1, 1);

}  // namespace

CalendarDatePicker::CalendarDatePicker(QWidget* parent) : HeaderedControl(parent), edit_(new QDateEdit(this)) {
    edit_->setCalendarPopup(true);
    // QDateEdit shows the special value text only while the date equals its minimum. That is why
    // kNoDate is both the minimum and the empty value.
    edit_->setMinimumDate(kNoDate);
    edit_->setSpecialValueText(QStringLiteral(" "));
    edit_->setDisplayFormat(QStringLiteral("yyyy. MM. dd."));
    edit_->setDate(kNoDate);
    // A layout short of room squeezes the box no narrower than a whole date with its calendar button,
    // and a character more: at Qt's own hint the date's last dot touches the button.
    edit_->setMinimumWidth(edit_->sizeHint().width() + edit_->fontMetrics().averageCharWidth());
    // The filter watches the calendar popup so eventFilter can move it to the present month when
    // it opens.
    edit_->calendarWidget()->installEventFilter(this);
    SetBody(edit_);
    // last_ drops repeated dateChanged signals for the same date and supplies the old value for
    // DateChanged.
    connect(edit_, &QDateEdit::dateChanged, this, [this] {
        const std::optional<QDate> now = Date();
        if (now == last_) return;
        const std::optional<QDate> old = last_;
        last_ = now;
        DateChanged.Invoke(this, CalendarDatePickerDateChangedEventArgs(old, now));
        // A date typed into the box is settled when the user leaves it.
        if (!edit_->hasFocus() || edit_->calendarWidget()->isVisible()) commit();
    });
    connect(edit_, &QDateEdit::editingFinished, this, [this] { commit(); });
}

// commit can be reached from dateChanged, editingFinished and the setter. committed_ makes
// DateCommitted fire once for each new value.
void CalendarDatePicker::commit() {
    const std::optional<QDate> now = Date();
    if (now == committed_) return;
    committed_ = now;
    DateCommitted.Invoke(this);
}

std::optional<QDate> CalendarDatePicker::Date() const {
    const QDate date = edit_->date();
    if (!date.isValid() || date == kNoDate) return std::nullopt;
    return date;
}

void CalendarDatePicker::Date(std::optional<QDate> value) {
    // The edit cannot go below kNoDate, so invalid dates and dates on or before it become no date.
    // For example, a date in the year 900 empties the picker.
    if (value && (!value->isValid() || *value <= kNoDate)) value.reset();
    edit_->setDate(value ? *value : kNoDate);
    // If dateChanged already committed this value because the box had no focus, this call finds it
    // equal to committed_ and does nothing.
    commit();
}

void CalendarDatePicker::PlaceholderText(const QString& value) {
    edit_->setSpecialValueText(value.isEmpty() ? QStringLiteral(" ") : value);
}

// The calendar of an empty picker opens on the present month, not on the stand-in date.
bool CalendarDatePicker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_->calendarWidget() && event->type() == QEvent::Show && !Date()) {
        const QDate today = QDate::currentDate();
        edit_->calendarWidget()->setCurrentPage(today.year(), today.month());
    }
    // The event is always passed on. The filter only adjusts the page and never consumes anything.
    return HeaderedControl::eventFilter(watched, event);
}

// --- check box, toggles and radio buttons -------------------------------------------------------------

CheckBox::CheckBox(QWidget* parent) : QWidget(parent), box_(new QCheckBox(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box_);
    // Focusing the wrapper gives the focus to the check box inside it.
    setFocusProxy(box_);
    // toggled also fires on setChecked, so IsChecked(value) raises Checked or Unchecked whenever
    // it changes the state.
    connect(box_, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            Checked.Invoke(this);
        else
            Unchecked.Invoke(this);
    });
}

QString CheckBox::Content() const {
    return box_->text();
}

void CheckBox::Content(const QString& value) {
    box_->setText(value);
}

bool CheckBox::IsChecked() const {
    return box_->isChecked();
}

void CheckBox::IsChecked(bool value) {
    box_->setChecked(value);
}

ToggleButton::ToggleButton(QWidget* parent) : QPushButton(parent) {
    setCheckable(true);
    // Like CheckBox, a programmatic setChecked that changes the state raises Checked or Unchecked.
    connect(this, &QPushButton::toggled, this, [this](bool on) {
        if (on)
            Checked.Invoke(this);
        else
            Unchecked.Invoke(this);
    });
}

ToggleSwitch::ToggleSwitch(QWidget* parent) : HeaderedControl(parent), box_(new QCheckBox(this)) {
    SetBody(box_);
    // Toggled fires in both directions, including for IsOn(value) when it changes the state.
    connect(box_, &QCheckBox::toggled, this, [this] { Toggled.Invoke(this); });
}

bool ToggleSwitch::IsOn() const {
    return box_->isChecked();
}

void ToggleSwitch::IsOn(bool value) {
    box_->setChecked(value);
}

RadioButtons::RadioButtons(QWidget* parent) : HeaderedControl(parent), group_(new QButtonGroup(this)) {
    auto* body = new QWidget(this);
    items_ = new QVBoxLayout(body);
    items_->setContentsMargins(0, 0, 0, 0);
    SetBody(body);
    // idToggled fires both for the button turned off and for the one turned on. Only the one
    // turned on is handled, so each switch raises one event.
    connect(group_, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (!on) return;
        const int index = SelectedIndex();
        if (index == last_index_) return;
        const int old = last_index_;
        last_index_ = index;
        SelectionChanged.Invoke(this, SelectionChangedEventArgs(old, index));
    });
}

int RadioButtons::Size() const {
    return static_cast<int>(group_->buttons().size());
}

QAbstractButton* RadioButtons::add_button(const QString& text) {
    auto* button = new QRadioButton(text);
    // The id is the count before adding, so ids match positions 0, 1, 2 and so on. SelectedIndex
    // and ButtonAt rely on this.
    group_->addButton(button, Size());
    return button;
}

void RadioButtons::Append(const QString& text) {
    items_->addWidget(add_button(text));
}

void RadioButtons::Append(QWidget* content) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The button has empty text, and the content widget beside it takes the stretch.
    layout->addWidget(add_button(QString()));
    layout->addWidget(content, 1);
    items_->addWidget(row);
}

int RadioButtons::SelectedIndex() const {
    // checkedId is -1 while no button is checked.
    return group_->checkedId();
}

void RadioButtons::SelectedIndex(int index) {
    if (QAbstractButton* button = group_->button(index)) {
        // Checking the button raises SelectionChanged through the idToggled handler.
        button->setChecked(true);
        return;
    }
    if (QAbstractButton* checked = group_->checkedButton()) {
        // An exclusive group refuses to uncheck its checked button, so exclusivity is dropped for
        // the moment it takes.
        group_->setExclusive(false);
        checked->setChecked(false);
        group_->setExclusive(true);
    }
    // The unchecked button's idToggled(false) is ignored by the handler, so the cleared selection
    // is reported here. For example, with index 1 selected, SelectedIndex(-1) raises (1, -1).
    if (last_index_ != -1) {
        const int old = last_index_;
        last_index_ = -1;
        SelectionChanged.Invoke(this, SelectionChangedEventArgs(old, -1));
    }
}

QAbstractButton* RadioButtons::ButtonAt(int index) const {
    return group_->button(index);
}

// --- colour picker ---------------------------------------------------------------------------------

ColorPicker::ColorPicker(QWidget* parent) : QWidget(parent), editor_(new QColorDialog(this)) {
    // Qt::Widget makes the dialog a child widget laid out in the picker, not a separate window.
    editor_->setWindowFlags(Qt::Widget);
    // Without buttons the dialog is never accepted or rejected. The non-native dialog is used
    // because a native one cannot sit inside another widget.
    editor_->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editor_);
    // ColorChanged fires on every change of the current colour, including those made by the Color
    // setter.
    connect(editor_, &QColorDialog::currentColorChanged, this, [this] { ColorChanged.Invoke(this); });
}

QColor ColorPicker::Color() const {
    return editor_->currentColor();
}

void ColorPicker::Color(const QColor& value) {
    editor_->setCurrentColor(value);
}

}  // namespace ui
