/*
 * Runs queued jobs one at a time on a single thread that the first post() starts. save() leaves
 * the newest list in latest_ and queues a job that writes whatever is there, so quick saves can
 * share one write. One mutex guards the queue, the flags, the list and the refusal text, and
 * changed_ wakes both the worker and flush().
 */
#include "filebox/watched_folders_store.hpp"

#include "filebox/folder_watcher.hpp"
#include "filebox/watched_folders_file.hpp"

namespace qv {

WatchedFoldersStore::WatchedFoldersStore(std::optional<std::string> not_replaceable)
    : not_replaceable_(std::move(not_replaceable)) {}

WatchedFoldersStore::~WatchedFoldersStore() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::expected<void, std::string> WatchedFoldersStore::check_writable() {
  {
    std::lock_guard lock(mutex_);
    if (!not_replaceable_) return {};
  }
  // Only in this rare state: a look at the file (a read of at most a list's
  // size, and a link or copy).
  auto file = watched_folders_file_path();
  auto replaceable = file ? ensure_replaceable(*file) : std::expected<void, std::string>{};
  std::lock_guard lock(mutex_);
  if (replaceable) {
    not_replaceable_.reset();
  } else {
    not_replaceable_ = replaceable.error();
  }
  return replaceable;
}

void WatchedFoldersStore::save(std::vector<WatchedFolder> folders) {
  {
    std::lock_guard lock(mutex_);
    latest_ = std::move(folders);
  }
  post([this] { write_latest(); });
}

void WatchedFoldersStore::retire(std::unique_ptr<FolderWatcher> watcher) {
  if (!watcher) return;
  // std::function needs a copyable callable, so the unique_ptr is moved into a shared_ptr.
  post([w = std::shared_ptr<FolderWatcher>(std::move(watcher))]() mutable { w.reset(); });
}

void WatchedFoldersStore::tidy() {
  post(remove_stale_temporary_files);
}

void WatchedFoldersStore::flush() {
  std::unique_lock lock(mutex_);
  // A running job has already left jobs_, hence busy_; a job that called flush() would wait for
  // itself forever.
  changed_.wait(lock, [&] { return jobs_.empty() && !busy_; });
}

void WatchedFoldersStore::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  changed_.notify_all();
}

void WatchedFoldersStore::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
    if (jobs_.empty()) return;  // stopping, and nothing left to do
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    // Jobs run unlocked: write_latest() takes mutex_ itself, and callers can keep queueing during
    // a slow write.
    lock.unlock();
    job();
    job = nullptr;  // a retired watcher ends here, on this thread
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

void WatchedFoldersStore::write_latest() {
  std::optional<std::vector<WatchedFolder>> folders;
  {
    std::lock_guard lock(mutex_);
    // After save(A) and save(B) with no write between, the first job takes B and the second finds
    // nothing.
    folders = std::exchange(latest_, std::nullopt);
  }
  if (!folders) return;  // a later job's list was written already
  if (auto written = persist_watched_folders(*folders); !written) {
    std::lock_guard lock(mutex_);
    // From here check_writable() looks at the file again instead of answering at once.
    not_replaceable_ = written.error();
  }
}

}  // namespace qv
