#pragma once
// Runs a coroutine to its end on a nested event loop, for tests. Unlike QCoro::waitFor, a task
// that throws hands its exception back (await rethrows it, awaitError returns it), and every wait
// has a watchdog so a stuck task fails the test instead of hanging it.
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

namespace welm::test {

namespace detail {

template <class T>
struct TaskOutcome {
  bool done = false;
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
  std::exception_ptr error;
  QEventLoop* loop = nullptr;
};

template <class T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
    } else {
      outcome->value = co_await std::move(task);
    }
  } catch (...) {
    outcome->error = std::current_exception();
  }
  outcome->done = true;
  if (outcome->loop != nullptr) outcome->loop->quit();
}

template <class T>
std::shared_ptr<TaskOutcome<T>> run(QCoro::Task<T> task, std::chrono::milliseconds watchdog) {
  auto outcome = std::make_shared<TaskOutcome<T>>();
  auto settling = settle(std::move(task), outcome);
  if (!outcome->done) {
    QEventLoop loop;
    outcome->loop = &loop;
    QTimer::singleShot(watchdog, &loop, &QEventLoop::quit);
    loop.exec();
    outcome->loop = nullptr;
  }
  if (!outcome->done) throw std::runtime_error("the task did not finish before the watchdog");
  return outcome;
}

}  // namespace detail

// The task's value; its exception is rethrown.
template <class T>
T await(QCoro::Task<T> task, std::chrono::milliseconds watchdog = std::chrono::seconds(30)) {
  auto outcome = detail::run(std::move(task), watchdog);
  if (outcome->error) std::rethrow_exception(outcome->error);
  if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
}

// The exception of type E that the task threw; fails the test (and returns none) when it
// finished without one or threw something else.
template <class E, class T>
std::optional<E> awaitError(QCoro::Task<T> task, std::chrono::milliseconds watchdog = std::chrono::seconds(30)) {
  auto outcome = detail::run(std::move(task), watchdog);
  if (!outcome->error) {
    ADD_FAILURE() << "the task finished without an error";
    return std::nullopt;
  }
  try {
    std::rethrow_exception(outcome->error);
  } catch (const E& error) {
    return error;
  } catch (const std::exception& other) {
    ADD_FAILURE() << "the task threw another error: " << other.what();
  } catch (...) {
    ADD_FAILURE() << "the task threw something that is not a std::exception";
  }
  return std::nullopt;
}

}  // namespace welm::test
