#pragma once

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vt {

// What kind of failure an error is; callers branch on it where they must tell failures apart
// (a missing row, a constraint, a missing file). Most errors are `other`.
enum class ErrorKind {
  other,
  database,   // a SQLite error; `code()` holds the extended result code
  no_rows,    // a query that must yield a row yielded none
  not_found,  // a file or record that does not exist
  io,
  parse,
};

// An error value: a message and, optionally, the error it wraps. Context is added on the way
// up with `context()`, which makes the current error the cause of a new one.
class Error {
 public:
  explicit Error(std::string message, ErrorKind kind = ErrorKind::other, int code = 0)
      : m_message(std::move(message)), m_kind(kind), m_code(code) {}

  const std::string& message() const { return m_message; }
  ErrorKind kind() const { return m_kind; }
  int code() const { return m_code; }
  const Error* cause() const { return m_cause.get(); }

  // The innermost error of the chain (this one when it wraps nothing).
  const Error& root() const;

  // Wraps this error under a new top-level message; kind and code come from the root cause.
  Error context(std::string message) const&;
  Error context(std::string message) &&;

  // Messages from the top down, this error's own first.
  std::vector<std::string> chain() const;

 private:
  std::string m_message;
  ErrorKind m_kind;
  int m_code;
  std::shared_ptr<const Error> m_cause;
};

// The report form of the program's entry: "Error: ...", then "Caused by:" and the causes.
std::string format_error_report(const Error& error);

template <typename... Args>
Error make_error(fmt::format_string<Args...> f, Args&&... args) {
  return Error(fmt::format(f, std::forward<Args>(args)...));
}

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Result(Error error) : m_data(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool has_value() const { return m_data.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(m_data); }
  const T& value() const& { return std::get<0>(m_data); }
  T&& value() && { return std::get<0>(std::move(m_data)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { return std::get<1>(m_data); }
  Error&& error() && { return std::get<1>(std::move(m_data)); }

  template <typename U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, Error> m_data;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : m_error(std::move(error)) {}  // NOLINT

  bool has_value() const { return !m_error.has_value(); }
  explicit operator bool() const { return has_value(); }
  void value() const {}
  const Error& error() const& { return *m_error; }
  Error&& error() && { return std::move(*m_error); }

 private:
  std::optional<Error> m_error;
};

inline Result<void> ok() { return {}; }

}  // namespace vt

// Evaluates a Result expression; on error returns the error from the enclosing function,
// otherwise yields the value (GNU statement expression, supported by g++ and clang).
#define VT_CONCAT_INNER(a, b) a##b
#define VT_CONCAT(a, b) VT_CONCAT_INNER(a, b)

#define TRY(expr)                                                \
  ({                                                             \
    auto&& VT_CONCAT(vt_try_, __LINE__) = (expr);                \
    if (!VT_CONCAT(vt_try_, __LINE__).has_value()) {             \
      return std::move(VT_CONCAT(vt_try_, __LINE__)).error();    \
    }                                                            \
    std::move(VT_CONCAT(vt_try_, __LINE__)).value();             \
  })

// As TRY, adding a context message (fmt syntax) over the error on the way up.
#define TRY_CTX(expr, ...)                                                         \
  ({                                                                               \
    auto&& VT_CONCAT(vt_try_, __LINE__) = (expr);                                  \
    if (!VT_CONCAT(vt_try_, __LINE__).has_value()) {                               \
      return std::move(VT_CONCAT(vt_try_, __LINE__)).error().context(fmt::format(__VA_ARGS__)); \
    }                                                                              \
    std::move(VT_CONCAT(vt_try_, __LINE__)).value();                               \
  })
