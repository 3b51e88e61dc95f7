// A program run on a pseudo-terminal of the test's own, with a small virtual screen that
// takes what the program writes (cursor moves, erases, the alternate screen) so the test can
// read the screen as text and type keys.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/utf8.h"
#include "cli/render.h"

namespace zorel::tui::testing {

// The screen: a grid of cells, each holding one character (or nothing after a wide one).
class Screen {
 public:
  // The minimum state is a blank main grid with the cursor at the top left, which resize() sets
  // up.
  Screen(int cols, int rows) { resize(cols, rows); }

  // Both grids come back blank and the cursor returns to the top left, so earlier text is lost and
  // the program has to repaint. Which grid is showing, the cursor's visibility, the widest column
  // and any bytes still pending carry over.
  void resize(int cols, int rows) {
    cols_ = cols;
    rows_ = rows;
    main_.assign(static_cast<size_t>(rows), std::vector<std::string>(static_cast<size_t>(cols), " "));
    alt_ = main_;
    row_ = col_ = 0;
  }

  // Reads end at arbitrary bytes, so input is first joined to what the last call left over. The
  // loop consumes whole units (an escape sequence, a control byte, a character) and stops at one
  // that is cut short. For example, "\x1b[2" waits in pending_ until ";5H" arrives; then control()
  // gets "2;5" and 'H' and puts the cursor at row 1, column 4, counted from 0.
  void feed(std::string_view bytes) {
    pending_ += bytes;
    size_t i = 0;
    while (i < pending_.size()) {
      unsigned char b = static_cast<unsigned char>(pending_[i]);
      if (b == 0x1b) {
        if (i + 1 >= pending_.size()) break;
        // An escape that doesn't open a "[" sequence is skipped as two bytes, and anything after
        // those is read as ordinary text.
        if (pending_[i + 1] != '[') {
          i += 2;
          continue;
        }
        size_t j = i + 2;
        while (j < pending_.size() && !(pending_[j] >= 0x40 && pending_[j] <= 0x7E)) j++;
        if (j >= pending_.size()) break;
        control(pending_.substr(i + 2, j - i - 2), pending_[j]);
        i = j + 1;
        continue;
      }
      if (b == '\r') {
        col_ = 0;
        i++;
        continue;
      }
      if (b == '\n') {
        // The column stays as it is, since '\r' alone resets it. On the last row a line feed
        // changes nothing: this screen doesn't scroll.
        if (row_ + 1 < rows_) row_++;
        i++;
        continue;
      }
      if (b < 0x20) {
        i++;
        continue;
      }
      size_t start = i;
      // The lead byte tells how many bytes the character takes: 0xE2, which opens "•", gives 3.
      size_t want = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (i + want > pending_.size()) break;  // cut by the read: wait for the rest
      int32_t cp = 0;
      i += static_cast<size_t>(DecodeRune(pending_, i, &cp));
      std::string ch = pending_.substr(start, i - start);
      int w = cli::dispWidth(ch);
      if (col_ + w > cols_) continue;  // the program never writes past the edge; drop if it does
      grid()[static_cast<size_t>(row_)][static_cast<size_t>(col_)] = ch;
      // The second cell of a wide character holds an empty string, not a space, so joining the
      // row's cells gives the character once with no gap after it.
      if (w == 2) grid()[static_cast<size_t>(row_)][static_cast<size_t>(col_ + 1)] = "";
      col_ += w;
      widest_ = std::max(widest_, col_);
    }
    pending_.erase(0, i);
  }

  // Trailing spaces are trimmed so a test can match text without padding, but each row still ends
  // in a newline: a 24-row screen gives 24 lines, blank ones included.
  std::string text() const {
    std::string out;
    for (const auto& row : grid()) {
      std::string line;
      for (const auto& c : row) line += c;
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line + "\n";
    }
    return out;
  }
  // r counts from 0 and must be below the number of rows; it isn't checked.
  std::string line(int r) const {
    std::string line;
    for (const auto& c : grid()[static_cast<size_t>(r)]) line += c;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
  }
  bool alternate() const { return alt_on_; }
  bool cursorShown() const { return cursor_; }
  int widest() const { return widest_; }

 private:
  std::vector<std::vector<std::string>>& grid() { return alt_on_ ? alt_ : main_; }
  const std::vector<std::vector<std::string>>& grid() const { return alt_on_ ? alt_ : main_; }

  void control(const std::string& params, char final) {
    if (params == "?1049" && (final == 'h' || final == 'l')) {
      // As terminals do: the cursor is saved on the way in and put back on the way out.
      if (final == 'h' && !alt_on_) {
        savedRow_ = row_;
        savedCol_ = col_;
        // The alternate grid starts blank on each entry while the main grid is left untouched, so
        // its text shows again after leaving. Entering twice in a row neither clears it nor
        // overwrites the saved cursor.
        alt_.assign(static_cast<size_t>(rows_), std::vector<std::string>(static_cast<size_t>(cols_), " "));
      } else if (final == 'l' && alt_on_) {
        row_ = savedRow_;
        col_ = savedCol_;
      }
      alt_on_ = final == 'h';
      return;
    }
    if (params == "?25" && (final == 'h' || final == 'l')) {
      cursor_ = final == 'h';
      return;
    }
    auto& g = grid();
    switch (final) {
      case 'H': {
        int r = 1, c = 1;
        // Positions count from 1, and a missing number keeps its default of 1: "5" means row 5,
        // column 1. The clamp keeps later writes inside the grid.
        if (!params.empty()) std::sscanf(params.c_str(), "%d;%d", &r, &c);
        row_ = std::clamp(r - 1, 0, rows_ - 1);
        col_ = std::clamp(c - 1, 0, cols_ - 1);
        break;
      }
      case 'K':
        for (int c = col_; c < cols_; c++) g[static_cast<size_t>(row_)][static_cast<size_t>(c)] = " ";
        break;
      case 'J':
        for (int c = col_; c < cols_; c++) g[static_cast<size_t>(row_)][static_cast<size_t>(c)] = " ";
        for (int r = row_ + 1; r < rows_; r++)
          for (auto& cell : g[static_cast<size_t>(r)]) cell = " ";
        break;
      default:
        break;  // colours and the rest change no text
    }
  }

  int cols_ = 80, rows_ = 24, row_ = 0, col_ = 0, widest_ = 0, savedRow_ = 0, savedCol_ = 0;
  bool alt_on_ = false, cursor_ = true;
  std::vector<std::vector<std::string>> main_, alt_;
  std::string pending_;
};

// A program on a pseudo-terminal; the test reads its screen and types at it.
class PtyRun {
 public:
  // Any failure to open the terminal returns early with pid_ still -1, so started() tells a test
  // whether there is a program to talk to.
  PtyRun(const std::vector<std::string>& argv, const std::vector<std::string>& env, int cols, int rows)
      : screen_(cols, rows) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slaveName_ = ::ptsname(master_);
    // The test keeps its own slave descriptor open for the whole run, so modesAsBefore() can still
    // query the terminal once the program has gone. O_NOCTTY keeps it from becoming the test's
    // controlling terminal.
    slave_ = ::open(slaveName_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return;
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master_, TIOCSWINSZ, &ws);
    ::tcgetattr(slave_, &before_);

    // execve wants null-terminated arrays of writable pointers. They are built from local copies
    // before the fork, so the child has no memory to allocate.
    std::vector<char*> av, ev;
    std::vector<std::string> a = argv, e = env;
    for (auto& s : a) av.push_back(s.data());
    av.push_back(nullptr);
    for (auto& s : e) ev.push_back(s.data());
    ev.push_back(nullptr);
    std::string name = slaveName_;
    pid_ = ::fork();
    // The child needs a session of its own before it can take the terminal as its controlling one;
    // that is what lets a resize signal reach it. Exit status 127 means the terminal or the
    // program couldn't be opened.
    if (pid_ == 0) {
      ::setsid();
      rlimit none{0, 0};
      ::setrlimit(RLIMIT_CORE, &none);  // a test that stops it by a fault leaves no core file
      int fd = ::open(name.c_str(), O_RDWR);
      if (fd < 0) ::_exit(127);
      ::ioctl(fd, TIOCSCTTY, 0);
      ::dup2(fd, 0);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      if (fd > 2) ::close(fd);
      ::execve(av[0], av.data(), ev.data());
      ::_exit(127);
    }
    reader_ = std::thread([this] { Read(); });
  }

  ~PtyRun() {
    if (pid_ > 0 && !exited()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    // The reader is joined before the descriptors close because it still polls master_; it notices
    // stop_ within about one poll timeout.
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  void type(std::string_view bytes) { (void)!::write(master_, bytes.data(), bytes.size()); }

  void resize(int cols, int rows) {
    {
      // The grid changes before the kernel is told, so the repaint that the program sends in
      // answer lands on a screen of the new size.
      std::lock_guard lock(mu_);
      screen_.resize(cols, rows);
    }
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master_, TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH to the program
  }

  std::string text() const {
    std::lock_guard lock(mu_);
    return screen_.text();
  }
  std::string line(int r) const {
    std::lock_guard lock(mu_);
    return screen_.line(r);
  }
  bool alternate() const {
    std::lock_guard lock(mu_);
    return screen_.alternate();
  }
  bool cursorShown() const {
    std::lock_guard lock(mu_);
    return screen_.cursorShown();
  }
  // Everything the program wrote so far.
  std::string raw() const {
    std::lock_guard lock(mu_);
    return raw_;
  }

  // Waits until the screen holds the text.
  bool waitFor(const std::string& what, std::chrono::milliseconds limit = std::chrono::milliseconds(15000)) const {
    return waitUntil([&] { return text().find(what) != std::string::npos; }, limit);
  }
  template <class F>
  bool waitUntil(F f, std::chrono::milliseconds limit = std::chrono::milliseconds(15000)) const {
    // f runs without mu_ held, so it may call text() or line(), which lock it themselves. It gets
    // one last try after the limit.
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (f()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return f();
  }

  // Waits for the program to end; its exit status (128 + signal), or -1 past the limit.
  int wait(std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    waitUntil([&] { return exited(); }, limit);
    if (!status_) return -1;
    // Let the reader take the last bytes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return *status_;
  }

  // The terminal's modes now equal those before the program started.
  bool modesAsBefore(std::string* diff) const {
    termios now{};
    ::tcgetattr(slave_, &now);
    bool same = now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag && now.c_cflag == before_.c_cflag &&
                now.c_lflag == before_.c_lflag && std::memcmp(now.c_cc, before_.c_cc, sizeof now.c_cc) == 0;
    // The text lists only the flag words, so when just the control characters differ, both sides
    // of each arrow are equal.
    if (!same && diff) {
      char buf[200];
      std::snprintf(buf, sizeof buf, "iflag %o→%o oflag %o→%o cflag %o→%o lflag %o→%o", before_.c_iflag, now.c_iflag,
                    before_.c_oflag, now.c_oflag, before_.c_cflag, now.c_cflag, before_.c_lflag, now.c_lflag);
      *diff = buf;
    }
    return same;
  }

 private:
  // waitpid can collect a child only once, so the result is kept and later calls answer from it.
  // An exit with 3 gives 3; an end by SIGKILL (9) gives 137.
  bool exited() {
    if (status_) return true;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) != pid_) return false;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return true;
  }

  void Read() {
    char buf[4096];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      // The 50 ms timeout lets the loop see stop_ even when the program is silent.
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      // One lock covers both updates, so raw() and the screen reflect the same reads.
      std::lock_guard lock(mu_);
      raw_.append(buf, static_cast<size_t>(n));
      screen_.feed(std::string_view(buf, static_cast<size_t>(n)));
    }
  }

  int master_ = -1, slave_ = -1;
  std::string slaveName_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  termios before_{};
  // Guards screen_ and raw_, which the reader thread writes and the test thread reads. status_
  // needs no lock, as the reader never touches it.
  mutable std::mutex mu_;
  Screen screen_;
  std::string raw_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

}  // namespace zorel::tui::testing
