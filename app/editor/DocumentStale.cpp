// What the document page does while the store does not answer it: the preview keeps the last page
// drawn from whole data, the record lists what they last showed, a bar says why, and what was not
// read is read again until it is.
#include "app/editor/DocumentPage.h"

#include "app/App.h"
#include "core/store/bounded_reads.h"

namespace Tavrin {

void DocumentPage::TellStoreHeld(StoreFailure failure, bool own_work) {
    stale_failure_ = failure;
    stale_own_work_ = own_work;
    std::string text = window_read_text(failure, own_work);
    if (preview_stale_)
        text += own_text(" Az előnézet addig a legutóbb beolvasott állapotot mutatja, és magától frissül, amint az "
                         "adatok beolvashatók.",
                         " Until then the preview shows what was last read, and refreshes by itself once the data "
                         "can be read.");
    if (search_stale_)
        text += own_text(" A keresés nem futott le: magától megismétlődik.", " The search did not run: it runs again by itself.");
    storeHeldInfoBar->Title(ui::qs(own_text("Nem friss", "Not current")));
    storeHeldInfoBar->Message(ui::qs(text));
    storeHeldInfoBar->IsOpen(true);
    if (!stale_retry_) {
        stale_retry_ = new QTimer(this);
        stale_retry_->setInterval(kStaleRetryMs);
        connect(stale_retry_, &QTimer::timeout, this, [this] { RetryStaleReads(); });
    }
    if (!stale_retry_->isActive()) stale_retry_->start();
}

void DocumentPage::RetryStaleReads() {
    if (!g_core || (!preview_stale_ && !search_stale_)) {
        StoreReadsCurrent();
        return;
    }
    retrying_ = true;
    if (search_stale_) SearchRecords();
    // The search's hold failed: the preview's would too (one bound per retry).
    if (!search_stale_ && type_change_stale_)
        OnSelectorChanged(docTypesCombBox);
    else if (!search_stale_ && preview_stale_)
        RefreshDocument();
    retrying_ = false;
}

void DocumentPage::StoreReadsCurrent() {
    if (preview_stale_ || search_stale_) return;
    if (stale_retry_) stale_retry_->stop();
    if (storeHeldInfoBar) storeHeldInfoBar->IsOpen(false);
}

}  // namespace Tavrin
