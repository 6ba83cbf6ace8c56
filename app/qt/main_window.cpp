#include "app/qt/main_window.h"

#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "app/application.h"

namespace rendalo::app::qt {
namespace {

constexpr int kClientWidth = 298;
constexpr int kClientHeight = 315;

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

StatusBar::StatusBar(QWidget* parent) : QWidget(parent) {
  panel_ = new QLabel(this);
  panel_->setGeometry(2, 2, kClientWidth - 4, 17);
  progress_ = new QProgressBar(this);
  progress_->setGeometry(169, 2, 128, 17);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
}

void StatusBar::mouseDoubleClickEvent(QMouseEvent*) { emit doubleClicked(); }

void StatusBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(QPalette::Mid));
  p.drawRect(0, 0, width() - 1, height() - 1);
}

MainWindow::MainWindow(const FormServices& services, platform::MessageBoxes& boxes)
    : boxes_(boxes),
      group_box1_(new QGroupBox(QStringLiteral("Select Source : "), this)),
      group_box2_(new QGroupBox(QStringLiteral("Select File : "), this)),
      sel_device_(new QComboBox(group_box1_)),
      edit1_(new QLineEdit(group_box2_)),
      bit_btn1_(new QPushButton(QStringLiteral("&Open"), group_box2_)),
      bit_btn2_(new QPushButton(QStringLiteral("&Start"), this)),
      bit_btn3_(new QPushButton(QStringLiteral("&Exit"), this)),
      speed_button1_(new QPushButton(this)),
      list_box1_(new QListWidget(this)),
      status_bar1_(new StatusBar(this)),
      window_control_(*this),
      sel_device_control_(*sel_device_),
      edit1_control_(*edit1_),
      list_box1_control_(*list_box1_),
      status_control_(*status_bar1_->Panel()),
      progress_control_(*status_bar1_->Progress()),
      bit_btn1_control_(*bit_btn1_),
      bit_btn2_control_(*bit_btn2_),
      bit_btn3_control_(*bit_btn3_),
      controls_{window_control_,   sel_device_control_, edit1_control_,
                list_box1_control_, status_control_,    progress_control_,
                bit_btn1_control_,  bit_btn2_control_,  bit_btn3_control_} {
  setObjectName(QStringLiteral("Form1"));
  group_box1_->setObjectName(QStringLiteral("GroupBox1"));
  group_box2_->setObjectName(QStringLiteral("GroupBox2"));
  sel_device_->setObjectName(QStringLiteral("SelDevice"));
  edit1_->setObjectName(QStringLiteral("Edit1"));
  bit_btn1_->setObjectName(QStringLiteral("BitBtn1"));
  bit_btn2_->setObjectName(QStringLiteral("BitBtn2"));
  bit_btn3_->setObjectName(QStringLiteral("BitBtn3"));
  speed_button1_->setObjectName(QStringLiteral("SpeedButton1"));
  list_box1_->setObjectName(QStringLiteral("ListBox1"));
  status_bar1_->setObjectName(QStringLiteral("StatusBar1"));
  status_bar1_->Progress()->setObjectName(QStringLiteral("ProgressBar1"));
  setWindowTitle(QStringLiteral("Form1"));
  setWindowIcon(ProgramIcon());
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  setFont(font);
  setFixedSize(kClientWidth, kClientHeight);
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  move(410, 229);

  speed_button1_->setGeometry(137, 128, 23, 22);
  speed_button1_->setFlat(true);
  speed_button1_->hide();
  status_bar1_->setGeometry(0, 296, kClientWidth, 19);
  group_box1_->setGeometry(4, -1, 293, 65);
  sel_device_->setGeometry(30, 25, 227, 21);
  sel_device_->setEditable(false);
  group_box2_->setGeometry(4, 71, 293, 50);
  edit1_->setGeometry(31, 16, 226, 21);
  edit1_->setReadOnly(true);
  bit_btn1_->setGeometry(190, 16, 75, 25);
  bit_btn1_->setIcon(Glyph(DrawOpen));
  bit_btn1_->hide();
  list_box1_->setGeometry(0, 160, kClientWidth, 136);
  bit_btn2_->setGeometry(49, 128, 75, 25);
  bit_btn2_->setIcon(Glyph(DrawStart));
  bit_btn3_->setGeometry(185, 128, 75, 25);
  bit_btn3_->setIcon(Glyph(DrawExit));

  setTabOrder(group_box1_, group_box2_);
  setTabOrder(group_box2_, list_box1_);
  setTabOrder(list_box1_, bit_btn2_);
  setTabOrder(bit_btn2_, bit_btn3_);

  form_ = std::make_unique<TForm1>(controls_, services);
  connect(sel_device_, QOverload<int>::of(&QComboBox::activated), this,
          [this](int) { Handle([this] { form_->SelDeviceChange(); }); });
  connect(bit_btn1_, &QPushButton::clicked, this, [this] { Handle([this] { form_->BitBtn1Click(); }); });
  connect(bit_btn2_, &QPushButton::clicked, this, [this] { Handle([this] { form_->BitBtn2Click(); }); });
  connect(bit_btn3_, &QPushButton::clicked, this, [this] { Handle([this] { form_->BitBtn3Click(); }); });
  connect(speed_button1_, &QPushButton::clicked, this,
          [this] { Handle([this] { form_->SpeedButton1Click(); }); });
  connect(status_bar1_, &StatusBar::doubleClicked, this,
          [this] { Handle([this] { form_->StatusBar1DblClick(); }); });

  // Creating the window runs its start-up checks before it is first shown.
  form_->FormCreate();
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

void MainWindow::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  Handle([this] { form_->FormPaint(); });
}

}  // namespace rendalo::app::qt
