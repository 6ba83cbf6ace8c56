#include "app/qt/main_window.h"

#include <QCloseEvent>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <stdexcept>
#include <string>

#include "app/application.h"
#include "app/qt/qt_text.h"

namespace rendalo::app::qt {
namespace {

using layout::Control;
using layout::Kind;

// The layout was drawn for an 11-pixel font narrower than any that a Linux desktop is sure
// to have: in the fonts there, its longest log lines would not fit the log. The window
// draws with DejaVu Sans (on every Debian desktop) at 12 pixels, the 9 points at 96 pixels
// per inch that Qt gives text by default, and scales every place and size of the layout
// by 3/2, which keeps the layout and leaves room for the longest line. Pixels throughout,
// so a desktop's text scaling or high-DPI factor grows text and places alike.
constexpr char kFontFace[] = "DejaVu Sans";
constexpr int kFontPixels = 12;

int Scaled(int length) { return static_cast<int>(std::floor(length * 3 / 2.0 + 0.5)); }

// Edges are scaled, not widths, so that controls that touch in the layout still touch.
QRect Place(const layout::Rect& rect) {
  const int left = Scaled(rect.left);
  const int top = Scaled(rect.top);
  return QRect(left, top, Scaled(rect.left + rect.width) - left, Scaled(rect.top + rect.height) - top);
}

// A glyph with its normal and disabled image.
QIcon Glyph(void (*draw)(QPainter&, bool enabled)) {
  QIcon icon;
  for (const bool enabled : {true, false}) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, enabled);
    icon.addPixmap(pixmap, enabled ? QIcon::Normal : QIcon::Disabled);
  }
  return icon;
}

// Start: a green arrow into a disc.
void DrawStart(QPainter& p, bool enabled) {
  p.setPen(QPen(enabled ? QColor(0, 96, 0) : QColor(128, 128, 128), 1));
  p.setBrush(enabled ? QColor(0, 176, 0) : QColor(192, 192, 192));
  QPainterPath arrow;
  arrow.moveTo(2, 5);
  arrow.lineTo(8, 5);
  arrow.lineTo(8, 1);
  arrow.lineTo(14, 8);
  arrow.lineTo(8, 15);
  arrow.lineTo(8, 11);
  arrow.lineTo(2, 11);
  arrow.closeSubpath();
  p.drawPath(arrow);
}

// Exit: an open door.
void DrawExit(QPainter& p, bool enabled) {
  p.setPen(QPen(enabled ? QColor(96, 0, 0) : QColor(128, 128, 128), 1));
  p.setBrush(enabled ? QColor(200, 40, 40) : QColor(192, 192, 192));
  p.drawRect(3, 1, 9, 14);
  p.setBrush(enabled ? QColor(255, 220, 0) : QColor(160, 160, 160));
  p.drawEllipse(QPointF(10, 8), 1.2, 1.2);
}

// Open: a folder.
void DrawOpen(QPainter& p, bool enabled) {
  p.setPen(QPen(enabled ? QColor(128, 96, 0) : QColor(128, 128, 128), 1));
  p.setBrush(enabled ? QColor(240, 200, 60) : QColor(192, 192, 192));
  p.drawRect(1, 4, 14, 10);
}

QIcon GlyphIcon(layout::Glyph glyph) {
  switch (glyph) {
    case layout::Glyph::kStart: return Glyph(DrawStart);
    case layout::Glyph::kExit: return Glyph(DrawExit);
    case layout::Glyph::kOpen: return Glyph(DrawOpen);
    case layout::Glyph::kNone: break;
  }
  return {};
}

// The program's icon: an optical disc with an arrow, 32 x 32 in a few solid colours.
QIcon ProgramIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(QPen(QColor(0, 0, 128), 1));
  p.setBrush(QColor(192, 192, 192));
  p.drawEllipse(1, 1, 30, 30);
  p.setBrush(QColor(0, 128, 128));
  p.drawEllipse(8, 8, 16, 16);
  p.setBrush(QColor(255, 255, 255));
  p.drawEllipse(13, 13, 6, 6);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 0, 0));
  p.drawPolygon(QPolygon({QPoint(20, 2), QPoint(30, 2), QPoint(30, 12)}));
  return QIcon(pixmap);
}

}  // namespace

StatusBar::StatusBar(QWidget* parent) : QWidget(parent), panel_(new QLabel(this)) {}

void StatusBar::mouseDoubleClickEvent(QMouseEvent*) { emit doubleClicked(); }

void StatusBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(QPalette::Mid));
  p.drawRect(0, 0, width() - 1, height() - 1);
}

void StatusBar::resizeEvent(QResizeEvent*) { panel_->setGeometry(2, 2, width() - 4, height() - 2); }

MainWindow::MainWindow(const FormServices& services, platform::MessageBoxes& boxes)
    : boxes_(boxes),
      widgets_(BuildWidgets()),
      window_control_(*this),
      sel_device_control_(Widget<QComboBox>(Control::kSelDevice)),
      edit1_control_(Widget<QLineEdit>(Control::kEdit1)),
      list_box1_control_(Widget<QListWidget>(Control::kListBox1)),
      status_control_(*Widget<StatusBar>(Control::kStatusBar1).Panel()),
      progress_control_(Widget<QProgressBar>(Control::kProgressBar1)),
      bit_btn1_control_(Widget<QPushButton>(Control::kBitBtn1)),
      bit_btn2_control_(Widget<QPushButton>(Control::kBitBtn2)),
      bit_btn3_control_(Widget<QPushButton>(Control::kBitBtn3)),
      controls_{window_control_,   sel_device_control_, edit1_control_,
                list_box1_control_, status_control_,    progress_control_,
                bit_btn1_control_,  bit_btn2_control_,  bit_btn3_control_} {
  const layout::WindowRow& form = layout::kWindow;
  setObjectName(ToQString(form.name));
  setWindowTitle(ToQString(form.caption));
  setWindowIcon(ProgramIcon());
  QFont font(ToQString(kFontFace));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(kFontPixels);
  setFont(font);
  setFixedSize(Scaled(form.client_width), Scaled(form.client_height));
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  move(form.left, form.top);

  const layout::TabSequence tab = layout::TabOrder();
  for (std::size_t i = 1; i < tab.count; ++i) {
    setTabOrder(&Widget<QWidget>(tab.controls[i - 1]), &Widget<QWidget>(tab.controls[i]));
  }

  form_ = std::make_unique<TForm1>(controls_, services);
  connect(&Widget<QComboBox>(Control::kSelDevice), QOverload<int>::of(&QComboBox::activated), this,
          [this](int) { Handle([this] { form_->SelDeviceChange(); }); });
  connect(&Widget<QPushButton>(Control::kBitBtn1), &QPushButton::clicked, this,
          [this] { Handle([this] { form_->BitBtn1Click(); }); });
  connect(&Widget<QPushButton>(Control::kBitBtn2), &QPushButton::clicked, this,
          [this] { Handle([this] { form_->BitBtn2Click(); }); });
  connect(&Widget<QPushButton>(Control::kBitBtn3), &QPushButton::clicked, this,
          [this] { Handle([this] { form_->BitBtn3Click(); }); });
  connect(&Widget<QPushButton>(Control::kSpeedButton1), &QPushButton::clicked, this,
          [this] { Handle([this] { form_->SpeedButton1Click(); }); });
  connect(&Widget<StatusBar>(Control::kStatusBar1), &StatusBar::doubleClicked, this,
          [this] { Handle([this] { form_->StatusBar1DblClick(); }); });

  // Creating the window runs its start-up checks before it is first shown.
  form_->FormCreate();
}

// One widget per layout row, in creation order, each under its parent at its place.
MainWindow::Widgets MainWindow::BuildWidgets() {
  Widgets widgets{};
  for (const layout::ControlRow& row : layout::kControls) {
    QWidget* parent = row.parent ? widgets[static_cast<std::size_t>(*row.parent)] : this;
    const QString caption = ToQString(row.caption);
    QWidget* widget = nullptr;
    switch (row.kind) {
      case Kind::kSpeedButton: {
        auto* button = new QPushButton(parent);
        button->setFlat(true);
        widget = button;
        break;
      }
      case Kind::kStatusBar:
        widget = new StatusBar(parent);
        break;
      case Kind::kProgressBar: {
        auto* bar = new QProgressBar(parent);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        widget = bar;
        break;
      }
      case Kind::kGroupBox:
        widget = new QGroupBox(caption, parent);
        break;
      case Kind::kDropDownList: {
        auto* combo = new QComboBox(parent);
        combo->setEditable(false);
        widget = combo;
        break;
      }
      case Kind::kReadOnlyEdit: {
        auto* edit = new QLineEdit(parent);
        edit->setReadOnly(true);
        widget = edit;
        break;
      }
      case Kind::kGlyphButton: {
        auto* button = new QPushButton(caption, parent);
        button->setIcon(GlyphIcon(row.glyph));
        widget = button;
        break;
      }
      case Kind::kListBox:
        widget = new QListWidget(parent);
        break;
    }
    widget->setObjectName(ToQString(row.name));
    widget->setGeometry(Place(row.place));
    if (!row.visible) widget->hide();
    widgets[static_cast<std::size_t>(row.id)] = widget;
  }
  return widgets;
}

template <typename T>
T& MainWindow::Widget(layout::Control id) const {
  T* widget = qobject_cast<T*>(widgets_[static_cast<std::size_t>(id)]);
  if (widget == nullptr) {
    throw std::logic_error(std::string("The layout's ") + layout::Row(id).name + " is another kind of control");
  }
  return *widget;
}

MainWindow::~MainWindow() = default;

template <typename Handler>
void MainWindow::Handle(Handler&& handler) {
  RunHandler(boxes_, std::forward<Handler>(handler));
}

bool MainWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) Handle([this] { form_->FormActivate(); });
  return QWidget::event(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (Widget<QPushButton>(Control::kBitBtn3).isEnabled()) {
    event->accept();
  } else {
    event->ignore();
  }
}

void MainWindow::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  Handle([this] { form_->FormPaint(); });
}

}  // namespace rendalo::app::qt
