#pragma once
// The desktop's calendars through Evolution Data Server. Nothing connects to the store before the
// first read; changes after it come as one `storeChanged` per quiet 300 ms.
#include <chrono>
#include <memory>

#include <QTimer>

#include "Detection/CalendarStore.h"

namespace welm {

class EdsCalendarReader;

class EdsCalendarStore final : public CalendarStore {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kChangeDebounce{300};
  // Well below the detection's own give-up time, so no read is ever left behind on the reader.
  static constexpr std::chrono::milliseconds kReadTimeout{10000};

  explicit EdsCalendarStore(std::chrono::milliseconds readTimeout = kReadTimeout, QObject* parent = nullptr);
  // Stops the reader's thread (bounded by its time-out) before the object goes.
  ~EdsCalendarStore() override;

  void readEvents(double from, double to, Completion done) override;

 private:
  QTimer debounce_;
  std::unique_ptr<EdsCalendarReader> reader_;
};

}  // namespace welm
