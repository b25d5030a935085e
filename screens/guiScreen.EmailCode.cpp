/*
 * Holds the ticket for one address and runs the service's checks of the typed code, counting wrong
 * codes. Issued starts a ticket; Check sends the code; Answered then moves the screen on through
 * OnValid, or back through OnStartOver after the fifth wrong code.
 */
#include "guiScreen.EmailCode.h"

#include "guiScreen.Layout.h"

namespace vq {

namespace {
constexpr int kMaxTries = 5;
}

void TEmailCodeCheck::Issued(const std::string& ticket, const std::string& email) {
  FTicket = ticket;
  FEMail = AsciiLower(email);
  FConfirmedCode.clear();
  FTries = 0;
}

void TEmailCodeCheck::Clear() { Issued("", ""); }

bool TEmailCodeCheck::IsFor(const std::string& email) const {
  // The empty test keeps a cleared check from matching an empty address.
  return !FEMail.empty() && AsciiLower(email) == FEMail;
}

void TEmailCodeCheck::Check() {
  if (FRequest || !FSeam) return;
  FParts.EnableNext(false);
  FParts.Panel->SetBusy(true);
  FRequest = FSeam->Send(
      {"CheckEMailCode",
       {{"email", FEMail}, {"auth_ticket", FTicket}, {"auth_code", FParts.Code->Text()}}},
      [this](const TScreenReply& r) { Answered(r); });
}

void TEmailCodeCheck::Forget() {
  if (FRequest && FSeam) FSeam->Forget(FRequest);
  FRequest = 0;
}

void TEmailCodeCheck::Answered(const TScreenReply& r) {
  if (!r.Final()) return;
  // Cleared before the Active test, so an answer that arrives after the user left still frees
  // Check for the next attempt.
  FRequest = 0;
  // The panel is shown again when the user comes back to this address.
  FParts.Panel->SetBusy(false);
  if (!FParts.Active()) return;
  FParts.EnableNext(true);
  // A failed or rejected request does not count as a wrong code.
  if (r.Status != TScreenReqStatus::Accepted) {
    NoteLabel(FParts.Label, " (İşlem başarısız oldu. Lütfen tekrar deneyin.)");
    FParts.Code->SetFocus();
    return;
  }
  if (r.Value("valid")) {
    FConfirmedCode = FParts.Code->Text();
    FParts.OnValid();
    return;
  }
  // With kMaxTries 5, wrong codes one to four show their count; the fifth makes FTries 5 and
  // starts over.
  if (++FTries < kMaxTries) {
    NoteLabel(FParts.Label, " (Geçersiz doğrulama kodu: " + std::to_string(FTries) + ")");
    FParts.Code->SetText("");
    FParts.Code->SetFocus();
    return;
  }
  Clear();
  FParts.OnStartOver();
}

}  // namespace vq
