// The peer of the start-up figures: the tool's window built from stock Qt
// widgets only (no control, font or look code of the tool), with the same
// controls in the same places, the same texts, the Fusion style and the
// tool's colours, the same fonts and the same window icon. What the tool
// costs beyond this window is what its own code costs at start.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTableWidget>
#include <algorithm>
#include <cmath>

#include "engine/link/search_delays.h"
#include "texts.h"

namespace {
QString T(const char* s) { return QString::fromUtf8(s); }

// The fonts the tool asks for: a family list at a pixel size given in
// points of a 96 dpi screen, hinted vertically only; a named Courier with
// other widths than 0.6 em is passed over.
QFont Make(const QStringList& families, int pixels) {
  QFont f;
  f.setFamilies(families);
  // Qt takes a size in points here, so 11 pixels become 8.25 pt; the fractional setter keeps the
  // quarter, and a 96 dpi screen turns it back into 11 pixels.
  f.setPointSizeF(pixels * 72.0 / 96.0);
  f.setHintingPreference(QFont::PreferVerticalHinting);
  return f;
}
// Named families that pass both tests come first, in the order given. The fallback list is always
// appended, so the result is never empty even when every name is rejected.
QStringList CourierFamilies(const QStringList& named, int pixels) {
  QStringList families;
  for (const QString& family : named) {
    QFont f(family);
    // Sized in pixels, not points, so that the width test below does not depend on the screen's
    // dpi.
    f.setPixelSize(pixels);
    // QFontInfo tells which font was really matched; a family that is missing and replaced by a
    // substitute shows another name here and is skipped.
    if (QFontInfo(f).family() != family) continue;
    // Ten digits of 0.6 em are 6 × the pixel size: at 11 pixels 66, so a total from 65.5 to 66.5
    // passes.
    if (std::abs(QFontMetricsF(f).horizontalAdvance(QStringLiteral("0123456789")) - 6.0 * pixels) > 0.5) continue;
    families << family;
  }
  return families + QStringList{"Liberation Mono", "Cousine", "Nimbus Mono PS", "TeX Gyre Cursor",
                                "DejaVu Sans Mono", "Monospace"};
}
QFont Sans(int pixels) {
  return Make({"MS Sans Serif", "Microsoft Sans Serif", "Arial", "Liberation Sans", "Arimo", "DejaVu Sans",
               "Sans Serif"},
              pixels);
}

// Runs before any widget is made, so that each one starts with this style and palette.
void Look(QApplication& app) {
  app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  const QColor face(236, 233, 216), grey(172, 168, 153);
  QPalette p;
  p.setColor(QPalette::Window, face);
  p.setColor(QPalette::Button, face);
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::WindowText, Qt::black);
  p.setColor(QPalette::ButtonText, Qt::black);
  p.setColor(QPalette::Text, Qt::black);
  p.setColor(QPalette::Highlight, QColor(182, 189, 210));
  p.setColor(QPalette::HighlightedText, Qt::black);
  // Setting a role without a group writes it for all groups, disabled included. The disabled
  // colours must therefore come after the general ones, or they would be overwritten.
  for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text, QPalette::HighlightedText})
    p.setColor(QPalette::Disabled, r, grey);
  p.setColor(QPalette::Disabled, QPalette::Base, face);
  p.setColor(QPalette::Disabled, QPalette::Highlight, face);
  app.setPalette(p);
}

QLabel* Label(QWidget* parent, const QString& text, int x, int y) {
  auto* l = new QLabel(text, parent);
  l->move(x, y);
  // No layout manages these labels, so each must be sized to its text by hand. The size follows
  // the font inherited from the window, which has to be set before the labels are built.
  l->adjustSize();
  return l;
}

// Positions are relative to the parent, so offsets add up through nested boxes: the speed list at
// (26, 40) sits in a box at (12, 8) inside one at (0, 24), which is (38, 72) in the window.
QGroupBox* Group(QWidget* parent, const char* title, int x, int y, int w, int h) {
  auto* g = new QGroupBox(title ? T(title) : QString(), parent);
  g->setGeometry(x, y, w, h);
  return g;
}

QSpinBox* Spin(QWidget* parent, int x, int y) {
  auto* s = new QSpinBox(parent);
  // The range must come before the value: a new spin box ends at 99 and would cut 247 down to
  // that.
  s->setRange(1, 247);
  s->setValue(247);
  s->setGeometry(x, y, 65, 21);
  s->setFont(Sans(11));
  return s;
}

QRadioButton* Radio(QWidget* parent, QButtonGroup* group, const QString& text, int x, int y, int w, int h) {
  auto* r = new QRadioButton(text, parent);
  // The button group, not the parent widget, decides which buttons exclude each other; this lets
  // one box hold several independent sets.
  group->addButton(r);
  r->setGeometry(x, y, w, h);
  return r;
}

void BuildMenus(QWidget* w) {
  auto* bar = new QMenuBar(w);
  bar->setGeometry(3, 0, 115, 22);
  QMenu* connection = bar->addMenu(T(txt::MenuConnection));
  connection->addMenu(T(txt::MenuPort));
  QMenu* baud = connection->addMenu(T(txt::MenuBaudRate));
  for (const char* rate : {"1200", "2400", "4800", "9600", "14400", "19200", "38400", "57600"})
    baud->addAction(QString::fromLatin1(rate))->setCheckable(true);
  QMenu* search = bar->addMenu(T(txt::MenuSearch));
  search->addAction(T(txt::MenuStart));
  QMenu* delay = search->addMenu(T(txt::MenuDelay));
  for (uint16_t ms : SearchDelays) delay->addAction(T(txt::DelayItem).arg(ms))->setCheckable(true);
  // Done last because the width wanted depends on the menus added; the bar grows past 115 when the
  // texts need more room.
  bar->resize(std::max(115, bar->sizeHint().width()), 22);
}

void BuildControls(QWidget* w) {
  // Untitled outer box that holds everything except the menu bar and the status bar.
  QGroupBox* all = Group(w, nullptr, 0, 24, 433, 545);

  QGroupBox* iface = Group(all, txt::GroupInterface, 12, 8, 410, 81);
  Label(iface, T(txt::LabelSpeed), 26, 20);
  Label(iface, T(txt::LabelAddressPrefix) + QStringLiteral("247"), 213, 20);
  auto* rate = new QComboBox(iface);
  rate->setGeometry(26, 40, 105, 22);
  rate->setFont(Sans(15));
  for (const char* r : {"1200", "2400", "4800", "9600", "14400", "19200", "38400", "57600"})
    rate->addItem(QString::fromLatin1(r));
  // Counted from zero, so 3 is 9600, the rate the status bar also shows. It needs the items to be
  // there already.
  rate->setCurrentIndex(3);
  Spin(iface, 152, 40);
  (new QPushButton(T(txt::ButtonArrow), iface))->setGeometry(236, 38, 65, 25);
  Spin(iface, 320, 40);

  QGroupBox* res = Group(all, txt::GroupResistance, 12, 90, 410, 68);
  auto* loops = new QButtonGroup(w);
  Radio(res, loops, T(txt::RadioLoop1), 26, 18, 73, 19)->setChecked(true);
  Radio(res, loops, T(txt::RadioLoop2), 26, 36, 73, 19);
  Label(res, T(txt::LabelOhmPerMetre), 162, 16);
  auto* ohms = new QDoubleSpinBox(res);
  // Decimals first: with the default of two, the limit 0.161 and the value 0.598 would be rounded
  // to 0.16 and 0.60.
  ohms->setDecimals(3);
  ohms->setRange(0.161, 0.999);
  ohms->setValue(0.598);
  ohms->setGeometry(152, 33, 65, 21);
  ohms->setFont(Sans(11));
  (new QPushButton(T(txt::ButtonWrite), res))->setGeometry(280, 24, 105, 30);

  QGroupBox* logic = Group(all, txt::GroupLogic, 12, 159, 410, 68);
  Label(logic, T(txt::LabelLoop1), 152, 14);
  Label(logic, T(txt::LabelLoop2), 195, 14);
  Label(logic, T(txt::LabelClosed), 26, 29);
  Label(logic, T(txt::LabelOpen), 26, 45);
  // One group for each column (x 156 and x 199). Without them the four buttons, being siblings,
  // would allow a single choice among all.
  auto* b = new QButtonGroup(w);
  auto* c = new QButtonGroup(w);
  Radio(logic, b, QString(), 156, 28, 15, 16);
  Radio(logic, b, QString(), 156, 44, 15, 16);
  Radio(logic, c, QString(), 199, 28, 15, 16);
  Radio(logic, c, QString(), 199, 44, 15, 16);

  QGroupBox* status = Group(all, txt::GroupStatus, 12, 228, 410, 81);
  (new QCheckBox(T(txt::CheckCyclic), status))->setGeometry(26, 16, 74, 20);
  auto* request = new QPushButton(T(txt::ButtonRequestInitial), status);
  request->setGeometry(26, 38, 234, 30);
  request->setIcon(w->style()->standardIcon(QStyle::SP_BrowserReload));
  (new QPushButton(T(txt::ButtonAlarmReset), status))->setGeometry(280, 38, 105, 30);

  auto* grid = new QTableWidget(6, 2, all);
  grid->setGeometry(15, 314, 404, 118);
  grid->horizontalHeader()->hide();
  grid->verticalHeader()->hide();
  grid->verticalHeader()->setDefaultSectionSize(18);
  grid->setColumnWidth(0, 150);
  // The second column gets 248 pixels, leaving six of the table's width free.
  grid->setColumnWidth(1, 404 - 150 - 6);
  // The table takes ownership of the items. StartCaptions must hold at least six entries; the
  // second column stays without items.
  for (int r = 0; r < 6; ++r) grid->setItem(r, 0, new QTableWidgetItem(T(txt::StartCaptions[r])));
  grid->selectRow(0);

  auto* log = new QPlainTextEdit(all);
  log->setReadOnly(true);
  log->setGeometry(15, 438, 404, 97);
  log->setFont(Make(CourierFamilies({"Courier New", "Courier"}, 11), 11));
  // A copy of the palette is changed and set back, so the navy text applies to the log alone.
  QPalette lp = log->palette();
  lp.setColor(QPalette::Text, QColor(0, 0, 128));
  log->setPalette(lp);
  log->appendPlainText(T(txt::LogTxStart));
  log->appendPlainText(T(txt::LogRxPlaceholder));

  // Lies over the lower part of the log (y 512 to 528, the log ending at 535) and is drawn above
  // it because it is created later. The explicit hide keeps it hidden when the window is shown.
  auto* progress = new QProgressBar(all);
  progress->setGeometry(41, 512, 352, 16);
  progress->setRange(1, 247);
  progress->setTextVisible(false);
  progress->hide();

  auto* bar = new QStatusBar(w);
  bar->setSizeGripEnabled(false);
  bar->setGeometry(0, 568, 434, 21);
  // Only the first entry spells out its type; the others take it over. A width of 0 marks the
  // panel that stretches over the remaining space.
  for (const auto& [text, width] : {std::pair<QString, int>{QStringLiteral("ttyS0"), 50},
                                    {QStringLiteral("BaudRate = 9600"), 100},
                                    {QStringLiteral("DEVICE : A = 247; Baud = 9600"), 0}}) {
    auto* panel = new QLabel(text, bar);
    if (width) panel->setFixedWidth(width);
    bar->addWidget(panel, width ? 0 : 1);
  }
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256}) icon.addFile(QStringLiteral(":/icons/%1.png").arg(size));
  QApplication::setWindowIcon(icon);
  Look(app);
  QWidget w;
  w.setWindowTitle(T(txt::WindowCaption));
  // Set before the controls are built, as they inherit it; here Courier is tried before Courier
  // New, the reverse of the log's order.
  w.setFont(Make(CourierFamilies({"Courier", "Courier New"}, 11), 11));
  w.setFixedSize(434, 589);
  BuildMenus(&w);
  BuildControls(&w);
  // Shown only once everything is built, so the first paint already covers the full set of
  // controls.
  w.show();
  return app.exec();
}
