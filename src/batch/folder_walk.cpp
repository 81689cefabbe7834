#include "batch/folder_walk.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>
#include <utility>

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
  fs::path path;                        // a text's
  fs::path relative;                    // a text's, below the root
  std::string shown;                    // a text's path, as messages give it
  bool archive = false;                 // a text's: a .zip
  bool output_folder = false;           // a folder: the one not walked
  bool link_to_folder = false;          // a link: to a folder
  std::size_t child = none;             // a folder to walk: its listing
  std::optional<zip::listing> listing;  // an archive's
  std::string why;                      // why it has none
};

// A folder's paths are strings, not paths split into their parts: a
// library is tens of thousands of folders, and the parts are allocations
// to make and free again.
struct listed_folder {
  path_string path;
  path_string relative;               // below the root
  std::vector<listed_entry> entries;  // in name order
  int error = 0;                      // why it could not be read (all of it)
  std::size_t texts = 0;              // its entries that are texts or archives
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

  // Lists every folder, on this thread and as many more as there is work
  // for.
  void run() {
    std::vector<std::thread> helpers;
    work(&helpers);
    // cppcheck-suppress knownEmptyContainer ; work() starts them
    for (std::thread& t : helpers)
      t.join();
    if (error_)
      std::rethrow_exception(error_);
  }

  // Once run() is done.
  listed_folder& folder(std::size_t i) { return folders_[i]; }
  std::size_t texts() const {
    return std::accumulate(folders_.begin(), folders_.end(), std::size_t{0},
                           [](std::size_t n, const listed_folder& f) { return n + f.texts; });
  }

 private:
  // Takes folders from the queue until none is left and none is being
  // listed.  The first thread starts the others once there are two folders
  // to list: a small folder is walked on one.
  void work(std::vector<std::thread>* helpers) {
    std::unique_lock hold(lock_);
    for (;;) {
      if (helpers != nullptr && helpers->empty() && queue_.size() >= 2 && threads_ > 1) {
        hold.unlock();
        start(*helpers);
        hold.lock();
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
        return;
      }
      hold.lock();
      --busy_;
      if (busy_ == 0 && queue_.empty())
        more_.notify_all();
    }
  }

  void start(std::vector<std::thread>& helpers) {
    try {
      while (helpers.size() + 1 < threads_)
        helpers.emplace_back([this] { work(nullptr); });
    } catch (const std::system_error&) {
      // Fewer threads list it; the walk is the same.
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
      for (listed_entry& le : listed) {
        if (le.child != pending)
          continue;
        folders_.push_back({std::move(children[c].first), std::move(children[c].second), {}, 0});
        ++c;
        queue_.push_back(folders_.size() - 1);
        le.child = folders_.size() - 1;
      }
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
          if (le.archive)
            le.listing = zip::list(le.path, le.why);
          le.relative = std::move(relative);
          le.shown = shown(le.path);
          ++f.texts;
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
  std::condition_variable more_;
  std::deque<listed_folder> folders_;  // a deque: a folder being listed stays put
  std::vector<std::size_t> queue_;
  std::size_t busy_ = 0;
  std::exception_ptr error_;
};

}  // namespace

std::vector<found_file> walk_folder(const fs::path& root,
                                    const std::optional<platform::file_id>& skip, unsigned threads,
                                    const reporter& say, bool& failed) {
  if (threads == 0)
    threads = std::max(1u, std::thread::hardware_concurrency());
  parallel_walk walk(root, skip, std::min(threads, 16u));
  walk.run();

  // The listings in path order, which is the order of a walk that goes
  // into each folder as it meets it, the names of a folder in order.
  const auto say_of = [&](const fs::path& p, const std::string& why) {
    say(message(shown(p), why));
    failed = true;
  };
  struct visit {
    std::size_t folder;
    std::size_t next = 0;  // its entry to take next
  };
  std::vector<found_file> found;
  found.reserve(walk.texts());  // a library's: not moved again at each growth
  std::vector<visit> stack{{0, 0}};
  if (walk.folder(0).error != 0) {
    say(failure(shown(fs::path(walk.folder(0).path)), "read", walk.folder(0).error));
    failed = true;
  }
  while (!stack.empty()) {
    visit& v = stack.back();
    listed_folder& f = walk.folder(v.folder);
    if (v.next == f.entries.size()) {
      stack.pop_back();
      continue;
    }
    listed_entry& le = f.entries[v.next++];  // each is met once: what it holds moves on
    const auto p = [&] { return fs::path(f.path) / le.entry.name; };
    if (le.entry.type == kind::folder) {
      if (le.output_folder)
        continue;
      if (const char* why = platform::unusable_name(le.entry.name)) {
        say_of(p(), std::string(why) + "; not read");
        continue;
      }
      const listed_folder& below = walk.folder(le.child);
      if (below.error != 0) {
        say(failure(shown(fs::path(below.path)), "read", below.error));
        failed = true;
        // What it did give is still walked.
      }
      stack.push_back({le.child, 0});  // (the push may move V)
    } else if (may_be_text(le)) {
      if (le.entry.type == kind::link)
        say_of(p(), "a symbolic link; not followed in a folder");
      else if (le.entry.type == kind::other)
        say_of(p(), "not a regular file; not read");
      else if (const char* why = platform::unusable_name(le.entry.name))
        say_of(p(), std::string(why) + "; not read");
      else
        found.push_back({std::move(le.path), std::move(le.relative), std::move(le.shown),
                         le.archive, std::move(le.listing), std::move(le.why)});
    } else if (le.link_to_folder) {
      say_of(p(), "a symbolic link to a folder; not followed");
    }
  }
  return found;
}
