// What the document page does while the store does not answer it: the preview keeps the last page
// drawn from whole data, the record lists what they last showed, a bar says why, and what was not
// read is read again until it is.
#include "app/editor/DocumentPage.h"

#include "app/App.h"
#include "core/store/bounded_reads.h"
#include "ui/Inputs.h"

#include <QLayout>

#include <algorithm>
#include <utility>

namespace Tavrin {

namespace {

void open_bar(ui::InfoBar* bar, const std::string& text) {
    bar->Title(ui::qs(own_text("Nem friss", "Not current")));
    bar->Message(ui::qs(text));
    bar->IsOpen(true);
}

}  // namespace

void DocumentPage::TellStoreHeld(StoreFailure failure, bool own_work) {
    stale_failure_ = failure;
    stale_own_work_ = own_work;
    const std::string why = window_read_text(failure, own_work);
    // Each bar beside what it speaks of, so that it shows where the user is looking.
    if (preview_stale_)
        open_bar(storeHeldInfoBar,
                 why + own_text(" Az előnézet addig a legutóbb beolvasott állapotot mutatja, és magától frissül, amint "
                                "az adatok beolvashatók.",
                                " Until then the preview shows what was last read, and refreshes by itself once the "
                                "data can be read."));
    // Short, for the narrow column it pushes down: the search box stays near.
    const std::string cause = read_refusal_cause(failure, own_work);
    if (search_stale_) {
        open_bar(searchHeldInfoBar,
                 own_text("A keresés nem futott le: ", "The search did not run: ") + cause +
                     own_text(". A lista a korábbi találatokat mutatja; a keresés magától megismétlődik.",
                              ". The list shows the earlier matches; the search runs again by itself."));
        FitRecordsToSearchBar();
    }
    if (!stale_retry_) stale_retry_ = retry_timer(this, kStaleRetryMs, [this] { RetryStaleReads(); });
    if (!stale_retry_->isActive()) stale_retry_->start();
}

void DocumentPage::RetryStaleReads() {
    if (!g_core || (!preview_stale_ && !search_stale_ && template_steps_waiting_ == 0)) {
        StoreReadsCurrent();
        return;
    }
    retrying_ = true;
    if (search_stale_) SearchRecords();
    // The search's hold failed: the preview's would too (one bound per retry).
    if (!search_stale_ && template_steps_waiting_ != 0)
        StepTemplate(std::exchange(template_steps_waiting_, 0));
    else if (!search_stale_ && type_change_stale_)
        OnSelectorChanged(docTypesCombBox);
    else if (!search_stale_ && preview_stale_)
        RefreshDocument();
    retrying_ = false;
}

void DocumentPage::StoreReadsCurrent() {
    if (!preview_stale_ && storeHeldInfoBar) storeHeldInfoBar->IsOpen(false);
    if (!search_stale_ && searchHeldInfoBar) {
        searchHeldInfoBar->IsOpen(false);
        FitRecordsToSearchBar();
    }
    if (!preview_stale_ && !search_stale_ && template_steps_waiting_ == 0 && stale_retry_) stale_retry_->stop();
}

void DocumentPage::FitRecordsToSearchBar() {
    QWidget* place = searchHeldInfoBar->parentWidget();
    if (!searchHeldInfoBar->IsOpen()) {
        place->hide();
        recordsPivot->setMinimumHeight(kRecordsMinimumHeight);
        return;
    }
    // The bar's whole text at the column's width, taken from the lists' least height: the column needs
    // no more height with the bar than without it, so nothing in it moves down.
    const int width = recordsPanel->width();
    const int bar = searchHeldInfoBar->hasHeightForWidth() ? searchHeldInfoBar->heightForWidth(width)
                                                           : searchHeldInfoBar->sizeHint().height();
    searchHeldInfoBar->setMinimumHeight(bar);
    place->show();
    recordsPivot->setMinimumHeight(std::max(0, kRecordsMinimumHeight - bar - recordsPanel->layout()->spacing()));
}

}  // namespace Tavrin
