/*
 * Converts between the toolkit's colour values and Qt colours, and implements the change-tracked
 * base, the font and the size objects. A TColor is either a plain 0x00BBGGRR value or, when
 * negative, a system-colour index in its low byte that a fixed table resolves. TguiPersistent
 * counts nested UpdateBegin/UpdateEnd brackets and fires Changed and then OnChange only when a
 * change is flagged outside any bracket. TguiFont's setters record which attributes differed, and
 * its Changed hands them to the owner's ApplyFont before clearing them. TguiPropertySize notifies
 * only when a value really changes.
 */
#include "vqGUITypes.h"

#include <QColor>

#include "vqGUI.h"

namespace {

// Classic Windows system colours: fixed values so that our own drawing looks the same under
// every Qt style and platform theme.
TColor SystemColorRGB(int index) {
  // Indices without a slot here, including any out of range, fall to the default and resolve to
  // black.
  switch (index) {
    case 5:
      return RGBColor(255, 255, 255);  // window
    case 8:
      return RGBColor(0, 0, 0);  // window text
    case 13:
      return RGBColor(0, 120, 215);  // highlight
    case 15:
      return RGBColor(240, 240, 240);  // button face
    case 16:
      return RGBColor(160, 160, 160);  // button shadow
    case 17:
      return RGBColor(109, 109, 109);  // grey text
    case 18:
      return RGBColor(0, 0, 0);  // button text
    case 20:
      return RGBColor(255, 255, 255);  // button highlight
    case 21:
      return RGBColor(105, 105, 105);  // 3-D dark shadow
    case 22:
      return RGBColor(227, 227, 227);  // 3-D light
    default:
      return RGBColor(0, 0, 0);
  }
}

}  // namespace

TColor ColorToRGB(TColor color) {
  // Negative means the high bit that guiSysColor sets: clHighlight is 0x8000000D, its low byte is
  // 13, and the table gives RGB(0, 120, 215).
  if (color < 0) return SystemColorRGB(color & 0xFF);
  // Plain colours lose the top byte, so clNone (0x1FFFFFFF) comes out as 0xFFFFFF.
  return color & 0xFFFFFF;
}

QColor ToQColor(TColor color) {
  TColor rgb = ColorToRGB(color);
  // Red sits in the low byte: RGBColor(0, 120, 215) is 0xD77800, which splits into red 0x00, green
  // 0x78 and blue 0xD7.
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

TColor FromQColor(const QColor& color) {
  return RGBColor(color.red(), color.green(), color.blue());
}

// ---- TguiPersistent

void TguiPersistent::UpdateBegin() {
  // Brackets nest; only the outermost UpdateEnd can fire the notification.
  ++FCountUpdate;
}

void TguiPersistent::UpdateEnd() {
  // An UpdateEnd without a matching UpdateBegin is ignored, so the count never goes negative.
  if (FCountUpdate <= 0) return;
  --FCountUpdate;
  // A change flagged inside the bracket is replayed once here, so a run of setter calls notifies
  // once.
  if (FCountUpdate == 0 && FIsChanged) SetisChanged(true);
}

void TguiPersistent::SetisChanged(bool value) {
  FIsChanged = value;
  // Clearing also resets the subclass's per-attribute flags through ResetChanged.
  if (!value) {
    ResetChanged();
  } else if (FCountUpdate == 0) {
    // Changed runs before OnChange; for a font, Changed itself clears the flags, so an OnChange
    // handler sees isChanged false.
    Changed();
    guiSafeCall(FOnChange, this);
  }
}

// The base copies nothing; only subclasses that override it transfer values.
void TguiPersistent::AssignTo(TguiPersistent*) {}

// ---- TguiFont

TguiFont::TguiFont(TguiComponent* aOwner) : FOwner(aOwner), FName("Tahoma") {
  // The initial values are not meant as changes, so every attribute flag starts cleared.
  ResetChanged();
}

void TguiFont::SetCharSet(uint8_t v) {
  // The flag is set only for a differing value, but the notification below fires on every call,
  // even for an equal value; the other setters follow the same pattern.
  if (v != FCharSet) FCharSetChanged = true;
  FCharSet = v;
  SetisChanged(true);
}

void TguiFont::SetColor(TColor v) {
  if (v != FColor) FColorChanged = true;
  FColor = v;
  SetisChanged(true);
}

void TguiFont::SetPitch(TFontPitch v) {
  if (v != FPitch) FPitchChanged = true;
  FPitch = v;
  SetisChanged(true);
}

void TguiFont::SetQuality(TFontQuality v) {
  if (v != FQuality) FQualityChanged = true;
  FQuality = v;
  SetisChanged(true);
}

void TguiFont::SetStyle(TFontStyles v) {
  if (!(v == FStyle)) FStyleChanged = true;
  FStyle = v;
  SetisChanged(true);
}

void TguiFont::SetName(const std::string& v) {
  if (v != FName) FNameChanged = true;
  FName = v;
  SetisChanged(true);
}

void TguiFont::SetSize(int v) {
  if (v != FSize) FSizeChanged = true;
  FSize = v;
  SetisChanged(true);
}

// Copies charset, colour, name, pitch, size and quality inside one bracket, so Dest notifies once
// and flags only the attributes that actually differed.
void TguiFont::AssignTo(TguiPersistent* Dest) {
  auto* dest = dynamic_cast<TguiFont*>(Dest);
  if (!dest) return;
  dest->UpdateBegin();
  dest->SetCharSet(FCharSet);
  dest->SetColor(FColor);
  dest->SetName(FName);
  dest->SetPitch(FPitch);
  dest->SetSize(FSize);
  dest->SetQuality(FQuality);
  dest->UpdateEnd();
}

void TguiFont::Changed() {
  // The owner reads the attribute flags while pushing the font to its widget and children, so they
  // may be cleared only after ApplyFont returns.
  if (FOwner) FOwner->ApplyFont();
  SetisChanged(false);
}

void TguiFont::ResetChanged() {
  FCharSetChanged = FPitchChanged = FQualityChanged = FStyleChanged = FNameChanged = FSizeChanged =
      FColorChanged = false;
}

// ---- TguiPropertySize

void TguiPropertySize::SetWidth(int v) {
  // Unlike the font setters, an equal value returns without notifying.
  if (v == FWidth) return;
  FWidth = v;
  SetisChanged(true);
}

void TguiPropertySize::SetHeight(int v) {
  if (v == FHeight) return;
  FHeight = v;
  SetisChanged(true);
}

void TguiPropertySize::Change(int newWidth, int newHeight) {
  // Setting both fields before one SetisChanged gives a single notification, where SetWidth
  // followed by SetHeight could give two.
  if (newWidth == FWidth && newHeight == FHeight) return;
  FWidth = newWidth;
  FHeight = newHeight;
  SetisChanged(true);
}

void TguiPropertySize::AssignTo(TguiPersistent* Dest) {
  // Goes through Change, so the destination notifies at most once for both dimensions.
  if (auto* dest = dynamic_cast<TguiPropertySize*>(Dest)) dest->Change(FWidth, FHeight);
}
