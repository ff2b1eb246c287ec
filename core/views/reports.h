// The printable reports, made from what the store gives or refused with why: a report whose
// currencies, date format or stock could not be read is not made at all.
#pragma once

#include "core/store/store_read.h"
#include "json11/json11.hpp"

#include <string>

class Core;

// The period report of the listed documents (filter: report_title, date_name, date_type, from_date,
// to_date); totals in the home currency through each document's exchange rate.
store::StoreRead<std::string> documents_report(Core& core, bool wide_margin, const json11::Json& documents,
                                               const json11::Json& filter);
// The stock report: one line per item with its summed stock movements.
store::StoreRead<std::string> inventory_report(Core& core);
