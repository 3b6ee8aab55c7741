#pragma once
// Cancellation of an asynchronous operation: the owner calls cancel(); the operation checks
// isCancelled() after each await and registers what must stop at once (an abort of a network
// reply). Copies share one state. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>

namespace welm {

class CancelToken {
 public:
  // Ends the callback's registration when destroyed.
  class Registration {
   public:
    Registration() = default;
    ~Registration();
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

   private:
    friend class CancelToken;
    Registration(std::weak_ptr<void> state, std::uint64_t id);
    std::weak_ptr<void> state_;
    std::uint64_t id_ = 0;
  };

  // A fresh token that is not cancelled.
  CancelToken();

  // Cancels once; later calls do nothing. Runs the registered callbacks in registration order.
  void cancel() const;
  bool isCancelled() const;

  // Runs `callback` on cancel() while the registration lives; at once when already cancelled.
  [[nodiscard]] Registration onCancel(std::function<void()> callback) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace welm
