// The file names the program asks the user for (file_names.h).
#include "file_names.h"

#include <QFileDialog>
#include <QSaveFile>

#include <utility>

namespace nimbrel::app {
namespace {

// A function-local static, one handler for the whole program and empty until SetFileNameHandler
// sets it.
FileNameHandler& Handler() {
  static FileNameHandler handler;
  return handler;
}

}  // namespace

QString AskFileName(QWidget* owner, const FileNameRequest& request) {
  // Once a handler is set it answers every request; no dialog is shown and owner goes unused.
  if (const FileNameHandler& handler = Handler()) return handler(request);
  if (request.purpose == FileNameRequest::Purpose::save)
    return QFileDialog::getSaveFileName(owner, request.caption, QString(), request.filter);
  return QFileDialog::getOpenFileName(owner, request.caption, QString(), request.filter);
}

void SetFileNameHandler(FileNameHandler handler) { Handler() = std::move(handler); }

QString SaveTextFile(const QString& path, const std::string& text) {
  QSaveFile file(path);
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed open
  // or a short write leaves any existing file as it was. Comparing the count written with the
  // text's size makes a short write a failure too.
  const bool saved = file.open(QIODevice::WriteOnly | QIODevice::Text) &&
                     file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
                     file.commit();
  return saved ? QString() : file.errorString();
}

}  // namespace nimbrel::app
