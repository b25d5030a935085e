#pragma once
// The component layer of the toolkit. A component keeps every visual property itself and pushes
// each change to the one Qt widget it creates and owns (GUIObj). A handler keeps the registry of
// the components of one screen and owns them: freeing a component frees its children first,
// freeing the handler frees all. User-interface thread only.
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "vqGUIAlign.h"
#include "vqGUITypes.h"

class QAction;
class TguiHandler;
class TguiComponent;
class TguiContainerComponent;
class TguiImageList;

using TguiCanResizeEvent = std::function<void(TguiObject* Sender, int NewWidth, int NewHeight, bool& Allow)>;
using TguiHandlerComponentEvent = std::function<void(TguiHandler* Handler, TguiComponent* Component)>;
using vq::TguiMargins;

// Raised where the toolkit asserts (a missing image resource).
class EAssertionFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TguiImageSize { guiImage16, guiImage24, guiImage32, guiImage48, guiImage64, guiImage96 };
enum TguiImageType {
  gui_imgCustom,
  gui_imgGlobal,
  gui_imgAction,
  gui_imgDeviceType,
  gui_imgGateObj,
  gui_imgGateObjAction
};
int guiImageSizePixels(TguiImageSize size);

// Brightens (delta > 0) or darkens a colour in the HLS model, luminance 0 to 240.
TColor AdjustLuminance(TColor color, int delta);

class TguiHandler : public QObject, public TguiObject {
  Q_OBJECT
 public:
  // The handler belongs to AContainer (a widget) and is freed with it unless freed before.
  explicit TguiHandler(QWidget* AContainer);
  // Components of a handler on a container component are placed into that component's widget.
  explicit TguiHandler(TguiContainerComponent* AContainer = nullptr);
  ~TguiHandler() override;

  QWidget* ContainerWidget() const { return FContainerWidget.data(); }
  TguiContainerComponent* ContainerComponent() const { return FContainerComponent; }
  bool GUIDestroying() const { return FGUIDestroying; }
  int ComponentCount() const { return int(FComponents.size()); }
  TguiComponent* Components(int index) const;
  void SetOnComponentCreate(TguiHandlerComponentEvent e) { FOnComponentCreate = std::move(e); }
  void SetOnComponentDestroy(TguiHandlerComponentEvent e) { FOnComponentDestroy = std::move(e); }

  virtual void AddComponent(TguiComponent* Component);
  virtual void RemoveComponent(TguiComponent* Component);

  // Creates a component of class T under aParent (the handler when null), names it and aligns it.
  template <class T>
  T* CreateComponent(TguiComponent* aParent, T*& Reference, const std::string& aName, TguiAlign aAlign);
  template <class T>
  T* CreateComponent(TguiComponent* aParent, const std::string& aName, TguiAlign aAlign) {
    T* ref = nullptr;
    return CreateComponent(aParent, ref, aName, aAlign);
  }
  // Frees every component whose parent is OwnerObj (null: the top-level ones).
  void DestroyGUI(TguiComponent* OwnerObj);
  void RefreshColors();

 private:
  friend class TguiComponent;
  bool IsRegistered(const TguiComponent* c) const;
  void FreeChildrenOf(const TguiComponent* parent);

  std::vector<TguiComponent*> FComponents;
  QPointer<QWidget> FContainerWidget;
  TguiContainerComponent* FContainerComponent = nullptr;
  TguiHandlerComponentEvent FOnComponentCreate, FOnComponentDestroy;
  bool FGUIDestroying = false;
};

class TguiComponent : public TguiObject {
 public:
  TguiComponent();
  ~TguiComponent() override;
  TguiComponent(const TguiComponent&) = delete;
  TguiComponent& operator=(const TguiComponent&) = delete;

  // Creates a component of class T owned by AOwner (a TguiHandler or a TguiComponent); it is live
  // (its widget exists and shows every property) when this returns.
  template <class T>
  static T* Create(TguiObject* AOwner) {
    std::unique_ptr<T> c(new T());
    c->Construct(AOwner);
    return c.release();
  }

  const std::string& Name() const { return FName; }
  void SetName(const std::string& v);
  TguiHandler* GUIHandler() const { return FGUIHandler; }
  bool GUIDestroyed() const { return FGUIDestroyed; }
  bool GUIDestroying() const { return FGUIDestroying; }
  QWidget* GUIObj() const { return FGUIObj.data(); }
  TguiComponent* Parent() const { return FParent; }
  void SetParent(TguiComponent* v);
  uint64_t Tag() const { return FTag; }
  void SetTag(uint64_t v) { FTag = v; }
  bool UseApplicationColors() const { return FUseApplicationColors; }
  void SetUseApplicationColors(bool v);
  bool Busy() const { return FBusy; }

  QAction* Action() const { return FAction; }
  void SetAction(QAction* v);
  TguiAlign Align() const { return FAlign; }
  void SetAlign(TguiAlign v);
  TguiSide AlignSide() const { return FAlignSide; }
  void SetAlignSide(TguiSide v);
  bool AlignWithMargins() const { return FAlignWithMargins; }
  void SetAlignWithMargins(bool v);
  TAnchors Anchors() const { return FAnchors; }
  void SetAnchors(TAnchors v);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool v);
  TColor Color();
  void SetColor(TColor v);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v);
  TguiFont* Font() const { return FFont.get(); }
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& v);
  const std::string& ImageName() const { return FImageName; }
  void SetImageName(const std::string& v);
  TguiImageList* Images();
  void SetImages(TguiImageList* v);
  TguiMargins& Margins() { return GetMargins(); }
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool v);
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool v);
  bool ParentFontColor() const { return FParentFontColor; }
  void SetParentFontColor(bool v) { FParentFontColor = v; }
  QPoint Pos();
  void SetPos(const QPoint& v);
  TguiPropertySize* Size();
  void SetSize(const TguiPropertySize& v) { FSize->Change(v.Width(), v.Height()); }
  void SetSize(int width, int height) { FSize->Change(width, height); }
  const std::string& Text() const { return FText; }
  void SetText(const std::string& v);
  bool Visible() const { return FVisible; }
  void SetVisible(bool v);

  void SetOnRefreshColors(TNotifyEvent e);
  void SetOnChange(TNotifyEvent e) { FOnChange = std::move(e); }
  void SetOnClick(TNotifyEvent e) { FOnClick = std::move(e); }
  void SetOnResize(TNotifyEvent e) { FOnResize = std::move(e); }
  void SetOnCanResize(TguiCanResizeEvent e) { FOnCanResize = std::move(e); }

  // Pushes the font to the widget and passes the changed attributes to children with ParentFont.
  void ApplyFont();
  // The widget into which this component's widget is placed.
  QWidget* PlatformParentOf() const;

  virtual void RefreshColors();
  // Forwarded by a widget that asks whether it may take a new size.
  bool CanResize(int newWidth, int newHeight);

 protected:
  friend class TguiHandler;
  friend class TguiImageList;
  friend class TguiContainerComponent;

  virtual void CreateGUIObj() = 0;
  virtual void InitComponent() {}
  virtual void AppearanceChanged() {}
  virtual void ApplicationColorsApplied() {}
  virtual void DoChange();
  virtual void DoClick();
  virtual void DoResize();
  // The generic operations below push to the widget; the controls override where they differ.
  virtual void UpdateAction() {}
  virtual void UpdateAlign();
  virtual void AlignFromSide();
  virtual void UpdateAnchors();
  virtual void UpdateAutoSize();
  virtual void ReadColor() {}
  virtual void UpdateColor() {}
  virtual void UpdateEnabled();
  virtual void UpdateHint() {}
  virtual void UpdateImage() {}
  virtual TguiImageList* DoGetImages() { return FImages; }
  virtual void UpdateImages() {}
  virtual void UpdateFont();
  virtual TguiMargins& GetMargins();
  virtual void UpdateParent();
  virtual void UpdateParentColor() {}
  virtual void UpdateParentFont() {}
  virtual void ReadPos();
  virtual void UpdatePos();
  virtual void ReadSize();
  virtual void UpdateSize();
  virtual void UpdateText() {}
  virtual void UpdateVisible();
  virtual bool IsContainer() const { return false; }

  // Takes ownership of the widget made by CreateGUIObj and hooks its resizes.
  void SetGUIObj(QWidget* w);
  // Creates the font (controls that show text call this from their constructor).
  void CreateFont();
  // Registered components whose Parent is this one.
  std::vector<TguiComponent*> Children() const;
  void SizeChanged();
  void SetBusyState(bool v);

  QAction* FAction = nullptr;
  bool FPosEvent = true;
  bool FSizeEvent = true;
  bool FUseApplicationColors = false;
  TNotifyEvent FOnRefreshColors;
  bool FBusy = false;
  bool FGUIDestroyed = false;
  bool FGUIDestroying = false;
  QPointer<QWidget> FGUIObj;
  TguiAlign FAlign = gui_alNone;
  TguiSide FAlignSide = gui_sideLeft;
  bool FAlignWithMargins = false;
  TAnchors FAnchors{akLeft, akTop};
  bool FAutoSize = false;
  TColor FColor = clWhite;
  bool FEnabled = true;
  std::unique_ptr<TguiFont> FFont;
  std::string FHint;
  std::string FImageName;
  TguiImageList* FImages = nullptr;
  TguiComponent* FParent = nullptr;
  bool FParentColor = true;
  bool FParentFont = true;
  bool FParentFontColor = true;
  QPoint FPos{0, 0};
  std::unique_ptr<TguiPropertySize> FSize;
  uint64_t FTag = 0;
  std::string FText;
  bool FVisible = true;
  TguiCanResizeEvent FOnCanResize;
  TNotifyEvent FOnChange, FOnClick, FOnResize;

 private:
  void Construct(TguiObject* AOwner);
  TguiHandler* FGUIHandler = nullptr;
  std::string FName;
  TguiMargins FSpareMargins;  // answers Margins once the widget is gone
};

class TguiContainerComponent : public TguiComponent {
 public:
  void SetBusy(bool v);
  template <class T>
  T* CreateComponent(T*& Reference, const std::string& aName, TguiAlign aAlign) {
    return GUIHandler()->CreateComponent(this, Reference, aName, aAlign);
  }
  template <class T>
  T* CreateComponent(const std::string& aName, TguiAlign aAlign) {
    T* ref = nullptr;
    return CreateComponent(ref, aName, aAlign);
  }

 protected:
  bool IsContainer() const override { return true; }
};

template <class T>
T* TguiHandler::CreateComponent(TguiComponent* aParent, T*& Reference, const std::string& aName,
                                TguiAlign aAlign) {
  Reference = nullptr;
  std::unique_ptr<T> c(new T());
  c->Construct(aParent ? static_cast<TguiObject*>(aParent) : static_cast<TguiObject*>(this));
  Reference = c.release();
  Reference->SetName(aName);
  if (aAlign != Reference->Align()) Reference->SetAlign(aAlign);
  return Reference;
}

// The program's PNG images, loaded by name and size from the compiled-in resources.
class TguiImageList : public TguiObject {
 public:
  TguiImageList();
  ~TguiImageList() override;
  TguiImageList(const TguiImageList&) = delete;
  TguiImageList& operator=(const TguiImageList&) = delete;

  TguiImageSize Size() const { return FSize; }
  void SetSize(TguiImageSize v);
  int Width() const { return guiImageSizePixels(FSize); }
  int Height() const { return guiImageSizePixels(FSize); }
  bool EnabledImages() const { return FEnabledImages; }
  void SetEnabledImages(bool v) { FEnabledImages = v; }
  int Count() const { return int(FImages.size()); }

  void ChangeColor(TColor Clr);
  void Clear();
  int Add(TguiImageType ImageType, const std::string& ResourceName, TColor imageColor);
  int Add(const std::string& ResourceName, TColor imageColor);
  void Delete(int Index);
  void Delete(const std::string& ResourceName);
  int Get(TguiImageType ImageType, const std::string& ResourceName) const;
  int Get(const std::string& ResourceName) const;
  const QImage* GetImage(const std::string& ResourceName) const;
  const QImage* GetImage(int Index) const;
  std::string GetName(int aIndex) const;
  void ListenerAdd(TguiComponent* Cmp);
  void ListenerRemove(TguiComponent* Cmp);
  void Assign(const TguiImageList& Source);

  // The resource name of an image kind: "GlobalImg_" + name and so on; empty stays empty.
  static std::string PrefixedName(TguiImageType ImageType, const std::string& ResourceName);
  // Loads the PNG resource name + "_" + pixels (names compare without case); null image if none.
  static QImage LoadResource(const std::string& ResourceName, int pixels);
  // Gives every non-transparent pixel the colour, keeping its alpha.
  static void Tint(QImage& image, TColor color);

 private:
  std::vector<TguiComponent*> FListeners;
  std::vector<std::string> FResourceNames;
  std::vector<QImage> FImages;
  TguiImageSize FSize = guiImage24;
  bool FEnabledImages = true;
};

// Process-wide colour set. Nothing in this program subscribes to it.
class TguiApplicationColors {
 public:
  void UpdateBegin() { ++FCountUpdate; }
  void UpdateEnd();
  bool isChanged() const { return FIsChanged; }

  TColor ContentColor() const { return FContentColor; }
  TColor ContentFontColor() const { return FContentFontColor; }
  TColor StatusBarColor() const { return FStatusBarColor; }
  TColor StatusBarFontColor() const { return FStatusBarFontColor; }
  TColor TitleBarColor() const { return FTitleBarColor; }
  TColor TitleBarFontColor() const { return FTitleBarFontColor; }
  TColor SelectedFontColor() const { return FSelectedFontColor; }
  TColor ContentIconColor() const { return FContentIconColor; }
  void SetContentColor(TColor v) { Set(FContentColor, v); }
  void SetContentFontColor(TColor v) { Set(FContentFontColor, v); }
  void SetStatusBarColor(TColor v) { Set(FStatusBarColor, v); }
  void SetStatusBarFontColor(TColor v) { Set(FStatusBarFontColor, v); }
  void SetTitleBarColor(TColor v) { Set(FTitleBarColor, v); }
  void SetTitleBarFontColor(TColor v) { Set(FTitleBarFontColor, v); }
  void SetSelectedFontColor(TColor v) { Set(FSelectedFontColor, v); }
  void SetContentIconColor(TColor v) { Set(FContentIconColor, v); }

 private:
  void Set(TColor& field, TColor v) {
    if (field == v) return;
    field = v;
    FIsChanged = FCountUpdate != 0;
  }
  bool FIsChanged = false;
  int FCountUpdate = 0;
  TColor FContentColor = 0, FContentFontColor = 0, FStatusBarColor = 0, FStatusBarFontColor = 0,
         FTitleBarColor = 0, FTitleBarFontColor = 0, FSelectedFontColor = 0, FContentIconColor = 0;
};

extern TguiApplicationColors GlobalApplicationColors;

namespace vq {
// The Qt font for a toolkit font: Tahoma when installed, else the platform's sans-serif, at the
// pixel height the size has at 96 dots per inch.
QFont ToQFont(const TguiFont& font);
// Pushes a toolkit font (optionally without its colour) to a widget.
void PushFont(QWidget* w, const TguiFont& font, bool withColor = true);
// Makes sure the compiled-in images are registered (static library).
void EnsureGUIResources();
// The product banner of the main window (219 x 326).
QImage ProductBanner();
}  // namespace vq
