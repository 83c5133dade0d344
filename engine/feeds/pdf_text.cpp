/*
 * Turns the bytes of a PDF into plain text by writing them to a uniquely named temporary file and
 * having poppler read that file page by page. Poppler's messages arrive through one process-wide
 * callback, which hands them to a thread-local slot that is set only while a document is being
 * read. The callback must therefore be installed before reading starts, and the file must be fully
 * written and closed before poppler opens it.
 */
#include "engine/feeds/pdf_text.hpp"

#include "shared/fileio.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

namespace vt::feeds {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view k_temp_prefix = "vorne_cti_";

// Poppler reports every oddity of a hostile file on stderr; keep the first message of the
// current call instead, so a failure can say why.
thread_local std::string* t_poppler_message = nullptr;

void on_poppler_message(const std::string& message, void* /*closure*/) {
  // With no extraction running on this thread the slot is null and the message is dropped.
  if (t_poppler_message != nullptr && t_poppler_message->empty()) {
    *t_poppler_message = message;
  }
}

void silence_poppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(&on_poppler_message, nullptr); });
}

std::string random_temp_name() {
  uuid_t id;
  uuid_generate_random(id);
  // 36 characters of UUID text and the closing null byte.
  char text[37];
  uuid_unparse_lower(id, text);
  return fmt::format("{}{}.pdf", k_temp_prefix, text);
}

// Removes the file when the call ends, however it ends; a failed removal is ignored.
class TempFileGuard {
 public:
  explicit TempFileGuard(fs::path path) : m_path(std::move(path)) {}
  ~TempFileGuard() { ::unlink(m_path.c_str()); }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

 private:
  fs::path m_path;
};


Result<std::string> extract_text(const fs::path& path) {
  std::string poppler_message;
  t_poppler_message = &poppler_message;
  // Declared after poppler_message, so it is destroyed first and the slot never points at a dead
  // string, whether the function returns or throws.
  struct Reset {
    ~Reset() { t_poppler_message = nullptr; }
  } reset;

  auto why = [&](std::string_view what) {
    if (poppler_message.empty()) {
      return Error(std::string(what), ErrorKind::parse);
    }
    return Error(fmt::format("{}: {}", what, poppler_message), ErrorKind::parse);
  };

  try {
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path.string()));
    if (!doc) {
      return why("not a readable PDF document");
    }
    if (doc->is_locked()) {
      return why("the PDF document is encrypted");
    }
    std::string text;
    const int pages = doc->pages();
    for (int i = 0; i < pages; ++i) {
      std::unique_ptr<poppler::page> page(doc->create_page(i));
      if (!page) {
        return why(fmt::format("page {} cannot be read", i + 1));
      }
      poppler::byte_array utf8 = page->text().to_utf8();
      // Keeps pages apart without doubling line ends: for pages "a", empty and "c" the empty page
      // adds one line feed, and the third page finds it there and adds no other.
      if (i > 0 && !text.empty() && text.back() != '\n') {
        text.push_back('\n');
      }
      text.append(utf8.begin(), utf8.end());
    }
    return text;
  } catch (const std::exception& e) {
    return Error(fmt::format("PDF reader failed: {}", e.what()), ErrorKind::parse);
  }
}

}  // namespace

Result<std::string> pdf_bytes_to_text(std::string_view bytes) {
  silence_poppler();

  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec) {
    return Error(fmt::format("{} (os error {})", ec.message(), ec.value()), ErrorKind::io, ec.value())
        .context("write temp pdf");
  }
  const fs::path path = dir / random_temp_name();

  // O_EXCL: never write into a file (or through a link) someone else put at that name.
  fileio::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) {
    return fileio::os_error(errno).context("write temp pdf");
  }
  // Made only after the open succeeded, so a file that already stood at that name is not removed.
  TempFileGuard guard(path);
  if (auto written = fileio::write_all(fd.get(), bytes); !written) {
    return std::move(written).error().context("write temp pdf");
  }
  // A write error can surface as late as the close, so its result is checked before the file is
  // read.
  if (int e = fd.close_now(); e != 0) {
    return fileio::os_error(e).context("write temp pdf");
  }

  auto text = extract_text(path);
  if (!text) {
    return std::move(text).error().context("pdf_extract failed");
  }
  return text;
}

}  // namespace vt::feeds
