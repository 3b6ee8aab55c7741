#pragma once
// FFmpeg writes its own messages to stderr; the audio layer sends its warnings and errors to our
// log instead and drops the chatter (encoder statistics and the like).

namespace welm::ffmpeg {

// Installs the log hook once per process; safe to call from any thread.
void routeLogOnce();

}  // namespace welm::ffmpeg
