// What the import units share: the file read as UTF-8 and texts made valid before they are stored,
// and the rows written in batches, tested against the clients and items stored already.
#pragma once

#include "core/store/store_internal.h"

#include <optional>
#include <string>
#include <unordered_map>

namespace importing {

// --- texts (import_text.cpp) ---

// The file's text as UTF-8, whatever a spreadsheet program saved it as. A byte-order mark names the
// encoding (UTF-8, UTF-16 little or big endian) and is dropped, so that it does not sit in the first
// name. Without one, a file that is not UTF-8 comes from a Hungarian Windows program: Windows-1250.
// Nothing that is not valid UTF-8 leaves here. False when the file cannot be read.
bool read_text_file(const std::string& path, std::string& text);
// The value with every text in it valid UTF-8 (object keys included), untouched when it already is.
json11::Json valid_texts(const json11::Json& value);
// Imported records reach the store (and from there the cloud) only with valid UTF-8 texts.
json11::Json::object valid_record(json11::Json::object record);

// --- writing (import_batches.cpp) ---

const std::string& text_member(const json11::Json::object& record, const std::string& name);
const std::string& first_text(const json11::Json& list, const char* member);
// Read in the batch's transaction (Batches::transaction), where no other program can refuse it.
std::string stored_item(const store::Transaction& inside, const std::string& name);

// Finds stored clients for the duplicate test: one with the same name and postcode, or with the same
// non-empty identifier number. Names have an index; identifier numbers have none, and a scan of the
// table per line would make an import cost lines times clients. So the identifier numbers are read
// into memory, and read again only when the database may have changed behind the import's back:
// by another thread of this program between two batches, or by another program.
class ClientFinder {
public:
    explicit ClientFinder(Core& core) : core_(core) {}

    // The first matching client's record name, or an empty text. Call inside a batch.
    std::string find(const std::string& name, const std::string& postcode, const std::string& identifier);
    // A client the import has just written.
    void added(const std::string& identifier, const std::string& record_name);

    // A batch begins: the store mutex is held from here to batch_ends().
    void batch_begins();
    // A batch is about to commit; whatever changes after this was not made by the import.
    void batch_ends();
    // The batch was not kept: the numbers it added are not in the store.
    void batch_lost() { loaded_ = false; }

private:
    // Rows changed through this connection, and the version that changes when another connection commits.
    struct State {
        sqlite3* db = nullptr;
        sqlite3_int64 changes = -1;
        sqlite3_int64 version = -1;
        bool operator==(const State&) const = default;
    };
    State state();

    Core& core_;
    // Prepared once per batch: the statement must not outlive the batch's hold on the store.
    std::optional<store::Statement> by_name_;
    std::unordered_map<std::string, std::string> identifiers_;
    State seen_;
    bool loaded_ = false;
};

// Commits the rows written so far every kBatchSize records. The transaction holds the store
// mutex, so no other thread's statements can slip in between a duplicate test and its write.
class Batches {
public:
    Batches(Core& core, ClientFinder* clients = nullptr) : core_(core), clients_(clients) {}
    ~Batches() { commit(); }

    // Opens a transaction unless one is open; false once the store refused the import (another program
    // holds the file, or an earlier batch or write was refused): nothing more is written.
    bool begin();
    // The open batch's transaction, after begin() gave true: the import's reads go in it.
    const store::Transaction& transaction() const { return *transaction_; }
    void written() { ++pending_; }
    // A write of the batch was refused: the import ends, and the batch keeps what it wrote before.
    void write_refused() { refuse(); }
    bool refused() const { return refusal_ != StoreFailure::none; }
    // Why the store refused the import, as its first refusal said (a commit after it may say less).
    StoreFailure refusal() const { return refusal_; }
    // Ends the transaction once it holds a full batch, or once it has looked at as many lines
    // (a file of duplicates must not keep the store to itself until its end).
    void end_of_record();
    void commit();
    int committed() const { return committed_; }

private:
    Core& core_;
    ClientFinder* clients_;
    std::optional<store::Transaction> transaction_;
    int pending_ = 0;
    int examined_ = 0;
    int committed_ = 0;
    StoreFailure refusal_ = StoreFailure::none;

    void refuse();
};

}  // namespace importing
