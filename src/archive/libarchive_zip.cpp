// The archives read by the system's libarchive, loaded when the first
// archive is met rather than linked: linked, it and the libraries it needs
// took 2.7 ms to load at every start (four times a small text's whole
// run), in runs that meet no archive at all.
#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "archive/zip_archive.hpp"
#include "archive/zip_records.hpp"

namespace zip {
namespace {

// The functions this file calls, looked up by name.
struct libarchive_api {
  decltype(&archive_read_new) read_new;
  decltype(&archive_read_support_format_zip_seekable) support_zip;
  decltype(&archive_read_open_filename) open_filename;
  decltype(&archive_read_next_header) next_header;
  decltype(&archive_read_data) read_data;
  decltype(&archive_read_free) read_free;
  decltype(&archive_error_string) error_string;
  decltype(&archive_entry_pathname) pathname;
  decltype(&archive_entry_pathname_utf8) pathname_utf8;
  decltype(&archive_entry_filetype) filetype;
  decltype(&archive_entry_size_is_set) size_is_set;
  decltype(&archive_entry_size) size;
  decltype(&archive_entry_is_encrypted) is_encrypted;
};

// The library's soname: the one whose interface archive.h describes.
constexpr char library_name[] = "libarchive.so.13";

template <class F>
bool look_up(void* library, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(library, name));
  return f != nullptr;
}

const libarchive_api* load(std::string& why) {
  static libarchive_api api{};
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      failure = std::string("ZIP archives are read by ") + library_name +
                ", which cannot be loaded (install libarchive13)";
      return;
    }
    const bool all =
        look_up(library, "archive_read_new", api.read_new) &&
        look_up(library, "archive_read_support_format_zip_seekable", api.support_zip) &&
        look_up(library, "archive_read_open_filename", api.open_filename) &&
        look_up(library, "archive_read_next_header", api.next_header) &&
        look_up(library, "archive_read_data", api.read_data) &&
        look_up(library, "archive_read_free", api.read_free) &&
        look_up(library, "archive_error_string", api.error_string) &&
        look_up(library, "archive_entry_pathname", api.pathname) &&
        look_up(library, "archive_entry_pathname_utf8", api.pathname_utf8) &&
        look_up(library, "archive_entry_filetype", api.filetype) &&
        look_up(library, "archive_entry_size_is_set", api.size_is_set) &&
        look_up(library, "archive_entry_size", api.size) &&
        look_up(library, "archive_entry_is_encrypted", api.is_encrypted);
    if (!all)
      failure = std::string(library_name) + " lacks a function this program needs";
  });
  if (!failure.empty()) {
    why = failure;
    return nullptr;
  }
  return &api;
}

// The library gives names in the character set of the calling thread's
// locale, and in the C locale it gives none for a name beyond ASCII that
// the archive says is UTF-8.  While it is called, this thread is in
// C.UTF-8: names the archive says are UTF-8 come as UTF-8, the others as
// the bytes stored (name_decoding.hpp tells which they are).  The
// program's own locale is not touched.
class utf8_names {
 public:
  utf8_names() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (utf8 != locale_t{})
      previous_ = uselocale(utf8);
  }
  ~utf8_names() {
    if (previous_ != locale_t{})
      uselocale(previous_);
  }
  utf8_names(const utf8_names&) = delete;
  utf8_names& operator=(const utf8_names&) = delete;

 private:
  locale_t previous_{};
};

// The library's text for its last error, on one line: it may end in a
// line end, and may hold a name from the archive.
std::string error_of(const libarchive_api& la, archive* a) {
  const char* text = la.error_string(a);
  std::string line = text != nullptr ? text : "not a ZIP archive it can read";
  std::replace_if(
      line.begin(), line.end(),
      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, ' ');
  while (!line.empty() && line.back() == ' ')
    line.pop_back();
  return line;
}

// An archive opened for reading, freed with it.
class open_archive {
 public:
  open_archive(const libarchive_api& la, archive* a) : la_(la), a_(a) {}
  ~open_archive() { la_.read_free(a_); }
  open_archive(const open_archive&) = delete;
  open_archive& operator=(const open_archive&) = delete;
  archive* get() const { return a_; }

 private:
  const libarchive_api& la_;
  archive* a_;
};

// Opens PATH as a ZIP archive read from its central directory, the list
// the archive itself holds authoritative (a reader that went by the local
// headers alone could be shown members the directory does not list).
std::unique_ptr<open_archive> open_zip(const libarchive_api& la, const std::filesystem::path& path,
                                       std::string& why) {
  archive* a = la.read_new();
  if (a == nullptr) {
    why = "out of memory";
    return nullptr;
  }
  auto opened = std::make_unique<open_archive>(la, a);
  if (la.support_zip(a) != ARCHIVE_OK ||
      la.open_filename(a, path.c_str(), std::size_t{64} * 1024) != ARCHIVE_OK) {
    why = "cannot be read as a ZIP archive (" + error_of(la, a) + ")";
    return nullptr;
  }
  return opened;
}

std::string name_of(const libarchive_api& la, archive_entry* e) {
  // The stored bytes where the library gives them as they are; its UTF-8
  // form where the archive says its names are UTF-8 and the library holds
  // no other form.
  if (const char* raw = la.pathname(e))
    return raw;
  if (const char* utf8 = la.pathname_utf8(e))
    return utf8;
  return {};
}

member::kind kind_of(const libarchive_api& la, archive_entry* e) {
  switch (la.filetype(e)) {
    case AE_IFREG:
      return member::kind::file;
    case AE_IFDIR:
      return member::kind::folder;
    case AE_IFLNK:
      return member::kind::link;
    default:
      return member::kind::other;
  }
}

// Archives open at a member, for the next member of the same archive: the
// library reads an archive's members in order only, and opening it again
// for each member would read every member's header before it again (an
// archive of 3,000 texts took 168 s).  Idle ones, a few at most; one in use
// is its member's.
class open_archives {
 public:
  struct at {
    std::filesystem::path path;
    std::size_t next;  // the index of the member whose header comes next
    std::unique_ptr<open_archive> a;
  };

  // The idle archive at PATH furthest on that has not passed member INDEX.
  std::optional<at> take(const std::filesystem::path& path, std::size_t index) {
    const std::lock_guard hold(lock_);
    auto best = idle_.end();
    for (auto i = idle_.begin(); i != idle_.end(); ++i)
      if (i->path == path && i->next <= index && (best == idle_.end() || i->next > best->next))
        best = i;  // cppcheck-suppress useStlAlgorithm ; one pass, the best of those that fit
    if (best == idle_.end())
      return std::nullopt;
    at found = std::move(*best);
    idle_.erase(best);
    return found;
  }

  void give_back(at a) {
    const std::lock_guard hold(lock_);
    if (idle_.size() == most)
      idle_.erase(idle_.begin());  // the one given back longest ago
    idle_.push_back(std::move(a));
  }

 private:
  static constexpr std::size_t most = 16;
  std::mutex lock_;
  std::vector<at> idle_;
};

open_archives& idle_archives() {
  static open_archives archives;
  return archives;
}

class libarchive_member final : public member_source {
 public:
  // DECLARED: LIMIT is the size the member's entry gives (else it is the
  // most its archive may give, as a bound on ZIP bombs).
  libarchive_member(const libarchive_api& la, open_archives::at a, std::uint64_t limit,
                    bool declared)
      : la_(la), a_(std::move(a)), left_(limit), declared_(declared) {}
  ~libarchive_member() override {
    // One that failed may be anywhere: it is not used again.
    if (why_.empty())
      idle_archives().give_back(std::move(a_));
  }
  libarchive_member(const libarchive_member&) = delete;
  libarchive_member& operator=(const libarchive_member&) = delete;

  io_result read_some(std::span<std::uint8_t> buffer) override {
    if (!why_.empty())
      return {io_status::failed, 0};
    const utf8_names names;
    const la_ssize_t n = la_.read_data(a_.a->get(), buffer.data(), buffer.size());
    if (n < 0) {
      why_ = "damaged: " + error_of(la_, a_.a->get());
      errno = EIO;
      return {io_status::failed, 0};
    }
    const auto count = static_cast<std::uint64_t>(n);
    if (count > left_) {
      why_ = declared_ ? "damaged: it gives more than the size its archive declares"
                       : "it gives more than its archive may expand to; refused as a ZIP bomb";
      errno = EFBIG;
      return {io_status::failed, 0};
    }
    left_ -= count;
    return {io_status::ok, static_cast<std::size_t>(count)};
  }

  const std::string& why() const override { return why_; }

 private:
  const libarchive_api& la_;
  open_archives::at a_;
  std::uint64_t left_;
  bool declared_;
  std::string why_;
};

// A locator with this bit is the offset of a member's directory entry,
// which zip_members.cpp reads; without it, the member's place in
// libarchive's order.  (Offsets in a file are below 2^63.)
constexpr std::uint64_t read_by_own_reader = std::uint64_t{1} << 63;

// Whether this build reads E's bytes itself rather than through libarchive:
// stored and deflated members, libdeflate inflating those whole, in a third
// of zlib's time (libarchive inflates through zlib, half of a run over the
// library's archives).  The rest (other methods, encryption, a ZIP64 size
// with no field) are libarchive's, as before.
bool own_reader_reads([[maybe_unused]] const records::entry& e) {
#ifdef FURIOFF_OWN_MEMBERS
  return (e.method == records::method_stored || e.method == records::method_deflated) &&
         !e.m.encrypted && !e.m.zip64_unread && e.m.size.has_value();
#else
  return false;
#endif
}

// The members in L as the central directory has them, which libarchive
// reads otherwise: their names (libarchive gives the local header's, and
// cuts one at a NUL), the flag that marks a name as UTF-8, their kinds
// (libarchive sees no FIFO), ZIP64 sizes with no field, and their order
// (libarchive's is the local headers').  libarchive lists the members in
// the order of their local headers, so that the central entries sorted by
// where their headers are are its own, one for one; each member is then
// found again at that place in libarchive's order (its locator) by the
// name libarchive gives it.  Where the directory cannot be read here, or
// has another count, L stays as libarchive gave it.  Returns false with
// WHY for an archive whose entries share one member's bytes: libarchive
// gives one of them, the other reader refuses them.
bool add_directory_names(const std::filesystem::path& path, listing& l, std::string& why) {
  std::string unread;
  const std::unique_ptr<records::file_bytes> f = records::open_file(path, unread);
  std::vector<records::entry> entries;
  if (!f || !records::read_directory(*f, entries, unread))
    return true;
  if (why = records::shared_data(entries); !why.empty())
    return false;
  if (entries.size() != l.members.size())
    return true;
  std::vector<std::size_t> by_place(entries.size());
  for (std::size_t i = 0; i < by_place.size(); ++i)
    by_place[i] = i;
  std::stable_sort(by_place.begin(), by_place.end(), [&](std::size_t a, std::size_t b) {
    return entries[a].local_offset < entries[b].local_offset;
  });
  std::vector<member> central(entries.size());
  for (std::size_t rank = 0; rank < by_place.size(); ++rank) {
    const member& theirs = l.members[rank];
    const records::entry& e = entries[by_place[rank]];
    member m = e.m;
    if (own_reader_reads(e)) {
      // Found again by its directory entry, checked there by its name.
      m.locator = read_by_own_reader | e.m.locator;
      m.found_as = e.m.name;
    } else {
      m.locator = rank;
      m.found_as = theirs.found_as;
    }
    // A size libarchive read from a ZIP64 field where the entry has one.
    if (!m.size && !m.zip64_unread)
      m.size = theirs.size;
    m.encrypted = m.encrypted || theirs.encrypted;
    central[by_place[rank]] = std::move(m);
  }
  l.members = std::move(central);
  return true;
}

// The listing of PATH where this build reads every member itself, with no
// call into libarchive: the directory read here, each member found again
// by its entry.  None where the directory cannot be read here (ZIP64's,
// spanned) or a member is one for libarchive; then libarchive lists it.
// An archive whose entries share a member's bytes is refused, as
// add_directory_names() refuses it.
std::optional<listing> listed_here([[maybe_unused]] const std::filesystem::path& path,
                                   [[maybe_unused]] std::string& why, bool& refused) {
  refused = false;
#ifdef FURIOFF_OWN_MEMBERS
  std::string unread;
  const std::unique_ptr<records::file_bytes> f = records::open_file(path, unread);
  std::vector<records::entry> entries;
  if (!f || !records::read_directory(*f, entries, unread))
    return std::nullopt;
  if (std::any_of(entries.begin(), entries.end(), [](const records::entry& e) {
        return e.m.type == member::kind::file && !own_reader_reads(e);
      }))
    return std::nullopt;
  if (why = records::shared_data(entries); !why.empty()) {
    refused = true;
    return std::nullopt;
  }
  listing l;
  l.archive_size = f->size();
  l.members.reserve(entries.size());
  for (records::entry& e : entries) {
    e.m.locator |= read_by_own_reader;
    l.members.push_back(std::move(e.m));
  }
  return l;
#else
  return std::nullopt;
#endif
}

}  // namespace

const char* reader_name() {
#ifdef FURIOFF_OWN_MEMBERS
  // The members it reads itself, by the reader that zip_members.cpp uses.
  static const std::string name =
      std::string(library_name) + "; stored and deflated members by " + own_members_reader_name();
  return name.c_str();
#else
  return library_name;
#endif
}

std::optional<listing> list(const std::filesystem::path& path, std::string& why) {
  bool refused = false;
  if (std::optional<listing> here = listed_here(path, why, refused))
    return here;
  if (refused)
    return std::nullopt;
  const utf8_names names;
  const libarchive_api* la = load(why);
  if (la == nullptr)
    return std::nullopt;
  std::unique_ptr<open_archive> a = open_zip(*la, path, why);
  if (!a)
    return std::nullopt;
  listing l;
  archive_entry* e = nullptr;
  int status = 0;
  while ((status = la->next_header(a->get(), &e)) == ARCHIVE_OK || status == ARCHIVE_WARN) {
    member m;
    m.name = name_of(*la, e);
    m.type = kind_of(*la, e);
    m.encrypted = la->is_encrypted(e) != 0;
    if (la->size_is_set(e) != 0 && la->size(e) >= 0)
      m.size = static_cast<std::uint64_t>(la->size(e));
    m.locator = l.members.size();
    m.found_as = m.name;
    l.members.push_back(std::move(m));
  }
  if (status != ARCHIVE_EOF) {
    why = "damaged: " + error_of(*la, a->get());
    return std::nullopt;
  }
  std::error_code ec;
  l.archive_size = std::filesystem::file_size(path, ec);
  if (!add_directory_names(path, l, why))
    return std::nullopt;
  return l;
}

std::unique_ptr<member_source> open_member(const std::filesystem::path& path, std::size_t /*index*/,
                                           std::uint64_t locator, std::string_view name,
                                           std::uint64_t limit, std::string& why) {
#ifdef FURIOFF_OWN_MEMBERS
  if ((locator & read_by_own_reader) != 0) {
    std::unique_ptr<records::file_bytes> f = records::open_file(path, why);
    if (!f)
      return nullptr;
    return open_member_from(std::move(f), locator & ~read_by_own_reader, name, limit, why);
  }
#endif
  // Its place in libarchive's own order.
  const auto index = static_cast<std::size_t>(locator);
  const utf8_names names;
  const libarchive_api* la = load(why);
  if (la == nullptr)
    return nullptr;
  std::optional<open_archives::at> a = idle_archives().take(path, index);
  if (!a) {
    std::unique_ptr<open_archive> opened = open_zip(*la, path, why);
    if (!opened)
      return nullptr;
    a = open_archives::at{path, 0, std::move(opened)};
  }
  archive_entry* e = nullptr;
  for (; a->next <= index; ++a->next) {
    const int status = la->next_header(a->a->get(), &e);
    if (status == ARCHIVE_EOF) {
      why = "the archive changed while the run went on; not read";
      return nullptr;
    }
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      why = "damaged: " + error_of(*la, a->a->get());
      return nullptr;
    }
  }
  if (name_of(*la, e) != name) {
    why = "the archive changed while the run went on; not read";
    return nullptr;
  }
  const bool declared = la->size_is_set(e) != 0 && la->size(e) >= 0 &&
                        static_cast<std::uint64_t>(la->size(e)) == limit;
  return std::make_unique<libarchive_member>(*la, std::move(*a), limit, declared);
}

}  // namespace zip
