// The one part of launching that is the same everywhere: the command line a
// Windows program is given, also checked on other systems.
#include "launch.h"

#include <QRegularExpression>

namespace nimbrel::app {

QString WindowsCommandLine(const QString& program, const QStringList& arguments) {
  QString line;
  for (const QString& word : QStringList{program} + arguments) {
    if (!line.isEmpty()) line += u' ';
    if (!word.isEmpty() && !word.contains(QRegularExpression(QStringLiteral("[ \\t\"]")))) {
      line += word;
      continue;
    }
    line += u'"';
    qsizetype backslashes = 0;
    for (const QChar c : word) {
      if (c == u'\\') {
        ++backslashes;
        continue;
      }
      // Backslashes count double only before a quote, which itself is escaped.
      if (c == u'"') backslashes = backslashes * 2 + 1;
      line += QString(backslashes, u'\\');
      backslashes = 0;
      line += c;
    }
    // Before the closing quote every backslash counts double.
    line += QString(backslashes * 2, u'\\');
    line += u'"';
  }
  return line;
}

}  // namespace nimbrel::app
