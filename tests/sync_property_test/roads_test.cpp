// Roads of the sync taken step by step, with the faults planned: documents made under a deleted one's
// name, a document whose upload went unanswered meeting a deletion of its number, an installation
// whose downloads failed until its first listing, and a document moved to another number elsewhere
// while an edit of it waits here under the old one.
#include "tests/sync_property_test/world.h"

namespace sync_property_test {

class SyncRoad : public ::testing::Test {
protected:
    void TearDown() override { set_clock({}); }
};

// Steps at a second each, as a user makes them.
class Steps {
public:
    void next() {
        const std::time_t now = kStart + ++step_;
        set_clock([now] { return now; });
    }
    int count() const { return step_; }

private:
    int step_ = 0;
};

void settle_and_check(World& world, int step) {
    if (!::testing::Test::HasFailure()) world.settle(step + 1);
    if (!::testing::Test::HasFailure()) world.check_end_state();
    if (::testing::Test::HasFailure()) std::printf("Its steps:\n%s", world.history().c_str());
}

std::string header_note(World& world, int side, const std::string& name) {
    const auto rows = stored_rows(world.installation(side), "SELECT header_note FROM documents WHERE recordName = ?", {name});
    return rows.empty() ? std::string() : Json(rows.front())["header_note"].string_value();
}

// B deletes its invoice and makes a new one under its number, A deletes its copy of the first and makes
// its own under the number too, while requests are dropped and replies are lost after the cloud did
// the work. Each step is at its own second. The road is taken with tombstones as this version makes
// them, and as an earlier version did, without the change tag of the copy they delete.
void take_the_road_of_a_document_made_under_a_deleted_ones_name(bool untagged_tombstones) {
    using Fault = CloudStore::Fault;
    using Stage = World::Stage;
    constexpr int a = 0, b = 1;
    TempDir dir;
    World world(dir.path(), 1, false);
    world.untagged_tombstones = untagged_tombstones;
    Steps steps;
    steps.next(), world.create_client(b);
    steps.next(), world.create_client(a);
    steps.next(), world.pass(a, {{Stage::closing_download, Fault::drop}});
    steps.next();
    const std::string first_invoice = world.create_document(b, "INVOICE", 2);
    steps.next(), world.create_item(b);
    steps.next();
    const std::string estimate = world.create_document(a, "ESTIMATE", 1);
    steps.next(), world.pass(b, {{Stage::closing_download, Fault::status_500, true}});
    steps.next(), world.pass(b);
    steps.next(), world.pass(a);
    steps.next(), world.pass(b);
    steps.next(), world.remove(b, kDocument, first_invoice);
    steps.next();
    const std::string second_item = world.create_item(a);
    steps.next();
    EXPECT_EQ(world.create_document(b, "INVOICE", 2), first_invoice);  // the one that was lost
    steps.next(), world.remove(a, kDocument, first_invoice);
    steps.next(), world.pass(b, {{Stage::upload, Fault::drop}, {Stage::closing_download, Fault::status_500, true}});
    steps.next();
    const std::string third_item = world.create_item(a);
    steps.next(), world.edit(a, kItem, second_item);
    steps.next();
    const std::string third_client = world.create_client(a);
    steps.next(), world.remove(a, kDocument, estimate);
    steps.next(), world.create_client(b);
    steps.next(), world.create_client(a);
    steps.next(), world.edit(a, kItem, second_item);
    steps.next(), world.pass(a, {{Stage::closing_download, Fault::status_500}});
    steps.next(), world.create_document(a, "INVOICE", 1);
    steps.next(), world.pass(b, {{Stage::download, Fault::close_connection, true}, {Stage::upload, Fault::drop}});
    steps.next(), world.remove(b, kItem, third_item);
    steps.next(), world.edit(a, kClient, third_client);
    steps.next(), world.create_item(a);
    steps.next(), world.create_document(b, "ESTIMATE", 1);
    steps.next(), world.create_document(a, "INVOICE", 1);
    settle_and_check(world, steps.count());
}

TEST_F(SyncRoad, ADocumentMadeUnderADeletedOnesNameOutlivesLostReplies) {
    take_the_road_of_a_document_made_under_a_deleted_ones_name(false);
}

TEST_F(SyncRoad, ADocumentMadeUnderADeletedOnesNameOutlivesLostRepliesOverUntaggedTombstones) {
    take_the_road_of_a_document_made_under_a_deleted_ones_name(true);
}

// A document whose upload went unanswered (its look-up and closing download too) meets a deletion of
// its number made elsewhere: of another installation's document of that number, or of its own copy,
// which had landed and was seen there, in the third case with another document made under its number
// since. The record of the deletion names the document it was made on: another installation's leaves
// this one standing everywhere, told; its own copy, seen by the deleter, goes with the deletion, told.
TEST_F(SyncRoad, ADocumentWhoseUploadWentUnansweredOutlivesADeletionOfItsNumber) {
    using Fault = CloudStore::Fault;
    using Stage = World::Stage;
    constexpr int a = 0, b = 1;
    enum class Deleted { another_document, its_copy, its_edited_copy_and_another_made };
    for (const Deleted deleted : {Deleted::another_document, Deleted::its_copy, Deleted::its_edited_copy_and_another_made}) {
        SCOPED_TRACE(static_cast<int>(deleted));
        TempDir dir;
        World world(dir.path(), 1, false);
        Steps steps;
        steps.next();
        const std::string estimate = world.create_document(a, "ESTIMATE", 1);
        if (deleted == Deleted::its_edited_copy_and_another_made) {
            steps.next(), world.pass(a);
            steps.next(), world.edit(a, kDocument, estimate);
        }
        // Only a create is looked up when its answer is lost.
        std::vector<World::PlannedFault> faults{{Stage::upload, Fault::drop, deleted != Deleted::another_document},
                                                {Stage::closing_download, Fault::drop}};
        if (deleted != Deleted::its_edited_copy_and_another_made) faults.push_back({Stage::lookup, Fault::drop});
        steps.next(), world.pass(a, faults);
        steps.next();
        if (deleted == Deleted::another_document) {
            EXPECT_EQ(world.create_document(b, "ESTIMATE", 1), estimate);
        }
        steps.next(), world.pass(b);
        steps.next(), world.remove(b, kDocument, estimate);
        if (deleted == Deleted::its_edited_copy_and_another_made) {
            steps.next(), world.pass(b);
            steps.next();
            EXPECT_EQ(world.create_document(b, "ESTIMATE", 1), estimate);
        }
        steps.next(), world.pass(b);
        steps.next(), world.pass(a);
        const bool its_own = deleted != Deleted::another_document;
        EXPECT_EQ(world.kept_over_deletion().size(), its_own ? 0u : 1u);
        EXPECT_EQ(world.removed_with_edit(), its_own ? 1u : 0u);
        settle_and_check(world, steps.count());
    }
}

// A makes a client and uploads it, but its downloads fail, so it never learns the zone's identity nor
// gets a change token. B downloads the client and edits it; C edits it, then deletes it. A's next pass
// lists the zone from its start and does not find the client: it was deleted elsewhere, never sent up
// again as A's first version, which would come back on C and replace B's later edit.
TEST_F(SyncRoad, AClientDeletedElsewhereStaysDeletedAfterTheFirstListingOfAnInstallationWhoseDownloadsFailed) {
    using Fault = CloudStore::Fault;
    using Stage = World::Stage;
    constexpr int a = 0, b = 1, c = 2;
    TempDir dir;
    World world(dir.path(), 1, false, 3);
    Steps steps;
    steps.next();
    const std::string client = world.create_client(a);
    steps.next(), world.pass(a, {{Stage::download, Fault::drop}, {Stage::closing_download, Fault::drop}});
    steps.next(), world.pass(b);
    steps.next(), world.edit(b, kClient, client);
    steps.next(), world.pass(c);
    steps.next(), world.edit(c, kClient, client);
    steps.next(), world.pass(c);
    steps.next(), world.remove(c, kClient, client);
    steps.next(), world.pass(c);
    steps.next(), world.pass(a);
    EXPECT_TRUE(stored_rows(world.installation(a), "SELECT 1 FROM clients WHERE recordName = ?", {client}).empty());
    steps.next(), world.pass(b);
    steps.next(), world.pass(c);
    EXPECT_TRUE(world.cloud().row(kAccount, client).is_null());
    settle_and_check(world, steps.count());
    for (int side : {a, b, c})
        EXPECT_TRUE(stored_rows(world.installation(side), "SELECT 1 FROM clients WHERE recordName = ?", {client}).empty());
}

// B makes invoice 1 and A and C download it. B deletes it and makes another document under its number;
// C, not knowing, edits it and, finding the number taken, moves its edit to invoice 2. A, whose
// download was cut, still holds it as invoice 1 and edits it too. Wherever the two copies meet, the
// later edit is kept under invoice 2: when invoice 2 comes down before invoice 1's deletion, after it,
// and when C's edit is the later one.
TEST_F(SyncRoad, ADocumentMovedToAnotherNumberKeepsItsLaterEditWhereItsCopiesMeet) {
    constexpr int a = 0, b = 1, c = 2;
    enum class Order { deletion_after_the_copy, deletion_before_the_copy, later_edit_moved };
    for (const Order order : {Order::deletion_after_the_copy, Order::deletion_before_the_copy, Order::later_edit_moved}) {
        SCOPED_TRACE(static_cast<int>(order));
        TempDir dir;
        World world(dir.path(), 1, false, 3);
        Steps steps;
        steps.next();
        const std::string invoice = world.create_document(b, "INVOICE", 2);
        steps.next(), world.pass(b);
        steps.next(), world.pass(a);
        steps.next(), world.pass(c);
        steps.next(), world.remove(b, kDocument, invoice);
        if (order == Order::later_edit_moved) steps.next(), world.edit(a, kDocument, invoice);
        steps.next(), world.edit(c, kDocument, invoice);
        steps.next();
        const std::string taken = world.create_document(b, "INVOICE", 1);
        EXPECT_EQ(taken, invoice);
        steps.next(), world.pass(b);
        steps.next(), world.pass(c);
        const auto moved = stored_rows(world.installation(c), "SELECT recordName FROM documents WHERE recordName <> ?", {invoice});
        ASSERT_EQ(moved.size(), 1u);
        const std::string moved_name = Json(moved.front())["recordName"].string_value();
        if (order != Order::deletion_after_the_copy) {
            steps.next(), world.remove(b, kDocument, taken);
            steps.next(), world.pass(b);
            steps.next(), world.pass(c);
            steps.next(), world.edit(c, kDocument, moved_name);
            steps.next(), world.pass(c);
        }
        if (order != Order::later_edit_moved) steps.next(), world.edit(a, kDocument, invoice);
        const std::string later = order == Order::later_edit_moved ? header_note(world, c, moved_name)
                                                                   : header_note(world, a, invoice);
        if (order == Order::deletion_after_the_copy) {
            steps.next(), world.remove(b, kDocument, taken);
            steps.next(), world.pass(b);
        }
        steps.next(), world.pass(a);
        EXPECT_EQ(header_note(world, a, moved_name), later);
        settle_and_check(world, steps.count());
        EXPECT_EQ(world.cloud().row(kAccount, moved_name)["header_note"].string_value(), later);
    }
}

}  // namespace sync_property_test
