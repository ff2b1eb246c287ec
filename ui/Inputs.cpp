// The captioned base of the input controls, and the boxes a value is typed into: text, password
// and number boxes.
#include "ui/Inputs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <cfloat>
#include <cmath>
#include <limits>

namespace ui {

// --- caption ---------------------------------------------------------------------------------------

HeaderedControl::HeaderedControl(QWidget* parent)
    : QWidget(parent), header_(new QLabel(this)), layout_(new QVBoxLayout(this)) {
    // The caption and its body stack with no outer margin and two pixels between them.
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(2);
    header_->setTextFormat(Qt::PlainText);
    // The caption stays hidden until Header is given a non-empty text, so a control without one
    // takes no room for it.
    header_->hide();
    layout_->addWidget(header_);
}

QString HeaderedControl::Header() const {
    return header_->text();
}

void HeaderedControl::Header(const QString& value) {
    header_->setText(value);
    header_->setVisible(!value.isEmpty());
}

// Each call adds the body under what the layout holds; focus given to the control, or to the
// caption's buddy, goes to this body.
void HeaderedControl::SetBody(QWidget* body) {
    layout_->addWidget(body);
    setFocusProxy(body);
    header_->setBuddy(body);
}

// --- text boxes ------------------------------------------------------------------------------------

TextBox::TextBox(QWidget* parent) : HeaderedControl(parent), line_(new QLineEdit(this)) {
    SetBody(line_);
    connect(line_, &QLineEdit::textChanged, this, [this] { TextChanged.Invoke(this); });
}

QString TextBox::Text() const {
    return multi_ ? multi_->toPlainText() : line_->text();
}

void TextBox::Text(const QString& value) {
    // An equal text returns early, so setting the same text raises no TextChanged.
    if (Text() == value) return;
    if (multi_)
        multi_->setPlainText(value);
    else
        line_->setText(value);
}

void TextBox::PlaceholderText(const QString& value) {
    line_->setPlaceholderText(value);
    if (multi_) multi_->setPlaceholderText(value);
}

// Switching builds or drops a multi-line editor that takes over the current text and placeholder;
// the single-line editor is kept all along and only hidden.
void TextBox::AcceptsReturn(bool value) {
    if (value == AcceptsReturn()) return;
    const QString text = Text();
    if (value) {
        multi_ = new QPlainTextEdit(this);
        multi_->setPlaceholderText(line_->placeholderText());
        multi_->setPlainText(text);
        // Tab moves focus out of the multi-line editor instead of typing a tab.
        multi_->setTabChangesFocus(true);
        connect(multi_, &QPlainTextEdit::textChanged, this, [this] { TextChanged.Invoke(this); });
        line_->hide();
        SetBody(multi_);
    } else {
        // The pointer is cleared at once, so Text, PlaceholderText and the rest use the
        // single-line editor from here on.
        multi_->deleteLater();
        multi_->hide();
        multi_ = nullptr;
        line_->show();
        setFocusProxy(line_);
        // Signals are blocked: the shown text does not change, so no TextChanged is raised.
        const QSignalBlocker quiet(line_);
        line_->setText(text);
    }
}

void TextBox::IsReadOnly(bool value) {
    line_->setReadOnly(value);
    if (multi_) multi_->setReadOnly(value);
}

QWidget* TextBox::Editor() const {
    return multi_ ? static_cast<QWidget*>(multi_) : line_;
}

PasswordBox::PasswordBox(QWidget* parent) : HeaderedControl(parent), line_(new QLineEdit(this)) {
    line_->setEchoMode(QLineEdit::Password);
    SetBody(line_);
    connect(line_, &QLineEdit::textChanged, this, [this] { PasswordChanged.Invoke(this); });
}

QString PasswordBox::Password() const {
    return line_->text();
}

void PasswordBox::Password(const QString& value) {
    line_->setText(value);
}

void PasswordBox::PlaceholderText(const QString& value) {
    line_->setPlaceholderText(value);
}

// --- number box ------------------------------------------------------------------------------------

NumberBox::NumberBox(QWidget* parent)
    : HeaderedControl(parent),
      line_(new QLineEdit(this)),
      value_(std::numeric_limits<double>::quiet_NaN()),
      minimum_(-DBL_MAX),
      maximum_(DBL_MAX) {
    SetBody(line_);
    connect(line_, &QLineEdit::editingFinished, this, [this] { commit(); });
}

namespace {

// NaN means no value and never equals itself, so two NaNs count as the same value here.
bool same_value(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

}  // namespace

// NaN passes through unclamped; otherwise the value is held to the range, e.g. 12 with maximum 10
// gives 10, and -3 with minimum 0 gives 0.
double NumberBox::coerce(double value) const {
    if (std::isnan(value)) return value;
    return std::min(std::max(value, minimum_), maximum_);
}

// The box is always rewritten in its own form (a typed "1,5" shows as "1.5"), but ValueChanged
// fires only when the clamped value differs from the old one.
void NumberBox::Value(double value) {
    value = coerce(value);
    const double old = value_;
    value_ = value;
    show_value();
    if (!same_value(old, value)) ValueChanged.Invoke(this, NumberBoxValueChangedEventArgs(old, value));
}

QString NumberBox::Text() const {
    return line_->text();
}

void NumberBox::Minimum(double value) {
    minimum_ = value;
    // A bound that now excludes the value clamps it and raises ValueChanged: a value of 8 with
    // Maximum(5) becomes 5.
    if (!same_value(coerce(value_), value_)) Value(value_);
}

void NumberBox::Maximum(double value) {
    maximum_ = value;
    if (!same_value(coerce(value_), value_)) Value(value_);
}

void NumberBox::PlaceholderText(const QString& value) {
    line_->setPlaceholderText(value);
}

void NumberBox::show_value() {
    // Fifteen significant digits show 0.1 as "0.1", not its longer binary expansion; NaN shows an
    // empty box.
    const QString text = std::isnan(value_) ? QString() : QString::number(value_, 'g', 15);
    if (line_->text() != text) line_->setText(text);
}

// Runs when editing finishes. An empty box sets NaN; spaces go and a comma becomes a point, so "1
// 234,5" gives 1234.5. Unparsable or infinite text, such as "1,234.5" which becomes "1.234.5",
// puts the last value back with no event.
void NumberBox::commit() {
    QString text = line_->text().trimmed();
    if (text.isEmpty()) {
        Value(std::numeric_limits<double>::quiet_NaN());
        return;
    }
    text.remove(' ');
    text.replace(',', '.');
    bool ok = false;
    const double parsed = text.toDouble(&ok);
    if (!ok || !std::isfinite(parsed)) {
        show_value();
        return;
    }
    Value(parsed);
}

}  // namespace ui
