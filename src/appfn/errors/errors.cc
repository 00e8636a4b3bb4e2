/*
 * Builds shared error values and the traced layer around them. Each message is composed in full
 * when its error is made, so reading it later only returns a reference. Comparison goes by the
 * shared Impl pointer, not by the text.
 */
#include "appfn/errors/errors.h"

namespace appfn::errors {

struct Error::Impl {
  std::string message;
  // Present only for traced errors.
  std::unique_ptr<TracedError> traced;
};

const std::string& Error::Message() const {
  static const std::string kEmpty;
  return impl_ ? impl_->message : kEmpty;
}

const TracedError* Error::Traced() const {
  return impl_ ? impl_->traced.get() : nullptr;
}

Error New(std::string message) {
  auto impl = std::make_shared<Error::Impl>();
  impl->message = std::move(message);
  return Error(std::move(impl));
}

// Follows the underlying errors down until one shares target's Impl or a plain error ends the
// chain. Two errors made separately with equal text do not match, while no error matches no error.
bool Is(const Error& err, const Error& target) {
  for (const Error* e = &err;;) {
    if (*e == target) return true;
    const TracedError* traced = e->Traced();
    if (!traced) return false;
    e = &traced->underlying();
  }
}

Error MakeTraced(Error underlying, std::string prefix) {
  auto traced = std::make_unique<TracedError>();
  traced->underlying_ = std::move(underlying);
  traced->prefix_ = std::move(prefix);
  auto impl = std::make_shared<Error::Impl>();
  impl->message = traced->prefix_.empty()
                      ? traced->underlying_.Message()
                      : traced->prefix_ + ": " + traced->underlying_.Message();
  impl->traced = std::move(traced);
  return Error(std::move(impl));
}

Error Wrap(const Error& err) {
  if (!err || err.Traced()) return err;
  return MakeTraced(err, "");
}

// With prefix "b" on err, the text "a" gives a new error with prefix "a: b" around the same
// underlying error, so no further traced layer is added.
Error WrapPrefixText(const Error& err, std::string text) {
  if (!err) return Error();
  Error inner = err.Traced() ? err : MakeTraced(err, "");
  const TracedError* traced = inner.Traced();
  std::string prefix = traced->prefix().empty()
                           ? std::move(text)
                           : std::move(text) + ": " + traced->prefix();
  return MakeTraced(traced->underlying(), std::move(prefix));
}

Error ErrorText(std::string message) {
  return MakeTraced(New(std::move(message)), "");
}

}  // namespace appfn::errors
