#pragma once
// Cleans a chunk with a language model on this computer when the backend cannot. Main thread.
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "KVZCore/Captions/LiveCleanupLine.h"
#include "KVZCore/Captions/LiveCleanupResponse.h"

namespace welm {

class LiveCleanupOnDevice {
 public:
  virtual ~LiveCleanupOnDevice() = default;
  // Read each time a fallback is considered.
  virtual bool isAvailable() const = 0;
  // Paragraphs with the wire speaker codes "me" and "far", and the new summary.
  virtual QCoro::Task<kvz::LiveCleanupResponse> clean(std::vector<kvz::LiveCleanupLine> lines,
                                                        std::string locale,
                                                        std::optional<std::string> previousSummary) = 0;
};

}  // namespace welm
