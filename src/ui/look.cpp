#include "ui/look.h"

#include <QApplication>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QWidget>

namespace {
const QColor Face(236, 233, 216);
const QColor GreyText(172, 168, 153);  // text and marks of a disabled control

// A check box or radio button takes a click anywhere in its rectangle, and
// that whole rectangle is what screen readers are told it covers, as with
// the system's own: Fusion counts only the mark and the text's extent
// (14 x 14 of an output-logic mark of 15 x 16).
class Look : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override {
    if ((element == SE_CheckBoxClickRect || element == SE_RadioButtonClickRect) && widget) return widget->rect();
    return QProxyStyle::subElementRect(element, option, widget);
  }
};
}  // namespace

void ApplyLook(QApplication& app) {
  app.setStyle(new Look(QStyleFactory::create("Fusion")));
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
