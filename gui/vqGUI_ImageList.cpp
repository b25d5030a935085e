// TguiImageList and the compiled-in image resources.
#include <QFile>
#include <QImage>
#include <algorithm>
#include <optional>

#include "vqGUI.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, so the registration sits in this file-level
// function.
static void InitGUIResources() {
  Q_INIT_RESOURCE(vqgui_images);
}

namespace {

// Only ASCII letters are changed; other bytes pass as they are, which makes name matching
// case-insensitive for ASCII only.
std::string AsciiUpper(std::string s) {
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
  return s;
}

bool SameName(const std::string& a, const std::string& b) {
  return AsciiUpper(a) == AsciiUpper(b);
}

}  // namespace

namespace vq {

void EnsureGUIResources() {
  // Resources are registered on the first call only; later calls return at once.
  static bool done = false;
  if (done) return;
  done = true;
  InitGUIResources();
}

QImage ProductBanner() {
  EnsureGUIResources();
  return QImage(QStringLiteral(":/vqgui/BANNER.png"));
}

}  // namespace vq

TguiImageList::TguiImageList() {
  vq::EnsureGUIResources();
}

TguiImageList::~TguiImageList() {
  // The list is swapped out first, because SetImages(nullptr) calls ListenerRemove on this list
  // while the loop runs.
  std::vector<TguiComponent*> listeners;
  listeners.swap(FListeners);
  for (TguiComponent* c : listeners)
    if (c->FImages == this) c->SetImages(nullptr);
}

std::string TguiImageList::PrefixedName(TguiImageType ImageType, const std::string& ResourceName) {
  // An empty name stays empty and gets no prefix; gui_imgAction with "Edit" gives
  // "ActionImg_Edit".
  if (ResourceName.empty()) return ResourceName;
  switch (ImageType) {
    case gui_imgGlobal:
      return "GlobalImg_" + ResourceName;
    case gui_imgAction:
      return "ActionImg_" + ResourceName;
    case gui_imgDeviceType:
      return "DeviceTypeImg_" + ResourceName;
    case gui_imgGateObj:
      return "GateObjectImg_" + ResourceName;
    case gui_imgGateObjAction:
      return "GateObjectActionImg_" + ResourceName;
    default:
      return ResourceName;
  }
}

QImage TguiImageList::LoadResource(const std::string& ResourceName, int pixels) {
  vq::EnsureGUIResources();
  // Resource names are kept upper case; the name is taken as given, never as a path.
  std::string name = AsciiUpper(ResourceName) + "_" + std::to_string(pixels);
  if (name.find_first_of("/\\:") != std::string::npos) return QImage();
  QImage img(QStringLiteral(":/vqimg/%1.png").arg(QString::fromStdString(name)));
  // ARGB32 allows Tint and other code to treat each pixel as one QRgb.
  if (!img.isNull()) img = img.convertToFormat(QImage::Format_ARGB32);
  return img;
}

void TguiImageList::Tint(QImage& image, TColor color) {
  if (image.isNull()) return;
  image = image.convertToFormat(QImage::Format_ARGB32);
  // The transparent colour is the colour kept in fully transparent pixels.
  std::optional<QRgb> transparent;
  // Rows are scanned only until the first fully transparent pixel is found; an image without one
  // has no transparent colour.
  for (int y = 0; y < image.height() && !transparent; ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(line[x]) == 0) {
        transparent = line[x] & 0xFFFFFF;
        break;
      }
  }
  QColor qc = ToQColor(color);
  QRgb tint = qRgb(qc.red(), qc.green(), qc.blue()) & 0xFFFFFF;
  // QRgb keeps blue in the low byte; when the tint equals the transparent colour its blue is
  // raised by one within the byte, so black 0x000000 becomes 0x000001.
  if (transparent && tint == *transparent) tint = (tint & 0xFFFF00) | ((tint + 1) & 0xFF);
  for (int y = 0; y < image.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(line[x]) == 0) continue;
      // Each pixel keeps its alpha and takes the tint's RGB, which makes the image a single-colour
      // silhouette.
      line[x] = (line[x] & 0xFF000000u) | tint;
    }
  }
}

void TguiImageList::SetSize(TguiImageSize v) {
  if (v == FSize) return;
  std::vector<std::string> names;
  for (const std::string& n : FResourceNames)
    if (!n.empty()) names.push_back(n);
  FSize = v;
  int px = guiImageSizePixels(v);
  // Images not already px by px are scaled smoothly, ignoring the aspect ratio.
  for (QImage& img : FImages)
    if (!img.isNull() && img.size() != QSize(px, px))
      img = img.scaled(px, px, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  for (const std::string& n : names) Add(n, -1);
}

void TguiImageList::ChangeColor(TColor Clr) {
  for (QImage& img : FImages) {
    QImage copy = img;
    Tint(copy, Clr);
    img = copy;
  }
}

void TguiImageList::Clear() {
  FResourceNames.clear();
  FImages.clear();
}

int TguiImageList::Add(TguiImageType ImageType, const std::string& ResourceName, TColor imageColor) {
  if (ResourceName.empty()) return -1;
  return Add(PrefixedName(ImageType, ResourceName), imageColor);
}

int TguiImageList::Add(const std::string& ResourceName, TColor imageColor) {
  // An empty name returns -1; a name already in the list, matched without regard to case, returns
  // its index without reloading or tinting.
  if (ResourceName.empty() || Get(ResourceName) >= 0) return Get(ResourceName);
  QImage img = LoadResource(ResourceName, Height());
  // A missing resource throws instead of returning an index.
  if (img.isNull()) throw EAssertionFailed("Resource \"" + ResourceName + "\" not exists");
  // -1 means the image keeps its own colours.
  if (imageColor != -1) Tint(img, imageColor);
  FImages.push_back(img);
  size_t index = FImages.size() - 1;
  // The name list is grown when needed so that name i always belongs to image i.
  if (FResourceNames.size() <= index) FResourceNames.resize(index + 1);
  FResourceNames[index] = ResourceName;
  return int(index);
}

void TguiImageList::Delete(int Index) {
  // Erasing shifts every later image and name down by one index.
  if (Index < 0 || Index >= int(FImages.size())) return;
  FImages.erase(FImages.begin() + Index);
  if (Index < int(FResourceNames.size())) FResourceNames.erase(FResourceNames.begin() + Index);
}

void TguiImageList::Delete(const std::string& ResourceName) {
  int i = Get(ResourceName);
  // Only the name is blanked; the image stays, so other indices do not move and Get no longer
  // finds this one.
  if (i >= 0) FResourceNames[size_t(i)].clear();
}

int TguiImageList::Get(TguiImageType ImageType, const std::string& ResourceName) const {
  return Get(PrefixedName(ImageType, ResourceName));
}

int TguiImageList::Get(const std::string& ResourceName) const {
  if (ResourceName.empty()) return -1;
  for (size_t i = 0; i < FResourceNames.size(); ++i)
    if (SameName(FResourceNames[i], ResourceName)) return int(i);
  return -1;
}

const QImage* TguiImageList::GetImage(const std::string& ResourceName) const {
  return GetImage(Get(ResourceName));
}

const QImage* TguiImageList::GetImage(int Index) const {
  if (Index < 0 || Index >= int(FImages.size())) return nullptr;
  return &FImages[size_t(Index)];
}

std::string TguiImageList::GetName(int aIndex) const {
  if (aIndex < 0 || aIndex >= int(FResourceNames.size())) return std::string();
  return FResourceNames[size_t(aIndex)];
}

void TguiImageList::ListenerAdd(TguiComponent* Cmp) {
  // Null and already listed components are ignored, so each listener appears once.
  if (Cmp && std::find(FListeners.begin(), FListeners.end(), Cmp) == FListeners.end())
    FListeners.push_back(Cmp);
}

void TguiImageList::ListenerRemove(TguiComponent* Cmp) {
  FListeners.erase(std::remove(FListeners.begin(), FListeners.end(), Cmp), FListeners.end());
}

void TguiImageList::Assign(const TguiImageList& Source) {
  // Assigning a list to itself would otherwise clear it first; listeners are not copied.
  if (&Source == this) return;
  Clear();
  FSize = Source.FSize;
  FResourceNames = Source.FResourceNames;
  FImages = Source.FImages;
}
