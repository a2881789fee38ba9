// Errors are values: a Spanish sentence for the user, plus a small kind that
// code may branch on. Code never branches on the text.
#pragma once

#include <cassert>
#include <cstddef>
#include <string>
#include <type_traits>
#include <new>
#include <utility>

namespace mq {

enum class ErrorKind {
  Other,
  NotFound,
  Busy,
  Database,
  Corrupt,     // a damaged database file, or one that is not a database
  Constraint,  // the database refused the row itself: a rule of its table, a value of the wrong type
  InvalidArgs,
  // A commit the disk failed after it may have kept it, whose outcome could
  // not be read back: the change may or may not be saved.
  Unconfirmed,
};

// Whose code a failure carries beside its message.
enum class ErrorOrigin : unsigned char {
  Program,    // the program's own sentence, no foreign code
  Engine,     // SQLite: the extended result code
  System,     // the system: errno
  Transport,  // the HTTP transport: the curl code
};

struct Error {
  // What a person reads: the program's Spanish, the foreign failure's
  // sentence chosen by its code where it happened.
  std::string message;
  ErrorKind kind = ErrorKind::Other;
  // Where in a decoded value the failure lies ("pagos[0].monto"); empty for
  // the value itself and for errors that are not decoding failures.
  std::string field;
  ErrorOrigin origin = ErrorOrigin::Program;
  int code = 0;
  // The library's own English text, for the log only.
  std::string detail;

  Error(std::string msg, ErrorKind k = ErrorKind::Other) : message(std::move(msg)), kind(k) {}
  Error(const char* msg, ErrorKind k = ErrorKind::Other) : message(msg), kind(k) {}
};

// Why a result may be dropped, said where it is dropped: a word or more
// (three letters at least), checked as the code is compiled.
class DropReason {
 public:
  template <std::size_t N>
  consteval DropReason(const char (&why)[N]) {
    int letters = 0;
    for (std::size_t i = 0; i + 1 < N; ++i) {
      const char ch = why[i];
      if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) ++letters;
    }
    if (letters < 3) throw "say in a word or more why the result may be dropped";
  }
};

// The value or the error in one union: std::variant's machinery was a
// large share of the compile time of every file, for a choice of two.
template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  Result(T value) : m_ok(true) { ::new (static_cast<void*>(&m_value)) T(std::move(value)); }
  Result(Error error) : m_ok(false) { ::new (static_cast<void*>(&m_error)) Error(std::move(error)); }
  template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
             !std::is_same_v<std::decay_t<U>, Error> && !std::is_same_v<std::decay_t<U>, Result>)
  Result(U&& value) : m_ok(true) {
    ::new (static_cast<void*>(&m_value)) T(std::forward<U>(value));
  }

  Result(const Result& other)
    requires std::is_copy_constructible_v<T>
      : m_ok(other.m_ok) {
    if (m_ok) {
      ::new (static_cast<void*>(&m_value)) T(other.m_value);
    } else {
      ::new (static_cast<void*>(&m_error)) Error(other.m_error);
    }
  }
  Result(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T>) { construct_from(std::move(other)); }
  Result& operator=(const Result& other)
    requires std::is_copy_constructible_v<T>
  {
    if (this != &other) {
      Result copy(other);
      destroy();
      construct_from(std::move(copy));
    }
    return *this;
  }
  Result& operator=(Result&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (this != &other) {
      destroy();
      construct_from(std::move(other));
    }
    return *this;
  }
  ~Result() { destroy(); }

  bool ok() const { return m_ok; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return m_value; }
  const T& value() const& { assert(ok()); return m_value; }
  T value() && { assert(ok()); return std::move(m_value); }

  const Error& error() const& { assert(!ok()); return m_error; }
  Error error() && { assert(!ok()); return std::move(m_error); }

  // Drops the result on purpose: `why` says at the site why a failure
  // changes nothing. The soundness counts find the drops by this name.
  void ignore(DropReason why) const { static_cast<void>(why); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  void destroy() {
    if (m_ok) {
      m_value.~T();
    } else {
      m_error.~Error();
    }
  }
  void construct_from(Result&& other) {
    m_ok = other.m_ok;
    if (m_ok) {
      ::new (static_cast<void*>(&m_value)) T(std::move(other.m_value));
    } else {
      ::new (static_cast<void*>(&m_error)) Error(std::move(other.m_error));
    }
  }

  union {
    T m_value;
    Error m_error;
  };
  bool m_ok;
};

// The form a command with nothing to answer returns; it answers null.
template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(Error error) : m_error(std::move(error)), m_failed(true) {}

  bool ok() const { return !m_failed; }
  explicit operator bool() const { return ok(); }
  void value() const { assert(ok()); }
  const Error& error() const& { assert(!ok()); return m_error; }
  Error error() && { assert(!ok()); return std::move(m_error); }
  // Drops the result on purpose: `why` says at the site why a failure
  // changes nothing. The soundness counts find the drops by this name.
  void ignore(DropReason why) const { static_cast<void>(why); }

 private:
  Error m_error{""};
  bool m_failed = false;
};

inline Result<void> success() { return {}; }

}  // namespace mq

// Propagates an error from an expression of type Result<T> and otherwise
// yields its value. One TRY per statement: a nested TRY shadows r_.
#define TRY(expr)                                         \
  __extension__({                                         \
    auto&& r_ = (expr);                                   \
    if (!r_.ok()) {                                       \
      return std::move(r_).error();                       \
    }                                                     \
    std::move(r_).value();                                \
  })
