// Crash safety of the watched-folder list's file: a child process that
// changes the list through the commands is killed with SIGKILL at random
// moments; after every kill the file must hold, whole, one of the lists the
// child had, and a later start must leave no unfinished write behind.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "list_ops.hpp"
#include "model/record.hpp"
#include "support/temp_folder.hpp"

namespace qv::test {
namespace {

constexpr int kKills = 200;
constexpr long kChangesPerRun = 200'000;

class Child {
 public:
  Child(const std::string& home, unsigned seed, const std::string& base, long changes) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::setenv("HOME", home.c_str(), 1);
      const std::string seed_text = std::to_string(seed), changes_text = std::to_string(changes);
      ::execl(QV_LIST_FILE_CHILD, QV_LIST_FILE_CHILD, seed_text.c_str(), base.c_str(),
              changes_text.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  // Waits for the child's "ready" line (at most 30 s).
  bool ready() {
    std::string got;
    while (got.find('\n') == std::string::npos) {
      pollfd fd{out_, POLLIN, 0};
      if (::poll(&fd, 1, 30'000) != 1) return false;
      char buffer[16];
      ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return false;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got == "ready\n";
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// Whether `found` is a list the child went through, starting from `start`.
bool child_had(std::vector<WatchedFolder> list, unsigned seed, const std::string& base,
               const std::vector<WatchedFolder>& found) {
  std::mt19937 random(seed);
  for (long i = 0;; ++i) {
    if (list == found) return true;
    if (i == kChangesPerRun) return false;
    apply(list, next_op(random), base);
  }
}

std::size_t unfinished_writes(const std::filesystem::path& folder) {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    n += name.starts_with("watched_folders.json.") && name != "watched_folders.json.bak";
  }
  return n;
}

TEST(ListFileCrash, EveryKillLeavesAWholeListAndTheNextStartTidiesUp) {
  TempFolder home, folders;
  for (int n = 0; n < kListFolders; ++n)
    std::filesystem::create_directory(list_folder(folders.str(), n));
  const auto file = home / ".quorvane" / "watched_folders.json";
  std::vector<WatchedFolder> list;
  std::mt19937 random(20261217);
  std::uniform_int_distribution<int> delay_us(0, 20'000);
  std::size_t left_behind = 0;

  for (int k = 0; k < kKills; ++k) {
    const unsigned seed = 1000 + static_cast<unsigned>(k);
    Child child(home.str(), seed, folders.str(), kChangesPerRun);
    ASSERT_TRUE(child.ready()) << "run " << k;
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    child.kill();

    if (!std::filesystem::exists(file)) {
      ASSERT_TRUE(list.empty()) << "run " << k << ": the file is gone";
      continue;
    }
    const std::string text = read_file(file);
    auto found = read_text<std::vector<WatchedFolder>>(text);
    ASSERT_TRUE(found.has_value()) << "run " << k << ": not a list: " << text;
    ASSERT_TRUE(child_had(list, seed, folders.str(), *found))
        << "run " << k << ": a list the child never had: " << text;
    list = std::move(*found);
    left_behind = std::max(left_behind, unfinished_writes(file.parent_path()));
  }

  // A start that runs to its end removes what the kills left.
  Child last(home.str(), 1, folders.str(), 0);
  ASSERT_TRUE(last.ready());
  EXPECT_EQ(last.wait(), 0);
  EXPECT_EQ(unfinished_writes(file.parent_path()), 0u)
      << "at most " << left_behind << " were left between two starts";
  EXPECT_EQ(read_text<std::vector<WatchedFolder>>(read_file(file)).value(), list);
}

}  // namespace
}  // namespace qv::test
