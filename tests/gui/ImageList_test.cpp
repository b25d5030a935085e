/*
 * Checks TguiImageList, which loads named images from resources at the list's current size, can
 * tint them, and finds them by index or by a name compared without regard to case. A name is built
 * from a group prefix and the given name: gui_imgGlobal with "User" becomes "GlobalImg_User". The
 * same file also covers AdjustLuminance, TguiApplicationColors and a full inventory of the
 * resource images at each size they are made in.
 */
#include <gtest/gtest.h>

#include "vqGUI.h"

namespace {

TEST(ImageList, AddGetDeleteKeepIndicesAndNames) {
  TguiImageList list;
  // A new list uses guiImage24, so its images are 24 by 24.
  EXPECT_EQ(list.Size(), guiImage24);
  int user = list.Add(gui_imgGlobal, "User", -1);
  EXPECT_EQ(user, 0);
  EXPECT_EQ(list.GetImage(user)->size(), QSize(24, 24));
  // Adding a name that is already present returns its existing index, so Count stays 1.
  EXPECT_EQ(list.Add(gui_imgGlobal, "User", -1), user);  // found, not loaded again
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Get("GLOBALIMG_USER"), user);  // names compare without case
  EXPECT_EQ(list.Get(gui_imgGlobal, "user"), user);
  EXPECT_EQ(list.GetName(user), "GlobalImg_User");
  int ok = list.Add(gui_imgAction, "Ok", -1);
  EXPECT_EQ(ok, 1);
  // An empty name is refused with -1. An out-of-range index returns a null image, and index -1
  // returns an empty name.
  EXPECT_EQ(list.Add(gui_imgAction, "", -1), -1);
  EXPECT_EQ(list.Get(""), -1);
  EXPECT_EQ(list.GetImage(7), nullptr);
  EXPECT_EQ(list.GetName(-1), "");

  // Count stays 2 after deleting by name, because only the name is removed and the image remains.
  list.Delete("GlobalImg_User");  // the name goes, the image stays
  EXPECT_EQ(list.Get("GlobalImg_User"), -1);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Get("ActionImg_Ok"), 1);
  // Deleting by index removes the image too, and later entries shift down: "ActionImg_Ok" moves
  // from index 1 to index 0.
  list.Delete(0);  // name and image go
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Get("ActionImg_Ok"), 0);
}

TEST(ImageList, ResizeRendersAtTheNewSizeAndKeepsNames) {
  TguiImageList list;
  list.Add(gui_imgDeviceType, "Laptop", -1);
  list.Add(gui_imgGateObj, "User_Outline", -1);
  // SetSize re-renders every existing image at 48 pixels and keeps each image's index and name.
  list.SetSize(guiImage48);
  EXPECT_EQ(list.Width(), 48);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetImage(0)->size(), QSize(48, 48));
  EXPECT_EQ(list.Get("DeviceTypeImg_Laptop"), 0);
  EXPECT_EQ(list.Get("GateObjectImg_User_Outline"), 1);
  // New additions load the resource of the new size.
  int added = list.Add(gui_imgGlobal, "Home", -1);
  EXPECT_EQ(list.GetImage(added)->size(), QSize(48, 48));
}

TEST(ImageList, MissingResourceFailsWithItsName) {
  TguiImageList list;
  try {
    list.Add(gui_imgGlobal, "NoSuchImage", -1);
    FAIL() << "no error";
  } catch (const EAssertionFailed& e) {
    // The message carries the full prefixed name, and the failed Add leaves the list empty.
    EXPECT_STREQ(e.what(), "Resource \"GlobalImg_NoSuchImage\" not exists");
  }
  EXPECT_EQ(list.Count(), 0);
  // Sizes that do not exist for a name fail the same way.
  list.SetSize(guiImage96);
  EXPECT_THROW(list.Add(gui_imgAction, "Ok", -1), EAssertionFailed);
  // A name that is not a plain resource name is rejected with the same exception.
  EXPECT_THROW(list.Add("../../etc/passwd", -1), EAssertionFailed);
}

TEST(ImageList, TintKeepsTheShape) {
  TguiImageList list;
  // The colour given to Add tints every non-transparent pixel. The loops below check that each
  // opaque pixel's RGB is pure red, whatever its alpha, and that transparent pixels stay
  // transparent.
  int i = list.Add(gui_imgAction, "Ok", RGBColor(255, 0, 0));
  const QImage& img = *list.GetImage(i);
  int opaque = 0, transparent = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      QRgb px = img.pixel(x, y);
      if (qAlpha(px) == 0) {
        ++transparent;
        continue;
      }
      ++opaque;
      EXPECT_EQ(qRgb(qRed(px), qGreen(px), qBlue(px)), qRgb(255, 0, 0));
    }
  EXPECT_GT(opaque, 0);
  EXPECT_GT(transparent, 0);
  list.ChangeColor(RGBColor(0, 0, 255));
  // The pixel at (2, 12) may be transparent, so blue is checked only when it is opaque.
  QRgb center = list.GetImage(i)->pixel(2, 12);
  if (qAlpha(center) != 0) EXPECT_EQ(qBlue(center), 255);
}

// Every image the program may ask for exists at every size it is made in.
TEST(ImageList, EveryResourceExistsAtItsSizes) {
  struct Group {
    std::string prefix;
    std::vector<std::string> names;
    std::vector<int> sizes;
  };
  // Most groups exist at four sizes; the global images also exist at 96.
  const std::vector<int> four{24, 32, 48, 64}, five{24, 32, 48, 64, 96};
  // withOutline pairs each name with its outline variant, so {"PC"} becomes {"PC", "PC_OUTLINE"}.
  auto withOutline = [](std::vector<std::string> names) {
    std::vector<std::string> out;
    for (auto& n : names) out.insert(out.end(), {n, n + "_OUTLINE"});
    return out;
  };
  std::vector<Group> groups{
      {"GLOBALIMG_",
       {"ALERT",     "CHAT",          "CLOUDSTORAGE", "CONNECTED",    "DEVICES",     "DISCONNECTED",
        "DOWNLOADS", "FEMALEPROFILE", "FEMALEUSER",   "HOME",         "MALEPROFILE", "MENUOPTIONS",
        "MONITOR",   "QUICK",         "REMOTESCREEN", "REPORT",       "REQUESTHELP", "UPLOADS",
        "USER",      "USERGROUP",     "USERS",        "VIDEOPLAYLIST"},
       five},
      {"GLOBALIMG_", {"MENUSETTINGS"}, four},
      {"GLOBALIMG_", {"MENU_SETTINGS"}, {96}},
      {"ACTIONIMG_",
       {"ADD",
        "CANCEL",
        "CANCEL_OUTLINE",
        "CIRCLED_ADD",
        "CIRCLED_DELETE",
        "CIRCLED_REMOVE",
        "CLEAR",
        "DELETE",
        "DOWNLOAD",
        "EDIT",
        "EDIT_OUTLINE",
        "ERROR",
        "ERROR_OUTLINE",
        "OK",
        "OK_OUTLINE",
        "OUTLINE_CLEAR",
        "PAUSE",
        "PAUSE_OUTLINE",
        "PLAY",
        "PLAY_OUTLINE",
        "REMOVE",
        "UPLOAD"},
       four},
      {"ACTIONIMG_", {"SEARCH", "SEARCH2"}, {16, 24, 32, 48}},
      {"ACTIONIMG_", {"SEACRH", "SEACRH2"}, {64}},
      {"DEVICETYPEIMG_",
       withOutline({"BROWSER", "LAPTOP", "PC", "PHONE", "SBC", "SERVER", "TABLET", "UNKNOWN"}), four},
      {"GATEOBJECTIMG_",
       {"ADMIN", "ADMINGROUP", "DEVICEGROUP", "USER", "USERFEMALE", "USERGROUP", "ADMIN_OUTLINE",
        "ADMINGROUP_OUTLINE", "USER_OUTLINE", "USERFEMALE_OUTLINE", "USERGROUP_OUTLINE"},
       four},
      {"GATEOBJECTACTIONIMG_",
       withOutline({"ADMINADD", "ADMINEDIT", "ADMINREMOVE", "USERADD", "USERCHECK", "USEREDIT", "USERFIND",
                    "USERGROUPADD", "USERGROUPREMOVE", "USERREMOVE"}),
       four},
  };
  int checked = 0;
  for (const Group& g : groups)
    for (const std::string& n : g.names)
      for (int px : g.sizes) {
        // LoadResource is static and takes the joined name and a pixel size. Every result must be
        // exactly px by px.
        QImage img = TguiImageList::LoadResource(g.prefix + n, px);
        EXPECT_EQ(img.size(), QSize(px, px)) << g.prefix << n << "_" << px;
        ++checked;
      }
  // The total is 22×5 + 4 + 1 + 22×4 + 2×4 + 2×1 + 16×4 + 11×4 + 20×4 = 110 + 4 + 1 + 88 + 8 + 2 +
  // 64 + 44 + 80 = 401.
  EXPECT_EQ(checked, 401);
  EXPECT_EQ(vq::ProductBanner().size(), QSize(219, 326));
}

TEST(Colors, AdjustLuminanceInTheHlsModel) {
  EXPECT_EQ(AdjustLuminance(clWhite, 30), clWhite);
  EXPECT_EQ(AdjustLuminance(clWhite, -240), clBlack);
  EXPECT_EQ(AdjustLuminance(clBlack, -1), clBlack);
  // Luminance runs on a 0–240 scale. Adding 120 to black gives mid grey, 128 per channel, and -240
  // from white gives black.
  EXPECT_EQ(AdjustLuminance(clBlack, 120), RGBColor(128, 128, 128));
  EXPECT_EQ(AdjustLuminance(RGBColor(128, 128, 128), 0), RGBColor(128, 128, 128));
  // Hue and saturation stay: pure red lightened towards pink.
  TColor pink = AdjustLuminance(RGBColor(255, 0, 0), 60);
  // As the shifts show, TColor keeps red in the low byte, green in bits 8–15 and blue in bits
  // 16–23. The lightened red keeps red at 255 and raises green and blue equally, above 100.
  EXPECT_EQ(pink & 0xFF, 255);
  EXPECT_EQ((pink >> 8) & 0xFF, (pink >> 16) & 0xFF);
  EXPECT_GT((pink >> 8) & 0xFF, 100);
  EXPECT_EQ(AdjustLuminance(clWhite, 100000), clWhite);  // delta is clamped
}

TEST(Colors, ApplicationColorsTrackChangesOnlyInsideABracket) {
  TguiApplicationColors colors;
  colors.SetContentColor(clWhite);
  // Outside an UpdateBegin/UpdateEnd bracket a setter does not raise isChanged.
  EXPECT_FALSE(colors.isChanged());
  colors.UpdateBegin();
  colors.SetContentFontColor(clNavy);
  EXPECT_TRUE(colors.isChanged());
  colors.UpdateEnd();
  // UpdateEnd clears the flag but keeps the new colour.
  EXPECT_FALSE(colors.isChanged());
  EXPECT_EQ(colors.ContentFontColor(), clNavy);
}

}  // namespace
