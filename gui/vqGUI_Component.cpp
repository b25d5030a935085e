// TguiComponent and TguiContainerComponent.
#include <QWidget>

#include "vqGUI.h"

// The default 185 by 41 is set and its change flag cleared before the handler is attached, so
// construction fires no SizeChanged; later size changes go through SizeChanged.
TguiComponent::TguiComponent() : FSize(std::make_unique<TguiPropertySize>()) {
  FSize->Change(185, 41);
  FSize->SetisChanged(false);
  FSize->SetOnChange([this](TguiObject*) { SizeChanged(); });
}

// Runs after construction, so the virtual InitComponent reaches the subclass override, which a
// constructor call would not. A handler owner gives a top-level component; a component owner makes
// it a child that inherits that parent's handler. Any other owner sets neither, and the component
// is not registered.
void TguiComponent::Construct(TguiObject* AOwner) {
  if (auto* handler = dynamic_cast<TguiHandler*>(AOwner)) {
    FGUIHandler = handler;
    SetParent(nullptr);
  } else if (auto* parent = dynamic_cast<TguiComponent*>(AOwner)) {
    SetParent(parent);
    FGUIHandler = parent->GUIHandler();
  }
  InitComponent();
  if (FGUIHandler) FGUIHandler->AddComponent(this);
}

TguiComponent::~TguiComponent() {
  FGUIDestroying = true;
  if (FImages) FImages->ListenerRemove(this);
  try {
    // Exceptions from unregistering are swallowed, because a destructor must not throw.
    if (FGUIHandler) FGUIHandler->RemoveComponent(this);
  } catch (...) {
  }
  FFont.reset();
  // The guarded pointer is cleared before the delete, so the component no longer refers to the
  // widget while it is destroyed.
  if (QWidget* w = FGUIObj.data()) {
    FGUIObj.clear();
    delete w;
  }
  FGUIHandler = nullptr;
}

void TguiComponent::SetGUIObj(QWidget* w) {
  FGUIObj = w;
  if (!w) return;
  if (!FName.empty()) w->setObjectName(QString::fromStdString(FName));
  vq::AlignProps& props = vq::AlignProps::Of(w);
  // Resizes made by the alignment code come back through DoResize, which reads the new size into
  // the size object.
  props.OnResized = [this] { DoResize(); };
}

void TguiComponent::CreateFont() {
  if (!FFont) FFont = std::make_unique<TguiFont>(this);
}

// Scans every component of the handler on each call; children come back in the handler's order,
// and a component without a handler has none.
std::vector<TguiComponent*> TguiComponent::Children() const {
  std::vector<TguiComponent*> out;
  if (!FGUIHandler) return out;
  for (int i = 0; i < FGUIHandler->ComponentCount(); ++i) {
    TguiComponent* c = FGUIHandler->Components(i);
    if (c->Parent() == this) out.push_back(c);
  }
  return out;
}

void TguiComponent::SetName(const std::string& v) {
  FName = v;
  if (FGUIObj) FGUIObj->setObjectName(QString::fromStdString(v));
}

// The parent component's widget comes first, then the handler's container widget, then the
// handler's container component's widget.
QWidget* TguiComponent::PlatformParentOf() const {
  if (FParent && FParent->GUIObj()) return FParent->GUIObj();
  if (!FGUIHandler) return nullptr;
  if (QWidget* w = FGUIHandler->ContainerWidget()) return w;
  if (TguiContainerComponent* c = FGUIHandler->ContainerComponent()) return c->GUIObj();
  return nullptr;
}

// ---- setters

void TguiComponent::SetAction(QAction* v) {
  if (v == FAction) return;
  FAction = v;
  UpdateAction();
}

void TguiComponent::SetAlign(TguiAlign v) {
  if (v == FAlign) return;
  FAlign = v;
  // Puts the component behind its already aligned siblings, so siblings stack in creation order.
  QPoint p = Pos();
  // SetPos runs before UpdateAlign, so the alignment sees the new position that decides the
  // stacking.
  switch (v) {
    case gui_alTop:
      SetPos(QPoint(p.x(), 2000));
      break;
    case gui_alBottom:
      SetPos(QPoint(p.x(), 0));
      break;
    case gui_alLeft:
      SetPos(QPoint(2000, p.y()));
      break;
    case gui_alRight:
      SetPos(QPoint(0, p.y()));
      break;
    default:
      break;
  }
  UpdateAlign();
}

void TguiComponent::SetAlignSide(TguiSide v) {
  FAlignSide = v;
  AlignFromSide();
}

void TguiComponent::AlignFromSide() {
  if (!FGUIObj) return;
  // Indexed in TguiSide order: gui_sideTop (2) maps to gui_alTop.
  static constexpr TguiAlign kMap[] = {gui_alLeft, gui_alRight, gui_alTop, gui_alBottom};
  SetAlign(kMap[FAlignSide]);
}

void TguiComponent::SetAlignWithMargins(bool v) {
  if (v == FAlignWithMargins) return;
  FAlignWithMargins = v;
  UpdateAlign();
}

void TguiComponent::SetAnchors(TAnchors v) {
  if (v == FAnchors) return;
  FAnchors = v;
  UpdateAnchors();
}

void TguiComponent::SetAutoSize(bool v) {
  if (v == FAutoSize) return;
  FAutoSize = v;
  UpdateAutoSize();
}

TColor TguiComponent::Color() {
  ReadColor();
  return FColor;
}

void TguiComponent::SetColor(TColor v) {
  // There is no equal-value check: each call pushes the colour to the widget and then recursively
  // to every child that inherits its parent's colour.
  FColor = v;
  UpdateColor();
  for (TguiComponent* c : Children())
    if (c->ParentColor()) c->SetColor(v);
  guiSafeCall(FOnRefreshColors, this);
  AppearanceChanged();
}

void TguiComponent::SetEnabled(bool v) {
  // While busy the widget is disabled whatever is asked for, and the requested value is stored
  // afterwards: SetEnabled(true) while busy leaves the widget disabled with FEnabled true, and
  // ending the busy state re-applies true.
  FEnabled = FBusy ? false : v;
  UpdateEnabled();
  if (FBusy) FEnabled = v;  // remembered for when the busy state ends
}

void TguiComponent::SetBusyState(bool v) {
  if (v == FBusy) return;
  FBusy = v;
  SetEnabled(FEnabled);
  // The busy state spreads recursively to all descendants.
  for (TguiComponent* c : Children()) c->SetBusyState(v);
}

void TguiContainerComponent::SetBusy(bool v) {
  SetBusyState(v);
}

void TguiComponent::SetHint(const std::string& v) {
  if (v == FHint) return;
  FHint = v;
  UpdateHint();
}

void TguiComponent::SetImageName(const std::string& v) {
  FImageName = v;
  if (Images()) UpdateImage();
}

TguiImageList* TguiComponent::Images() {
  return DoGetImages();
}

void TguiComponent::SetImages(TguiImageList* v) {
  if (FImages) FImages->ListenerRemove(this);
  FImages = v;
  if (FImages) FImages->ListenerAdd(this);
  UpdateImages();
  SetImageName(FImageName);
}

void TguiComponent::SetOnRefreshColors(TNotifyEvent e) {
  FOnRefreshColors = std::move(e);
  guiSafeCall(FOnRefreshColors, this);
}

void TguiComponent::SetParent(TguiComponent* v) {
  if (v == FParent) return;
  FParent = v;
  if (!v) return;
  UpdateParent();
  UpdateParentColor();
  UpdateParentFont();
  // Re-applying the parent's own colour pushes it down to every child that inherits it, this new
  // one included.
  if (FParentColor) v->SetColor(v->Color());
}

void TguiComponent::SetParentColor(bool v) {
  if (v == FParentColor) return;
  FParentColor = v;
  UpdateParentColor();
  if (v && FParent) SetColor(FParent->Color());
}

void TguiComponent::SetParentFont(bool v) {
  if (v == FParentFont) return;
  FParentFont = v;
  UpdateParentFont();
  // The parent's font values are copied through AssignTo, in one bracket.
  if (v && FFont && FParent && FParent->Font()) FParent->Font()->AssignTo(FFont.get());
}

QPoint TguiComponent::Pos() {
  bool saved = FPosEvent;
  // With position events off, the SetPos inside ReadPos only stores the widget's position and does
  // not write it back.
  FPosEvent = false;
  ReadPos();
  FPosEvent = saved;
  return FPos;
}

void TguiComponent::SetPos(const QPoint& v) {
  // Also compared with the control's real position: alignment may have moved it since.
  if (v == FPos && (!FGUIObj || !FPosEvent || FGUIObj->pos() == v)) return;
  FPos = v;
  if (FPosEvent) UpdatePos();
}

TguiPropertySize* TguiComponent::Size() {
  // The flag is dropped while reading so that the Change inside ReadSize does not go on to push
  // the size back to the widget through SizeChanged.
  if (FSizeEvent) {
    FSizeEvent = false;
    ReadSize();
    FSizeEvent = true;
  }
  return FSize.get();
}

void TguiComponent::SizeChanged() {
  FSize->SetisChanged(false);
  if (!FSizeEvent) return;
  FSizeEvent = false;
  // With no widget there is nothing to resize, so the change is reported straight to OnResize.
  if (FGUIObj)
    UpdateSize();
  else
    guiSafeCall(FOnResize, this);
  FSizeEvent = true;
}

void TguiComponent::SetText(const std::string& v) {
  if (v == FText) return;
  // The text becomes the hint only while no hint is set; after the first SetText the hint no
  // longer follows the text.
  if (FHint.empty()) SetHint(v);
  FText = v;
  UpdateText();
}

void TguiComponent::SetUseApplicationColors(bool v) {
  if (v == FUseApplicationColors) return;
  FUseApplicationColors = v;
  RefreshColors();
}

void TguiComponent::SetVisible(bool v) {
  FVisible = v;
  UpdateVisible();
}

void TguiComponent::RefreshColors() {
  SetColor(GlobalApplicationColors.ContentColor());
  if (FFont) FFont->SetColor(GlobalApplicationColors.ContentFontColor());
  guiSafeCall(FOnRefreshColors, this);
  ApplicationColorsApplied();
}

void TguiComponent::ApplyFont() {
  if (!FFont) return;
  UpdateFont();
  // Only attributes flagged as changed in this font are passed down, and colour only to children
  // that also inherit font colour. Each child gets one bracket, so it notifies once, and its own
  // ApplyFont carries the change further down.
  for (TguiComponent* c : Children()) {
    TguiFont* cf = c->Font();
    if (!c->ParentFont() || !cf) continue;
    const TguiFont& f = *FFont;
    cf->UpdateBegin();
    if (f.CharSetChanged()) cf->SetCharSet(f.CharSet());
    if (f.ColorChanged() && c->ParentFontColor()) cf->SetColor(f.Color());
    if (f.PitchChanged()) cf->SetPitch(f.Pitch());
    if (f.QualityChanged()) cf->SetQuality(f.Quality());
    if (f.StyleChanged()) cf->SetStyle(f.Style());
    if (f.NameChanged()) cf->SetName(f.Name());
    if (f.SizeChanged()) cf->SetSize(f.Size());
    cf->UpdateEnd();
    cf->SetisChanged(false);
  }
  FFont->SetisChanged(false);
  guiSafeCall(FOnRefreshColors, this);
  AppearanceChanged();
}

bool TguiComponent::CanResize(int newWidth, int newHeight) {
  bool allow = true;
  // The handler receives allow and can veto the resize by setting it to false.
  guiSafeCall(FOnCanResize, this, newWidth, newHeight, allow);
  return allow;
}

// ---- events

void TguiComponent::DoChange() {
  guiSafeCall(FOnChange, this);
}
void TguiComponent::DoClick() {
  guiSafeCall(FOnClick, this);
}

void TguiComponent::DoResize() {
  // Same guard as in Size, so reading the new size does not push it back to the widget.
  if (FSizeEvent) {
    FSizeEvent = false;
    ReadSize();
    FSizeEvent = true;
  }
  guiSafeCall(FOnResize, this);
}

// ---- pushing to the widget (every control's widget is a QWidget)

void TguiComponent::UpdateAlign() {
  if (!FGUIObj) return;
  vq::AlignProps& p = vq::AlignProps::Of(FGUIObj);
  p.SetAlignWithMargins(FAlignWithMargins);
  p.SetAlign(FAlign);
}

void TguiComponent::UpdateAnchors() {
  if (FGUIObj) vq::AlignProps::Of(FGUIObj).SetAnchors(FAnchors);
}

void TguiComponent::UpdateAutoSize() {
  if (FGUIObj) vq::AlignProps::Of(FGUIObj).SetAutoSize(FAutoSize);
}

void TguiComponent::UpdateEnabled() {
  if (FGUIObj) FGUIObj->setEnabled(FEnabled);
}

void TguiComponent::UpdateFont() {
  if (FFont) vq::PushFont(FGUIObj, *FFont);
}

TguiMargins& TguiComponent::GetMargins() {
  // Once a widget exists its alignment properties hold the margins; before that, the spare margins
  // stand in.
  if (FGUIObj) return vq::AlignProps::Of(FGUIObj).Margins();
  return FSpareMargins;
}

void TguiComponent::UpdateParent() {
  if (FGUIObj) vq::SetParentWidget(FGUIObj, PlatformParentOf());
}

void TguiComponent::ReadPos() {
  if (FGUIObj) SetPos(FGUIObj->pos());
}

void TguiComponent::UpdatePos() {
  // Moves the widget while keeping its current size.
  if (FGUIObj) vq::SetBounds(FGUIObj, QRect(FPos, FGUIObj->size()));
}

void TguiComponent::ReadSize() {
  if (FGUIObj) FSize->Change(FGUIObj->width(), FGUIObj->height());
}

void TguiComponent::UpdateSize() {
  if (!FGUIObj) return;
  // On a veto the size object is reset to the widget's real size; FSizeEvent is still off during
  // this call, so the reset does not re-enter UpdateSize.
  if (!CanResize(FSize->Width(), FSize->Height())) {
    FSize->Change(FGUIObj->width(), FGUIObj->height());
    return;
  }
  vq::SetBounds(FGUIObj, QRect(FGUIObj->pos(), QSize(FSize->Width(), FSize->Height())));
}

void TguiComponent::UpdateVisible() {
  if (FGUIObj) vq::SetVisible(FGUIObj, FVisible);
}
