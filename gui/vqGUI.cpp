/*
 * Holds the shared helpers of the component layer: pixel sizes for image sizes, luminance shifts
 * in an integer HLS model, the nesting counter of the application colours, the handler's registry
 * of live components, and the conversion of toolkit fonts to Qt fonts. The handler drives each
 * component's life cycle. AddComponent creates the widget and pushes every property in a fixed
 * order. RemoveComponent and the destructor free children before their parents.
 */
#include "vqGUI.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QWidget>
#include <algorithm>
#include <cmath>

TguiApplicationColors GlobalApplicationColors;

int guiImageSizePixels(TguiImageSize size) {
  static constexpr int kPixels[] = {16, 24, 32, 48, 64, 96};
  // An out-of-range size value is clamped to the nearest end, so it maps to 16 or 96 pixels.
  return kPixels[std::clamp(int(size), 0, 5)];
}

// ---- HLS model with luminance, hue and saturation 0 to 240 (the classic Windows conversion)

namespace {

constexpr int kHlsMax = 240;
constexpr int kRgbMax = 255;

struct Hls {
  int h, l, s;
};

Hls RgbToHls(int r, int g, int b) {
  int cMax = std::max({r, g, b}), cMin = std::min({r, g, b});
  // Hue defaults to 160, which is kept for greys. Luminance is rounded, so white (255,255,255)
  // gives (510*240+255)/510 = 240.
  Hls out{kHlsMax * 2 / 3, ((cMax + cMin) * kHlsMax + kRgbMax) / (2 * kRgbMax), 0};
  if (cMax == cMin) return out;
  int sum = cMax + cMin, diff = cMax - cMin;
  // The saturation divisor depends on whether the colour lies in the darker or the lighter half.
  if (out.l <= kHlsMax / 2)
    out.s = (diff * kHlsMax + sum / 2) / sum;
  else
    out.s = (diff * kHlsMax + (2 * kRgbMax - sum) / 2) / (2 * kRgbMax - sum);
  // Each channel's distance from the maximum is scaled to one sixth of the hue circle (40) and
  // rounded. For pure red (255,0,0): l = 120, s = 240, rd = 0, gd = bd = 40, so h = 0.
  int rd = ((cMax - r) * (kHlsMax / 6) + diff / 2) / diff;
  int gd = ((cMax - g) * (kHlsMax / 6) + diff / 2) / diff;
  int bd = ((cMax - b) * (kHlsMax / 6) + diff / 2) / diff;
  if (r == cMax)
    out.h = bd - gd;
  else if (g == cMax)
    out.h = kHlsMax / 3 + rd - bd;
  else
    out.h = 2 * kHlsMax / 3 + gd - rd;
  // These two lines wrap the hue back into 0..240.
  if (out.h < 0) out.h += kHlsMax;
  if (out.h > kHlsMax) out.h -= kHlsMax;
  return out;
}

int HueToRgb(int n1, int n2, int hue) {
  // Callers pass the hue shifted by plus or minus 80, so it is wrapped once here.
  if (hue < 0) hue += kHlsMax;
  if (hue > kHlsMax) hue -= kHlsMax;
  // The channel rises from n1 to n2 over the first sixth of the circle, stays at n2 up to half,
  // falls back over the next sixth, then stays at n1.
  if (hue < kHlsMax / 6) return n1 + ((n2 - n1) * hue + kHlsMax / 12) / (kHlsMax / 6);
  if (hue < kHlsMax / 2) return n2;
  if (hue < kHlsMax * 2 / 3) return n1 + ((n2 - n1) * (kHlsMax * 2 / 3 - hue) + kHlsMax / 12) / (kHlsMax / 6);
  return n1;
}

TColor HlsToColor(Hls c) {
  int l = std::clamp(c.l, 0, kHlsMax), s = std::clamp(c.s, 0, kHlsMax);
  if (s == 0) {
    // For a grey, l = 120 gives (120*255+120)/240 = 128 on all three channels.
    int v = (l * kRgbMax + kHlsMax / 2) / kHlsMax;
    return RGBColor(v, v, v);
  }
  // m2 is the upper and m1 the lower channel bound. Both are then shaped by the hue ramps in
  // HueToRgb.
  int m2 = l <= kHlsMax / 2 ? (l * (kHlsMax + s) + kHlsMax / 2) / kHlsMax
                            : l + s - (l * s + kHlsMax / 2) / kHlsMax;
  int m1 = 2 * l - m2;
  auto chan = [&](int hue) {
    return std::clamp((HueToRgb(m1, m2, hue) * kRgbMax + kHlsMax / 2) / kHlsMax, 0, 255);
  };
  // Red reads the hue a third of the circle ahead and blue a third behind, which reverses the
  // offsets used in RgbToHls.
  return RGBColor(chan(c.h + kHlsMax / 3), chan(c.h), chan(c.h - kHlsMax / 3));
}

}  // namespace

TColor AdjustLuminance(TColor color, int delta) {
  delta = std::clamp(delta, -254, 254);
  // The colour is resolved to RGB first. Red is read from the low byte and blue from the third
  // byte.
  TColor rgb = ColorToRGB(color);
  Hls hls = RgbToHls(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
  int l = hls.l + delta;
  if (l < 0) return clBlack;
  if (l >= 254) return clWhite;
  hls.l = l;  // 240..253 is clamped to white luminance by the conversion
  return HlsToColor(hls);
}

// ---- TguiApplicationColors

void TguiApplicationColors::UpdateEnd() {
  // A call with no matching UpdateBegin is ignored, so the counter never goes below zero.
  if (FCountUpdate <= 0) return;
  --FCountUpdate;
  if (FCountUpdate == 0 && FIsChanged) FIsChanged = FCountUpdate != 0;
}

// ---- TguiHandler

TguiHandler::TguiHandler(QWidget* AContainer) : QObject(AContainer), FContainerWidget(AContainer) {
  // Attaching alignment properties now lets the container track its resizes and lay out its
  // children from the start.
  if (AContainer) vq::AlignProps::Of(AContainer);
}

TguiHandler::TguiHandler(TguiContainerComponent* AContainer) : FContainerComponent(AContainer) {}

TguiHandler::~TguiHandler() {
  FGUIDestroying = true;
  // Each pass frees the front component. A component that removes itself shortens the vector, so
  // the loop ends once all are freed.
  while (!FComponents.empty()) {
    TguiComponent* c = FComponents.front();
    delete c;
    // A component that failed to take itself out is dropped from the registry here.
    if (!FComponents.empty() && FComponents.front() == c) FComponents.erase(FComponents.begin());
  }
}

TguiComponent* TguiHandler::Components(int index) const {
  // An index outside 0..count-1 yields null rather than failing.
  if (index < 0 || index >= int(FComponents.size())) return nullptr;
  return FComponents[size_t(index)];
}

bool TguiHandler::IsRegistered(const TguiComponent* c) const {
  return std::find(FComponents.begin(), FComponents.end(), c) != FComponents.end();
}

// Frees the registered children of parent. Each child takes itself out of the registry, so the
// walk restarts at the same index; a child that stays registered is stepped over.
void TguiHandler::FreeChildrenOf(const TguiComponent* parent) {
  size_t i = 0;
  while (i < FComponents.size()) {
    TguiComponent* c = FComponents[i];
    if (c->Parent() != parent) {
      ++i;
      continue;
    }
    delete c;
    if (i < FComponents.size() && FComponents[i] == c) ++i;
  }
}

void TguiHandler::AddComponent(TguiComponent* c) {
  // Adding a component twice is ignored, so its widget is never created twice.
  if (IsRegistered(c)) return;
  c->FGUIHandler = this;
  FComponents.push_back(c);
  // The widget has to exist before anything below is pushed to it, and it is placed under its
  // parent before alignment and anchors are applied.
  c->CreateGUIObj();
  c->UpdateParent();
  c->UpdateAction();
  c->UpdateAlign();
  c->UpdateAnchors();
  c->UpdateAutoSize();
  // This pushes the component's own colour first. Inherited colour and font are applied after it,
  // so they win when ParentColor or ParentFont is set.
  c->SetColor(c->Color());
  c->ReadColor();
  c->UpdateParentColor();
  c->UpdateParentFont();
  if (c->ParentColor() && c->Parent()) c->SetColor(c->Parent()->Color());
  if (c->ParentFont() && c->Font() && c->Parent() && c->Parent()->Font())
    c->Parent()->Font()->AssignTo(c->Font());
  if (c->Font()) c->ApplyFont();
  c->SetImages(c->FImages);
  c->ReadPos();
  c->ReadSize();
  // Text and visibility come last, once size and position are known. A container then lays out its
  // children, and only after that does the create event see the component live.
  c->UpdateText();
  c->UpdateVisible();
  if (c->IsContainer()) c->DoResize();
  guiSafeCall(FOnComponentCreate, this, c);
}

void TguiHandler::RemoveComponent(TguiComponent* c) {
  if (!IsRegistered(c)) return;
  // Children are freed first, so the destroy event and the registry removal always happen
  // bottom-up.
  FreeChildrenOf(c);
  guiSafeCall(FOnComponentDestroy, this, c);
  auto it = std::find(FComponents.begin(), FComponents.end(), c);
  if (it != FComponents.end()) FComponents.erase(it);
  c->FGUIHandler = nullptr;
}

void TguiHandler::DestroyGUI(TguiComponent* OwnerObj) {
  FGUIDestroying = true;
  // The flag is set for the duration of the removal so components can tell a mass teardown from a
  // single free.
  FreeChildrenOf(OwnerObj);
  FGUIDestroying = false;
}

void TguiHandler::RefreshColors() {
  for (size_t i = 0; i < FComponents.size(); ++i) {
    TguiComponent* c = FComponents[i];
    // Only containers are recoloured here, and each takes the content colours when it inherits
    // them.
    if (!c->IsContainer()) continue;
    if (c->ParentColor()) c->SetColor(GlobalApplicationColors.ContentColor());
    if (c->ParentFontColor() && c->Font()) c->Font()->SetColor(GlobalApplicationColors.ContentFontColor());
  }
}

// ---- fonts

namespace vq {

QFont ToQFont(const TguiFont& font) {
  QString name = QString::fromStdString(font.Name());
  QFont f;
  // An empty or unknown family name falls back to the system's general font with a sans-serif
  // hint.
  if (!name.isEmpty() && QFontDatabase::hasFamily(name)) {
    f.setFamily(name);
  } else {
    f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setStyleHint(QFont::SansSerif);
  }
  // Sizes are points at 96 dots per inch, as the screens were laid out for.
  f.setPixelSize(std::max(1, int(std::lround(std::abs(font.Size()) * 96.0 / 72.0))));
  TFontStyles st = font.Style();
  f.setBold(st.Has(fsBold));
  f.setItalic(st.Has(fsItalic));
  f.setUnderline(st.Has(fsUnderline));
  f.setStrikeOut(st.Has(fsStrikeOut));
  if (font.Pitch() == fpFixed) {
    f.setFixedPitch(true);
    f.setStyleHint(QFont::Monospace);
  }
  // Any other quality leaves Qt's default antialiasing strategy.
  if (font.Quality() == fqNonAntialiased || font.Quality() == fqDraft)
    f.setStyleStrategy(QFont::NoAntialias);
  else if (font.Quality() == fqAntialiased)
    f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

void PushFont(QWidget* w, const TguiFont& font, bool withColor) {
  if (!w) return;
  w->setFont(ToQFont(font));
  if (withColor) {
    QPalette pal = w->palette();
    QColor c = ToQColor(font.Color());
    // The colour goes into the text roles of labels, edits and buttons, so one call covers every
    // kind of control.
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::Text, c);
    pal.setColor(QPalette::ButtonText, c);
    w->setPalette(pal);
  }
}

}  // namespace vq
