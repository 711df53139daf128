// The visual styles the program carries (style_registry.h).
#include "style_registry.h"

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <memory>

namespace nimbrel::app {
namespace {

QPalette RubyGraphitePalette() {
  const QColor window(0x2b, 0x2d, 0x31);
  const QColor base(0x1f, 0x20, 0x23);
  const QColor alternate(0x26, 0x28, 0x2c);
  const QColor text(0xe6, 0xe6, 0xe6);
  const QColor button(0x38, 0x3a, 0x3f);
  const QColor selection(0x9b, 0x1b, 0x30);
  const QColor disabled_text(0x7c, 0x7f, 0x85);

  QPalette palette;
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, alternate);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, button);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::BrightText, QColor(0xff, 0x7a, 0x8f));
  palette.setColor(QPalette::Light, QColor(0x4a, 0x4d, 0x53));
  palette.setColor(QPalette::Midlight, QColor(0x40, 0x43, 0x48));
  palette.setColor(QPalette::Mid, QColor(0x33, 0x36, 0x3b));
  palette.setColor(QPalette::Dark, QColor(0x1a, 0x1b, 0x1e));
  palette.setColor(QPalette::Shadow, QColor(0x10, 0x11, 0x13));
  palette.setColor(QPalette::Highlight, selection);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, QColor(0xff, 0x7a, 0x8f));
  palette.setColor(QPalette::LinkVisited, QColor(0xe0, 0x8f, 0xc8));
  palette.setColor(QPalette::ToolTipBase, base);
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9d, 0xa3));

  // A selected row must read the same when its window is not active.
  palette.setColor(QPalette::Inactive, QPalette::Highlight, selection);
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::white);

  for (const auto role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText, QPalette::Link})
    palette.setColor(QPalette::Disabled, role, disabled_text);
  palette.setColor(QPalette::Disabled, QPalette::Base, window);
  palette.setColor(QPalette::Disabled, QPalette::Button, QColor(0x30, 0x32, 0x36));
  palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x4a, 0x33, 0x38));
  return palette;
}

// A style: Qt's style it draws with, its style sheet among the resources, and
// its colours.
struct CarriedStyle {
  const char* name;
  const char* base_style;
  const char* sheet;
  QPalette (*palette)();
};

constexpr CarriedStyle carried_styles[] = {
    {"Ruby Graphite", "Fusion", ":/style/ruby_graphite.qss", &RubyGraphitePalette},
};

const CarriedStyle* FindStyle(const QString& name) {
  for (const CarriedStyle& style : carried_styles)
    if (name == QLatin1StringView(style.name)) return &style;
  return nullptr;
}

}  // namespace

bool SelectStyle(QApplication& app, const QString& name) {
  const CarriedStyle* style = FindStyle(name);
  if (style == nullptr) return false;

  // Gather every piece before touching the application, so that a style that
  // cannot be assembled leaves the current look exactly as it was.
  QFile sheet_file(QString::fromLatin1(style->sheet));
  if (!sheet_file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  const QString sheet = QString::fromUtf8(sheet_file.readAll());
  std::unique_ptr<QStyle> base(QStyleFactory::create(QString::fromLatin1(style->base_style)));
  if (base == nullptr) return false;

  app.setStyle(base.release());  // the application owns it from here
  app.setPalette(style->palette());
  app.setStyleSheet(sheet);
  return true;
}

}  // namespace nimbrel::app
