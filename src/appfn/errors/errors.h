// Error values for the whole project.
//
// An operation that can fail returns its result together with an Error; a
// default-constructed Error means success. Errors are small shared values:
// copying one is cheap, and two copies of the same error compare equal, so a
// well-known error such as ErrMissingMetadata can be recognised by identity
// with Is().
//
// A plain error (New) is just a message. A traced error (Wrap, Errorf,
// WrapPrefixf) keeps the error it wraps and the prefix put before it. Wrapping
// never changes a message: Wrap adds no text, and an already traced error is
// returned unchanged, so the message that reaches the user is the message of
// the error as it was first made. Only WrapPrefixf puts text in front ("prefix:
// message").
//
// Typical call sites:
//
//   Result<RNode> r = rn.Pipe(...);
//   if (r.err) return {nullptr, errors::Wrap(r.err)};
//
//   auto [node, err] = Parse(text);
//
// Result<T> is an aggregate of a value and an error; both may be present
// (a node filter may return a node together with an error).
//
// The library never prints, exits or aborts on bad input. The single
// exception to returning errors is MustString of the node library, which
// throws an Exception holding the error.
#ifndef APPFN_ERRORS_ERRORS_H_
#define APPFN_ERRORS_ERRORS_H_

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "appfn/platform/platform.h"

namespace appfn::errors {

class TracedError;

// An error value, or no error.
class Error {
 public:
  // No error.
  Error() = default;

  // True when this holds an error.
  explicit operator bool() const { return impl_ != nullptr; }

  // The error's message; the empty text for no error. For a traced error
  // this is the prefix (if any), ": " and the underlying error's message.
  const std::string& Message() const;

  // The traced error, or null when this is a plain error or no error.
  const TracedError* Traced() const;

  // Identity: true when both are the same error value (or both no error).
  friend bool operator==(const Error& a, const Error& b) {
    return a.impl_ == b.impl_;
  }

 private:
  struct Impl;
  friend Error New(std::string message);
  friend class TracedError;
  friend Error MakeTraced(Error underlying, std::string prefix);
  explicit Error(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

// The parts of a traced error. It never changes after it is made.
class TracedError {
 public:
  // The error that was wrapped (for Errorf, a plain error with the message).
  const Error& underlying() const { return underlying_; }
  // Empty, or the text in front of the message.
  const std::string& prefix() const { return prefix_; }

 private:
  friend Error MakeTraced(Error underlying, std::string prefix);
  friend struct Error::Impl;
  Error underlying_;
  std::string prefix_;
};

// A value together with an error; both may be present.
template <typename T>
struct Result {
  T value{};
  Error err;
};

// A plain error with the given message.
Error New(std::string message);

// True when err is target, or is a traced error whose underlying error is
// target (at any depth of wrapping).
bool Is(const Error& err, const Error& target);

// Builds a traced error; used by the functions below.
Error MakeTraced(Error underlying, std::string prefix);

// No error for no error; err itself when it is already traced; otherwise a
// new traced error around err with no prefix.
Error Wrap(const Error& err);

// Like Wrap, then puts the formatted text in front of the message. Wrapping
// an error that already has prefix p gives the prefix "text: p", so prefixes
// read outermost first. No error stays no error.
Error WrapPrefixText(const Error& err, std::string text);
template <typename... Args>
Error WrapPrefixf(const Error& err, std::string_view format,
                  const Args&... args) {
  if (!err) return Error();
  return WrapPrefixText(err, platform::Format(format, args...));
}

// A traced error around a plain error with the formatted message.
Error ErrorText(std::string message);
template <typename... Args>
Error Errorf(std::string_view format, const Args&... args) {
  return ErrorText(platform::Format(format, args...));
}

// The exception thrown by the few operations that raise instead of returning
// an error (MustString). what() is the error's message.
class Exception : public std::exception {
 public:
  explicit Exception(Error err) : err_(std::move(err)) {}
  const char* what() const noexcept override { return err_.Message().c_str(); }
  const Error& error() const { return err_; }

 private:
  Error err_;
};

}  // namespace appfn::errors

namespace appfn::errors {
// Formatting an error prints its message (%v of an error).
inline std::string FormatArg(const Error& err) { return err.Message(); }
}  // namespace appfn::errors

#endif  // APPFN_ERRORS_ERRORS_H_
