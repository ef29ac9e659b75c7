// The keyboard buffer between the backends' keystrokes and the program's reads.
#include "services/keyboard.h"

#include <array>
#include <cstddef>

#include "platform.h"
#include "services/program_end.h"

namespace {

// The PC's keyboard buffer holds 15 keystrokes; an extended key is one.
constexpr std::size_t kKeyBufferSize = 15;

// A ring: the waiting keystrokes start at head and run for count slots, wrapping past the end of
// the array.
struct KeyBuffer {
  std::array<Keystroke, kKeyBufferSize> keys{};
  std::size_t head = 0;
  std::size_t count = 0;
  bool scanCodePending = false;
  uint8_t pendingScanCode = 0;
};

KeyBuffer buffer;

bool keyAvailable() { return buffer.scanCodePending || buffer.count > 0; }

// Either call may leave by throwing ProgramEnd; when both are pending, the break wins.
void actOnPendingEnd() {
  actOnBreak();
  actOnQuit();
}

}  // namespace

void pushKeystroke(Keystroke key) {
  // When full, the new keystroke is dropped and the older ones stay.
  if (buffer.count == kKeyBufferSize) return;
  // With head 13 and count 4, the new key goes to slot 17 % 15 = 2.
  buffer.keys[(buffer.head + buffer.count) % kKeyBufferSize] = key;
  ++buffer.count;
}

bool keyPressed() {
  actOnPendingEnd();
  if (keyAvailable()) return true;
  platform().idle();
  // A break or quit that arrived during idle() acts now, not at the next call.
  actOnPendingEnd();
  return keyAvailable();
}

uint8_t readKey() {
  actOnPendingEnd();
  while (!keyAvailable()) {
    platform().waitForInput();
    actOnPendingEnd();
  }
  uint8_t code;
  // The held scan code goes out before any buffered keystroke, so the two halves stay together.
  if (buffer.scanCodePending) {
    buffer.scanCodePending = false;
    code = buffer.pendingScanCode;
  } else {
    Keystroke key = buffer.keys[buffer.head];
    buffer.head = (buffer.head + 1) % kKeyBufferSize;
    --buffer.count;
    code = key.character;
    if (code == 0) {
      buffer.scanCodePending = true;
      buffer.pendingScanCode = key.scanCode;
    }
  }
  platform().noteKeyRead(code);
  return code;
}

void resetKeyboard() { buffer = KeyBuffer{}; }
