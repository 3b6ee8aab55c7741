/*
 * Keeps the flag and the callbacks in one State that the copies of a token share, while each
 * registration holds only a weak pointer to it and its callback's id.
 */
#include "Platform/CancelToken.h"

#include <map>

namespace welm {

struct CancelToken::State {
  bool cancelled = false;
  // Ids start at 1, so the 0 of an empty or moved-from registration matches no callback. They also
  // rise, which makes the map's order the registration order.
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, std::function<void()>> callbacks;
};

CancelToken::Registration::Registration(std::weak_ptr<void> state, std::uint64_t id)
    : state_(std::move(state)), id_(id) {}

CancelToken::Registration::~Registration() {
  // The lock yields null once the last token copy is gone. Erasing an id that cancel() already
  // took out does nothing.
  if (const auto state = std::static_pointer_cast<CancelToken::State>(state_.lock())) state->callbacks.erase(id_);
}

CancelToken::Registration::Registration(Registration&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_) {
  other.id_ = 0;
}

CancelToken::Registration& CancelToken::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    if (const auto state = std::static_pointer_cast<CancelToken::State>(state_.lock())) state->callbacks.erase(id_);
    state_ = std::move(other.state_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const {
  if (state_->cancelled) return;
  // Set before the callbacks run, so that a nested cancel() returns at once and a nested
  // onCancel() runs its callback directly.
  state_->cancelled = true;
  // A callback may end other registrations; take them out first.
  auto callbacks = std::move(state_->callbacks);
  state_->callbacks.clear();
  for (auto& [id, callback] : callbacks) callback();
}

bool CancelToken::isCancelled() const { return state_->cancelled; }

CancelToken::Registration CancelToken::onCancel(std::function<void()> callback) const {
  if (state_->cancelled) {
    callback();
    return {};
  }
  const std::uint64_t id = state_->nextId++;
  state_->callbacks.emplace(id, std::move(callback));
  return Registration(std::static_pointer_cast<void>(state_), id);
}

}  // namespace welm
