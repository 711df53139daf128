// Every file name the program asks the user for goes through here, so that
// tests answer without a file dialog blocking them.
#pragma once

#include <string>

#include <QString>

#include <functional>

class QWidget;

namespace nimbrel::app {

struct FileNameRequest {
  enum class Purpose { open, save };
  Purpose purpose = Purpose::open;
  QString caption;
  QString filter;  // such as "CSV files (*.csv);;All files (*)"
};

// The file the user chose, or an empty text when they cancelled.
QString AskFileName(QWidget* owner, const FileNameRequest& request);

// Writes text to the file at path in text mode (the system's own line ends,
// as nimbrel writes to a file), whole or not at all; empty when it was
// saved, otherwise why not, in the system's words.
QString SaveTextFile(const QString& path, const std::string& text);

// Replaces how file names are asked for; an empty handler brings back the
// system's file dialog.
using FileNameHandler = std::function<QString(const FileNameRequest&)>;
void SetFileNameHandler(FileNameHandler handler);

}  // namespace nimbrel::app
