/*
 * Draws a row of round points that sweeps across a thin widget, and wraps that widget in a
 * container component. The frame timer only calls update(). Each paint asks PointPositions for
 * positions computed from the elapsed clock, so the motion follows time rather than how many
 * frames ran. SetActive restarts the clock. The timer runs only while the bar is active and
 * visible, and show and hide events check that again. The component's accessors forward to the
 * widget and return defaults when no widget exists.
 */
#include "vqGUI.ActivityBar.h"

#include <QPainter>
#include <cmath>

namespace {
constexpr int kCycleMs = 2600;  // one pass of the points across the bar
// Time between repaints, which is roughly 30 frames a second.
constexpr int kFrameMs = 33;
}  // namespace

TguiActivityBarWidget::TguiActivityBarWidget(QWidget* parent) : QWidget(parent) {
  resize(150, 8);
  FTimer.setInterval(kFrameMs);
  connect(&FTimer, &QTimer::timeout, this, [this] { update(); });
  FClock.start();
}

void TguiActivityBarWidget::SetActive(bool v) {
  if (v == FActive) return;
  FActive = v;
  // Restarting means each activation begins at ms 0, where eased is 0 and the lead point sits at
  // -size, just off the left edge.
  FClock.restart();
  UpdateTimer();
  update();
}

void TguiActivityBarWidget::SetPointColor(TColor v) {
  FPointColor = v;
  update();
}

void TguiActivityBarWidget::SetColor(TColor v) {
  FColor = v;
  update();
}

void TguiActivityBarWidget::SetTransparent(bool v) {
  FTransparent = v;
  update();
}

void TguiActivityBarWidget::SetPointCount(int v) {
  FPointCount = std::max(1, v);
  update();
}

void TguiActivityBarWidget::SetPointMargin(int v) {
  FPointMargin = std::max(0, v);
  update();
}

void TguiActivityBarWidget::SetPointSpacing(int v) {
  FPointSpacing = std::max(0, v);
  update();
}

void TguiActivityBarWidget::UpdateTimer() {
  // Animates only while it can be seen, so a hidden bar costs nothing.
  if (FActive && isVisible())
    FTimer.start();
  else
    FTimer.stop();
}

void TguiActivityBarWidget::showEvent(QShowEvent*) {
  UpdateTimer();
}
void TguiActivityBarWidget::hideEvent(QHideEvent*) {
  UpdateTimer();
}

std::vector<double> TguiActivityBarWidget::PointPositions(qint64 ms) const {
  // The point diameter is the height minus the margin at top and bottom, and at least 1; for
  // example, height 8 with margin 1 gives 6.
  int size = std::max(1, height() - 2 * FPointMargin);
  double step = size + FPointSpacing;
  double group = FPointCount * step;
  // The slope of eased is 1 + 0.8·cos(2πp), which is 1.8 at both ends of a cycle and 0.2 in the
  // middle, while eased still runs from 0 to 1.
  double p = double(ms % kCycleMs) / kCycleMs;
  // Fast at the ends, slow through the middle.
  double eased = p + 0.8 * std::sin(2 * M_PI * p) / (2 * M_PI);
  // The lead point runs from -size to width + group. Example: width 150, size 6, spacing 7, count
  // 7 give step 13 and group 91, so lead goes from -6 to 241, and the last point ends at 241 - 78
  // = 163, past the right edge.
  double lead = -size + eased * (width() + group + size);
  std::vector<double> out;
  // Index 0 is the lead (rightmost) point; each further point trails one step to its left.
  for (int i = 0; i < FPointCount; ++i) out.push_back(lead - i * step);
  return out;
}

void TguiActivityBarWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The background is painted even when inactive; only the points depend on FActive.
  if (!FTransparent) p.fillRect(rect(), ToQColor(FColor));
  if (!FActive) return;
  p.setRenderHint(QPainter::Antialiasing);
  int size = std::max(1, height() - 2 * FPointMargin);
  p.setPen(Qt::NoPen);
  p.setBrush(ToQColor(FPointColor));
  // Only points that overlap the widget horizontally are drawn.
  for (double x : PointPositions(FClock.elapsed()))
    if (x > -size && x < width()) p.drawEllipse(QRectF(x, FPointMargin, size, size));
}

// ---- component

TguiActivityBar::TguiActivityBar() {
  CreateFont();
}

void TguiActivityBar::CreateGUIObj() {
  auto* bar = new TguiActivityBarWidget();
  SetGUIObj(bar);
  bar->SetPointColor(GlobalApplicationColors.ContentFontColor());
  bar->SetTransparent(true);
  bar->SetPointCount(7);
  bar->SetPointMargin(1);
  bar->SetPointSpacing(7);
  // Height 8 with margin 1 gives 6-pixel points.
  bar->resize(bar->width(), 8);
  // Active from creation, but the timer starts only once the widget is visible.
  bar->SetActive(true);
}

bool TguiActivityBar::Active() const {
  // Without a widget the bar reports inactive.
  return Bar() && Bar()->Active();
}
void TguiActivityBar::SetActive(bool v) {
  if (Bar()) Bar()->SetActive(v);
}
TColor TguiActivityBar::BarColor() const {
  return Bar() ? Bar()->PointColor() : clBlack;
}
void TguiActivityBar::SetBarColor(TColor v) {
  if (Bar()) Bar()->SetPointColor(v);
}
bool TguiActivityBar::Transparent() const {
  return Bar() && Bar()->Transparent();
}
void TguiActivityBar::SetTransparent(bool v) {
  if (Bar()) Bar()->SetTransparent(v);
}

void TguiActivityBar::ReadColor() {
  // When the parent colour is taken, the widget's current background is read into FColor;
  // UpdateColor pushes FColor back.
  if (FParentColor && Bar()) FColor = Bar()->Color();
}

void TguiActivityBar::UpdateColor() {
  if (Bar()) Bar()->SetColor(FColor);
}
