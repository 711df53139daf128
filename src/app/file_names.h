// Every file name the program asks the user for goes through here, so that
// tests answer without a file dialog blocking them.
#pragma once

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

// Replaces how file names are asked for; an empty handler brings back the
// system's file dialog.
using FileNameHandler = std::function<QString(const FileNameRequest&)>;
void SetFileNameHandler(FileNameHandler handler);

}  // namespace nimbrel::app
