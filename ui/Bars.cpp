// The info bar, the pivot and the command bar's button.
#include "ui/Inputs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace ui {

// --- info bar --------------------------------------------------------------------------------------

InfoBar::InfoBar(QWidget* parent) : QFrame(parent), title_(new QLabel(this)), message_(new QLabel(this)) {
    // The bar is built hidden with the informational colour: callers set title, message and
    // severity, then show it through IsOpen(true).
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(this);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    title_->setTextFormat(Qt::PlainText);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    auto* close = new QPushButton(QStringLiteral("\u2715"), this);
    close->setFlat(true);
    close->setFixedWidth(28);
    layout->addWidget(title_);
    layout->addWidget(message_, 1);
    layout->addWidget(close);
    // The close button goes through IsOpen rather than hide(), so open_ and the bar's visibility
    // change together.
    connect(close, &QPushButton::clicked, this, [this] { IsOpen(false); });
    Severity(InfoBarSeverity::Informational);
    hide();
}

void InfoBar::IsOpen(bool value) {
    open_ = value;
    setVisible(value);
}

QString InfoBar::Title() const {
    return title_->text();
}

void InfoBar::Title(const QString& value) {
    title_->setText(value);
}

QString InfoBar::Message() const {
    return message_->text();
}

void InfoBar::Message(const QString& value) {
    message_->setText(value);
}

void InfoBar::Severity(InfoBarSeverity value) {
    severity_ = value;
    // The informational shade is the default, and each listed severity replaces it, so any other
    // value keeps the informational colour.
    const char* colour = "#e5f1fb";
    if (value == InfoBarSeverity::Success) colour = "#dff6dd";
    if (value == InfoBarSeverity::Warning) colour = "#fff4ce";
    if (value == InfoBarSeverity::Error) colour = "#fde7e9";
    // Qt style sheets write the namespaced class ui::InfoBar as ui--InfoBar, so this rule matches
    // the bar itself and not its child labels.
    setStyleSheet(QStringLiteral("ui--InfoBar { background: %1; border-radius: 4px; }").arg(QLatin1String(colour)));
}

// --- pivot and command button ----------------------------------------------------------------------------

Pivot::Pivot(QWidget* parent) : QWidget(parent), tabs_(new QTabWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_->setDocumentMode(true);
    layout->addWidget(tabs_);
    // Every change of the current tab raises SelectionChanged, including the first Append into an
    // empty pivot, which moves the index from -1 to 0.
    connect(tabs_, &QTabWidget::currentChanged, this, [this] { SelectionChanged.Invoke(this); });
}

int Pivot::Size() const {
    return tabs_->count();
}

void Pivot::Append(const QString& header, QWidget* content) {
    tabs_->addTab(content, header);
}

QWidget* Pivot::ItemAt(int index) const {
    return tabs_->widget(index);
}

int Pivot::SelectedIndex() const {
    return tabs_->currentIndex();
}

void Pivot::SelectedIndex(int index) {
    // An index out of range is ignored, and the current tab stays as it was.
    if (index >= 0 && index < tabs_->count()) tabs_->setCurrentIndex(index);
}

AppBarButton::AppBarButton(QWidget* parent) : QToolButton(parent) {
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setAutoRaise(true);
    connect(this, &QToolButton::clicked, this, [this] { Click.Invoke(this); });
}

void AppBarButton::Flyout(MenuFlyout* flyout) {
    flyout_ = flyout;
    setMenu(flyout);
    // With a flyout, a single press opens the menu. Passing null clears the menu and returns to
    // the delayed mode.
    setPopupMode(flyout ? QToolButton::InstantPopup : QToolButton::DelayedPopup);
}

}  // namespace ui
