#pragma once
// Small layout helpers the account screens share.
#include <string>

#include "../gui/vqGUI.h"

namespace vq {

constexpr int kDefaultMargin = 3;

inline void PlaceAligned(TguiComponent* c, int l, int t, int r, int b) {
  c->SetAlignWithMargins(true);
  c->Margins().SetBounds(l, t, r, b);
}

// Labels keep their first text as hint; an error is the hint plus a note.
inline void ResetLabel(TguiComponent* label) { label->SetText(label->Hint()); }
inline void NoteLabel(TguiComponent* label, const std::string& note) {
  label->SetText(label->Hint() + note);
}

}  // namespace vq
