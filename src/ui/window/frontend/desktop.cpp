/*
 * Gives the controller the desktop's dialogs, clipboard picture and screen list from whatever
 * thread it calls on. Each of these goes through RunOnGui, which runs a function on the GUI thread
 * and waits for it. Waiter and posted call share a small locked record, so that at shutdown a call
 * that hasn't started is dropped and never touches the waiter's locals. The dialogs return an
 * error if they couldn't open and an empty string if the person cancelled.
 */
#include "ui/window/frontend/desktop.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <mutex>

#include "i18n/i18n.h"
#include "qr/qr.h"

namespace zorel::ui {

namespace {

// Set once the GUI loop is leaving: a wait for it then gives up instead of waiting forever.
std::atomic<bool> guiLeaving{false};

// However many threads call this, the signal is connected once. The flag is never cleared, so
// after the loop has begun to leave, calls from other threads are turned away.
void watchLeaving(QCoreApplication* app) {
  static std::once_flag once;
  std::call_once(once, [app] {
    QObject::connect(app, &QCoreApplication::aboutToQuit, [] { guiLeaving = true; });
  });
}

// One posted call: started, finished, or given up by its waiter before it started (then it
// never runs, so nothing it writes to outlives the wait).
struct Posted {
  // Guards the three flags below. Of started and abandoned at most one becomes true, as each is
  // set under this lock after checking the other.
  std::mutex mu;
  std::condition_variable cv;
  bool started = false, finished = false, abandoned = false;
};

QString QS(const std::string& s) { return QString::fromStdString(s); }

Error noWindow() { return Error(std::string(i18n::T("窗口已关闭，无法打开对话框", "The window is closed; no dialog can open"))); }

// The folder a dialog starts in: the standard one for its kind when it exists, else home.
QString startFolder(QStandardPaths::StandardLocation where) {
  // writableLocation may name a folder that was never created, or give an empty string, hence both
  // checks.
  QString dir = QStandardPaths::writableLocation(where);
  if (dir.isEmpty() || !QDir(dir).exists()) dir = QDir::homePath();
  return dir;
}

}  // namespace

// True means fn ran to its end, false that it never ran and never will. So callers may capture
// their locals by reference.
bool RunOnGui(std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  // Already on the GUI thread: posting and then waiting would block the very loop that has to run
  // the call.
  if (QThread::currentThread() == app->thread()) {
    fn();
    return true;
  }
  watchLeaving(app);
  if (guiLeaving.load()) return false;
  // Shared, because the posted call may still sit in the queue after the waiter has given up and
  // returned.
  auto call = std::make_shared<Posted>();
  QMetaObject::invokeMethod(
      app,
      [call, fn = std::move(fn)] {
        {
          // The lock is released before fn runs: held through an open dialog, it would keep the
          // waiter from its timed checks.
          std::lock_guard lock(call->mu);
          if (call->abandoned) return;
          call->started = true;
        }
        fn();
        std::lock_guard lock(call->mu);
        call->finished = true;
        call->cv.notify_all();
      },
      Qt::QueuedConnection);
  // A dialog may stay open as long as the person likes; only the loop's end stops the wait,
  // and only before the call started.
  std::unique_lock lock(call->mu);
  while (!call->finished) {
    // aboutToQuit sets the flag without signalling this condition, so the wait wakes every 200 ms
    // to look at it.
    call->cv.wait_for(lock, std::chrono::milliseconds(200));
    if (!call->started && guiLeaving.load()) {
      call->abandoned = true;
      return false;
    }
  }
  return true;
}

std::string DialogFilter(const std::string& name, const std::vector<std::string>& extensions) {
  std::string patterns;
  auto add = [&](const std::string& ext) {
    std::string pat = "*." + ext;
    // A pattern counts as present only if a space or the end follows it, so "*.jp" is still added
    // after "*.jpg". This also drops the second copy of an extension without letters, such as
    // "001".
    if (patterns.find(pat + " ") != std::string::npos || patterns.ends_with(pat)) return;
    patterns += (patterns.empty() ? "" : " ") + pat;
  };
  for (const std::string& raw : extensions) {
    std::string ext;
    for (char c : raw)
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') ext += c;
    if (ext.empty()) continue;
    std::string lower = ext, upper = ext;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // File names from cameras and other systems often carry the extension in capitals.
    add(lower);
    add(upper);
  }
  std::string label;
  // Parentheses enclose the patterns and ;; separates filters in Qt's syntax, so these characters
  // in a name would break the filter apart.
  for (char c : name)
    if (c != '(' && c != ')' && c != ';' && c != '\n') label += c;
  return label + " (" + (patterns.empty() ? std::string("*") : patterns) + ")";
}

// Empty means no picture or no GUI to ask. A picture that is too large or can't be encoded comes
// back as the bare PNG signature, so the caller gets a non-empty result that holds no image
// instead of mistaking it for an empty clipboard.
std::string ClipboardPicture() {
  // On the GUI loop: the encoded bytes the clipboard offers as they are, or the picture
  // another part of this program put there. Neither decodes anything.
  QByteArray encoded;
  QImage image;
  bool ran = RunOnGui([&] {
    QClipboard* cb = QGuiApplication::clipboard();
    const QMimeData* md = cb ? cb->mimeData() : nullptr;
    if (!md) return;
    // The first format with data wins and its bytes are kept as they are; the decoded image is
    // asked for only when none of them has any.
    for (const char* fmt : {"image/png", "image/jpeg", "image/gif", "image/bmp", "image/webp"}) {
      if (!md->hasFormat(fmt)) continue;
      encoded = md->data(fmt);
      if (!encoded.isEmpty()) return;
    }
    if (md->hasImage()) image = qvariant_cast<QImage>(md->imageData());
  });
  if (!ran) return {};
  constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
  if (!encoded.isEmpty()) {
    if (static_cast<size_t>(encoded.size()) > qr::kMaxPictureBytes) return std::string(kSignature);
    return std::string(encoded.constData(), static_cast<size_t>(encoded.size()));
  }
  if (image.isNull()) return {};
  // Widened before multiplying: 50000 x 50000 is 2.5 billion, more than a 32-bit int holds.
  if (static_cast<int64_t>(image.width()) * image.height() > qr::kMaxPixels) return std::string(kSignature);
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  if (!image.save(&buf, "PNG") || png.isEmpty()) return std::string(kSignature);
  return std::string(png.constData(), static_cast<size_t>(png.size()));
}

// The list is empty when the GUI loop can't be reached, so callers must allow for no screens at
// all.
std::vector<app::Frontend::Display> DesktopFrontend::displays() const {
  std::vector<Display> out;
  RunOnGui([&] {
    for (QScreen* s : QGuiApplication::screens()) {
      QRect g = s->geometry();
      out.push_back({g.x(), g.y(), g.width(), g.height()});
    }
  });
  return out;
}

// exec runs its own event loop and returns when the dialog closes. Cancelling leaves chosen empty,
// which is returned as a success; only a dialog that never opened is a failure.
Result<std::string> DesktopFrontend::openDialog(const std::string& title, const std::string& filterName,
                                                const std::vector<std::string>& extensions, const std::string& startDir) {
  QString chosen;
  bool ran = RunOnGui([&] {
    QFileDialog dlg(dialogParent(), QS(title), QS(startDir), QS(DialogFilter(filterName, extensions)));
    dlg.setObjectName("zorel-open-dialog");
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setWindowModality(Qt::ApplicationModal);
    if (dlg.exec() != QDialog::Accepted) return;
    QStringList files = dlg.selectedFiles();
    if (!files.isEmpty()) chosen = files.first();
  });
  if (!ran) return Fail(noWindow());
  return chosen.toStdString();
}

Result<std::string> DesktopFrontend::openPicture(const std::string& title, const std::string& filterName,
                                                 const std::vector<std::string>& extensions) {
  return openDialog(title, filterName, extensions, startFolder(QStandardPaths::PicturesLocation).toStdString());
}

Result<std::string> DesktopFrontend::openFile(const std::string& title, const std::string& filterName,
                                              const std::vector<std::string>& extensions) {
  return openDialog(title, filterName, extensions, startFolder(QStandardPaths::DownloadLocation).toStdString());
}

Result<std::string> DesktopFrontend::openFolder(const std::string& title) {
  QString chosen;
  bool ran = RunOnGui([&] {
    QFileDialog dlg(dialogParent(), QS(title), startFolder(QStandardPaths::ApplicationsLocation));
    dlg.setObjectName("zorel-folder-dialog");
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
    dlg.setLabelText(QFileDialog::Accept, QS(std::string(i18n::T("选择", "Choose"))));
    dlg.setWindowModality(Qt::ApplicationModal);
    if (dlg.exec() != QDialog::Accepted) return;
    QStringList files = dlg.selectedFiles();
    if (!files.isEmpty()) chosen = files.first();
  });
  if (!ran) return Fail(noWindow());
  return chosen.toStdString();
}

Result<std::string> DesktopFrontend::saveFileAs(const std::string& title, const std::string& defaultName) {
  QString chosen;
  bool ran = RunOnGui([&] {
    QString name = QS(defaultName);
    // A slash would be read as a folder: "a/b.png" becomes "a-b.png", and its ending makes the
    // dialog start in Pictures, where other names start in Documents.
    name.replace('/', '-');
    bool picture = name.endsWith(".png", Qt::CaseInsensitive);
    QString dir = startFolder(picture ? QStandardPaths::PicturesLocation : QStandardPaths::DocumentsLocation);
    QFileDialog dlg(dialogParent(), QS(title), QDir(dir).filePath(name));
    dlg.setObjectName("zorel-save-dialog");
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setWindowModality(Qt::ApplicationModal);
    dlg.selectFile(name);
    if (dlg.exec() != QDialog::Accepted) return;
    QStringList files = dlg.selectedFiles();
    if (!files.isEmpty()) chosen = files.first();
  });
  if (!ran) return Fail(noWindow());
  return chosen.toStdString();
}

}  // namespace zorel::ui
