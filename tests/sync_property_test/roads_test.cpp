// Roads of the sync taken step by step, with the faults planned: documents made under a deleted one's
// name, and a document whose upload went unanswered meeting a deletion of its number.
#include "tests/sync_property_test/world.h"

namespace sync_property_test {

class SyncRoad : public ::testing::Test {
protected:
    void TearDown() override { set_clock({}); }
};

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
    int step = 0;
    auto at_next_step = [&step] {
        const std::time_t now = kStart + ++step;
        set_clock([now] { return now; });
    };
    at_next_step(), world.create_client(b);
    at_next_step(), world.create_client(a);
    at_next_step(), world.pass(a, {{Stage::closing_download, Fault::drop}});
    at_next_step();
    const std::string first_invoice = world.create_document(b, "INVOICE", 2);
    at_next_step(), world.create_item(b);
    at_next_step();
    const std::string estimate = world.create_document(a, "ESTIMATE", 1);
    at_next_step(), world.pass(b, {{Stage::closing_download, Fault::status_500, true}});
    at_next_step(), world.pass(b);
    at_next_step(), world.pass(a);
    at_next_step(), world.pass(b);
    at_next_step(), world.remove(b, kDocument, first_invoice);
    at_next_step();
    const std::string second_item = world.create_item(a);
    at_next_step();
    EXPECT_EQ(world.create_document(b, "INVOICE", 2), first_invoice);  // the one that was lost
    at_next_step(), world.remove(a, kDocument, first_invoice);
    at_next_step(), world.pass(b, {{Stage::upload, Fault::drop}, {Stage::closing_download, Fault::status_500, true}});
    at_next_step();
    const std::string third_item = world.create_item(a);
    at_next_step(), world.edit(a, kItem, second_item);
    at_next_step();
    const std::string third_client = world.create_client(a);
    at_next_step(), world.remove(a, kDocument, estimate);
    at_next_step(), world.create_client(b);
    at_next_step(), world.create_client(a);
    at_next_step(), world.edit(a, kItem, second_item);
    at_next_step(), world.pass(a, {{Stage::closing_download, Fault::status_500}});
    at_next_step(), world.create_document(a, "INVOICE", 1);
    at_next_step(), world.pass(b, {{Stage::download, Fault::close_connection, true}, {Stage::upload, Fault::drop}});
    at_next_step(), world.remove(b, kItem, third_item);
    at_next_step(), world.edit(a, kClient, third_client);
    at_next_step(), world.create_item(a);
    at_next_step(), world.create_document(b, "ESTIMATE", 1);
    at_next_step(), world.create_document(a, "INVOICE", 1);
    if (!::testing::Test::HasFailure()) world.settle(step + 1);
    if (!::testing::Test::HasFailure()) world.check_end_state();
    if (::testing::Test::HasFailure()) std::printf("Its steps:\n%s", world.history().c_str());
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
// since. No deletion says which copy it removed, so the document stays everywhere (moved to a free
// number where another holds its own) and its maker is told.
TEST_F(SyncRoad, ADocumentWhoseUploadWentUnansweredOutlivesADeletionOfItsNumber) {
    using Fault = CloudStore::Fault;
    using Stage = World::Stage;
    constexpr int a = 0, b = 1;
    enum class Deleted { another_document, its_copy, its_edited_copy_and_another_made };
    for (const Deleted deleted : {Deleted::another_document, Deleted::its_copy, Deleted::its_edited_copy_and_another_made}) {
        SCOPED_TRACE(static_cast<int>(deleted));
        TempDir dir;
        World world(dir.path(), 1, false);
        int step = 0;
        auto at_next_step = [&step] {
            const std::time_t now = kStart + ++step;
            set_clock([now] { return now; });
        };
        at_next_step();
        const std::string estimate = world.create_document(a, "ESTIMATE", 1);
        if (deleted == Deleted::its_edited_copy_and_another_made) {
            at_next_step(), world.pass(a);
            at_next_step(), world.edit(a, kDocument, estimate);
        }
        // Only a create is looked up when its answer is lost.
        std::vector<World::PlannedFault> faults{{Stage::upload, Fault::drop, deleted != Deleted::another_document},
                                                {Stage::closing_download, Fault::drop}};
        if (deleted != Deleted::its_edited_copy_and_another_made) faults.push_back({Stage::lookup, Fault::drop});
        at_next_step(), world.pass(a, faults);
        at_next_step();
        if (deleted == Deleted::another_document) {
            EXPECT_EQ(world.create_document(b, "ESTIMATE", 1), estimate);
        }
        at_next_step(), world.pass(b);
        at_next_step(), world.remove(b, kDocument, estimate);
        if (deleted == Deleted::its_edited_copy_and_another_made) {
            at_next_step(), world.pass(b);
            at_next_step();
            EXPECT_EQ(world.create_document(b, "ESTIMATE", 1), estimate);
        }
        at_next_step(), world.pass(b);
        at_next_step(), world.pass(a);
        EXPECT_EQ(world.kept_over_deletion().size(), 1u);
        if (!::testing::Test::HasFailure()) world.settle(step + 1);
        if (!::testing::Test::HasFailure()) world.check_end_state();
        if (::testing::Test::HasFailure()) std::printf("Its steps:\n%s", world.history().c_str());
    }
}

}  // namespace sync_property_test
