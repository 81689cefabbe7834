// The floor a library run stands on: the system calls a copy of its texts
// needs, and nothing else, on as many threads as furioff-plain uses.  Each
// folder is opened once and listed, its copy made once and held open; each
// .txt is opened, sized, read whole, and written whole to a file created
// in the copy's folder.  No conversion, no checks beyond the calls' own.
//
// usage: copy_floor [-j N] FROM TO   (TO must not exist; N defaults to one
// thread a processor)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A folder to list: its own descriptor, and that of its copy.
struct folder {
  int from;
  int to;
};

class work_queue {
 public:
  void push(folder f) {
    const std::lock_guard hold(lock_);
    waiting_.push_back(f);
    more_.notify_one();
  }
  // The next folder, or false once every folder is done.
  bool pop(folder& f) {
    std::unique_lock hold(lock_);
    more_.wait(hold, [&] { return !waiting_.empty() || busy_ == 0; });
    if (waiting_.empty())
      return false;
    f = waiting_.back();
    waiting_.pop_back();
    ++busy_;
    return true;
  }
  void done() {
    const std::lock_guard hold(lock_);
    if (--busy_ == 0 && waiting_.empty())
      more_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable more_;
  std::vector<folder> waiting_;
  int busy_ = 0;
};

[[noreturn]] void die(const std::string& what) {
  (void)std::fprintf(stderr, "copy_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

bool is_text(const char* name) {
  const std::size_t n = std::strlen(name);
  return n > 4 && std::strcmp(name + n - 4, ".txt") == 0;
}

void copy_text(int from, int to, const char* name, std::vector<char>& buffer) {
  const int in = openat(from, name, O_RDONLY | O_CLOEXEC);
  if (in < 0)
    die(name);
  struct stat st {};
  if (fstat(in, &st) != 0)
    die(name);
  const auto size = static_cast<std::size_t>(st.st_size);
  if (buffer.size() < size)
    buffer.resize(size);
  if (read(in, buffer.data(), size) != static_cast<ssize_t>(size))
    die(name);
  close(in);
  const int out = openat(to, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0 || write(out, buffer.data(), size) != static_cast<ssize_t>(size))
    die(name);
  close(out);
}

void list(work_queue& queue, folder f, std::vector<char>& buffer) {
  DIR* d = fdopendir(f.from);
  if (d == nullptr)
    die("fdopendir");
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] == '.')
      continue;
    if (e->d_type == DT_DIR) {
      const int from = openat(f.from, e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (from < 0 || mkdirat(f.to, e->d_name, 0755) != 0)
        die(e->d_name);
      const int to = openat(f.to, e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (to < 0)
        die(e->d_name);
      queue.push({from, to});
    } else if (e->d_type == DT_REG && is_text(e->d_name)) {
      copy_text(f.from, f.to, e->d_name, buffer);
    }
  }
  closedir(d);
  close(f.to);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned jobs = std::thread::hardware_concurrency();
  int arg = 1;
  if (argc > 2 && std::strcmp(argv[1], "-j") == 0) {
    jobs = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    arg = 3;
  }
  if (argc - arg != 2 || jobs == 0) {
    (void)std::fprintf(stderr, "usage: copy_floor [-j N] FROM TO\n");
    return 2;
  }
  const int from = open(argv[arg], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (from < 0)
    die(argv[arg]);
  if (mkdir(argv[arg + 1], 0755) != 0)
    die(argv[arg + 1]);
  const int to = open(argv[arg + 1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (to < 0)
    die(argv[arg + 1]);
  work_queue queue;
  queue.push({from, to});
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < jobs; ++i)
    threads.emplace_back([&] {
      std::vector<char> buffer;
      folder f{};
      while (queue.pop(f)) {
        list(queue, f, buffer);
        queue.done();
      }
    });
  for (std::thread& t : threads)
    t.join();
  return 0;
}
