#include "app/MainWindow.h"
#include "app/App.h"
#include "app/settings/SettingsPage.h"

#include "core/Core.h"
#include "ui/Inputs.h"

#include <QGridLayout>
#include <QScreen>
#include <QTimer>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace Tavrin {

namespace {

// The list entries of the navigation, in their order: the name is the list type, the key that of
// the label's translation. The fourth entry is the one shown first.
struct ListEntry {
    const char* name;
    const char* label_key;
};
const ListEntry kListEntries[12] = {
    {"TASK", "tasks"},
    {"clients", "clients"},
    {"items", "items"},
    {"INVOICE", "invoices"},
    {"PROFORMA", "proformas"},
    {"ESTIMATE", "estimates"},
    {"DELIVERY_NOTE", "delivery_notes"},
    {"PURCHASE_ORDER", "purchase_orders"},
    {"PURCHASE_RECEIVE", "purchase_receives"},
    {"DRAFT", "drafts"},
    {"WEBSHOP_ORDER", "webshop"},
    {"inventory", "inventory"},
};


ui::MenuFlyoutItem* menu_item(ui::MenuFlyout* flyout, const char* name, const QString& text) {
    auto* item = new ui::MenuFlyoutItem(flyout);
    item->setObjectName(name);
    item->Text(text);
    flyout->Append(item);
    return item;
}

ui::Button* button(const char* name, const QString& text) {
    auto* b = new ui::Button;
    b->setObjectName(name);
    b->Content(text);
    return b;
}

const int kTitleButtonWidth = 160;

// A warning over the list, closed until there is something to say.
ui::InfoBar* warning_bar(const char* name) {
    auto* bar = new ui::InfoBar;
    bar->setObjectName(name);
    bar->Severity(ui::InfoBar::InfoBarSeverity::Warning);
    bar->IsOpen(false);
    return bar;
}

}  // namespace

// The window at its preferred size, or at what the screen's free area holds with the window's
// frame (a small laptop screen holds less), centred in that area so that no part of it is off the
// screen. Its smallest size is bounded the same way.
void place_window(QWidget* window, QSize size, const QScreen* screen) {
    if (!screen) {
        window->resize(size);
        return;
    }
    const QRect room = screen->availableGeometry();
    // The frame is not known before the window is shown; a title bar and borders are allowed for.
    const QSize frame(16, 48);
    const QSize fits = room.size() - frame;
    window->setMinimumSize(window->minimumSize().boundedTo(fits));
    size = size.boundedTo(fits);
    window->resize(size);
    window->move(room.left() + std::max(0, (room.width() - size.width() - frame.width()) / 2),
                 room.top() + std::max(0, (room.height() - size.height() - frame.height()) / 2));
}

MainWindow::MainWindow() {
    print_view = new ui::WebView2(this);
    print_view->hide();

    InitializeComponent();

    SetIcon(ui::qs(get_app_folder() + "tavrin.png"));
    Title(tr_key("tavrin_invoice"));
    // Every command stays within reach down to this size.
    setMinimumSize(800, 600);
    place_window(this, QSize(1280, 800), screen());

    const std::tm today = local_time(0);
    calendar_month = QDate(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday);
    list_filter = fresh_list_filter(one_year_back());

    reportPace = new QTimer(this);
    reportPace->setObjectName("reportPace");
    reportPace->setInterval(kReportPaceMs);
    connect(reportPace, &QTimer::timeout, this, &MainWindow::OnReportPace);
    reportPace->start();

    listDrawLimit = new QTimer(this);
    listDrawLimit->setObjectName("listDrawLimit");
    listDrawLimit->setSingleShot(true);
    listDrawLimit->setInterval(kListDrawLimitMs);
    connect(listDrawLimit, &QTimer::timeout, this, &MainWindow::OnListDrawLimit);
}

MainWindow::~MainWindow() {
    // The document window is a window of its own (see OpenDocumentWindow): it goes with this one.
    delete document_window.data();
}

// The window's layout: the sign-in views under the navigation view, which is hidden until the
// cloud set-up is done; inside the navigation, the tool bar, the tabs and the list.
void MainWindow::InitializeComponent() {
    if (content_loaded_) return;
    content_loaded_ = true;

    auto* root = new QWidget;
    auto* grid = new QGridLayout(root);
    grid->setContentsMargins(0, 0, 0, 0);

    auto* start = new ui::WebView2;
    start->setObjectName("startWebView");
    grid->addWidget(start, 0, 0);
    auto* popup = new ui::WebView2;
    popup->setObjectName("popupWebView");
    popup->setMinimumSize(480, 480);
    popup->setMaximumSize(560, 720);
    grid->addWidget(popup, 0, 0, Qt::AlignCenter);

    auto* nav = new ui::NavigationView;
    nav->setObjectName("navigationView");
    nav->setAutoFillBackground(true);
    nav->hide();
    grid->addWidget(nav, 0, 0);
    // The busy indicator has a strip of its own under the rest: work that runs long (a file held by
    // another program) never paints it over a tab's content. The strip keeps its height while the
    // indicator is hidden, so that nothing above it moves.
    auto* busy = new ui::ProgressRing;
    busy->setObjectName("busyIndicator");
    QSizePolicy keep_strip = busy->sizePolicy();
    keep_strip.setRetainSizeWhenHidden(true);
    busy->setSizePolicy(keep_strip);
    grid->setVerticalSpacing(0);
    grid->addWidget(busy, 1, 0, Qt::AlignHCenter);
    grid->setRowStretch(0, 1);

    // The tool bar above the tabs.
    auto* content = new QWidget;
    auto* content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    content_layout->addLayout(bar);
    auto* search = new ui::AutoSuggestBox;
    search->setObjectName("searchBox");
    search->PlaceholderText(QString::fromUtf8("Keresés"));
    bar->addWidget(search, 1);
    auto* new_document = button("newDocument", QString::fromUtf8("+ Bizonylat"));
    auto* new_client = button("newClient", "+ " + tr_key("client"));
    auto* new_item = button("newItem", "+ " + tr_key("item"));
    bar->addWidget(new_document);
    bar->addWidget(new_client);
    bar->addWidget(new_item);

    // Commands on the selected record.
    auto* record_button = new ui::DropDownButton;
    record_button->setObjectName("recordCommandsButton");
    record_button->Content(QString::fromUtf8("Műveletek"));
    auto* record_menu = new ui::MenuFlyout(record_button);
    record_button->Flyout(record_menu);
    bar->addWidget(record_button);
    recordCommandsButton = record_button;
    // Commands on the whole list, or the task list's two views, in one place at the end of the bar:
    // the place keeps its width when they are hidden (on a record's tab), so that no button of the bar
    // moves under the mouse.
    auto* list_place = new QWidget;
    auto* list_place_layout = new QHBoxLayout(list_place);
    list_place_layout->setContentsMargins(0, 0, 0, 0);
    auto* list_only = new ui::Panel(ui::Panel::Orientation::Horizontal);
    list_only->setObjectName("listOnlyElement");
    auto* list_button = new ui::DropDownButton;
    list_button->Content(tr_key("filter"));
    auto* list_menu = new ui::MenuFlyout(list_button);
    list_button->Flyout(list_menu);
    list_only->Append(list_button);
    list_place_layout->addWidget(list_only);
    auto* task_list = new ui::Panel(ui::Panel::Orientation::Horizontal);
    task_list->setObjectName("taskListElement");
    auto* task_button = new ui::DropDownButton;
    task_button->Content(tr_key("tasks"));
    auto* task_menu = new ui::MenuFlyout(task_button);
    task_button->Flyout(task_menu);
    task_list->Append(task_button);
    list_place_layout->addWidget(task_list);
    list_place->setFixedWidth(std::max(list_only->sizeHint().width(), task_list->sizeHint().width()));
    bar->addWidget(list_place);

    // While an invoice's report waits for the tax authority, a line over the tabs says so, whatever
    // tab or page is shown.
    auto* notice = new ui::TextBlock;
    notice->setObjectName("reportNotice");
    notice->setWordWrap(true);
    notice->setContentsMargins(8, 4, 8, 4);
    notice->setStyleSheet("QLabel { background: #FFF4CE; color: #3B2A00; border-bottom: 1px solid #E6D28A; }");
    notice->hide();
    content_layout->addWidget(notice);
    reportNotice = notice;
    noticeBar = warning_bar("noticeBar");
    content_layout->addWidget(noticeBar);

    // The tabs; the first holds the list, or the settings page in its place.
    auto* tabs = new ui::TabView;
    tabs->setObjectName("tabView");
    content_layout->addWidget(tabs, 1);
    // The title button shows the selected tab's header. Its place keeps one width, whatever the header and
    // whether the button is shown, so that the tabs beside it never move under the mouse.
    auto* title_place = new QWidget;
    auto* title_layout = new QHBoxLayout(title_place);
    title_layout->setContentsMargins(0, 0, 0, 0);
    auto* title_button = button("tabTitleButton", QString());
    title_button->setFlat(true);
    title_button->setFixedWidth(kTitleButtonWidth);
    title_button->TextTrimming(true);
    QSizePolicy keep_place = title_button->sizePolicy();
    keep_place.setRetainSizeWhenHidden(true);
    title_button->setSizePolicy(keep_place);
    title_layout->addWidget(title_button);
    title_place->setFixedWidth(kTitleButtonWidth);
    tabs->setCornerWidget(title_place, Qt::TopLeftCorner);
    auto* home = new ui::TabViewItem;
    home->setObjectName("homeTabItem");
    home->IsClosable(false);
    tabs->Append(home);
    auto* home_content = new QWidget;
    auto* home_layout = new QVBoxLayout(home_content);
    home_layout->setContentsMargins(0, 0, 0, 0);
    home->Content(home_content);

    auto* list_area = new ui::Panel;
    list_area->setObjectName("listArea");
    home_layout->addWidget(list_area, 1);
    auto* settings = new SettingsPage;
    settings->setObjectName("settingsView");
    settings->hide();
    home_layout->addWidget(settings, 1);

    // The list view, and over it the cover shown while it does not show the list the tab names; the
    // view stays shown beneath, so that it goes on drawing.
    auto* view_place = new QWidget;
    auto* view_layout = new QGridLayout(view_place);
    view_layout->setContentsMargins(0, 0, 0, 0);
    auto* list_view = new ui::WebView2;
    list_view->setObjectName("listWebView");
    view_layout->addWidget(list_view, 0, 0);
    auto* cover = new QWidget;
    cover->setObjectName("listCover");
    cover->setBackgroundRole(QPalette::Base);
    cover->setAutoFillBackground(true);
    cover->hide();
    view_layout->addWidget(cover, 0, 0);
    listCover = cover;
    // What the list view does not show: a list not drawn, a list the store refused.
    listNotShownBar = warning_bar("listNotShownBar");
    list_area->Append(listNotShownBar);
    listHeldBar = warning_bar("listHeldBar");
    list_area->Append(listHeldBar);
    list_area->Append(view_place, 1);
    auto* list_bar = new ui::Panel(ui::Panel::Orientation::Horizontal);
    list_area->Append(list_bar);
    auto* summary = new ui::TextBlock;
    summary->setObjectName("listSummaryText");
    // A long totals line wraps rather than push the paging buttons out of the window.
    summary->setWordWrap(true);
    list_bar->Append(summary, 1);
    auto* back = button("listPageBackButton", QString::fromUtf8("◀"));
    back->Tag(QString("-1"));
    auto* page_text = new ui::TextBlock;
    page_text->setObjectName("listPageText");
    auto* forward = button("listPageForwardButton", QString::fromUtf8("▶"));
    forward->Tag(QString("1"));
    list_bar->Append(back);
    list_bar->Append(page_text);
    list_bar->Append(forward);
    nav->Content(content);

    // The connection table, in id order.
    Connect(1, this);
    Connect(2, start);
    Connect(3, popup);
    Connect(4, nav);
    Connect(5, busy);
    Connect(6, search);
    Connect(7, new_document);
    Connect(8, new_client);
    Connect(9, new_item);
    for (int i = 0; i < 12; ++i) {
        auto* item = new ui::NavigationViewItem;
        item->setObjectName(kListEntries[i].name);
        item->Content(tr_key(kListEntries[i].label_key));
        nav->MenuItems().Append(item);
        Connect(10 + i, item);
    }
    auto* accounts = new ui::NavigationViewItem;
    accounts->setObjectName("accountsItem");
    accounts->Content(tr_key("accounts"));
    accounts->SelectsOnInvoked(false);
    nav->FooterMenuItems().Append(accounts);
    nav->SettingsItem()->Content(tr_key("settings"));
    Connect(22, accounts);
    Connect(23, tabs);
    Connect(24, home);
    Connect(25, list_area);
    Connect(26, settings);
    Connect(27, list_view);
    Connect(28, summary);
    Connect(29, back);
    Connect(30, forward);
    Connect(31, page_text);
    Connect(32, title_button);
    Connect(33, list_only);

    const char* record_actions[10][2] = {{"actionPaid", "paid"},         {"actionResave", "save"},
                                         {"actionCopy", "duplicate"},    {"actionInvoice", "create_invoice"},
                                         {"actionPurchaseReceive", "create_receive"}, {"actionEdit", "edit"},
                                         {"actionNewForRecord", "INVOICE"}, {"actionStorno", "storno"},
                                         {"actionDelete", "delete"},     {"actionReturn", "RETURN"}};
    // A printed document or report first, as a PDF viewer offers them.
    ui::MenuFlyoutItem* save_pdf =
        menu_item(record_menu, "actionSavePdf", ui::qs(own_text("Mentés PDF-ként…", "Save as PDF…")));
    ui::MenuFlyoutItem* print_pdf = menu_item(record_menu, "actionPrintPdf", ui::qs(own_text("Nyomtatás…", "Print…")));
    record_menu->AppendSeparator();
    for (int i = 0; i < 10; ++i) Connect(34 + i, menu_item(record_menu, record_actions[i][0], tr_key(record_actions[i][1])));
    record_menu->AppendSeparator();
    const char* profits[4][2] = {{"actionProfitFifo", "profit_fifo"},
                                 {"actionProfitLifo", "profit_lifo"},
                                 {"actionProfitAvg", "profit_avg"},
                                 {"actionProfitClearing", "profit_clearing"}};
    for (int i = 0; i < 4; ++i) {
        ui::MenuFlyoutItem* item = menu_item(record_menu, profits[i][0], tr_key(profits[i][1]));
        item->Tag(QString(profits[i][1]));
        Connect(44 + i, item);
    }
    Connect(48, menu_item(list_menu, "actionReport", tr_key("report")));
    Connect(49, menu_item(list_menu, "actionInventoryReport", tr_key("report_inventory")));
    Connect(50, menu_item(list_menu, "actionNavExport", tr_key("nav")));
    list_menu->AppendSeparator();
    Connect(51, task_list);
    Connect(52, menu_item(task_menu, "actionTaskList", tr_key("tasks")));
    Connect(53, menu_item(task_menu, "actionTaskCalendar", QString::fromUtf8("Naptár")));
    Connect(54, menu_item(list_menu, "actionMonthFilter", QString::fromUtf8("Ez a hónap")));
    Connect(55, menu_item(list_menu, "actionYearFilter", QString::fromUtf8("Ez az év")));
    Connect(56, menu_item(list_menu, "actionPastYearFilter", QString::fromUtf8("Az elmúlt egy év")));
    Connect(57, menu_item(list_menu, "actionOverdueFilter", tr_key("overdue")));
    Connect(58, menu_item(list_menu, "actionCustomFilter", tr_key("filter") + QString::fromUtf8("…")));
    Connect(59, save_pdf);
    Connect(60, print_pdf);

    Content(root);
}

void MainWindow::Connect(int connection_id, QObject* target) {
    auto command = [this](QObject* sender) { OnCommandClick(sender); };
    switch (connection_id) {
    case 1:
        Closed.Add(this, [this](ui::Window* sender, ui::WindowEventArgs& args) { OnClosed(sender, args); });
        break;
    case 2:
        startWebView = static_cast<ui::WebView2*>(target);
        startWebView->Loaded.Add(this, [this](QObject* sender) { OnWebViewLoaded(sender); });
        startWebView->WebMessageReceived.Add(
            this, [this](ui::WebView2* sender, ui::WebMessageReceivedEventArgs args) { OnSignInMessage(sender, args); });
        break;
    case 3:
        popupWebView = static_cast<ui::WebView2*>(target);
        break;
    case 4:
        navigationView = static_cast<ui::NavigationView*>(target);
        navigationView->SelectionChanged.Add(
            this, [this](ui::NavigationView* sender, ui::NavigationViewSelectionChangedEventArgs args) {
                OnNavigationChanged(sender, args);
            });
        navigationView->SelectedItemInvoked.Add(
            this, [this](ui::NavigationView*, ui::NavigationViewItem*) { OnSelectedSectionInvoked(); });
        break;
    case 5:
        busyIndicator = static_cast<ui::ProgressRing*>(target);
        break;
    case 6:
        searchBox = static_cast<ui::AutoSuggestBox*>(target);
        // Every change of the text builds the list anew, from page 0.
        searchBox->TextChanged.Add(this, [this](ui::AutoSuggestBox*) { RefreshList(std::string()); });
        break;
    case 7:
    case 8:
    case 9: {
        auto* b = static_cast<ui::Button*>(target);
        (connection_id == 7 ? newDocument : connection_id == 8 ? newClient : newItem) = b;
        b->Click.Add(this, command);
        break;
    }
    case 22:
        accountsItem = static_cast<ui::NavigationViewItem*>(target);
        break;
    case 23:
        tabView = static_cast<ui::TabView*>(target);
        tabView->SelectionChanged.Add(this, [this](ui::TabView*) { OnTabSelectionChanged(); });
        tabView->TabCloseRequested.Add(this, [this](ui::TabView* sender, ui::TabViewTabCloseRequestedEventArgs args) {
            OnTabCloseRequested(sender, args);
        });
        break;
    case 24:
        homeTabItem = static_cast<ui::TabViewItem*>(target);
        break;
    case 25:
        listArea = static_cast<ui::Panel*>(target);
        break;
    case 26:
        settingsView = static_cast<SettingsPage*>(target);
        break;
    case 27:
        listWebView = static_cast<ui::WebView2*>(target);
        listWebView->WebMessageReceived.Add(
            this, [this](ui::WebView2* sender, ui::WebMessageReceivedEventArgs args) { OnListMessage(sender, args); });
        listWebView->RendererGone.Add(this, [this](ui::WebView2*) { OnListRendererGone(); });
        break;
    case 28:
        listSummaryText = static_cast<ui::TextBlock*>(target);
        break;
    case 29:
    case 30:
    case 32: {
        auto* b = static_cast<ui::Button*>(target);
        (connection_id == 29 ? listPageBackButton : connection_id == 30 ? listPageForwardButton : tabTitleButton) = b;
        b->Click.Add(this, command);
        break;
    }
    case 31:
        listPageText = static_cast<ui::TextBlock*>(target);
        break;
    case 33:
        listOnlyElement = static_cast<ui::Panel*>(target);
        break;
    case 51:
        taskListElement = static_cast<ui::Panel*>(target);
        break;
    default:
        if (connection_id >= 10 && connection_id <= 21) {
            listItems[static_cast<std::size_t>(connection_id - 10)] = static_cast<ui::NavigationViewItem*>(target);
        } else if (connection_id >= 34 && connection_id <= 60) {
            auto* item = static_cast<ui::MenuFlyoutItem*>(target);
            ui::MenuFlyoutItem** fields[27] = {
                &actionPaid,         &actionResave,       &actionCopy,           &actionInvoice,         &actionPurchaseReceive,
                &actionEdit,         &actionNewForRecord, &actionStorno,         &actionDelete,          &actionReturn,
                &profitItems[0],     &profitItems[1],     &profitItems[2],       &profitItems[3],        &actionReport,
                &actionInventoryReport, &actionNavExport, nullptr,               &actionTaskList,        &actionTaskCalendar,
                &actionMonthFilter,  &actionYearFilter,   &actionPastYearFilter, &actionOverdueFilter,   &actionCustomFilter,
                &actionSavePdf,      &actionPrintPdf};
            *fields[connection_id - 34] = item;
            item->Click.Add(this, command);
        }
        break;
    }
}

}  // namespace Tavrin
