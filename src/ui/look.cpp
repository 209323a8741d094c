#include "ui/look.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

void ApplyLook(QApplication& app) {
  app.setStyle(QStyleFactory::create("Fusion"));
  QPalette p;
  p.setColor(QPalette::Window, QColor(236, 233, 216));
  p.setColor(QPalette::Button, QColor(236, 233, 216));
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::WindowText, Qt::black);
  p.setColor(QPalette::ButtonText, Qt::black);
  p.setColor(QPalette::Text, Qt::black);
  p.setColor(QPalette::Highlight, QColor(182, 189, 210));
  p.setColor(QPalette::HighlightedText, Qt::black);
  app.setPalette(p);
}
