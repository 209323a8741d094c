#include "ui/look.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace {
const QColor Face(236, 233, 216);
const QColor GreyText(172, 168, 153);  // text and marks of a disabled control
}  // namespace

void ApplyLook(QApplication& app) {
  app.setStyle(QStyleFactory::create("Fusion"));
  QPalette p;
  p.setColor(QPalette::Window, Face);
  p.setColor(QPalette::Button, Face);
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::WindowText, Qt::black);
  p.setColor(QPalette::ButtonText, Qt::black);
  p.setColor(QPalette::Text, Qt::black);
  p.setColor(QPalette::Highlight, QColor(182, 189, 210));
  p.setColor(QPalette::HighlightedText, Qt::black);
  // Disabled: grey text and marks on the face colour, so that a control
  // that takes no input looks it.
  for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text, QPalette::HighlightedText})
    p.setColor(QPalette::Disabled, r, GreyText);
  p.setColor(QPalette::Disabled, QPalette::Base, Face);
  p.setColor(QPalette::Disabled, QPalette::Highlight, Face);
  app.setPalette(p);
}
