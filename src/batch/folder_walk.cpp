#include "batch/folder_walk.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "batch/archive_jobs.hpp"
#include "batch/messages.hpp"

namespace fs = std::filesystem;

namespace {

using kind = platform::folder_entry::kind;
using path_string = fs::path::string_type;
constexpr std::size_t none = static_cast<std::size_t>(-1);
constexpr std::size_t pending = none - 1;  // a folder to walk, not yet added

// One entry of a listed folder, with what was asked of the system about
// it while the folder was listed.  A text's paths and name are made then
// too, on the listing's threads, so that what is left for the one thread
// that puts the walk in order is to move them.
struct listed_entry {
  platform::folder_entry entry;
  fs::path path;                  // a text's
  fs::path relative;              // a text's, below the root
  std::string shown;              // a text's path, as messages give it
  bool archive = false;           // a text's: a .zip
  bool output_folder = false;     // a folder: the one not walked
  bool link_to_folder = false;    // a link: to a folder
  std::size_t child = none;       // a folder to walk: its listing
  std::vector<job> archive_jobs;  // an archive's (see found_file)
};

// A folder's paths are strings, not paths split into their parts: a
// library is tens of thousands of folders, and the parts are allocations
// to make and free again.
struct listed_folder {
  path_string path;
  path_string relative;               // below the root
  std::vector<listed_entry> entries;  // in name order
  int error = 0;                      // why it could not be read (all of it)
  bool listed = false;                // ENTRIES and ERROR are whole
};

// FOLDER and NAME with a separator between, or NAME alone below nothing.
path_string joined(const path_string& folder, const path_string& name) {
  if (folder.empty())
    return name;
  path_string s;
  s.reserve(folder.size() + 1 + name.size());
  s += folder;
  s += fs::path::preferred_separator;
  s += name;
  return s;
}

bool may_be_text(const listed_entry& le) {
  return is_text_name(le.entry.name) || is_zip_name(le.entry.name);
}

class parallel_walk {
 public:
  parallel_walk(const fs::path& root, const std::optional<platform::file_id>& skip,
                unsigned threads)
      : skip_(skip), threads_(threads) {
    folders_.push_back({root.native(), {}, {}, 0});
    queue_.push_back(0);
  }

  parallel_walk(const parallel_walk&) = delete;
  parallel_walk& operator=(const parallel_walk&) = delete;

  // Whatever happens to the walk's reader, the listing ends before the
  // listings go.
  ~parallel_walk() {
    for (std::thread& t : helpers_)
      t.join();
  }

  // Lists the folders on this thread until there are two to list at once,
  // then on helpers, and returns: a small folder is walked on this thread
  // alone.
  void start() { work(true); }

  // Folder I, once it is listed: the walk is read while it goes on.
  listed_folder& once_listed(std::size_t i) {
    std::unique_lock hold(lock_);
    listed_folder& f = folders_[i];
    if (!f.listed && !error_) {
      awaited_ = i;
      done_.wait(hold, [&] { return f.listed || error_; });
      awaited_ = none;
    }
    if (error_)
      std::rethrow_exception(error_);
    return f;
  }

 private:
  // Takes folders from the queue until none is left and none is being
  // listed.  The FIRST thread starts the others once there are two folders
  // to list, and leaves the rest to them.
  void work(bool first) {
    std::unique_lock hold(lock_);
    for (;;) {
      if (first && queue_.size() >= 2 && threads_ > 1) {
        hold.unlock();
        start_helpers();
        hold.lock();
        if (!helpers_.empty())
          return;
        first = false;
      }
      more_.wait(hold, [&] { return !queue_.empty() || busy_ == 0 || error_; });
      if (error_ || (queue_.empty() && busy_ == 0)) {
        more_.notify_all();
        return;
      }
      const std::size_t i = queue_.back();
      queue_.pop_back();
      listed_folder* f = &folders_[i];
      ++busy_;
      hold.unlock();
      try {
        list(*f);
      } catch (...) {
        hold.lock();
        error_ = std::current_exception();
        --busy_;
        more_.notify_all();
        done_.notify_all();
        return;
      }
      hold.lock();
      --busy_;
      f->listed = true;
      if (awaited_ == i)
        done_.notify_one();
      if (busy_ == 0 && queue_.empty())
        more_.notify_all();
    }
  }

  void start_helpers() {
    try {
      while (helpers_.size() < threads_)
        helpers_.emplace_back([this] { work(false); });
    } catch (const std::system_error&) {
      // Fewer threads list it (this one, if none started); the walk is the
      // same.
    }
  }

  // The folders below one just listed, added to the queue at once (one
  // lock and one wake-up a folder, not one a child): each entry of LISTED
  // whose CHILD is pending, with its paths in CHILDREN, in order.
  void add(std::vector<listed_entry>& listed,
           std::vector<std::pair<path_string, path_string>>& children) {
    if (children.empty())
      return;
    std::size_t c = 0;
    {
      const std::lock_guard hold(lock_);
      const std::size_t queued = queue_.size();
      for (listed_entry& le : listed) {
        if (le.child != pending)
          continue;
        folders_.push_back({std::move(children[c].first), std::move(children[c].second), {}, 0});
        ++c;
        queue_.push_back(folders_.size() - 1);
        le.child = folders_.size() - 1;
      }
      // The first in name order taken first, as the walk is read.
      std::reverse(queue_.begin() + static_cast<std::ptrdiff_t>(queued), queue_.end());
    }
    if (c == 1)
      more_.notify_one();
    else
      more_.notify_all();
  }

  void list(listed_folder& f) {
    std::vector<platform::folder_entry> entries;
    if (!platform::list_folder(fs::path(f.path), entries))
      f.error = errno != 0 ? errno : EIO;
    // In name order, so that what is said comes in the same order each run.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    std::vector<listed_entry> listed;
    listed.reserve(entries.size());
    std::vector<std::pair<path_string, path_string>> children;
    // The root's entries are joined to it as paths join (C: and x give
    // C:x); below it, a folder's path ends in a name.
    const bool root = f.relative.empty();
    for (platform::folder_entry& e : entries) {
      listed_entry le;
      le.entry = std::move(e);
      path_string p = root ? (fs::path(f.path) / le.entry.name).native()
                           : joined(f.path, le.entry.name.native());
      path_string relative = joined(f.relative, le.entry.name.native());
      if (le.entry.type == kind::folder) {
        if (skip_ && platform::id_of(fs::path(p)) == skip_)
          le.output_folder = true;
        else if (platform::unusable_name(le.entry.name) == nullptr) {
          children.emplace_back(std::move(p), std::move(relative));
          le.child = pending;
        }
      } else if (may_be_text(le)) {
        if (le.entry.type == kind::file && platform::unusable_name(le.entry.name) == nullptr) {
          le.archive = is_zip_name(le.entry.name);
          le.path = std::move(p);
          le.relative = std::move(relative);
          le.shown = shown(le.path);
          if (le.archive)
            add_archive_jobs(le.path, le.shown, le.relative, le.archive_jobs);
        }
      } else if (le.entry.type == kind::link) {
        // A link to a folder would be walked by a walk that followed links.
        std::error_code ec;
        le.link_to_folder = fs::is_directory(fs::path(p), ec);
      }
      listed.push_back(std::move(le));
    }
    add(listed, children);
    f.entries = std::move(listed);
  }

  const std::optional<platform::file_id> skip_;
  const unsigned threads_;
  std::mutex lock_;
  std::condition_variable more_;       // a folder to list, or the end
  std::condition_variable done_;       // AWAITED_ is listed, or the end
  std::deque<listed_folder> folders_;  // a deque: a folder being listed stays put
  std::vector<std::size_t> queue_;
  std::size_t busy_ = 0;
  std::size_t awaited_ = none;
  std::vector<std::thread> helpers_;
  std::exception_ptr error_;
};

}  // namespace

std::vector<found_file> walk_folder(const fs::path& root,
                                    const std::optional<platform::file_id>& skip, unsigned threads,
                                    const reporter& say, bool& failed) {
  if (threads == 0)
    threads = platform::usable_processors();
  parallel_walk walk(root, skip, std::min(threads, 16u));
  walk.start();

  // The listings in path order, which is the order of a walk that goes
  // into each folder as it meets it, the names of a folder in order: read
  // while the helpers still list, each folder as soon as it is listed.
  const auto say_of = [&](const fs::path& p, const std::string& why) {
    say(message(shown(p), why));
    failed = true;
  };
  struct visit {
    listed_folder* folder;
    std::size_t next = 0;  // its entry to take next
  };
  std::vector<found_file> found;
  std::vector<visit> stack{{&walk.once_listed(0), 0}};
  if (stack.back().folder->error != 0) {
    say(failure(shown(fs::path(stack.back().folder->path)), "read", stack.back().folder->error));
    failed = true;
  }
  while (!stack.empty()) {
    visit& v = stack.back();
    listed_folder& f = *v.folder;
    if (v.next == f.entries.size()) {
      stack.pop_back();
      continue;
    }
    listed_entry& le = f.entries[v.next++];  // each is met once: what it holds moves on
    const auto p = [&] { return fs::path(f.path) / le.entry.name; };
    if (le.entry.type == kind::folder) {
      if (le.output_folder) {
        // Said, not failed: what is in it is this run's results or the
        // last run's, but it may hold texts too.
        say(message(shown(p()), "the output folder; not walked for texts"));
        continue;
      }
      if (const char* why = platform::unusable_name(le.entry.name)) {
        say_of(p(), std::string(why) + "; not read");
        continue;
      }
      listed_folder& below = walk.once_listed(le.child);
      if (below.error != 0) {
        say(failure(shown(fs::path(below.path)), "read", below.error));
        failed = true;
        // What it did give is still walked.
      }
      stack.push_back({&below, 0});  // (the push may move V)
    } else if (may_be_text(le)) {
      if (le.entry.type == kind::link)
        say_of(p(), "a symbolic link; not followed in a folder");
      else if (le.entry.type == kind::other)
        say_of(p(), "not a regular file; not read");
      else if (const char* why = platform::unusable_name(le.entry.name))
        say_of(p(), std::string(why) + "; not read");
      else
        found.push_back({std::move(le.path), std::move(le.relative), std::move(le.shown),
                         le.archive, std::move(le.archive_jobs)});
    } else if (le.link_to_folder) {
      say_of(p(), "a symbolic link to a folder; not followed");
    }
  }
  return found;
}
