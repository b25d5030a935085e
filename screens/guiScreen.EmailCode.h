#pragma once
// The e-mail confirmation that the account creation and password reset screens share: the
// service issues a ticket and mails a code; the code the user types goes back to the service,
// which alone decides whether it is right. The screen counts the wrong codes and starts over at
// the fifth. UI thread.
#include <functional>
#include <string>

#include "../gui/vqGUI.Panel.h"
#include "../gui/vqGUI.Text.h"
#include "../gui/vqGUI.TextEdit.h"
#include "guiScreen.Account.h"

namespace vq {

class TEmailCodeCheck {
 public:
  struct TParts {
    TguiText* Label = nullptr;  // the code's label: wrong codes and failures are noted there
    TguiTextEdit* Code = nullptr;
    TguiPanel* Panel = nullptr;              // busy while the service checks
    std::function<void(bool)> EnableNext;    // the screen's "İleri >"
    std::function<bool()> Active;            // still started and in the code stage
    std::function<void()> OnValid;           // the code is right: on to the next stage
    std::function<void()> OnStartOver;       // the fifth wrong code: back to the address
  };
  // The seam must outlive this object's requests: call Forget before it goes.
  TEmailCodeCheck(IAccountSeam* seam, TParts parts) : FSeam(seam), FParts(std::move(parts)) {}

  // A ticket issued for this address (the answer to the code request).
  void Issued(const std::string& ticket, const std::string& email);
  void Clear();
  // True when this address (any ASCII case) holds a ticket.
  bool IsFor(const std::string& email) const;
  // Sends the typed code to the service; nothing while a check is pending.
  void Check();
  void Forget();

  const std::string& Ticket() const { return FTicket; }
  const std::string& EMail() const { return FEMail; }
  // The code the service accepted for the ticket (sent again with the final request).
  const std::string& ConfirmedCode() const { return FConfirmedCode; }
  int Tries() const { return FTries; }

 private:
  void Answered(const TScreenReply& r);

  IAccountSeam* FSeam;
  TParts FParts;
  std::string FTicket;         // opaque ticket of the service
  std::string FEMail;          // lower case; empty when no address holds a ticket
  std::string FConfirmedCode;
  int FTries = 0;
  int FRequest = 0;
};

}  // namespace vq
