// The words for what the window could not read within its bound.
#include "app/App.h"

#include "core/store/store_failure.h"

namespace Tavrin {

std::string window_read_text(StoreFailure failure, bool own_work) {
    if (own_work && failure != StoreFailure::locked)
        return own_text("Az adatok most nem olvashatók be: a program még dolgozik a cég adatfájlján. Várjon egy "
                        "kicsit, majd próbálja újra.",
                        "The data cannot be read now: the program is still working on the company's file. Wait a "
                        "moment, then try again.");
    return read_failure_text(failure);
}

}  // namespace Tavrin
