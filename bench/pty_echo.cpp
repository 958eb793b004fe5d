// pty_echo: the floor for the key echo figure. On its terminal (standard
// input and output) in raw mode it echoes every byte as it comes, a
// backspace as BS blank BS like a line editor, and nothing else: one
// blocking read and one write per key.
#include <termios.h>
#include <unistd.h>

int main() {
  termios raw{};
  if (::tcgetattr(0, &raw) == 0) {
    ::cfmakeraw(&raw);
    ::tcsetattr(0, TCSANOW, &raw);
  }
  if (::write(1, "!", 1) != 1) return 1;  // ready
  char in[256];
  char out[3 * sizeof in];
  for (;;) {
    const ssize_t got = ::read(0, in, sizeof in);
    if (got <= 0) return 0;
    ssize_t length = 0;
    for (ssize_t i = 0; i < got; ++i) {
      if (in[i] == 8) {
        out[length++] = 8;
        out[length++] = ' ';
        out[length++] = 8;
      } else {
        out[length++] = in[i];
      }
    }
    if (::write(1, out, static_cast<size_t>(length)) != length) return 1;
  }
}
