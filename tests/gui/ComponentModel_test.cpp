/*
 * Checks the component layer over Qt widgets through the GuiScreen fixture. Aligned components
 * share the parent's room in sibling order, with margins and anchors respected, and the result is
 * read back from the real widget geometry. Further checks cover the hint taken from the first
 * text, enabling deferred while busy, font and colour passed to children that take the parent's,
 * and how the handler frees components while swallowing handler exceptions. A last check shows
 * that a persistent property sends one change notification for a nested update bracket.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <stdexcept>

#include "GuiFixture.h"
#include "vqGUI.Panel.h"
#include "vqGUI.Text.h"
#include "vqGUI.TextEdit.h"

namespace {

// Reads the geometry Qt actually applied to the control, not the size requested.
QRect Geometry(TguiComponent* c) {
  return c->GUIObj()->geometry();
}

TEST(Alignment, TopAlignedStackInCreationOrderAndRightAlignedFromRightToLeft) {
  GuiScreen s(400, 300);
  TguiPanel* host = s.Create<TguiPanel>(nullptr, "Host", gui_alClient);
  TguiPanel* top[3];
  TguiPanel* right[3];
  for (int i = 0; i < 3; ++i) {
    top[i] = s.Create<TguiPanel>(host, "Top", gui_alTop);
    top[i]->SetSize(50, 20 + i);
  }
  for (int i = 0; i < 3; ++i) {
    right[i] = s.Create<TguiPanel>(host, "Right", gui_alRight);
    right[i]->SetSize(30 + i, 10);
  }
  // Top panels take the full width and stack at y 0, 20 and 41 with their own heights.
  EXPECT_EQ(Geometry(top[0]), QRect(0, 0, 400, 20));
  EXPECT_EQ(Geometry(top[1]), QRect(0, 20, 400, 21));
  EXPECT_EQ(Geometry(top[2]), QRect(0, 41, 400, 22));
  // Right-aligned ones take the height left below the top ones, first one at the right edge.
  EXPECT_EQ(Geometry(right[0]), QRect(370, 63, 30, 237));
  EXPECT_EQ(Geometry(right[1]), QRect(339, 63, 31, 237));
  EXPECT_EQ(Geometry(right[2]), QRect(307, 63, 32, 237));
  // The component reads its position back from the control.
  EXPECT_EQ(top[2]->Pos(), QPoint(0, 41));
}

TEST(Alignment, BottomStacksUpwardsClientFillsTheRestMarginsCount) {
  GuiScreen s(200, 200);
  TguiPanel* host = s.Create<TguiPanel>(nullptr, "Host", gui_alClient);
  TguiPanel* b1 = s.Create<TguiPanel>(host, "B1", gui_alBottom);
  b1->SetSize(10, 30);
  TguiPanel* b2 = s.Create<TguiPanel>(host, "B2", gui_alBottom);
  b2->SetSize(10, 20);
  b2->SetAlignWithMargins(true);
  b2->Margins().SetBounds(5, 6, 7, 8);
  // Created before the left panel, the client panel still gets only what the left panel leaves.
  TguiPanel* client = s.Create<TguiPanel>(host, "Client", gui_alClient);
  TguiPanel* left = s.Create<TguiPanel>(host, "Left", gui_alLeft);
  left->SetSize(40, 10);
  EXPECT_EQ(Geometry(b1), QRect(0, 170, 200, 30));
  // With margins 5, 6, 7, 8: bottom edge at 170 - 8 = 162, so y = 142; width 200 - 5 - 7 = 188;
  // the room above ends at 142 - 6 = 136.
  EXPECT_EQ(Geometry(b2), QRect(5, 142, 188, 20));
  EXPECT_EQ(Geometry(left), QRect(0, 0, 40, 136));
  EXPECT_EQ(Geometry(client), QRect(40, 0, 160, 136));
  // A later explicit position moves a component in the order of its siblings.
  b1->SetPos(QPoint(0, 0));
  // b1 now precedes b2, so b2 takes the bottom at 200 - 8 - 20 = 172 and b1 sits above b2's top
  // margin at 172 - 6 - 30 = 136.
  EXPECT_EQ(Geometry(b2), QRect(5, 172, 188, 20));
  EXPECT_EQ(Geometry(b1), QRect(0, 136, 200, 30));
  // Hidden components leave their room to the others.
  b2->SetVisible(false);
  EXPECT_EQ(Geometry(b1), QRect(0, 170, 200, 30));
}

TEST(Alignment, AnchoredComponentFollowsTheParentsWidth) {
  GuiScreen s(300, 100);
  TguiPanel* host = s.Create<TguiPanel>(nullptr, "Host", gui_alClient);
  TguiPanel* bar = s.Create<TguiPanel>(host, "Bar");
  bar->SetPos(QPoint(10, 5));
  bar->SetSize(280, 8);
  bar->SetAnchors({akLeft, akTop, akRight});
  TguiPanel* corner = s.Create<TguiPanel>(host, "Corner");
  corner->SetPos(QPoint(250, 60));
  corner->SetSize(40, 30);
  corner->SetAnchors({akRight, akBottom});
  // The host grows by 100 by 50: the bar, anchored left and right, widens from 280 to 380, and the
  // corner, anchored right and bottom, moves from (250, 60) to (350, 110).
  s.host->resize(400, 150);
  EXPECT_EQ(Geometry(bar), QRect(10, 5, 380, 8));
  EXPECT_EQ(Geometry(corner), QRect(350, 110, 40, 30));
}

TEST(Component, FirstTextBecomesTheHint) {
  GuiScreen s;
  TguiText* label = s.Create<TguiText>(nullptr, "Label");
  label->SetText("E-Posta Adresi");
  // Only the first SetText sets the hint; later texts change the label alone.
  EXPECT_EQ(label->Hint(), "E-Posta Adresi");
  label->SetText("E-Posta Adresi (Geçersiz)");
  EXPECT_EQ(label->Hint(), "E-Posta Adresi");
  EXPECT_EQ(label->Label()->text().toStdString(), "E-Posta Adresi (Geçersiz)");
  label->SetText(label->Hint());
  EXPECT_EQ(label->Label()->text().toStdString(), "E-Posta Adresi");
}

TEST(Component, EnabledWhileBusyIsRememberedAndAppliedWhenIdle) {
  GuiScreen s;
  TguiPanel* panel = s.Create<TguiPanel>(nullptr, "Panel");
  TguiTextEdit* edit = s.Create<TguiTextEdit>(panel, "Edit");
  // Busy reaches the child edit as well.
  panel->SetBusy(true);
  EXPECT_TRUE(edit->Busy());
  // While busy, SetEnabled only records the wish: the widget stays disabled, yet Enabled reports
  // true.
  panel->SetEnabled(true);
  EXPECT_FALSE(panel->GUIObj()->isEnabled());
  EXPECT_TRUE(panel->Enabled());
  panel->SetEnabled(false);
  panel->SetBusy(false);
  EXPECT_FALSE(panel->GUIObj()->isEnabled());
  panel->SetBusy(true);
  panel->SetEnabled(true);
  // Leaving busy applies the last recorded wish, here true, to the panel and its child.
  panel->SetBusy(false);
  EXPECT_TRUE(panel->GUIObj()->isEnabled());
  EXPECT_TRUE(edit->GUIObj()->isEnabled());
  EXPECT_FALSE(edit->Busy());
}

TEST(Component, FontSizeChangeReachesChildrenThatTakeTheParentFont) {
  GuiScreen s;
  TguiPanel* panel = s.Create<TguiPanel>(nullptr, "Panel");
  TguiText* follows = s.Create<TguiText>(panel, "Follows");
  TguiText* own = s.Create<TguiText>(panel, "Own");
  own->SetParentFont(false);
  TguiPanel* inner = s.Create<TguiPanel>(panel, "Inner");
  TguiText* grandChild = s.Create<TguiText>(inner, "GrandChild");
  follows->Font()->SetName("Sans");
  // The size reaches children that take the parent font and, through the inner panel, the
  // grandchild; the child that has its own font keeps the default 8.
  panel->Font()->SetSize(14);
  EXPECT_EQ(follows->Font()->Size(), 14);
  EXPECT_EQ(grandChild->Font()->Size(), 14);
  EXPECT_EQ(own->Font()->Size(), 8);
  // Only the changed attribute travels: the child keeps its own name.
  EXPECT_EQ(follows->Font()->Name(), "Sans");
  // 14 pt at 96 dpi is 14 * 96 / 72 = 18.67, rounded to 19 pixels.
  EXPECT_EQ(follows->GUIObj()->font().pixelSize(), 19);  // 14 pt at 96 dpi
  // The size-changed flag is cleared once the change has been passed on.
  EXPECT_FALSE(panel->Font()->SizeChanged());
}

TEST(Component, FontsAreTahomaOrTheSansSerifAtTheSamePixelHeight) {
  GuiScreen s;
  TguiText* label = s.Create<TguiText>(nullptr, "Label");
  QFont f = label->GUIObj()->font();
  // 8 pt at 96 dpi is 10.67, rounded to 11 pixels.
  EXPECT_EQ(f.pixelSize(), 11);  // 8 pt at 96 dpi
  EXPECT_EQ(QFontInfo(f).pixelSize(), 11);
  QString expected = QFontDatabase::hasFamily(QStringLiteral("Tahoma"))
                         ? QStringLiteral("Tahoma")
                         : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  EXPECT_EQ(f.family(), expected);
}

TEST(Component, FontColourOfAContainerBecomesTheTextColourOfItsLabels) {
  GuiScreen s;
  TguiPanel* panel = s.Create<TguiPanel>(nullptr, "Panel");
  TguiText* label = s.Create<TguiText>(panel, "Label");
  TguiTextEdit* edit = s.Create<TguiTextEdit>(panel, "Edit");
  // A container's font colour becomes the WindowText colour of its labels.
  panel->Font()->SetColor(RGBColor(0, 0, 139));
  EXPECT_EQ(label->Color(), RGBColor(0, 0, 139));
  EXPECT_EQ(label->Label()->palette().color(QPalette::WindowText), QColor(0, 0, 139));
  EXPECT_NE(edit->Font()->Color(), RGBColor(0, 0, 139));  // edits keep their own font colour
}

TEST(Component, ColourPassesToChildrenThatTakeTheParentColour) {
  GuiScreen s;
  TguiPanel* panel = s.Create<TguiPanel>(nullptr, "Panel");
  TguiPanel* child = s.Create<TguiPanel>(panel, "Child");
  TguiPanel* own = s.Create<TguiPanel>(panel, "Own");
  own->SetParentColor(false);
  own->SetColor(clBtnFace);
  panel->SetColor(RGBColor(10, 20, 30));
  // Only children that take the parent colour follow; the one set apart keeps clBtnFace.
  EXPECT_EQ(child->Color(), RGBColor(10, 20, 30));
  EXPECT_EQ(own->Color(), clBtnFace);
}

TEST(Handler, FreeingAComponentFreesItsChildrenAndHandlerErrorsAreSwallowed) {
  std::vector<std::string> destroyed;  // outlives the screen, whose end frees the rest
  GuiScreen s;
  s.handler->SetOnComponentDestroy([&](TguiHandler*, TguiComponent* c) { destroyed.push_back(c->Name()); });
  int created = 0;
  s.handler->SetOnComponentCreate([&](TguiHandler*, TguiComponent*) {
    ++created;
    // Every create notification throws, yet all four components are still created and counted.
    throw std::runtime_error("handler fault");
  });
  TguiPanel* outer = s.Create<TguiPanel>(nullptr, "Outer");
  TguiPanel* inner = s.Create<TguiPanel>(outer, "Inner");
  s.Create<TguiText>(inner, "Leaf");
  TguiText* other = s.Create<TguiText>(nullptr, "Other");
  EXPECT_EQ(created, 4);
  EXPECT_EQ(s.handler->ComponentCount(), 4);
  QPointer<QWidget> innerWidget = inner->GUIObj();

  other->SetOnClick([](TguiObject*) { throw std::logic_error("click fault"); });
  QMetaObject::invokeMethod(other->GUIObj(), "clicked");  // a faulty handler must not escape

  delete outer;
  // Deleting outer frees its descendants innermost first, each reported before its parent, and
  // their widgets go too.
  EXPECT_EQ(destroyed, (std::vector<std::string>{"Leaf", "Inner", "Outer"}));
  EXPECT_EQ(s.handler->ComponentCount(), 1);
  EXPECT_TRUE(innerWidget.isNull());
  EXPECT_EQ(s.handler->Components(0), other);
  // An index past the component count gives nullptr.
  EXPECT_EQ(s.handler->Components(5), nullptr);
}

TEST(Handler, DestroyGUIFreesTheTopLevelComponentsAndTheHostFreesTheHandler) {
  auto host = std::make_unique<QWidget>();
  QPointer<TguiHandler> handler = new TguiHandler(host.get());
  TguiPanel* panel = handler->CreateComponent<TguiPanel>(nullptr, "Panel", gui_alClient);
  handler->CreateComponent<TguiText>(panel, "Text", gui_alTop);
  // Components with no parent component are placed on the host widget.
  EXPECT_EQ(panel->GUIObj()->parentWidget(), host.get());
  // DestroyGUI with null frees all top-level components with their children, and the handler can
  // create components again afterwards.
  handler->DestroyGUI(nullptr);
  EXPECT_EQ(handler->ComponentCount(), 0);
  handler->CreateComponent<TguiPanel>(nullptr, "Again", gui_alClient);
  // The handler is a Qt child of the host, so freeing the host frees the handler and the QPointer
  // turns null.
  host.reset();
  EXPECT_TRUE(handler.isNull());
}

TEST(Persistent, OneNotificationAtTheEndOfTheOutermostBracket) {
  TguiPropertySize size;
  int notified = 0;
  size.SetOnChange([&](TguiObject*) { ++notified; });
  // Brackets nest: the change notification waits for the outermost UpdateEnd and then fires once
  // for both changes.
  size.UpdateBegin();
  size.UpdateBegin();
  size.SetWidth(10);
  size.SetHeight(20);
  size.UpdateEnd();
  EXPECT_EQ(notified, 0);
  size.UpdateEnd();
  EXPECT_EQ(notified, 1);
  size.Change(10, 20);  // no difference, no notification
  EXPECT_EQ(notified, 1);
  EXPECT_FALSE(size.isEmpty());
}

}  // namespace
