// The English and Hungarian user-interface texts and their look-up.
#include "core/Core.h"

#include <cstddef>
#include <string>

namespace {

// The maker's web site; the help and converter pages named in the texts live below it.
#define TAVRIN_MAKER_SITE "https://tavrin.hu"
// Adjacent string literals join at compile time, so this macro expands to a single literal. That
// lets it sit inside other literals, as in both texts of "saving_successful_offline"; the
// Hungarian one adds a further phrase after it. The preprocessor ignores the unnamed namespace
// around these defines, which is why the #undef lines after the table are what keep all three
// macros from reaching the rest of the file.
#define TAVRIN_HELP_PAGE TAVRIN_MAKER_SITE "/help/sign-in"
// Spliced into kImportInvoicesHu by literal concatenation, so it has to be defined above that
// constant. Renaming or removing it breaks that text at compile time, not at run time.
#define TAVRIN_CONVERTER_PAGE TAVRIN_MAKER_SITE "/convert"

// One row of kTexts: a look-up key with its English and Hungarian text. All three members point at
// string literals with static storage, so rows own nothing and can be read at any time.
// language_table picks a column through a pointer to member rather than by name, which is why both
// language members share one type.
struct Text {
    // Becomes the member name in each language's JSON object and is what Core::translated is asked
    // for. Keys are case-sensitive: "storno" and "STORNO", "net" and "NET", "vendor" and "VENDOR"
    // are separate rows with separate texts.
    const char* key;
    // English column. A few rows hold an empty literal here ("archivum", "convert",
    // "import_invoices"). translated then returns an empty string for them, which a caller cannot
    // tell from a missing key.
    const char* en;
    // Hungarian column, read through &Text::hu by fill_translations_hu. Rows in the tax-authority
    // section carry the same Hungarian wording in both columns.
    const char* hu;
};

// English help text for the client CSV import, held apart from the table only to keep its row
// short; it is the "import_clients" English entry. The numbered column list and the "Exactly 10
// columns" line state the same count, so a column added or removed must change both, and the
// Hungarian text too.
const char* const kImportClientsEn =
    "CSV file columns:\n1.\tName\n2.\tIdentifier Number\n3.\tCountry Code (ISO 3166-2)\n4.\tState\n5.\tCity\n"
    "6.\tStreet\n7.\tPostal Code\n8.\tEmail\n9.\tPhone\n10.\tNote\n\n"
    "The following conditions are required for a successful save:\n"
    "• CSV file format, UTF-8 character encoding\n"
    "• A separator character ( ; ) Semicolon\n"
    "• Client with the same name has not been saved yet\n"
    "• Exactly 10 columns in the specified order\n"
    "• The country code is listed in Settings > Countries";

// Hungarian counterpart of kImportClientsEn, listing the same ten columns in the same order. Its
// second column carries an extra remark on the identifier's length that the English list does not
// have.
const char* const kImportClientsHu =
    "CSV fájl oszlopai:\n1.\tNév\n2.\tAdószám (magánszemély ha nem 13 karakter hosszú)\n"
    "3.\tOrszágkód (ISO 3166-2)\n4.\tÁllam\n5.\tVáros\n6.\tUtca\n7.\tIrányítószám\n8.\tEmail\n9.\tTelefon\n"
    "10.\tMegjegyzés\n\n"
    "A sikeres mentéshez a következő feltételek szükségesek:\n"
    "• CSV fájlformátum, UTF-8 karakterkódolás\n"
    "• Elválasztó karakter ( ; ) pontosvessző\n"
    "• Azonos nevű partner még nem lett mentve\n"
    "• Pontosan 10 oszlop a megadott sorrendben\n"
    "• Az országkód szerepel a Beállítások > Országok listában";

// English help text for the item CSV import, the "import_items" English entry. It lists eight
// columns and says "Exactly 8 columns"; both must stay in step with each other and with
// kImportItemsHu.
const char* const kImportItemsEn =
    "CSV file columns:\n1.\tName\n2.\tDescription\n3.\tSKU\n4.\tUPC\n5.\tNet Unit Price\n6.\tTax/VAT Name\n"
    "7.\tUnit Name\n8.\tNote\n\n"
    "The following conditions are required for a successful save:\n"
    "• CSV file format, UTF-8 character encoding\n"
    "• A separator character ( ; ) Semicolon\n"
    "• Item with the same name has not been saved yet\n"
    "• Exactly 8 columns in the specified order\n"
    "• The Tax/VAT name is listed in Settings > Taxes\n"
    "• The Unit name is listed in Settings > Units";

// Hungarian counterpart of kImportItemsEn, with the same eight columns in the same order and the
// same two settings-list conditions for tax and unit names.
const char* const kImportItemsHu =
    "CSV fájl oszlopai:\n1.\tNév\n2.\tLeírás\n3.\tSKU\n4.\tUPC\n5.\tNettó egységár\n6.\tÁFA neve\n"
    "7.\tMennyiségi egység neve\n8.\tMegjegyzés\n\n"
    "A sikeres mentéshez a következő feltételek szükségesek:\n"
    "• CSV fájlformátum, UTF-8 karakterkódolás\n"
    "• Elválasztó karakter ( ; ) pontosvessző\n"
    "• Azonos nevű termék még nem lett mentve\n"
    "• Pontosan 8 oszlop a megadott sorrendben\n"
    "• Az ÁFA neve szerepel a Beállítások > ÁFA kulcsok listában\n"
    "• A mennyiségi egység neve szerepel a Beállítások > Mennyiségi egységek listában";

// Only a Hungarian text exists for the invoice import steps: the "import_invoices" row has an
// empty English column. The converter page is joined into the literal at compile time, so the
// sentence around it reads as one string with the address in the middle.
const char* const kImportInvoicesHu =
    "1. A régi számlázó programból exportálja ki a számlákat az \"Adóhatósági ellenőrzési adatszolgáltatás\" "
    "menüből.\n\n"
    "2. Nyomja meg a \"Konvertálás\" gombot, majd a " TAVRIN_CONVERTER_PAGE
    " oldalon konvertálja át az exportált adatokat.\n\n"
    "3. Válassza ki mit szeretne importálni.\n\n"
    "4. Nyomja meg az Importálás gombot és válassza ki a TavrinArchivumImport.tavrinimport fájlt.";

// Explains the date-format tokens for the "formats_date_info" row. It is kept outside the table
// because it runs over several lines; each token is quoted and followed by its meaning on its own
// line.
const char* const kFormatsDateInfoEn =
    "\"YY\" The year, from 00 to 99.\n\"YYYY\" The year as a four-digit number.\n"
    "\"M\" The month, from 1 through 12.\n\"MM\" The month, from 01 through 12.\n"
    "\"MMM\" The month short name.\n\"D\" The day of the month, from 1 through 31.\n"
    "\"DD\" The day of the month, from 01 through 31.";

// Hungarian counterpart of kFormatsDateInfoEn, listing the same seven tokens in the same order.
const char* const kFormatsDateInfoHu =
    "\"YY\" Az év 00-tól 99-ig.\n\"YYYY\" Az évszám négyjegyű számként.\n\"M\" A hónap 1-től 12-ig.\n"
    "\"MM\" A hónap 01-től 12-ig.\n\"MMM\" A hónap rövid neve.\n\"D\" A hónap napja 1-től 31-ig.\n"
    "\"DD\" A hónap napja 01-től 31-ig.";

// Every key with its English and Hungarian text. Both tables are made from this one list, so they
// always hold the same keys.
const Text kTexts[] = {
    // Onboarding pages
    {"ONBOARDING_TITLE", "Tavrin Invoice\nwith Extras", "Tavrin Számlázó\nextrákkal"},
    {"ONBOARDING_TITLE_1", "Task Manager", "Archívum, régi számlák importálása"},
    {"ONBOARDING_TITLE_2", "Inventory management", "Feladatkezelő, teendők"},
    {"ONBOARDING_TITLE_3", "Webshop connection", "Készletkezelő"},
    {"ONBOARDING_TITLE_4", "DEMO account", "Webshop csatlakozás"},
    {"ONBOARDING_TITLE_5", "User Guide", "DEMO fiók"},
    {"ONBOARDING_DETAIL_1",
     "Add one-day or periodic tasks, then create an invoice from the completed tasks in seconds.",
     "Magyarországon először, egyedülálló módon importálja be korábbi számláit bármelyik számlázó programból!"},
    {"ONBOARDING_DETAIL_2",
     "Track and change the exact evolution of your inventory at any time by calculating FIFO, LIFO, average, or "
     "clearing price benefits.",
     "Vegyen fel egy napos vagy időszakos teendőket, majd készítsen számlát pillanatok alatt az elkészült "
     "feladatokból."},
    {"ONBOARDING_DETAIL_3",
     "You can retrieve orders from your web store in a matter of seconds and conveniently create an invoice.",
     "Kövesse készlete pontos alakulását bármikor változtatható FIFO, LIFO, átlagolt vagy elszámoló ár haszon "
     "számítással."},
    {"ONBOARDING_DETAIL_4",
     "Try out all the features in your free DEMO account and discover the Tavrin Invoice premium experience.",
     "Pillanatok alatt lekérheti webáruházából a rendeléseket és kényelmesen készíthet számlát."},
    {"ONBOARDING_DETAIL_5",
     "Get to know the User Guide, so Tavrin Invoice can help you with your work even more.",
     "Próbálja ki az ingyenes DEMÓ fiókban az összes funkciót és fedezze fel a Tavrin Számlázó prémium élményét."},
    {"ONBOARDING_IMAGE_1", "Sidebar_TASK", "Sidebar_ARCHIVE_INVOICE"},
    {"ONBOARDING_IMAGE_2", "Sidebar_inventory", "Sidebar_TASK"},
    {"ONBOARDING_IMAGE_3", "Sidebar_WEBSHOP_ORDER", "Sidebar_inventory"},
    {"ONBOARDING_IMAGE_4", "Sidebar_Account", "Sidebar_WEBSHOP_ORDER"},
    {"ONBOARDING_IMAGE_5", "Help", "Sidebar_Account"},

    // Document types
    {"INVOICE", "Invoice", "Számla"},
    {"ARCHIVE_INVOICE", "Archive Invoice", "Archívált számla"},
    {"PROFORMA", "Proforma", "Díjbekérő"},
    {"ESTIMATE", "Estimate", "Árajánlat"},
    {"DELIVERY_NOTE", "Delivery Note", "Szállítólevél"},
    {"PURCHASE_ORDER", "Purchase Order", "Megrendelés"},
    {"PURCHASE_RECEIVE", "Purchase Receive", "Bevételezés"},
    {"DRAFT", "Draft", "Piszkozat"},
    {"TASK", "Task", "Feladat"},

    // Lists and sections
    {"invoices", "Invoices", "Számlák"},
    {"archive_invoices", "Archive Invoices", "Archivált számlák"},
    {"estimates", "Estimates", "Árajánlatok"},
    {"proformas", "Proformas", "Díjbekérők"},
    {"delivery_notes", "Delivery Notes", "Szállítólevelek"},
    {"purchase_orders", "Purchase Orders", "Megrendelések"},
    {"purchase_receives", "Purchase Receives", "Bevételezések"},
    {"drafts", "Drafts", "Piszkozatok"},
    {"tasks", "Tasks", "Feladatok"},
    {"inventory", "Inventory", "Raktár"},
    {"webshop", "Webshop Orders", "Webshop rendelések"},
    {"client", "Client", "Partner"},
    {"clients", "Clients", "Partnerek"},
    {"item", "Item", "Termék"},
    {"items", "Items", "Termékek"},
    {"archivum", "", "Archívum"},
    {"settings", "Settings", "Beállítások"},
    {"accounts", "Accounts", "Fiókok"},
    {"account", "Account", "Fiók"},
    {"1_account", "1. Account", "1. fiók"},
    {"my_company", "My Company", "Saját cégem"},
    {"report", "Report", "Kimutatás"},
    {"report_inventory", "Inventory list", "Készletlista"},

    // Stored code values
    {"PRODUCT", "Product", "Termék"},
    {"SERVICE", "Service", "Szolgáltatás"},
    {"INVENTORY_TRACKING", "Inventory Tracking", "Készletkövetés"},
    {"VENDOR", "Vendor", "Beszállító"},
    {"CUSTOMER", "Customer", "Vevő"},
    {"DOMESTIC", "Domestic", "Magyar adóalany"},
    {"COMMUNITY", "Community", "EU közösségi adóalany"},
    {"THIRD_STATE", "Third State", "Harmadik országbeli adóalany"},
    {"PRIVATE_PERSON", "Private Person", "Magánszemély"},
    {"NET", "Net", "Nettó"},
    {"GROSS", "Gross", "Bruttó"},
    {"RECEIVE", "Receive", "Bevételezés"},
    {"STORNO", "Storno", "Sztornó"},
    {"ADD", "Add", "Hozzáadás"},
    {"REMOVE", "Remove", "Kiadás"},
    {"RETURN", "Return", "Visszáru"},
    {"DAMAGE", "Damage", "Sérült"},
    {"LOSS", "Loss", "Elveszett"},

    // Commands and common words
    {"save", "Save", "Mentés"},
    {"cancel", "Cancel", "Mégse"},
    {"delete", "Delete", "Törlés"},
    {"edit", "Edit", "Szerkesztés"},
    {"duplicate", "Duplicate", "Másolat készítése"},
    {"storno", "Storno", "Sztornó"},
    {"discard", "Discard", "Elvetés"},
    {"preview", "Preview", "Előnézet"},
    {"import", "Import", "Importálás"},
    {"convert", "", "Konvertálás"},
    {"filter", "Filter", "Szűrés"},
    {"repeat", "Repeat", "Ismétlés"},
    {"ok", "OK", "OK"},
    {"order", "Order", "Rendelés"},
    {"key", "Key", "Kulcs"},
    {"custom", "Custom", "Egyéni"},
    {"anonymous", "Anonymous", "Névtelen"},
    {"empty", "Empty", "Üres"},
    {"deleted", "Deleted", "Törölve"},
    {"status", "Status", "Státusz"},
    {"type", "Type", "Típus"},
    {"name", "Name", "Név"},
    {"note", "Note", "Megjegyzés"},
    {"date", "Date", "Dátum"},
    {"days", "Days", "Napok"},
    {"months", "Months", "Hónapok"},
    {"every", "every", "minden"},
    {"first", "first", "első"},
    {"last", "last", "utolsó"},
    {"every_month", "every month", "minden hónap"},
    {"no_repeat", "No Repeat", "Nincs ismétlés"},
    {"language", "Language", "Nyelv"},
    {"country", "Country", "Ország"},
    {"term", "Term", "Fizetési határidő"},
    {"amount", "Amount", "Összeg"},
    {"number", "Number", "Sorszám"},
    {"unit", "Unit", "Mennyiségi egység"},
    {"reason", "Reason", "Ok"},
    {"stock", "Stock", "Készlet"},
    {"update", "Tavrin Update", "Tavrin Frissítés"},
    {"tavrin_invoice", "Tavrin Invoice", "Tavrin Számlázó"},

    // Master data fields
    {"identifier_number", "Identifier Number", "Adószám"},
    {"other", "Other ID", "Egyéb azonosító"},
    {"email", "Email", "Email"},
    {"phone", "Phone", "Telefon"},
    {"address", "Address", "Cím"},
    {"street", "Street", "Utca"},
    {"city", "City", "Város"},
    {"state", "State", "Állam"},
    {"postcode", "Postcode", "Irányítószám"},
    {"bank", "Bank", "Bank"},

    // Tax-authority data: the authority's own terms, Hungarian in both tables
    {"nav", "NAV adatszolgáltatás", "NAV adatszolgáltatás"},
    {"nav_user_id", "NAV technikai felhasználó név", "NAV technikai felhasználó név"},
    {"nav_user_pwd", "NAV technikai felhasználó jelszó", "NAV technikai felhasználó jelszó"},
    {"nav_xml_alairokulcs", "XML aláírókulcs", "XML aláírókulcs"},
    {"nav_xml_cserekulcs", "XML cserekulcs", "XML cserekulcs"},
    {"cash_accounting_indicator", "Pénzforgalmi elszámolás", "Pénzforgalmi elszámolás"},
    {"small_business_indicator", "Kisadózó", "Kisadózó"},

    // Settings sections and fields
    {"countries", "Countries", "Országok"},
    {"languages", "Languages", "Nyelvek"},
    {"currency", "Currency", "Pénznem"},
    {"currencies", "Currencies", "Pénznemek"},
    {"payment", "Payment", "Fizetési mód"},
    {"payments", "Payments", "Fizetési módok"},
    {"terms", "Terms", "Fizetési határidők"},
    {"terms_info", "The number of days can be specified anywhere in the name.",
     "A napok száma bárhol megadható a névben."},
    {"taxes", "Taxes", "ÁFA kulcsok"},
    {"units", "Units", "Mennyiségi egységek"},
    {"prefix", "Prefix", "Előtag"},
    {"number_format", "Number Format", "Sorszám formátum"},
    {"decimal_point", "Decimal Point", "Tizedesjel"},
    {"thousands_separator", "Thousands Separator", "Ezres elválasztó"},
    {"format", "Format", "Formátum"},
    {"formats", "Formats", "Formátumok"},
    {"formats_doc_info", "\"YYYY\" The year as a four-digit number.\n\"NNNN\" The auto increment document number.",
     "\"YYYY\" Az évszám négyjegyű számként.\n\"NNNN\" Automatikusan növekvő dokumentum sorszám."},
    {"formats_date_info", kFormatsDateInfoEn, kFormatsDateInfoHu},
    {"rounding", "Rounding", "Kerekítés"},
    {"line_rounding", "Line Rounding", "Sorok kerekítése"},
    {"total_rounding", "Total Rounding", "Végösszeg kerekítése"},
    {"name_in_line", "Name in Line", "Név a sorban"},
    {"summary_name", "Summary Name", "Összesítő neve"},
    {"rate", "Rate", "Adókulcs"},
    {"summary_name2", "Summary Name 2", "Összesítő neve 2"},
    {"rate2", "Rate 2", "Adókulcs 2"},
    {"compound", "Compound", "Halmozott"},
    {"not_compound", "Not Compound", "Nem halmozott"},
    {"header_notes", "Header Notes", "Fejléc megjegyzések"},
    {"line_notes", "Line Notes", "Sor megjegyzések"},
    {"footer_notes", "Footer Notes", "Lábléc megjegyzések"},
    {"header_note", "Header Note", "Fejléc megjegyzés"},
    {"footer_note", "Footer Note", "Lábléc megjegyzés"},
    {"line_note", "Line Note", "Sor megjegyzés"},
    {"logo", "Logo", "Logó"},
    {"add_logo", "Add Logo", "Logó hozzáadása"},
    {"delete_logo", "Delete Logo", "Logó törlése"},
    {"tap_to_modify", "Tap the image to change the logo.", "Logo módosításhoz koppintson a képre"},
    {"colors", "Colors", "Színek"},
    {"colors_close", "Close", "Bezárás"},
    {"accent_font_color", "Font Color", "Betűszín"},
    {"accent_background_color", "Háttérszín", "Háttérszín"},
    {"template", "Template", "Sablon"},
    {"templates", "Templates", "Sablonok"},
    {"starting_number", "Starting Number", "Kezdő sorszám"},
    {"cannot_modify", "It cannot be modified", "Nem módosítható"},
    {"webshop_connect", "Webshop Connect", "Webshop csatlakozás"},
    {"webshop_domain", "Domain", "Domain"},
    {"webshop_key1", "Consumer Key", "Fogyasztói kulcs"},
    {"webshop_key2", "Consumer Secret", "Fogyasztói titkos kulcs"},
    {"import_clients", kImportClientsEn, kImportClientsHu},
    {"import_items", kImportItemsEn, kImportItemsHu},
    {"import_invoices", "", kImportInvoicesHu},
    {"import_successful", "%s line successfully imported", "%s sor sikeresen importálva"},
    {"folder_unguarded_title", "The data folder is not guarded", "Az adatmappa nincs védve"},
    {"folder_unguarded",
     "The program cannot make sure that it runs only once on this data folder: %s\n\nUntil then, do not start it a "
     "second time: two programs on one folder would send the same invoices and uploads twice.",
     "A program nem tudja biztosítani, hogy ezen az adatmappán csak egyszer fusson: %s\n\nAddig ne indítsa el "
     "másodszor: két program egy mappán ugyanazokat a számlákat és feltöltéseket kétszer küldené el."},
    {"folder_lock_not_a_file",
     "its lock file, %s, is not a file (but a folder or a link to nowhere, say), and no other can be made beside "
     "it. Delete or rename it, then start the program again.",
     "a zárolófájlja, a(z) %s nem fájl (hanem például mappa vagy sehová sem mutató hivatkozás), és mellette sem "
     "készíthető másik. Törölje vagy nevezze át, majd indítsa újra a programot."},
    {"folder_lock_not_writable",
     "its lock files in %s cannot be written. Give your user the right to write that folder and its files "
     "tavrin.lock and tavrin-folder.lock, then start the program again.",
     "a zárolófájljai a(z) %s mappában nem írhatók. Adjon írási jogot a felhasználójának a mappához és a benne "
     "lévő tavrin.lock és tavrin-folder.lock fájlhoz, majd indítsa újra a programot."},
    {"folder_lock_no_locks",
     "the drive of %s cannot lock files. Move the data folder to a local disk, then start the program again.",
     "a(z) %s meghajtója nem tud fájlokat zárolni. Helyezze át az adatmappát egy helyi lemezre, majd indítsa "
     "újra a programot."},
    {"folder_lock_other",
     "its lock files in %s cannot be opened. Check the folder, then start the program again.",
     "a zárolófájljai a(z) %s mappában nem nyithatók meg. Ellenőrizze a mappát, majd indítsa újra a programot."},
    {"account_file_unopened_title", "The company's file cannot be opened", "A cég adatfájlja nem nyitható meg"},
    {"account_file_unopened", "The program cannot open the company's file:\n%s",
     "A program nem tudja megnyitni a cég adatfájlját:\n%s"},
    {"account_file_not_a_file",
     "It is not a file but a folder, a named pipe or another kind of entry. Move it out of the data folder or "
     "rename it, then try again.",
     "Ez nem fájl, hanem mappa, névvel ellátott csővezeték vagy más bejegyzés. Helyezze át az adatmappából, vagy "
     "nevezze át, majd próbálja újra."},
    {"account_file_link_to_nothing",
     "It is a link to a file that is not there (on a drive that is not connected, say). Connect the drive or put "
     "the file back, or delete the link, then try again.",
     "Ez egy hivatkozás olyan fájlra, amely nincs meg (például nem csatlakoztatott meghajtón van). Csatlakoztassa "
     "a meghajtót vagy tegye vissza a fájlt, vagy törölje a hivatkozást, majd próbálja újra."},
    {"account_file_another_users",
     "It belongs to another user (as when the program was once run with sudo), so your user may not read or "
     "write it. Give it back to your user (sudo chown with your user's name), then try again.",
     "Egy másik felhasználóé (például mert a programot egyszer sudo-val futtatták), ezért az Ön felhasználója "
     "nem olvashatja és nem írhatja. Adja vissza a saját felhasználójának (sudo chown a felhasználója nevével), "
     "majd próbálja újra."},
    {"account_file_not_permitted",
     "Your user may not read or write it. Give your user the right to read and write the file, then try again.",
     "Az Ön felhasználója nem olvashatja vagy nem írhatja. Adjon olvasási és írási jogot a felhasználójának a "
     "fájlhoz, majd próbálja újra."},
    {"account_file_folder_not_writable",
     "Its folder, %s, cannot be written (a read-only drive, or no right to write it), and the company's file and "
     "its journal are written there. Give your user the right to write the folder, or move the data folder to a "
     "drive that can be written, then try again.",
     "A mappája, a(z) %s nem írható (csak olvasható meghajtó, vagy nincs rá írási joga), pedig a cég adatfájlja "
     "és naplója oda íródik. Adjon írási jogot a felhasználójának a mappához, vagy helyezze át az adatmappát "
     "írható meghajtóra, majd próbálja újra."},
    {"account_file_folder_not_made",
     "Its data folder, %s, does not exist and cannot be made (a file stands in its way, or a folder above it "
     "cannot be written). Make the folder, or name another one in TAVRIN_DATA_DIR, then start the program again.",
     "Az adatmappája, a(z) %s nem létezik, és nem is hozható létre (egy fájl áll az útjában, vagy egy fölötte "
     "lévő mappa nem írható). Hozza létre a mappát, vagy adjon meg másikat a TAVRIN_DATA_DIR változóban, majd "
     "indítsa újra a programot."},
    {"account_file_disk_full",
     "The drive of the data folder, %s, is full: the company's file cannot be written. Free some space on it, "
     "then try again.",
     "Az adatmappa (%s) meghajtója megtelt: a cég adatfájlja nem írható. Szabadítson fel rajta helyet, majd "
     "próbálja újra."},
    {"account_file_held",
     "Another program is using it right now (a backup or a sync tool, say). Close that program or wait for it, "
     "then try again.",
     "Egy másik program éppen használja (például egy biztonsági mentés vagy szinkronizáló eszköz). Zárja be azt "
     "a programot, vagy várja meg, amíg végez, majd próbálja újra."},
    {"account_file_other",
     "Check that the file and its folder are there and can be read and written, then try again.",
     "Ellenőrizze, hogy a fájl és a mappája megvan-e, olvasható és írható-e, majd próbálja újra."},
    {"account_file_try_again", "Try again", "Újra"},
    {"account_file_open_sample", "Open the sample company", "Mintacég megnyitása"},
    {"account_file_quit", "Quit", "Kilépés"},
    {"accounting", "Accounting", "Könyvelés"},

    // Default setting values
    {"bank_transfer", "Bank Transfer", "Átutalás"},
    {"cash", "Cash", "Készpénz"},
    {"due_on_receipt", "Due on Receipt", "Számlázás napján"},
    {"net_7", "NET 7", "7 nap"},
    {"net_30", "NET 30", "30 nap"},
    {"each", "Each", "darab"},
    {"hour", "Hour", "óra"},
    {"thank_you", "Thank you", "Köszönjük!"},
    {"prefix_invoice", "INVOICE", "SZAMLA"},
    {"prefix_proforma", "PROFORMA", "PROFORMA"},
    {"prefix_estimate", "ESTIMATE", "ARAJANLAT"},
    {"prefix_delivery_note", "DELIVERY", "SZLEV"},
    {"prefix_purchase_order", "PO", "RENDELES"},
    {"prefix_purchase_receive", "RECEIVE", "BEVETELEZES"},

    // Document labels
    {"reference", "Reference", "Hivatkozás"},
    {"supplier", "Supplier", "Szállító"},
    {"bill_to", "Bill to", "Vevő"},
    {"vendor", "Vendor", "Beszállító"},
    {"issue_date", "Issue", "Kiállítás"},
    {"delivery_date", "Delivery", "Teljesítés"},
    {"due_date", "Due", "Határidő"},
    {"from_date", "Start", "Kezdés"},
    {"to_date", "End", "Befejezés"},
    {"payment_name", "Payment", "Fizetési mód"},
    {"quantity", "Quantity", "Mennyiség"},
    {"price", "Price", "Ár"},
    {"total", "Total", "Összesen"},
    {"tax", "Tax", "ÁFA"},
    {"net", "Net", "Nettó"},
    {"gross", "Gross", "Bruttó"},
    {"description", "Description", "Leírás"},
    {"discount", "discount", "Kedvezmény"},
    {"exchange_rate", "Exchange Rate", "Árfolyam"},
    {"sku", "SKU", "SKU"},
    {"upc", "UPC", "UPC"},

    // Inventory and profit
    {"purchase", "Purchase", "Beszerzés"},
    {"sold", "Sold", "Eladott"},
    {"selling_price", "Selling Price", "Eladási ár"},
    {"purchase_price", "Purchase Price", "Beszerzési ár"},
    {"last_purchase_price", "Last Purchase Price", "Utolsó beszerzési ár"},
    {"clearing_price", "Clearing Price", "Elszámoló ár"},
    {"profit", "Profit", "Haszon"},
    {"profit_fifo", "FIFO Profit", "FIFO haszon"},
    {"profit_lifo", "LIFO Profit", "LIFO haszon"},
    {"profit_avg", "Average Cost Profit", "Átlagolt haszon"},
    {"profit_clearing", "Clearing Price Profit", "Elszámoló ár haszon"},
    {"inventory_purchase_price_header", "Purchase Price (last %s)", "Beszerzési ár (utolsó %s)"},
    {"inventory_quantity_header", "Quantity (%s)", "Mennyiség (%s)"},

    // List filters and pickers
    {"%%", "All", "Összes"},
    {"date_types", "Date Type", "Dátum típusa"},
    {"from_number", "From Number", "Kezdő sorszám"},
    {"to_number", "To Number", "Befejező sorszám"},
    {"paid", "Paid", "Kifizetett"},
    {"unpaid", "Unpaid", "Kifizetetlen"},
    {"paid_and_unpaid", "Paid and Unpaid", "Kifizetett és kifizetetlen"},
    {"overdue", "Overdue", "Lejárt számlák"},
    {"<new_client>", "<New Client>", "<Új partner>"},
    {"<new_item>", "<New Item>", "<Új termék>"},
    {"<select>", "<Select>", "<Kiválasztás>"},
    {"no_client_selected", "No Client Selected", "Nincs partner kiválasztva"},
    {"create_invoice", "Create Invoice", "Számla készítése"},
    {"kept_draft", "not issued", "nem kiállított"},
    {"create_receive", "Create Receive", "Bevételezés készítése"},

    // Document editor and messages
    {"drag_here", "Drag the client and items here, then click on the line to edit",
     "Húzza ide a partnert és a termékeket, majd kattintson a sorra a szerkesztéshez"},
    {"add_empty_line", "Add Empty Line", "Üres sor hozzáadása"},
    {"line_delete_reorder", "Delete or Reorder Lines", "Sorok törlése, átrendezése"},
    {"task_name", "Task Name", "Feladat neve"},
    {"task_in_progress", "In Progress", "Folyamatban"},
    {"task_completed", "Completed", "Elkészült"},
    {"save_client", "Save Client", "Partner mentése"},
    {"save_confirm", "Would you like to save the document?", "Szeretné menteni a dokumentumot?"},
    {"saving", "Saving in progress...", "Mentés folyamatban..."},
    {"saving_successful", "Saved successfully and synced.", "Sikeres mentés és szinkronizálás!"},
    {"saving_successful_demo", "Saved successfully.", "Sikeres mentés!"},
    // The open company was deleted on another computer; "%s" is its file here.
    {"company_deleted_told",
     "This company was deleted on another computer. Its data stays on this computer, but this computer neither "
     "makes it again in the cloud nor syncs it any more. Its data is in this file: %s",
     "Ezt a céget egy másik gépen törölték. Az adatai ezen a gépen megmaradnak, de ez a gép a felhőben nem hozza "
     "létre újra, és nem is szinkronizálja többé. Az adatai ebben a fájlban vannak: %s"},
    {"company_deleted_report_waits",
     "This company was deleted on another computer meanwhile: no further invoice can be issued in it, as it is "
     "no longer in the cloud and its other computers could not know of one. The invoice already sent is settled "
     "by this computer alone, from the tax authority's records. Other documents can still be saved in this "
     "company on this computer. The company's data stays on this computer, in this file: %s",
     "Ezt a céget közben egy másik gépen törölték: ebben a cégben több számla nem állítható ki, mert a cég már "
     "nincs meg a felhőben, így a többi gépe nem tudhatna róla. A már elküldött számla sorsát ez a gép egyedül "
     "dönti el a NAV nyilvántartásából. Más dokumentumot ebben a cégben ezen a gépen továbbra is menthet. A cég "
     "adatai ezen a gépen megmaradnak, ebben a fájlban: %s"},
    {"company_deleted_upload_owed",
     "The invoice has not reached the accounting service (Cashbook): its upload is owed, and it does not go from "
     "this computer, as the company's computers agree in its cloud on which of them sends it, and this company was "
     "deleted on another computer. Save the invoice as a PDF (\"Save as PDF…\" in the commands menu) and give it "
     "to the accounting service yourself.",
     "A számla még nem jutott el a könyvelő szolgáltatáshoz (Cashbook): a feltöltése hátravan, de ez a gép nem "
     "küldi el, mert a cég gépei a cég felhőjében egyeznek meg, melyikük küldi, ezt a céget pedig egy másik gépen "
     "törölték. Mentse a számlát PDF-ként (Műveletek menü, „Mentés PDF-ként…”), és adja át maga a könyvelő "
     "szolgáltatásnak."},
    {"company_deleted_saved",
     "The document is saved on this computer, but it does not go to the cloud: this company was deleted on "
     "another computer, so this computer no longer syncs it. The company's data stays on this computer, in this "
     "file: %s",
     "A dokumentum el van mentve ezen a számítógépen, de a felhőbe nem kerül fel: ezt a céget egy másik gépen "
     "törölték, ezért ez a gép nem szinkronizálja többé. A cég adatai ezen a gépen megmaradnak, ebben a fájlban: "
     "%s"},
    {"company_deleted_unsaved",
     "This company was deleted on another computer, so no invoice can be issued in it: an invoice is reported "
     "to the tax authority (NAV) only when the company's other computers can know of it, and the company is no "
     "longer in the cloud. The invoice was neither saved nor reported; what you entered is kept on this page. "
     "Other documents can still be saved in this company on this computer, and invoices issued in a company "
     "that still exists. The company's data stays on this computer, in this file: %s",
     "Ezt a céget egy másik gépen törölték, ezért ebben a cégben számla nem állítható ki: a NAV-nak csak úgy "
     "küldhető számla, hogy a cég többi gépe tudjon róla, a cég pedig már nincs meg a felhőben. A számla nem "
     "lett sem elmentve, sem beküldve; a beírt adatok megmaradtak ezen az oldalon. Más dokumentumot ebben a "
     "cégben ezen a gépen továbbra is menthet, számlát pedig egy meglévő cégben állíthat ki. A cég adatai ezen "
     "a gépen megmaradnak, ebben a fájlban: %s"},
    {"saving_upload_owed",
     "The invoice has not reached the accounting service (Cashbook): its upload is still owed. The program sends it "
     "by itself, when the invoice list is opened, at the next save and at the next start.",
     "A számla még nem jutott el a könyvelő szolgáltatáshoz (Cashbook): a feltöltése még hátravan. A program magától "
     "elküldi, a Számlák lista megnyitásakor, a következő mentéskor és a következő indításkor."},
    {"saving_successful_offline",
     "The temporary save is successful. Failed to backup to iCloud, check if you have enough storage and use a "
     "longer sign-in.\n" TAVRIN_HELP_PAGE,
     "Az átmeneti mentés sikeres. Az iCloud mentése nem sikerült, ellenőrizze van-e elég tárhelye és használjon "
     "hosszabb időre szóló bejelentkezést.\n" TAVRIN_HELP_PAGE " - Bejelentkezés Apple ID-val"},
    {"discard_text", "Are you sure you want to discard all changes?", "Biztosan elveti az összes változtatást?"},
    {"confirm_delete",
     "\"%s\" will be deleted from iCloud on all your devices.\nYou can't undo this action. Are you sure you want "
     "to delete?",
     "\"%s\" törlődik az iCloudból minden eszközén.\nEz a művelet nem vonható vissza. Biztosan szeretné törölni?"},
    {"confirm_return", "%s\nAre you sure you want to return the item?",
     "%s\nBiztosan szeretne visszáruzni a terméket?"},
};

#undef TAVRIN_CONVERTER_PAGE
#undef TAVRIN_HELP_PAGE
#undef TAVRIN_MAKER_SITE

// Builds one language's look-up table from kTexts. `column` selects either Text::en or Text::hu,
// so both tables walk the same rows and hold exactly the same keys. json11::Json::object is a
// std::map, so the keys end up sorted and look-up is by exact string. If a key ever appeared twice
// in kTexts, emplace would keep the first row's text and silently drop the later one.
json11::Json language_table(const char* Text::*column) {
    json11::Json::object table;
    // text.*column reads the chosen member of this row. The const char* converts to a JSON string,
    // copying the characters into the table, and an empty literal becomes an empty string value,
    // not a missing key.
    for (const Text& text : kTexts) table.emplace(text.key, text.*column);
    // Moving the finished map into the Json avoids copying every entry a second time when the
    // table is wrapped.
    return json11::Json(std::move(table));
}

}  // namespace

// Replaces whatever was stored under "en" with a fresh table. Calling it again rebuilds the same
// content, since kTexts never changes.
void Core::fill_translations_en() { translations["en"] = language_table(&Text::en); }

// Same as fill_translations_en but from the Hungarian column. Until one of the two fill calls has
// run for the current language, translated finds no table and returns empty strings.
void Core::fill_translations_hu() { translations["hu"] = language_table(&Text::hu); }

// Looks `key` up in the table of the current `language` and replaces each "%s" in it with `arg`.
// Every failure gives an empty string: a language with no filled table, a missing key, or a
// non-string value. For example, "import_successful" in English with arg "12" gives "12 line
// successfully imported".
std::string Core::translated(std::string key, std::string arg) {
    // `language` is read at each call, so changing it takes effect on the next look-up without
    // refilling any table.
    const auto table = translations.find(language);
    if (table == translations.end()) return {};
    // json11's operator[] on an object returns a null Json for a key it lacks, and is_string() on
    // the next line turns that into the empty result. No entry is inserted.
    const json11::Json& value = table->second[key];
    // Every value language_table stores is a string, so this check only rejects keys that are
    // absent from kTexts.
    if (!value.is_string()) return {};
    // A reference into the stored table, valid for the rest of the call because nothing here
    // changes `translations`.
    const std::string& text = value.string_value();
    // With an empty argument the text is returned as stored, placeholders included. So "Quantity
    // (%s)" comes back with its "%s", not with the placeholder removed.
    if (arg.empty()) return text;

    // Replace every "%s" left to right; the inserted argument is never scanned again.
    std::string result;
    // The reservation is exact for a text with no placeholder and leaves two bytes spare with one:
    // "Quantity (%s)" (13 chars) with "kg" reserves 15 and needs 13. Two or more placeholders with
    // a long argument may still grow the buffer.
    result.reserve(text.size() + arg.size());
    // Index in `text` of the first character not yet copied into `result`.
    std::size_t from = 0;
    // Each search runs on `text`, never on `result`, and starts at `from`, just past the previous
    // placeholder. So an argument that itself contains "%s" is never replaced again. For "Purchase
    // Price (last %s)" with arg "kg", the first find gives 21 and the second gives npos, ending
    // the loop. "%%s" has its match at index 1, so it becomes "%" followed by the argument.
    for (std::size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", from)) {
        // Copies the literal stretch between the previous placeholder (or the start) and this one:
        // for the trace above, characters 0 to 20, "Purchase Price (last ".
        result.append(text, from, at - from);
        result += arg;
        // Steps past the two placeholder characters: 21 + 2 = 23 in the trace.
        from = at + 2;
    }
    // Copies the rest of the text after the last placeholder: ")" in the trace, giving "Purchase
    // Price (last kg)". If the text had no "%s", `from` is still 0 and this copies the whole text,
    // so a non-empty argument is simply dropped.
    result.append(text, from, std::string::npos);
    // The result holds every "%s" of the stored text replaced, in order, by the same argument.
    return result;
}
