// Two installations of one account and the loopback cloud, driven by seeded random steps: clients,
// items and documents created, edited and deleted on either side, passes on either side, and a cloud
// that drops requests, answers 500, loses the replies of requests it carried out, or cuts replies
// short. Every pass is checked as it ends: a change made locally and not yet uploaded may only give
// way to a change made on the other installation (never to an older version of its own row), and a
// row deleted here never comes back. When the faults stop and both sides have run passes until
// nothing moves, both databases hold the cloud's rows and pass SQLite's integrity check, and every
// document, followed by its type and creation time whatever number it ended under, is in both once
// unless a user deleted it, and gone if one did (unless an edit its deleter had not seen keeps it).
//
// The same runs with three installations, and, on seeds of their own, with the cloud's zone now and
// then deleted and made anew or put back to an older backup: no row a user made is lost, and a deletion
// comes back only where the cloud lost the record of it. TAVRIN_SYNC_SEEDS sets the number of seeds (1,000 by
// default for two installations and a fifth of that for three, 100 in a sanitizer build, spread over
// ten test cases) and TAVRIN_SYNC_FIRST_SEED the first of them (1 by default), so that seeds beyond
// the usual ones can be run; TAVRIN_SYNC_SEED=N runs the one seed N, as a failing seed says.
#include "tests/sync_property_test/world.h"

#include <cstdlib>

namespace sync_property_test {

constexpr int kShards = 10;
#ifndef TAVRIN_SYNC_DEFAULT_SEEDS
#define TAVRIN_SYNC_DEFAULT_SEEDS 1000
#endif
constexpr int kSteps = 50;

int env_number(const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    return std::atoi(text);
}

class SyncProperty : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override { set_clock({}); }
};

// The shard's seeds, each a world of `installations` played to its end and checked.
void run_seeds(int shard, int installations, int default_count, bool cloud_events = false, int default_first = 1) {
    std::vector<int> seeds;
    if (const int replay = env_number("TAVRIN_SYNC_SEED", 0)) {
        if (shard == 0) seeds.push_back(replay);
    } else {
        const int count = env_number("TAVRIN_SYNC_SEEDS", default_count);
        const int first = env_number("TAVRIN_SYNC_FIRST_SEED", default_first);
        for (int seed = first + shard; seed < first + count; seed += kShards) seeds.push_back(seed);
    }
    for (int seed : seeds) {
        TempDir dir;
        auto state = std::make_unique<World>(dir.path(), static_cast<std::uint32_t>(seed), true, installations);
        state->cloud_events = cloud_events;
        for (int step = 0; step < kSteps && !::testing::Test::HasFailure(); ++step) state->step(step);
        if (!::testing::Test::HasFailure()) state->settle(kSteps);
        if (!::testing::Test::HasFailure()) state->check_end_state();
        if (::testing::Test::HasFailure()) {
            std::printf("Failing seed %d of %d installations; replay it with TAVRIN_SYNC_SEED=%d. Its steps:\n%s", seed,
                        installations, seed, state->history().c_str());
            return;
        }
    }
}

TEST_P(SyncProperty, NoLocalChangeIsLostAndBothSidesEndAsTheCloud) { run_seeds(GetParam(), 2, TAVRIN_SYNC_DEFAULT_SEEDS); }

TEST_P(SyncProperty, NoLocalChangeIsLostAndThreeInstallationsEndAsTheCloud) {
    run_seeds(GetParam(), 3, TAVRIN_SYNC_DEFAULT_SEEDS / 5);
}

// The zone made anew and put back to an older backup among the steps, on seeds of their own: no row a
// user made is lost, and no deletion whose record the cloud holds is undone.
TEST_P(SyncProperty, NoConfirmedRowIsLostWhenTheZoneIsMadeAnewOrPutBack) {
    run_seeds(GetParam(), 2, TAVRIN_SYNC_DEFAULT_SEEDS / 5, true, 500001);
}

TEST_P(SyncProperty, NoConfirmedRowIsLostWhenTheZoneIsMadeAnewOrPutBackUnderThreeInstallations) {
    run_seeds(GetParam(), 3, TAVRIN_SYNC_DEFAULT_SEEDS / 10, true, 600001);
}

INSTANTIATE_TEST_SUITE_P(Shards, SyncProperty, ::testing::Range(0, kShards));

}  // namespace sync_property_test
