/*
 * Exercises the vqGUI controls inside a GuiScreen host. Each test creates components through the
 * screen's handler. It then drives them either through the wrapper's setters or through the Qt
 * widget reached by GUIObj(), Box(), Spin(), Edit() or Button(), and checks that both sides agree.
 * Handlers set with SetOnChange or SetOnClick increment captured locals, so the tests can check
 * how many times each fires. The Window test builds its own TguiHandler without a host and runs a
 * modal loop that a zero-delay timer closes.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QTest>
#include <QTimer>

#include "GuiFixture.h"
#include "vqGUI.ActivityBar.h"
#include "vqGUI.Button.h"
#include "vqGUI.ComboBox.h"
#include "vqGUI.HeaderPanel.h"
#include "vqGUI.LinkText.h"
#include "vqGUI.SpinEdit.h"
#include "vqGUI.TextEdit.h"
#include "vqGUI.Window.h"

namespace {

// The default header is 64 pixels high, which is an 8-pixel margin, a 48-pixel image and another
// 8-pixel margin, so the image starts at (8, 8). Growing the header must move the image down
// rather than leave it at the top.
TEST(HeaderPanel, ImageEndsAtItsBottomMarginWhenTheHeaderGrows) {
  GuiScreen s(490, 325);
  TguiHeaderPanel* header = s.Create<TguiHeaderPanel>(nullptr, "Header", gui_alTop);
  header->SetImageName("GlobalImg_MaleProfile");
  EXPECT_EQ(header->Size()->Height(), 64);
  EXPECT_EQ(header->Image()->GUIObj()->geometry(), QRect(8, 8, 48, 48));
  header->SetSize(header->Size()->Width(), 100);
  // With height 100 the top margin becomes 100 - 8 - 48 = 44, which keeps the 8-pixel bottom
  // margin. The geometry check below expects y = 44 for the same reason.
  EXPECT_EQ(header->Image()->Margins().Top(), 100 - 8 - 48);
  EXPECT_EQ(header->Image()->GUIObj()->geometry(), QRect(8, 44, 48, 48));
  // Title above the description, both at the bottom of the title area.
  QRect title = header->Title()->GUIObj()->geometry(), desc = header->Description()->GUIObj()->geometry();
  EXPECT_LT(title.bottom(), desc.top());
  // QRect::bottom() is inclusive, so desc.bottom() + 1 is the first row below the description.
  // Adding the 8-pixel margin must land exactly on the title panel's height.
  EXPECT_EQ(desc.bottom() + 1 + 8, header->TitlePanel()->GUIObj()->height());
  // The picture is the named image tinted with the font colour.
  const QImage* img = header->Images()->GetImage("GlobalImg_MaleProfile");
  // ASSERT rather than EXPECT, because the next line dereferences img.
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->size(), QSize(48, 48));
}

// A white panel gets a white border. Any other colour gets the colour shifted by 30 through
// AdjustLuminance, the helper checked in the Colors tests.
TEST(HeaderPanel, WhitePanelGetsAWhiteBorder) {
  GuiScreen s;
  TguiPanel* panel = s.Create<TguiPanel>(nullptr, "Panel", gui_alTop);
  panel->SetParentColor(false);
  panel->SetColor(clWhite);
  EXPECT_EQ(panel->BorderColor(), clWhite);
  panel->SetColor(RGBColor(128, 128, 128));
  EXPECT_EQ(panel->BorderColor(), AdjustLuminance(RGBColor(128, 128, 128), 30));
}

TEST(SpinEdit, RaisingTheMinimumMovesTheValueIntoRange) {
  GuiScreen s;
  TguiSpinEdit* spin = s.Create<TguiSpinEdit>(nullptr, "Spin");
  spin->SetMaxValue(100);
  spin->SetValue(5);
  // The current value 5 is below the new minimum, so both the wrapper and the Qt spin box must be
  // pulled up to 10.
  spin->SetMinValue(10);
  EXPECT_EQ(spin->Value(), 10);
  EXPECT_EQ(spin->Spin()->value(), 10);
  int changes = 0;
  spin->SetOnChange([&](TguiObject*) { ++changes; });
  // Setting the Qt spin box directly stands in for user input. The wrapper must pick up 42 and
  // fire OnChange exactly once.
  spin->Spin()->setValue(42);  // as if typed
  EXPECT_EQ(spin->Value(), 42);
  EXPECT_EQ(changes, 1);
}

TEST(ComboBox, TextNotInTheListSelectsNothingWithoutEdit) {
  GuiScreen s;
  TguiComboBox* combo = s.Create<TguiComboBox>(nullptr, "Combo");
  combo->SetEditVisible(false);
  combo->Items().Assign({"Bay", "Bayan"});
  combo->SetItemIndex(1);
  EXPECT_EQ(combo->Text(), "Bayan");
  combo->SetText("Şirket");
  // A text with no matching item clears the selection in both the wrapper and the QComboBox,
  // giving -1.
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->Box()->currentIndex(), -1);
  combo->SetText("bay");  // items compare without case
  EXPECT_EQ(combo->ItemIndex(), 0);
  int changes = 0;
  combo->SetOnChange([&](TguiObject*) { ++changes; });
  // Choosing an index on the QComboBox must update Text() and ItemIndex() and fire OnChange
  // exactly once.
  combo->Box()->setCurrentIndex(1);  // as if picked
  EXPECT_EQ(combo->Text(), "Bayan");
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_EQ(changes, 1);
}

// The combo is created before "Later", so it is already present when the panel passes its white
// colour down again. Its Color() and its ButtonText palette must still be the panel's black font
// colour, not the white background.
TEST(ComboBox, TextKeepsTheFontColourWhenTheParentPassesItsColour) {
  GuiScreen s;
  TguiPanel* panel = s.Create<TguiPanel>(nullptr, "Panel");
  panel->SetColor(clWhite);
  panel->Font()->SetColor(clBlack);
  TguiComboBox* combo = s.Create<TguiComboBox>(panel, "Combo");
  s.Create<TguiText>(panel, "Later");  // a new child makes the panel pass its colour again
  EXPECT_EQ(combo->Color(), clBlack);
  EXPECT_EQ(combo->Box()->palette().color(QPalette::ButtonText), QColor(Qt::black));
}

TEST(TextEdit, TypingUpdatesTextAndPasswordIsHidden) {
  GuiScreen s;
  TguiTextEdit* edit = s.Create<TguiTextEdit>(nullptr, "Edit", gui_alTop);
  TguiPasswordEdit* password = s.Create<TguiPasswordEdit>(nullptr, "Password", gui_alTop);
  int changes = 0;
  edit->SetOnChange([&](TguiObject*) { ++changes; });
  // Emitting textEdited stands in for typing. The test accepts one or more OnChange calls for it.
  emit edit->Edit()->textEdited("typed");
  EXPECT_EQ(edit->Text(), "typed");
  EXPECT_GE(changes, 1);
  edit->SetText("set");
  EXPECT_EQ(edit->Edit()->text(), "set");
  // Only a TguiPasswordEdit switches its QLineEdit to Password echo mode.
  EXPECT_EQ(password->Edit()->echoMode(), QLineEdit::Password);
  // Automatic size: one line of the font, full width when aligned to the top.
  EXPECT_EQ(edit->GUIObj()->height(), edit->GUIObj()->sizeHint().height());
  // 400 is GuiScreen's default host width, so gui_alTop stretches the edit across the whole host.
  EXPECT_EQ(edit->GUIObj()->width(), 400);
}

TEST(Text, AutoSizedLabelIsLaidOutOnOneLineUpTo2000Pixels) {
  GuiScreen s;
  TguiText* label = s.Create<TguiText>(nullptr, "Label");
  label->SetWordWrap(true);
  // Sixty 'W' characters with word wrap on must stay on one line wider than the 400-pixel host,
  // yet no wider than 2000 pixels.
  label->SetText(std::string(60, 'W'));
  QWidget* w = label->GUIObj();
  EXPECT_GT(w->width(), 400);  // not wrapped at the parent's width
  EXPECT_LE(w->width(), 2000);
  EXPECT_EQ(w->height(), w->sizeHint().height());
}

TEST(Button, ActionGivesCaptionAndCommandAndFrameShowsTheState) {
  GuiScreen s;
  TguiButton* button = s.Create<TguiButton>(nullptr, "Button");
  QAction action(QStringLiteral("Oturum Aç"));
  int triggered = 0, clicked = 0;
  QObject::connect(&action, &QAction::triggered, [&] { ++triggered; });
  button->SetOnClick([&](TguiObject*) { ++clicked; });
  button->SetAction(&action);
  EXPECT_EQ(button->Button()->text(), QStringLiteral("Oturum Aç"));
  // One click must reach both the QAction's triggered signal and OnClick, once each.
  button->Button()->click();
  EXPECT_EQ(triggered, 1);
  EXPECT_EQ(clicked, 1);
  // The frame is clBtnShadow at rest, clBtnText while pressed, and back to clBtnShadow once the
  // button is disabled.
  EXPECT_EQ(button->Button()->FrameColor(), clBtnShadow);
  button->Button()->setDown(true);
  EXPECT_EQ(button->Button()->FrameColor(), clBtnText);
  button->Button()->setDown(false);
  button->SetEnabled(false);
  EXPECT_EQ(button->Button()->FrameColor(), clBtnShadow);
  action.setVisible(false);
  // Hiding the action must hide the button. isVisibleTo is measured against the shown host.
  EXPECT_FALSE(button->GUIObj()->isVisibleTo(s.host.get()));
}

TEST(Button, EnterInTheWindowPressesTheVisibleDefaultButton) {
  GuiScreen s;
  TguiTextEdit* edit = s.Create<TguiTextEdit>(nullptr, "Edit", gui_alTop);
  TguiButton* button = s.Create<TguiButton>(nullptr, "Button", gui_alBottom);
  int clicked = 0;
  button->SetOnClick([&](TguiObject*) { ++clicked; });
  button->SetDefault(true);
  s.host->activateWindow();
  // Key presses go to the active window, so a failed activation stops the test here instead of
  // showing up later as a missed click.
  ASSERT_TRUE(QTest::qWaitForWindowActive(s.host.get()));
  edit->SetFocus();
  QTest::keyClick(edit->GUIObj(), Qt::Key_Return);
  EXPECT_EQ(clicked, 1);
  // A hidden default button must not be pressed by Return, so clicked stays 1.
  button->SetVisible(false);
  QTest::keyClick(edit->GUIObj(), Qt::Key_Return);
  EXPECT_EQ(clicked, 1);
  button->SetVisible(true);
  // The button is visible again but no longer default, so Return still leaves clicked at 1.
  button->SetDefault(false);
  QTest::keyClick(edit->GUIObj(), Qt::Key_Return);
  EXPECT_EQ(clicked, 1);
}

TEST(LinkText, UnderlinedOnHoverWhenEnabledAndClickable) {
  GuiScreen s;
  TguiLinkText* link = s.Create<TguiLinkText>(nullptr, "Link");
  link->SetText("Hesap Oluştur");
  EXPECT_TRUE(link->Font()->Style().Has(fsUnderline));
  EXPECT_EQ(link->GUIObj()->cursor().shape(), Qt::PointingHandCursor);
  int clicked = 0;
  link->SetOnClick([&](TguiObject*) { ++clicked; });
  QTest::mouseClick(link->GUIObj(), Qt::LeftButton);
  EXPECT_EQ(clicked, 1);
  // After the click, a Leave event drops the underline from the widget font, even though the font
  // style itself keeps fsUnderline.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(link->GUIObj(), &leave);
  EXPECT_FALSE(link->GUIObj()->font().underline());
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(link->GUIObj(), &enter);
  EXPECT_TRUE(link->GUIObj()->font().underline());
  QApplication::sendEvent(link->GUIObj(), &leave);
  // While the link is disabled, an Enter event must not underline it.
  link->SetEnabled(false);
  QApplication::sendEvent(link->GUIObj(), &enter);
  EXPECT_FALSE(link->GUIObj()->font().underline());
}

TEST(ActivityBar, SevenPointsSevenPixelsApart) {
  GuiScreen s;
  TguiActivityBar* bar = s.Create<TguiActivityBar>(nullptr, "Activity");
  bar->SetSize(300, 8);
  EXPECT_TRUE(bar->Active());
  EXPECT_TRUE(bar->Transparent());
  EXPECT_EQ(bar->BarColor(), GlobalApplicationColors.ContentFontColor());
  // The bar is 8 pixels high for 300 wide. At cycle time 1300 it yields seven points, and at[i -
  // 1] - at[i] = 13 means each earlier point sits 13 pixels to the right of the next.
  std::vector<double> at = bar->Bar()->PointPositions(1300);
  ASSERT_EQ(at.size(), 7u);
  for (size_t i = 1; i < at.size(); ++i) EXPECT_DOUBLE_EQ(at[i - 1] - at[i], 6 + 7);  // point 6 + spacing 7
  // The points travel across: early in the cycle they are left of where they are later.
  EXPECT_LT(bar->Bar()->PointPositions(100)[0], bar->Bar()->PointPositions(1300)[0]);
}

TEST(Window, ShowModalReturnsWhenClosedAndFiresOnClose) {
  TguiHandler handler;
  // No GuiScreen here, so the window is a top-level widget that stays hidden until ShowModal.
  TguiWindow* window = handler.CreateComponent<TguiWindow>(nullptr, "Window", gui_alNone);
  window->SetSize(500, 500);
  window->SetText("Yeni Hesap Oluştur");
  TguiText* label = handler.CreateComponent<TguiText>(window, "Label", gui_alTop);
  // A component created with the window as its parent gets the window's widget as its Qt parent.
  EXPECT_EQ(label->GUIObj()->parentWidget(), window->GUIObj());
  EXPECT_FALSE(window->GUIObj()->isVisible());
  int closed = 0;
  window->SetOnClose([&](TguiObject*) { ++closed; });
  bool wasVisible = false;
  // A zero-delay timer runs only once ShowModal's event loop is processing. It therefore sees the
  // window already shown, then calls Close so that ShowModal can return.
  QTimer::singleShot(0, [&] {
    wasVisible = window->GUIObj()->isVisible();
    window->Close();
  });
  window->ShowModal();
  EXPECT_TRUE(wasVisible);
  // OnClose must fire exactly once, and after the loop ends the wrapper reports the window as not
  // visible.
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(window->Visible());
  EXPECT_EQ(window->GUIObj()->windowTitle(), QStringLiteral("Yeni Hesap Oluştur"));
}

}  // namespace
