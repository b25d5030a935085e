#pragma once
// Basic types of the GUI toolkit: enumerations, sets, colours, the change-tracked persistent base,
// the font and the size objects. User-interface thread only.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "platform/RtcTypes.h"

class QColor;

// Common base so that notify events can pass any toolkit object as their sender.
class TguiObject {
 public:
  virtual ~TguiObject() = default;
};

using TNotifyEvent = std::function<void(TguiObject* Sender)>;

// Calls an event handler; whatever the handler throws is dropped, the toolkit carries on.
template <class Handler, class... Args>
void guiSafeCall(const Handler& handler, Args&&... args) {
  if (!handler) return;
  try {
    handler(std::forward<Args>(args)...);
  } catch (...) {
  }
}

// A small bit set over an enumeration (the Pascal "set of").
template <class E>
class TguiSet {
 public:
  constexpr TguiSet() = default;
  constexpr TguiSet(std::initializer_list<E> items) {
    for (E e : items) FBits |= Bit(e);
  }
  constexpr bool Has(E e) const { return (FBits & Bit(e)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr TguiSet& Include(E e) {
    FBits |= Bit(e);
    return *this;
  }
  constexpr TguiSet& Exclude(E e) {
    FBits &= ~Bit(e);
    return *this;
  }
  constexpr TguiSet operator+(TguiSet o) const { return FromBits(FBits | o.FBits); }
  constexpr TguiSet operator*(TguiSet o) const { return FromBits(FBits & o.FBits); }
  constexpr bool operator==(const TguiSet&) const = default;
  constexpr uint32_t Bits() const { return FBits; }
  static constexpr TguiSet FromBits(uint32_t bits) {
    TguiSet s;
    s.FBits = bits;
    return s;
  }

 private:
  static constexpr uint32_t Bit(E e) { return 1u << static_cast<unsigned>(e); }
  uint32_t FBits = 0;
};

enum TguiAlign { gui_alNone, gui_alTop, gui_alBottom, gui_alLeft, gui_alRight, gui_alClient };
enum TguiBevelEdge { gui_beLeft, gui_beTop, gui_beRight, gui_beBottom };
using TguiBevelEdges = TguiSet<TguiBevelEdge>;
enum TguiSide { gui_sideLeft, gui_sideRight, gui_sideTop, gui_sideBottom };

enum TAnchorKind { akLeft, akTop, akRight, akBottom };
using TAnchors = TguiSet<TAnchorKind>;

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TguiSet<TFontStyle>;
enum TFontPitch { fpDefault, fpVariable, fpFixed };
enum TFontQuality {
  fqDefault,
  fqDraft,
  fqProof,
  fqNonAntialiased,
  fqAntialiased,
  fqClearType,
  fqClearTypeNatural
};

// Colours: 0x00BBGGRR, or a negative system-colour index (the classic Windows slots).
constexpr TColor guiSysColor(int index) {
  return static_cast<TColor>(0x80000000u | unsigned(index));
}
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNavy = 0x800000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clWindow = guiSysColor(5);
constexpr TColor clWindowText = guiSysColor(8);
constexpr TColor clHighlight = guiSysColor(13);
constexpr TColor clBtnFace = guiSysColor(15);
constexpr TColor clBtnShadow = guiSysColor(16);
constexpr TColor clGrayText = guiSysColor(17);
constexpr TColor clBtnText = guiSysColor(18);
constexpr TColor clBtnHighlight = guiSysColor(20);
constexpr TColor cl3DDkShadow = guiSysColor(21);
constexpr TColor cl3DLight = guiSysColor(22);

constexpr TColor RGBColor(int r, int g, int b) {
  return TColor(r & 0xFF) | TColor(g & 0xFF) << 8 | TColor(b & 0xFF) << 16;
}
// Resolves a system colour to its RGB value (0x00BBGGRR); plain colours pass unchanged.
TColor ColorToRGB(TColor color);
QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

class TguiComponent;

// Change-tracked base: one notification at the end of the outermost update bracket.
class TguiPersistent : public TguiObject {
 public:
  void UpdateBegin();
  void UpdateEnd();
  bool isChanged() const { return FIsChanged; }
  void SetisChanged(bool value);
  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }
  // Copies this object's values into Dest (through Dest's setters).
  virtual void AssignTo(TguiPersistent* Dest);
  void Assign(TguiPersistent* Source) { Source->AssignTo(this); }

 protected:
  virtual void Changed() {}
  virtual void ResetChanged() {}

  bool FIsChanged = false;
  int FCountUpdate = 0;
  TNotifyEvent FOnChange;
};

// The font of a component. Each setter records which attribute changed so that a parent's font
// change passes only those attributes down to the children.
class TguiFont : public TguiPersistent {
 public:
  explicit TguiFont(TguiComponent* aOwner);

  uint8_t CharSet() const { return FCharSet; }
  TColor Color() const { return FColor; }
  TFontPitch Pitch() const { return FPitch; }
  TFontQuality Quality() const { return FQuality; }
  TFontStyles Style() const { return FStyle; }
  const std::string& Name() const { return FName; }
  int Size() const { return FSize; }
  void SetCharSet(uint8_t v);
  void SetColor(TColor v);
  void SetPitch(TFontPitch v);
  void SetQuality(TFontQuality v);
  void SetStyle(TFontStyles v);
  void SetName(const std::string& v);
  void SetSize(int v);

  bool CharSetChanged() const { return FCharSetChanged; }
  bool PitchChanged() const { return FPitchChanged; }
  bool QualityChanged() const { return FQualityChanged; }
  bool StyleChanged() const { return FStyleChanged; }
  bool NameChanged() const { return FNameChanged; }
  bool SizeChanged() const { return FSizeChanged; }
  bool ColorChanged() const { return FColorChanged; }

  TguiComponent* Owner() const { return FOwner; }
  void AssignTo(TguiPersistent* Dest) override;

 protected:
  void Changed() override;
  void ResetChanged() override;

 private:
  TguiComponent* FOwner;
  uint8_t FCharSet = 0;
  TFontPitch FPitch = fpDefault;
  TFontQuality FQuality = fqDefault;
  TFontStyles FStyle;
  std::string FName;
  int FSize = 8;
  TColor FColor = clWindowText;
  bool FCharSetChanged = false, FPitchChanged = false, FQualityChanged = false, FStyleChanged = false,
       FNameChanged = false, FSizeChanged = false, FColorChanged = false;
};

class TguiPropertySize : public TguiPersistent {
 public:
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetWidth(int v);
  void SetHeight(int v);
  // Sets both with one notification.
  void Change(int newWidth, int newHeight);
  bool isEmpty() const { return FWidth == 0 && FHeight == 0; }
  void AssignTo(TguiPersistent* Dest) override;

 private:
  int FWidth = 0;
  int FHeight = 0;
};
