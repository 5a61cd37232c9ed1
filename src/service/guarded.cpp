/*
 * Keeps a list, per thread, of the ranked locks held. acquire checks a new rank against it and
 * aborts on a wrong order, before RankedLock can block on the mutex; release takes the entry out
 * again.
 */
#include "service/guarded.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace qv::lock_order {

namespace {

// The ranked locks this thread holds, in the order taken.
struct Held {
  std::array<const LockRank*, 16> locks{};
  int count = 0;
};

thread_local Held held;

}  // namespace

void acquire(const LockRank& rank) {
  if (rank.rank == 0) return;
  for (int i = 0; i < held.count; ++i) {
    // Equal ranks fail too: while holding 30, taking 31 passes, but 30 or 20 aborts.
    if (held.locks[i]->rank >= rank.rank) {
      std::fprintf(stderr, "lock order violation: taking %s (rank %d) while holding %s (rank %d)\n",
                   rank.name, rank.rank, held.locks[i]->name, held.locks[i]->rank);
      std::abort();
    }
  }
  if (held.count == static_cast<int>(held.locks.size())) {
    std::fprintf(stderr, "lock order check: more than %zu ranked locks held\n", held.locks.size());
    std::abort();
  }
  held.locks[held.count++] = &rank;
}

void release(const LockRank& rank) {
  if (rank.rank == 0) return;
  auto* end = held.locks.begin() + held.count;
  // Matched by address, so locks may be released in any order.
  auto* it = std::find(held.locks.begin(), end, &rank);
  if (it == end) return;
  std::move(it + 1, end, it);
  --held.count;
}

}  // namespace qv::lock_order
