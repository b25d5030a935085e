#pragma once
// Valid entries for the account creation stages, shared by the screen tests.
#include <string>

#include "guiScreen.SingUp.h"

namespace screentest {

inline void FillUser(TguiScreenSingUp& s, const std::string& email) {
  s.User_Name->SetText("Ayşe");
  s.User_Surename->SetText("Yılmaz");
  s.User_Title->SetText("Müdür");
  s.User_EMail->SetText(email);
  s.Password1->SetText("secret12");
  s.Password2->SetText("secret12");
}

// A company without web address: valid once the type is "Şahıs".
inline void FillCustomer(TguiScreenSingUp& s) {
  s.Customer_ShortName->SetText("Acme");
  s.Customer_Name->SetText("Acme Ltd.");
  s.Customer_URL->SetText("");
  s.Customer_Address->SetText("Atatürk Caddesi No 12 Kadıköy");
  s.Customer_City->SetItemIndex(40);
}

}  // namespace screentest
