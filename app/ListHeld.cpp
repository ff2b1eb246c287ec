// The list while the store does not answer it: the list shown stays, a bar over it says why (never a
// dialog, which would take the letters the user goes on typing), a footer of another list goes, and a
// list built anew is read again by itself until it comes.
#include "app/MainWindow.h"
#include "app/App.h"

#include "core/Core.h"
#include "core/store/bounded_reads.h"
#include "ui/Inputs.h"

#include <QTimer>

namespace Tavrin {

bool MainWindow::ListReadable(const store::BoundedHold& hold) {
    return ListReadable(hold, ListRetry::none);
}

bool MainWindow::ListReadable(const store::BoundedHold& hold, ListRetry retry) {
    if (hold.held()) return true;
    if (hold.own_work() && hold.failure() != StoreFailure::locked) {
        RefreshListOffThread();
        return false;
    }
    TellListHeld(hold.failure(), hold.own_work(), retry);
    return false;
}

void MainWindow::TellListHeld(StoreFailure failure, bool own_work, ListRetry retry) {
    if (retry == ListRetry::when_free) {
        list_retry_wanted_ = true;
        // A page asked for before the refused one does not answer it.
        ++list_generation_;
    }
    // Totals and a page label left from another list would read as this one's.
    if (!footer_of_ || FitOf(*footer_of_) == ListFit::other_list) {
        ShowListFooter(ListDrawing{});
        footer_of_.reset();
    }
    const std::string cause = read_refusal_cause(failure, own_work);
    // What the pane shows, as it is: rows of this list read before, or none (a list opened while the
    // file is held, whose pane is covered).
    const bool rows_shown = list_drawn_ && FitOf(*list_drawn_) != ListFit::other_list;
    std::string shown;
    if (rows_shown)
        shown = list_retry_wanted_
                    ? own_text(" A lista addig a korábban beolvasott sorokat mutatja, és magától frissül, amint az "
                               "adatok beolvashatók.",
                               " Until then the list shows the rows read before, and refreshes by itself once the "
                               "data can be read.")
                    : own_text(" A lista a korábban beolvasott sorokat mutatja.", " The list shows the rows read before.");
    else
        shown = list_retry_wanted_
                    ? own_text(" A lista sorai még nem olvashatók be, ezért addig üres; magától megjelenik, amint az "
                               "adatok beolvashatók.",
                               " The list's rows could not be read yet, so it stays empty until then; it appears by "
                               "itself once the data can be read.")
                    : own_text(" A lista sorai még nem olvashatók be, ezért üres.",
                               " The list's rows could not be read yet, so it is empty.");
    listHeldBar->Title(ui::qs(own_text("A lista nem frissült", "The list was not refreshed")));
    listHeldBar->Message(ui::qs(own_text("Az adatok most nem olvashatók be: ", "The data cannot be read now: ") +
                                cause + "." + shown));
    listHeldBar->IsOpen(true);
    if (!list_retry_wanted_) return;
    if (!list_retry_) list_retry_ = retry_timer(this, kListRetryMs, [this] { RetryHeldList(); });
    if (!list_retry_->isActive()) list_retry_->start();
}

void MainWindow::RetryHeldList() {
    if (!g_core || !list_retry_wanted_) {
        list_retry_->stop();
        return;
    }
    // A read off the window's thread answers first.
    if (lists_in_flight_ > 0) return;
    RefreshListWithin(std::string(), kListRetryBound);
}

void MainWindow::ListHeldEnded() {
    list_retry_wanted_ = false;
    listHeldBar->IsOpen(false);
    if (list_retry_) list_retry_->stop();
    // The file answers again: a refusal told in the notice bar is over.
    if (notice_bar_until_read_) noticeBar->IsOpen(false);
}

}  // namespace Tavrin
