// The application object, and through the headers it includes every free function of the core library.
#pragma once

#include "core/config.h"
#include "core/nav/crypto.h"
#include "core/nav/envelope.h"
#include "core/nav/export.h"
#include "core/nav/invoice_checks.h"
#include "core/nav/report_outcomes.h"
#include "core/nav/report_record.h"
#include "core/nav/submission.h"
#include "core/nav/submission_search.h"
#include "core/net/cashbook_mark.h"
#include "core/net/cloud_reply.h"
#include "core/net/http.h"
#include "core/net/sync_results.h"
#include "core/net/webshop_import.h"
#include "core/shared_text.h"
#include "core/store/amounts.h"
#include "core/store/folder_lock.h"
#include "core/store/name_order.h"
#include "core/store/store_failure.h"
#include "core/store/store_read.h"
#include "core/sync_notices.h"
#include "core/text_fold.h"
#include "core/util.h"
#include "core/views/list_page.h"
#include "core/views/pagination.h"
#include "json11/json11.hpp"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct sqlite3;
namespace lease {
struct Sightings;
}

namespace store {
class Statement;
class RowWriter;
}

class Core {
public:
    Core(std::string data_folder, std::string app_folder, std::map<std::string, std::string> system_info,
         std::vector<std::string> month_names, std::vector<std::map<int, std::string>> weekday_names,
         std::string language, std::string accent_color);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // --- state -----------------------------------------------------------------------------
    bool is_hungarian = false;
    // The open account: the cloud settings fetch sets it on a pool thread while the window reads it.
    SharedText current_account;
    json11::Json constants;
    std::vector<std::string> month_names;
    std::vector<std::map<int, std::string>> weekday_names;
    std::map<std::string, std::string> system_info;
    std::int32_t list_page = 0;
    std::int32_t list_count = 0;
    std::string list_summary;
    std::vector<json11::Json::object> list_rows;
    std::string data_folder;
    sqlite3* db = nullptr;
    std::string app_folder;
    std::string language;
    std::map<std::string, json11::Json> translations;
    std::string accent_color;

    // --- translations and constant tables ----------------------------------------------------
    std::string translated(std::string key, std::string arg);

    // --- formatting -------------------------------------------------------------------------
    std::string formatted_num(double value, int decimals);
    // A value that is no number (an emptied exchange rate times an amount) is shown as missing.
    std::string formatted_curr(double value, std::string currency_code, bool total, json11::Json::array currencies);
    // A document's money amount as its invoice data reports it (to the hundredth): with the
    // currency's decimals, or with two where those would drop hundredths it has (6 794,50 Ft).
    std::string formatted_amount(double value, std::string currency_code, bool total, json11::Json::array currencies);
    // The same for a sum kept in hundredths (cents_of), laid out without passing through a double; a
    // sum that has no exact value (none) is shown as missing, never as a wrong amount.
    std::string formatted_cents(std::optional<std::int64_t> cents, std::string currency_code, bool total,
                                json11::Json::array currencies);
    // An exchange rate with six decimals; a missing, zero or negative one as missing.
    static std::string formatted_rate(double rate);
    std::string formatted_address(bool single_line, std::map<std::string, std::string> fields);
    std::string formatted_date(std::string date, std::string tmpl);

    // --- list views -------------------------------------------------------------------------
    // The list page of a kind ("clients", "items", "inventory", "overdue", a document type, or the
    // master-data view "client|TYPE" / "item|TYPE" of master_record_name). Fills list_page,
    // list_count, list_summary and list_rows; page_delta -100 fills only list_rows and list_summary
    // and gives "". Refused, it gives "" too: the program reads list_html_read (list_page.h).
    std::string list_html(int page_delta, std::string list_type, json11::Json::object filter, std::string search,
                          std::string master_record_name);
    // One list page as list_html makes it, handed back rather than kept in the list members (which it
    // leaves alone), so that a thread other than the window's may make it: page `page` (0 the first),
    // or with `every_row` only every row, unpaged, and the summary.
    ListPage list_page_of(int page, bool every_row, std::string list_type, json11::Json::object filter,
                          std::string search, std::string master_record_name);
    // Makes `shown` the list's page as list_html does; its text ("" with `every_row`) or its refusal.
    store::StoreRead<std::string> keep_list_page(ListPage shown, bool every_row);
    // The six-week month grid of the tasks (rows of the task list), month 1 to 12.
    std::string calendar_html(int year, unsigned short month, std::vector<json11::Json> tasks);

    // --- document views and reports ------------------------------------------------------------
    // A document and its lines as printable A4 pages: mode 1 the document view, -1 the editor's
    // preview (rows post their line index when clicked); `extra` is the scroll position "x,y".
    std::string document_html(int mode, json11::Json document, json11::Json lines, std::string extra);
    // The period report of the listed documents (filter: report_title, date_name, date_type,
    // from_date, to_date); totals in the home currency through each document's exchange rate.
    std::string documents_report_html(bool wide_margin, json11::Json documents, json11::Json filter);
    // The stock report: one line per item with its summed stock movements. Always the print look;
    // the argument is accepted for callers that pass the margin choice and is not read.
    std::string inventory_report_html(bool wide_margin = false);

    // --- store ------------------------------------------------------------------------------
    // The hold on the data folder, taken first of all: a Core on a folder that another program (or
    // another Core of this one) holds opens no store, so it can neither write nor upload.
    using FolderClaim = ::store::FolderLock::Claim;
    FolderClaim folder_claim() const;
    // Why the folder is unguarded (claim unlockable) and what to do, in the UI language; empty otherwise.
    std::string folder_unguarded_message();
    void open_database();
    // A SELECT's or PRAGMA's rows (other text is run, giving none) and a setting's value (null when none
    // is stored), or the store's refusal.
    store::StoreRead<std::vector<json11::Json::object>> query(std::string sql);
    store::StoreRead<json11::Json> setting(std::string key);
    bool save_record(json11::Json::object record, std::string table);
    // Closes the connection under the store mutex; afterwards `db` is null and store calls return
    // empty or write nothing until the next open_database.
    void close_database();

    // The store-wide recursive mutex held by every operation of several statements.
    std::recursive_mutex store_mutex;
    // The first sightings of the leases this installation counts (core/net/lease_sightings.cpp).
    std::shared_ptr<lease::Sightings> lease_sightings;
    // Why the store's last failed write failed (none before any); a caller whose write was refused
    // reads it to tell the user why.
    StoreFailure last_write_failure() const { return write_failure.load(); }
    std::atomic<StoreFailure> write_failure{StoreFailure::none};

    using DamagedFile = ::store::DamagedFile;
    // The damaged file found since the last call, if any: the app tells the user once.
    std::optional<DamagedFile> take_damaged_file();
    // The message for the user about `file`, in the UI language.
    std::string damaged_file_message(const DamagedFile& file) const;
    // The account's file that the last open_database could not open, and why; none once one opened.
    // Nothing of the company is open meanwhile (db is null).
    std::optional<store::UnopenedFile> unopened_file() const;
    // Which file, why, and what to do, in the UI language.
    std::string unopened_file_message(const store::UnopenedFile& file);

    // --- document amounts, numbering and task repetition -------------------------------------
    // kind: 0 unit net price, 1 net, 2 tax, 10 first tax, 11 second tax, 3 (and others) gross.
    // mode: 1 discounted line, 2 the discount alone, others the undiscounted line.
    double line_amount(short kind, short mode, json11::Json line);
    TaxSummary tax_summary(json11::Json lines);
    // The same over an already read `taxes` setting, so one save reads and parses it once.
    double line_amount(short kind, short mode, const json11::Json& line, const json11::Json::array& taxes);
    TaxSummary tax_summary(const json11::Json& lines, const json11::Json::array& taxes);
    // What of a line the invoice data cannot carry: quantities and unit prices have at most 12
    // digits before the point, money amounts (also in the home currency at `exchange_rate`) 13, the
    // most a double holds to the fillér.
    using LineLimit = ::store::LineLimit;
    static LineLimit line_limit(const json11::Json& line, const json11::Json::array& taxes, double exchange_rate);
    using TotalLimit = ::store::TotalLimit;
    // The totals of `summary` beyond the limit, the document's own first; empty when all fit.
    static std::vector<TotalLimit> totals_limit(const TaxSummary& summary, double exchange_rate);

    // The next number of a type, its text and a new document's record name, or the store's refusal (no
    // number comes from a refused read); inside a save's write transaction none is refused.
    store::StoreRead<int> read_next_number(std::string type);
    store::StoreRead<std::string> read_next_number_formatted(std::string type);
    store::StoreRead<std::string> read_new_document_record_name(std::string type);

    std::vector<json11::Json> repeat_options();
    std::string repeat_description(std::string rule);
    std::int64_t next_repeat_date(std::string rule);

    // --- stock and document save -------------------------------------------------------------
    // Completes and writes a document with all its lines in one transaction. Returns its record
    // name, or an empty text when nothing could be written (the store is unchanged then). A local
    // save keeps the stored document's change tag; one whose record name now holds a different
    // document (store::same_document) is saved where that document was moved, or under a free name.
    std::string save_document(std::vector<json11::Json> lines, bool from_cloud, json11::Json::object document);
    // One stock movement per line (sale, receipt, manual change or return), with its profits.
    void post_inventory(std::vector<json11::Json> lines, json11::Json document);
    // The same inside the caller's transaction: false when a write failed (the caller rolls back).
    bool post_inventory_checked(const std::vector<json11::Json>& lines, const json11::Json& document);
    std::string last_purchase_price_text(std::string item_record_name);
    std::string stock_quantity_text(std::string item_record_name);

    // --- imports ----------------------------------------------------------------------------
    // Clients (10 columns) and items (8 columns) from semicolon-separated UTF-8 files; lines of the
    // wrong shape, with unknown settings values or duplicating a stored record are skipped. Rows are
    // written in transactions of 100; `on_done` gets the number of rows written, once, on the
    // calling thread, before the call returns.
    void import_clients(std::string path, std::function<void(int)> on_done);
    void import_items(std::string path, std::function<void(int)> on_done);
    // Archived invoices with the clients and items they name, from the first line of an import file
    // (one JSON array). mode: 0 all, 1 clients, 2 items, 3 clients and items, 4 invoices and
    // clients, 5 invoices and items; any other value writes nothing. `on_done` gets the number of
    // invoices in the file, once, on the calling thread.
    void import_invoices(std::string path, int mode, std::function<void(int)> on_done);

    // --- network --------------------------------------------------------------------------

    // A request to the account's private cloud database; `done` gets the reply unchanged.
    void cloudkit_request(std::string endpoint, json11::Json body, JsonCallback done);
    using CloudReply = ::net::CloudReply;
    // `total_seconds` (above 0) bounds the whole request.
    CloudReply cloudkit_exchange(const std::string& endpoint, const json11::Json& body, long total_seconds = 0);
    // The signed-in user's web-auth token, kept in the data folder's file "tvrat".
    void save_web_auth_token(std::string token);
    std::string load_web_auth_token();
    // The page that opens the cloud sign-in address and posts the session token back.
    std::string cloudkit_signin_page(std::string signin_url);
    // Looks for a newer build; `done` gets the release notes once the installer is downloaded,
    // an empty text otherwise.
    void check_update(std::string running_version, std::function<void(std::string)> done);
    void on_update_info(const std::string& running_version, const std::function<void(std::string)>& done);
    void on_update_downloaded(const std::vector<std::string>& lines, const std::function<void(std::string)>& done);

    // --- invoice data and submission -------------------------------------------------------

    // The tax authority's InvoiceData document (version 3.0) of an invoice and its lines, every value
    // XML-escaped; a non-empty `pdf_base64` rides along as additional invoice data. In the DEMO
    // account the text "ok^1234567890".
    std::string nav_invoice_data_xml(std::vector<json11::Json> lines, json11::Json::object document,
                                     std::string pdf_base64);
    // The folder of the schema files: TAVRIN_SCHEMA_DIR, else the folder "nav/" beside the program.
    std::string nav_schema_folder();
    // True when `xml` is a well-formed document valid against the invoice data schema (the file
    // "invoiceData" of the schema folder). On failure `error`, when given, gets libxml2's last message
    // of this validation (never empty); last_xml_error() holds it too. `codes` gets where and why it
    // failed without the document's values (XmlSchema::valid), fit for a log.
    bool validate_invoice_xml(std::string xml, std::string* error = nullptr, std::string* codes = nullptr);
    // One submission with the given request id, telling apart a refusal, a service that was never
    // reached and an answer that never came. `before_send` runs after the token exchange, just before
    // the invoice goes out; when it gives an outcome, nothing is sent and the submission ends so.
    // `prepared`, when given, is the document's payload made already (nav_invoice_payload).
    using NavPayload = ::nav::NavPayload;
    // `before_send` gets the authority's time as its token exchange reply gave it (0 when it gave none).
    // `may_leave`, when given, is asked once the invoice's connection is made, right before it leaves,
    // with the moment its request's own limit ends (boot clock): false sends nothing, and the
    // submission ends as window_closed.
    NavSubmission nav_submit_invoice(std::vector<json11::Json> lines, json11::Json::object document,
                                     std::string request_id,
                                     std::function<std::optional<NavSubmission::Outcome>(std::time_t)> before_send = {},
                                     const NavPayload* prepared = nullptr, std::function<bool(double)> may_leave = {});
    NavPayload nav_invoice_payload(const std::vector<json11::Json>& lines, json11::Json::object document);
    // Reports a new or changed invoice and stores it. The report under way is recorded first: in the
    // settings row "nav_pending" (never uploaded), and, where the account uses the cloud, in the
    // company's one shared record, written only when no installation holds one; so an invoice the
    // service may hold is never unknown, and no two installations report at once. Once the service
    // has processed it (its transaction DONE), the document, its lines, stock and transaction id are
    // stored and the record removed in one transaction. An earlier report still unsettled is settled
    // first; while it stays so, nothing new is sent (result waiting).
    // `keeper`: page when an open page sends it; the hold is taken before the report is recorded.
    // `on_phase`, when given, is called on the calling thread as the report's record reaches each phase
    // (recorded, sending, received), so that a caller can tell what the report waits for as it waits.
    NavReport nav_report_invoice(std::vector<json11::Json> lines, json11::Json::object document,
                                 InvoiceKeeper keeper = InvoiceKeeper::drafts,
                                 std::function<void(const NavReportRecord&)> on_phase = {});
    // Settles the report under way, if any, from the authority's own records: its transaction when the
    // reply named it, else the user's transactions of its interval, each identified by its content.
    // Processed: the invoice is stored with its transaction id. Aborted: the record goes (refused). Its
    // number held by another invoice: the record goes and the number is not used again (taken). Not
    // there, every transaction identified, once no copy of it can still be on its way: it never
    // arrived, the record goes. With
    // `shared`, the company's shared record is read too and settled the same way, whichever
    // installation made it.
    NavSettled nav_settle_report(bool shared = false);
    // The report another installation of the company holds, as the company's shared record stands in
    // the cloud, read without asking the authority: waiting (elsewhere, number, written, deadline), or
    // none when no other installation's record stands or the cloud gave no answer.
    NavSettled nav_report_held_elsewhere();
    // Removes the company's shared record of a report this installation has stored, once the stored
    // invoice has reached the cloud; true when no shared record of it is left.
    bool nav_release_report(const std::string& record_name);
    // The record name a settled report with this request id was stored under (one of the latest 20
    // settled here), or empty; the store's refusal, never "not stored".
    store::StoreRead<std::string> nav_settled_record(const std::string& request_id);
    // How a report settled here ended (one of the latest 20 settled): none when not known.
    NavSettled nav_settled_outcome(const std::string& request_id);
    // A report that ends without its invoice stored (never arrived, refused, its number taken) keeps
    // the invoice as a draft ("DRAFT", with the document's client, lines, dates and notes) in the same
    // transaction, whoever settles it; a report of an invoice issued from a kept draft that is not used
    // up yet writes that draft again instead of a new one. nav_invoice_keeper: who tells of it and
    // issues it (the one decision every settler and the app ask). A page lets a report go when it
    // closes; its draft is then the drafts list's.
    InvoiceKeeper nav_invoice_keeper(const std::string& request_id);
    void nav_release_invoice(const std::string& request_id);
    // The draft kept for this report, if one was and it is not used up.
    store::StoreRead<std::optional<KeptDraft>> nav_kept_draft(const std::string& request_id);
    // Where the invoice of this report is now: on its page only, in its draft, or stored.
    store::StoreRead<TypedInvoice> nav_typed_invoice(const std::string& request_id);
    // The drafts kept since the last call whose keeper is the drafts list and that are not used up,
    // each given once; those a page keeps stay until it lets them go.
    std::vector<KeptDraft> take_kept_drafts();
    // What a stored draft (its row) stands for; the one reading of its marks.
    static DraftKeeping draft_keeping(const json11::Json& draft);
    // The same of the stored document of this record name (own when it is no draft).
    store::StoreRead<DraftKeeping> draft_keeping_of(const std::string& record_name);
    // The draft an invoice document is issued from: the kept draft its page shows ("kept_draft"), else
    // the document it was made from; empty when none.
    static std::string draft_source(const json11::Json& document);
    // The numbers the authority holds for other invoices, learnt by any installation ({"type", "year",
    // "number", "number_formatted"}): never reported again, passed over in numbering; or the refusal.
    store::StoreRead<json11::Json::array> nav_taken_numbers();
    // The report under way: none when no report is, or the store's refusal, never "none under way".
    store::StoreRead<std::optional<NavReportRecord>> nav_pending_record();
    // How long a save waits for the authority to process an invoice whose answer did not come, before
    // telling the user: TAVRIN_NAV_SETTLE_SECONDS, else 45. It never frees a number.
    static int nav_settle_seconds();
    using NavSought = ::nav::NavSought;
    // Finds it: first the invoice the authority holds under the number, then the technical user's
    // transactions of the interval, every page, each transaction identified by its original request
    // (asked once: a finished one never changes). Absent only when every page was read and every
    // transaction identified; a transaction without readable content is told apart by the invoice held
    // under the number. One call reads a bounded number of pages, paced, and each of its requests gets
    // what is left of the call's time; the next call (of this run or a later one) goes on under the
    // interval that was listed, and lists next what the report needs beyond it.
    NavFound nav_find_submission(const NavSought& sought);
    // The status of one known transaction of this invoice data (the reply of its submission); a
    // refusal of a duplicate number is settled by the invoice that holds the number.
    NavFound nav_transaction_outcome(const NavSought& sought, const std::string& transaction_id);
    // The invoice the authority holds under the number (queryInvoiceData): done with its transaction
    // when it is this invoice data, taken when it is another, absent when there is none.
    NavFound nav_invoice_holder(const NavSought& sought);
    // The technical user's credentials with the supplier's tax number, as a request's credentials
    // object; empty when one of them is missing; the store's refusal of the supplier's settings.
    store::StoreRead<json11::Json::object> nav_credentials(const std::string& tax_number = "");
    // The company's shared record of a report under way, in the cloud (record type "InvoiceReport").
    // nav_shares_reports: the account uses the cloud (not DEMO, signed in). nav_share_report writes the
    // record only when none exists; `change_tag` gets its tag. nav_shared_report reads it ({"report",
    // "tag"}, or {"unreadable": true, "tag"} when it cannot be read; null when none), `reachable` false
    // when the cloud gave no answer. nav_unshare_report
    // removes it, only while it still has that tag; true when nothing of that report is left (false
    // when its sender has written it anew since, as it went on to send).
    using SharedWrite = ::nav::SharedWrite;
    bool nav_shares_reports();
    // The open company was deleted on another computer (its zone is gone, and this installation knows
    // it): nothing of it is synced or shared, and no invoice is reported in it. Or the store's refusal.
    store::StoreRead<bool> company_deleted_elsewhere();
    SharedWrite nav_share_report(const NavReportRecord& report, std::string& change_tag, std::string& reason);
    json11::Json nav_shared_report(bool& reachable);
    bool nav_unshare_report(const std::string& change_tag);
    // Writes the shared record anew, only while it still has `change_tag`, which then gets the new tag;
    // false when it could not (changed or removed meanwhile, or the cloud gave no answer).
    bool nav_reshare_report(const NavReportRecord& report, std::string& change_tag);
    // Stored invoices whose accounting upload is owed here (the invoice's own `cashbook_owed`, which
    // travels with it, and the local list an earlier version kept), and the clearing of one once done.
    std::vector<std::string> cashbook_pending();
    // The same, or the store's refusal: an unread list is no "nothing owed".
    store::StoreRead<std::vector<std::string>> cashbook_owed();
    void cashbook_uploaded(const std::string& record_name);
    // Just before an owed upload is sent: the company's mark of it in the cloud (record
    // "cashbook_upload_<invoice>"), which names its sender and the moment by which that sender's upload is
    // done, and says so once the service took it. send: the mark is this installation's now (made, renewed,
    // or taken over from a sender past its moment, who no longer sends), `change_tag` its tag; done: the
    // service took it (owed here no more); wait: another installation sends it within its moment (still
    // owed: look again in `wait_seconds`); unknown: the cloud gave no answer (still owed); lapsed: the
    // mark was this installation's, but its moment ran too short before the upload could leave (nothing
    // went: the mark is read again).
    using UploadMark = ::net::UploadMark;
    using UploadTurn = ::net::UploadTurn;
    UploadTurn cashbook_mark_upload(const std::string& record_name);
    // The service took the upload sent under `turn`: owed here no more, and the mark says it is done,
    // its write tried again while the mark holds (what is still unwritten, cashbook_finish_marks writes
    // once the cloud can be written).
    void cashbook_upload_accepted(const std::string& record_name, const UploadTurn& turn);
    void cashbook_finish_marks();
    // As the program closes: the marks this run took for uploads it did not send (none left, or the
    // service answered that it did not take it) are written free, so that the next start or another
    // installation sends them at once. Bounded in time; a mark not released is waited out.
    void cashbook_release_marks();
    // The longest an upload's request lasts (TAVRIN_CASHBOOK_REQUEST_SECONDS, 120 by default), and the
    // length of a sender's mark, within which it has sent and recorded the service's answer.
    static long cashbook_request_seconds();
    static std::time_t cashbook_mark_seconds();
    // True when the accounting service's reply is its receipt of the document.
    static bool cashbook_accepted(const std::string& reply);
    // One upload of an invoice at a time in this process: a sender (the saving page, the retry) claims
    // an owed invoice before it uploads it, and releases it when done. `elsewhere` when the invoice is
    // not owed (uploaded meanwhile, or never) or another sender holds it; `unread` when the store
    // refused the read of what is owed (it stays owed, for a later try).
    enum class CashbookClaim { claimed, elsewhere, unread };
    CashbookClaim cashbook_claim(const std::string& record_name);
    // Whether stored invoices go to the accounting service: a connection key in the defaults, outside
    // the sample company. Or the store's refusal: unread, no invoice may be taken for one that owes none.
    store::StoreRead<bool> accounting_on();
    void cashbook_release(const std::string& record_name);
    // Writes the invoices of the filter's date range (from_to_type 0) or number range to `path` in the
    // 2013 invoice export schema, each checked against the schema (the file "23_2014_szamlasema.xsd"
    // of the schema folder); those it refuses are left out and, when `left_out` is given, added to it.
    // Returns the number of invoices written; 0 when the range holds none that the schema accepts (no
    // file is created or changed); -1 when the file could not be written and -2 when the schema could
    // not be read or refused the file as a whole (in both cases it is left as it was).
    int nav_export_xml(json11::Json filter, std::string path, std::vector<NavExportLeftOut>* left_out = nullptr);
    // Posts the invoice data with the PDF at `pdf_path` embedded to the accounting service's document
    // pool; the reply body as received, empty when nothing came back (or nothing could be sent). Under a
    // mark taken in the cloud (`turn`), it leaves only while the mark holds for the request's whole limit;
    // otherwise nothing goes and the turn says lapsed.
    std::string cashbook_upload(std::vector<json11::Json> lines, json11::Json::object document, std::string token,
                                std::string pdf_path, UploadTurn* turn = nullptr);

    // --- tax authority ----------------------------------------------------------------------

    // Looks a taxpayer up by tax number. `done` is called once, before the call returns: with null
    // when nothing could be asked (a tax number or the supplier's tax number under 8 characters, no
    // NAV user or password); {"failure", "message"} when no taxpayer came back, "failure" being
    // "unanswered" (no answer), "unreadable" (a reply cut short or no reply of the service),
    // "refused" (an error reply; "message" is the authority's own), "invalid" (the authority says no
    // valid taxpayer has that number) or "no_taxpayer" (a valid reply without this taxpayer's data);
    // else {"name", "identifierNumber", "postcode", "city", "street"} of the first address given.
    void nav_query_taxpayer(std::string tax_number, JsonCallback done);
    // Asks the processing result of the newest (at most 10) invoices whose NAV status is still open
    // and stores a final one ("DONE"/"ABORTED" + the first validation result code) on each, marked
    // for sync. `done` gets false when the NAV credentials are incomplete or no invoice was open.
    void nav_query_transaction_status(std::function<void(bool)> done);

    // --- sync -------------------------------------------------------------------------------

    using SentRecords = ::net::SentRecords;

    using ChangeDownload = ::net::ChangeDownload;
    using SyncOutcome = ::net::SyncOutcome;
    // One pass over the current account's zone: its changes downloaded and applied, the unsynced rows
    // and tombstones uploaded, and the changes downloaded once more. One pass runs at a time; `done`
    // gets null when nothing went up (at once for "DEMO"), else the closing download's last reply.
    SyncOutcome sync_start(JsonCallback done);
    // Downloads a zone's changes page by page from the entry {zoneID[, syncToken]}, applies them and
    // stores the newest change token; `done` gets the last reply (an error reply or null when the
    // download failed, the stored token then being that of the pages applied before the failure).
    void fetch_zone_changes(json11::Json::object zone, JsonCallback done);
    // Downloads the current account's changes since the last download.
    ChangeDownload download_changes();
    // Applies the records of downloaded change pages in one transaction and stores the token of the
    // last page; with `last` (the download is complete), also the client repairs. A record that cannot
    // be applied for what it is (not an object, data that is no row) is set aside, not applied. False
    // when a write failed (nothing of these pages is kept).
    bool apply_zone_changes(const std::vector<json11::Json>& pages, bool last);
    // The downloaded records set aside since the last call, each given once ([{"recordName",
    // "recordType"}], either empty when unreadable): the list is emptied.
    json11::Json take_set_aside_records();
    // What passes found that the user is told once (the record is emptied).
    using SyncNotices = ::SyncNotices;
    SyncNotices take_sync_notices();
    // Sends up to 200 unsynced rows and tombstones in one request (one already sent unchanged since the
    // last completed download waits for the next one; documents and deletions go only with the cloud's
    // changes in hand, that is when the pass's first download ended whole; a document the cloud has no
    // copy of yet goes as a create, which the cloud refuses when it holds the name; a document's
    // deletion goes once a look-up of the cloud's copies tells that the copy under its name is not another
    // document given its change tag again, and only its record goes where it is); `done` gets null
    // at once when there is nothing to send.
    void upload_unsynced(bool cloud_changes_in_hand, const JsonCallback& done);
    // Marks what the upload reply confirms (a row only while it still holds what was sent; a document
    // takes the change tag of its cloud copy), removes the confirmed deletions, applies the cloud's
    // records behind refused creates, and tells whether what is left goes in another batch (a few
    // rounds at most) or the closing download follows. A deletion whose record alone went up
    // (`recorded_only`: the record's name, and the row deleted) is done once the cloud took the record.
    enum class UploadNext { nothing_sent, another_batch, closing_download };
    UploadNext apply_modify_result(json11::Json reply, const SentRecords& sent,
                                   const std::map<std::string, std::string>& recorded_only);
    // The documents made here that took a new number because another installation had made one of the
    // same type and number ([{"type", "created", "old", "new"}], the numbers as formatted), each
    // given once: the list is emptied.
    json11::Json take_renumbered_documents();
    // What the window took of the notices above (take_kept_drafts, take_set_aside_records,
    // take_sync_notices, take_renumbered_documents) and could not tell after all, as it left the
    // account first: put back beside what came since, to be told at the next look. False when a write
    // failed.
    using UntoldNotices = ::net::UntoldNotices;
    bool put_back_untold(const UntoldNotices& untold);

    // Reads the accounts record and brings the machine in line with it: the local accounts list, a
    // first start when the cloud has no accounts, the sample company when the open account is gone,
    // else the open account's changes downloaded.
    void fetch_cloud_settings(JsonCallback done);
    void on_cloud_settings(json11::Json answer, const JsonCallback& done);
    void save_cloud_settings(json11::Json answer, const JsonCallback& done);
    void on_cloud_settings_saved(json11::Json answer, const JsonCallback& done);

    // --- accounts, web shop and logo ---------------------------------------------------------

    // Changes the accounts list (row "local" first) and then the cloud: mode -1 appends `account` and
    // creates its zone; 0 or more replaces the entry at that index; -2 removes the first entry with
    // that id and deletes its zone; -3 deletes the zone and the accounts record and signs out; any
    // other negative uploads the list as it stands. `done` is called once: with null when every step
    // succeeded; when one failed, the list is put back as it was and `done` gets why (the cloud's
    // error reply or the record's error, the answer it gave otherwise, an empty object when nothing
    // readable came back).
    void setup_account_zone(json11::Json account, std::int16_t mode, JsonCallback done);
    void on_account_zone_created(json11::Json answer, const json11::Json& account, const json11::Json::array& accounts,
                                 const JsonCallback& done);
    void on_zone_deleted_save_accounts(json11::Json answer, const json11::Json& account,
                                       const json11::Json::array& accounts, const JsonCallback& done);
    void on_zone_deleted_delete_accounts(json11::Json answer, const json11::Json& account,
                                         const json11::Json::array& accounts, const JsonCallback& done);

    using WebshopImport = ::WebshopImport;
    // Stores the web shop's orders of the last 60 days that are new here as WEBSHOP_ORDER documents,
    // then runs a sync pass; `done` gets true when at least one order was stored (called once).
    WebshopImport import_webshop_orders(std::function<void(bool)> done);

    // Stores the picture at `source_path` as the account's cloud asset `logo_name` and copies it to
    // data_folder + logo_name (only the copy for "DEMO"). `done` gets the record save's reply, an
    // error reply, or null (DEMO); it is called once.
    void upload_logo_asset(std::string source_path, std::string logo_name, JsonCallback done);
    void upload_asset_file(json11::Json reply, const std::string& source_path, const std::string& logo_name,
                           const JsonCallback& done);
    void on_logo_uploaded(json11::Json reply, const std::string& source_path, const std::string& logo_name,
                          const JsonCallback& done);

    // Sets one member of the settings row "local" (never uploaded), keeping its other members.
    bool save_local_member(const std::string& name, json11::Json value);
    // The companies and the company deletions this installation has known this run, in whichever
    // company's file was open: carried into the next file opened, whose own row may be older. Read and
    // written by the accounts steps alone, under their hold of the pass.
    json11::Json companies_known_here;

private:
    // --- sync internals -----------------------------------------------------------------------
    // Held for a whole pass (and for the accounts record), so passes never overlap and the change
    // token only moves forward. Taken before the store mutex: never start a pass inside a store
    // transaction.
    std::recursive_mutex sync_mutex;
    // The zone entry of the current account's download: zoneID and, when one is stored, syncToken; or
    // the store's refusal of the token's read (no token is no refusal: that download lists the zone).
    store::StoreRead<json11::Json::object> sync_zone_entry();
    // Uploads repeated in the current pass after the cloud refused to create records it already held.
    int repeated_uploads = 0;
    // Further uploads of the current pass after full ones, and whether its uploads may send documents
    // and deletions (its first download was whole).
    int further_uploads = 0;
    bool upload_changes_in_hand = false;
    // One batch of upload_unsynced: read, sent, its result applied; the batches follow one another.
    UploadNext upload_batch();
    // The zone's identity record stands in the cloud although this installation never learnt it: it
    // is read and learnt.
    void learn_zone_identity();
    // Gets the cloud's records of these names and applies them as a download does.
    bool apply_cloud_records(const std::vector<std::string>& names);
    // The last download of a pass, which ends it with `done`.
    void closing_download(const JsonCallback& done);
    // A download of the zone's changes from the entry {zoneID[, syncToken]}. A token the cloud refuses
    // is dropped and the zone asked for from its start.
    ChangeDownload download_zone_changes(json11::Json::object zone);

    // The owed accounting uploads claimed by a sender (under store_mutex).
    std::set<std::string> cashbook_claims;
    // The marks this run took whose upload the service did not take and may not have reached, by
    // invoice, with the mark's change tag (under store_mutex): released as the program closes.
    std::map<std::string, std::string> cashbook_marks_taken;
    // The reports whose keeper is an open page (nav_invoice_keeper), held from before they are recorded.
    std::mutex held_reports_mutex;
    std::set<std::string> held_reports;
    void nav_hold_for_page(const std::string& request_id);

    // --- store internals --------------------------------------------------------------------
    friend class store::Statement;
    friend class store::RowWriter;
    void open_account_file(bool may_rebuild, bool check_file = true);
    void set_aside_damaged_file(const std::string& path);
    std::mutex damaged_mutex;
    std::optional<DamagedFile> damaged_file;
    void keep_unopened_file(const std::string& path, AccountFileProblem problem);
    store::StoreRead<bool> has_settings_table();
    StoreFailure write_new_schema();
    mutable std::mutex unopened_mutex;
    std::optional<store::UnopenedFile> unopened;
    bool rebuild_account_file();
    void remove_leftover_files();
    const std::vector<std::pair<std::string, std::string>>& table_columns(const std::string& table);
    // Column names and declared types per table, read once per connection; dropped whenever
    // statements that may change tables run.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> store_columns;
    std::unique_ptr<::store::FolderLock> folder_lock;

    void fill_translations_en();
    void fill_translations_hu();
    void build_constants();
    void choose_current_account();
};

// The one application object of the running program.
extern Core* g_core;
