// usage: library_rate SMALL BIG PROGRAM
// What a call of libfurioff costs beside a process: furioff_plain() and
// furioff_strip() on SMALL (a text of a few KiB), call after call, against
// PROGRAM (furioff-plain) started on SMALL, process after process; and
// furioff_plain() over BIG in one call and streamed in 64 KiB chunks, in
// MB/s of input.  Prints one line a measure, median of five.  Not
// installed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "furioff/furioff.h"

namespace {

using clock_type = std::chrono::steady_clock;

std::string read_file(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The median of five runs of F, each timed whole, in seconds.
template <typename F>
double median_seconds(F f) {
  // Each run's time covers everything F does, setup and teardown included, so F should hold only
  // what is to be measured.
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    const auto start = clock_type::now();
    f();
    runs.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
  }
  std::sort(runs.begin(), runs.end());
  // Index 2 is the middle of five sorted times, so one slow run does not move the result: 3, 1, 9,
  // 2, 4 sorts to 1, 2, 3, 4, 9 and gives 3.
  return runs[2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    (void)std::fputs("usage: library_rate SMALL BIG PROGRAM\n", stderr);
    return 2;
  }
  const std::string small = read_file(argv[1]);
  const std::string big = read_file(argv[2]);
  // One buffer serves every whole-text call and is allocated before any timing starts. Its size
  // comes from BIG alone, so SMALL must be no longer than BIG for its results to be sure to fit.
  std::string out(
      std::max(furioff_plain_bound(big.size(), nullptr), furioff_strip_bound(big.size())), '\0');
  // Gathers the output sizes of the library calls; the exit status depends on it, so the calls'
  // results are used.
  std::size_t sink = 0;
  // A run's time is divided by this count to give the seconds of one call: a median run of 0.1 s
  // is 5 us a call.
  constexpr int calls = 20000;
  const double plain_call = median_seconds([&] {
                              for (int i = 0; i < calls; ++i) {
                                std::size_t written = 0;
                                (void)furioff_plain(small.data(), small.size(), out.data(),
                                                    out.size(), &written, nullptr, nullptr);
                                sink += written;
                              }
                            }) /
                            calls;
  const double strip_call =
      median_seconds([&] {
        for (int i = 0; i < calls; ++i) {
          std::size_t written = 0;
          (void)furioff_strip(small.data(), small.size(), out.data(), out.size(), &written);
          sink += written;
        }
      }) /
      calls;
  constexpr int processes = 200;
  const double process =
      median_seconds([&] {
        for (int i = 0; i < processes; ++i) {
          // Made and destroyed for each child, so this setup counts in a process's time. The
          // child's standard output goes to /dev/null, which keeps its text out of the printed
          // measures.
          posix_spawn_file_actions_t actions;
          posix_spawn_file_actions_init(&actions);
          posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
          char* child[] = {argv[3], argv[1], nullptr};
          pid_t pid = 0;
          if (posix_spawn(&pid, argv[3], &actions, nullptr, child, environ) == 0) {
            // Waiting here makes the children run one after another, counts each one's whole life,
            // and reaps it before the next starts.
            int status = 0;
            (void)waitpid(pid, &status, 0);
          }
          posix_spawn_file_actions_destroy(&actions);
        }
      }) /
      processes;
  const double one_shot = median_seconds([&] {
    std::size_t written = 0;
    (void)furioff_plain(big.data(), big.size(), out.data(), out.size(), &written, nullptr, nullptr);
    sink += written;
  });
  const double streamed = median_seconds([&] {
    // The context and its output room are made inside the timed run, so the streamed rate includes
    // their cost.
    furioff_plain_ctx* ctx = furioff_plain_create(nullptr);
    std::vector<char> room(std::size_t{1} << 20);
    for (std::size_t at = 0; at < big.size(); at += 65536) {
      // The last chunk is what remains: 150000 bytes go in as 65536, 65536 and 18928. IN lives
      // outside the inner loop because its pos must carry over when a feed returns FURIOFF_MORE.
      furioff_in in{big.data() + at, std::min<std::size_t>(65536, big.size() - at), 0};
      int status;
      do {
        // A fresh pos of 0 reuses the same room, overwriting output that has already been counted.
        furioff_out o{room.data(), room.size(), 0};
        status = furioff_plain_feed(ctx, &in, &o);
        sink += o.pos;
      } while (status == FURIOFF_MORE);
    }
    int status;
    do {
      furioff_out o{room.data(), room.size(), 0};
      status = furioff_plain_finish(ctx, &o, nullptr);
      sink += o.pos;
    } while (status == FURIOFF_MORE);
    furioff_plain_free(ctx);
  });
  std::printf(
      "small %zu bytes: furioff_plain %.2f us, furioff_strip %.2f us, a process %.0f us: "
      "%.2f %% and %.2f %% of it\n",
      small.size(), plain_call * 1e6, strip_call * 1e6, process * 1e6, 100 * plain_call / process,
      100 * strip_call / process);
  // MB here are millions of bytes: 50000000 bytes in 0.1 s print as 500.
  std::printf("big %zu bytes: furioff_plain one shot %.0f MB/s, streamed in 64 KiB %.0f MB/s\n",
              big.size(), static_cast<double>(big.size()) / one_shot / 1e6,
              static_cast<double>(big.size()) / streamed / 1e6);
  return sink == 0 ? 1 : 0;
}
