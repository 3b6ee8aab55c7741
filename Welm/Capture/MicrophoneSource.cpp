/*
 * Maps each routing to its fixed name; a value outside the enumeration falls back to "inputOnly".
 */
#include "Capture/MicrophoneSource.h"

namespace welm {

const char* MicrophoneSource::routingName(Routing routing) {
  switch (routing) {
    case Routing::inputOnly: return "inputOnly";
    case Routing::silentMonoMixer: return "silentMonoMixer";
    case Routing::vpMonoDuplex: return "vpMonoDuplex";
  }
  return "inputOnly";
}

}  // namespace welm
