/*
 * Paints a push button from state-dependent colours and wraps it in a component. FrameColor,
 * FillColor and FillColor2 choose colours by checking disabled, pressed, hover and focus in that
 * priority. paintEvent uses them for a rounded frame and a diagonal gradient, then centres an
 * optional image and the caption. Hover is tracked in FHot by enter and leave events. An attached
 * QAction supplies text and enabled and visible state, and is triggered on click; a default button
 * owns Return and Enter shortcuts that click it.
 */
#include "vqGUI.Button.h"

#include <QAction>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

TguiButtonWidget::TguiButtonWidget(QWidget* parent) : QPushButton(parent) {
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  resize(100, 30);
}

QSize TguiButtonWidget::sizeHint() const {
  QFontMetrics fm(font());
  // Adds 24 pixels of padding, plus the image width and a 4-pixel gap. Example: text 40 wide and
  // 16 high gives 64, raised to 75, by 28.
  int w = fm.horizontalAdvance(text()) + 24;
  if (FImages && FImageIndex >= 0) w += FImages->Width() + 4;
  return QSize(std::max(75, w), std::max(25, fm.height() + 12));
}

void TguiButtonWidget::SetDefaultButton(bool v) {
  FDefault = v;
  // Shortcuts are created only while FEnter is null, so repeated calls with true add no
  // duplicates.
  if (v && !FEnter) {
    auto press = [this] {
      // A press is ignored while the button is hidden or disabled.
      if (isVisible() && isEnabled()) click();
    };
    FReturn = new QShortcut(QKeySequence(Qt::Key_Return), this, press, Qt::WindowShortcut);
    FEnter = new QShortcut(QKeySequence(Qt::Key_Enter), this, press, Qt::WindowShortcut);
  } else if (!v) {
    // QPointer nulls itself when its object is deleted, so a later call with true creates fresh
    // shortcuts.
    delete FReturn.data();
    delete FEnter.data();
  }
  update();
}

void TguiButtonWidget::SetAction(QAction* action) {
  if (FAction == action) return;
  if (FAction) {
    // Both directions are cut so a replaced action no longer updates this button and is no longer
    // triggered by it.
    disconnect(FAction, nullptr, this, nullptr);
    disconnect(this, &QPushButton::clicked, FAction, nullptr);
  }
  FAction = action;
  if (action) {
    connect(action, &QAction::changed, this, &TguiButtonWidget::ActionChanged);
    connect(this, &QPushButton::clicked, action, [action] { action->trigger(); });
    // Syncs caption and state at once rather than waiting for the action's next change.
    ActionChanged();
  }
}

void TguiButtonWidget::ActionChanged() {
  if (!FAction) return;
  setText(FAction->text());
  setEnabled(FAction->isEnabled());
  vq::SetVisible(this, FAction->isVisible());
}

TColor TguiButtonWidget::FrameColor() const {
  // Disabled wins over pressed, pressed over hover or focus.
  if (!isEnabled()) return clBtnShadow;
  if (isDown()) return clBtnText;
  if (FHot || hasFocus()) return RGBColor(0, 0, 139);
  return clBtnShadow;
}

TColor TguiButtonWidget::FillColor() const {
  if (!isEnabled()) return clBtnFace;
  if (isDown()) return RGBColor(218, 218, 218);
  if (FHot) return clWhite;
  if (hasFocus()) return clBtnFace;
  return clWhite;
}

TColor TguiButtonWidget::FillColor2() const {
  // A single colour (equal gradient ends) is used when disabled, or when focused but neither
  // hovered nor pressed.
  if (!isEnabled() || (hasFocus() && !FHot && !isDown())) return FillColor();  // one colour
  if (isDown()) return RGBColor(240, 240, 240);
  if (FHot) return RGBColor(229, 241, 251);
  return RGBColor(232, 232, 232);
}

void TguiButtonWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A half-pixel inset puts the 1-pixel antialiased pen on pixel centres.
  QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(r, kRadius, kRadius);
  // The gradient vector is (h, h), so the colour change finishes one button height along the
  // diagonal.
  QLinearGradient fill(r.topLeft(), r.topLeft() + QPointF(r.height(), r.height()));  // 45 degrees
  fill.setColorAt(0, ToQColor(FillColor()));
  fill.setColorAt(1, ToQColor(FillColor2()));
  p.fillPath(shape, fill);
  // An enabled default button gets a thicker frame.
  p.setPen(QPen(ToQColor(FrameColor()), FDefault && isEnabled() ? 1.6 : 1.0));
  p.drawPath(shape);

  QRect content = rect().adjusted(6, 2, -6, -2);
  const QImage* img = FImages ? FImages->GetImage(FImageIndex) : nullptr;
  QFontMetrics fm(font());
  int textW = fm.horizontalAdvance(text());
  // The 4-pixel gap is added only when there is a caption.
  int imgW = img ? img->width() + (text().isEmpty() ? 0 : 4) : 0;
  // Centres the image-plus-text block inside the content rectangle, which is inset 6 pixels left
  // and right and 2 pixels top and bottom.
  int x = content.left() + (content.width() - textW - imgW) / 2;
  if (img) {
    // A disabled image is reduced to its alpha channel and then drawn at 40% opacity.
    QImage shown = isEnabled()
                       ? *img
                       : img->convertToFormat(QImage::Format_Alpha8).convertToFormat(QImage::Format_ARGB32);
    p.setOpacity(isEnabled() ? 1.0 : 0.4);
    p.drawImage(QPoint(x, content.top() + (content.height() - img->height()) / 2), shown);
    p.setOpacity(1.0);
    x += imgW;
  }
  p.setPen(isEnabled() ? palette().color(QPalette::ButtonText) : ToQColor(clGrayText));
  p.drawText(QRect(x, content.top(), textW + 1, content.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

void TguiButtonWidget::enterEvent(QEnterEvent* e) {
  // FHot changes the frame and fill colours, so a repaint is needed.
  FHot = true;
  QPushButton::enterEvent(e);
  update();
}

void TguiButtonWidget::leaveEvent(QEvent* e) {
  FHot = false;
  QPushButton::leaveEvent(e);
  update();
}

// ---- component

TguiButton::TguiButton() {
  CreateFont();
}

void TguiButton::CreateGUIObj() {
  auto* b = new TguiButtonWidget();
  SetGUIObj(b);
  QObject::connect(b, &QPushButton::clicked, b, [this] { DoClick(); });
}

void TguiButton::UpdateAction() {
  TguiButtonWidget* b = Button();
  if (!b) return;
  b->SetAction(FAction);
  if (FAction) {
    // The action's caption replaces the component's text.
    FText = FAction->text().toStdString();
    if (FImages) b->SetImageIndex(FImages->Get(FImageName));
  }
}

void TguiButton::UpdateImage() {
  if (Button() && Images()) Button()->SetImageIndex(Images()->Get(FImageName));
}

void TguiButton::UpdateImages() {
  if (Button()) Button()->SetImages(Images());
}

void TguiButton::UpdateText() {
  if (Button()) Button()->setText(QString::fromStdString(FText));
}

void TguiButton::SetDefault(bool v) {
  FDefault = v;
  if (Button()) Button()->SetDefaultButton(v);
}

void TguiButton::SetFocus() {
  // Any exception from focusing is swallowed.
  try {
    if (Button() && Button()->isEnabled()) Button()->setFocus(Qt::OtherFocusReason);
  } catch (...) {
  }
}
