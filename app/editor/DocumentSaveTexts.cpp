// What a save tells the user when its invoice is not stored: the tax authority's or the cloud's
// refusal, a report that waits for its answer (this save's, or another computer's), and where a draft
// keeps the invoice.
#include "app/editor/DocumentSave.h"

#include "app/App.h"
#include "core/store/record_reads.h"

using json11::Json;

namespace Tavrin {

namespace {

// Heading placed before the texts of the refused, not_sent, unavailable, outcome_unknown, dropped
// and window_closed results. The trailing newline puts the detail on its own line. The cloud-side
// results, and taken, renumber, waiting, company_deleted, draft_used and failed, are told without
// it.
const char* const kNavError = "NAV adatszolgáltatás hiba!\n";

// How long another computer's report may still keep this one waiting: until this one settles it
// itself; nothing when that is not known.
std::string wait_length_text(Core& core, const NavSettled& pending) {
    // When the deadline has already come, or is now exactly, nothing is returned. The sentence is
    // then left without a time rather than saying "at most 0 minutes".
    const std::time_t now = clock_now();
    if (pending.deadline <= now) return "";
    // Rounds up to whole minutes, so any deadline still ahead shows at least 1. With 61 seconds
    // left, (61 + 59) / 60 = 2 minutes; with 60 seconds left it is 1; with 1 second left it is
    // also 1.
    const long minutes = static_cast<long>((pending.deadline - now + 59) / 60);
    // The piece opens with a space and a parenthesis, so it fits straight after "done" and before
    // the "; it then takes the next free number" tail of the caller. Example: " (at most 2
    // minutes, until <moment>)".
    return own_text(" (legfeljebb ", " (at most ") + std::to_string(minutes) +
           own_text(" perc, legkésőbb ", " minutes, until ") + moment_text(core, pending.deadline) + ")";
}

// A report whose outcome is not known yet: which invoice waits, what the authority said last, and
// what to do. `renumbered_from`: this save's invoice went under another number than the page showed.
std::string waiting_text(Core& core, const NavSettled& pending, bool this_one, const std::string& renumbered_from) {
    // Every opening and the closing sentence below use this number. For another computer's report
    // it may be empty, and that opening then leaves out the parenthesised number.
    const std::string& number = pending.number;
    std::string text;
    // There are four openings. The first is this save's report sent under another number than the
    // page showed. The second is this save's report. The third is another computer's report. The
    // last is a report kept on this computer that is not this save's. Renumbering is told only
    // when `renumbered_from` is non-empty and differs, e.g. shown "A-15" but sent as "A-16". An
    // empty `renumbered_from` falls to the plain this-save opening.
    if (this_one && !renumbered_from.empty() && renumbered_from != number)
        text = own_text("A számla a(z) ", "The invoice took number ") + number +
               own_text(" számot kapta a(z) ", " instead of ") + renumbered_from +
               own_text(" helyett, mert az közben foglalt lett. Elküldtük a NAV-nak, de a befogadásáról még nincs válasz.",
                        ", which was taken meanwhile. It was sent to the tax authority (NAV), but whether it was "
                        "accepted is not known yet.");
    else if (this_one)
        text = own_text("A(z) ", "Invoice ") + number +
               own_text(" számú számlát elküldtük a NAV-nak, de a befogadásáról még nincs válasz.",
                        " was sent to the tax authority (NAV), but whether it was accepted is not known yet.");
    else if (pending.elsewhere)
        text = own_text("A cég egy másik gépe most küld be a NAV-nak egy számlát",
                        "Another computer of the company is reporting an invoice to the tax authority (NAV)") +
               (number.empty() ? std::string() : " (" + number + ")") +
               own_text(", és a befogadásáról még nincs válasz.", ", and whether it was accepted is not known yet.");
    else
        text = own_text("A(z) ", "Invoice ") + number +
               own_text(" számú számla még a NAV visszaigazolására vár.",
                        " is still waiting for the tax authority's (NAV) confirmation.");
    // The reason adds a second sentence to the opening. Every case text starts with a space so it
    // joins the previous sentence. There is no default, so a reason outside these cases adds
    // nothing here.
    switch (pending.reason) {
    case NavSettled::Reason::sending:
        text += own_text(" A beküldés még úton lehet.", " The report may still be on its way.");
        break;
    case NavSettled::Reason::processing:
        text += own_text(" A NAV megkapta, és még feldolgozza.", " The authority has received it and is still processing it.");
        break;
    case NavSettled::Reason::contested:
        text += own_text(" A NAV egy másik program ugyanezt a sorszámot viselő beküldését még feldolgozza, ezért még "
                         "nem dönthető el, melyik számláé a sorszám.",
                         " The authority is still processing another program's submission that may carry the same "
                         "number, so which invoice holds the number cannot be told yet.");
        break;
    case NavSettled::Reason::unreachable:
        text += own_text(" A NAV most nem érhető el, vagy nem adott értelmezhető választ.",
                         " The authority cannot be reached now, or its answer could not be read.");
        break;
    case NavSettled::Reason::unavailable:
        text += own_text(" A NAV rendszere átmenetileg nem elérhető (a NAV így jelezte); a program rövidesen újra "
                         "megkérdezi.",
                         " The authority's system is briefly unavailable (as the authority said); the program asks "
                         "again shortly.");
        break;
    case NavSettled::Reason::question_refused:
        // The authority's own error text, as formatted by `nav_error_text` from `pending.message`,
        // follows the colon directly.
        text += own_text(" A NAV hibával válaszolt a kérdésre: ", " The authority answered the question with an error: ") +
                nav_error_text(pending.message);
        break;
    case NavSettled::Reason::no_credentials:
        text += own_text(" A NAV nem kérdezhető meg, mert hiányoznak a NAV technikai felhasználó adatai "
                         "(Beállítások, NAV).",
                         " The authority cannot be asked: the tax authority's credentials are missing "
                         "(settings, NAV).");
        break;
    case NavSettled::Reason::cloud:
        text += own_text(" A felhő most nem érhető el, így a cég közös nyilvántartása nem olvasható.",
                         " The cloud cannot be reached now, so the company's shared record cannot be read.");
        break;
    case NavSettled::Reason::shared_unreadable:
        text += own_text(" A cég közös nyilvántartásában álló bejelentés nem olvasható (talán a program egy "
                         "újabb változata írta): frissítse a programot ezen a gépen.",
                         " The report standing in the company's shared record cannot be read (perhaps a newer "
                         "version of the program wrote it): update the program on this computer.");
        break;
    case NavSettled::Reason::listing_unread:
        // Progress is shown only once the page count is known (`pages_total` above zero), e.g. "3
        // / 10 pages done". Before that the count is left out, so the user never sees "0 / 0".
        if (pending.pages_total > 0)
            text += own_text(" A program most olvassa a NAV tranzakcióinak listáját: ", " The program is reading the "
                                                                                      "authority's list of transactions: ") +
                    std::to_string(pending.pages_read) + " / " + std::to_string(pending.pages_total) +
                    own_text(" oldal kész.", " pages done.");
        else
            text += own_text(" A program most olvassa a NAV tranzakcióinak listáját.",
                             " The program is reading the authority's list of transactions.");
        break;
    case NavSettled::Reason::content_unread:
        text += own_text(" A NAV egy tranzakciójának tartalma nem olvasható, így nem dönthető el, hogy "
                         "megérkezett-e a számla.",
                         " The content of one of the authority's transactions cannot be read, so whether the "
                         "invoice arrived cannot be told.");
        break;
    case NavSettled::Reason::store:
        // This case is distinct from `unrecorded` below. Here the authority has accepted the
        // invoice but the local write failed. There the decision is known but the report's record
        // could not be removed.
        text += own_text(" A NAV befogadta, de ezen a gépen nem sikerült elmenteni; a program újra megpróbálja.",
                         " The authority has accepted it, but it could not be stored on this computer; the program "
                         "tries again.");
        break;
    case NavSettled::Reason::store_unread:
        text += own_text(" Ezen a gépen az adatfájl most nem olvasható; a program újra megpróbálja.",
                         " The data file cannot be read on this computer now; the program tries again.");
        break;
    case NavSettled::Reason::unrecorded:
        text += own_text(" A NAV döntése már megvan, de a bejelentés nyilvántartását nem sikerült törölni (ezen a gépen "
                         "vagy a felhőben); a program újra megpróbálja.",
                         " The authority's decision is known, but the record of the report could not be removed (on "
                         "this computer or in the cloud); the program tries again.");
        break;
    }
    // A report of another computer: when it was recorded (when its clock can be told on this one's),
    // and from when this one may go on without it.
    if (pending.elsewhere && pending.deadline > pending.written) {
        // Reached only for another computer's report whose deadline lies after its recording time.
        // A zero `written` is taken as a recording time not readable on this computer's clock, so
        // the sentence starts without it.
        if (pending.written > 0)
            text += own_text(" A bejelentést ", " The report was recorded at ") + moment_text(core, pending.written) +
                    own_text(" órakor rögzítették; ha addig nem dől el, ", "; if it is not settled before, this computer "
                                                                           "settles it from the authority's records from ");
        else
            text += own_text(" Ha addig nem dől el, ", " If it is not settled before, this computer settles it from the "
                                                       "authority's records from ");
        // Both openings above leave the sentence unfinished, and this closes it with the deadline.
        // The English wording ends "...from <moment> on.".
        text += moment_text(core, pending.deadline) +
                own_text(" után ez a gép dönti el a NAV nyilvántartásából.", " on.");
    }
    // Another computer's report that is not this save's: the page's document was never saved. The
    // text ends with the wait length and returns early. The polling sentence and the this-save
    // ending below are therefore skipped for it.
    if (pending.elsewhere && !this_one) {
        // The other computer's invoice is not this page's: the page's document only waits.
        text += own_text(" Amíg ez ki nem derül, ezen a gépen sem küldhető be új számla, hogy egy sorszám se kerüljön "
                         "kétszer a NAV-hoz (más dokumentumok menthetők). A másik gép számláját a NAV befogadása "
                         "után a program elmenti. Ez a dokumentum nincs elmentve, a beírt adatok megmaradtak: mentse újra, "
                         "amint a másik gép végzett",
                         " Until this is known no new invoice can be reported from this computer either, so that no "
                         "number reaches the authority twice (other documents can be saved). The other computer's "
                         "invoice is stored once the authority has accepted it. This document has not been saved, "
                         "and what you entered is kept: save it again as soon as the other computer is done") +
                wait_length_text(core, pending) +
                own_text("; akkor a következő szabad sorszámot kapja.", "; it then takes the next free number.");
        // The text is complete here. The wait length may be empty when the deadline has passed.
        return text;
    }
    // Reached for this save's own report, or for a report kept on this computer that is not this
    // save's. The interval is `kReportPaceMs` in whole seconds by integer division. A pace of 2500
    // ms would read 2, because the remainder is dropped.
    text += own_text(" Amíg ez ki nem derül, új számla nem küldhető be, hogy egy sorszám se kerüljön kétszer a NAV-hoz "
                     "(más dokumentumok menthetők). A program futás közben ",
                     " Until this is known no new invoice can be reported, so that no number reaches the authority "
                     "twice (other documents can be saved). While it runs, the program asks the authority again by "
                     "itself every ") +
            std::to_string(MainWindow::kReportPaceMs / 1000) +
            own_text(" másodpercenként magától újra megkérdezi a NAV-ot, és a következő indításkor, mentéskor és a "
                     "számlák listájának megnyitásakor is; ha befogadta, a(z) ",
                     " seconds, and at the next start, at the next save and when the invoice list is opened; if it "
                     "was accepted, invoice ") +
            number +
            own_text(" számú számla el lesz mentve: ehhez nem kell semmit tennie.",
                     " is stored then: you need not do anything for that.");
    // For this save's report the invoice will be stored as it was sent, so later edits on the page
    // are lost. For any other report only this page's document stays unsaved.
    if (this_one)
        text += own_text(" Ha most módosítja a számlát, a módosítás nem kerül be: a számla úgy lesz elmentve, "
                         "ahogy a NAV-nak elküldtük.",
                         " Changes made to the invoice now are not kept: it is stored as it was sent to the authority.");
    else
        text += own_text(" Ez a dokumentum nincs elmentve; később újra mentheti.",
                         " This document has not been saved; you can save it again later.");
    // Every path that did not return early ends here. The text is opening, reason, the optional
    // other-computer timing, the polling sentence and one of the two endings.
    return text;
}


// A report waits: in a company deleted on another computer meanwhile, this page's own report (sent
// before the deletion) is told with the deletion; another's leaves this invoice refused.
std::string waiting_report_text(Core& core, const NavReport& report, const DocumentPage::SaveContextPtr& context) {
    // Ownership decides both the opening chosen in `waiting_text` and how a deletion of the
    // company is told.
    const bool own = own_report_waits(report, context);
    // In a company deleted meanwhile, a report that is not this save's is not described at all.
    // Only the deletion text is returned, at the step where the invoice is refused.
    if (context->company_deleted && !own) return company_deleted_text(core, CompanyDeletedStep::invoice_refused);
    // The page's shown number is passed as `renumbered_from`. `waiting_text` reads it only when
    // the report is this save's own.
    const std::string text = waiting_text(core, report.pending, own, context->shown_number);
    // Without a deletion the waiting text stands alone.
    if (!context->company_deleted) return text;
    // This save's own report in a deleted company: the waiting text comes first, then a blank
    // line, then the deletion text at the step where the report still waits.
    return text + "\n\n" + company_deleted_text(core, CompanyDeletedStep::report_waits);
}

// Where the invoice is kept besides the page, once a report of it ended unstored.
std::string kept_text(const DocumentPage::SaveContextPtr& context) {
    // With no kept draft in the context this gives an empty string, so callers can append it
    // unconditionally. A non-empty result opens with a space so it follows the previous sentence.
    if (!context->kept) return "";
    // The draft number comes from the context's kept entry, not from the document.
    return own_text(" A(z) ", " Draft ") + context->kept->draft_number +
           own_text(" piszkozat (Piszkozatok) is őrzi: ha itt menti újra, a számla abból készül el.",
                    " (Drafts) keeps it too: saved again here, the invoice is issued from it.");
}

// A refusal of the client's data: the document holds the client as it was dragged in, so a fix made
// in the client's data reaches it only when the client is dragged in again.
std::string partner_hint(const std::string& message) {
    // The hint is added only when `nav_error_names_client` finds the client named in the
    // authority's message. Otherwise it is empty, so callers can append it to every refusal.
    if (!nav_error_names_client(message)) return "";
    return own_text("A dokumentum a partner adatait úgy őrzi, ahogy a partnert behúzta: ha kijavította a partner "
                    "adatait, húzza be újra a partnert a dokumentumba, majd mentse újra.",
                    "The document keeps the client's data as they were when the client was dragged in: once you "
                    "have corrected the client's data, drag the client into the document again, then save again.");
}

}  // namespace

// A report counts as this save's own when it was sent during this save, or when its pending
// request id matches the one the context recorded. An empty pending id never counts as a match.
bool own_report_waits(const NavReport& report, const DocumentPage::SaveContextPtr& context) {
    return report.sent_now ||
           (!report.pending.request_id.empty() && report.pending.request_id == context->own_request_id);
}

// Builds the whole message a failed save shows. It depends on the report's result and on the
// page's save context.
std::string report_failure_text(Core& core, const NavReport& report, const DocumentPage::SaveContextPtr& context) {
    // An invoice left unstored takes precedence over every result. Its text is built from the
    // document's formatted number and returned before the switch is consulted.
    if (const std::optional<UnstoredInvoice> unstored = unstored_invoice(core, report, context))
        return unstored_invoice_text(Json(context->document)["number_formatted"].string_value(), *unstored);
    // Each result returns its own complete text. Several results append `kept_text`, which is
    // empty when no draft keeps the invoice.
    switch (report.result) {
    // A stored invoice needs no failure text. It leaves the switch and gets the empty string at
    // the end.
    case NavReport::Result::stored:
        break;
    case NavReport::Result::refused:
        // Heading first, then the authority's error text. Next comes the advice to drag the client
        // in again, only when the error names the client. Last comes where a draft keeps the
        // invoice.
        return kNavError + nav_error_text(report.message) + partner_hint(report.message) + kept_text(context);
    case NavReport::Result::not_sent:
        // Tells the user the report never reached the authority, so nothing was stored and the
        // page keeps its input.
        return kNavError + own_text("A NAV nem érhető el, ezért a számla nem lett sem elmentve, sem beküldve. "
                                    "A beírt adatok megmaradtak: ha helyreáll a kapcsolat, mentse újra.",
                                    "The tax authority (NAV) cannot be reached, so the invoice was neither "
                                    "saved nor reported. What you entered is kept: save it again when the "
                                    "connection is back.");
    // Tells the user the authority reported itself unavailable even on the repeated tries made
    // while waiting. The user is told to retry in a few minutes.
    case NavReport::Result::unavailable:
        return kNavError + own_text("A NAV rendszere átmenetileg nem elérhető (a NAV így jelezte), és a program "
                                    "várakozás közben többször újra megkérdezte, ezért a számla nem lett sem "
                                    "elmentve, sem beküldve. A beírt adatok megmaradtak: mentse újra néhány "
                                    "perc múlva.",
                                    "The tax authority's (NAV) system is briefly unavailable (as the authority "
                                    "said), also when the program asked again while it waited, so the invoice "
                                    "was neither saved nor reported. What you entered is kept: save it again "
                                    "in a few minutes.");
    // The number shown comes from the document's `number_formatted` field.
    case NavReport::Result::outcome_unknown:
        return kNavError + own_text("A(z) ", "Invoice ") + Json(context->document)["number_formatted"].string_value() +
               own_text(" számú számla bejelentése közben lezárult, de hogy hogyan, azt a program ezen változata "
                        "nem tudja megmondani (egy újabb változat zárta le). Nézze meg a számlák listájában; ha "
                        "nincs ott, mentse újra: a beírt adatok megmaradtak.",
                        "'s report was settled meanwhile, but how it ended cannot be told by this version of the "
                        "program (a newer version settled it). Look for it in the list of invoices; if it is "
                        "not there, save again: what you entered is kept.");
    // Tells the user the authority's records show no arrival. The kept draft, if any, is named
    // after the sentence.
    case NavReport::Result::dropped:
        return kNavError + own_text("A(z) ", "Invoice ") + Json(context->document)["number_formatted"].string_value() +
               own_text(" számú számla a NAV nyilvántartása szerint nem érkezett meg, ezért nem lett sem "
                        "elmentve, sem beküldve. A beírt adatok megmaradtak: mentse újra.",
                        " did not arrive at the tax authority (NAV), as its records show, so it was neither "
                        "saved nor reported. What you entered is kept: save it again.") +
               kept_text(context);
    // Two texts are chosen by `report.kept`, and only the kept one names the draft through
    // `kept_text`. That text reads the context's kept entry, not the report's.
    case NavReport::Result::window_closed:
        // Held back while another computer of the company judged the report: its draft keeps the invoice.
        if (report.kept)
            return kNavError +
                   own_text("A beküldésre szánt idő lejárt, mielőtt a számla elindult volna, és közben a cég egy "
                            "másik gépe lezárta a bejelentését: a számla nincs sem elmentve, sem beküldve. A beírt "
                            "adatok megmaradtak ezen az oldalon.",
                            "The time allowed for sending ran out before the invoice went, and another computer "
                            "of the company closed its report meanwhile: the invoice is neither saved nor "
                            "reported. What you entered is kept on this page.") +
                   kept_text(context);
        // Tells the user the sending window ran out on slow answers. No draft is named here.
        return kNavError + own_text("A beküldésre szánt idő lejárt, mielőtt a számla elindult volna (a felhő vagy "
                                    "a NAV túl lassan válaszolt), ezért a számla nem lett sem elmentve, sem "
                                    "beküldve. A beírt adatok megmaradtak: mentse újra.",
                                    "The time allowed for sending ran out before the invoice went (the cloud or "
                                    "the tax authority answered too slowly), so it was neither saved nor "
                                    "reported. What you entered is kept: save it again.");
    // Tells the user the shared record could not be updated before sending. This result carries no
    // heading, and the kept draft is appended.
    case NavReport::Result::cloud_update:
        return own_text("A cég közös nyilvántartását a felhőben nem sikerült frissíteni a beküldés előtt, ezért a "
                        "számla nem lett sem elmentve, sem beküldve: a NAV-nak csak úgy küldhető számla, hogy a "
                        "cég többi gépe tudjon róla. A beírt adatok megmaradtak: mentse újra.",
                        "The company's shared record in the cloud could not be updated before sending, so the "
                        "invoice was neither saved nor reported: an invoice is reported only when the company's "
                        "other computers can know of it. What you entered is kept: save it again.") +
               kept_text(context);
    // When the report carries a message, it is shown raw in parentheses on a new line. An empty
    // message adds nothing.
    case NavReport::Result::cloud:
        return own_text("A felhő nem érhető el, ezért a számla nem lett sem elmentve, sem beküldve: a NAV-nak csak "
                        "úgy küldhető számla, hogy a cég többi gépe tudjon róla, különben egy sorszám kétszer "
                        "kerülhetne a NAV-hoz. A beírt adatok megmaradtak: ha helyreáll a kapcsolat, mentse újra.",
                        "The cloud cannot be reached, so the invoice was neither saved nor reported: an invoice "
                        "is reported only when the company's other computers can know of it, otherwise a "
                        "number could reach the tax authority twice. What you entered is kept: save it again "
                        "when the connection is back.") +
               (report.message.empty() ? std::string() : "\n(" + report.message + ")");
    // The message selects the advice. Exactly "AUTHENTICATION_REQUIRED" gives the sign-in advice,
    // and any other message, empty included, gives the retry-or-update advice. A non-empty message
    // is then also shown raw on its own line.
    case NavReport::Result::changes_refused:
        return own_text("A felhő válaszol, de nem adja ki a cég többi gépének változásait, ezért a számla nem "
                        "lett sem elmentve, sem beküldve: a NAV-nak csak úgy küldhető számla, hogy ez a gép "
                        "ismerje a többi gép számláit. ",
                        "The cloud answers but does not give the changes of the company's other computers, so "
                        "the invoice was neither saved nor reported: an invoice is reported only when this "
                        "computer knows the other computers' invoices. ") +
               (report.message == "AUTHENTICATION_REQUIRED"
                    ? own_text("A felhőbe való bejelentkezés lejárt: jelentkezzen be újra (Beállítások), majd "
                               "mentse újra. A beírt adatok megmaradtak.",
                               "The cloud sign-in has expired: sign in again (settings), then save again. What "
                               "you entered is kept.")
                    : own_text("A beírt adatok megmaradtak: mentse újra néhány perc múlva; ha a hiba megmarad, "
                               "frissítse a programot ezen a gépen.",
                               "What you entered is kept: save again in a few minutes; if the error stays, "
                               "update the program on this computer.")) +
               (report.message.empty() ? std::string() : "\n(" + report.message + ")");
    // Tells the user the downloaded changes could not be written locally, with the two causes the
    // text names and what to do for each.
    case NavReport::Result::changes_unwritten:
        return own_text("A felhő válaszol, de a cég többi gépének onnan letöltött változásait ez a számítógép nem "
                        "tudta elmenteni (az adatbázist egy másik program tartja zárolva, vagy megtelt a lemez), "
                        "ezért a számla nem lett sem elmentve, sem beküldve. Zárja be a program többi ablakát, "
                        "vagy szabadítson fel helyet a lemezen, majd mentse újra: a beírt adatok megmaradtak.",
                        "The cloud answers, but this computer could not store the changes of the company's other "
                        "computers downloaded from it (another program holds the database locked, or the disk "
                        "is full), so the invoice was neither saved nor reported. Close the program's other "
                        "windows or free space on the disk, then save again: what you entered is kept.");
    // The whole waiting text, including how a company deleted meanwhile changes it, is built in
    // `waiting_report_text`.
    case NavReport::Result::waiting:
        return waiting_report_text(core, report, context);
    // The deletion is told at the step where the invoice is refused, the same text a deleted
    // company gives to a waiting report that is not this save's own.
    case NavReport::Result::company_deleted:
        return company_deleted_text(core, CompanyDeletedStep::invoice_refused);
    // Tells the user the cloud lost the company's storage, that this computer rebuilds it, and to
    // save again after a few minutes.
    case NavReport::Result::zone_missing:
        return own_text("A felhő válaszol, de nem találja a cég tárhelyét (valószínűleg egy korábbi állapotára "
                        "állították vissza), ezért a számla nem lett sem elmentve, sem beküldve: a NAV-nak csak "
                        "úgy küldhető számla, hogy a cég többi gépe tudjon róla. Ez a gép néhány percen belül "
                        "újra létrehozza a tárhelyet, és feltölti rá a cég adatait. A beírt adatok megmaradtak: "
                        "mentse újra néhány perc múlva.",
                        "The cloud answers but does not find the company's storage (it was probably put back "
                        "to an earlier state), so the invoice was neither saved nor reported: an invoice is "
                        "reported only when the company's other computers can know of it. This computer makes "
                        "the storage again within a few minutes and sends the company's data up to it. What "
                        "you entered is kept: save it again in a few minutes.");
    // The number taken at the authority is the document's formatted number. A kept draft is named
    // after the sentence.
    case NavReport::Result::taken:
        return own_text("A NAV-nál a(z) ", "The tax authority (NAV) already holds another invoice numbered ") +
               Json(context->document)["number_formatted"].string_value() +
               own_text(" sorszámon már egy másik számla szerepel, ezért ez a számla nem lett sem "
                        "elmentve, sem beküldve. Mentse újra: a következő szabad sorszámot kapja.",
                        ", so this invoice was neither saved nor reported. Save it again: it takes the "
                        "next free number.") +
               kept_text(context);
    // Unlike `taken`, no kept draft is named here.
    case NavReport::Result::renumber:
        // Every number tried was taken meanwhile by another invoice stored under it.
        return own_text("A(z) ", "Invoice number ") + Json(context->document)["number_formatted"].string_value() +
               own_text(" sorszámon közben egy másik számla lett elmentve, ezért ez a számla nem lett sem "
                        "elmentve, sem beküldve. A beírt adatok megmaradtak: mentse újra, a következő szabad "
                        "sorszámot kapja.",
                        " was meanwhile taken by another invoice stored under it, so this invoice was neither "
                        "saved nor reported. What you entered is kept: save it again, it takes the next free "
                        "number.");
    // The braces give `used` its own scope inside the switch.
    case NavReport::Result::draft_used:
    {
        // Looks up what used up the draft that the document came from, using the document's draft
        // source.
        const store::StoreRead<DraftKeeping> used = core.draft_keeping_of(Core::draft_source(Json(context->document)));
        // When the lookup finds it, `draft_used_text` tells which invoice used the draft.
        if (used.found()) return draft_used_text(*used.found());
        // Which invoice used it up cannot be read now: the draft is told used up without its number.
        return own_text("Ebből a piszkozatból már kiállítottak egy számlát, ezért újabb számla nem készül belőle.",
                        "An invoice was issued from this draft already, so no other invoice is made of it.");
    }
    // No reason is written here. `write_failure_text` supplies it.
    case NavReport::Result::failed:
        // This computer's store refused the report's record or its invoice: the store says why.
        return write_failure_text();
    }
    // Reached after `stored`, and for any result that matches no case, giving an empty text.
    return "";
}

}  // namespace Tavrin
